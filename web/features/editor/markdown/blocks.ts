// Block-level Markdown: the shortcuts typed at the start of a block, the
// blocks of a pasted Markdown text, and the plain text of copied blocks.
import type { BlockEntry, ContentBlock } from "../blocks/editor-document";
import { blockIndent, headingLevel, readAttributes, writeAttributes } from "../blocks/registry";

export type MarkdownShortcut = { type: string; attributes: string };

export const markdownShortcuts: Record<string, MarkdownShortcut> = {
  "#": { type: "heading", attributes: '{"level":1}' },
  "##": { type: "heading", attributes: '{"level":2}' },
  "###": { type: "heading", attributes: '{"level":3}' },
  "####": { type: "heading", attributes: '{"level":4}' },
  "-": { type: "list_item", attributes: '{"ordered":false}' },
  "*": { type: "list_item", attributes: '{"ordered":false}' },
  "1.": { type: "list_item", attributes: '{"ordered":true}' },
  "[]": { type: "todo", attributes: '{"checked":false}' },
  "```": { type: "code", attributes: "{}" },
  ">": { type: "quote", attributes: "{}" },
  "---": { type: "divider", attributes: "{}" },
};

/**
 * The shortcut that a Space after `before` starts, given the text after the
 * caret; divider and code need an empty rest.
 */
export function matchShortcut(before: string, after: string): (MarkdownShortcut & { marker: string }) | null {
  const marker = before.replace(/\s+/g, "");
  if (!before.trim() || !Object.hasOwn(markdownShortcuts, marker)) return null;
  const shortcut = markdownShortcuts[marker];
  if ((shortcut.type === "divider" || shortcut.type === "code") && after.replace(/\u200b/g, "").trim() !== "") return null;
  return { ...shortcut, marker: before.replace(/\u200b/g, "") };
}

const HEADING_LINE = /^ {0,3}(#{1,6})[ \t]+(.*?)(?:[ \t]+#+)?[ \t]*$/;
const RULE_LINE = /^ {0,3}([-*_])(?:[ \t]*\1){2,}[ \t]*$/;
const FENCE_LINE = /^\s*```\s*([^\s`]*)\s*$/;
const TODO_LINE = /^([ \t]*)[-*+][ \t]+\[([ xX])\][ \t]+(.*)$/;
const LIST_LINE = /^([ \t]*)(?:([-*+])|(\d+)[.)])[ \t]+(.*)$/;
const QUOTE_LINE = /^ {0,3}>[ \t]?(.*)$/;

const SIGNAL_LINE = new RegExp(
  [
    String.raw`^\s*#{1,6}[ \t]`,
    String.raw`^\s*` + "```",
    String.raw`^\s*>`,
    String.raw`^\s*[-*+][ \t]+(?:\[[ xX]\][ \t]+)?\S`,
    String.raw`^\s*\d+[.)][ \t]+\S`,
    String.raw`^\s*([-*_])(?:[ \t]*\1){2,}[ \t]*$`,
  ].join("|"),
);

function indentOf(leading: string): number {
  let width = 0;
  for (const ch of leading) width += ch === "\t" ? 2 : 1;
  return Math.floor(width / 2);
}

/** The blocks of a pasted text when it looks like Markdown, else nothing. */
export function parseMarkdownBlocks(text: string): BlockEntry[] | null {
  const source = text.replace(/\r\n?/g, "\n").trim();
  if (!source) return null;
  const lines = source.split("\n");
  if (!lines.some((line) => SIGNAL_LINE.test(line))) return null;

  const out: BlockEntry[] = [];
  let paragraph: string[] = [];
  const endParagraph = () => {
    if (paragraph.length) out.push({ blockType: "paragraph", content: paragraph.join("\n"), attributes: "{}" });
    paragraph = [];
  };
  let fence: { language: string; lines: string[] } | null = null;
  const endFence = () => {
    if (!fence) return;
    out.push({
      blockType: "code",
      content: fence.lines.join("\n"),
      attributes: fence.language ? writeAttributes({ language: fence.language }) : "{}",
    });
    fence = null;
  };

  for (const line of lines) {
    if (fence) {
      if (/^\s*```\s*$/.test(line)) endFence();
      else fence.lines.push(line);
      continue;
    }
    const fenceOpen = FENCE_LINE.exec(line);
    if (fenceOpen) {
      endParagraph();
      fence = { language: fenceOpen[1], lines: [] };
      continue;
    }
    if (!line.trim()) {
      endParagraph();
      continue;
    }
    const heading = HEADING_LINE.exec(line);
    if (heading) {
      endParagraph();
      out.push({
        blockType: "heading",
        content: heading[2],
        attributes: writeAttributes({ level: Math.min(4, heading[1].length) }),
      });
      continue;
    }
    if (RULE_LINE.test(line)) {
      endParagraph();
      out.push({ blockType: "divider", content: "", attributes: "{}" });
      continue;
    }
    const todo = TODO_LINE.exec(line);
    if (todo) {
      endParagraph();
      out.push({
        blockType: "todo",
        content: todo[3],
        attributes: writeAttributes({ checked: todo[2] !== " ", indent: indentOf(todo[1]) }),
      });
      continue;
    }
    const item = LIST_LINE.exec(line);
    if (item) {
      endParagraph();
      out.push({
        blockType: "list_item",
        content: item[4],
        attributes: writeAttributes({ ordered: item[3] !== undefined, indent: indentOf(item[1]) }),
      });
      continue;
    }
    const quote = QUOTE_LINE.exec(line);
    if (quote) {
      endParagraph();
      out.push({ blockType: "quote", content: quote[1], attributes: "{}" });
      continue;
    }
    paragraph.push(line);
  }
  endFence();
  endParagraph();
  return out.length ? out : null;
}

function plainTextPiece(block: Pick<ContentBlock, "blockType" | "content" | "attributes">): string {
  const attributes = readAttributes(block.attributes);
  const indent = "  ".repeat(blockIndent(block));
  switch (block.blockType) {
    case "heading":
      return `${"#".repeat(Math.max(1, Math.min(4, headingLevel(attributes))))} ${block.content}`;
    case "list_item":
      return `${indent}${attributes.ordered === true ? "1." : "-"} ${block.content}`;
    case "todo":
      return `${indent}- [${attributes.checked === true ? "x" : " "}] ${block.content}`;
    case "quote":
    case "callout":
      return `> ${block.content}`;
    case "code": {
      const language = typeof attributes.language === "string" ? attributes.language : "";
      return `\`\`\`${language}\n${block.content}\n\`\`\``;
    }
    case "audio":
      return `[Audio recording](${typeof attributes.url === "string" ? attributes.url : ""})`;
    case "divider":
      return "---";
    default:
      return block.content;
  }
}

const LISTISH = new Set(["list_item", "todo"]);

/** The text put on the system clipboard for copied blocks. */
export function blocksToPlainText(blocks: readonly Pick<ContentBlock, "blockType" | "content" | "attributes">[]): string {
  let out = "";
  blocks.forEach((block, i) => {
    if (i > 0) {
      const tight = LISTISH.has(block.blockType) && LISTISH.has(blocks[i - 1].blockType);
      out += tight ? "\n" : "\n\n";
    }
    out += plainTextPiece(block);
  });
  return out;
}
