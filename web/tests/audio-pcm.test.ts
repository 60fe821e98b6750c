import { describe, expect, it } from "vitest";
import { formatDuration, PcmResampler, RecordingClock } from "@/features/audio/pcm";

describe("PcmResampler", () => {
  it("gives the mean of every 3 samples at 48 kHz", () => {
    const r = new PcmResampler(48_000);
    expect([...r.push([0.3, 0.6, 0.9, -0.3, -0.6, -0.9, 0.1])]).toEqual([Math.round(0.6 * 32767), Math.round(-0.6 * 32768)]);
    expect([...r.push([0.1, 0.1])]).toEqual([Math.round(0.1 * 32767)]);
  });

  it("makes 16,000 samples of a second at 44.1 kHz", () => {
    const r = new PcmResampler(44_100);
    let n = 0;
    for (let i = 0; i < 10; i++) n += r.push(new Float32Array(4410).fill(0.5)).length;
    expect(n).toBe(16_000);
  });

  it("interpolates at 8 kHz, across batch edges too", () => {
    const r = new PcmResampler(8_000);
    const first = [...r.push([0, 1])];
    const second = [...r.push([0])];
    expect(first).toEqual([0, 0, 0, 16384]);
    // The first output of the next batch lies on the edge: the last sample of the previous batch.
    expect(second).toEqual([32767, 16384]);
  });

  it.each([
    [-1, -32768],
    [1, 32767],
    [-2, -32768],
    [2, 32767],
  ])("converts %d to %d", (v, want) => expect(new PcmResampler(16_000).push([v])[0]).toBe(want));

  it("gives exactly one sample per 3 at 48 kHz, whatever the batch sizes", () => {
    const input = Array.from({ length: 3000 }, (_, i) => Math.sin(i / 7) * 0.8);
    const r = new PcmResampler(48_000);
    const out: number[] = [];
    for (let at = 0; at < input.length; at += 1 + (at % 5)) out.push(...r.push(input.slice(at, at + 1 + (at % 5))));
    const means = Array.from({ length: 1000 }, (_, k) => (input[3 * k] + input[3 * k + 1] + input[3 * k + 2]) / 3);
    expect(out).toEqual(means.map((m) => Math.round(m < 0 ? m * 32768 : m * 32767)));
  });

  it.each([
    [0, "invalid sample rate 0"],
    [-8000, "invalid sample rate -8000"],
    [Number.NaN, "invalid sample rate NaN"],
  ])("refuses a rate of %d", (rate, text) => expect(() => new PcmResampler(rate)).toThrow(text));
});

// The resampler as it was when each batch's output was gathered in a plain
// array: the reused output buffer must give the same samples.
class GatheringResampler {
  private consumed = 0;
  private produced = 0;
  private sum = 0;
  private count = 0;
  private previous = 0;
  constructor(readonly rate: number) {}
  push(batch: ArrayLike<number>): Int16Array {
    const int16 = (v: number) => {
      const c = Math.max(-1, Math.min(1, v));
      return Math.round(c < 0 ? c * 32768 : c * 32767);
    };
    const out: number[] = [];
    if (this.rate >= 16_000) {
      for (let i = 0; i < batch.length; i++) {
        this.sum += batch[i];
        this.count++;
        this.consumed++;
        if (16_000 * this.consumed >= (this.produced + 1) * this.rate) {
          out.push(int16(this.sum / this.count));
          this.produced++;
          this.sum = 0;
          this.count = 0;
        }
      }
      return Int16Array.from(out);
    }
    const before = this.consumed;
    this.consumed += batch.length;
    while (this.produced * this.rate < 16_000 * this.consumed) {
      const p = (this.produced * this.rate) / 16_000 - before;
      const i = Math.floor(p);
      const b = batch[Math.max(0, i)] ?? 0;
      const a = i <= 0 ? this.previous : batch[i - 1];
      out.push(int16(a + (b - a) * (p - i)));
      this.produced++;
    }
    if (batch.length > 0) this.previous = batch[batch.length - 1];
    return Int16Array.from(out);
  }
}

describe("PcmResampler's reused output", () => {
  // A small deterministic noise, so that every run compares the same samples.
  function noise(seed: number) {
    let x = seed;
    return () => {
      x = (x * 1_103_515_245 + 12_345) % 2_147_483_648;
      return x / 2_147_483_648;
    };
  }
  const sizes = {
    "quanta of 128": () => 128,
    "worklet batches of 2048": () => 2048,
    "ragged, empty ones too": (r: () => number) => Math.floor(r() * 700),
    "one sample at a time": () => 1,
  };
  const signals = {
    "a loud tone that clips": (i: number) => 1.4 * Math.sin(i / 9),
    "quiet noise": (i: number, r: () => number) => (r() - 0.5) * 0.01,
    "full-scale noise past both ends": (i: number, r: () => number) => (r() - 0.5) * 2.5,
    "silence with a step": (i: number) => (i > 5000 ? -1 : 0),
  };
  const cases = [8_000, 11_025, 16_000, 22_050, 44_100, 48_000, 96_000].flatMap((rate) =>
    Object.keys(sizes).flatMap((size) => Object.keys(signals).map((signal) => ({ rate, size, signal }))),
  );
  it.each(cases)("$rate Hz, $size, $signal: the same samples as before", ({ rate, size, signal }) => {
    const r = noise(rate + size.length * 31 + signal.length);
    const input = Float32Array.from({ length: 12_000 }, (_, i) => signals[signal as keyof typeof signals](i, r));
    const next = new PcmResampler(rate);
    const before = new GatheringResampler(rate);
    const got: number[] = [];
    const want: number[] = [];
    for (let at = 0; at < input.length; ) {
      const part = input.subarray(at, Math.min(input.length, at + sizes[size as keyof typeof sizes](r)));
      got.push(...next.pushInto(part));
      want.push(...before.push(part));
      at += part.length;
    }
    expect(got).toEqual(want);
    expect(got.length).toBeGreaterThan(0);
  });
});

describe("RecordingClock", () => {
  it("makes later offsets 10 s earlier after a 10 s pause and drops paused samples", () => {
    const c = new RecordingClock(48_000);
    c.start(0);
    c.pause(48_000 * 5);
    c.resume(48_000 * 15);
    expect(c.offsetMs(48_000 * 20)).toBe(10_000);
    const batch = new Float32Array(48_000 * 20);
    const parts = c.select(0, batch);
    expect(parts.map((p) => p.length)).toEqual([48_000 * 5, 48_000 * 5]);
  });

  it("keeps the parts of a batch inside each interval, in order, as views", () => {
    const c = new RecordingClock(16_000);
    c.start(2);
    c.pause(4);
    c.resume(3); // never before the last end
    c.pause(7);
    const batch = Float32Array.from([0, 1, 2, 3, 4, 5, 6, 7, 8, 9]);
    const parts = c.select(0, batch);
    expect(parts.map((p) => [...p])).toEqual([
      [2, 3],
      [4, 5, 6],
    ]);
    expect(parts[0].buffer).toBe(batch.buffer);
    expect(c.select(20, batch)).toEqual([]);
  });

  it.each([
    [48_000, 48_000 * 2 + 2, 2000],
    [44_100, 44_100, 1000],
    [8_000, 7, 0],
    [8_000, 8, 1],
  ])("at %d Hz, %d frames are %d ms", (rate, frames, ms) => {
    const c = new RecordingClock(rate);
    c.start(0);
    expect(c.offsetMs(frames)).toBe(ms);
  });

  it("caps offsets at four hours", () => {
    const c = new RecordingClock(16_000);
    c.start(0);
    expect(c.offsetMs(16_000 * 5 * 3600)).toBe(14_400_000);
  });
});

describe("formatDuration", () => {
  it.each([
    [59_999, "0:59"],
    [60_000, "1:00"],
    [3_600_000, "1:00:00"],
    [-5, "0:00"],
  ])("%d ms is %s", (ms, want) => expect(formatDuration(ms)).toBe(want));
});
