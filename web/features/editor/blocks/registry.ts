// The block types the picker offers, how stored attributes are read, and how
// a block changes type.
import type { ContentBlock } from "./editor-document";

export type BlockDefinition = { type: string; id: string; attributes: string };

export const blockRegistry: readonly BlockDefinition[] = [
  { type: "paragraph", id: "text", attributes: "{}" },
  { type: "heading", id: "heading1", attributes: '{"level":1}' },
  { type: "heading", id: "heading2", attributes: '{"level":2}' },
  { type: "heading", id: "heading3", attributes: '{"level":3}' },
  { type: "heading", id: "heading4", attributes: '{"level":4}' },
  { type: "list_item", id: "bulletedList", attributes: '{"ordered":false}' },
  { type: "list_item", id: "numberedList", attributes: '{"ordered":true}' },
  { type: "todo", id: "todo", attributes: '{"checked":false}' },
  { type: "toggle", id: "toggle", attributes: "{}" },
  { type: "quote", id: "quote", attributes: "{}" },
  { type: "callout", id: "callout", attributes: "{}" },
  { type: "code", id: "code", attributes: "{}" },
  { type: "equation", id: "equation", attributes: "{}" },
  { type: "divider", id: "divider", attributes: "{}" },
  { type: "page_break", id: "pageBreak", attributes: "{}" },
  { type: "toc", id: "toc", attributes: "{}" },
  { type: "table", id: "table", attributes: "{}" },
  { type: "columns", id: "columns", attributes: "{}" },
  { type: "bookmark", id: "bookmark", attributes: '{"url":"https://"}' },
  { type: "embed", id: "embed", attributes: '{"url":"https://"}' },
  { type: "image", id: "image", attributes: '{"url":""}' },
  { type: "mention", id: "mention", attributes: "{}" },
  { type: "database", id: "database", attributes: "{}" },
];

/** Types whose blocks are edited as text in place. */
export const TEXT_BLOCK_TYPES = new Set(["paragraph", "heading", "list_item", "todo", "toggle", "quote", "callout", "code"]);

/** Types that keep their text when a block is turned into them. */
export const TEXT_KEEPING_TYPES = new Set([...TEXT_BLOCK_TYPES, "equation"]);

export type Translate = (key: string) => string;

/** The definitions matching the text typed after "/", best first. */
export function filterBlockDefinitions(query: string, t: Translate): BlockDefinition[] {
  const q = query.trim().toLowerCase();
  if (!q) return [...blockRegistry];
  const ranked: { def: BlockDefinition; rank: number; order: number }[] = [];
  blockRegistry.forEach((def, order) => {
    const label = t(`editor:blocks.${def.id}.label`).toLowerCase();
    const description = t(`editor:blocks.${def.id}.description`).toLowerCase();
    const type = def.type.toLowerCase();
    // A label or type that is the query itself comes first: "table" is the
    // table, not the table of contents that merely starts with it.
    let rank = -1;
    if (label === q || type === q) rank = 0;
    else if (label.startsWith(q) || type.startsWith(q)) rank = 1;
    else if (label.includes(q) || type.includes(q)) rank = 2;
    else if (description.includes(q)) rank = 3;
    if (rank >= 0) ranked.push({ def, rank, order });
  });
  ranked.sort((a, b) => a.rank - b.rank || a.order - b.order);
  return ranked.map((r) => r.def);
}

export type Attributes = Record<string, unknown>;

/** A block's attributes; anything but a JSON object reads as empty. */
export function readAttributes(text: string | null | undefined): Attributes {
  if (!text) return {};
  try {
    const value = JSON.parse(text);
    return value && typeof value === "object" && !Array.isArray(value) ? (value as Attributes) : {};
  } catch {
    return {};
  }
}

export function writeAttributes(attributes: Attributes): string {
  const keys = Object.keys(attributes).filter((k) => attributes[k] !== undefined);
  if (keys.length === 0) return "{}";
  const out: Attributes = {};
  for (const k of keys) out[k] = attributes[k];
  return JSON.stringify(out);
}

/** Changes some attribute keys; `undefined` removes a key. */
export function patchAttributes(text: string, patch: Attributes): string {
  return writeAttributes({ ...readAttributes(text), ...patch });
}

export function blockIndent(block: Pick<ContentBlock, "attributes">): number {
  const n = Number(readAttributes(block.attributes).indent);
  return Number.isFinite(n) ? Math.max(0, Math.floor(n)) : 0;
}

export function headingLevel(attributes: Attributes): number {
  const n = Number(attributes.level);
  if (attributes.level === undefined || attributes.level === null || !Number.isFinite(n)) return 1;
  return Math.min(6, Math.max(1, Math.floor(n)));
}

/** The attributes a block takes for a new type, keeping a stored recording anchor. */
export function convertedAttributes(old: string, definition: BlockDefinition): string {
  const anchor = readAttributes(old).audioAnchor;
  const next = readAttributes(definition.attributes);
  if (anchor !== undefined) next.audioAnchor = anchor;
  return writeAttributes(next);
}

/**
 * The text a block keeps when it is turned into another type from the
 * picker: the typed "/" and query go only when they end the text, so that
 * Turn into keeps a text that merely ends in a slash word.
 */
export function keptTextForPicker(content: string, typedQuery: string | null = null): string {
  let text = content.replace(/\n+$/, "");
  if (typedQuery !== null && text.endsWith(`/${typedQuery}`)) text = text.slice(0, text.length - typedQuery.length - 1);
  return text.replace(/[ \t\u00a0]+$/, "");
}

export function convertBlock(block: ContentBlock, definition: BlockDefinition, text: string): ContentBlock {
  return {
    ...block,
    blockType: definition.type,
    content: TEXT_KEEPING_TYPES.has(definition.type) ? text : "",
    attributes: convertedAttributes(block.attributes, definition),
  };
}

/** Whether an address attribute of a bookmark or embed is set. */
export function isUrlSet(url: unknown): url is string {
  return typeof url === "string" && url !== "" && url !== "https://";
}

export const DEFAULT_CALLOUT_ICON = "💡";

export function calloutIcon(attributes: Attributes): string {
  const icon = attributes.icon;
  if (icon === undefined) return DEFAULT_CALLOUT_ICON;
  return typeof icon === "string" ? icon : DEFAULT_CALLOUT_ICON;
}

export const COLUMN_SEPARATOR = "\n---column---\n";

export function splitColumns(content: string): [string, string] {
  const at = content.indexOf(COLUMN_SEPARATOR);
  if (at < 0) return [content, ""];
  return [content.slice(0, at), content.slice(at + COLUMN_SEPARATOR.length)];
}

/** Whether a heading is numbered: its own `unnumbered` when set, else not when kept out of the contents. */
export function isHeadingNumbered(attributes: Attributes): boolean {
  if (typeof attributes.unnumbered === "boolean") return !attributes.unnumbered;
  return attributes.tocExclude !== true;
}

/** A heading's attributes with its numbering flipped; `unnumbered` is kept only where it differs from the default. */
export function flipHeadingNumbering(text: string): string {
  const attributes = readAttributes(text);
  const wanted = !isHeadingNumbered(attributes);
  const byDefault = attributes.tocExclude !== true;
  return patchAttributes(text, { unnumbered: wanted === byDefault ? undefined : !wanted });
}
