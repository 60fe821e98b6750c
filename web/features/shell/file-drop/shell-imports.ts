// The shell's imports: pickers and dropped files, one file after the other,
// then the page list is reloaded and the last new page opened.
import type { Feedback } from "@/lib/feedback/feedback";
import { t } from "@/lib/i18n";
import { checkImportSize } from "@/lib/import-size";
import {
  type ImportPlace,
  importPageBytes,
  importPageFile,
  importPdf,
  importPdfBytes,
  type PageImportResult,
  type PdfImportResult,
  pickPageImportFiles,
  pickPdfFiles,
} from "@/lib/imports";
import { announcePagesChanged } from "@/lib/pages";
import type { Route } from "@/lib/navigation";
import { importLimit } from "./kinds";

/** A dropped file: the browser's file object, or a path the shell handed over. */
export type DroppedFile = { name: string; file?: File; path?: string; uri?: string };

export type ImportSeams = {
  feedback: Pick<Feedback, "notify" | "report">;
  navigate: (route: Route) => void;
};

type Named<T> = { name: string; run: () => Promise<T> };

async function oneByOne<T>(jobs: Named<T>[], feedback: ImportSeams["feedback"]): Promise<T[]> {
  const done: T[] = [];
  for (const job of jobs) {
    try {
      done.push(await job.run());
    } catch (failure) {
      feedback.report(t("shell:errors.importFile", { name: job.name }), failure);
    }
  }
  return done;
}

function lastSegment(path: string): string {
  const parts = path.split(/[/\\]/);
  return parts[parts.length - 1] || path;
}

function afterPdfs(place: ImportPlace, results: PdfImportResult[], seams: ImportSeams): void {
  const last = results[results.length - 1];
  if (!last) return;
  // The list is reloaded first: a page made without a pages-changed event
  // would not be found by the route.
  announcePagesChanged(place.workspaceId);
  seams.navigate({ workspaceId: place.workspaceId, pageId: last.pageId });
  if (results.length > 1) seams.feedback.notify(t("shell:imported.pdfs", { count: results.length }), "success");
}

function afterPages(place: ImportPlace, results: PageImportResult[], seams: ImportSeams): void {
  const last = results[results.length - 1];
  if (!last) return;
  announcePagesChanged(place.workspaceId);
  seams.navigate({ workspaceId: place.workspaceId, pageId: last.page.id });
  if (results.length > 1) seams.feedback.notify(t("shell:imported.pages", { count: results.length }), "success");
  const warnings = new Set(results.flatMap((r) => (Array.isArray(r.warnings) ? r.warnings : [])));
  for (const warning of warnings) seams.feedback.notify(warning, "error");
}

function pathList(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((p): p is string => typeof p === "string") : [];
}

/** Answers whether a PDF was imported. */
export async function importPickedPdfs(place: ImportPlace, seams: ImportSeams): Promise<boolean> {
  let paths: string[];
  try {
    paths = pathList(await pickPdfFiles());
  } catch (failure) {
    seams.feedback.report(t("shell:errors.importPdf"), failure);
    return false;
  }
  const jobs = paths.map((path) => ({ name: lastSegment(path), run: () => importPdf(place, path) }));
  const results = await oneByOne(jobs, seams.feedback);
  afterPdfs(place, results, seams);
  return results.length > 0;
}

export async function importPickedPages(place: ImportPlace, seams: ImportSeams): Promise<void> {
  let paths: string[];
  try {
    paths = pathList(await pickPageImportFiles());
  } catch (failure) {
    seams.feedback.report(t("shell:errors.importPages"), failure);
    return;
  }
  const jobs = paths.map((path) => ({ name: lastSegment(path), run: () => importPageFile(place, path) }));
  afterPages(place, await oneByOne(jobs, seams.feedback), seams);
}

// The size is checked before a byte is read, so a refused file costs nothing.
function sized<T>(file: File, name: string, kind: "pdf" | "page", send: () => Promise<T>): () => Promise<T> {
  return async () => {
    checkImportSize(file, name, importLimit(name, kind));
    return send();
  };
}

export async function importDroppedPdfs(place: ImportPlace, files: DroppedFile[], seams: ImportSeams): Promise<void> {
  const jobs: Named<PdfImportResult>[] = files.map((f) => ({
    name: f.name,
    run: f.file ? sized(f.file, f.name, "pdf", () => importPdfBytes(place, f.file!, f.name)) : () => importPdf(place, f.path ?? ""),
  }));
  afterPdfs(place, await oneByOne(jobs, seams.feedback), seams);
}

export async function importDroppedPages(place: ImportPlace, files: DroppedFile[], seams: ImportSeams): Promise<void> {
  const jobs: Named<PageImportResult>[] = files.map((f) => ({
    name: f.name,
    run: f.file ? sized(f.file, f.name, "page", () => importPageBytes(place, f.file!, f.name)) : () => importPageFile(place, f.path ?? ""),
  }));
  afterPages(place, await oneByOne(jobs, seams.feedback), seams);
}

/** The skipped-files notice of a drop. */
export function skippedNotice(count: number, overEditor: boolean): string {
  const rule = t(overEditor ? "shell:drop.ruleEditor" : "shell:drop.ruleAnywhere");
  return t("shell:drop.skipped", { count, rule });
}
