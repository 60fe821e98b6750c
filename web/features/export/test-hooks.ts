// What the end-to-end checks call on a test build's window: the scene of an
// open page and the annotated pages of a PDF page, as plain JSON.
import { openPdfDocument, renderOffView } from "@/features/pdf/client";
import type { AnnotatedPage } from "./client";
import { buildAnnotatedPages } from "./annotated";
import { captureExportScene, type CaptureOptions, type CaptureResult } from "./scene";

function pageElement(page: string | HTMLElement): HTMLElement {
  if (typeof page !== "string") return page;
  const found = document.querySelector<HTMLElement>(`[data-export-root="${CSS.escape(page)}"]`);
  if (!found) throw new Error(`the page ${page} is not open`);
  return found;
}

export const exportTestHooks = {
  buildAnnotatedPages: (pageId: string, includeRibbons = true): Promise<AnnotatedPage[]> => buildAnnotatedPages(pageId, includeRibbons),
  captureExportScene: (page: string | HTMLElement, options: CaptureOptions): Promise<CaptureResult> => captureExportScene(pageElement(page), options),
  // The preview's own opening step (the window's shared worker), for the preview benchmark's floor.
  openPreviewPdf: openPdfDocument,
  // The preview's way of drawing a page, for the same floor.
  renderPreviewPage: renderOffView,
};
