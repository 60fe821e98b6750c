// Turns a freehand stroke into a clean shape: line, arrow, polyline,
// triangle, rectangle, polygon, ellipse or circle.
import {
  bounds,
  DEG,
  dist,
  fitLine,
  intersect,
  type Line,
  lineThrough,
  median,
  pathLength,
  pointLineDistance,
  pointSegmentDistance,
  positions,
  project,
  type Pt,
  resample,
  rotatePoint,
  signedArea,
  simplify,
  wrapAngle,
} from "./geometry";

export type ShapeKind = "line" | "arrow" | "polyline" | "triangle" | "rectangle" | "polygon" | "ellipse" | "circle";
export type RecognisedShape = { kind: ShapeKind; vertices: Pt[]; rotation: number; points: number[] };
export type AngleSnapZone = { engage: number; release: number };
export type AngleSnapLevel = "off" | "light" | "normal";

export const ZONES: Record<AngleSnapLevel, AngleSnapZone | null> = {
  off: null,
  light: { engage: 1, release: 2 },
  normal: { engage: 3, release: 4 },
};

/** Whether a deviation in degrees lies inside the zone (`held`: it was engaged already). */
export function inZone(deviation: number, zone: AngleSnapZone | null, held = false): boolean {
  if (!zone) return false;
  const d = Math.abs(deviation);
  return d < zone.engage - 1e-9 || (held && d <= zone.release + 1e-9);
}

const MIN_SIZE = 56;
const SAMPLES = 128;
export const CLOSED_KINDS: ReadonlySet<ShapeKind> = new Set(["triangle", "rectangle", "polygon", "ellipse", "circle"]);

/** The deviation in degrees of an angle (radians) from its nearest multiple of `stepDeg`, and that multiple. */
function nearestMultiple(angle: number, stepDeg: number): { deviation: number; multiple: number } {
  const deg = angle / DEG;
  const multiple = Math.round(deg / stepDeg) * stepDeg;
  return { deviation: deg - multiple, multiple };
}

/** A segment within the zone of an axis becomes exactly horizontal or vertical about its midpoint. */
export function axisSnapSegment(a: Pt, b: Pt, zone: AngleSnapZone | null): [Pt, Pt] {
  const angle = Math.atan2(b.y - a.y, b.x - a.x);
  const { deviation, multiple } = nearestMultiple(angle, 90);
  if (!inZone(deviation, zone)) return [a, b];
  const len = dist(a, b);
  const mx = (a.x + b.x) / 2;
  const my = (a.y + b.y) / 2;
  const dx = Math.round(Math.cos(multiple * DEG));
  const dy = Math.round(Math.sin(multiple * DEG));
  return [
    { x: mx - (dx * len) / 2, y: my - (dy * len) / 2 },
    { x: mx + (dx * len) / 2, y: my + (dy * len) / 2 },
  ];
}

// ---- corner pruning --------------------------------------------------------

type Corners = { idx: number[]; closed: boolean };

function turning(pts: readonly Pt[], c: Corners, k: number): { angle: number; side: number } {
  const n = c.idx.length;
  if (!c.closed && (k === 0 || k === n - 1)) return { angle: 180, side: 0 };
  const p = pts[c.idx[(k - 1 + n) % n]];
  const q = pts[c.idx[k]];
  const r = pts[c.idx[(k + 1) % n]];
  const a1 = Math.atan2(q.y - p.y, q.x - p.x);
  const a2 = Math.atan2(r.y - q.y, r.x - q.x);
  const cross = (q.x - p.x) * (r.y - q.y) - (q.y - p.y) * (r.x - q.x);
  return { angle: Math.abs(wrapAngle(a2 - a1)) / DEG, side: Math.sign(cross) };
}

function prune(pts: readonly Pt[], c: Corners, D: number): void {
  const floor = c.closed ? 3 : 2;
  for (;;) {
    const n = c.idx.length;
    if (n <= floor) return;
    const turns = c.idx.map((_, k) => turning(pts, c, k));
    let smallest = -1;
    for (let k = 0; k < n; k++) if (turns[k].angle < 22 && (smallest < 0 || turns[k].angle < turns[smallest].angle)) smallest = k;
    if (smallest >= 0) {
      c.idx.splice(smallest, 1);
      continue;
    }
    const sides = c.closed ? n : n - 1;
    const len = (s: number) => dist(pts[c.idx[s]], pts[c.idx[(s + 1) % n]]);
    let pick = -1;
    for (let s = 0; s < sides; s++) {
      const L = len(s);
      const a = s;
      const b = (s + 1) % n;
      let may = L < 0.08 * D;
      if (!may) {
        const prev = c.closed || s > 0 ? len((s - 1 + sides) % sides) : Infinity;
        const next = c.closed || s < sides - 1 ? len((s + 1) % sides) : Infinity;
        may = turns[a].angle < 80 && turns[b].angle < 80 && turns[a].side === turns[b].side && L < 0.7 * Math.min(prev, next);
      }
      if (may && (pick < 0 || L < len(pick))) pick = s;
    }
    if (pick < 0) return;
    const a = pick;
    const b = (pick + 1) % n;
    const drop = turns[a].angle <= turns[b].angle ? a : b;
    if (!c.closed && (drop === 0 || drop === n - 1)) {
      // An end never goes; the inner end of the side does.
      const inner = drop === 0 ? b : a;
      if (inner === 0 || inner === n - 1) return;
      c.idx.splice(inner, 1);
    } else c.idx.splice(drop, 1);
  }
}

/** The points of side s (from corner s to the next), in order. */
function sidePoints(pts: readonly Pt[], c: Corners, s: number): Pt[] {
  const n = c.idx.length;
  const from = c.idx[s];
  const to = c.idx[(s + 1) % n];
  const out: Pt[] = [];
  if (to >= from) for (let i = from; i <= to; i++) out.push(pts[i]);
  else {
    for (let i = from; i < pts.length; i++) out.push(pts[i]);
    for (let i = 0; i <= to; i++) out.push(pts[i]);
  }
  return out;
}

function meanPoint(pts: readonly Pt[]): Pt {
  let x = 0;
  let y = 0;
  for (const p of pts) {
    x += p.x;
    y += p.y;
  }
  return { x: x / pts.length, y: y / pts.length };
}

/** The fitted line of a side, or null when the side is not straight enough. */
function fitSide(side: readonly Pt[], closed: boolean, D: number): Line | null {
  const cut = Math.floor(side.length * 0.2);
  let middle = side.slice(cut, side.length - cut);
  if (middle.length < 2) middle = [...side];
  const fitted = fitLine(middle);
  if (!fitted) return null;
  let check: Line | null = fitted;
  if (!closed) {
    const k = Math.max(1, Math.floor(side.length * 0.2));
    check = lineThrough(meanPoint(side.slice(0, k)), meanPoint(side.slice(side.length - k)));
    if (!check) return null;
  }
  const chord = dist(side[0], side[side.length - 1]);
  const limit = Math.max(0.07 * chord, 0.015 * D);
  for (const p of middle) if (pointLineDistance(p, check) > limit) return null;
  return fitted;
}

function orientLine(l: Line, from: Pt, to: Pt): Line {
  return (to.x - from.x) * l.dx + (to.y - from.y) * l.dy >= 0 ? l : { ...l, dx: -l.dx, dy: -l.dy };
}

function meanDistanceToPath(pts: readonly Pt[], vertices: readonly Pt[]): number {
  let total = 0;
  for (const p of pts) {
    let best = Infinity;
    for (let i = 1; i < vertices.length; i++) best = Math.min(best, pointSegmentDistance(p, vertices[i - 1], vertices[i]));
    total += best;
  }
  return total / pts.length;
}

// ---- tests -----------------------------------------------------------------

function lineTest(path: readonly Pt[], zone: AngleSnapZone | null): Pt[] | null {
  const a = path[0];
  const b = path[path.length - 1];
  const chord = lineThrough(a, b);
  const L = dist(a, b);
  if (!chord || L === 0) return null;
  let farthest = -Infinity;
  for (const p of path) {
    if (pointLineDistance(p, chord) > 0.06 * L) return null;
    const t = (p.x - a.x) * chord.dx + (p.y - a.y) * chord.dy;
    if (t < farthest - 0.1 * L) return null;
    farthest = Math.max(farthest, t);
  }
  const axis = fitLine(path)!;
  return axisSnapSegment(project(a, axis), project(b, axis), zone);
}

type Candidate = { kind: ShapeKind; vertices: Pt[]; rotation: number; error: number };

function polygonTest(loop: readonly Pt[], D: number, zone: AngleSnapZone | null): Candidate | null {
  const far = loop.reduce((best, p, i) => (dist(p, loop[0]) > dist(loop[best], loop[0]) ? i : best), 0);
  const first = simplify(loop, 0.04 * D, 0, far);
  const second = simplify(loop, 0.04 * D, far, loop.length - 1);
  const idx = [...first, ...second.slice(1)];
  // The loop's last point is its first again.
  if (idx.length > 1 && dist(loop[idx[idx.length - 1]], loop[0]) < 1e-9) idx.pop();
  const c: Corners = { idx: [...new Set(idx)], closed: true };
  prune(loop, c, D);
  const n = c.idx.length;
  if (n < 3 || n > 6) return null;
  const lines: Line[] = [];
  for (let s = 0; s < n; s++) {
    const l = fitSide(sidePoints(loop, c, s), true, D);
    if (!l) return null;
    lines.push(l);
  }
  const vertices: Pt[] = [];
  for (let k = 0; k < n; k++) {
    const corner = loop[c.idx[k]];
    const v = intersect(lines[(k - 1 + n) % n], lines[k]) ?? corner;
    if (dist(v, corner) > 0.25 * D) return null;
    vertices.push(v);
  }
  const closedPath = [...vertices, vertices[0]];
  const error = meanDistanceToPath(loop, closedPath);
  if (n === 4) {
    const rect = rectangleFrom(vertices, zone);
    if (rect) return { kind: "rectangle", vertices: rect.vertices, rotation: rect.rotation, error };
  }
  return { kind: n === 3 ? "triangle" : "polygon", vertices: closedPath, rotation: 0, error };
}

function rectangleFrom(vertices: Pt[], zone: AngleSnapZone | null): { vertices: Pt[]; rotation: number } | null {
  for (let k = 0; k < 4; k++) {
    const p = vertices[(k + 3) % 4];
    const q = vertices[k];
    const r = vertices[(k + 1) % 4];
    const a = Math.atan2(p.y - q.y, p.x - q.x);
    const b = Math.atan2(r.y - q.y, r.x - q.x);
    if (Math.abs(Math.abs(wrapAngle(a - b)) / DEG - 90) > 18) return null;
  }
  let sx = 0;
  let sy = 0;
  for (let k = 0; k < 4; k++) {
    const a = vertices[k];
    const b = vertices[(k + 1) % 4];
    const len = dist(a, b);
    const angle = Math.atan2(b.y - a.y, b.x - a.x);
    sx += len * Math.cos(4 * angle);
    sy += len * Math.sin(4 * angle);
  }
  let rotation = Math.atan2(sy, sx) / 4;
  if (inZone(rotation / DEG, zone)) rotation = 0;
  const c = meanPoint(vertices);
  const local = vertices.map((v) => rotatePoint(v, c, -rotation));
  const xs = local.map((p) => p.x).sort((a, b) => a - b);
  const ys = local.map((p) => p.y).sort((a, b) => a - b);
  const left = (xs[0] + xs[1]) / 2;
  const right = (xs[2] + xs[3]) / 2;
  const top = (ys[0] + ys[1]) / 2;
  const bottom = (ys[2] + ys[3]) / 2;
  const snapped = local.map((p) => ({ x: Math.abs(p.x - left) < Math.abs(p.x - right) ? left : right, y: Math.abs(p.y - top) < Math.abs(p.y - bottom) ? top : bottom }));
  const out = snapped.map((p) => (rotation === 0 ? p : rotatePoint(p, c, rotation)));
  return { vertices: [...out, out[0]], rotation };
}

type EllipseFit = { cx: number; cy: number; a: number; b: number; rotation: number; error: number };

function fitEllipse(loop: readonly Pt[]): EllipseFit | null {
  const axis = fitLine(loop);
  if (!axis) return null;
  const phi = Math.atan2(axis.dy, axis.dx);
  const c = { x: axis.x, y: axis.y };
  let s40 = 0;
  let s22 = 0;
  let s04 = 0;
  let s20 = 0;
  let s02 = 0;
  const local = loop.map((p) => rotatePoint(p, c, -phi));
  for (const p of local) {
    const u = p.x - c.x;
    const v = p.y - c.y;
    s40 += u ** 4;
    s22 += u * u * v * v;
    s04 += v ** 4;
    s20 += u * u;
    s02 += v * v;
  }
  const det = s40 * s04 - s22 * s22;
  if (!(det > 0)) return null;
  const A = (s20 * s04 - s02 * s22) / det;
  const B = (s40 * s02 - s22 * s20) / det;
  if (!(A > 0) || !(B > 0)) return null;
  const a = 1 / Math.sqrt(A);
  const b = 1 / Math.sqrt(B);
  let total = 0;
  for (const p of local) {
    const u = p.x - c.x;
    const v = p.y - c.y;
    const r = Math.hypot(u, v);
    const th = Math.atan2(v, u);
    const re = 1 / Math.sqrt(A * Math.cos(th) ** 2 + B * Math.sin(th) ** 2);
    total += Math.abs(r - re);
  }
  return { cx: c.x, cy: c.y, a, b, rotation: phi, error: total / local.length };
}

export function ellipseVertices(cx: number, cy: number, a: number, b: number, rotation: number, start: number, direction: number): Pt[] {
  const out: Pt[] = [];
  const cos = Math.cos(rotation);
  const sin = Math.sin(rotation);
  for (let i = 0; i <= 96; i++) {
    const t = start + (direction * 2 * Math.PI * i) / 96;
    const u = a * Math.cos(t);
    const v = b * Math.sin(t);
    out.push({ x: cx + u * cos - v * sin, y: cy + u * sin + v * cos });
  }
  return out;
}

function ellipseTest(loop: readonly Pt[], first: Pt, zone: AngleSnapZone | null): Candidate | null {
  const fit = fitEllipse(loop);
  if (!fit) return null;
  let { a, b, rotation } = fit;
  const ratio = Math.min(a, b) / Math.max(a, b);
  if (ratio < 0.12) return null;
  if (fit.error > 0.08 * ((a + b) / 2)) return null;
  let kind: ShapeKind = "ellipse";
  if (ratio >= 0.85) {
    kind = "circle";
    a = b = (a + b) / 2;
  }
  const { deviation, multiple } = nearestMultiple(rotation, 90);
  if (inZone(deviation, zone)) {
    if (Math.abs(multiple) % 180 === 90) [a, b] = [b, a];
    rotation = 0;
  }
  const local = rotatePoint(first, { x: fit.cx, y: fit.cy }, -rotation);
  const start = Math.atan2((local.y - fit.cy) / b, (local.x - fit.cx) / a);
  const direction = signedArea(loop) < 0 ? -1 : 1;
  return { kind, vertices: ellipseVertices(fit.cx, fit.cy, a, b, rotation, start, direction), rotation, error: fit.error };
}

function openTest(path: readonly Pt[], D: number, zone: AngleSnapZone | null): { kind: ShapeKind; vertices: Pt[] } | null {
  const c: Corners = { idx: simplify(path, 0.04 * D), closed: false };
  prune(path, c, D);
  const n = c.idx.length;
  if (n < 3) return null;
  const lines: Array<Line | null> = [];
  for (let s = 0; s < n - 1; s++) {
    const side = sidePoints(path, c, s);
    const l = fitSide(side, false, D);
    lines.push(l ? orientLine(l, side[0], side[side.length - 1]) : null);
  }
  const corners = c.idx.map((i) => path[i]);
  const vertices: Pt[] = corners.map((corner, k) => {
    const first = lines[0];
    const last = lines[n - 2];
    if (k === 0) return first ? project(corner, first) : corner;
    if (k === n - 1) return last ? project(corner, last) : corner;
    const l1 = lines[k - 1];
    const l2 = lines[k];
    return (l1 && l2 && intersect(l1, l2)) || corner;
  });
  if (n >= 4 && n <= 6) {
    const arrow = arrowFrom(vertices, zone);
    if (arrow) return { kind: "arrow", vertices: arrow };
  }
  if (n > 6 || lines.some((l) => !l)) return null;
  for (let k = 1; k < n - 1; k++) if (turning(vertices, { idx: vertices.map((_, i) => i), closed: false }, k).angle < 45) return null;
  if (meanDistanceToPath(path, vertices) > 0.01 * D) return null;
  return { kind: "polyline", vertices };
}

function arrowFrom(input: readonly Pt[], zone: AngleSnapZone | null): Pt[] | null {
  let v = [...input];
  const sideLen = (k: number) => dist(v[k], v[k + 1]);
  let longest = 0;
  for (let k = 1; k < v.length - 1; k++) if (sideLen(k) > sideLen(longest)) longest = k;
  if (longest === v.length - 2) v = v.reverse();
  else if (longest !== 0) return null;
  const [tail, tip] = axisSnapSegment(v[0], v[1], zone);
  const shaft = dist(tail, tip);
  if (shaft === 0) return null;
  const back = Math.atan2(tail.y - tip.y, tail.x - tip.x);
  const barbs: Array<{ len: number; angle: number; side: number }> = [];
  for (let k = 2; k < v.length; k++) {
    const len = dist(v[k], tip);
    if (len > 0.5 * shaft) return null;
    if (len < 0.08 * shaft) continue;
    const rel = wrapAngle(Math.atan2(v[k].y - tip.y, v[k].x - tip.x) - back);
    const angle = Math.abs(rel) / DEG;
    if (angle < 10 || angle > 80) return null;
    barbs.push({ len, angle, side: Math.sign(rel) });
  }
  if (!barbs.some((b) => b.side > 0) || !barbs.some((b) => b.side < 0)) return null;
  const len = barbs.reduce((s, b) => s + b.len, 0) / barbs.length;
  const angle = Math.min(45, Math.max(20, barbs.reduce((s, b) => s + b.angle, 0) / barbs.length)) * DEG;
  const firstSide = barbs[0].side;
  const barb = (side: number) => ({ x: tip.x + len * Math.cos(back + side * angle), y: tip.y + len * Math.sin(back + side * angle) });
  return [tail, tip, barb(firstSide), { ...tip }, barb(-firstSide)];
}

/** The shape of a freehand stroke, or null. */
export function recogniseShape(points: readonly number[], zone: AngleSnapZone | null): RecognisedShape | null {
  const pts = positions(points);
  if (pts.length < 3) return null;
  const box = bounds(pts);
  if (Math.max(box.maxX - box.minX, box.maxY - box.minY) < MIN_SIZE) return null;
  const D = Math.hypot(box.maxX - box.minX, box.maxY - box.minY);
  const path = resample(pts, SAMPLES);
  const done = (kind: ShapeKind, vertices: Pt[], rotation = 0): RecognisedShape => ({ kind, vertices, rotation, points: shapePoints(vertices, points) });

  let closeAt = -1;
  if (pathLength(path) >= 1.8 * D) {
    for (let i = Math.ceil(0.6 * (SAMPLES - 1)); i < SAMPLES; i++) {
      const d = dist(path[i], path[0]);
      if (d <= 0.25 * D && (closeAt < 0 || d < dist(path[closeAt], path[0]))) closeAt = i;
    }
  }
  const line = lineTest(path, zone);
  if (line) return done("line", line);
  if (closeAt >= 0) {
    const loop = resample(path.slice(0, closeAt + 1), SAMPLES);
    const polygon = polygonTest(loop, D, zone);
    const ellipse = ellipseTest(loop, pts[0], zone);
    let best: Candidate | null = null;
    if (polygon && ellipse) best = polygon.error <= 0.6 * ellipse.error ? polygon : ellipse;
    else best = polygon ?? ellipse;
    return best ? done(best.kind, best.vertices, best.rotation) : null;
  }
  const open = openTest(path, D, zone);
  return open ? done(open.kind, open.vertices) : null;
}

/** The new point list of a shape: evenly spaced along its edges, the stroke's pressure, tilt and pace. */
export function shapePoints(vertices: readonly Pt[], strokePoints: readonly number[]): number[] {
  const pressures: number[] = [];
  const tilts: number[] = [];
  const segments: number[] = [];
  let length = 0;
  for (let i = 0; i + 4 < strokePoints.length; i += 5) {
    pressures.push(strokePoints[i + 2]);
    tilts.push(strokePoints[i + 3]);
    if (i >= 5) {
      const d = Math.hypot(strokePoints[i] - strokePoints[i - 5], strokePoints[i + 1] - strokePoints[i - 4]);
      length += d;
      if (d > 0) segments.push(d);
    }
  }
  const pressure = median(pressures);
  const tilt = median(tilts);
  const spacing = Math.min(5, Math.max(1.5, segments.length ? median(segments) : 1.5));
  const firstTime = strokePoints.length >= 5 ? strokePoints[4] : 0;
  const lastTime = strokePoints.length >= 5 ? strokePoints[strokePoints.length - 1] : 0;
  const duration = lastTime - firstTime;
  const speed = duration > 0 ? length / duration : 0;
  const out: number[] = [];
  let walked = 0;
  const time = () => (speed > 0 ? firstTime + walked / speed : firstTime);
  for (let k = 0; k + 1 < vertices.length; k++) {
    const a = vertices[k];
    const b = vertices[k + 1];
    const len = dist(a, b);
    const steps = Math.max(1, Math.ceil(len / spacing));
    for (let s = 0; s < steps; s++) {
      const t = s / steps;
      out.push(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, pressure, tilt, time());
      walked += len / steps;
    }
  }
  const last = vertices[vertices.length - 1];
  if (last) out.push(last.x, last.y, pressure, tilt, time());
  return out;
}

/** A stroke whose points already form an exact shape (one snapped earlier), or null. */
export function recogniseDrawnShape(points: readonly number[]): RecognisedShape | null {
  const pts = positions(points);
  if (pts.length < 2) return null;
  const box = bounds(pts);
  if (Math.max(box.maxX - box.minX, box.maxY - box.minY) < MIN_SIZE) return null;
  const kept = simplify(pts, 1);
  const spaced = kept.every((k, i) => i === 0 || k - kept[i - 1] >= 2);
  const keep = (kind: ShapeKind, vertices: Pt[], rotation = 0): RecognisedShape => ({ kind, vertices, rotation, points: [...points] });
  if (spaced) {
    const v = kept.map((k) => pts[k]);
    const tooClose = v.some((p, i) => i > 0 && dist(p, v[i - 1]) < 2);
    if (!tooClose) {
      if (v.length === 2) return keep("line", v);
      const n = v.length - 1;
      if (dist(v[0], v[n]) <= 2 && n >= 3 && n <= 6) {
        v[n] = { ...v[0] };
        if (n === 3) return keep("triangle", v);
        if (n === 4) {
          let square = true;
          for (let k = 0; k < 4; k++) {
            const p = v[(k + 3) % 4];
            const q = v[k];
            const r = v[k + 1];
            const angle = Math.abs(wrapAngle(Math.atan2(p.y - q.y, p.x - q.x) - Math.atan2(r.y - q.y, r.x - q.x))) / DEG;
            if (Math.abs(angle - 90) > 1) square = false;
          }
          if (square) {
            const first = Math.atan2(v[1].y - v[0].y, v[1].x - v[0].x);
            return keep("rectangle", v, first - Math.round(first / (Math.PI / 2)) * (Math.PI / 2));
          }
        }
        return keep("polygon", v);
      }
      if (v.length === 5 && dist(v[1], v[3]) <= 2) {
        const shaft = dist(v[0], v[1]);
        if (dist(v[1], v[2]) < shaft && dist(v[3], v[4]) < shaft) return keep("arrow", v);
      }
      if (v.length <= 6 && dist(v[0], v[v.length - 1]) > 2) return keep("polyline", v);
    }
  }
  if (kept.length > 7) {
    const found = recogniseShape(points, null);
    if (found && (found.kind === "ellipse" || found.kind === "circle")) {
      const outline = found.vertices;
      if (pts.every((p) => meanDistanceToPath([p], outline) <= 1)) return keep(found.kind, outline, found.rotation);
    }
  }
  return null;
}
