// Recording arithmetic: input audio at the device's rate becomes 16 kHz
// 16-bit samples, and the clock says which input frames count (not paused).
export const OUTPUT_RATE = 16_000;
export const MAX_OFFSET_MS = 14_400_000;

function toInt16(v: number): number {
  const c = Math.max(-1, Math.min(1, v));
  return Math.round(c < 0 ? c * 32768 : c * 32767);
}

export class PcmResampler {
  private consumed = 0;
  private produced = 0;
  private sum = 0;
  private count = 0;
  private previous = 0;
  private scratch = new Int16Array(0);

  constructor(readonly rate: number) {
    if (!(rate > 0)) throw new Error(`invalid sample rate ${rate}`);
  }

  push(batch: ArrayLike<number>): Int16Array {
    return this.pushInto(batch).slice();
  }

  /**
   * The samples this batch completes, in a buffer of the resampler's own that
   * the next call writes over: the recorder copies them at once, so that a
   * batch leaves nothing behind to collect.
   */
  pushInto(batch: ArrayLike<number>): Int16Array {
    const rate = this.rate;
    // At most this many outputs: the produced count never passes 16000 × consumed / rate.
    const most = Math.ceil(((this.consumed + batch.length) * OUTPUT_RATE) / rate) - this.produced + 1;
    if (this.scratch.length < most) this.scratch = new Int16Array(Math.max(most, this.scratch.length * 2));
    const out = this.scratch;
    let n = 0;
    if (rate >= OUTPUT_RATE) {
      for (let i = 0; i < batch.length; i++) {
        this.sum += batch[i];
        this.count++;
        this.consumed++;
        if (OUTPUT_RATE * this.consumed >= (this.produced + 1) * rate) {
          out[n++] = toInt16(this.sum / this.count);
          this.produced++;
          this.sum = 0;
          this.count = 0;
        }
      }
      return out.subarray(0, n);
    }
    const before = this.consumed;
    this.consumed += batch.length;
    while (this.produced * rate < OUTPUT_RATE * this.consumed) {
      const p = (this.produced * rate) / OUTPUT_RATE - before;
      const i = Math.floor(p);
      const b = batch[Math.max(0, i)] ?? 0;
      // At the batch's edge the sample before is the previous batch's last.
      const a = i <= 0 ? this.previous : batch[i - 1];
      out[n++] = toInt16(a + (b - a) * (p - i));
      this.produced++;
    }
    if (batch.length > 0) this.previous = batch[batch.length - 1];
    return out.subarray(0, n);
  }
}

type Interval = { start: number; end: number | null };

export class RecordingClock {
  readonly intervals: Interval[] = [];

  constructor(readonly rate: number) {}

  frameAt(seconds: number): number {
    return Math.round(seconds * this.rate);
  }

  start(frame: number): void {
    if (this.intervals.length === 0) this.intervals.push({ start: frame, end: null });
  }

  pause(frame: number): void {
    const last = this.intervals[this.intervals.length - 1];
    if (last && last.end === null) last.end = Math.max(last.start, frame);
  }

  resume(frame: number): void {
    const last = this.intervals[this.intervals.length - 1];
    if (last && last.end !== null) this.intervals.push({ start: Math.max(last.end, frame), end: null });
  }

  /** The parts of a batch starting at `startFrame` that lie in the recorded intervals. */
  select<T extends { subarray(begin: number, end: number): T; length: number }>(startFrame: number, samples: T): T[] {
    const parts: T[] = [];
    const endFrame = startFrame + samples.length;
    for (const iv of this.intervals) {
      const from = Math.max(iv.start, startFrame);
      const to = Math.min(iv.end ?? Infinity, endFrame);
      if (to > from) parts.push(samples.subarray(from - startFrame, to - startFrame));
    }
    return parts;
  }

  /** Milliseconds of recorded audio up to a frame. */
  offsetMs(frame: number): number {
    let frames = 0;
    for (const iv of this.intervals) {
      const to = Math.min(iv.end ?? Infinity, frame);
      if (to > iv.start) frames += to - iv.start;
    }
    const exact = (OUTPUT_RATE * frames) / this.rate;
    const samples = this.rate >= OUTPUT_RATE ? Math.floor(exact) : Math.ceil(exact);
    return Math.min(MAX_OFFSET_MS, Math.floor((samples / OUTPUT_RATE) * 1000));
  }
}

/** m:ss, or h:mm:ss from one hour up. */
export function formatDuration(ms: number): string {
  const total = Math.max(0, Math.floor((Number.isFinite(ms) ? ms : 0) / 1000));
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = String(total % 60).padStart(2, "0");
  return h > 0 ? `${h}:${String(m).padStart(2, "0")}:${s}` : `${m}:${s}`;
}
