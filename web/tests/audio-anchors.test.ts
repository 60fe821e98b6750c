import { afterEach, describe, expect, it } from "vitest";
import {
  type AudioAnchor,
  currentAudioAnchor,
  markRecordingStored,
  onRecordingStored,
  replaceAudioAnchor,
  resetAudioAnchorsForTests,
  resolveAudioAnchor,
  setCurrentAnchorProvider,
  withAudioAnchor,
} from "@/features/audio/anchors";
import {
  applyTranscriptions,
  cachedTranscription,
  loadWithTranscriptions,
  recordTranscription,
  resetTranscriptionsForTests,
  type Transcript,
} from "@/features/audio/transcriptions";
import { installAudioSeams } from "@/features/audio/audio-host";
import { randomUuid } from "@/features/audio/client";
import { loadContentSnapshot } from "@/features/editor/document/content-client";
import type { ContentBlock } from "@/features/editor/document/types";
import { installFakeShell } from "@/test-kit/fake-shell";

afterEach(() => {
  resetAudioAnchorsForTests();
  resetTranscriptionsForTests();
});

function block(id: string, attributes: Record<string, unknown>, blockType = "audio"): ContentBlock {
  return { id, pageId: "p1", parentBlockId: null, blockType, content: "", attributes: JSON.stringify(attributes), sortOrder: 0 };
}

function transcript(text: string): Transcript {
  return { version: 1, model: "small", modelSha256: "ab", language: "fr", segments: [{ startMs: 0, endMs: 900, text }] };
}

const attrs = (b: ContentBlock) => JSON.parse(b.attributes);

describe("audio anchors", () => {
  it.each([
    [1234.9, 5000, 1234],
    [7000, 5000, 5000],
    [-20, 5000, 0],
  ])("an anchor at %d ms of a %d ms recording resolves in place to %d ms", (offsetMs, durationMs, want) => {
    const anchor: AudioAnchor = { recordingId: "r1", offsetMs };
    expect(resolveAudioAnchor(anchor)).toBe(anchor);
    expect(anchor.url).toBeUndefined();
    markRecordingStored("r1", { url: "blobs/a.wav", durationMs });
    expect(anchor).toEqual({ recordingId: "r1", offsetMs: want, url: "blobs/a.wav" });
    // Resolved once the recording is known, without waiting.
    const later: AudioAnchor = { recordingId: "r1", offsetMs };
    resolveAudioAnchor(later);
    expect(later).toEqual(anchor);
  });

  it("leaves values that are not anchors, and anchors of other recordings, as they are", () => {
    const other: AudioAnchor = { recordingId: "r2", offsetMs: 10 };
    resolveAudioAnchor(other);
    markRecordingStored("r1", { url: "blobs/a.wav", durationMs: 5 });
    expect(other).toEqual({ recordingId: "r2", offsetMs: 10 });
    expect(resolveAudioAnchor(null)).toBeNull();
    expect(resolveAudioAnchor("x")).toBe("x");
  });

  it("a block made while recording gets an anchor without url, and the stored url after the stop", () => {
    setCurrentAnchorProvider(() => ({ recordingId: "r1", offsetMs: 8000 }));
    const stamped = withAudioAnchor('{"level":1}', true);
    expect(JSON.parse(stamped)).toEqual({ level: 1, audioAnchor: { recordingId: "r1", offsetMs: 8000 } });
    // Without stamping, or with an anchor already there, nothing new is taken.
    expect(withAudioAnchor('{"level":1}', false)).toBe('{"level":1}');
    expect(withAudioAnchor(stamped, true)).toBe(stamped);

    let told = 0;
    onRecordingStored(() => told++);
    setCurrentAnchorProvider(null);
    markRecordingStored("r1", { url: "blobs/r1.wav", durationMs: 6000 });
    expect(told).toBe(1);
    const [after] = applyTranscriptions([block("b1", JSON.parse(stamped), "paragraph")]);
    expect(attrs(after).audioAnchor).toEqual({ recordingId: "r1", offsetMs: 6000, url: "blobs/r1.wav" });
  });

  it("replaces an anchor by the running recording's, or removes it", () => {
    const old = JSON.stringify({ url: "u", audioAnchor: { recordingId: "old", offsetMs: 1 } });
    expect(JSON.parse(replaceAudioAnchor(old))).toEqual({ url: "u" });
    setCurrentAnchorProvider(() => ({ recordingId: "r1", offsetMs: 42 }));
    expect(JSON.parse(replaceAudioAnchor(old))).toEqual({ url: "u", audioAnchor: { recordingId: "r1", offsetMs: 42 } });
    expect(currentAudioAnchor()).toEqual({ recordingId: "r1", offsetMs: 42 });
    expect(replaceAudioAnchor("not json")).toBe("not json");
  });
});

describe("transcription cache", () => {
  const stored = (text: string) => block("a1", { url: "blobs/a.wav", durationMs: 900, transcription: transcript(text) });

  it("an older load never overwrites a result that arrived while it was on its way", async () => {
    let answer!: (value: { blocks: ContentBlock[]; revision: number }) => void;
    const loading = loadWithTranscriptions(() => new Promise<{ blocks: ContentBlock[]; revision: number }>((r) => (answer = r)));
    recordTranscription({ pageId: "p1", blockId: "a1", url: "blobs/a.wav", transcription: transcript("new") });
    answer({ blocks: [stored("old")], revision: 3 });
    const result = await loading;
    expect(attrs(result.blocks[0]).transcription.segments[0].text).toBe("new");
    expect(result.revision).toBe(3);
    expect(cachedTranscription("a1")!.transcription.segments[0].text).toBe("new");
  });

  it("a load started after a result learns the stored transcription", async () => {
    recordTranscription({ pageId: "p1", blockId: "a1", url: "blobs/a.wav", transcription: transcript("first") });
    const result = await loadWithTranscriptions(async () => ({ blocks: [stored("edited")] }));
    expect(attrs(result.blocks[0]).transcription.segments[0].text).toBe("edited");
    expect(cachedTranscription("a1")!.transcription.segments[0].text).toBe("edited");
  });

  it("copies a transcript only into the block of the same recording, and keeps unchanged blocks", () => {
    recordTranscription({ pageId: "p1", blockId: "a1", url: "blobs/a.wav", transcription: transcript("hello") });
    const same = block("a1", { url: "blobs/a.wav" });
    const rerecorded = block("a1", { url: "blobs/b.wav" });
    const other = block("x", { url: "blobs/a.wav" });
    const list = [rerecorded, other];
    expect(applyTranscriptions(list)).toBe(list);
    const [filled] = applyTranscriptions([same]);
    expect(attrs(filled).transcription.segments[0].text).toBe("hello");
    const again = [filled];
    expect(applyTranscriptions(again)).toBe(again);
  });
});

describe("content loads through the audio seams", () => {
  it("note the cache before the command, so a transcription arriving during the load wins", async () => {
    const uninstall = installAudioSeams();
    try {
      const shell = installFakeShell();
      let answer!: (value: unknown) => void;
      shell.handle("load_content_snapshot", () => new Promise((r) => (answer = r)));
      const loading = loadContentSnapshot("p1");
      await Promise.resolve();
      recordTranscription({ pageId: "p1", blockId: "a1", url: "blobs/a.wav", transcription: transcript("fresh") });
      answer({ revision: 4, blocks: [{ ...block("a1", { url: "blobs/a.wav", transcription: transcript("stale") }) }] });
      const snapshot = await loading;
      expect(attrs(snapshot.blocks[0]).transcription.segments[0].text).toBe("fresh");
    } finally {
      uninstall();
    }
  });
});

describe("randomUuid", () => {
  it("makes version 4 UUIDs also where the web view has no randomUUID", () => {
    const own = crypto.randomUUID;
    try {
      Object.defineProperty(crypto, "randomUUID", { value: undefined, configurable: true });
      const ids = [randomUuid(), randomUuid()];
      for (const id of ids) expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
      expect(ids[0]).not.toBe(ids[1]);
    } finally {
      Object.defineProperty(crypto, "randomUUID", { value: own, configurable: true });
    }
  });
});
