import { describe, expect, it } from "vitest";
import {
  columnLayout,
  dropSide,
  dropTarget,
  placeNewBox,
  prefetchPages,
  readingPositionAt,
  scrollTopFor,
  THUMB_ROW,
  thumbnailRows,
  thumbnailSize,
  visiblePages,
  visibleRange,
} from "@/features/pdf/geometry";

const A4 = { width: 595, height: 842 };

describe("the reading column", () => {
  it("stacks pages with 32 px gaps", () => {
    const layout = columnLayout([A4, A4, A4, A4], 1);
    expect(layout.tops[2]).toBe(1780);
    expect(layout.height).toBe(32 + 4 * (842 + 32));
    expect(columnLayout([{ width: 100.4, height: 50.5 }], 2).heights[0]).toBe(101);
  });

  it("picks the page with the larger visible part, the upper one on a tie", () => {
    const layout = columnLayout([A4, A4, A4], 1);
    // Page 1 fills most of the view; page 0 shows its last 100 px.
    expect(visibleRange(layout, 32 + 842 - 100, 800)).toEqual({ first: 0, last: 1, prominent: 1 });
    // Both show the same height.
    const top = 32 + 842 + 16 - 400;
    expect(visibleRange(layout, top, 800).prominent).toBe(0);
    expect(visibleRange(columnLayout([], 1), 0, 800)).toEqual({ first: 0, last: 0, prominent: 0 });
  });

  it("asks for the prominent page first, then the rest in order", () => {
    expect(visiblePages({ first: 2, last: 4, prominent: 3 }, 10)).toEqual([3, 2, 4]);
  });

  it("prefetches 4 ahead and 1 behind, and nothing while the zoom settles", () => {
    const range = { first: 5, last: 6, prominent: 5 };
    expect(prefetchPages(range, 1, 20, true)).toEqual([7, 8, 9, 10, 4]);
    expect(prefetchPages(range, -1, 20, true)).toEqual([4, 3, 2, 1, 7]);
    expect(prefetchPages({ first: 0, last: 1, prominent: 0 }, 1, 3, true)).toEqual([2]);
    expect(prefetchPages(range, 1, 20, false)).toEqual([]);
  });

  it("reads and restores the reading position; a page that is gone opens at the top", () => {
    const layout = columnLayout([A4, A4, A4, A4], 1);
    const top = scrollTopFor(layout, { page: 1, offset: 0.3 })!;
    expect(readingPositionAt(layout, top)).toEqual({ page: 1, offset: expect.closeTo(0.3, 6) });
    expect(readingPositionAt(layout, 0)).toEqual({ page: 0, offset: 0 });
    expect(scrollTopFor(layout, { page: 5, offset: 0.5 })).toBeNull();
  });
});

describe("the thumbnails", () => {
  it("fit a landscape page in 128 × 90", () => {
    expect(thumbnailSize({ width: 842, height: 595 })).toMatchObject({ width: 128, height: 90 });
    expect(thumbnailSize(A4)).toMatchObject({ width: 106, height: 150 });
  });

  it("draw the rows in view and two on each side", () => {
    expect(thumbnailRows(10 * THUMB_ROW, 3 * THUMB_ROW, 500)).toEqual({ first: 8, last: 15 });
    expect(thumbnailRows(0, 600, 500)).toEqual({ first: 0, last: 6 });
    expect(thumbnailRows(0, 600, 3)).toEqual({ first: 0, last: 2 });
  });

  it("drop a page on the side of a row", () => {
    expect(dropTarget(1, 3, dropSide(10))).toBe(2);
    expect(dropTarget(1, 0, dropSide(THUMB_ROW - 10))).toBe(1);
    expect(dropTarget(3, 0, "before")).toBe(0);
    expect(dropTarget(0, 2, "after")).toBe(2);
  });
});

describe("a new text box", () => {
  it("fits on the page where it was clicked", () => {
    expect(placeNewBox(595, 842, A4)).toEqual({ x: 595 - 48, y: 842 - 30 });
    expect(placeNewBox(-5, 10, A4)).toEqual({ x: 0, y: 10 });
  });
});
