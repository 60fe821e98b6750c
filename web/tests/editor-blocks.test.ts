import { describe, expect, it } from "vitest";
import type { ContentBlock } from "@/features/editor/blocks/editor-document";
import {
  computeHeadingNumbers,
  computeListIndexes,
  headingPlainText,
  hiddenBlockIds,
  tableOfContentsEntries,
  toLetters,
  toRoman,
} from "@/features/editor/blocks/numbering";
import { placeMenu } from "@/features/editor/blocks/place-menu";
import {
  convertBlock,
  blockRegistry,
  flipHeadingNumbering,
  filterBlockDefinitions,
  keptTextForPicker,
  readAttributes,
  splitColumns,
} from "@/features/editor/blocks/registry";
import { en } from "@/lib/i18n/en";
import { fr } from "@/lib/i18n/fr";

let n = 0;
export function block(blockType: string, content = "", attributes: object | string = {}): ContentBlock {
  n += 1;
  return {
    id: `b${n}`,
    pageId: "p",
    parentBlockId: null,
    blockType,
    content,
    attributes: typeof attributes === "string" ? attributes : JSON.stringify(attributes),
    sortOrder: 0,
  };
}

const lookup = (catalogue: { editor: unknown }) => (key: string) => {
  const [, path] = key.split(":");
  let node: unknown = catalogue.editor;
  for (const part of path.split(".")) node = (node as Record<string, unknown>)?.[part];
  return typeof node === "string" ? node : key;
};
const t = lookup(en);
const tFr = lookup(fr);

describe("heading numbers", () => {
  const labels = (levels: (number | object)[], style: string) => {
    const blocks = levels.map((l) => block("heading", "Title", typeof l === "number" ? { level: l } : l));
    const numbers = computeHeadingNumbers(blocks, style);
    return blocks.map((b) => numbers.get(b.id) ?? null);
  };

  it.each([
    [[2, 4, 2], "decimal", ["1.", "1.1", "2."]],
    [[1, 2, 3, 3, 2, 1], "decimal", ["1.", "1.1", "1.1.1", "1.1.2", "1.2", "2."]],
    [[1, 2, 3, 4, 5], "outline", ["I.", "A.", "1.", "a.", "i."]],
    [[1, 1, 1, 1], "outline", ["I.", "II.", "III.", "IV."]],
    [[3, 1], "decimal", ["1.", "2."]],
    [[1, 2], "none", [null, null]],
    [[{}, { level: "x" }, { level: 9 }], "decimal", ["1.", "2.", "2.1"]],
  ])("levels %j in %s", (levels, style, expected) => {
    expect(labels(levels, style)).toEqual(expected);
  });

  it("leaves out empty headings and those kept out of the contents unless told to number them", () => {
    const blocks = [
      block("heading", "A", { level: 1 }),
      block("heading", "**  **", { level: 1 }),
      block("heading", "B", { level: 1, tocExclude: true }),
      block("heading", "C", { level: 1, tocExclude: true, unnumbered: false }),
      block("heading", "D", { level: 1, unnumbered: true }),
      block("paragraph", "E"),
    ];
    const numbers = computeHeadingNumbers(blocks, "decimal");
    expect(blocks.map((b) => numbers.get(b.id) ?? null)).toEqual(["1.", null, null, "2.", null, null]);
    const contents = tableOfContentsEntries(blocks, numbers);
    expect(contents.map((e) => [e.text, e.numberLabel ?? null])).toEqual([
      ["A", "1."],
      ["D", null],
    ]);
  });

  it.each([
    [1, "A"],
    [26, "Z"],
    [27, "AA"],
    [52, "AZ"],
    [703, "AAA"],
  ])("letters of %i are %s", (value, letters) => {
    expect(toLetters(value)).toBe(letters);
  });

  it.each([
    [4, "IV"],
    [9, "IX"],
    [14, "XIV"],
    [40, "XL"],
    [1994, "MCMXCIV"],
    [3999, "MMMCMXCIX"],
  ])("Roman numeral of %i is %s", (value, roman) => {
    expect(toRoman(value)).toBe(roman);
  });

  it("takes the plain text of a heading", () => {
    expect(headingPlainText("  **Bold** <u>and</u> [link](https://x.org) \\*star\\*  _it_ ")).toBe("Bold and link star it");
  });
});

describe("list numbers and toggles", () => {
  it("keeps the outer count across a nested bullet and restarts after an unordered item", () => {
    const blocks = [
      block("list_item", "one", { ordered: true }),
      block("list_item", "nested", { ordered: false, indent: 1 }),
      block("list_item", "two", { ordered: true }),
      block("list_item", "bullet", { ordered: false }),
      block("list_item", "again", { ordered: true }),
      block("list_item", "deep", { ordered: true, indent: 1 }),
      block("list_item", "deep2", { ordered: true, indent: 1 }),
      block("paragraph", "break"),
      block("list_item", "fresh", { ordered: true }),
    ];
    const indexes = computeListIndexes(blocks);
    expect(blocks.map((b) => indexes.get(b.id) ?? null)).toEqual([1, null, 2, null, 1, 1, 2, null, 1]);
  });

  it("hides only what stands between a collapsed toggle and the next heading", () => {
    const blocks = [
      block("toggle", "T", { collapsed: true }),
      block("paragraph", "a"),
      block("list_item", "b", { indent: 2 }),
      block("heading", "H"),
      block("paragraph", "c"),
      block("toggle", "open"),
      block("paragraph", "d"),
    ];
    expect([...hiddenBlockIds(blocks)]).toEqual([blocks[1].id, blocks[2].id]);
  });
});

describe("block registry", () => {
  const ids = (q: string) => filterBlockDefinitions(q, t).map((d) => d.id);

  it.each([
    ["", blockRegistry.map((d) => d.id)],
    ["/head".slice(1), ["heading1", "heading2", "heading3", "heading4"]],
    ["list", ["bulletedList", "numberedList"]],
    ["quo", ["quote", "mention"]],
    ["  CODE ", ["code"]],
  ])("query %j", (query, expected) => {
    expect(ids(query).slice(0, expected.length)).toEqual(expected);
  });

  it.each([
    ["en", "table", ["table", "toc"]],
    ["fr", "table", ["table", "toc"]],
    ["fr", "tableau", ["table"]],
    ["en", "text", ["text", "callout"]],
    ["en", "tab", ["toc", "table", "database"]],
    ["en", "heading 2", ["heading2"]],
  ] as const)("in %s, %j ranks a label or type equal to it, then those starting with it", (language, query, expected) => {
    const translate = language === "fr" ? tFr : t;
    expect(filterBlockDefinitions(query, translate).map((d) => d.id)).toEqual(expected);
  });

  it("ranks label prefixes before inner matches before descriptions", () => {
    // "Page break" starts with "page"; "Mention page" contains it; "Database" describes a workspace database.
    expect(ids("page").slice(0, 2)).toEqual(["pageBreak", "mention"]);
    // "quo" is the label's start for Quote and only in the description of Mention page.
    expect(ids("quo")).toEqual(["quote", "mention"]);
    expect(ids("zzz")).toEqual([]);
  });

  it("converts a block keeping text for text types and a recording anchor always", () => {
    const source = block("paragraph", "hello", { audioAnchor: { recordingId: "r", offsetMs: 5 } });
    const heading = convertBlock(source, blockRegistry[2], "hello");
    expect([heading.blockType, heading.content, readAttributes(heading.attributes)]).toEqual([
      "heading",
      "hello",
      { level: 2, audioAnchor: { recordingId: "r", offsetMs: 5 } },
    ]);
    const divider = convertBlock(source, blockRegistry.find((d) => d.id === "divider")!, "hello");
    expect([divider.content, readAttributes(divider.attributes)]).toEqual(["", { audioAnchor: { recordingId: "r", offsetMs: 5 } }]);
    expect(keptTextForPicker("/quo\n", "quo")).toBe("");
    expect(keptTextForPicker("some text /quo\n", "quo")).toBe("some text");
    // Turn into keeps a text that only happens to end in a slash word.
    expect(keptTextForPicker("see a/b  ", null)).toBe("see a/b");
  });

  it("reads broken attributes as empty and splits columns", () => {
    expect(readAttributes("{not json")).toEqual({});
    expect(readAttributes("[1]")).toEqual({});
    expect(splitColumns("left only")).toEqual(["left only", ""]);
    expect(splitColumns("l\n---column---\nr")).toEqual(["l", "r"]);
  });
});

describe("menu placement", () => {
  const viewport = { width: 1000, height: 800 };
  it.each([
    [{ left: 100, top: 100, bottom: 120 }, { left: 100, top: 128, height: 460 }],
    [{ left: 900, top: 700, bottom: 720 }, { left: 704, top: 232, height: 460 }],
    [{ left: -20, top: 500, bottom: 520 }, { left: 8, top: 528, height: 272 }],
  ])("anchor %j", (anchor, expected) => {
    expect(placeMenu(anchor, 288, 460, viewport)).toEqual(expected);
  });
});

describe("heading numbering flip", () => {
  it.each([
    ["{}", { unnumbered: true }],
    ['{"unnumbered":true}', {}],
    ['{"tocExclude":true}', { tocExclude: true, unnumbered: false }],
    ['{"tocExclude":true,"unnumbered":false}', { tocExclude: true }],
    ['{"level":2,"unnumbered":false}', { level: 2, unnumbered: true }],
  ])("%s becomes %j", (before, after) => {
    expect(readAttributes(flipHeadingNumbering(before))).toEqual(after);
  });
});
