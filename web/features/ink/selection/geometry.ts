// Pure geometry of ink selection: the lasso's choice, the handles of the
// box, resize and rotation previews, and the straightening angle.
import type { InkStrokeRecord } from "../client";
import type { Rect } from "../paint";
import { strokeHit } from "../router";
import { inZone, type AngleSnapZone } from "../shapes/recognise";

export const TAP_DIAGONAL = 6;
export const MIN_LASSO_AREA = 150;
export const ROTATE_OFFSET = 28;
export const MIN_RESIZE = 8;
export const DUPLICATE_OFFSET = 24;

/** Where the rotate handle sits: above the box, or below it when above would be off the top. */
export function rotateHandle(box: Rect): { x: number; y: number } {
  const above = box.y - ROTATE_OFFSET;
  return { x: box.x + box.width / 2, y: above < 7 ? box.y + box.height + ROTATE_OFFSET : above };
}

export type Corner = { x: number; y: number; anchorX: number; anchorY: number; cursor: "nwse-resize" | "nesw-resize" };

export function boxCorners(box: Rect): Corner[] {
  const l = box.x;
  const t = box.y;
  const r = box.x + box.width;
  const b = box.y + box.height;
  return [
    { x: l, y: t, anchorX: r, anchorY: b, cursor: "nwse-resize" },
    { x: r, y: t, anchorX: l, anchorY: b, cursor: "nesw-resize" },
    { x: r, y: b, anchorX: l, anchorY: t, cursor: "nwse-resize" },
    { x: l, y: b, anchorX: r, anchorY: t, cursor: "nesw-resize" },
  ];
}

function edges(path: readonly number[]): Array<[number, number, number, number]> {
  const n = path.length >> 1;
  const out: Array<[number, number, number, number]> = [];
  for (let i = 0; i < n; i++) {
    const j = (i + 1) % n;
    out.push([path[2 * i], path[2 * i + 1], path[2 * j], path[2 * j + 1]]);
  }
  return out;
}

/** The heights at which two non-adjacent edges cross; empty for a simple path. */
function crossingHeights(path: readonly number[]): number[] {
  const e = edges(path);
  const out: number[] = [];
  for (let i = 0; i < e.length; i++)
    for (let j = i + 2; j < e.length; j++) {
      if (i === 0 && j === e.length - 1) continue;
      const [ax, ay, bx, by] = e[i];
      const [cx, cy, dx, dy] = e[j];
      const den = (bx - ax) * (dy - cy) - (by - ay) * (dx - cx);
      if (den === 0) continue;
      const t = ((cx - ax) * (dy - cy) - (cy - ay) * (dx - cx)) / den;
      const u = ((cx - ax) * (by - ay) - (cy - ay) * (bx - ax)) / den;
      if (t > 0 && t < 1 && u > 0 && u < 1) out.push(ay + t * (by - ay));
    }
  return out;
}

/** The enclosed area: shoelace for a simple path, non-zero winding by scan bands for a self-crossing one. */
export function lassoArea(path: readonly number[]): number {
  const n = path.length >> 1;
  if (n < 3) return 0;
  const crossings = crossingHeights(path);
  if (crossings.length === 0) {
    let a = 0;
    for (const [x0, y0, x1, y1] of edges(path)) a += x0 * y1 - x1 * y0;
    return Math.abs(a) / 2;
  }
  const heights = [...new Set([...crossings, ...path.filter((_, i) => i % 2 === 1)])].sort((a, b) => a - b);
  const e = edges(path);
  let area = 0;
  for (let k = 0; k + 1 < heights.length; k++) {
    const y0 = heights[k];
    const y1 = heights[k + 1];
    if (y1 <= y0) continue;
    const y = (y0 + y1) / 2;
    const hits: Array<{ x: number; w: number }> = [];
    for (const [ax, ay, bx, by] of e) {
      if ((ay <= y && by > y) || (by <= y && ay > y)) hits.push({ x: ax + ((y - ay) / (by - ay)) * (bx - ax), w: by > ay ? 1 : -1 });
    }
    hits.sort((a, b) => a.x - b.x);
    let winding = 0;
    for (let i = 0; i < hits.length; i++) {
      winding += hits[i].w;
      if (winding !== 0 && i + 1 < hits.length) area += (hits[i + 1].x - hits[i].x) * (y1 - y0);
    }
  }
  return area;
}

export function insideNonZero(path: readonly number[], x: number, y: number): boolean {
  let winding = 0;
  for (const [ax, ay, bx, by] of edges(path)) {
    if (ay <= y) {
      if (by > y && (bx - ax) * (y - ay) - (x - ax) * (by - ay) > 0) winding++;
    } else if (by <= y && (bx - ax) * (y - ay) - (x - ax) * (by - ay) < 0) winding--;
  }
  return winding !== 0;
}

function pathBounds(path: readonly number[]): { x0: number; y0: number; x1: number; y1: number } {
  let x0 = Infinity;
  let y0 = Infinity;
  let x1 = -Infinity;
  let y1 = -Infinity;
  for (let i = 0; i + 1 < path.length; i += 2) {
    x0 = Math.min(x0, path[i]);
    x1 = Math.max(x1, path[i]);
    y0 = Math.min(y0, path[i + 1]);
    y1 = Math.max(y1, path[i + 1]);
  }
  return { x0, y0, x1, y1 };
}

export function pathDiagonal(path: readonly number[]): number {
  const { x0, y0, x1, y1 } = pathBounds(path);
  return x1 >= x0 ? Math.hypot(x1 - x0, y1 - y0) : 0;
}

/** The strokes a lasso path chooses: half inside a loop, or touched by a thin path. */
export function lassoChoose(strokes: readonly InkStrokeRecord[], path: readonly number[]): InkStrokeRecord[] {
  if (lassoArea(path) >= MIN_LASSO_AREA) {
    const { x0, y0, x1, y1 } = pathBounds(path);
    return strokes.filter((s) => {
      if (s.maxX < x0 || s.minX > x1 || s.maxY < y0 || s.minY > y1) return false;
      const n = Math.floor(s.points.length / 5);
      let inside = 0;
      for (let i = 0; i < n; i++) if (insideNonZero(path, s.points[i * 5], s.points[i * 5 + 1])) inside++;
      return n > 0 && inside * 2 >= n;
    });
  }
  return strokes.filter((s) => {
    for (let i = 0; i + 1 < path.length; i += 2) if (strokeHit(s, path[i], path[i + 1], 6)) return true;
    return false;
  });
}

export function mapPoints(points: readonly number[], fn: (x: number, y: number) => [number, number]): number[] {
  const out = [...points];
  for (let i = 0; i + 4 < out.length; i += 5) [out[i], out[i + 1]] = fn(points[i], points[i + 1]);
  return out;
}

export type Resize = { anchorX: number; anchorY: number; spanX: number; spanY: number; uniform: boolean };

/** The scale of a resize drag: never below 8 units across, the larger of both when uniform. */
export function resizeScale(r: Resize, toX: number, toY: number): { sx: number; sy: number } {
  const axis = (to: number, anchor: number, span: number) => {
    if (span === 0) return 1;
    const s = (to - anchor) / span;
    const min = MIN_RESIZE / Math.abs(span);
    return Math.abs(s) < min ? (s < 0 ? -min : min) : s;
  };
  let sx = axis(toX, r.anchorX, r.spanX);
  let sy = axis(toY, r.anchorY, r.spanY);
  if (r.uniform) {
    const m = Math.max(r.spanX !== 0 ? Math.abs(sx) : 0, r.spanY !== 0 ? Math.abs(sy) : 0);
    if (r.spanX !== 0) sx = Math.sign(sx) * m;
    if (r.spanY !== 0) sy = Math.sign(sy) * m;
  }
  return { sx, sy };
}

/** The rotation of a drag in degrees: snapped to 15° steps inside the zone, holding a target until its release angle. */
export function snapRotation(raw: number, zone: AngleSnapZone | null, held: number | null): { angle: number; target: number | null } {
  let a = ((((raw + 180) % 360) + 360) % 360) - 180;
  if (a === -180) a = 180;
  if (!zone) return { angle: a, target: null };
  if (held !== null && inZone(a - held, zone, true)) return { angle: held, target: held };
  const nearest = Math.round(a / 15) * 15;
  if (inZone(a - nearest, zone)) return { angle: nearest, target: nearest };
  return { angle: a, target: null };
}

export function rotationMark(angle: number, target: number | null): string {
  const text = `${Math.round(angle)}°`;
  if (target === null) return text;
  return text + (target % 90 === 0 ? " ⟂" : " ∠");
}

/** The turn (radians) that lays the selected points along a direction, or null when they have no main direction. */
export function alignRotation(strokes: readonly { points: readonly number[] }[], direction: "horizontal" | "vertical"): number | null {
  let n = 0;
  let mx = 0;
  let my = 0;
  for (const s of strokes)
    for (let i = 0; i + 4 < s.points.length; i += 5) {
      mx += s.points[i];
      my += s.points[i + 1];
      n++;
    }
  if (n < 2) return null;
  mx /= n;
  my /= n;
  let sxx = 0;
  let syy = 0;
  let sxy = 0;
  for (const s of strokes)
    for (let i = 0; i + 4 < s.points.length; i += 5) {
      sxx += (s.points[i] - mx) ** 2;
      syy += (s.points[i + 1] - my) ** 2;
      sxy += (s.points[i] - mx) * (s.points[i + 1] - my);
    }
  sxx /= n;
  syy /= n;
  sxy /= n;
  const diff = Math.sqrt((sxx - syy) ** 2 + 4 * sxy * sxy);
  if (diff < 1e-8) return null;
  const theta = 0.5 * Math.atan2(2 * sxy, sxx - syy);
  let r = (direction === "horizontal" ? 0 : Math.PI / 2) - theta;
  r -= Math.round(r / Math.PI) * Math.PI;
  return r;
}
