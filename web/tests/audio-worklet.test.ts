import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { afterEach, describe, expect, it } from "vitest";

const source = fs.readFileSync(path.join(path.dirname(fileURLToPath(import.meta.url)), "..", "public", "audio-capture-worklet.js"), "utf8");

type Posted = { message: Record<string, unknown>; transfer?: ArrayBuffer[] };
type Processor = {
  process(inputs: Float32Array[][]): boolean;
  port: { onmessage: ((event: { data: unknown }) => void) | null };
};

const globals = globalThis as unknown as { currentFrame: number };

afterEach(() => {
  delete (globalThis as { currentFrame?: number }).currentFrame;
});

/** Loads the worklet file as the audio thread would, and makes its processor. */
function load(): { processor: Processor; posted: Posted[]; name: string } {
  const posted: Posted[] = [];
  class AudioWorkletProcessor {
    port = {
      onmessage: null as ((event: { data: unknown }) => void) | null,
      postMessage: (message: Record<string, unknown>, transfer?: ArrayBuffer[]) => posted.push({ message, transfer }),
    };
  }
  let registered: { name: string; type: new () => Processor } | null = null;
  new Function("AudioWorkletProcessor", "registerProcessor", source)(AudioWorkletProcessor, (name: string, type: new () => Processor) => {
    registered = { name, type };
  });
  const { name, type } = registered!;
  return { processor: new type(), posted, name };
}

function quantum(from: number, length = 128): Float32Array {
  return Float32Array.from({ length }, (_, i) => (from + i) / 10_000);
}

function feed(processor: Processor, startFrame: number, quanta: number): boolean {
  let alive = true;
  for (let q = 0; q < quanta; q++) {
    globals.currentFrame = startFrame + q * 128;
    alive = processor.process([[quantum(q * 128)]]);
  }
  return alive;
}

describe("capture worklet", () => {
  it("registers quorvane-capture and posts started once, then batches of 2048 with their start frame, buffers transferred", () => {
    const { processor, posted, name } = load();
    expect(name).toBe("quorvane-capture");
    expect(feed(processor, 1000, 33)).toBe(true);
    const types = posted.map((p) => p.message.type);
    expect(types).toEqual(["started", "samples", "samples"]);
    expect(posted[0].message).toEqual({ type: "started", frame: 1000 });
    const [first, second] = posted.slice(1);
    expect(first.message).toMatchObject({ startFrame: 1000, frames: 2048 });
    expect(second.message).toMatchObject({ startFrame: 1000 + 2048, frames: 2048 });
    const samples = first.message.samples as Float32Array;
    expect(samples.length).toBe(2048);
    expect(samples[5]).toBeCloseTo(5 / 10_000);
    expect(first.transfer).toEqual([samples.buffer]);
    expect(second.message.samples).not.toBe(samples);
  });

  it("a batch that starts inside a quantum takes the frame of its first sample", () => {
    const { processor, posted } = load();
    globals.currentFrame = 0;
    processor.process([[new Float32Array(2000)]]);
    globals.currentFrame = 2000;
    processor.process([[new Float32Array(100)]]);
    globals.currentFrame = 2100;
    processor.port.onmessage!({ data: { type: "flush", requestId: 1 } });
    const batches = posted.filter((p) => p.message.type === "samples").map((p) => [p.message.startFrame, p.message.frames]);
    expect(batches).toEqual([
      [0, 2048],
      [2048, 52],
    ]);
  });

  it("a flush posts the partial batch, answers flushed, and ends the processor", () => {
    const { processor, posted } = load();
    feed(processor, 0, 3);
    processor.port.onmessage!({ data: { type: "flush", requestId: 7 } });
    const tail = posted.slice(-2).map((p) => p.message);
    expect(tail[0]).toMatchObject({ type: "samples", startFrame: 0, frames: 384 });
    expect((tail[0].samples as Float32Array).length).toBe(384);
    expect(tail[1]).toEqual({ type: "flushed", requestId: 7 });
    expect(processor.process([[quantum(0)]])).toBe(false);
    expect(posted.slice(-1)[0].message.type).toBe("flushed");
  });

  it("a missing input posts nothing, and a flush with nothing held posts only flushed", () => {
    const { processor, posted } = load();
    globals.currentFrame = 0;
    expect(processor.process([[]])).toBe(true);
    expect(processor.process([])).toBe(true);
    processor.port.onmessage!({ data: { type: "flush", requestId: 1 } });
    expect(posted.map((p) => p.message)).toEqual([{ type: "flushed", requestId: 1 }]);
  });

  it("fills the batches handed back before new ones, and keeps no short one nor more than four", () => {
    const { processor, posted } = load();
    feed(processor, 0, 16);
    const handBack = (samples: Float32Array) => processor.port.onmessage!({ data: { type: "recycle", samples } });
    const short = new Float32Array(100);
    const back = Array.from({ length: 6 }, () => new Float32Array(2048));
    handBack(short);
    back.forEach(handBack);
    feed(processor, 2048, 16 * 6);
    const filled = posted.slice(2).map((p) => p.message.samples as Float32Array);
    expect(filled).toHaveLength(6);
    // The batch already begun is finished first; then the last handed back.
    const which = filled.map((b) => (b === short ? "short" : back.findIndex((x) => x === b)));
    expect(which).toEqual([-1, 3, 2, 1, 0, -1]);
    expect(filled[1][5]).toBeCloseTo((2048 + 5) / 10_000);
  });
});
