// Heading numbers, table-of-contents entries, list numbers and what a
// collapsed toggle hides: all computed for display from the block list.
import type { ContentBlock } from "./editor-document";
import { blockIndent, headingLevel, isHeadingNumbered, readAttributes } from "./registry";

export type NumberingStyle = "none" | "decimal" | "outline";

/** A heading's text without marks, tags or link addresses. */
export function headingPlainText(content: string): string {
  return content
    .replace(/<[^>]*>/g, "")
    .replace(/!?\[([^\]]*)\]\([^)]*\)/g, "$1")
    .replace(/\\(.)/g, "$1")
    .replace(/\*\*|__|~~|`|\*|_/g, "")
    .replace(/\s+/g, " ")
    .trim();
}

/** 1 A … 26 Z, 27 AA (bijective base 26). */
export function toLetters(n: number): string {
  let out = "";
  let rest = Math.floor(n);
  while (rest > 0) {
    const digit = (rest - 1) % 26;
    out = String.fromCharCode(65 + digit) + out;
    rest = Math.floor((rest - 1) / 26);
  }
  return out;
}

const ROMAN: [number, string][] = [
  [1000, "M"],
  [900, "CM"],
  [500, "D"],
  [400, "CD"],
  [100, "C"],
  [90, "XC"],
  [50, "L"],
  [40, "XL"],
  [10, "X"],
  [9, "IX"],
  [5, "V"],
  [4, "IV"],
  [1, "I"],
];

export function toRoman(n: number): string {
  let out = "";
  let rest = Math.floor(n);
  for (const [value, numeral] of ROMAN) {
    while (rest >= value) {
      out += numeral;
      rest -= value;
    }
  }
  return out;
}

type Leveled = { id: string; level: number };

/** Depth of each heading: relative to the smallest level, never jumping more than one step deeper. */
function depthsOf(headings: Leveled[]): number[] {
  if (headings.length === 0) return [];
  const smallest = Math.min(...headings.map((h) => h.level));
  let previous = -1;
  return headings.map((h) => {
    const depth = Math.min(h.level - smallest, previous + 1);
    previous = depth;
    return depth;
  });
}

function outlineLabel(depth: number, n: number): string {
  switch (depth) {
    case 0:
      return `${toRoman(n)}.`;
    case 1:
      return `${toLetters(n)}.`;
    case 2:
      return `${n}.`;
    case 3:
      return `${toLetters(n).toLowerCase()}.`;
    default:
      return `${toRoman(n).toLowerCase()}.`;
  }
}

/** The number label of each numbered heading with text, by block id. */
export function computeHeadingNumbers(blocks: readonly ContentBlock[], style: NumberingStyle | string): Map<string, string> {
  const labels = new Map<string, string>();
  if (style !== "decimal" && style !== "outline") return labels;
  const headings: Leveled[] = [];
  for (const block of blocks) {
    if (block.blockType !== "heading") continue;
    const attributes = readAttributes(block.attributes);
    if (!isHeadingNumbered(attributes) || !headingPlainText(block.content)) continue;
    headings.push({ id: block.id, level: headingLevel(attributes) });
  }
  const depths = depthsOf(headings);
  let counters: number[] = [];
  headings.forEach((heading, i) => {
    const depth = depths[i];
    counters = counters.slice(0, depth + 1);
    while (counters.length < depth + 1) counters.push(0);
    counters[depth] += 1;
    const label =
      style === "decimal"
        ? counters.join(".") + (depth === 0 ? "." : "")
        : outlineLabel(depth, counters[depth]);
    labels.set(heading.id, label);
  });
  return labels;
}

export type ContentsEntry = { id: string; text: string; level: number; depth: number; numberLabel?: string };

export function tableOfContentsEntries(blocks: readonly ContentBlock[], numbers: Map<string, string>): ContentsEntry[] {
  const headings: (Leveled & { text: string })[] = [];
  for (const block of blocks) {
    if (block.blockType !== "heading") continue;
    const attributes = readAttributes(block.attributes);
    const text = headingPlainText(block.content);
    if (!text || attributes.tocExclude === true) continue;
    headings.push({ id: block.id, level: headingLevel(attributes), text });
  }
  const depths = depthsOf(headings);
  return headings.map((h, i) => ({ ...h, depth: depths[i], numberLabel: numbers.get(h.id) }));
}

/** The number shown before each ordered list item, by block id. */
export function computeListIndexes(blocks: readonly ContentBlock[]): Map<string, number> {
  const out = new Map<string, number>();
  // Per indent: the running count of the current ordered run at that indent.
  let runs: number[] = [];
  for (const block of blocks) {
    if (block.blockType !== "list_item") {
      runs = [];
      continue;
    }
    const indent = blockIndent(block);
    const ordered = readAttributes(block.attributes).ordered === true;
    // A shallower item ends the runs of every deeper indent.
    runs = runs.slice(0, indent + 1);
    if (ordered) {
      const n = (runs[indent] ?? 0) + 1;
      runs[indent] = n;
      out.set(block.id, n);
    } else {
      runs[indent] = 0;
    }
  }
  return out;
}

/** Ids of the blocks that a collapsed toggle hides: those after it up to the next toggle or heading. */
export function hiddenBlockIds(blocks: readonly ContentBlock[]): Set<string> {
  const hidden = new Set<string>();
  let hiding = false;
  for (const block of blocks) {
    if (block.blockType === "toggle" || block.blockType === "heading") {
      hiding = block.blockType === "toggle" && readAttributes(block.attributes).collapsed === true;
      continue;
    }
    if (hiding) hidden.add(block.id);
  }
  return hidden;
}

export function visibleBlocks(blocks: readonly ContentBlock[]): ContentBlock[] {
  const hidden = hiddenBlockIds(blocks);
  return blocks.filter((b) => !hidden.has(b.id));
}
