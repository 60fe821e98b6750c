// A shown page laid out as at zoom 1 for one synchronous read, as an export
// captures it and as the ink reflow measures it. The page's own lengths follow
// the zoom (globals.css gives them in pixels there, as rem does not), but a
// picture's or an equation's box is the web view's own and not exactly scaled,
// so the spacing measured at another zoom could misplace the blocks of a
// paginated page: they are placed again for the unzoomed layout, and
// everything is put back before the read returns, so no observer and no
// render sees the change.
import { pageGeometry, paginatedLayoutOf, sheetsHeight } from "@/lib/page-layout";
import { measureBlocks, topBlocks, zoomScale } from "./measure";
import type { BlockPlace } from "./reflow";
import { type BlockSpacing, computeBlockSpacing } from "./spacing";

/** Runs `read` with the page root's zoom reset to 1 and its blocks placed for that layout. */
export function readUnzoomed<T>(root: HTMLElement, read: () => T): T {
  const zoomed = root.closest<HTMLElement>("[data-page-zoom]");
  const savedZoom = zoomed?.style.getPropertyValue("zoom") ?? "";
  const undo: (() => void)[] = [];
  // The smaller unzoomed page clamps the surface's scroll offsets: they are put back too.
  const scrolled: [Element, number, number][] = [];
  for (let el = zoomed?.parentElement; el; el = el.parentElement) if (el.scrollLeft || el.scrollTop) scrolled.push([el, el.scrollLeft, el.scrollTop]);
  try {
    zoomed?.style.setProperty("zoom", "1");
    placeBlocksUnzoomed(root, undo);
    return read();
  } finally {
    for (const step of undo.reverse()) step();
    if (zoomed) {
      if (savedZoom) zoomed.style.setProperty("zoom", savedZoom);
      else zoomed.style.removeProperty("zoom");
    }
    for (const [el, left, top] of scrolled) {
      el.scrollLeft = left;
      el.scrollTop = top;
    }
  }
}

/** Gives each top-level block the extra margin the current layout asks for, and the root its sheets' height. */
function placeBlocksUnzoomed(root: HTMLElement, undo: (() => void)[]): void {
  const layout = paginatedLayoutOf(root);
  const content = root.querySelector<HTMLElement>(":scope > [data-page-content]");
  if (!layout || !content || content.getBoundingClientRect().height === 0) return;
  const g = pageGeometry(layout);
  const frames = topBlocks(content);
  // What the page shows now, whatever the view's own state says: the margins as they stand.
  const applied: BlockSpacing = new Map();
  for (const el of frames) {
    const extra = parseFloat(el.style.marginTop);
    if (extra > 0) applied.set(el.getAttribute("data-block-id") ?? "", extra);
  }
  const { blocks, contentBottom } = measureBlocks(root, content, applied);
  const ids = blocks.map((b) => b.id);
  const { spacing, sheets, changed } = computeBlockSpacing({ blocks, contentBottom, previous: applied, previousIds: ids }, g);
  const set = (style: CSSStyleDeclaration, name: "marginTop" | "height", value: string) => {
    const saved = style[name];
    if (saved === value) return;
    undo.push(() => {
      style[name] = saved;
    });
    style[name] = value;
  };
  if (changed) frames.forEach((el, i) => set(el.style, "marginTop", spacing.has(ids[i]) ? `${spacing.get(ids[i])}px` : ""));
  set(root.style, "height", `${sheetsHeight(g, sheets)}px`);
}

/** Where the top-level blocks sit for the ink reflow, in layer units as at zoom 1: the stored strokes never move with the zoom. */
export function blockPlaces(root: HTMLElement, content: HTMLElement): BlockPlace[] {
  return readUnzoomed(root, () => {
    const scale = zoomScale(root);
    const r0 = root.getBoundingClientRect();
    return topBlocks(content).map((el): BlockPlace => {
      const r = el.getBoundingClientRect();
      return { blockId: el.getAttribute("data-block-id") ?? "", x: (r.left - r0.left) / scale, y: (r.top - r0.top) / scale, height: r.height / scale };
    });
  });
}
