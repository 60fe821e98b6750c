// Where the top-level blocks of a shown page sit, read from the layout in the
// page's own (unzoomed) pixels, for the spacing and the ink reflow.
import type { BlockSpacing, MeasuredBlock } from "./spacing";

/** The blocks not inside another block nor inside chrome left out of exports, in document order. */
export function topBlocks(content: HTMLElement): HTMLElement[] {
  // A walk that stops at each block: its own content is never visited.
  const out: HTMLElement[] = [];
  const walk = (parent: Element) => {
    for (let el = parent.firstElementChild; el; el = el.nextElementSibling) {
      if (el.hasAttribute("data-block-id")) out.push(el as HTMLElement);
      else if (!el.hasAttribute("data-export-ignore")) walk(el);
    }
  };
  walk(content);
  return out;
}

/** Whether a block holds a page-break mark; an editor's block frame says so by its type. */
function breaksPage(el: HTMLElement): boolean {
  const type = el.getAttribute("data-block-type");
  if (type !== null) return type === "page_break";
  return el.hasAttribute("data-page-break") || !!el.querySelector("[data-page-break]");
}

/** Rendered width over layout width: the CSS zoom the rectangles carry. */
export function zoomScale(root: HTMLElement): number {
  const rendered = root.getBoundingClientRect().width;
  const layout = root.offsetWidth;
  return rendered > 0 && layout > 0 ? rendered / layout : 1;
}

/** Each block's top with the extra margins of `applied` taken out, and the content's bottom as laid out. */
export function measureBlocks(root: HTMLElement, content: HTMLElement, applied: BlockSpacing): { blocks: MeasuredBlock[]; contentBottom: number } {
  const scale = zoomScale(root);
  const rootTop = root.getBoundingClientRect().top;
  let shift = 0;
  const blocks = topBlocks(content).map((el): MeasuredBlock => {
    const id = el.getAttribute("data-block-id") ?? "";
    shift += applied.get(id) ?? 0;
    const r = el.getBoundingClientRect();
    return { id, top: (r.top - rootTop) / scale - shift, height: r.height / scale, pageBreak: breaksPage(el) };
  });
  const contentBottom = (content.getBoundingClientRect().bottom - rootTop) / scale;
  return { blocks, contentBottom };
}
