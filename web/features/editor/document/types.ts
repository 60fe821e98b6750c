// The page document's records: blocks as the editor holds them, the stored
// snapshot they are measured against, and what one editor instance exposes.
import type { RefObject } from "react";

/** A content block exactly as the native side stores and returns it. */
export type ContentBlock = {
  id: string;
  pageId: string;
  parentBlockId: string | null;
  blockType: string;
  content: string;
  /** A JSON object as text; "{}" when empty. */
  attributes: string;
  sortOrder: number;
};

/** The page's blocks and its revision after a load, save or restore. */
export type ContentSnapshot = { blocks: ContentBlock[]; revision: number };

/** What a save sends for one block. */
export type ContentBlockInput = Pick<ContentBlock, "id" | "parentBlockId" | "blockType" | "content" | "attributes" | "sortOrder">;

/** Unsaved work kept in local storage, one per page and window. */
export type PageDraft = { base: ContentSnapshot; blocks: ContentBlock[]; conflicts: string[] };

export type SaveStatus = "idle" | "dirty" | "saving" | "saved" | "error";
export type ConflictChoice = "mine" | "saved";

/** The conflict marker for a block order that both sides changed. */
export const ORDER_CONFLICT = "__order__";

export type BlockPatch = Partial<Pick<ContentBlock, "blockType" | "content" | "attributes" | "parentBlockId">>;

export type PageDocumentState = {
  blocks: ContentBlock[];
  status: SaveStatus;
  conflicts: string[];
  historyRevision: number;
  hasPendingChanges: boolean;
  canUndo: boolean;
  canRedo: boolean;
};

export type PageDocument = PageDocumentState & {
  /** The working list, always current; typing changes it without a render. */
  blocksRef: { readonly current: ContentBlock[] };
  commit: (blocks: ContentBlock[]) => void;
  updateBlock: (id: string, patch: BlockPatch, render?: boolean, separateStep?: boolean) => void;
  undo: () => void;
  redo: () => void;
  persist: () => Promise<void>;
  enqueue: <T>(operation: () => Promise<T>) => Promise<T>;
  restoreVersion: (versionId: string) => Promise<void>;
  resolveConflicts: (choice: ConflictChoice) => void;
  /** The status line's "Retry save". */
  retrySave: () => void;
  /** This document's id in its change notices. */
  sourceId: string;
};

export type PageDocumentInputs = {
  pageId: string;
  rootRef: RefObject<HTMLElement | null>;
  /** Refreshes page details, backlinks and versions. */
  loadMetadata?: () => Promise<unknown> | void;
  onOpen?: () => void;
  onRestored?: () => void;
};

/**
 * The blocks with each parent link that does not name an earlier block of
 * the list dropped: the native save refuses such a link, and a nested block
 * outlives its parent when that is deleted or moved below it.
 */
export function detachMissingParents<T extends Pick<ContentBlock, "id" | "parentBlockId">>(blocks: readonly T[]): T[] {
  const earlier = new Set<string>();
  return blocks.map((block) => {
    const kept = block.parentBlockId === null || earlier.has(block.parentBlockId) ? block : { ...block, parentBlockId: null };
    earlier.add(block.id);
    return kept;
  });
}

export function toContentBlockInput(block: ContentBlock): ContentBlockInput {
  return {
    id: block.id,
    parentBlockId: block.parentBlockId,
    blockType: block.blockType,
    content: block.content,
    attributes: block.attributes,
    sortOrder: block.sortOrder,
  };
}
