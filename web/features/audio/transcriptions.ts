// The transcriptions this window knows, by audio block: loaded and saved
// blocks pass through here, so that a transcription stored while a page was
// open (or while a save was on its way) is not lost by an older answer.
import type { ContentBlock } from "@/features/editor/document/types";
import { parseObject, withAudioAnchor } from "./anchors";

export type TranscriptSegment = { startMs: number; endMs: number; text: string; words?: unknown };
export type Transcript = { version: number; model: string; modelSha256: string; language: string; segments: TranscriptSegment[] };
export type TranscriptionResult = { pageId: string; blockId: string; url: string; transcription: Transcript };

type Entry = { result: TranscriptionResult; epoch: number };

const cache = new Map<string, Entry>();
const listeners = new Set<() => void>();
let epoch = 0;

export function isTranscriptionResult(value: unknown): value is TranscriptionResult {
  const v = value as Partial<TranscriptionResult> | null;
  return (
    !!v &&
    typeof v === "object" &&
    typeof v.pageId === "string" &&
    typeof v.blockId === "string" &&
    typeof v.url === "string" &&
    !!v.transcription &&
    typeof v.transcription === "object"
  );
}

export function recordTranscription(result: TranscriptionResult): void {
  cache.set(result.blockId, { result, epoch: ++epoch });
  for (const listener of [...listeners]) listener();
}

export function onTranscriptionsChanged(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

/** Blocks with their anchors resolved and the known transcriptions copied in; unchanged blocks keep their identity. */
export function applyTranscriptions(blocks: ContentBlock[]): ContentBlock[] {
  let changed = false;
  const next = blocks.map((block) => {
    let attributes = withAudioAnchor(block.attributes, false);
    const entry = cache.get(block.id);
    if (entry) {
      const parsed = parseObject(attributes);
      const url = parsed && typeof parsed.url === "string" ? parsed.url : "";
      if (parsed && url === entry.result.url && JSON.stringify(parsed.transcription) !== JSON.stringify(entry.result.transcription)) {
        attributes = JSON.stringify({ ...parsed, transcription: entry.result.transcription });
      }
    }
    if (attributes === block.attributes) return block;
    changed = true;
    return { ...block, attributes };
  });
  return changed ? next : blocks;
}

/**
 * Runs a load and learns the transcriptions of its audio blocks, unless a
 * newer one arrived while the load was on its way; the answer's blocks pass
 * through the cache.
 */
export async function loadWithTranscriptions<T extends { blocks: ContentBlock[] }>(load: () => Promise<T>): Promise<T> {
  const noted = epoch;
  const result = await load();
  for (const block of result.blocks) {
    if (block.blockType !== "audio") continue;
    const parsed = parseObject(block.attributes);
    const url = parsed && typeof parsed.url === "string" ? parsed.url : "";
    const transcription = parsed?.transcription;
    if (!url || !transcription || typeof transcription !== "object") continue;
    const known = cache.get(block.id);
    if (known && known.epoch > noted) continue;
    cache.set(block.id, { result: { pageId: block.pageId, blockId: block.id, url, transcription: transcription as Transcript }, epoch: ++epoch });
  }
  const blocks = applyTranscriptions(result.blocks);
  return blocks === result.blocks ? result : { ...result, blocks };
}

export function cachedTranscription(blockId: string): TranscriptionResult | null {
  return cache.get(blockId)?.result ?? null;
}

export function resetTranscriptionsForTests(): void {
  cache.clear();
  listeners.clear();
  epoch = 0;
}
