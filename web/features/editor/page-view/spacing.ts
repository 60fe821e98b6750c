// Where the blocks of a paginated page sit: each block that would cross a
// sheet's bottom margin moves to the next sheet's content top.
import type { PageGeometry } from "@/lib/page-layout";

export type MeasuredBlock = { id: string; top: number; height: number; pageBreak: boolean };
export type BlockSpacing = Map<string, number>;

const HYSTERESIS = 0.5;

/** The extra top margin of each block; `top` is measured without any extra margin applied. */
export function placeBlocks(blocks: readonly MeasuredBlock[], g: PageGeometry): BlockSpacing {
  const pitch = g.height + g.gap;
  const usable = g.height - 2 * g.margin;
  const spacing: BlockSpacing = new Map();
  let shift = 0;
  let minSheet = 0;
  for (const b of blocks) {
    const y = b.top + shift;
    let sheet = Math.max(0, Math.floor(y / pitch));
    if (y - sheet * pitch > g.height - g.margin - HYSTERESIS) sheet += 1;
    sheet = Math.max(sheet, minSheet);
    const contentTop = sheet * pitch + g.margin;
    let placed = Math.max(y, contentTop);
    if (placed + b.height > contentTop + usable + HYSTERESIS && b.height <= usable) placed = contentTop + pitch;
    const extra = placed - y;
    if (extra > HYSTERESIS) {
      spacing.set(b.id, extra);
      shift += extra;
    }
    if (b.pageBreak) minSheet = Math.floor(placed / pitch) + 1;
  }
  return spacing;
}

/** Whether a new spacing differs enough from the old to replace it. */
export function spacingChanged(old: BlockSpacing, next: BlockSpacing, ids: readonly string[], oldIds: readonly string[]): boolean {
  if (ids.length !== oldIds.length || ids.some((id, i) => id !== oldIds[i])) return true;
  for (const id of ids) if (Math.abs((old.get(id) ?? 0) - (next.get(id) ?? 0)) >= HYSTERESIS) return true;
  return false;
}

function total(m: BlockSpacing): number {
  let s = 0;
  for (const v of m.values()) s += v;
  return s;
}

/** Sheets needed for content ending at `contentBottom` (relative to the page root). */
export function sheetCount(contentBottom: number, g: PageGeometry): number {
  return 1 + Math.max(0, Math.ceil((contentBottom - (g.height - g.margin) - HYSTERESIS) / (g.height + g.gap)));
}

export type SpacingInput = {
  blocks: readonly MeasuredBlock[];
  /** The content box's bottom as measured, with `previous` applied. */
  contentBottom: number;
  previous: BlockSpacing;
  previousIds: readonly string[];
};

/** The spacing to apply (the old one when the change is under the hysteresis) and the sheet count. */
export function computeBlockSpacing(input: SpacingInput, g: PageGeometry): { spacing: BlockSpacing; sheets: number; changed: boolean } {
  const next = placeBlocks(input.blocks, g);
  const ids = input.blocks.map((b) => b.id);
  const changed = spacingChanged(input.previous, next, ids, input.previousIds);
  const spacing = changed ? next : input.previous;
  const bottom = input.contentBottom - total(input.previous) + total(spacing);
  return { spacing, sheets: sheetCount(bottom, g), changed };
}
