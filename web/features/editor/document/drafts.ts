// Unsaved blocks kept in the web view's local storage, one draft per page and
// window, so that a crash or a closed window loses nothing that was typed.
import { t } from "@/lib/i18n";
import { shellBridge } from "@/lib/shell-bridge";
import type { ContentBlock, ContentSnapshot, PageDraft } from "./types";

export const DRAFT_PREFIX = "quorvane:unsaved-blocks:";

/** The window's label; outside the program there is one window, "browser". */
export function windowLabel(): string {
  return shellBridge()?.label ?? "browser";
}

export function draftKey(pageId: string, label: string = windowLabel()): string {
  return `${DRAFT_PREFIX}${pageId}:${label}`;
}

function storage(): Storage | null {
  try {
    return typeof window === "undefined" ? null : window.localStorage;
  } catch {
    return null;
  }
}

export function writeDraft(pageId: string, draft: PageDraft, label?: string): void {
  const store = storage();
  if (!store) throw new Error("local storage is unavailable");
  store.setItem(draftKey(pageId, label), JSON.stringify(draft));
}

export function removeDraft(pageId: string, label?: string): void {
  storage()?.removeItem(draftKey(pageId, label));
}

export function readDraftText(pageId: string, label?: string): string | null {
  return storage()?.getItem(draftKey(pageId, label)) ?? null;
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function isBlock(value: unknown): value is ContentBlock {
  return (
    isObject(value) &&
    typeof value.id === "string" &&
    typeof value.blockType === "string" &&
    typeof value.content === "string" &&
    (value.attributes === undefined || typeof value.attributes === "string") &&
    (value.parentBlockId === undefined || value.parentBlockId === null || typeof value.parentBlockId === "string")
  );
}

function normalBlock(value: ContentBlock, pageId: string, index: number): ContentBlock {
  return {
    id: value.id,
    pageId,
    parentBlockId: value.parentBlockId ?? null,
    blockType: value.blockType,
    content: value.content,
    attributes: value.attributes ?? "{}",
    sortOrder: index,
  };
}

/**
 * Reads a stored draft; throws the invalid-draft text when it is not one.
 * Stored text is data: every block is checked field by field before use.
 */
export function parseDraft(text: string, pageId: string): PageDraft {
  const invalid = () => new Error(t("editor:errors.invalidDraft"));
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    throw invalid();
  }
  if (!isObject(value) || !isObject(value.base)) throw invalid();
  const { base, blocks, conflicts } = value;
  if (!Array.isArray(base.blocks) || !Array.isArray(blocks) || !Number.isSafeInteger(base.revision)) throw invalid();
  if (!base.blocks.every(isBlock) || !blocks.every(isBlock)) throw invalid();
  const snapshot: ContentSnapshot = {
    blocks: (base.blocks as ContentBlock[]).map((b, i) => normalBlock(b, pageId, i)),
    revision: base.revision as number,
  };
  return {
    base: snapshot,
    blocks: (blocks as ContentBlock[]).map((b, i) => normalBlock(b, pageId, i)),
    conflicts: Array.isArray(conflicts) ? conflicts.filter((c): c is string => typeof c === "string") : [],
  };
}

/** The labels of other windows that left a draft of this page. */
export function draftLabelsOf(pageId: string, except: string): string[] {
  const store = storage();
  if (!store) return [];
  const prefix = `${DRAFT_PREFIX}${pageId}:`;
  const labels: string[] = [];
  for (let i = 0; i < store.length; i++) {
    const key = store.key(i);
    if (!key || !key.startsWith(prefix)) continue;
    const label = key.slice(prefix.length);
    // A page id holds no ":", so a longer id never matches this prefix.
    if (label && label !== except) labels.push(label);
  }
  return labels.sort();
}

/** Page windows are labelled after their page. */
export function pageWindowLabel(pageId: string): string {
  return `page-${pageId}`;
}
