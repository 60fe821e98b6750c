// The window's native tablet stream: one shell channel shared by every
// subscriber, with the clock that puts native samples on the page's time.
import { invokeCommand } from "@/lib/invoke";
import { isInsideShell, shellBridge } from "@/lib/shell-bridge";

export type TabletSample = {
  kind: "proximityIn" | "down" | "move" | "up" | "proximityOut" | string;
  tool: "pen" | "eraser" | "unknown" | string;
  x: number;
  y: number;
  pressure: number | null;
  tiltX?: number | null;
  tiltY?: number | null;
  twist?: number | null;
  distance?: number | null;
  slider?: number | null;
  buttons: number;
  time: number;
  receivedAt: number;
};

export type TabletBatchStats = { samples: TabletSample[]; sentAt: number; dropped: number; stopped: string | null };

export type TabletStreamState =
  | { state: "active"; backend: string; tablets: string[]; fake: boolean }
  | { state: "unavailable"; reason: string };

export class StreamClock {
  pageOffset: number | null = null;
  deviceOffset: number | null = null;

  reset(): void {
    this.pageOffset = null;
    this.deviceOffset = null;
  }

  /** Folds one batch in, `arrival` being the page time it came. */
  observe(batch: TabletBatchStats, arrival: number): void {
    if (Number.isFinite(batch.sentAt)) {
      const page = arrival - batch.sentAt;
      if (this.pageOffset === null || page < this.pageOffset) this.pageOffset = page;
    }
    for (const s of batch.samples) {
      if (!Number.isFinite(s.receivedAt) || !Number.isFinite(s.time)) continue;
      const device = s.receivedAt - s.time;
      if (this.deviceOffset === null || device < this.deviceOffset) this.deviceOffset = device;
    }
  }

  /** The sample's time on the pointer events' clock; `arrival` while unknown. */
  pageTime(sample: Pick<TabletSample, "time">, arrival: number): number {
    if (this.pageOffset === null || this.deviceOffset === null || !Number.isFinite(sample.time)) return arrival;
    return sample.time + this.deviceOffset + this.pageOffset;
  }
}

function errorText(failure: unknown): string {
  if (typeof failure === "string") return failure;
  if (failure && typeof failure === "object" && "message" in failure) return String((failure as { message: unknown }).message);
  return String(failure);
}

export async function startTabletStream(onBatch: (batch: TabletBatchStats) => void): Promise<TabletStreamState> {
  const bridge = shellBridge();
  if (!bridge || !isInsideShell()) return { state: "unavailable", reason: "not running in the app" };
  const channel = new bridge.Channel<TabletBatchStats>(onBatch);
  return invokeCommand<TabletStreamState>("tablet_native_start", { onBatch: channel } as unknown as Record<string, unknown>);
}

export async function stopTabletStream(): Promise<void> {
  if (!isInsideShell()) return;
  await invokeCommand("tablet_native_stop");
}

export async function tabletCrashed(): Promise<boolean> {
  if (!isInsideShell()) return false;
  return (await invokeCommand<boolean>("tablet_native_crashed")) === true;
}

type Subscriber = { onSamples: (samples: TabletSample[], clock: StreamClock) => void; onStopped: (reason: string) => void };

const subscribers = new Set<Subscriber>();
export const streamClock = new StreamClock();
let status: Promise<TabletStreamState> | null = null;
let running = false;
// Starts and stops run strictly in the order they were asked for.
let chain: Promise<unknown> = Promise.resolve();
// Each start gets a number; batches of an ended start are dropped.
let generation = 0;

function queue<T>(step: () => Promise<T>): Promise<T> {
  const run = chain.then(step, step);
  chain = run.catch(() => {});
  return run;
}

export const streamTiming = { now: () => performance.now() };

function deliver(own: number, batch: TabletBatchStats): void {
  if (own !== generation || !batch || typeof batch !== "object") return;
  const samples = Array.isArray(batch.samples) ? batch.samples : [];
  if (samples.length > 0) {
    streamClock.observe({ ...batch, samples }, streamTiming.now());
    for (const s of [...subscribers]) s.onSamples(samples, streamClock);
  }
  if (batch.stopped) {
    const reason = String(batch.stopped);
    generation += 1;
    status = null;
    running = false;
    const ended = [...subscribers];
    subscribers.clear();
    for (const s of ended) s.onStopped(reason);
  }
}

export function subscribeTabletStream(
  onSamples: Subscriber["onSamples"],
  onStopped: Subscriber["onStopped"],
): { status: Promise<TabletStreamState>; unsubscribe: () => void } {
  const me: Subscriber = { onSamples, onStopped };
  subscribers.add(me);
  if (!status) {
    streamClock.reset();
    generation += 1;
    const own = generation;
    running = true;
    status = queue(() =>
      startTabletStream((batch) => deliver(own, batch)).catch((failure): TabletStreamState => ({ state: "unavailable", reason: errorText(failure) })),
    );
  }
  const mine = status;
  return {
    status: mine,
    unsubscribe() {
      if (!subscribers.delete(me)) return;
      if (subscribers.size > 0 || !running) return;
      generation += 1;
      running = false;
      status = null;
      void queue(() => stopTabletStream()).catch(() => {});
    },
  };
}

/** Forgets every subscriber and the chain (tests). */
export function resetTabletStream(): void {
  subscribers.clear();
  status = null;
  running = false;
  generation += 1;
  chain = Promise.resolve();
  streamClock.reset();
}
