import { afterEach, describe, expect, it, vi } from "vitest";
import { currentAudioAnchor, resetAudioAnchorsForTests, withAudioAnchor } from "@/features/audio/anchors";
import type { SavedRecording } from "@/features/audio/client";
import {
  type AudioContextLike,
  MicrophoneError,
  microphoneReason,
  Recorder,
  type RecorderEnvironment,
  type RecorderFailure,
  type WorkletNodeLike,
} from "@/features/audio/recorder";
import { applyTranscriptions } from "@/features/audio/transcriptions";

afterEach(() => resetAudioAnchorsForTests());

const RATE = 48_000;

class FakeNode implements WorkletNodeLike {
  onprocessorerror: ((event: unknown) => void) | null = null;
  posted: unknown[] = [];
  answerFlush = true;
  port = {
    onmessage: null as ((event: { data: unknown }) => void) | null,
    postMessage: (message: unknown) => {
      this.posted.push(message);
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

function fakeWorld(options: { refuse?: unknown } = {}) {
  const world = {
    node: null as FakeNode | null,
    context: null as (AudioContextLike & { currentTime: number; closed: boolean }) | null,
    tracksStopped: 0,
    saves: [] as { pageId: string; samples: Int16Array; recordedAt: number; recordingId: string }[],
    saveAnswers: [] as (() => Promise<SavedRecording>)[],
    flushers: [] as (() => Promise<unknown>)[],
    notices: [] as unknown[][],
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
  };
  return { world, env, recorder: new Recorder(env) };
}

async function until<T>(probe: () => T | null | undefined | false): Promise<T> {
  for (let i = 0; i < 200; i++) {
    const value = probe();
    if (value) return value;
    await new Promise((r) => setTimeout(r, 0));
  }
  throw new Error("the awaited state never came");
}

const PAGE = { pageId: "p1", workspaceId: "w1", title: "Lecture" };

async function started(recorder: Recorder, world: ReturnType<typeof fakeWorld>["world"]) {
  const start = recorder.startRecording(PAGE);
  const node = await until(() => world.node);
  node.send({ type: "started", frame: 0 });
  await start;
  return node;
}

const seconds = (s: number, value = 0.5) => new Float32Array(Math.round(s * RATE)).fill(value);

describe("Recorder", () => {
  it("stopping while it starts gives none and leaves the start to finish", async () => {
    const { world, recorder } = fakeWorld();
    const start = recorder.startRecording(PAGE);
    expect(recorder.getSnapshot()).toMatchObject({ status: "starting", pageId: "p1", workspaceId: "w1", title: "Lecture" });
    expect(await recorder.stopRecording()).toBeNull();
    const node = await until(() => world.node);
    node.send({ type: "started", frame: 0 });
    await start;
    expect(recorder.getSnapshot().status).toBe("recording");
    expect(world.context!.state).toBe("running");
    expect(world.getUserMedia).toHaveBeenCalledWith({ audio: { channelCount: 1, echoCancellation: true, noiseSuppression: true } });
  });

  it("a second start while one runs does nothing", async () => {
    const { world, recorder } = fakeWorld();
    await started(recorder, world);
    await recorder.startRecording({ pageId: "p2", workspaceId: "w1", title: "Other" });
    expect(world.getUserMedia).toHaveBeenCalledTimes(1);
    expect(recorder.getSnapshot()).toMatchObject({ status: "recording", pageId: "p1" });
  });

  it("nothing captured returns to idle and saves nothing", async () => {
    const { world, recorder } = fakeWorld();
    await started(recorder, world);
    expect(await recorder.stopRecording()).toBeNull();
    expect(recorder.getSnapshot()).toEqual(expect.objectContaining({ status: "idle", pageId: null, elapsedMs: 0 }));
    expect(world.saves).toEqual([]);
    expect(world.tracksStopped).toBe(1);
    expect(world.context!.closed).toBe(true);
    expect(currentAudioAnchor()).toBeNull();
  });

  it("a 10 s pause makes later anchors 10 s earlier, and what came while paused is not saved", async () => {
    const { world, recorder } = fakeWorld();
    const node = await started(recorder, world);
    node.samples(0, seconds(5));
    world.context!.currentTime = 5;
    recorder.pauseRecording();
    expect(recorder.getSnapshot()).toMatchObject({ status: "paused", level: 0 });
    node.samples(5 * RATE, seconds(10, 0.9));
    expect(recorder.getSnapshot().level).toBe(0);
    world.context!.currentTime = 15;
    recorder.resumeRecording();
    node.samples(15 * RATE, seconds(5, -0.25));
    world.context!.currentTime = 20;
    expect(currentAudioAnchor()).toEqual({ recordingId: "rec-1", offsetMs: 10_000 });
    expect(recorder.getSnapshot()).toMatchObject({ status: "recording", elapsedMs: 10_000, level: 0.25 });

    await recorder.stopRecording();
    const [save] = world.saves;
    expect(save.samples.length).toBe(160_000);
    expect(new Set(save.samples)).toEqual(new Set([Math.round(0.5 * 32767), Math.round(-0.25 * 32768)]));
  });

  it("a failed save goes to paused with saveFailed; Stop again sends the same recording id and start time", async () => {
    const { world, recorder } = fakeWorld();
    const node = await started(recorder, world);
    node.samples(0, seconds(1));
    world.context!.currentTime = 1;
    const stamped = withAudioAnchor("{}", true);
    world.saveAnswers.push(() => Promise.reject(new Error("disk full")));
    await expect(recorder.stopRecording()).rejects.toThrow("disk full");
    expect(recorder.getSnapshot()).toMatchObject({ status: "paused", saveFailed: true, level: 0, pageId: "p1" });
    expect(world.tracksStopped).toBe(1);
    // No resume after a failed save; new blocks still take the moment where it stopped.
    recorder.resumeRecording();
    expect(recorder.getSnapshot().status).toBe("paused");
    world.context!.currentTime = 99;
    expect(currentAudioAnchor()).toEqual({ recordingId: "rec-1", offsetMs: 1000 });

    world.saveAnswers.push(async () => ({ assetId: "as1", path: "blobs/r1.wav", durationMs: 600, block: {} }));
    const saved = await recorder.stopRecording();
    expect(saved?.path).toBe("blobs/r1.wav");
    expect(world.saves.map((s) => [s.recordingId, s.recordedAt, s.samples.length])).toEqual([
      ["rec-1", 1_700_000_000_000, 16_000],
      ["rec-1", 1_700_000_000_000, 16_000],
    ]);
    expect(node.posted.filter((m) => (m as { type: string }).type === "flush")).toEqual([{ type: "flush", requestId: 1 }]);
    expect(recorder.getSnapshot().status).toBe("idle");
    expect(world.notices).toEqual([["p1", "blocks", "audio-recorder"]]);
    // The block made during the recording now names the stored file, its moment clamped to the length.
    const [block] = applyTranscriptions([{ id: "b", pageId: "p1", parentBlockId: null, blockType: "paragraph", content: "", attributes: stamped, sortOrder: 0 }]);
    expect(JSON.parse(block.attributes).audioAnchor).toEqual({ recordingId: "rec-1", offsetMs: 600, url: "blobs/r1.wav" });
  });

  it("one stop at a time: a second call shares the first", async () => {
    const { world, recorder } = fakeWorld();
    const node = await started(recorder, world);
    node.answerFlush = false;
    node.samples(0, seconds(0.5));
    const first = recorder.stopRecording();
    const second = recorder.stopRecording();
    expect(second).toBe(first);
    node.send({ type: "flushed", requestId: 1 });
    await first;
    expect(world.saves).toHaveLength(1);
  });

  it("a processor failure ends the capture, saves what arrived under the same id and time, reports it, and lets the window close", async () => {
    const { world, recorder } = fakeWorld();
    const failures: RecorderFailure[] = [];
    recorder.onFailure((f) => failures.push(f));
    const node = await started(recorder, world);
    node.answerFlush = false;
    node.samples(0, seconds(0.25));
    node.onprocessorerror?.({});
    await until(() => recorder.getSnapshot().status === "idle");
    expect(world.saves.map((s) => [s.recordingId, s.recordedAt, s.samples.length])).toEqual([["rec-1", 1_700_000_000_000, 4000]]);
    expect(failures.map((f) => [f.kind, (f.error as Error).message])).toEqual([["interrupted", "audio capture processor failed"]]);
    expect(world.tracksStopped).toBe(1);
    await expect(Promise.all(world.flushers.map((f) => f()))).resolves.toBeDefined();
  });

  it("a processor failure during a stop lets that stop save", async () => {
    const { world, recorder } = fakeWorld();
    const node = await started(recorder, world);
    node.answerFlush = false;
    node.samples(0, seconds(0.25));
    const stop = recorder.stopRecording();
    node.onprocessorerror?.({});
    expect((await stop)?.path).toBe("blobs/r.wav");
    expect(world.saves).toHaveLength(1);
  });

  it("closing the window stops and saves a running recording", async () => {
    const { world, recorder } = fakeWorld();
    const node = await started(recorder, world);
    node.samples(0, seconds(0.5));
    expect(world.flushers).toHaveLength(1);
    await world.flushers[0]();
    expect(world.saves).toHaveLength(1);
    expect(recorder.getSnapshot().status).toBe("idle");
  });

  it("ignores messages of a capture that is no longer current", async () => {
    const { world, recorder } = fakeWorld();
    const old = await started(recorder, world);
    await recorder.stopRecording();
    world.node = null;
    await started(recorder, world);
    old.samples(0, seconds(1));
    expect(recorder.getSnapshot().elapsedMs).toBe(0);
  });
});

describe("microphone failures", () => {
  it.each([
    ["NotAllowedError", "denied"],
    ["SecurityError", "denied"],
    ["PermissionDeniedError", "denied"],
    ["NotFoundError", "noMicrophone"],
    ["DevicesNotFoundError", "noMicrophone"],
    ["OverconstrainedError", "noMicrophone"],
    ["NotReadableError", "noMicrophone"],
    ["AbortError", "failed"],
    ["", "failed"],
  ])("%s gives %s", async (name, reason) => {
    expect(microphoneReason({ name })).toBe(reason);
    const refusal = Object.assign(new Error("refused"), { name });
    const { recorder } = fakeWorld({ refuse: refusal });
    const failure = await recorder.startRecording(PAGE).then(
      () => null,
      (e: unknown) => e,
    );
    expect(failure).toBeInstanceOf(MicrophoneError);
    expect((failure as MicrophoneError).reason).toBe(reason);
    expect((failure as Error).message).toBe(`microphone: ${reason}`);
    expect((failure as { cause?: unknown }).cause).toBe(reason === "failed" ? refusal : undefined);
    expect(recorder.getSnapshot().status).toBe("idle");
  });

  it.each(["getUserMedia", "AudioContext", "AudioWorkletNode"] as const)("without %s the reason is unsupported", async (missing) => {
    const { world, env } = fakeWorld();
    const recorder = new Recorder({ ...env, [missing]: undefined });
    await expect(recorder.startRecording(PAGE)).rejects.toMatchObject({ reason: "unsupported", message: "microphone: unsupported" });
    expect(world.getUserMedia).not.toHaveBeenCalled();
    expect(recorder.getSnapshot().status).toBe("idle");
  });

  it("a failure after the microphone opened is reported as failed with its cause, and releases the microphone", async () => {
    const { world, recorder } = fakeWorld();
    const start = recorder.startRecording(PAGE);
    const node = await until(() => world.node);
    node.onprocessorerror?.({});
    const failure = await start.then(
      () => null,
      (e: unknown) => e,
    );
    expect(failure).toMatchObject({ reason: "failed", cause: new Error("audio capture processor failed") });
    expect(world.tracksStopped).toBe(1);
    expect(recorder.getSnapshot().status).toBe("idle");
  });
});
