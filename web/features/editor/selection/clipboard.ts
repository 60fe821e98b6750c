// Block copies between pages and windows: a record in local storage beside
// the text and HTML put on the system clipboard, and the drag payload.
import type { BlockEntry, ContentBlock } from "../blocks/editor-document";
import { headingLevel, readAttributes } from "../blocks/registry";
import { blocksToPlainText, parseMarkdownBlocks } from "../markdown/blocks";
import { escapeHtml, renderInlineMarkdown } from "../markdown/inline";

export const BLOCK_CLIPBOARD_KEY = "quorvane:block-clipboard";
export const BLOCKS_MIME = "application/x-quorvane-blocks";

export type BlockClipboardRecord = { text: string; entries: BlockEntry[] };
export type BlocksPayload = { pageId: string; ids: string[]; entries: BlockEntry[] };

function isEntry(value: unknown): value is BlockEntry {
  if (!value || typeof value !== "object") return false;
  const e = value as Record<string, unknown>;
  return typeof e.blockType === "string" && typeof e.content === "string" && typeof e.attributes === "string";
}

function entriesOf(value: unknown): BlockEntry[] | null {
  if (!Array.isArray(value) || !value.every(isEntry)) return null;
  return value.map((e) => ({ blockType: e.blockType, content: e.content, attributes: e.attributes }));
}

export function writeBlockClipboard(record: BlockClipboardRecord): void {
  try {
    localStorage.setItem(BLOCK_CLIPBOARD_KEY, JSON.stringify(record));
  } catch {
    // A full or refused store only loses the block types of the next paste.
  }
}

/** The stored record, or null when it is absent or unreadable. */
export function readBlockClipboard(): BlockClipboardRecord | null {
  try {
    const raw = localStorage.getItem(BLOCK_CLIPBOARD_KEY);
    if (!raw) return null;
    const value = JSON.parse(raw) as Record<string, unknown>;
    const entries = entriesOf(value?.entries);
    if (typeof value?.text !== "string" || !entries) return null;
    return { text: value.text, entries };
  } catch {
    return null;
  }
}

/** Entries for a paste over a block selection: the copied blocks, else Markdown, else one paragraph. */
export function entriesForSelectionPaste(text: string): { entries: BlockEntry[]; fromRecord: boolean } | null {
  const record = readBlockClipboard();
  if (record && record.text === text) return { entries: record.entries, fromRecord: true };
  const parsed = parseMarkdownBlocks(text);
  if (parsed) return { entries: parsed, fromRecord: false };
  if (text.trim()) return { entries: [{ blockType: "paragraph", content: text.trim(), attributes: "{}" }], fromRecord: false };
  return null;
}

/** Entries for a paste into a text block, or null to let the web view paste the text itself. */
export function entriesForTextPaste(text: string): { entries: BlockEntry[]; fromRecord: boolean } | null {
  const record = readBlockClipboard();
  if (record && record.text === text && (record.entries.length > 1 || record.entries[0]?.blockType !== "paragraph")) {
    return { entries: record.entries, fromRecord: true };
  }
  const parsed = parseMarkdownBlocks(text);
  return parsed ? { entries: parsed, fromRecord: false } : null;
}

function htmlPiece(block: Pick<ContentBlock, "blockType" | "content" | "attributes">): string {
  const attributes = readAttributes(block.attributes);
  const inline = () => renderInlineMarkdown(block.content);
  switch (block.blockType) {
    case "heading": {
      const level = Math.min(4, headingLevel(attributes));
      return `<h${level}>${inline()}</h${level}>`;
    }
    case "list_item":
      return attributes.ordered === true ? `<ol><li>${inline()}</li></ol>` : `<ul><li>${inline()}</li></ul>`;
    case "todo":
      return `<ul><li>${attributes.checked === true ? "☑" : "☐"} ${inline()}</li></ul>`;
    case "quote":
    case "callout":
      return `<blockquote>${inline()}</blockquote>`;
    case "code":
      return `<pre><code>${escapeHtml(block.content)}</code></pre>`;
    case "divider":
      return "<hr>";
    case "paragraph":
    case "toggle":
      return `<p>${inline()}</p>`;
    default:
      return block.content ? `<p>${escapeHtml(block.content)}</p>` : "";
  }
}

/** An HTML form of copied blocks for other programs; inline pictures are left out. */
export function blocksToHtml(blocks: readonly Pick<ContentBlock, "blockType" | "content" | "attributes">[]): string {
  return blocks
    .map(htmlPiece)
    .join("")
    .replace(/<img\b[^>]*>/g, "");
}

export function copyRecordFor(blocks: readonly ContentBlock[]): BlockClipboardRecord {
  return {
    text: blocksToPlainText(blocks),
    entries: blocks.map((b) => ({ blockType: b.blockType, content: b.content, attributes: b.attributes })),
  };
}

/** A drag payload, or null when it is not one. */
export function parseBlocksPayload(raw: string | null | undefined): BlocksPayload | null {
  if (!raw) return null;
  try {
    const value = JSON.parse(raw) as Record<string, unknown>;
    const entries = entriesOf(value?.entries);
    if (typeof value?.pageId !== "string" || !Array.isArray(value.ids) || !entries) return null;
    if (!value.ids.every((id) => typeof id === "string")) return null;
    return { pageId: value.pageId, ids: value.ids as string[], entries };
  } catch {
    return null;
  }
}
