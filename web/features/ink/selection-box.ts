// The padded box drawn around selected strokes, with its handles on it.
import type { InkStrokeRecord } from "./client";
import type { Rect } from "./paint";
import { toolStyle } from "./pens";

const PADDING = 8;
/** Shorter sides are widened to this, so a dot still has room for its handles. */
const MIN_SIDE = 40;

type BoxedStroke = Pick<InkStrokeRecord, "tool" | "ribbon" | "width" | "minX" | "minY" | "maxX" | "maxY">;

function padAxis(min: number, max: number): [number, number] {
  let lo = min - PADDING;
  let hi = max + PADDING;
  if (hi - lo < MIN_SIDE) {
    const grow = (MIN_SIDE - (hi - lo)) / 2;
    lo -= grow;
    hi += grow;
  }
  return [lo, hi];
}

/** The strokes' boxes, each widened by its half drawn width, padded; null for none. */
export function selectionBox(strokes: Iterable<BoxedStroke>): Rect | null {
  let x0 = Infinity;
  let y0 = Infinity;
  let x1 = -Infinity;
  let y1 = -Infinity;
  for (const s of strokes) {
    const half = (s.width * toolStyle(s.tool, s.ribbon).sizeScale) / 2;
    x0 = Math.min(x0, s.minX - half);
    y0 = Math.min(y0, s.minY - half);
    x1 = Math.max(x1, s.maxX + half);
    y1 = Math.max(y1, s.maxY + half);
  }
  if (!(x1 >= x0 && y1 >= y0)) return null;
  const [left, right] = padAxis(x0, x1);
  const [top, bottom] = padAxis(y0, y1);
  return { x: left, y: top, width: right - left, height: bottom - top };
}

export function sameBox(a: Rect | null, b: Rect | null): boolean {
  if (a === b) return true;
  if (!a || !b) return false;
  return a.x === b.x && a.y === b.y && a.width === b.width && a.height === b.height;
}
