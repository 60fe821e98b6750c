// The plain arithmetic of the PDF column, its thumbnails and its boxes.
import type { PdfPageSize } from "./client";

export const PAGE_GAP = 32;
export const ZOOM_SETTLE_MS = 120;
export const PREFETCH_AHEAD = 4;
export const PREFETCH_BEHIND = 1;

export type ColumnLayout = { tops: number[]; widths: number[]; heights: number[]; width: number; height: number };

/** Page boxes at `zoom`: each top, and one more entry for the column's height. */
export function columnLayout(sizes: readonly PdfPageSize[], zoom: number): ColumnLayout {
  const tops: number[] = [];
  const widths: number[] = [];
  const heights: number[] = [];
  let y = PAGE_GAP;
  let width = 0;
  for (const s of sizes) {
    const w = Math.round(s.width * zoom);
    const h = Math.round(s.height * zoom);
    tops.push(y);
    widths.push(w);
    heights.push(h);
    width = Math.max(width, w);
    y += h + PAGE_GAP;
  }
  tops.push(y);
  return { tops, widths, heights, width, height: y };
}

export type VisibleRange = { first: number; last: number; prominent: number };

export function visibleRange(layout: ColumnLayout, scrollTop: number, viewportHeight: number): VisibleRange {
  const bottom = scrollTop + viewportHeight;
  let first = -1;
  let last = -1;
  let prominent = 0;
  let best = 0;
  for (let i = 0; i < layout.heights.length; i++) {
    const top = layout.tops[i];
    const end = top + layout.heights[i];
    if (end <= scrollTop || top >= bottom) continue;
    if (first < 0) first = i;
    last = i;
    const shown = Math.min(end, bottom) - Math.max(top, scrollTop);
    if (shown > best) {
      best = shown;
      prominent = i;
    }
  }
  if (first < 0) return { first: 0, last: 0, prominent: 0 };
  return { first, last, prominent };
}

/** The pages asked to be visible: the prominent one first, then the range in order. */
export function visiblePages(range: VisibleRange, pageCount: number): number[] {
  if (pageCount === 0) return [];
  const list = [range.prominent];
  for (let i = range.first; i <= range.last; i++) if (i !== range.prominent) list.push(i);
  return list;
}

export function prefetchPages(range: VisibleRange, direction: 1 | -1, pageCount: number, settled: boolean): number[] {
  if (!settled || pageCount === 0) return [];
  const out: number[] = [];
  const ahead = (from: number, step: number, n: number) => {
    for (let k = 1; k <= n; k++) {
      const p = from + step * k;
      if (p >= 0 && p < pageCount) out.push(p);
    }
  };
  if (direction > 0) {
    ahead(range.last, 1, PREFETCH_AHEAD);
    ahead(range.first, -1, PREFETCH_BEHIND);
  } else {
    ahead(range.first, -1, PREFETCH_AHEAD);
    ahead(range.last, 1, PREFETCH_BEHIND);
  }
  return out;
}

/** The page the column is reading and how far into it, from a scroll top. */
export function readingPositionAt(layout: ColumnLayout, scrollTop: number): { page: number; offset: number } {
  let page = 0;
  for (let i = 0; i < layout.heights.length; i++) if (layout.tops[i] <= scrollTop) page = i;
  if (layout.heights.length === 0) return { page: 0, offset: 0 };
  const offset = (scrollTop - layout.tops[page]) / Math.max(1, layout.heights[page]);
  return { page, offset: Math.min(1, Math.max(0, offset)) };
}

/** Where a stored position puts the scroll top; null when its page is gone. */
export function scrollTopFor(layout: ColumnLayout, position: { page: number; offset: number } | null): number | null {
  if (!position || position.page < 0 || position.page >= layout.heights.length) return null;
  return layout.tops[position.page] + position.offset * layout.heights[position.page];
}

// ---- Thumbnails ----

export const THUMB_ROW = 194;
export const THUMB_BOX = { width: 128, height: 150 };
export const THUMB_OVERSCAN = 2;

export function thumbnailSize(size: PdfPageSize): { width: number; height: number; scale: number } {
  const scale = Math.min(THUMB_BOX.width / size.width, THUMB_BOX.height / size.height);
  return { width: Math.max(1, Math.round(size.width * scale)), height: Math.max(1, Math.round(size.height * scale)), scale };
}

export function thumbnailRows(scrollTop: number, height: number, count: number): { first: number; last: number } {
  if (count === 0) return { first: 0, last: -1 };
  const first = Math.max(0, Math.floor(scrollTop / THUMB_ROW) - THUMB_OVERSCAN);
  const last = Math.min(count - 1, Math.ceil((scrollTop + height) / THUMB_ROW) + THUMB_OVERSCAN);
  return { first, last };
}

export type DropSide = "before" | "after";

export function dropSide(offsetY: number, rowHeight: number = THUMB_ROW): DropSide {
  return offsetY < rowHeight / 2 ? "before" : "after";
}

/** The index a dragged page lands on when dropped on a row's side. */
export function dropTarget(dragged: number, row: number, side: DropSide): number {
  let target = row + (side === "after" ? 1 : 0);
  if (target > dragged) target -= 1;
  return target;
}

// ---- Text boxes ----

export const BOX_MIN = { width: 48, height: 30 };

/** A click at (x, y) in page points, moved so that a new box fits on the page. */
export function placeNewBox(x: number, y: number, page: PdfPageSize): { x: number; y: number } {
  return {
    x: Math.max(0, Math.min(x, page.width - BOX_MIN.width)),
    y: Math.max(0, Math.min(y, page.height - BOX_MIN.height)),
  };
}
