// Small plane geometry shared by shape recognition, its handles and tidy.
export type Pt = { x: number; y: number };
/** A line through `p` with unit direction (dx, dy). */
export type Line = { x: number; y: number; dx: number; dy: number };

export const DEG = Math.PI / 180;

export function dist(a: Pt, b: Pt): number {
  return Math.hypot(a.x - b.x, a.y - b.y);
}

/** Positions of a flat point list (stride 5), with consecutive duplicates dropped. */
export function positions(points: readonly number[]): Pt[] {
  const out: Pt[] = [];
  for (let i = 0; i + 4 < points.length; i += 5) {
    const p = { x: points[i], y: points[i + 1] };
    const last = out[out.length - 1];
    if (last && last.x === p.x && last.y === p.y) continue;
    out.push(p);
  }
  return out;
}

export function bounds(pts: readonly Pt[]): { minX: number; minY: number; maxX: number; maxY: number } {
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  for (const p of pts) {
    minX = Math.min(minX, p.x);
    minY = Math.min(minY, p.y);
    maxX = Math.max(maxX, p.x);
    maxY = Math.max(maxY, p.y);
  }
  return { minX, minY, maxX, maxY };
}

export function pathLength(pts: readonly Pt[]): number {
  let n = 0;
  for (let i = 1; i < pts.length; i++) n += dist(pts[i - 1], pts[i]);
  return n;
}

/** `count` points evenly spaced by arc length. */
export function resample(pts: readonly Pt[], count: number): Pt[] {
  if (pts.length === 0) return [];
  const total = pathLength(pts);
  if (total === 0 || pts.length === 1) return Array.from({ length: count }, () => ({ ...pts[0] }));
  const step = total / (count - 1);
  const out: Pt[] = [{ ...pts[0] }];
  let walked = 0;
  let i = 1;
  let prev = pts[0];
  let target = step;
  while (out.length < count - 1 && i < pts.length) {
    const seg = dist(prev, pts[i]);
    if (walked + seg >= target && seg > 0) {
      const t = (target - walked) / seg;
      const p = { x: prev.x + (pts[i].x - prev.x) * t, y: prev.y + (pts[i].y - prev.y) * t };
      out.push(p);
      walked = target;
      prev = p;
      target += step;
    } else {
      walked += seg;
      prev = pts[i];
      i++;
    }
  }
  while (out.length < count) out.push({ ...pts[pts.length - 1] });
  return out;
}

export function pointLineDistance(p: Pt, l: Line): number {
  return Math.abs((p.x - l.x) * l.dy - (p.y - l.y) * l.dx);
}

export function pointSegmentDistance(p: Pt, a: Pt, b: Pt): number {
  const vx = b.x - a.x;
  const vy = b.y - a.y;
  const len2 = vx * vx + vy * vy;
  if (len2 === 0) return dist(p, a);
  const t = Math.max(0, Math.min(1, ((p.x - a.x) * vx + (p.y - a.y) * vy) / len2));
  return Math.hypot(p.x - (a.x + t * vx), p.y - (a.y + t * vy));
}

export function project(p: Pt, l: Line): Pt {
  const t = (p.x - l.x) * l.dx + (p.y - l.y) * l.dy;
  return { x: l.x + t * l.dx, y: l.y + t * l.dy };
}

/** The least-squares axis through the centroid; null for fewer than two points. */
export function fitLine(pts: readonly Pt[]): Line | null {
  if (pts.length < 2) return null;
  let cx = 0;
  let cy = 0;
  for (const p of pts) {
    cx += p.x;
    cy += p.y;
  }
  cx /= pts.length;
  cy /= pts.length;
  let sxx = 0;
  let syy = 0;
  let sxy = 0;
  for (const p of pts) {
    sxx += (p.x - cx) ** 2;
    syy += (p.y - cy) ** 2;
    sxy += (p.x - cx) * (p.y - cy);
  }
  const a = 0.5 * Math.atan2(2 * sxy, sxx - syy);
  return { x: cx, y: cy, dx: Math.cos(a), dy: Math.sin(a) };
}

export function lineThrough(a: Pt, b: Pt): Line | null {
  const len = dist(a, b);
  if (len === 0) return null;
  return { x: a.x, y: a.y, dx: (b.x - a.x) / len, dy: (b.y - a.y) / len };
}

/** Where two lines meet; null when they are closer to parallel than `minAngle`. */
export function intersect(a: Line, b: Line, minAngle = 15 * DEG): Pt | null {
  const cross = a.dx * b.dy - a.dy * b.dx;
  if (Math.abs(cross) < Math.sin(minAngle)) return null;
  const t = ((b.x - a.x) * b.dy - (b.y - a.y) * b.dx) / cross;
  return { x: a.x + t * a.dx, y: a.y + t * a.dy };
}

/** Douglas–Peucker: the indices kept, ends included. */
export function simplify(pts: readonly Pt[], tolerance: number, from = 0, to = pts.length - 1): number[] {
  if (to <= from) return [from];
  const keep = new Set<number>([from, to]);
  const stack: Array<[number, number]> = [[from, to]];
  while (stack.length) {
    const [s, e] = stack.pop()!;
    let best = -1;
    let bestD = tolerance;
    for (let i = s + 1; i < e; i++) {
      const d = pointSegmentDistance(pts[i], pts[s], pts[e]);
      if (d > bestD) {
        bestD = d;
        best = i;
      }
    }
    if (best >= 0) {
      keep.add(best);
      stack.push([s, best], [best, e]);
    }
  }
  return [...keep].sort((a, b) => a - b);
}

/** Angle in radians normalised to (−π, π]. */
export function wrapAngle(a: number): number {
  let r = a % (2 * Math.PI);
  if (r <= -Math.PI) r += 2 * Math.PI;
  if (r > Math.PI) r -= 2 * Math.PI;
  return r;
}

export function median(values: readonly number[]): number {
  if (values.length === 0) return 0;
  // A typed copy sorts numerically without a comparator call per step: this
  // runs over the 2,000 samples of a held stroke while the pen waits.
  const s = Float64Array.from(values).sort();
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
}

export function rotatePoint(p: Pt, c: Pt, angle: number): Pt {
  const cos = Math.cos(angle);
  const sin = Math.sin(angle);
  return { x: c.x + (p.x - c.x) * cos - (p.y - c.y) * sin, y: c.y + (p.x - c.x) * sin + (p.y - c.y) * cos };
}

/** Shoelace area (positive when the path turns from +x towards +y). */
export function signedArea(pts: readonly Pt[]): number {
  let a = 0;
  for (let i = 0; i < pts.length; i++) {
    const p = pts[i];
    const q = pts[(i + 1) % pts.length];
    a += p.x * q.y - q.x * p.y;
  }
  return a / 2;
}
