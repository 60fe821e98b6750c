"use client";

// The two rows above a PDF page: pages, zoom and page operations; and, while
// drawing, the ink toolbar of text pages with the PDF colours.
import { useTranslation } from "react-i18next";
import { Button } from "@/components/ui/button";
import { InkToolbarRow } from "@/features/ink/toolbar/ink-toolbar";

/** Ink colours of PDF pages, stored as written (no dark-theme inversion). */
export const PDF_INK_COLOURS = ["#18181b", "#dc2626", "#2563eb", "#16a34a", "#eab308"] as const;
export const ZOOM_MIN = 0.25;
export const ZOOM_MAX = 4;
const ZOOM_STEP = 1.25;

export function clampZoom(z: number): number {
  return Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, Math.round(z * 100) / 100));
}

/** The page the toolbar shows: within the document, a count of 0 counting as 1. */
export function shownPage(current: number, count: number): { page: number; count: number } {
  const c = Math.max(1, count);
  return { page: Math.max(1, Math.min(current, c)), count: c };
}

export type PdfToolbarProps = {
  pageId: string;
  pageCount: number;
  currentPage: number;
  zoom: number;
  onZoom: (z: number) => void;
  drawing: boolean;
  onDrawing: (on: boolean) => void;
  textMode: boolean;
  onTextMode: (on: boolean) => void;
  tool: string;
  onTool: (tool: string) => void;
  colour: string;
  onColour: (c: string) => void;
  thumbnails: boolean;
  onThumbnails: (on: boolean) => void;
  busy: boolean;
  onInsert: () => void;
  inserting: boolean;
  onDelete: () => void;
  deletionPending: number | null;
  deleting: boolean;
  importing: boolean;
  onImport?: () => void;
  onHistory?: () => void;
};

export function PdfToolbar(p: PdfToolbarProps) {
  const { t } = useTranslation("pdf");
  const shown = shownPage(p.currentPage, p.pageCount);
  const onePage = p.pageCount <= 1;
  const deleteDisabled = p.busy || p.deletionPending !== null || onePage || p.deleting;
  return (
    <div data-pdf-toolbar={p.pageId} data-export-ignore="" className="flex flex-col border-b bg-background">
      <div data-toolbar-row="page" className="flex items-center gap-2 overflow-x-auto px-2 py-1 sm:gap-3">
        <Button size="sm" variant={p.thumbnails ? "secondary" : "ghost"} aria-pressed={p.thumbnails} title={t("toolbar.pagesHint")} onClick={() => p.onThumbnails(!p.thumbnails)}>
          {t("toolbar.pages")}
        </Button>
        <div className="flex items-center gap-1">
          <Button size="sm" variant="ghost" aria-label={t("toolbar.zoomOut")} title={t("toolbar.zoomOut")} disabled={p.zoom <= ZOOM_MIN} onClick={() => p.onZoom(clampZoom(p.zoom / ZOOM_STEP))}>
            −
          </Button>
          <Button size="sm" variant="ghost" aria-label={t("toolbar.zoomReset")} title={t("toolbar.zoomReset")} data-pdf-zoom={p.zoom} onClick={() => p.onZoom(1)}>
            {Math.round(p.zoom * 100)}%
          </Button>
          <Button size="sm" variant="ghost" aria-label={t("toolbar.zoomIn")} title={t("toolbar.zoomIn")} disabled={p.zoom >= ZOOM_MAX} onClick={() => p.onZoom(clampZoom(p.zoom * ZOOM_STEP))}>
            +
          </Button>
        </div>
        <span data-pdf-page-of="" className="whitespace-nowrap text-sm tabular-nums text-muted-foreground">
          {t("toolbar.pageOf", shown)}
        </span>
        <Button size="sm" variant={p.drawing ? "secondary" : "ghost"} aria-pressed={p.drawing} onClick={() => p.onDrawing(!p.drawing)}>
          {t("toolbar.draw")}
        </Button>
        <Button size="sm" variant={p.textMode ? "secondary" : "ghost"} aria-pressed={p.textMode} title={t("toolbar.textHint")} onClick={() => p.onTextMode(!p.textMode)}>
          {t("toolbar.text")}
        </Button>
        <div className="ml-auto flex items-center gap-1 sm:gap-2">
          <Button size="sm" variant="outline" data-pdf-action="insert" disabled={p.busy || p.pageCount === 0 || p.inserting} onClick={p.onInsert}>
            {p.inserting ? t("toolbar.inserting") : t("toolbar.insertAfter", { page: shown.page })}
          </Button>
          <Button
            size="sm"
            variant="outline"
            data-pdf-action="delete"
            disabled={deleteDisabled}
            title={onePage ? t("toolbar.lastPage") : t("toolbar.deletePageOf", shown)}
            onClick={p.onDelete}
          >
            {p.deleting ? t("toolbar.deleting") : t("toolbar.deletePage", { page: shown.page })}
          </Button>
          <Button size="sm" variant="outline" data-pdf-action="import" disabled={p.importing || !p.onImport} title={t("toolbar.importHint")} onClick={p.onImport}>
            {p.importing ? t("toolbar.importing") : t("toolbar.import")}
          </Button>
          {p.onHistory && (
            <Button size="sm" variant="ghost" data-pdf-action="history" onClick={p.onHistory}>
              {t("toolbar.history")}
            </Button>
          )}
        </div>
      </div>
      {p.drawing && (
        <div data-toolbar-row="ink" className="flex items-center gap-2 overflow-x-auto border-t px-2 py-1">
          <InkToolbarRow pageId={p.pageId} tool={p.tool} onToolChange={p.onTool} color={p.colour} onColorChange={p.onColour} colors={PDF_INK_COLOURS} literalColors />
        </div>
      )}
    </div>
  );
}
