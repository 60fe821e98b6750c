// Cleans up selected handwriting: smooths strokes without rounding their
// corners, levels gently sloping lines and evens word sizes and gaps.
// Pure geometry over flat point lists (x, y, pressure, tilt, time).
import { median } from "./shapes/geometry";

type Box = { left: number; top: number; right: number; bottom: number };
type Turn = { x: number; y: number };
type Glyph = { index: number; box: Box; tops: Turn[]; bottoms: Turn[]; size: number; large: boolean };

export type TidyInput = { points: readonly number[]; width: number };

const CORNER_DEG = 70;

function smooth(points: readonly number[], width: number): number[] {
  const n = Math.floor(points.length / 5);
  const out = [...points];
  if (n < 5) return out;
  const corner = new Array<boolean>(n).fill(false);
  corner[0] = corner[n - 1] = true;
  const x = (i: number) => points[i * 5];
  const y = (i: number) => points[i * 5 + 1];
  for (let i = 1; i < n - 1; i++) {
    let j = i - 1;
    while (j > 0 && Math.hypot(x(j) - x(i), y(j) - y(i)) < 4) j--;
    let k = i + 1;
    while (k < n - 1 && Math.hypot(x(k) - x(i), y(k) - y(i)) < 4) k++;
    const a1 = Math.atan2(y(i) - y(j), x(i) - x(j));
    const a2 = Math.atan2(y(k) - y(i), x(k) - x(i));
    let turn = Math.abs(a2 - a1);
    if (turn > Math.PI) turn = 2 * Math.PI - turn;
    corner[i] = (turn * 180) / Math.PI > CORNER_DEG;
  }
  const limit = Math.max(0.75, 0.35 * width);
  let cur = [...points];
  for (let pass = 0; pass < 2; pass++) {
    const next = [...cur];
    for (let i = 1; i < n - 1; i++) {
      if (corner[i]) continue;
      for (const d of [0, 1]) next[i * 5 + d] = (cur[(i - 1) * 5 + d] + 2 * cur[i * 5 + d] + cur[(i + 1) * 5 + d]) / 4;
    }
    cur = next;
  }
  for (let i = 0; i < n; i++) {
    const dx = cur[i * 5] - points[i * 5];
    const dy = cur[i * 5 + 1] - points[i * 5 + 1];
    const d = Math.hypot(dx, dy);
    const f = d > limit ? limit / d : 1;
    out[i * 5] = points[i * 5] + dx * f;
    out[i * 5 + 1] = points[i * 5 + 1] + dy * f;
  }
  return out;
}

function boxOf(points: readonly number[]): Box {
  const b = { left: Infinity, top: Infinity, right: -Infinity, bottom: -Infinity };
  for (let i = 0; i + 4 < points.length; i += 5) {
    b.left = Math.min(b.left, points[i]);
    b.right = Math.max(b.right, points[i]);
    b.top = Math.min(b.top, points[i + 1]);
    b.bottom = Math.max(b.bottom, points[i + 1]);
  }
  return b;
}

/** The extreme points of the stroke's downward runs (bottoms) and upward runs (tops). */
function turningPoints(points: readonly number[], box: Box): { tops: Turn[]; bottoms: Turn[] } {
  const tops: Turn[] = [];
  const bottoms: Turn[] = [];
  const min = Math.max(1, 0.1 * (box.bottom - box.top));
  let dir = 0;
  const start = { x: points[0], y: points[1] };
  let ext = start;
  for (let i = 5; i + 4 < points.length; i += 5) {
    const p = { x: points[i], y: points[i + 1] };
    if (dir === 0) {
      if (p.y - start.y > min) [dir, ext] = [1, p];
      else if (start.y - p.y > min) [dir, ext] = [-1, p];
    } else if (dir === 1) {
      if (p.y > ext.y) ext = p;
      else if (ext.y - p.y > min) {
        bottoms.push(ext);
        [dir, ext] = [-1, p];
      }
    } else if (p.y < ext.y) ext = p;
    else if (p.y - ext.y > min) {
      tops.push(ext);
      [dir, ext] = [1, p];
    }
  }
  if (dir === 1) bottoms.push(ext);
  else if (dir === -1) tops.push(ext);
  return { tops, bottoms };
}

type Baseline = { offset: number; slope: number };
const at = (b: Baseline, x: number) => b.offset + b.slope * x;

function fitBaseline(points: readonly Turn[], h: number): Baseline {
  if (points.length === 0) return { offset: 0, slope: 0 };
  const fit = (ps: readonly Turn[]): Baseline => {
    const xs = ps.map((p) => p.x);
    const span = Math.max(...xs) - Math.min(...xs);
    const mx = xs.reduce((s, v) => s + v, 0) / ps.length;
    const my = ps.reduce((s, p) => s + p.y, 0) / ps.length;
    if (span < h || ps.length < 2) return { offset: my, slope: 0 };
    let sxx = 0;
    let sxy = 0;
    for (const p of ps) {
      sxx += (p.x - mx) ** 2;
      sxy += (p.x - mx) * (p.y - my);
    }
    const slope = sxx > 0 ? sxy / sxx : 0;
    return { offset: my - slope * mx, slope };
  };
  let b = fit(points);
  for (let k = 0; k < 3; k++) {
    const near = points.filter((p) => Math.abs(p.y - at(b, p.x)) <= 0.3 * h);
    if (near.length === 0) break;
    b = fit(near);
  }
  return b;
}

/** The gap above which a new word starts. */
function wordThreshold(gaps: readonly number[], h: number): number {
  if (gaps.length < 3) return 0.45 * h;
  const s = [...gaps].sort((a, b) => a - b);
  let best = -1;
  let split = -1;
  for (let k = 1; k < s.length; k++) {
    const lo = s.slice(0, k);
    const hi = s.slice(k);
    const m1 = lo.reduce((a, b) => a + b, 0) / lo.length;
    const m2 = hi.reduce((a, b) => a + b, 0) / hi.length;
    const v = (lo.length * hi.length * (m2 - m1) ** 2) / s.length ** 2;
    if (v > best) {
      best = v;
      split = k;
    }
  }
  const m1 = s.slice(0, split).reduce((a, b) => a + b, 0) / split;
  const m2 = s.slice(split).reduce((a, b) => a + b, 0) / (s.length - split);
  if (!(m2 >= 2 * m1)) return 0.45 * h;
  return Math.min(h, Math.max(0.3 * h, (s[split - 1] + s[split]) / 2));
}

function transform(points: number[], fn: (x: number, y: number) => [number, number]): void {
  for (let i = 0; i + 4 < points.length; i += 5) [points[i], points[i + 1]] = fn(points[i], points[i + 1]);
}

/** The new point list of each stroke, in the order given. */
export function tidyHandwriting(strokes: readonly TidyInput[]): number[][] {
  const result = strokes.map((s) => smooth(s.points, s.width));
  const glyphs: Glyph[] = result
    .map((points, index) => ({ points, index }))
    .filter((g) => g.points.length >= 5)
    .map(({ points, index }) => {
      const box = boxOf(points);
      return { index, box, ...turningPoints(points, box), size: Math.max(box.right - box.left, box.bottom - box.top), large: false };
    });
  const m = median(glyphs.map((g) => g.size));
  if (!(m > 0)) return result;
  for (const g of glyphs) g.large = g.size >= 0.35 * m;

  type Line = { glyphs: Glyph[] };
  const lines: Line[] = [];
  const kept = glyphs.filter((g) => g.size <= 4 * m);
  const big = kept.filter((g) => g.large).sort((a, b) => a.box.left - b.box.left);
  for (const g of big) {
    let pick: Line | null = null;
    let best = 0.3;
    for (const line of lines) {
      const last = line.glyphs[line.glyphs.length - 1];
      if (g.box.left - last.box.right > 3 * m) continue;
      const lTop = Math.min(...line.glyphs.map((x) => x.box.top));
      const lBottom = Math.max(...line.glyphs.map((x) => x.box.bottom));
      const overlap = Math.min(lBottom, g.box.bottom) - Math.max(lTop, g.box.top);
      const ratio = overlap / Math.max(1e-9, Math.min(lBottom - lTop, g.box.bottom - g.box.top));
      if (ratio >= best) {
        best = ratio;
        pick = line;
      }
    }
    if (pick) pick.glyphs.push(g);
    else lines.push({ glyphs: [g] });
  }
  for (const g of kept.filter((x) => !x.large)) {
    let pick: Line | null = null;
    let best = Infinity;
    for (const line of lines) {
      const left = Math.min(...line.glyphs.map((x) => x.box.left));
      const right = Math.max(...line.glyphs.map((x) => x.box.right));
      const top = Math.min(...line.glyphs.map((x) => x.box.top));
      const bottom = Math.max(...line.glyphs.map((x) => x.box.bottom));
      const hd = Math.max(0, left - g.box.right, g.box.left - right);
      const vd = Math.max(0, top - g.box.bottom, g.box.top - bottom);
      const score = 4 * Math.max(0, hd - m) + vd;
      if (score < best) {
        best = score;
        pick = line;
      }
    }
    pick?.glyphs.push(g);
  }

  type Plan = { line: Line; theta: number; pivot: { x: number; y: number }; words: Array<{ glyphs: Glyph[]; drop: number; height: number }>; gaps: number[] };
  const plans: Plan[] = [];
  for (const line of lines) {
    const large = line.glyphs.filter((g) => g.large);
    const h = large.length ? median(large.map((g) => g.box.bottom - g.box.top)) : m;
    const baseline = fitBaseline(large.flatMap((g) => g.bottoms), h);
    const theta = Math.atan(baseline.slope);
    const leftmost = [...line.glyphs].sort((a, b) => a.box.left - b.box.left)[0];
    const pivot = { x: leftmost.box.left, y: at(baseline, leftmost.box.left) };
    // Deskew the line's glyphs about the pivot; word measures are taken level.
    const cos = Math.cos(-theta);
    const sin = Math.sin(-theta);
    const turn = (x: number, y: number): [number, number] => [pivot.x + (x - pivot.x) * cos - (y - pivot.y) * sin, pivot.y + (x - pivot.x) * sin + (y - pivot.y) * cos];
    for (const g of line.glyphs) {
      transform(result[g.index], turn);
      g.box = boxOf(result[g.index]);
      Object.assign(g, turningPoints(result[g.index], g.box));
    }
    const ordered = [...line.glyphs].sort((a, b) => a.box.left - b.box.left);
    const words: Glyph[][] = [];
    const gapsRaw: number[] = [];
    let right = -Infinity;
    const positive: number[] = [];
    for (const g of ordered) if (g.large) {
      const gap = g.box.left - right;
      if (right > -Infinity && gap > 0) positive.push(gap);
      right = Math.max(right, g.box.right);
    }
    const threshold = wordThreshold(positive, h);
    right = -Infinity;
    for (const g of ordered.filter((x) => x.large)) {
      const gap = g.box.left - right;
      if (right === -Infinity || gap > threshold) {
        if (right !== -Infinity) gapsRaw.push(gap);
        words.push([g]);
      } else words[words.length - 1].push(g);
      right = Math.max(right, g.box.right);
    }
    // Dots and accents move with the word they fall in.
    for (const g of ordered.filter((x) => !x.large)) {
      const cx = (g.box.left + g.box.right) / 2;
      let best = 0;
      let bestD = Infinity;
      words.forEach((w, i) => {
        const l = Math.min(...w.map((x) => x.box.left));
        const r = Math.max(...w.map((x) => x.box.right));
        const d = cx < l ? l - cx : cx > r ? cx - r : 0;
        if (d < bestD) {
          bestD = d;
          best = i;
        }
      });
      words[best]?.push(g);
    }
    const base = pivot.y;
    plans.push({
      line,
      theta,
      pivot,
      gaps: gapsRaw,
      words: words.map((w) => {
        const bottoms = w.filter((g) => g.large).flatMap((g) => g.bottoms.map((b) => b.y - base));
        const near = bottoms.filter((d) => Math.abs(d) <= 0.6 * h);
        const drop = median(near.length ? near : bottoms);
        const heights = w.filter((g) => g.large).flatMap((g) => g.tops.map((t) => base + drop - t.y)).filter((v) => v > 0.2 * h);
        return { glyphs: w, drop, height: heights.length ? median(heights) : 0 };
      }),
    });
  }
  const target = median(plans.flatMap((p) => p.words.map((w) => w.height)).filter((v) => v > 0));
  for (const plan of plans) {
    const medianGap = median(plan.gaps.filter((g) => g > 0));
    const evenGaps = plan.gaps.filter((g) => g > 0).length >= 2;
    let runX = Math.min(...plan.words.flatMap((w) => w.glyphs.map((g) => g.box.left)));
    plan.words.forEach((w, wi) => {
      const left = Math.min(...w.glyphs.map((g) => g.box.left));
      const right = Math.max(...w.glyphs.map((g) => g.box.right));
      const scale = target > 0 && w.height > 0 ? Math.min(1.15, Math.max(0.85, target / w.height)) : 1;
      const baseY = plan.pivot.y + w.drop;
      const x0 = runX;
      for (const g of w.glyphs) transform(result[g.index], (x, y) => [x0 + (x - left) * scale, baseY + (y - baseY) * scale - w.drop]);
      const gap = plan.gaps[wi];
      if (gap !== undefined) runX += (right - left) * scale + (evenGaps && gap > 0 ? (gap + medianGap) / 2 : gap);
    });
    if (Math.abs(plan.theta) > (15 * Math.PI) / 180) {
      const cos = Math.cos(plan.theta);
      const sin = Math.sin(plan.theta);
      const p = plan.pivot;
      for (const g of plan.line.glyphs) transform(result[g.index], (x, y) => [p.x + (x - p.x) * cos - (y - p.y) * sin, p.y + (x - p.x) * sin + (y - p.y) * cos]);
    }
  }
  return result;
}
