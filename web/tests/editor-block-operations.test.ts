import { afterEach, describe, expect, it } from "vitest";
import type { BlockEntry, ContentBlock } from "@/features/editor/blocks/editor-document";
import { blocksToPlainText, matchShortcut, parseMarkdownBlocks } from "@/features/editor/markdown/blocks";
import {
  BLOCK_CLIPBOARD_KEY,
  copyRecordFor,
  entriesForSelectionPaste,
  entriesForTextPaste,
  parseBlocksPayload,
  writeBlockClipboard,
} from "@/features/editor/selection/clipboard";
import {
  backspaceBlock,
  deleteBlocks,
  deleteForward,
  duplicateBlock,
  enterAt,
  indentBlock,
  insertAfter,
  moveBlock,
  moveBlocksTo,
  pasteAtCaret,
  replaceBlocks,
} from "@/features/editor/selection/operations";

let n = 0;
function block(blockType: string, content = "", attributes: object = {}): ContentBlock {
  n += 1;
  return { id: `b${n}`, pageId: "p", parentBlockId: null, blockType, content, attributes: JSON.stringify(attributes), sortOrder: 0 };
}
const entry = (blockType: string, content: string, attributes: object = {}): BlockEntry => ({
  blockType,
  content,
  attributes: JSON.stringify(attributes),
});
const shape = (blocks: ContentBlock[]) => blocks.map((b) => [b.blockType, b.content, JSON.parse(b.attributes)]);
const orders = (blocks: ContentBlock[]) => blocks.map((b) => b.sortOrder);

afterEach(() => localStorage.clear());

describe("parseMarkdownBlocks", () => {
  it.each([
    ["just a sentence", null],
    ["a line\nanother line", null],
    ["   ", null],
    ["# Title", [entry("heading", "Title", { level: 1 })]],
    ["###### Deep ##", [entry("heading", "Deep", { level: 4 })]],
    [
      "## Heading\r\n\r\nplain one\nplain two\n- bullet",
      [
        entry("heading", "Heading", { level: 2 }),
        entry("paragraph", "plain one\nplain two"),
        entry("list_item", "bullet", { ordered: false, indent: 0 }),
      ],
    ],
    [
      "1. one\n2) two\n    - deep\n\t* tab",
      [
        entry("list_item", "one", { ordered: true, indent: 0 }),
        entry("list_item", "two", { ordered: true, indent: 0 }),
        entry("list_item", "deep", { ordered: false, indent: 2 }),
        entry("list_item", "tab", { ordered: false, indent: 1 }),
      ],
    ],
    [
      "- [ ] open\n  - [X] done",
      [entry("todo", "open", { checked: false, indent: 0 }), entry("todo", "done", { checked: true, indent: 1 })],
    ],
    ["> quoted\n>tight", [entry("quote", "quoted"), entry("quote", "tight")]],
    ["text\n***\n_ _ _", [entry("paragraph", "text"), entry("divider", ""), entry("divider", "")]],
    [
      "```ts\nconst a = 1;\n\n# not a heading\n```\nafter",
      [entry("code", "const a = 1;\n\n# not a heading", { language: "ts" }), entry("paragraph", "after")],
    ],
    ["para\n```\nunclosed", [entry("paragraph", "para"), entry("code", "unclosed")]],
  ])("%j", (text, expected) => {
    const result = parseMarkdownBlocks(text);
    if (expected === null) expect(result).toBeNull();
    else expect(result!.map((e) => ({ ...e, attributes: JSON.parse(e.attributes) }))).toEqual(
      (expected as BlockEntry[]).map((e) => ({ ...e, attributes: JSON.parse(e.attributes) })),
    );
  });
});

describe("blocksToPlainText", () => {
  it("writes each type and keeps lists tight", () => {
    const blocks = [
      block("heading", "Title", { level: 1 }),
      block("heading", "Deep", { level: 6 }),
      block("todo", "open", { checked: false }),
      block("todo", "done", { checked: true, indent: 1 }),
      block("list_item", "one", { ordered: true }),
      block("list_item", "dot", { indent: 2 }),
      block("code", "x = 1", { language: "py" }),
      block("quote", "q"),
      block("callout", "c"),
      block("divider"),
      block("audio", "", { url: "rec/a.ogg" }),
      block("paragraph", "end"),
    ];
    expect(blocksToPlainText(blocks)).toBe(
      [
        "# Title",
        "#### Deep",
        "- [ ] open\n  - [x] done\n1. one\n    - dot",
        "```py\nx = 1\n```",
        "> q",
        "> c",
        "---",
        "[Audio recording](rec/a.ogg)",
        "end",
      ].join("\n\n"),
    );
  });

  it("comes back from its own text through the Markdown parser", () => {
    const blocks = [block("heading", "H", { level: 2 }), block("todo", "t", { checked: false, indent: 0 }), block("code", "c")];
    expect(parseMarkdownBlocks(blocksToPlainText(blocks))!.map((e) => e.blockType)).toEqual(["heading", "todo", "code"]);
  });
});

describe("shortcuts", () => {
  it.each([
    ["##", "", { type: "heading", attributes: '{"level":2}', marker: "##" }],
    ["[ ]", "task", { type: "todo", attributes: '{"checked":false}', marker: "[ ]" }],
    ["1.", "x", { type: "list_item", attributes: '{"ordered":true}', marker: "1." }],
    ["---", "", { type: "divider", attributes: "{}", marker: "---" }],
    ["---", "text", null],
    ["```", " more", null],
    ["#a", "", null],
    ["", "", null],
  ])("%j before, %j after", (before, after, expected) => {
    expect(matchShortcut(before, after)).toEqual(expected);
  });
});

describe("list operations", () => {
  it("Enter splits a block, continues a list and unchecks a to-do", () => {
    const todo = block("todo", "buy milk", { checked: true, indent: 1 });
    const result = enterAt([todo], todo.id, { before: "buy ", after: "milk" })!;
    expect(shape(result.blocks)).toEqual([
      ["todo", "buy ", { checked: true, indent: 1 }],
      ["todo", "milk", { checked: false, indent: 1 }],
    ]);
    expect(result.focus).toEqual({ id: result.blocks[1].id, at: "start" });
    expect(orders(result.blocks)).toEqual([0, 1]);

    const heading = block("heading", "Title", { level: 1 });
    expect(shape(enterAt([heading], heading.id, { before: "Ti", after: "tle" })!.blocks)).toEqual([
      ["heading", "Ti", { level: 1 }],
      ["paragraph", "tle", {}],
    ]);
  });

  it("Enter at the start of a non-empty item puts an empty item above and keeps the caret", () => {
    const item = block("list_item", "text", { ordered: false, audioAnchor: { recordingId: "r", offsetMs: 1 } });
    const result = enterAt([item], item.id, { before: "", after: "text" })!;
    expect(shape(result.blocks)).toEqual([
      ["list_item", "", { ordered: false }],
      ["list_item", "text", { ordered: false, audioAnchor: { recordingId: "r", offsetMs: 1 } }],
    ]);
    expect(result.focus).toEqual({ id: item.id, at: "start" });
  });

  it("Enter in an empty item outdents it, then turns it into a paragraph", () => {
    const item = block("list_item", "", { ordered: true, indent: 1 });
    const once = enterAt([item], item.id, { before: "", after: "" })!;
    expect(shape(once.blocks)).toEqual([["list_item", "", { ordered: true, indent: 0 }]]);
    const twice = enterAt(once.blocks, item.id, { before: "", after: "" })!;
    expect(shape(twice.blocks)).toEqual([["paragraph", "", {}]]);
  });

  it("Enter at the end inserts a continuation after", () => {
    const p = block("paragraph", "end");
    const result = enterAt([p], p.id, { before: "end", after: "" })!;
    expect(shape(result.blocks)).toEqual([["paragraph", "end", {}], ["paragraph", "", {}]]);
    expect(result.focus!.id).toBe(result.blocks[1].id);
  });

  it.each([
    [[0, 0], 1, 1],
    [[0, 1], 1, 1],
    [[1, 1], 1, 2],
    [[1, 3], 1, 2],
    [[null, 0], 1, 0],
    [[2, 2], -1, 1],
    [[0, 0], -1, 0],
  ])("indent clamp: indents %j, step %i gives %i", ([prev, current], step, expected) => {
    const above = prev === null ? block("paragraph", "p") : block("list_item", "a", { indent: prev });
    const item = block("list_item", "b", { indent: current ?? 0 });
    const result = indentBlock([above, item], item.id, step as 1 | -1);
    const indent = JSON.parse((result ?? [above, item])[1].attributes).indent ?? 0;
    expect(indent).toBe(expected);
  });

  it("does not indent blocks other than list items and to-dos", () => {
    const p = block("paragraph", "x");
    expect(indentBlock([block("list_item", "a"), p], p.id, 1)).toBeNull();
  });

  it("Backspace removes an empty block, or empties the first one into a paragraph", () => {
    const first = block("heading", "", { level: 1 });
    const second = block("paragraph", "");
    const removed = backspaceBlock([first, second], second.id)!;
    expect(shape(removed.blocks)).toEqual([["heading", "", { level: 1 }]]);
    expect(removed.focus).toEqual({ id: first.id, at: "end" });
    const emptied = backspaceBlock(removed.blocks, first.id)!;
    expect(shape(emptied.blocks)).toEqual([["paragraph", "", {}]]);
    expect(backspaceBlock(emptied.blocks, first.id)).toBeNull();
  });

  it("Delete at the end joins the next block's text with a line feed", () => {
    const a = block("paragraph", "one");
    const b = block("heading", "two", { level: 1 });
    const c = block("divider");
    const joined = deleteForward([a, b, c], a.id)!;
    expect(joined.merged).toBe("one\ntwo");
    const again = deleteForward(joined.blocks, a.id)!;
    expect(shape(again.blocks)).toEqual([["paragraph", "one\ntwo", {}]]);
    expect(deleteForward(again.blocks, a.id)).toBeNull();
  });

  it("duplicates a block right after it with a new id", () => {
    const a = block("callout", "note", { icon: "⚠️" });
    const b = block("paragraph", "x");
    const result = duplicateBlock([a, b], a.id)!;
    expect(shape(result.blocks)).toEqual([
      ["callout", "note", { icon: "⚠️" }],
      ["callout", "note", { icon: "⚠️" }],
      ["paragraph", "x", {}],
    ]);
    expect(new Set(result.blocks.map((x) => x.id)).size).toBe(3);
    expect(orders(result.blocks)).toEqual([0, 1, 2]);
  });

  it("moves a block up and down, and not past the ends", () => {
    const [a, b, c] = [block("paragraph", "a"), block("paragraph", "b"), block("paragraph", "c")];
    expect(moveBlock([a, b, c], a.id, -1)).toBeNull();
    expect(moveBlock([a, b, c], c.id, 1)).toBeNull();
    expect(moveBlock([a, b, c], a.id, 1)!.map((x) => x.content)).toEqual(["b", "a", "c"]);
    expect(moveBlock([a, b, c], c.id, -1)!.map((x) => x.content)).toEqual(["a", "c", "b"]);
  });

  it("inserting after an unknown id puts the block first", () => {
    const a = block("list_item", "a", { ordered: true, indent: 1, audioAnchor: { recordingId: "r", offsetMs: 2 } });
    expect(shape(insertAfter([a], "nope", "p").blocks)[0]).toEqual(["paragraph", "", {}]);
    expect(shape(insertAfter([a], a.id, "p").blocks)[1]).toEqual(["list_item", "", { ordered: true, indent: 1 }]);
  });

  it("deleting every block leaves one empty paragraph", () => {
    const blocks = [block("heading", "h"), block("paragraph", "p")];
    const result = deleteBlocks(blocks, new Set(blocks.map((b) => b.id)), "p");
    expect(shape(result.blocks)).toEqual([["paragraph", "", {}]]);
    expect(result.focus!.id).toBe(result.blocks[0].id);
  });

  it("deleting a middle selection gives the caret to the block now in its place", () => {
    const blocks = ["a", "b", "c", "d"].map((c) => block("paragraph", c));
    const result = deleteBlocks(blocks, new Set([blocks[1].id, blocks[2].id]), "p");
    expect(result.focus!.id).toBe(blocks[3].id);
  });

  it.each([
    [["b", "c"], "e", "before", "a d b c e"],
    [["b", "d"], "a", "before", "b d a c e"],
    [["a"], "e", "after", "b c d e a"],
    [["b", "c"], "c", "after", null],
    [["b"], "a", "after", null],
    [["zz"], "a", "after", null],
  ])("drag-move %j to %s %s", (ids, target, position, expected) => {
    const blocks = ["a", "b", "c", "d", "e"].map((c) => ({ ...block("paragraph", c), id: c }));
    const result = moveBlocksTo(blocks, new Set(ids), target, position as "before" | "after");
    expect(result && result.map((b) => b.content).join(" ")).toBe(expected);
  });

  it("pastes blocks into the middle of a paragraph", () => {
    const p = block("quote", "beforeafter");
    const entries = parseMarkdownBlocks("# Heading\n\nplain line\n- bullet")!;
    const result = pasteAtCaret([p], p.id, entries, { before: "before", after: "after" })!;
    expect(shape(result.blocks)).toEqual([
      ["quote", "before", {}],
      ["heading", "Heading", { level: 1 }],
      ["paragraph", "plain line", {}],
      ["list_item", "bullet", { ordered: false, indent: 0 }],
      ["quote", "after", {}],
    ]);
    expect(result.focus).toEqual({ id: result.blocks[4].id, at: "start" });
    const atStart = pasteAtCaret([p], p.id, entries, { before: "", after: "" })!;
    expect(atStart.blocks[0].id).toBe(p.id);
    expect(atStart.focus).toEqual({ id: atStart.blocks[2].id, at: "end" });
  });

  it("replaces a block selection with pasted blocks in its place", () => {
    const blocks = ["a", "b", "c", "d"].map((c) => block("paragraph", c));
    const result = replaceBlocks(blocks, new Set([blocks[1].id, blocks[2].id]), [entry("heading", "H", { level: 1 })], "p");
    expect(result.blocks.map((b) => b.content)).toEqual(["a", "H", "d"]);
    expect(result.ids).toEqual([result.blocks[1].id]);
  });
});

describe("block clipboard", () => {
  const copied = [block("heading", "Title", { level: 1 }), block("todo", "task", { checked: false }), block("code", "x")];

  it("gives the copied text and restores the types from the stored record", () => {
    const record = copyRecordFor(copied);
    expect(record.text).toBe("# Title\n\n- [ ] task\n\n```\nx\n```");
    writeBlockClipboard(record);
    expect(entriesForSelectionPaste(record.text)).toEqual({ entries: record.entries, fromRecord: true });
    expect(entriesForTextPaste(record.text)).toEqual({ entries: record.entries, fromRecord: true });
  });

  it("parses the same text as Markdown once another copy overwrote the record", () => {
    const record = copyRecordFor(copied);
    writeBlockClipboard(record);
    writeBlockClipboard(copyRecordFor([block("paragraph", "other")]));
    const result = entriesForSelectionPaste(record.text)!;
    expect(result.fromRecord).toBe(false);
    expect(result.entries.map((e) => e.blockType)).toEqual(["heading", "todo", "code"]);
  });

  it("falls back to one paragraph over a selection and to the web view's paste in a block", () => {
    expect(entriesForSelectionPaste("  plain words ")!.entries).toEqual([entry("paragraph", "plain words")]);
    expect(entriesForSelectionPaste("   ")).toBeNull();
    expect(entriesForTextPaste("plain words")).toBeNull();
    // A single copied paragraph pastes as text inside a block.
    writeBlockClipboard(copyRecordFor([block("paragraph", "solo")]));
    expect(entriesForTextPaste("solo")).toBeNull();
  });

  it.each([
    ["{broken"],
    ['{"text":"x","entries":[{"blockType":1}]}'],
    ['{"entries":[]}'],
  ])("treats an unreadable record %j as absent", (raw) => {
    localStorage.setItem(BLOCK_CLIPBOARD_KEY, raw);
    expect(entriesForSelectionPaste("x")!.fromRecord).toBe(false);
  });

  it.each([
    ['{"pageId":"p","ids":["a"],"entries":[{"blockType":"paragraph","content":"","attributes":"{}"}]}', true],
    ['{"pageId":1,"ids":[],"entries":[]}', false],
    ['{"pageId":"p","ids":"a","entries":[]}', false],
    ['{"pageId":"p","ids":[],"entries":{}}', false],
    ["not json", false],
    ["", false],
  ])("drag payload %j is valid: %s", (raw, valid) => {
    expect(parseBlocksPayload(raw) !== null).toBe(valid);
  });
});
