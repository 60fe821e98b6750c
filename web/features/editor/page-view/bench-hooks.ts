// What bench/page_spacing_bench.py measures the block spacing of a shown
// paginated page against, installed with the other test hooks of a test build.
import { pageGeometry, parsePageLayout } from "@/lib/page-layout";
import { measureBlocks, topBlocks } from "./measure";
import { type BlockSpacing, computeBlockSpacing } from "./spacing";

function shownPage(): { root: HTMLElement; content: HTMLElement } {
  const root = document.querySelector<HTMLElement>("[data-export-root][data-export-layout]");
  const content = root?.querySelector<HTMLElement>("[data-page-content]");
  if (!root || !content) throw new Error("no paginated page is shown");
  return { root, content };
}

function shownLayout() {
  const { root, content } = shownPage();
  return { root, content, g: pageGeometry(parsePageLayout(root.getAttribute("data-export-layout"))) };
}

// The steady state after a render: the spacing the view applied, as its block frames' top margins.
function appliedSpacing(content: HTMLElement): { previous: BlockSpacing; ids: string[] } {
  const previous: BlockSpacing = new Map();
  const ids: string[] = [];
  for (const el of topBlocks(content)) {
    const id = el.getAttribute("data-block-id") ?? "";
    const margin = parseFloat(el.style.marginTop);
    if (margin > 0) previous.set(id, margin);
    ids.push(id);
  }
  return { previous, ids };
}

export const pageViewBench = {
  /** The shown page's top-level blocks. */
  blockCount(): number {
    return topBlocks(shownPage().content).length;
  },
  /** Milliseconds for `rounds` readings of the blocks' rectangles alone (the elements found beforehand). */
  readRects(rounds: number): number {
    const blocks = topBlocks(shownPage().content);
    let sink = 0;
    const start = performance.now();
    for (let i = 0; i < rounds; i++) for (const el of blocks) sink += el.getBoundingClientRect().top;
    const spent = performance.now() - start;
    return Number.isNaN(sink) ? -1 : spent;
  },
  /** Milliseconds for `rounds` passes of the view's spacing: measuring, placing and counting sheets, from the spacing now applied. */
  spacing(rounds: number): number {
    const { root, content, g } = shownLayout();
    let { previous, ids } = appliedSpacing(content);
    let sheets = 0;
    const start = performance.now();
    for (let i = 0; i < rounds; i++) {
      const measured = measureBlocks(root, content, previous);
      const result = computeBlockSpacing({ ...measured, previous, previousIds: ids }, g);
      previous = result.spacing;
      ids = measured.blocks.map((b) => b.id);
      sheets += result.sheets;
    }
    const spent = performance.now() - start;
    return sheets > 0 ? spent : -1;
  },
  /** True once a pass from the applied spacing changes nothing and the view shows the sheets it counts. */
  settled(): boolean {
    const { root, content, g } = shownLayout();
    const { previous, ids } = appliedSpacing(content);
    const measured = measureBlocks(root, content, previous);
    const result = computeBlockSpacing({ ...measured, previous, previousIds: ids }, g);
    return !result.changed && result.sheets === root.querySelectorAll("[data-sheet]").length;
  },
};
