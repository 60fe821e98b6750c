// The import commands: file pickers, imports by path and of dropped bytes.
import { invokeCommand } from "./invoke";
import type { PageRecord } from "./pages";
import { trackWrite } from "./pending-writes";

export type PdfImportResult = { pageId: string; [key: string]: unknown };
export type PageImportResult = { page: PageRecord; warnings: string[] };

export type ImportPlace = { workspaceId: string; parentId: string | null };

export function pickPdfFiles(): Promise<string[]> {
  return invokeCommand<string[]>("pick_pdf_files", {});
}

export function pickPageImportFiles(): Promise<string[]> {
  return invokeCommand<string[]>("pick_page_import_files", {});
}

export function importPdf(place: ImportPlace, sourcePath: string): Promise<PdfImportResult> {
  return trackWrite(invokeCommand<PdfImportResult>("import_pdf", { ...place, sourcePath }));
}

export function importPageFile(place: ImportPlace, sourcePath: string): Promise<PageImportResult> {
  return trackWrite(invokeCommand<PageImportResult>("import_page_file", { ...place, sourcePath }));
}

/** The headers of a raw import body; the root is the empty parent. */
export function importHeaders(place: ImportPlace, fileName: string): Record<string, string> {
  return {
    "x-workspace-id": encodeURIComponent(place.workspaceId),
    "x-parent-id": encodeURIComponent(place.parentId ?? ""),
    "x-file-name": encodeURIComponent(fileName),
  };
}

// The file itself goes to the bridge, which reads it a piece at a time
// while the pieces travel: a whole copy of a large file first would double
// both the wait and the memory.
function sendBytes<T>(cmd: string, place: ImportPlace, file: Blob, name: string): Promise<T> {
  return invokeCommand<T>(cmd, file, { headers: importHeaders(place, name) });
}

export function importPdfBytes(place: ImportPlace, file: Blob, name: string): Promise<PdfImportResult> {
  return trackWrite(sendBytes<PdfImportResult>("import_pdf_bytes", place, file, name));
}

export function importPageBytes(place: ImportPlace, file: Blob, name: string): Promise<PageImportResult> {
  return trackWrite(sendBytes<PageImportResult>("import_page_bytes", place, file, name));
}
