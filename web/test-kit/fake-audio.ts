// Stand-ins for the microphone, the audio context and the capture worklet
// node, for the recorder and its views.
import { vi } from "vitest";
import type { SavedRecording } from "@/features/audio/client";
import { type AudioContextLike, Recorder, type RecorderEnvironment, type WorkletNodeLike } from "@/features/audio/recorder";

export const RATE = 48_000;

export class FakeNode implements WorkletNodeLike {
  onprocessorerror: ((event: unknown) => void) | null = null;
  posted: unknown[] = [];
  /** The buffers each message handed over, in the order posted. */
  transferred: Transferable[][] = [];
  answerFlush = true;
  port = {
    onmessage: null as ((event: { data: unknown }) => void) | null,
    postMessage: (message: unknown, transfer: Transferable[] = []) => {
      this.posted.push(message);
      this.transferred.push(transfer);
      const m = message as { type?: string; requestId?: number };
      if (m.type === "flush" && this.answerFlush) queueMicrotask(() => this.send({ type: "flushed", requestId: m.requestId }));
    },
  };
  connect() {}
  disconnect() {}
  send(data: unknown) {
    this.port.onmessage?.({ data });
  }
  samples(startFrame: number, samples: Float32Array) {
    this.send({ type: "samples", startFrame, frames: samples.length, samples });
  }
}

export function fakeWorld(options: { refuse?: unknown } = {}) {
  const world = {
    node: null as FakeNode | null,
    context: null as (AudioContextLike & { currentTime: number; closed: boolean }) | null,
    tracksStopped: 0,
    saves: [] as { pageId: string; samples: Int16Array; recordedAt: number; recordingId: string }[],
    saveAnswers: [] as (() => Promise<SavedRecording>)[],
    flushers: [] as (() => Promise<unknown>)[],
    notices: [] as unknown[][],
    /** Tasks waiting for the next frame; drawFrame runs them. */
    frames: [] as (() => void)[],
    drawFrame: () => world.frames.splice(0).forEach((task) => task()),
    getUserMedia: vi.fn(async () => {
      if (options.refuse) throw options.refuse;
      return { getTracks: () => [{ stop: () => void world.tracksStopped++ }] };
    }),
  };
  class Context {
    sampleRate = RATE;
    currentTime = 0;
    state = "suspended";
    destination = {};
    closed = false;
    audioWorklet = { addModule: async () => {} };
    constructor() {
      world.context = this as unknown as typeof world.context;
    }
    createMediaStreamSource() {
      return { connect() {}, disconnect() {} };
    }
    async resume() {
      this.state = "running";
    }
    async close() {
      this.closed = true;
    }
  }
  class Node extends FakeNode {
    constructor() {
      super();
      world.node = this;
    }
  }
  let ids = 0;
  const env: RecorderEnvironment = {
    getUserMedia: world.getUserMedia,
    AudioContext: Context,
    AudioWorkletNode: Node,
    now: () => 1_700_000_000_000,
    randomId: () => `rec-${++ids}`,
    save: async (pageId, samples, recordedAt, recordingId) => {
      world.saves.push({ pageId, samples, recordedAt, recordingId });
      const next = world.saveAnswers.shift();
      if (next) return next();
      return { assetId: "as1", path: "blobs/r.wav", durationMs: Math.floor((samples.length / 16) | 0), block: {} };
    },
    registerFlusher: (flusher) => {
      world.flushers.push(flusher);
      return () => {};
    },
    notifyDocumentChanged: (...args) => void world.notices.push(args),
    afterFrame: (task) => void world.frames.push(task),
  };
  return { world, env, recorder: new Recorder(env) };
}

export async function until<T>(probe: () => T | null | undefined | false): Promise<T> {
  for (let i = 0; i < 200; i++) {
    const value = probe();
    if (value) return value;
    await new Promise((r) => setTimeout(r, 0));
  }
  throw new Error("the awaited state never came");
}

export const seconds = (s: number, value = 0.5) => new Float32Array(Math.round(s * RATE)).fill(value);
