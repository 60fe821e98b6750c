import { afterEach, describe, expect, it } from "vitest";
import { currentAudioAnchor, resetAudioAnchorsForTests, withAudioAnchor } from "@/features/audio/anchors";
import type { SavedRecording } from "@/features/audio/client";
import { MicrophoneError, microphoneReason, Recorder, type RecorderFailure } from "@/features/audio/recorder";
import { applyTranscriptions } from "@/features/audio/transcriptions";
import { fakeWorld, RATE, seconds, until } from "@/test-kit/fake-audio";

afterEach(() => resetAudioAnchorsForTests());

const PAGE = { pageId: "p1", workspaceId: "w1", title: "Lecture" };

async function started(recorder: Recorder, world: ReturnType<typeof fakeWorld>["world"]) {
  const start = recorder.startRecording(PAGE);
  const node = await until(() => world.node);
  node.send({ type: "started", frame: 0 });
  await start;
  return node;
}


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

  it("saves a recording longer than its store's chunks whole and in order", async () => {
    const { world, recorder } = fakeWorld();
    const node = await started(recorder, world);
    // 24.5 s in batches of 0.7 s, which end off the chunks' edges, each batch its own value.
    const value = (b: number) => (b - 17) / 20;
    for (let b = 0; b < 35; b++) node.samples(b * 0.7 * RATE, seconds(0.7, value(b)));
    await recorder.stopRecording();
    const [save] = world.saves;
    expect(save.samples.length).toBe(392_000);
    const middles = Array.from({ length: 35 }, (_, b) => save.samples[b * 11_200 + 5_600]);
    expect(middles).toEqual(Array.from({ length: 35 }, (_, b) => Math.round(value(b) * (value(b) < 0 ? 32768 : 32767))));
  });

  it("hands each batch it has read back to the worklet, buffer and all, until the stop's flush is answered", async () => {
    const { world, recorder } = fakeWorld();
    const node = await started(recorder, world);
    const batches = [seconds(0.1, 0.25), seconds(0.1, -0.5)];
    batches.forEach((b, i) => node.samples(i * 0.1 * RATE, b));
    await recorder.stopRecording();
    node.samples(0.2 * RATE, seconds(0.1, 0.75));
    const handedBack = node.posted.flatMap((m, i) => ((m as { type: string }).type === "recycle" ? [[(m as { samples: unknown }).samples, node.transferred[i]]] : []));
    expect(handedBack).toEqual(batches.map((b) => [b, [b.buffer]]));
    expect(handedBack.map(([b]) => batches.findIndex((x) => x === b))).toEqual([0, 1]);
    // What was read stays in the recording.
    expect([...world.saves[0].samples.subarray(0, 1), ...world.saves[0].samples.subarray(-1)]).toEqual([Math.round(0.25 * 32767), Math.round(-0.5 * 32768)]);
  });

  // The samples kept before a stop are copied while the worklet hands over
  // the rest; the rest lands after them, whatever its length.
  it.each([
    ["across the edge of a store's chunk", 98, 4],
    ["longer than the room left for it", 20, 15],
    ["with nothing kept before", 0, 5],
  ])("the samples handed over with the flush follow those kept before the stop: %s", async (_, before, tail) => {
    const { world, recorder } = fakeWorld();
    const node = await started(recorder, world);
    node.answerFlush = false;
    // In tenths of a second.
    if (before > 0) node.samples(0, seconds(before / 10, 0.5));
    world.context!.currentTime = (before + tail) / 10;
    const stop = recorder.stopRecording();
    node.samples((before * RATE) / 10, seconds(tail / 10, -0.25));
    node.send({ type: "flushed", requestId: 1 });
    await stop;
    const [save] = world.saves;
    const head = before * 1600;
    expect(save.samples.length).toBe((before + tail) * 1600);
    if (head > 0) expect(new Set(save.samples.subarray(0, head))).toEqual(new Set([Math.round(0.5 * 32767)]));
    expect(new Set(save.samples.subarray(head))).toEqual(new Set([Math.round(-0.25 * 32768)]));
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

    const stored = { id: "audio-1", pageId: "p1", parentBlockId: null, blockType: "audio", content: "", attributes: "{}", sortOrder: 3 };
    world.saveAnswers.push(async () => ({ assetId: "as1", path: "blobs/r1.wav", durationMs: 600, block: stored }));
    const saved = await recorder.stopRecording();
    expect(saved?.path).toBe("blobs/r1.wav");
    expect(world.saves.map((s) => [s.recordingId, s.recordedAt, s.samples.length])).toEqual([
      ["rec-1", 1_700_000_000_000, 16_000],
      ["rec-1", 1_700_000_000_000, 16_000],
    ]);
    expect(node.posted.filter((m) => (m as { type: string }).type === "flush")).toEqual([{ type: "flush", requestId: 1 }]);
    expect(recorder.getSnapshot().status).toBe("idle");
    // The page's views are handed the stored block from the answer.
    expect(world.notices).toEqual([["p1", "blocks", "audio-recorder", null, stored]]);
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
    world.drawFrame();
    expect(world.tracksStopped).toBe(1);
    await expect(Promise.all(world.flushers.map((f) => f()))).resolves.toBeDefined();
  });

  it("sends the body with the devices still held, and lets them go once the next frame is drawn", async () => {
    const { world, recorder } = fakeWorld();
    const node = await started(recorder, world);
    node.samples(0, seconds(2));
    let answer: (saved: SavedRecording) => void = () => {};
    world.saveAnswers.push(() => new Promise((resolve) => (answer = resolve)));
    const stop = recorder.stopRecording();
    await until(() => world.saves.length === 1);
    expect([world.tracksStopped, world.context!.closed]).toEqual([0, false]);
    // What the released-late capture still sends is not kept.
    node.samples(2 * RATE, seconds(1, 0.9));
    answer({ assetId: "as1", path: "blobs/r.wav", durationMs: 2000, block: {} });
    await stop;
    expect(recorder.getSnapshot().status).toBe("idle");
    expect(world.saves[0].samples.length).toBe(32_000);
    expect([world.tracksStopped, world.context!.closed]).toEqual([0, false]);
    world.drawFrame();
    expect([world.tracksStopped, world.context!.closed]).toEqual([1, true]);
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
