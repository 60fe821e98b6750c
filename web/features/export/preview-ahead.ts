// The newest render's PDF, opened as soon as its bytes are read: the worker
// parses it and reads its first page while the dialog draws the answer, and
// the preview then takes it instead of opening the bytes itself.
import { openPdfDocument, type PdfLoadingTask } from "@/features/pdf/client";

let waiting: { bytes: Uint8Array; task: Promise<PdfLoadingTask> } | null = null;

/** Opens `bytes` ahead of their preview; a document opened before and not taken is closed. */
export function openAhead(bytes: Uint8Array): void {
  dropAhead();
  const task = openPdfDocument(bytes.slice());
  // Asked for now, page 1 is ready when the preview sizes its figures.
  task.then((opened) => opened.promise.then((pdf) => pdf.getPage(1))).catch(() => {});
  waiting = { bytes, task };
}

/** The document opened ahead for exactly these bytes, handed over once; else null. */
export function takeAhead(bytes: Uint8Array): Promise<PdfLoadingTask> | null {
  if (waiting?.bytes !== bytes) return null;
  const { task } = waiting;
  waiting = null;
  return task;
}

/** Closes a document opened ahead that no preview took. */
export function dropAhead(): void {
  if (!waiting) return;
  const { task } = waiting;
  waiting = null;
  task.then((opened) => opened.destroy()).catch(() => {});
}
