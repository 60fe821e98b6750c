// A page document held in memory, for the block editor's tests: the list
// operations it needs, and a record of every updateBlock call.
import { useState } from "react";
import type { BlockPatch, ContentBlock, EditorDocument } from "@/features/editor/blocks/editor-document";

export type UpdateCall = { id: string; patch: BlockPatch; render: boolean; separateStep: boolean };

export type MemoryDocument = EditorDocument & {
  updates: UpdateCall[];
  /** Replaces the list from outside, as an undo does. */
  replace(blocks: ContentBlock[]): void;
};

export function useMemoryDocument(initial: ContentBlock[]): MemoryDocument {
  const [state, setState] = useState({ blocks: initial, revision: 0 });
  const [ref] = useState(() => ({ current: initial }));
  const [updates] = useState<UpdateCall[]>(() => []);
  return {
    blocks: state.blocks,
    blocksRef: ref,
    historyRevision: state.revision,
    updates,
    commit(blocks) {
      ref.current = blocks.map((b, i) => ({ ...b, sortOrder: i }));
      setState((s) => ({ ...s, blocks: ref.current }));
    },
    updateBlock(id: string, patch: BlockPatch, render = false, separateStep = false) {
      updates.push({ id, patch, render, separateStep });
      ref.current = ref.current.map((b) => (b.id === id ? { ...b, ...patch } : b));
      if (render) setState((s) => ({ ...s, blocks: ref.current }));
    },
    replace(blocks) {
      ref.current = blocks;
      setState((s) => ({ blocks, revision: s.revision + 1 }));
    },
  };
}
