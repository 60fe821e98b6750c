// The handles of a clean shape, dragging them with guides, and vertex removal.
import { DEG, dist, type Pt, rotatePoint, wrapAngle } from "./geometry";
import { type AngleSnapZone, ellipseVertices, inZone, type RecognisedShape, shapePoints } from "./recognise";

export type ShapeHandles = { handles: Pt[]; segments: Array<[Pt, Pt]>; closing: [Pt, Pt] | null };
export type GuideKind = "square" | "diagonal";
export type Guide = { from: Pt; angle: number; kind: GuideKind; to: Pt };
export type Anchor = Pt & { across?: Pt };
export type Measure =
  | { kind: "segment"; from: Pt; to: Pt; angle: number; length: number; snapped: GuideKind | null }
  | { kind: "box"; width: number; height: number };

function centre(shape: RecognisedShape): Pt {
  const v = shape.vertices;
  const n = v.length - 1;
  let x = 0;
  let y = 0;
  for (let i = 0; i < n; i++) {
    x += v[i].x;
    y += v[i].y;
  }
  return { x: x / n, y: y / n };
}

/** The four corners of an ellipse's box in its own frame, in drawing order around it. */
function ellipseBox(shape: RecognisedShape): Pt[] {
  const c = centre(shape);
  const local = shape.vertices.map((p) => rotatePoint(p, c, -shape.rotation));
  let a = 0;
  let b = 0;
  for (const p of local) {
    a = Math.max(a, Math.abs(p.x - c.x));
    b = Math.max(b, Math.abs(p.y - c.y));
  }
  return [
    { x: c.x - a, y: c.y - b },
    { x: c.x + a, y: c.y - b },
    { x: c.x + a, y: c.y + b },
    { x: c.x - a, y: c.y + b },
  ].map((p) => rotatePoint(p, c, shape.rotation));
}

function pairs(v: readonly Pt[]): Array<[Pt, Pt]> {
  const out: Array<[Pt, Pt]> = [];
  for (let i = 1; i < v.length; i++) out.push([v[i - 1], v[i]]);
  return out;
}

export function shapeHandles(shape: RecognisedShape): ShapeHandles {
  const v = shape.vertices;
  switch (shape.kind) {
    case "line":
      return { handles: [v[0], v[1]], segments: [[v[0], v[1]]], closing: null };
    case "arrow":
      return { handles: [v[0], v[1]], segments: [[v[0], v[1]], [v[1], v[2]], [v[3], v[4]]], closing: null };
    case "polyline":
      return { handles: [...v], segments: pairs(v), closing: null };
    case "ellipse":
    case "circle": {
      const box = ellipseBox(shape);
      return { handles: box, segments: pairs([...box, box[0]]), closing: null };
    }
    default: {
      const all = pairs(v);
      return { handles: v.slice(0, -1), segments: all.slice(0, -1), closing: all[all.length - 1] };
    }
  }
}

/** The nearest handle within maxDistance; the last of equal distances wins. */
export function nearestHandle(handles: readonly Pt[], point: Pt, maxDistance: number): number | null {
  let best: number | null = null;
  let bestD = Infinity;
  handles.forEach((h, i) => {
    const d = dist(h, point);
    if (d <= maxDistance && d <= bestD) {
      best = i;
      bestD = d;
    }
  });
  return best;
}

function sameDirection(a: number, b: number): boolean {
  return Math.abs(wrapAngle(a - b)) < 1e-6;
}

export function snapToGuides(
  point: Pt,
  anchors: readonly Anchor[],
  options: { zone: AngleSnapZone | null; held?: readonly Guide[] },
): { point: Pt; guides: Guide[]; snapped: GuideKind | null } {
  const { zone } = options;
  if (!zone) return { point, guides: [], snapped: null };
  const held = options.held ?? [];
  const found: Array<{ guide: Guide; off: number }> = [];
  for (const anchor of anchors) {
    if (dist(anchor, point) < 1.5) continue;
    const dir = Math.atan2(point.y - anchor.y, point.x - anchor.x);
    const step = Math.round(dir / (45 * DEG));
    const candidates: Array<{ angle: number; kind: GuideKind }> = [{ angle: step * 45 * DEG, kind: step % 2 === 0 ? "square" : "diagonal" }];
    if (anchor.across && dist(anchor, anchor.across) >= 1.5) {
      const base = Math.atan2(anchor.across.y - anchor.y, anchor.across.x - anchor.x);
      candidates.push({ angle: base + Math.PI / 2, kind: "square" }, { angle: base - Math.PI / 2, kind: "square" });
    }
    let best: { guide: Guide; off: number } | null = null;
    for (const c of candidates) {
      const off = Math.abs(wrapAngle(dir - c.angle)) / DEG;
      const wasHeld = held.some((g) => g.from.x === anchor.x && g.from.y === anchor.y && sameDirection(g.angle, c.angle));
      if (!inZone(off, zone, wasHeld)) continue;
      if (!best || off < best.off) best = { guide: { from: { x: anchor.x, y: anchor.y }, angle: c.angle, kind: c.kind, to: point }, off };
    }
    if (best) found.push(best);
  }
  found.sort((a, b) => a.off - b.off);
  const onGuide = (g: Guide): Pt => {
    const d = dist(g.from, point);
    return { x: g.from.x + d * Math.cos(g.angle), y: g.from.y + d * Math.sin(g.angle) };
  };
  if (found.length >= 2) {
    const [a, b] = found;
    const apart = Math.abs(wrapAngle(a.guide.angle - b.guide.angle)) / DEG;
    const parallel = Math.min(apart, 180 - apart) < 15;
    if (!parallel) {
      const ca = Math.cos(a.guide.angle);
      const sa = Math.sin(a.guide.angle);
      const cb = Math.cos(b.guide.angle);
      const sb = Math.sin(b.guide.angle);
      const cross = ca * sb - sa * cb;
      const t = ((b.guide.from.x - a.guide.from.x) * sb - (b.guide.from.y - a.guide.from.y) * cb) / cross;
      const p = { x: a.guide.from.x + t * ca, y: a.guide.from.y + t * sa };
      return { point: p, guides: [{ ...a.guide, to: p }, { ...b.guide, to: p }], snapped: a.guide.kind };
    }
  }
  if (found.length >= 1) {
    const p = onGuide(found[0].guide);
    return { point: p, guides: [{ ...found[0].guide, to: p }], snapped: found[0].guide.kind };
  }
  return { point, guides: [], snapped: null };
}

export function segmentMeasure(from: Pt, to: Pt, snapped: GuideKind | null): Measure {
  const deg = Math.round(Math.atan2(-(to.y - from.y), to.x - from.x) / DEG);
  return { kind: "segment", from, to, angle: ((deg % 360) + 360) % 360, length: dist(from, to), snapped };
}

export type HandleDrag = { shape: RecognisedShape; handle: number; guides: Guide[]; measure: Measure };

export function dragShapeHandle(
  shape: RecognisedShape,
  handle: number,
  pointer: Pt,
  sourcePoints: readonly number[],
  options: { zone: AngleSnapZone | null; held?: readonly Guide[] },
): HandleDrag {
  const v = shape.vertices.map((p) => ({ ...p }));
  const make = (vertices: Pt[], guides: Guide[], measure: Measure, rotation = shape.rotation): HandleDrag => ({
    shape: { kind: shape.kind, vertices, rotation, points: shapePoints(vertices, sourcePoints) },
    handle,
    guides,
    measure,
  });
  if (shape.kind === "line" || shape.kind === "arrow") {
    const fixed = v[handle === 0 ? 1 : 0];
    const snap = snapToGuides(pointer, [fixed], options);
    if (shape.kind === "line") {
      v[handle === 0 ? 0 : 1] = snap.point;
      return make(v, snap.guides, segmentMeasure(fixed, snap.point, snap.snapped));
    }
    const oldTail = v[0];
    const oldTip = v[1];
    const tail = handle === 0 ? snap.point : oldTail;
    const tip = handle === 1 ? snap.point : oldTip;
    const turn = Math.atan2(tip.y - tail.y, tip.x - tail.x) - Math.atan2(oldTip.y - oldTail.y, oldTip.x - oldTail.x);
    const barb = (p: Pt) => {
      const r = rotatePoint(p, oldTip, turn);
      return { x: r.x + tip.x - oldTip.x, y: r.y + tip.y - oldTip.y };
    };
    return make([tail, tip, barb(v[2]), { ...tip }, barb(v[4])], snap.guides, segmentMeasure(fixed, snap.point, snap.snapped));
  }
  if (shape.kind === "polyline" || shape.kind === "triangle" || shape.kind === "polygon") {
    const closed = shape.kind !== "polyline";
    const n = closed ? v.length - 1 : v.length;
    const at = (k: number): Pt | undefined => (closed ? v[((k % n) + n) % n] : v[k]);
    const anchors: Anchor[] = [];
    const prev = at(handle - 1);
    const next = at(handle + 1);
    if (prev) anchors.push({ ...prev, across: at(handle - 2) });
    if (next) anchors.push({ ...next, across: at(handle + 2) });
    const snap = snapToGuides(pointer, anchors, options);
    v[handle] = snap.point;
    if (closed && handle === 0) v[n] = { ...snap.point };
    const from = anchors[0] ?? snap.point;
    return make(v, snap.guides, segmentMeasure({ x: from.x, y: from.y }, snap.point, snap.snapped));
  }
  // A box drag in the shape's own frame: the opposite corner stays.
  const corners = shape.kind === "rectangle" ? v.slice(0, 4) : shapeHandles(shape).handles;
  const c = { x: 0, y: 0 };
  const local = (p: Pt) => rotatePoint(p, c, -shape.rotation);
  const anchor = local(corners[(handle + 2) % 4]);
  const grabbed = local(corners[handle]);
  const to = local(pointer);
  const scale = (p: number, h: number, a: number) => (Math.abs(h - a) < 1.5 ? 1 : (p - a) / (h - a));
  let sx = scale(to.x, grabbed.x, anchor.x);
  let sy = scale(to.y, grabbed.y, anchor.y);
  if (shape.kind === "circle") {
    const m = Math.max(Math.abs(sx), Math.abs(sy));
    sx = Math.sign(sx || 1) * m;
    sy = Math.sign(sy || 1) * m;
  }
  const moved = v.map((p) => {
    const q = local(p);
    return rotatePoint({ x: anchor.x + (q.x - anchor.x) * sx, y: anchor.y + (q.y - anchor.y) * sy }, c, shape.rotation);
  });
  const width = Math.abs((grabbed.x - anchor.x) * sx);
  const height = Math.abs((grabbed.y - anchor.y) * sy);
  return make(moved, [], { kind: "box", width, height });
}

export function canRemoveVertex(shape: RecognisedShape, handle: number): "ok" | "minimum" | "unsupported" {
  if (shape.kind === "polyline") return handle >= 0 && handle < shape.vertices.length ? "ok" : "unsupported";
  if (shape.kind === "triangle" || shape.kind === "polygon") return shape.vertices.length - 1 > 3 ? "ok" : "minimum";
  return "unsupported";
}

export function removeVertex(shape: RecognisedShape, handle: number, points: readonly number[]): RecognisedShape | null {
  if (canRemoveVertex(shape, handle) !== "ok") return null;
  if (shape.kind === "polyline") {
    const v = shape.vertices.filter((_, i) => i !== handle);
    return { kind: v.length === 2 ? "line" : "polyline", vertices: v, rotation: 0, points: shapePoints(v, points) };
  }
  const ring = shape.vertices.slice(0, -1).filter((_, i) => i !== handle);
  const v = [...ring, { ...ring[0] }];
  return { kind: ring.length === 3 ? "triangle" : "polygon", vertices: v, rotation: 0, points: shapePoints(v, points) };
}

export { ellipseVertices };
