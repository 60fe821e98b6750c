// The interface's access to PDF pages: one operation per native command,
// opening a stored file for display, and where the user stopped reading.
import { checkImportSize } from "@/lib/import-size";
import { invokeBytes, invokeCommand } from "@/lib/invoke";
import { registerFlusher } from "@/lib/pending-writes";
import { loadSettings, saveSetting, type SettingsRecord } from "@/lib/settings";

import type { PdfDocumentView } from "@/lib/pdf-document";

export { getPdfDocument, type PdfDocumentView, type PdfInsertedPage, type PdfPageSize } from "@/lib/pdf-document";
export type PdfPageDeletion = { deletionId: string; document: PdfDocumentView };
export type PdfImportResult = { pageId: string; assetId: string; pageCount: number };
export type PdfAnnotation = {
  id: string;
  pageId: string;
  assetId: string;
  pdfPageIndex: number;
  annotationType: string;
  rectX: number;
  rectY: number;
  rectWidth: number;
  rectHeight: number;
  color: number;
  content: string | null;
  richContent: string | null;
  fontSize: number | null;
  background: number | null;
  createdAt: number;
  updatedAt: number;
};
export type PdfVersion = { id: string; pageId: string; title: string; createdAt: number; pageCount: number | null };
export type PaperStyle = "blank" | "grid" | "lined" | "dotted";

export const PDF_IMPORT_LIMIT_BYTES = 536_870_912;

export function pickPdfFiles(): Promise<string[]> {
  return invokeCommand<string[]>("pick_pdf_files");
}

export function importPdf(workspaceId: string, parentId: string | null, sourcePath: string): Promise<PdfImportResult> {
  return invokeCommand<PdfImportResult>("import_pdf", { workspaceId, parentId, sourcePath });
}

export async function importPdfBytes(file: Blob, name: string, workspaceId: string, parentId: string | null): Promise<PdfImportResult> {
  checkImportSize(file, name, PDF_IMPORT_LIMIT_BYTES);
  const bytes = new Uint8Array(await file.arrayBuffer());
  return invokeCommand<PdfImportResult>("import_pdf_bytes", bytes, {
    headers: {
      "x-workspace-id": encodeURIComponent(workspaceId),
      "x-parent-id": encodeURIComponent(parentId ?? ""),
      "x-file-name": encodeURIComponent(name),
    },
  });
}

export function readPdfBytes(pageId: string): Promise<Uint8Array> {
  return invokeBytes("read_pdf_bytes", { pageId });
}

// A read started beside the container's first load, so the bytes travel while
// the document record does; the first viewer of the page takes it.
const earlyBytes = new Map<string, Promise<Uint8Array>>();

export function readPdfBytesEarly(pageId: string): void {
  const read = readPdfBytes(pageId);
  read.catch(() => {});
  earlyBytes.set(pageId, read);
}

export function dropEarlyPdfBytes(pageId: string): void {
  earlyBytes.delete(pageId);
}

/** The early read when one is waiting, else a new one. */
export function takePdfBytes(pageId: string): Promise<Uint8Array> {
  const early = earlyBytes.get(pageId);
  earlyBytes.delete(pageId);
  return early ?? readPdfBytes(pageId);
}

export function insertPdfPage(pageId: string, afterPageIndex: number, paperStyle: PaperStyle, expectedHash: string): Promise<PdfDocumentView> {
  return invokeCommand<PdfDocumentView>("insert_pdf_page", { pageId, afterPageIndex, paperStyle, expectedHash });
}

export function movePdfPage(pageId: string, fromIndex: number, toIndex: number, expectedHash: string): Promise<PdfDocumentView> {
  return invokeCommand<PdfDocumentView>("move_pdf_page", { pageId, fromIndex, toIndex, expectedHash });
}

export function deletePdfPage(pageId: string, pageIndex: number, expectedHash: string): Promise<PdfPageDeletion> {
  return invokeCommand<PdfPageDeletion>("delete_pdf_page", { pageId, pageIndex, expectedHash });
}

export function restorePdfPage(deletionId: string, expectedHash: string): Promise<PdfDocumentView> {
  return invokeCommand<PdfDocumentView>("restore_pdf_page", { deletionId, expectedHash });
}

export function listPdfAnnotations(pageId: string): Promise<PdfAnnotation[]> {
  return invokeCommand<PdfAnnotation[]>("list_pdf_annotations", { pageId });
}

export type NewPdfAnnotation = Pick<
  PdfAnnotation,
  "pageId" | "assetId" | "pdfPageIndex" | "annotationType" | "rectX" | "rectY" | "rectWidth" | "rectHeight" | "color"
> &
  Partial<Pick<PdfAnnotation, "content" | "richContent" | "fontSize" | "background">> & { expectedHash: string };

export function createPdfAnnotation(a: NewPdfAnnotation): Promise<PdfAnnotation> {
  return invokeCommand<PdfAnnotation>("create_pdf_annotation", {
    pageId: a.pageId,
    assetId: a.assetId,
    pdfPageIndex: a.pdfPageIndex,
    expectedHash: a.expectedHash,
    annotationType: a.annotationType,
    rectX: a.rectX,
    rectY: a.rectY,
    rectWidth: a.rectWidth,
    rectHeight: a.rectHeight,
    color: a.color,
    content: a.content ?? null,
    richContent: a.richContent ?? null,
    fontSize: a.fontSize ?? null,
    background: a.background ?? null,
  });
}

export type PdfAnnotationFields = Pick<
  PdfAnnotation,
  "rectX" | "rectY" | "rectWidth" | "rectHeight" | "color" | "content" | "richContent" | "fontSize" | "background"
>;

export function updatePdfAnnotation(annotationId: string, f: PdfAnnotationFields, expectedUpdatedAt: number): Promise<PdfAnnotation> {
  return invokeCommand<PdfAnnotation>("update_pdf_annotation", {
    annotationId,
    rectX: f.rectX,
    rectY: f.rectY,
    rectWidth: f.rectWidth,
    rectHeight: f.rectHeight,
    color: f.color,
    content: f.content,
    richContent: f.richContent,
    fontSize: f.fontSize,
    background: f.background,
    expectedUpdatedAt,
  });
}

export async function deletePdfAnnotation(annotationId: string, expectedUpdatedAt: number): Promise<void> {
  await invokeCommand("delete_pdf_annotation", { annotationId, expectedUpdatedAt });
}

export function listPdfVersions(pageId: string): Promise<PdfVersion[]> {
  return invokeCommand<PdfVersion[]>("list_pdf_versions", { pageId });
}

export function restorePdfVersion(versionId: string, expectedHash: string): Promise<PdfDocumentView> {
  return invokeCommand<PdfDocumentView>("restore_pdf_version", { versionId, expectedHash });
}

// ---- Opening a stored file for display --------------------------------------------------

/** The part of a PDF.js document the viewer, thumbnails and raster cache use. */
export type PdfViewport = { width: number; height: number };
export type PdfRenderTask = { promise: Promise<unknown>; cancel: () => void; onContinue?: (go: () => void) => void };
export type PdfTextContent = { items: unknown[] };
export type PdfPageProxy = {
  getViewport: (p: { scale: number }) => PdfViewport;
  render: (p: { canvasContext: CanvasRenderingContext2D; canvas: HTMLCanvasElement; viewport: PdfViewport; isEvalSupported?: boolean }) => PdfRenderTask;
  getTextContent: () => Promise<PdfTextContent>;
};
export type PdfDocumentProxy = { numPages: number; getPage: (pageNumber: number) => Promise<PdfPageProxy> };
export type PdfLoadingTask = { promise: Promise<PdfDocumentProxy>; destroy: () => Promise<void> | void };

type PdfWorker = { destroy: () => void };
type PdfLibrary = {
  GlobalWorkerOptions: { workerSrc: string };
  getDocument: (params: Record<string, unknown>) => PdfLoadingTask;
  PDFWorker?: new (params: { name: string }) => PdfWorker;
};

async function loadLibrary(): Promise<PdfLibrary> {
  // The legacy build, the same one whose worker the assets carry.
  const lib = (await import("pdfjs-dist/legacy/build/pdf.mjs")) as unknown as PdfLibrary;
  lib.GlobalWorkerOptions.workerSrc = "/pdf.worker.min.mjs";
  return lib;
}

/** Tests replace the library with a fake; nothing here renders in jsdom. */
export const pdfLibrary = { load: loadLibrary };

/** The options every document is opened with: nothing fetched, evaluated or scripted. */
export const PDF_OPEN_OPTIONS = {
  standardFontDataUrl: "/pdf-standard-fonts/",
  cMapUrl: "/pdf-cmaps/",
  cMapPacked: true,
  useSystemFonts: false,
  useWorkerFetch: false,
  useWasm: false,
  wasmUrl: "/pdf-wasm/",
  enableXfa: false,
  isEvalSupported: false,
} as const;

// One worker serves every document of the window: starting one costs about
// a tenth of a second, each time a page or a preview is opened.
let sharedWorker: { lib: PdfLibrary; worker: PdfWorker } | null = null;

function workerFor(lib: PdfLibrary): PdfWorker | null {
  if (!lib.PDFWorker) return null;
  if (sharedWorker?.lib !== lib) sharedWorker = { lib, worker: new lib.PDFWorker({ name: "quorvane-pdf" }) };
  return sharedWorker.worker;
}

function retireWorker(worker: PdfWorker): void {
  if (sharedWorker?.worker !== worker) return;
  sharedWorker = null;
  worker.destroy();
}

/** Starts the shared worker ahead of the first document, beside the page's own load. */
export function warmPdfWorker(): void {
  void pdfLibrary.load().then(workerFor, () => {});
}

/**
 * Opens the bytes; the caller keeps the task and destroys it when the page is left.
 * `ownWorker` gives the document a worker of its own, as a bare open would.
 */
export async function openPdfDocument(bytes: Uint8Array, options: { ownWorker?: boolean } = {}): Promise<PdfLoadingTask> {
  const lib = await pdfLibrary.load();
  const worker = options.ownWorker ? null : workerFor(lib);
  if (!worker) return lib.getDocument({ data: bytes, ...PDF_OPEN_OPTIONS });
  const task = lib.getDocument({ data: bytes, ...PDF_OPEN_OPTIONS, worker });
  let open = false;
  task.promise.then(
    () => {
      open = true;
    },
    () => {},
  );
  return {
    promise: task.promise,
    destroy: () => {
      const done = task.destroy();
      // A document left while still being parsed may keep the worker's thread
      // busy for long: that worker goes, and the next document gets a new one.
      if (!open) retireWorker(worker);
      return done;
    },
  };
}

function afterTask(run: () => void): void {
  const channel = new MessageChannel();
  channel.port1.onmessage = () => {
    channel.port1.close();
    run();
  };
  channel.port2.postMessage(null);
}

const frameNow: typeof window.requestAnimationFrame = (run) => {
  run(performance.now());
  return 0;
};

/**
 * Draws a page into a canvas that is not shown, its slices following one
 * another without waiting for a frame of the view: nothing on screen changes
 * while they run, and on the software renderer a frame can take hundreds of
 * milliseconds. Each slice still gives way to the window's other tasks.
 */
export function renderOffView(page: PdfPageProxy, params: Parameters<PdfPageProxy["render"]>[0]): PdfRenderTask {
  const task = page.render(params);
  task.onContinue = (go) =>
    afterTask(() => {
      // PDF.js asks the window for a frame before each slice: this one runs at once.
      const frame = window.requestAnimationFrame;
      window.requestAnimationFrame = frameNow;
      try {
        go();
      } finally {
        window.requestAnimationFrame = frame;
      }
    });
  return task;
}

/** PDF.js names an abandoned render this way; it is never a failure. */
export function isRenderCancelled(failure: unknown): boolean {
  return !!failure && typeof failure === "object" && (failure as { name?: unknown }).name === "RenderingCancelledException";
}

export function errorText(failure: unknown): string {
  if (typeof failure === "string") return failure;
  if (failure && typeof failure === "object") {
    const f = failure as { message?: unknown };
    if (typeof f.message === "string") return f.message;
  }
  return String(failure);
}

// ---- Reading position ------------------------------------------------------------------

export type ReadingPosition = { page: number; offset: number };

export const READING_POSITION_PREFIX = "pdf_reading_position:";
export const READING_POSITION_DELAY_MS = 600;

const positions = new Map<string, ReadingPosition>();
const timers = new Map<string, ReturnType<typeof setTimeout>>();
let snapshot: Promise<SettingsRecord> | null = null;
let flusherRegistered = false;

export function parseReadingPosition(text: string | undefined | null): ReadingPosition | null {
  if (typeof text !== "string") return null;
  const colon = text.indexOf(":");
  if (colon < 0) return null;
  const pageText = text.slice(0, colon).trim();
  const offsetText = text.slice(colon + 1).trim();
  if (pageText === "" || offsetText === "") return null;
  const page = Number(pageText);
  const offset = Number(offsetText);
  if (!Number.isInteger(page) || page < 0 || !Number.isFinite(offset)) return null;
  return { page, offset: Math.min(1, Math.max(0, offset)) };
}

export function formatReadingPosition(p: ReadingPosition): string {
  return `${p.page}:${Math.min(1, Math.max(0, p.offset)).toFixed(4)}`;
}

function settingsSnapshot(): Promise<SettingsRecord> {
  snapshot ??= loadSettings().catch(() => ({}) as SettingsRecord);
  return snapshot;
}

export async function loadReadingPosition(pageId: string): Promise<ReadingPosition | null> {
  const known = positions.get(pageId);
  if (known) return known;
  const settings = await settingsSnapshot();
  // A save made while the settings were read wins.
  return positions.get(pageId) ?? parseReadingPosition(settings[READING_POSITION_PREFIX + pageId]);
}

function writePosition(pageId: string): Promise<void> {
  const t = timers.get(pageId);
  if (t !== undefined) clearTimeout(t);
  timers.delete(pageId);
  const p = positions.get(pageId);
  if (!p) return Promise.resolve();
  return saveSetting(READING_POSITION_PREFIX + pageId, formatReadingPosition(p)).catch(() => {});
}

export function saveReadingPosition(pageId: string, position: ReadingPosition): void {
  positions.set(pageId, { page: position.page, offset: Math.min(1, Math.max(0, position.offset)) });
  if (!flusherRegistered) {
    flusherRegistered = true;
    registerFlusher(() => Promise.all([...timers.keys()].map(writePosition)));
  }
  const t = timers.get(pageId);
  if (t !== undefined) clearTimeout(t);
  timers.set(
    pageId,
    setTimeout(() => void writePosition(pageId), READING_POSITION_DELAY_MS),
  );
}

/** Forgets every position and timer (tests start each case clean). */
export function resetReadingPositionsForTests(): void {
  for (const t of timers.values()) clearTimeout(t);
  timers.clear();
  positions.clear();
  snapshot = null;
}
