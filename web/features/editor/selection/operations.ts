// Structural edits of a block list, each a pure function from one list to the
// next; the editor commits the result and moves the caret where it says.
import type { BlockEntry, ContentBlock } from "../blocks/editor-document";
import { blockIndent, patchAttributes, readAttributes, writeAttributes } from "../blocks/registry";

export type CaretPlace = { id: string; at: "start" | "end" };
export type EditResult = { blocks: ContentBlock[]; focus?: CaretPlace };
export type Split = { before: string; after: string };

export function newBlockId(): string {
  if (typeof crypto !== "undefined" && typeof crypto.randomUUID === "function") return crypto.randomUUID();
  return "b-" + Math.random().toString(36).slice(2) + Date.now().toString(36);
}

export function makeBlock(pageId: string, blockType: string, content: string, attributes: string): ContentBlock {
  return { id: newBlockId(), pageId, parentBlockId: null, blockType, content, attributes, sortOrder: 0 };
}

/** Attributes of a new block: no recording anchor of the block it came from, the current one when given. */
function freshAttributes(attributes: string, anchor?: unknown): string {
  return patchAttributes(attributes, { audioAnchor: anchor ?? undefined });
}

const LISTISH = new Set(["list_item", "todo"]);

/** The type and attributes of a block that continues `block` (a list item continues its list). */
function continuation(block: ContentBlock, anchor?: unknown): { blockType: string; attributes: string } {
  if (LISTISH.has(block.blockType)) {
    const attributes = readAttributes(block.attributes);
    const next = block.blockType === "todo" ? { ...attributes, checked: false } : attributes;
    return { blockType: block.blockType, attributes: freshAttributes(writeAttributes(next), anchor) };
  }
  return { blockType: "paragraph", attributes: freshAttributes("{}", anchor) };
}

function withOrder(blocks: ContentBlock[]): ContentBlock[] {
  return blocks.map((b, i) => (b.sortOrder === i ? b : { ...b, sortOrder: i }));
}

export type NewBlockKind = { blockType: string; attributes: string };

/** A new block after `afterId` (first when the id is unknown). */
export function insertAfter(
  blocks: readonly ContentBlock[],
  afterId: string | null,
  pageId: string,
  kind?: NewBlockKind,
  anchor?: unknown,
): EditResult {
  const index = afterId === null ? -1 : blocks.findIndex((b) => b.id === afterId);
  const after = index >= 0 ? blocks[index] : undefined;
  const shape = kind
    ? { blockType: kind.blockType, attributes: freshAttributes(kind.attributes, anchor) }
    : after
      ? continuation(after, anchor)
      : { blockType: "paragraph", attributes: freshAttributes("{}", anchor) };
  const block = makeBlock(pageId, shape.blockType, "", shape.attributes);
  const next = [...blocks];
  next.splice(index + 1, 0, block);
  return { blocks: withOrder(next), focus: { id: block.id, at: "end" } };
}

/** Enter in a text block, given the split at the caret (null without one). */
export function enterAt(
  blocks: readonly ContentBlock[],
  id: string,
  split: Split | null,
  anchor?: unknown,
): EditResult | null {
  const index = blocks.findIndex((b) => b.id === id);
  if (index < 0) return null;
  const block = blocks[index];
  if (LISTISH.has(block.blockType) && block.content.replace(/\u200b/g, "").trim() === "" && (!split || !split.before && !split.after.trim())) {
    const indent = blockIndent(block);
    const changed =
      indent > 0
        ? { ...block, attributes: patchAttributes(block.attributes, { indent: indent - 1 }) }
        : { ...block, blockType: "paragraph", attributes: "{}" };
    const next = [...blocks];
    next[index] = changed;
    return { blocks: next, focus: { id, at: "end" } };
  }
  if (!split) return insertAfter(blocks, id, block.pageId, undefined, anchor);
  if (split.before === "" && split.after === block.content) {
    const twin = makeBlock(block.pageId, block.blockType, "", freshAttributes(block.attributes, anchor));
    const next = [...blocks];
    next.splice(index, 0, twin);
    return { blocks: withOrder(next), focus: { id, at: "start" } };
  }
  if (split.after === "") return insertAfter(blocks, id, block.pageId, undefined, anchor);
  const shape = continuation(block, anchor);
  const created = makeBlock(block.pageId, shape.blockType, split.after, shape.attributes);
  const next = [...blocks];
  next.splice(index, 1, { ...block, content: split.before }, created);
  return { blocks: withOrder(next), focus: { id: created.id, at: "start" } };
}

/** Tab and Shift+Tab on a list item or to-do: one level, never deeper than one below the block above. */
export function indentBlock(blocks: readonly ContentBlock[], id: string, step: 1 | -1): ContentBlock[] | null {
  const index = blocks.findIndex((b) => b.id === id);
  if (index < 0 || !LISTISH.has(blocks[index].blockType)) return null;
  const previous = blocks[index - 1];
  const limit = previous && LISTISH.has(previous.blockType) ? blockIndent(previous) + 1 : 0;
  const current = blockIndent(blocks[index]);
  const wanted = Math.min(limit, Math.max(0, current + step));
  if (wanted === current && readAttributes(blocks[index].attributes).indent === current) return null;
  const next = [...blocks];
  next[index] = { ...blocks[index], attributes: patchAttributes(blocks[index].attributes, { indent: wanted }) };
  return next;
}

/** Backspace in an empty block: the first or only block becomes an empty paragraph, any other goes. */
export function backspaceBlock(blocks: readonly ContentBlock[], id: string): EditResult | null {
  const index = blocks.findIndex((b) => b.id === id);
  if (index < 0) return null;
  const block = blocks[index];
  if (index === 0) {
    if (block.blockType === "paragraph" && block.attributes === "{}" && block.content === "") return null;
    const next = [...blocks];
    next[0] = { ...block, blockType: "paragraph", content: "", attributes: "{}" };
    return { blocks: next, focus: { id, at: "end" } };
  }
  const next = blocks.filter((b) => b.id !== id);
  return { blocks: withOrder(next), focus: { id: blocks[index - 1].id, at: "end" } };
}

/** Delete at the end of a block: the next block goes and its text joins this one. */
export function deleteForward(blocks: readonly ContentBlock[], id: string): { blocks: ContentBlock[]; merged: string } | null {
  const index = blocks.findIndex((b) => b.id === id);
  if (index < 0 || index + 1 >= blocks.length) return null;
  const block = blocks[index];
  const following = blocks[index + 1];
  const merged =
    block.content && following.content ? `${block.content}\n${following.content}` : block.content + following.content;
  const next = [...blocks];
  next.splice(index, 2, { ...block, content: merged });
  return { blocks: withOrder(next), merged };
}

export function duplicateBlock(blocks: readonly ContentBlock[], id: string): EditResult | null {
  const index = blocks.findIndex((b) => b.id === id);
  if (index < 0) return null;
  const copy = { ...blocks[index], id: newBlockId() };
  const next = [...blocks];
  next.splice(index + 1, 0, copy);
  return { blocks: withOrder(next), focus: { id: copy.id, at: "end" } };
}

export function moveBlock(blocks: readonly ContentBlock[], id: string, step: 1 | -1): ContentBlock[] | null {
  const index = blocks.findIndex((b) => b.id === id);
  const target = index + step;
  if (index < 0 || target < 0 || target >= blocks.length) return null;
  const next = [...blocks];
  [next[index], next[target]] = [next[target], next[index]];
  return withOrder(next);
}

/** Removes the given blocks, leaving one empty paragraph when none would remain. */
export function deleteBlocks(blocks: readonly ContentBlock[], ids: ReadonlySet<string>, pageId: string): EditResult {
  const first = blocks.findIndex((b) => ids.has(b.id));
  let next = blocks.filter((b) => !ids.has(b.id));
  if (next.length === 0) next = [makeBlock(pageId, "paragraph", "", "{}")];
  const focusBlock = next[Math.min(Math.max(first, 0), next.length - 1)];
  return { blocks: withOrder(next), focus: { id: focusBlock.id, at: "end" } };
}

export function entriesToBlocks(entries: readonly BlockEntry[], pageId: string): ContentBlock[] {
  return entries.map((e) => makeBlock(pageId, e.blockType, e.content, e.attributes || "{}"));
}

export function toEntry(block: ContentBlock): BlockEntry {
  return { blockType: block.blockType, content: block.content, attributes: block.attributes };
}

/** Moves blocks (kept in document order) before or after a target; null when nothing changes. */
export function moveBlocksTo(
  blocks: readonly ContentBlock[],
  ids: ReadonlySet<string>,
  targetId: string,
  position: "before" | "after",
): ContentBlock[] | null {
  if (ids.has(targetId) || !blocks.some((b) => b.id === targetId)) return null;
  const moved = blocks.filter((b) => ids.has(b.id));
  if (moved.length === 0) return null;
  const rest = blocks.filter((b) => !ids.has(b.id));
  const at = rest.findIndex((b) => b.id === targetId) + (position === "after" ? 1 : 0);
  const next = [...rest.slice(0, at), ...moved, ...rest.slice(at)];
  if (next.every((b, i) => b === blocks[i])) return null;
  return withOrder(next);
}

/** New blocks from entries before or after a target (at the end when it is gone). */
export function insertEntriesAt(
  blocks: readonly ContentBlock[],
  entries: readonly BlockEntry[],
  targetId: string | null,
  position: "before" | "after",
  pageId: string,
): { blocks: ContentBlock[]; ids: string[] } {
  const created = entriesToBlocks(entries, pageId);
  const index = targetId === null ? -1 : blocks.findIndex((b) => b.id === targetId);
  const at = index < 0 ? blocks.length : index + (position === "after" ? 1 : 0);
  const next = [...blocks.slice(0, at), ...created, ...blocks.slice(at)];
  return { blocks: withOrder(next), ids: created.map((b) => b.id) };
}

/** Pasted blocks in place of a block selection, at its first block. */
export function replaceBlocks(
  blocks: readonly ContentBlock[],
  ids: ReadonlySet<string>,
  entries: readonly BlockEntry[],
  pageId: string,
): { blocks: ContentBlock[]; ids: string[] } {
  const created = entriesToBlocks(entries, pageId);
  const first = blocks.findIndex((b) => ids.has(b.id));
  const rest = blocks.filter((b) => !ids.has(b.id));
  const at = first < 0 ? rest.length : blocks.slice(0, first).filter((b) => !ids.has(b.id)).length;
  const next = [...rest.slice(0, at), ...created, ...rest.slice(at)];
  return { blocks: withOrder(next.length ? next : [makeBlock(pageId, "paragraph", "", "{}")]), ids: created.map((b) => b.id) };
}

/** Blocks pasted at a caret inside a text block. */
export function pasteAtCaret(
  blocks: readonly ContentBlock[],
  id: string,
  entries: readonly BlockEntry[],
  split: Split,
): EditResult | null {
  const index = blocks.findIndex((b) => b.id === id);
  if (index < 0 || entries.length === 0) return null;
  const block = blocks[index];
  const created = entriesToBlocks(entries, block.pageId);
  const replacing: ContentBlock[] = [];
  if (split.before !== "") replacing.push({ ...block, content: split.before }, ...created);
  else replacing.push({ ...created[0], id: block.id }, ...created.slice(1));
  let focus: CaretPlace;
  if (split.after !== "") {
    const rest = { ...makeBlock(block.pageId, block.blockType, split.after, block.attributes) };
    replacing.push(rest);
    focus = { id: rest.id, at: "start" };
  } else {
    focus = { id: replacing[replacing.length - 1].id, at: "end" };
  }
  const next = [...blocks];
  next.splice(index, 1, ...replacing);
  return { blocks: withOrder(next), focus };
}

/** The ids from anchor to focus in document order. */
export function selectionRange(blocks: readonly ContentBlock[], anchorId: string, focusId: string): string[] {
  const a = blocks.findIndex((b) => b.id === anchorId);
  const f = blocks.findIndex((b) => b.id === focusId);
  if (a < 0 || f < 0) return [];
  const [from, to] = a <= f ? [a, f] : [f, a];
  return blocks.slice(from, to + 1).map((b) => b.id);
}
