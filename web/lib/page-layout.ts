// A page's print layout: defaults, paper sizes and the pixel geometry of
// paginated sheets.
export type PageLayoutMode = "continuous" | "paginated";
export type PaperSize = "a4" | "a5" | "letter";
export type Orientation = "portrait" | "landscape";
export type PageLayout = { mode: PageLayoutMode; paperSize: PaperSize; orientation: Orientation; marginMm: number };
export type PageGeometry = { width: number; height: number; margin: number; gap: number };

export const DEFAULT_PAGE_LAYOUT: Readonly<PageLayout> = Object.freeze({
  mode: "continuous",
  paperSize: "a4",
  orientation: "portrait",
  marginMm: 20,
});

/** Portrait width × height in millimetres. */
export const PAPER_SIZES: Readonly<Record<PaperSize, readonly [number, number]>> = {
  a4: [210, 297],
  a5: [148, 210],
  letter: [215.9, 279.4],
};

export const PX_PER_MM = 96 / 25.4;
export const SHEET_GAP = 32;

const MODES: readonly string[] = ["continuous", "paginated"];
const ORIENTATIONS: readonly string[] = ["portrait", "landscape"];

export const PAPER_STYLES = ["blank", "grid", "lined", "dotted"] as const;
export type PaperStyle = (typeof PAPER_STYLES)[number];

export function clampMarginMm(value: number): number {
  const whole = Math.round(value);
  if (!Number.isFinite(whole)) return DEFAULT_PAGE_LAYOUT.marginMm;
  return Math.min(50, Math.max(5, whole));
}

export function pageGeometry(layout: PageLayout): PageGeometry {
  let [w, h] = PAPER_SIZES[layout.paperSize] ?? PAPER_SIZES.a4;
  if (layout.orientation === "landscape") [w, h] = [h, w];
  const width = Math.round(w * PX_PER_MM);
  return { width, height: (width * h) / w, margin: layout.marginMm * PX_PER_MM, gap: SHEET_GAP };
}

/** The height of a page of `sheets` sheets. */
export function sheetsHeight(geometry: PageGeometry, sheets: number): number {
  return Math.floor(sheets * geometry.height + (sheets - 1) * geometry.gap);
}

/** The top edge of sheet `index` (from 0) within the page. */
export function sheetTop(geometry: PageGeometry, index: number): number {
  return index * (geometry.height + geometry.gap);
}

export function parsePageLayout(text?: string | null): PageLayout {
  let value: unknown = null;
  if (typeof text === "string") {
    try {
      value = JSON.parse(text);
    } catch {
      value = null;
    }
  }
  const o = (value && typeof value === "object" && !Array.isArray(value) ? value : {}) as Record<string, unknown>;
  const pick = <T extends string>(v: unknown, allowed: readonly string[], fallback: T): T =>
    typeof v === "string" && allowed.includes(v) ? (v as T) : fallback;
  return {
    mode: pick(o.mode, MODES, DEFAULT_PAGE_LAYOUT.mode),
    paperSize: pick(o.paperSize, Object.keys(PAPER_SIZES), DEFAULT_PAGE_LAYOUT.paperSize),
    orientation: pick(o.orientation, ORIENTATIONS, DEFAULT_PAGE_LAYOUT.orientation),
    marginMm:
      typeof o.marginMm === "number" && Number.isFinite(o.marginMm) ? clampMarginMm(o.marginMm) : DEFAULT_PAGE_LAYOUT.marginMm,
  };
}

/** A stored default paper style; anything unknown is blank. */
export function parsePaperStyle(text?: string | null): PaperStyle {
  return (PAPER_STYLES as readonly string[]).includes(text ?? "") ? (text as PaperStyle) : "blank";
}

/** The paginated layout an element declares, if any. */
export function paginatedLayoutOf(element: Element | null | undefined): PageLayout | null {
  const text = element?.getAttribute("data-export-layout");
  if (text == null) return null;
  const layout = parsePageLayout(text);
  return layout.mode === "paginated" ? layout : null;
}
