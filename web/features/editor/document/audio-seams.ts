// Where the recorder takes part in loading and saving blocks: the anchor of
// a running recording, the resolution of anchors in block attributes, and
// the cache of transcriptions copied into audio blocks. The audio area's
// `AudioHost`, mounted with each window's body, fills them in; an editor
// mounted without it (a test's, say) passes blocks through unchanged.
import type { ContentBlock, ContentSnapshot } from "./types";

export type ContentAudioSeams = {
  currentAnchor: () => unknown | null;
  /** Resolves the anchor stored with a stroke drawn during a recording. */
  resolveAudioAnchor: (anchor: unknown) => unknown;
  resolveAttributes: (attributes: string) => string;
  /** Copies known transcriptions into audio blocks and learns new ones. */
  passBlocks: (blocks: ContentBlock[]) => ContentBlock[];
  /**
   * Runs a load, save or restore whose answer holds blocks. It wraps the
   * whole call so that what arrived while the call was on its way can win
   * over the answer.
   */
  loadBlocks: <T extends { blocks: ContentBlock[] }>(load: () => Promise<T>) => Promise<T>;
  /** Tells the listener when passing blocks again would change them. */
  subscribe: (listener: () => void) => () => void;
};

const identity: ContentAudioSeams = {
  currentAnchor: () => null,
  resolveAudioAnchor: (anchor) => anchor,
  resolveAttributes: (attributes) => attributes,
  passBlocks: (blocks) => blocks,
  loadBlocks: async (load) => {
    const result = await load();
    const blocks = seams.passBlocks(result.blocks);
    return blocks === result.blocks ? result : { ...result, blocks };
  },
  subscribe: () => () => {},
};

let seams: ContentAudioSeams = identity;

export function setContentAudioSeams(next: Partial<ContentAudioSeams> | null): void {
  seams = next ? { ...identity, ...next } : identity;
}

export function audioSeams(): ContentAudioSeams {
  return seams;
}

export function passSnapshot(snapshot: ContentSnapshot): ContentSnapshot {
  const blocks = seams.passBlocks(snapshot.blocks);
  return blocks === snapshot.blocks ? snapshot : { ...snapshot, blocks };
}
