// The window's recorder: the microphone captured through the capture
// worklet, reduced to 16 kHz 16-bit samples while recording, and sent to the
// native side in one piece on stop. One recording at a time per window.
import { afterNextFrame } from "@/lib/after-frame";
import { notifyDocumentChanged } from "@/lib/document-changed";
import { registerFlusher } from "@/lib/pending-writes";
import { type AudioAnchor, markRecordingStored, setCurrentAnchorProvider } from "./anchors";
import { randomUuid, type SavedRecording, saveAudioRecording } from "./client";
import { OUTPUT_RATE, PcmResampler, RecordingClock } from "./pcm";

export const CAPTURE_WORKLET_URL = "/audio-capture-worklet.js";
export const CAPTURE_PROCESSOR = "quorvane-capture";
/** Four hours at 16 kHz. */
export const MAX_SAMPLES = 230_400_000;
export const MAX_ELAPSED_MS = 14_400_000;
export const RECORDER_SOURCE = "audio-recorder";

export type RecorderStatus = "idle" | "starting" | "recording" | "paused" | "saving";
export type RecorderState = {
  status: RecorderStatus;
  pageId: string | null;
  workspaceId: string | null;
  title: string;
  elapsedMs: number;
  level: number;
  saveFailed: boolean;
};
export type StartRequest = { pageId: string; workspaceId: string; title: string };

export const IDLE_STATE: RecorderState = {
  status: "idle",
  pageId: null,
  workspaceId: null,
  title: "",
  elapsedMs: 0,
  level: 0,
  saveFailed: false,
};

export type MicrophoneErrorReason = "unsupported" | "denied" | "noMicrophone" | "failed";

export class MicrophoneError extends Error {
  readonly reason: MicrophoneErrorReason;
  constructor(reason: MicrophoneErrorReason, cause?: unknown) {
    super(`microphone: ${reason}`, cause === undefined ? undefined : { cause });
    this.name = "MicrophoneError";
    this.reason = reason;
  }
}

const DENIED = new Set(["NotAllowedError", "SecurityError", "PermissionDeniedError"]);
const NO_MICROPHONE = new Set(["NotFoundError", "DevicesNotFoundError", "OverconstrainedError", "NotReadableError"]);

/** The reason a refused microphone request gives. */
export function microphoneReason(failure: unknown): MicrophoneErrorReason {
  const name = failure && typeof failure === "object" && "name" in failure ? String((failure as { name: unknown }).name) : "";
  if (DENIED.has(name)) return "denied";
  if (NO_MICROPHONE.has(name)) return "noMicrophone";
  return "failed";
}

// The parts of Web Audio the recorder uses, so that tests can stand in for them.
export type MediaStreamLike = { getTracks(): { stop(): void }[] };
export type PortLike = { onmessage: ((event: { data: unknown }) => void) | null; postMessage(message: unknown, transfer?: Transferable[]): void };
export type AudioNodeLike = { connect(destination: unknown): unknown; disconnect(): void };
export type WorkletNodeLike = AudioNodeLike & { port: PortLike; onprocessorerror: ((event: unknown) => void) | null };
export type AudioContextLike = {
  readonly sampleRate: number;
  readonly currentTime: number;
  readonly state: string;
  readonly destination: unknown;
  audioWorklet: { addModule(url: string): Promise<void> };
  createMediaStreamSource(stream: MediaStreamLike): AudioNodeLike;
  resume(): Promise<void>;
  close(): Promise<void>;
};
export type RecorderEnvironment = {
  getUserMedia?: (constraints: MediaStreamConstraints) => Promise<MediaStreamLike>;
  AudioContext?: new () => AudioContextLike;
  AudioWorkletNode?: new (context: AudioContextLike, name: string, options: { numberOfInputs: number; numberOfOutputs: number }) => WorkletNodeLike;
  now: () => number;
  randomId: () => string;
  save: typeof saveAudioRecording;
  registerFlusher: typeof registerFlusher;
  notifyDocumentChanged: (pageId: string, kind: string, source: string, layerId?: string | null, stored?: unknown) => void;
  /** Runs `task` once the window has drawn its next frame. */
  afterFrame: (task: () => void) => void;
};

export function browserEnvironment(): RecorderEnvironment {
  const g = globalThis as unknown as Record<string, unknown>;
  const devices = typeof navigator !== "undefined" ? navigator.mediaDevices : undefined;
  return {
    getUserMedia: devices && typeof devices.getUserMedia === "function" ? (c) => devices.getUserMedia(c) : undefined,
    AudioContext: (g.AudioContext ?? g.webkitAudioContext) as RecorderEnvironment["AudioContext"],
    AudioWorkletNode: g.AudioWorkletNode as RecorderEnvironment["AudioWorkletNode"],
    now: () => Date.now(),
    randomId: randomUuid,
    save: saveAudioRecording,
    registerFlusher,
    notifyDocumentChanged,
    afterFrame: afterNextFrame,
  };
}

type Capture = {
  pageId: string;
  recordingId: string;
  recordedAt: number;
  stream: MediaStreamLike | null;
  context: AudioContextLike | null;
  source: AudioNodeLike | null;
  node: WorkletNodeLike | null;
  resampler: PcmResampler | null;
  clock: RecordingClock | null;
  /** The frame at which the capture stopped, for anchors made after it. */
  boundaryFrame: number | null;
  error: Error | null;
  flush: Promise<void> | null;
  settleFlush: ((failure?: Error) => void) | null;
  flushed: boolean;
  started: ((frame: number) => void) | null;
  failStart: ((failure: Error) => void) | null;
  batches: Int16Array[];
  kept: number;
  paused: boolean;
};

type SamplesMessage = { type: "samples"; startFrame: number; frames: number; samples: Float32Array };

export type RecorderFailure = { kind: "save" | "interrupted"; error: unknown };

export class Recorder {
  private state: RecorderState = IDLE_STATE;
  private capture: Capture | null = null;
  private stopping: Promise<SavedRecording | null> | null = null;
  private flusherRegistered = false;
  private listeners = new Set<() => void>();
  private failureListeners = new Set<(failure: RecorderFailure) => void>();

  constructor(private readonly env: RecorderEnvironment) {}

  // --- the state store ------------------------------------------------------

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  getSnapshot = (): RecorderState => this.state;

  /** Failures that no caller awaits: the automatic stop at four hours and a failed capture. */
  onFailure(listener: (failure: RecorderFailure) => void): () => void {
    this.failureListeners.add(listener);
    return () => {
      this.failureListeners.delete(listener);
    };
  }

  private set(patch: Partial<RecorderState>): void {
    // A batch that arrives while paused or stopping changes nothing to draw.
    const keys = Object.keys(patch) as (keyof RecorderState)[];
    if (keys.every((key) => this.state[key] === patch[key])) return;
    this.state = { ...this.state, ...patch };
    for (const listener of [...this.listeners]) listener();
  }

  private tellFailure(failure: RecorderFailure): void {
    for (const listener of [...this.failureListeners]) listener(failure);
  }

  // --- starting -------------------------------------------------------------

  startRecording = async (request: StartRequest): Promise<void> => {
    if (this.capture) return;
    const capture: Capture = {
      pageId: request.pageId,
      recordingId: this.env.randomId(),
      recordedAt: this.env.now(),
      stream: null,
      context: null,
      source: null,
      node: null,
      resampler: null,
      clock: null,
      boundaryFrame: null,
      error: null,
      flush: null,
      settleFlush: null,
      flushed: false,
      started: null,
      failStart: null,
      batches: [],
      kept: 0,
      paused: false,
    };
    this.capture = capture;
    this.set({ ...IDLE_STATE, status: "starting", pageId: request.pageId, workspaceId: request.workspaceId, title: request.title });

    const { getUserMedia, AudioContext, AudioWorkletNode } = this.env;
    if (!getUserMedia || !AudioContext || !AudioWorkletNode) {
      this.end(capture);
      throw new MicrophoneError("unsupported");
    }
    try {
      capture.stream = await getUserMedia({ audio: { channelCount: 1, echoCancellation: true, noiseSuppression: true } });
    } catch (failure) {
      this.end(capture);
      const reason = microphoneReason(failure);
      throw new MicrophoneError(reason, reason === "failed" ? failure : undefined);
    }
    try {
      const context = new AudioContext();
      capture.context = context;
      await context.audioWorklet.addModule(CAPTURE_WORKLET_URL);
      capture.resampler = new PcmResampler(context.sampleRate);
      capture.clock = new RecordingClock(context.sampleRate);
      const started = new Promise<number>((resolve, reject) => {
        capture.started = resolve;
        capture.failStart = reject;
      });
      const source = context.createMediaStreamSource(capture.stream);
      capture.source = source;
      const node = new AudioWorkletNode(context, CAPTURE_PROCESSOR, { numberOfInputs: 1, numberOfOutputs: 1 });
      capture.node = node;
      node.port.onmessage = (event) => this.onMessage(capture, event.data);
      node.onprocessorerror = () => this.onProcessorError(capture);
      source.connect(node);
      node.connect(context.destination);
      if (context.state === "suspended") await context.resume();
      const frame = await started;
      capture.clock.start(frame);
    } catch (failure) {
      this.release(capture);
      this.end(capture);
      throw new MicrophoneError("failed", failure);
    }
    if (this.capture !== capture) return;
    if (!this.flusherRegistered) {
      this.flusherRegistered = true;
      this.env.registerFlusher(() => this.flushOnClose());
    }
    setCurrentAnchorProvider(() => this.anchorOf(capture));
    this.set({ status: "recording" });
  };

  private async flushOnClose(): Promise<void> {
    if (!this.capture || this.state.status === "starting") return;
    await this.stopRecording();
  }

  private anchorOf(capture: Capture): AudioAnchor | null {
    if (this.capture !== capture || !capture.clock) return null;
    const status = this.state.status;
    if (status !== "recording" && status !== "paused") return null;
    return { recordingId: capture.recordingId, offsetMs: capture.clock.offsetMs(this.frameNow(capture)) };
  }

  private frameNow(capture: Capture): number {
    if (capture.context && capture.clock && capture.boundaryFrame === null) return capture.clock.frameAt(capture.context.currentTime);
    return capture.boundaryFrame ?? 0;
  }

  // --- messages of the worklet ----------------------------------------------

  private onMessage(capture: Capture, data: unknown): void {
    if (this.capture !== capture || !data || typeof data !== "object") return;
    const message = data as { type?: unknown; frame?: unknown; requestId?: unknown };
    if (message.type === "started" && typeof message.frame === "number") {
      capture.started?.(message.frame);
      capture.started = null;
      capture.failStart = null;
    } else if (message.type === "samples") {
      this.takeBatch(capture, data as SamplesMessage);
    } else if (message.type === "flushed" && message.requestId === 1) {
      capture.flushed = true;
      capture.settleFlush?.();
    }
  }

  private takeBatch(capture: Capture, message: SamplesMessage): void {
    const { clock, resampler } = capture;
    if (!clock || !resampler || !(message.samples instanceof Float32Array) || typeof message.startFrame !== "number") return;
    const samples = message.samples;
    let level = 0;
    if (!capture.paused) {
      for (let i = 0; i < samples.length; i++) {
        const v = Math.abs(samples[i]);
        if (v > level) level = v;
      }
      level = Math.min(1, level);
    }
    for (const part of clock.select(message.startFrame, samples)) {
      let out = resampler.pushInto(part);
      const room = MAX_SAMPLES - capture.kept;
      if (out.length > room) out = out.subarray(0, Math.max(0, room));
      if (out.length === 0) continue;
      keepSamples(capture, out);
    }
    // Read through: the worklet fills it again rather than a new one.
    if (capture.node && !capture.flushed) capture.node.port.postMessage({ type: "recycle", samples }, [samples.buffer]);
    const elapsedMs = (capture.kept / OUTPUT_RATE) * 1000;
    this.set({ level, elapsedMs });
    if (elapsedMs >= MAX_ELAPSED_MS && !this.stopping && !this.state.saveFailed) {
      this.stopRecording().catch((error) => this.tellFailure({ kind: "save", error }));
    }
  }

  // A failed processor sends nothing more: what arrived is all the recording
  // will hold, so it is saved rather than left waiting for a flush that never comes.
  private onProcessorError(capture: Capture): void {
    if (this.capture !== capture) return;
    const error = new Error("audio capture processor failed");
    capture.error = error;
    if (capture.failStart) {
      capture.failStart(error);
      capture.failStart = null;
      return;
    }
    capture.flushed = true;
    capture.settleFlush?.();
    if (this.stopping) return;
    this.tellFailure({ kind: "interrupted", error });
    this.stopRecording().catch((failure) => this.tellFailure({ kind: "save", error: failure }));
  }

  // --- pause and resume -----------------------------------------------------

  pauseRecording = (): void => {
    const capture = this.capture;
    if (!capture?.clock || this.state.status !== "recording") return;
    capture.clock.pause(this.frameNow(capture));
    capture.paused = true;
    this.set({ status: "paused", level: 0 });
  };

  resumeRecording = (): void => {
    const capture = this.capture;
    if (!capture?.clock || this.state.status !== "paused" || this.state.saveFailed || capture.boundaryFrame !== null) return;
    capture.clock.resume(this.frameNow(capture));
    capture.paused = false;
    this.set({ status: "recording" });
  };

  // --- stopping -------------------------------------------------------------

  stopRecording = (): Promise<SavedRecording | null> => {
    if (this.stopping) return this.stopping;
    const capture = this.capture;
    if (!capture || this.state.status === "starting") return Promise.resolve(null);
    const stop = this.stop(capture).finally(() => {
      if (this.stopping === stop) this.stopping = null;
    });
    this.stopping = stop;
    return stop;
  };

  private async stop(capture: Capture): Promise<SavedRecording | null> {
    capture.paused = true;
    if (capture.clock && capture.boundaryFrame === null) {
      const frame = this.frameNow(capture);
      capture.clock.pause(frame);
      capture.boundaryFrame = frame;
    }
    this.set({ status: "saving", level: 0 });
    try {
      const flushed = this.flush(capture);
      // The samples kept so far never change again: they are copied into the
      // body while the worklet hands over the rest.
      const early = capture.kept > 0 ? startJoin(capture.batches, capture.kept) : null;
      await flushed;
      if (capture.kept === 0) {
        this.release(capture);
        this.end(capture);
        return null;
      }
      const samples = finishJoin(early, capture.batches, capture.kept);
      // Kept joined for another try, so the batches need not stay beside it.
      capture.batches = [samples];
      // Stopping the microphone's track holds the window's thread for tens of
      // milliseconds: the devices are let go only once the stored block is
      // drawn. The capture is paused, so nothing it still sends is kept.
      const saved = await this.env.save(capture.pageId, samples, capture.recordedAt, capture.recordingId);
      markRecordingStored(capture.recordingId, { url: saved.path, durationMs: saved.durationMs });
      this.end(capture);
      // This window's views show the block from the answer; every view reloads.
      this.env.notifyDocumentChanged(capture.pageId, "blocks", RECORDER_SOURCE, null, saved.block);
      this.env.afterFrame(() => this.release(capture));
      return saved;
    } catch (failure) {
      this.release(capture);
      if (this.capture === capture) this.set({ status: "paused", level: 0, saveFailed: true });
      throw failure;
    }
  }

  private flush(capture: Capture): Promise<void> {
    if (capture.flushed) return Promise.resolve();
    if (capture.flush) return capture.flush;
    const node = capture.node;
    if (!node) return Promise.reject(new Error("audio capture is not available for flushing"));
    capture.flush = new Promise<void>((resolve, reject) => {
      capture.settleFlush = (failure) => (failure ? reject(failure) : resolve());
    });
    // A flush that fails may be asked again on the next stop.
    capture.flush.catch(() => {
      capture.flush = null;
    });
    node.port.postMessage({ type: "flush", requestId: 1 });
    return capture.flush;
  }

  /** Lets go of the microphone, the node and the audio context; the samples stay. */
  private release(capture: Capture): void {
    for (const track of capture.stream?.getTracks() ?? []) {
      try {
        track.stop();
      } catch {
        /* already stopped */
      }
    }
    capture.stream = null;
    for (const node of [capture.source, capture.node]) {
      try {
        node?.disconnect();
      } catch {
        /* never connected */
      }
    }
    if (capture.node) {
      capture.node.port.onmessage = null;
      capture.node.onprocessorerror = null;
    }
    capture.source = null;
    capture.node = null;
    capture.context?.close().catch(() => {});
    capture.context = null;
  }

  private end(capture: Capture): void {
    if (this.capture !== capture) return;
    this.capture = null;
    setCurrentAnchorProvider(null);
    this.set(IDLE_STATE);
  }
}

/** Ten seconds: kept samples fill chunks this long, so that a recording holds few objects beside its samples. */
const CHUNK_SAMPLES = 160_000;

function keepSamples(capture: Capture, samples: Int16Array): void {
  let at = 0;
  while (at < samples.length) {
    const filled = capture.kept - (capture.batches.length - 1) * CHUNK_SAMPLES;
    if (capture.batches.length === 0 || filled >= CHUNK_SAMPLES) {
      capture.batches.push(new Int16Array(CHUNK_SAMPLES));
      continue;
    }
    const take = Math.min(CHUNK_SAMPLES - filled, samples.length - at);
    capture.batches[capture.batches.length - 1].set(samples.subarray(at, at + take), filled);
    capture.kept += take;
    at += take;
  }
}

function joinBatches(batches: readonly Int16Array[], length: number): Int16Array {
  return copyKept(batches, new Int16Array(length), 0, length);
}

/** Copies the kept samples from `from` to `to` into `into`, at the same places. */
function copyKept(batches: readonly Int16Array[], into: Int16Array, from: number, to: number): Int16Array {
  let start = 0;
  for (const batch of batches) {
    const end = start + batch.length;
    const lo = Math.max(from, start);
    const hi = Math.min(to, end);
    if (hi > lo) into.set(batch.subarray(lo - start, hi - start), lo);
    start = end;
    if (start >= to) break;
  }
  return into;
}

/** A second of samples: room for what the worklet still hands over once a stop is asked. */
const TAIL_ROOM = OUTPUT_RATE;

type EarlyJoin = { joined: Int16Array; length: number };

function startJoin(batches: readonly Int16Array[], length: number): EarlyJoin {
  return { joined: copyKept(batches, new Int16Array(length + TAIL_ROOM), 0, length), length };
}

/** The whole recording as one array: the early copy completed, or joined anew when the tail outgrew its room. */
function finishJoin(early: EarlyJoin | null, batches: readonly Int16Array[], length: number): Int16Array {
  if (!early || length < early.length || length > early.joined.length) return joinBatches(batches, length);
  return copyKept(batches, early.joined, early.length, length).subarray(0, length);
}

let windowRecorder: Recorder | null = null;

/** The recorder of this window. */
export function recorder(): Recorder {
  windowRecorder ??= new Recorder(browserEnvironment());
  return windowRecorder;
}

export function startRecording(request: StartRequest): Promise<void> {
  return recorder().startRecording(request);
}
export function pauseRecording(): void {
  recorder().pauseRecording();
}
export function resumeRecording(): void {
  recorder().resumeRecording();
}
export function stopRecording(): Promise<SavedRecording | null> {
  return recorder().stopRecording();
}

/** Replaces the window's recorder, for tests. */
export function setRecorderForTests(next: Recorder | null): void {
  windowRecorder = next;
}
