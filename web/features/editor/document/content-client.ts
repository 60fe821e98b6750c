// The content commands of a text page, one wrapper each.
import { describeError } from "@/lib/feedback/describe-error";
import { invokeCommand } from "@/lib/invoke";
import { audioSeams } from "./audio-seams";
import { type ContentBlock, type ContentSnapshot, detachMissingParents, toContentBlockInput } from "./types";

export type PageVersion = { id: string; pageId: string; title: string; revision: number; createdAt: number };

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** Checks an answer before the editor relies on it (the audio seams have not seen it yet). */
export function readSnapshot(value: unknown, pageId: string): ContentSnapshot {
  if (!isObject(value) || !Array.isArray(value.blocks) || !Number.isSafeInteger(value.revision)) {
    throw new Error("the page's content answer is not a block snapshot");
  }
  const blocks: ContentBlock[] = value.blocks.map((raw, index) => {
    if (!isObject(raw) || typeof raw.id !== "string" || typeof raw.blockType !== "string") {
      throw new Error("the page's content answer holds a block without id or type");
    }
    return {
      id: raw.id,
      pageId: typeof raw.pageId === "string" ? raw.pageId : pageId,
      parentBlockId: typeof raw.parentBlockId === "string" ? raw.parentBlockId : null,
      blockType: raw.blockType,
      content: typeof raw.content === "string" ? raw.content : "",
      attributes: typeof raw.attributes === "string" ? raw.attributes : "{}",
      sortOrder: typeof raw.sortOrder === "number" ? raw.sortOrder : index,
    };
  });
  return { blocks, revision: value.revision as number };
}

function passed(pageId: string, call: () => Promise<unknown>): Promise<ContentSnapshot> {
  return audioSeams().loadBlocks(async () => readSnapshot(await call(), pageId));
}

export async function loadContentSnapshot(pageId: string): Promise<ContentSnapshot> {
  const anchor = audioSeams().currentAnchor();
  const args: Record<string, unknown> = { pageId };
  if (anchor !== null && anchor !== undefined) args.audioAnchor = anchor;
  return passed(pageId, () => invokeCommand("load_content_snapshot", args));
}

/**
 * Saves the whole list against `expectedRevision`. The page document tracks
 * its operation queue as the pending write, so a conflict it merges away
 * does not fail the window's close.
 */
export async function saveContentBlocks(
  pageId: string,
  blocks: readonly ContentBlock[],
  expectedRevision: number,
): Promise<ContentSnapshot> {
  const { resolveAttributes } = audioSeams();
  const inputs = detachMissingParents(blocks).map((block, index) => {
    const input = toContentBlockInput(block);
    return { ...input, sortOrder: index, attributes: resolveAttributes(input.attributes || "{}") || "{}" };
  });
  return passed(pageId, () => invokeCommand("save_content_blocks", { pageId, blocks: inputs, expectedRevision }));
}

export async function restorePageVersion(versionId: string, expectedRevision: number, pageId: string): Promise<ContentSnapshot> {
  return passed(pageId, () => invokeCommand("restore_page_version", { versionId, expectedRevision }));
}

export function listPageVersions(pageId: string): Promise<PageVersion[]> {
  return invokeCommand<PageVersion[]>("list_page_versions", { pageId });
}

export function isRevisionConflict(error: unknown): boolean {
  return describeError(error).includes("CONTENT_REVISION_CONFLICT");
}
