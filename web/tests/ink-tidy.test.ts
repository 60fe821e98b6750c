import { describe, expect, it } from "vitest";
import { tidyHandwriting } from "@/features/ink/tidy";

/** A "u" glyph of the given size with its top-left corner at (x, y). */
function glyph(x: number, y: number, w = 10, h = 10): number[] {
  const out: number[] = [];
  for (let i = 0; i <= 20; i++) {
    const f = i / 20;
    out.push(x + w * f, y + h * Math.sin(Math.PI * f), 0.5, 0, i * 8);
  }
  return out;
}

function turn(points: number[], deg: number): number[] {
  const a = (deg * Math.PI) / 180;
  const out = [...points];
  for (let i = 0; i < out.length; i += 5) {
    const [x, y] = [points[i], points[i + 1]];
    out[i] = x * Math.cos(a) - y * Math.sin(a);
    out[i + 1] = x * Math.sin(a) + y * Math.cos(a);
  }
  return out;
}

/** Three words of three glyphs along a line turned by `deg` (negative: uphill). */
function line(deg: number, sizes = [10, 10, 10]): number[][] {
  const strokes: number[][] = [];
  let x = 100;
  sizes.forEach((h) => {
    for (let g = 0; g < 3; g++) {
      strokes.push(turn(glyph(x, 100 - h, 10, h), deg));
      x += 12;
    }
    x += 14;
  });
  return strokes;
}

const input = (strokes: number[][], width = 2) => strokes.map((points) => ({ points, width }));
const bottom = (p: number[]) => {
  let best = 0;
  for (let i = 0; i < p.length; i += 5) if (p[i + 1] > p[best + 1]) best = i;
  return { x: p[best], y: p[best + 1] };
};
const heightOf = (p: number[]) => {
  const y = p.filter((_, i) => i % 5 === 1);
  return Math.max(...y) - Math.min(...y);
};
const slopeDeg = (strokes: number[][]) => {
  const a = bottom(strokes[0]);
  const b = bottom(strokes[strokes.length - 1]);
  return (Math.atan2(b.y - a.y, b.x - a.x) * 180) / Math.PI;
};

describe("tidy", () => {
  it("levels a line written 5° uphill", () => {
    const strokes = line(-5);
    expect(slopeDeg(strokes)).toBeCloseTo(-5, 0);
    expect(Math.abs(slopeDeg(tidyHandwriting(input(strokes))))).toBeLessThan(0.5);
  });

  it("keeps a 20° line at its angle, still evening its words", () => {
    const strokes = line(-20, [8, 10, 12]);
    const out = tidyHandwriting(input(strokes));
    expect(slopeDeg(out)).toBeCloseTo(slopeDeg(strokes), 0);
    const before = heightOf(strokes[8]) / heightOf(strokes[0]);
    const after = heightOf(out[8]) / heightOf(out[0]);
    expect(after).toBeLessThan(before);
  });

  it("scales a word by at most 15 %", () => {
    const strokes = line(0, [6, 10, 16]);
    const out = tidyHandwriting(input(strokes));
    out.forEach((p, i) => {
      const ratio = heightOf(p) / heightOf(strokes[i]);
      expect(ratio).toBeGreaterThanOrEqual(0.85 - 0.02);
      expect(ratio).toBeLessThanOrEqual(1.15 + 0.02);
    });
  });

  it("moves a dot with the word it falls in", () => {
    const strokes = line(-5);
    const host = strokes[4];
    const b = bottom(host);
    const dot = [b.x, b.y - 16, 0.5, 0, 0, b.x + 1, b.y - 16, 0.5, 0, 8, b.x + 1, b.y - 15, 0.5, 0, 16, b.x, b.y - 15, 0.5, 0, 24, b.x, b.y - 16, 0.5, 0, 32];
    const out = tidyHandwriting(input([...strokes, dot]));
    const nb = bottom(out[4]);
    // It turns and moves with its word: same distance from the glyph under it.
    expect(Math.hypot(out[9][0] - nb.x, out[9][1] - nb.y)).toBeCloseTo(Math.hypot(dot[0] - b.x, dot[1] - b.y), 0);
    expect(Math.hypot(out[9][0] - dot[0], out[9][1] - dot[1])).toBeGreaterThan(0.5);
  });

  it("smooths a glyph larger than 4m without moving it, never farther than max(0.75, 0.35w)", () => {
    const sketch: number[] = [];
    for (let i = 0; i <= 200; i++) sketch.push(40 + i, 300 + 60 * Math.sin(i / 9) + (i % 2 ? 1.5 : -1.5), 0.5, 0, i * 8);
    for (const width of [1, 6]) {
      const out = tidyHandwriting(input([...line(-5), sketch], width));
      const moved = out[9];
      let worst = 0;
      for (let i = 0; i < sketch.length; i += 5) worst = Math.max(worst, Math.hypot(moved[i] - sketch[i], moved[i + 1] - sketch[i + 1]));
      expect(worst).toBeGreaterThan(0);
      expect(worst).toBeLessThanOrEqual(Math.max(0.75, 0.35 * width) + 1e-9);
    }
  });

  it("keeps a sharp corner and leaves a stroke of fewer than 5 points alone", () => {
    const vee = [0, 0, 0.5, 0, 0, 10, 20, 0.5, 0, 8, 20, 40, 0.5, 0, 16, 30, 20, 0.5, 0, 24, 40, 0, 0.5, 0, 32, 50, -20, 0.5, 0, 40];
    const short = [0, 0, 0.5, 0, 0, 10, 5, 0.5, 0, 8, 20, 0, 0.5, 0, 16, 30, 5, 0.5, 0, 24];
    const [outVee] = tidyHandwriting(input([vee]));
    expect(outVee.slice(10, 12)).toEqual([20, 40]);
    expect(tidyHandwriting(input([short]))[0]).toEqual(short);
  });
});
