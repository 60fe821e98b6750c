// What the block editor needs of a page document: the block list, the two
// ways of changing it, and the undo history.

export type ContentBlock = {
  id: string;
  pageId: string;
  parentBlockId: string | null;
  blockType: string;
  content: string;
  attributes: string;
  sortOrder: number;
};

/** A block without identity, position or page, as copied and dragged. */
export type BlockEntry = { blockType: string; content: string; attributes: string };

export type BlockPatch = Partial<Pick<ContentBlock, "content" | "blockType" | "attributes" | "parentBlockId">>;

export interface EditorDocument {
  /** The rendered list. */
  blocks: ContentBlock[];
  /** The working list, always current (typing changes it without a render). */
  blocksRef: { current: ContentBlock[] };
  commit(blocks: ContentBlock[]): void;
  updateBlock(id: string, patch: BlockPatch, render?: boolean, separateStep?: boolean): void;
  /** Raised whenever the list is replaced from outside the user's typing. */
  historyRevision: number;
  undo?(): void;
  redo?(): void;
  conflicts?: string[];
}
