// The export commands, one wrapper each. Every render lands in the native
// export cache of finished files; the answer's token reads it back or saves
// it. Nothing here retries, caches or converts: failures are the command's.
import { invokeBytes, invokeCommand } from "@/lib/invoke";

export type ExportResult = {
  token: string;
  extension: string;
  byteLength: number;
  pageCount: number | null;
  warnings: string[];
  attachmentCount: number;
};

/** [r, g, b, a]: r, g, b on 0..255, a on 0..1. */
export type SceneColor = [number, number, number, number];
export type SceneFont = "sans" | "mono";
export type SceneBlend = "normal" | "multiply" | "screen";

export type SceneText = {
  kind: "text";
  x: number;
  /** The baseline. */
  y: number;
  text: string;
  font: SceneFont;
  weight: number;
  italic: boolean;
  size: number;
  color: SceneColor;
  underline: boolean;
  strike: boolean;
  link: string | null;
};
export type SceneRect = {
  kind: "rect";
  x: number;
  y: number;
  w: number;
  h: number;
  radius: number;
  fill: SceneColor | null;
  stroke: SceneColor | null;
  strokeWidth: number;
};
export type SceneLine = { kind: "line"; x1: number; y1: number; x2: number; y2: number; color: SceneColor; width: number };
export type ScenePath = { kind: "path"; points: number[]; fill: SceneColor; opacity: number; blend: SceneBlend; smooth: boolean; ink: boolean };
/** `png` is a PNG file in Base64. */
export type SceneImage = { kind: "image"; x: number; y: number; w: number; h: number; png: string };
export type SceneItem = SceneText | SceneRect | SceneLine | ScenePath | SceneImage;
export type SceneBlock = { id: string; top: number; bottom: number };

export type ExportScene = {
  title: string;
  width: number;
  height: number;
  background: SceneColor | null;
  items: SceneItem[];
  breaks: number[];
  pageBreaks: number[];
  blocks: SceneBlock[];
};

export type ExportPaperSize = "a3" | "a4" | "a5" | "letter" | "legal";
export type ExportOrientation = "portrait" | "landscape";
export type PaperOptions = { size: ExportPaperSize; orientation: ExportOrientation; marginMm: number; sheetGap: number | null };

/** The ink and text boxes laid over one page of a stored PDF. */
export type AnnotatedPage = { pageIndex: number; width: number; height: number; paths: ScenePath[]; items: SceneItem[] };

export type ExportFont = { family: SceneFont; weight: number; italic: boolean };
export type ImageFormat = "png" | "jpeg" | "webp";
export type PageTextFormat = "markdown" | "plainText";

export function renderExportPdf(scene: ExportScene, paper: PaperOptions): Promise<ExportResult> {
  return invokeCommand<ExportResult>("render_export_pdf", { scene, paper });
}

export function renderExportImage(scene: ExportScene, format: ImageFormat, scale: number, quality: number): Promise<ExportResult> {
  return invokeCommand<ExportResult>("render_export_image", { scene, format, scale, quality });
}

export function renderExportSvg(scene: ExportScene): Promise<ExportResult> {
  return invokeCommand<ExportResult>("render_export_svg", { scene });
}

export function renderExportDocx(pageId: string, scene: ExportScene): Promise<ExportResult> {
  return invokeCommand<ExportResult>("render_export_docx", { pageId, scene });
}

export function renderAnnotatedPdf(pageId: string, pages: AnnotatedPage[]): Promise<ExportResult> {
  return invokeCommand<ExportResult>("render_annotated_pdf", { pageId, pages });
}

// The native command names the two formats by their file extensions.
const TEXT_FORMAT_NAMES: Record<PageTextFormat, string> = { markdown: "md", plainText: "txt" };

export function renderPageText(pageId: string, format: PageTextFormat): Promise<ExportResult> {
  return invokeCommand<ExportResult>("render_page_text", { pageId, format: TEXT_FORMAT_NAMES[format] });
}

export function renderPageArchive(pageId: string): Promise<ExportResult> {
  return invokeCommand<ExportResult>("render_page_archive", { pageId });
}

export function stageExportText(content: string, extension: string): Promise<ExportResult> {
  return invokeCommand<ExportResult>("stage_export_text", { content, extension });
}

export function readExport(token: string): Promise<Uint8Array> {
  return invokeBytes("read_export", { token });
}

/** The path written, or null when the user dismissed the save dialog. */
export async function saveExport(token: string, suggestedName: string): Promise<string | null> {
  const path = await invokeCommand<string | null>("save_export", { token, suggestedName });
  return typeof path === "string" ? path : null;
}

export function exportFontSubset(font: ExportFont, text: string): Promise<Uint8Array> {
  return invokeBytes("export_font_subset", { font, text });
}
