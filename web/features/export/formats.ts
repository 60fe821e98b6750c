// The export formats, their options and the render request each one makes,
// with the size and archive texts of the dialog's summary and preview.
import { i18n, t } from "@/lib/i18n";
import type { PageLayout } from "@/lib/page-layout";
import type { ExportOrientation, ExportPaperSize, PaperOptions } from "./client";
import type { ExportTheme } from "./scene";

export type ExportFormat = "pdf" | "docx" | "html" | "markdown" | "plainText" | "png" | "jpeg" | "webp" | "svg" | "quorvane" | "annotatedPdf";
export type FormatGroupId = "document" | "text" | "image" | "quorvane";
export type FormatGroup = { id: FormatGroupId; formats: ExportFormat[] };

export function formatGroups(pageType: string): FormatGroup[] {
  if (pageType === "pdf") return [{ id: "document", formats: ["annotatedPdf"] }];
  return [
    { id: "document", formats: ["pdf", "docx", "html"] },
    { id: "text", formats: ["markdown", "plainText"] },
    { id: "image", formats: ["png", "jpeg", "webp", "svg"] },
    { id: "quorvane", formats: ["quorvane"] },
  ];
}

export const PAPER_SIZES: readonly ExportPaperSize[] = ["a3", "a4", "a5", "letter", "legal"];
export const SCALES = [1, 2, 3] as const;

export type ExportOptions = {
  paperSize: ExportPaperSize;
  orientation: ExportOrientation;
  marginMm: number;
  theme: ExportTheme;
  includePaper: boolean;
  scale: number;
  quality: number;
  includeRibbons: boolean;
};

export function initialOptions(layout: PageLayout | null): ExportOptions {
  return {
    paperSize: layout?.paperSize ?? "a4",
    orientation: layout?.orientation ?? "portrait",
    marginMm: layout?.marginMm ?? 20,
    theme: "light",
    includePaper: false,
    scale: 2,
    quality: 90,
    includeRibbons: true,
  };
}

export type MarginChoice = { value: number; key: "none" | "narrow" | "normal" | "wide" | "page" };

/** The margins offered; a paginated page's own margin joins them in order. */
export function marginChoices(layout: PageLayout | null): MarginChoice[] {
  const list: MarginChoice[] = [
    { value: 0, key: "none" },
    { value: 10, key: "narrow" },
    { value: 20, key: "normal" },
    { value: 30, key: "wide" },
  ];
  if (layout && !list.some((m) => m.value === layout.marginMm)) list.push({ value: layout.marginMm, key: "page" });
  return list.sort((a, b) => a.value - b.value);
}

/** Whether the PDF options keep the page's own sheets. */
export function sheetsMatch(options: ExportOptions, layout: PageLayout | null): boolean {
  return !!layout && options.paperSize === layout.paperSize && options.orientation === layout.orientation && options.marginMm === layout.marginMm;
}

type Drawn = { theme: ExportTheme; includePaper: boolean; includeRibbons: boolean };
export type ExportSpec =
  | ({ format: "pdf"; paper: PaperOptions } & Drawn)
  | { format: "docx" | "annotatedPdf"; includeRibbons: boolean }
  | { format: "quorvane" | "markdown" | "plainText" }
  | ({ format: "html" | "svg" } & Drawn)
  | ({ format: "png" | "jpeg" | "webp"; scale: number; quality: number } & Drawn);

/** The render request: only what the format uses, so other options never render again. */
export function buildExportSpec(format: ExportFormat, o: ExportOptions, layout: PageLayout | null): ExportSpec {
  const drawn = { theme: o.theme, includePaper: o.includePaper, includeRibbons: o.includeRibbons };
  switch (format) {
    case "pdf":
      return {
        format,
        ...drawn,
        paper: { size: o.paperSize, orientation: o.orientation, marginMm: o.marginMm, sheetGap: sheetsMatch(o, layout) ? 32 : null },
      };
    case "docx":
    case "annotatedPdf":
      return { format, includeRibbons: o.includeRibbons };
    case "quorvane":
    case "markdown":
    case "plainText":
      return { format };
    case "html":
    case "svg":
      return { format, ...drawn };
    case "png":
    case "jpeg":
    case "webp":
      return { format, ...drawn, scale: o.scale, quality: format === "jpeg" ? o.quality : 90 };
  }
}

export function specKey(spec: ExportSpec): string {
  return JSON.stringify(spec);
}

export function sameSpec(a: ExportSpec | null | undefined, b: ExportSpec | null | undefined): boolean {
  return !!a && !!b && specKey(a) === specKey(b);
}

function numberLocale(): string {
  return (i18n.language ?? "en").startsWith("fr") ? "fr-FR" : "en-GB";
}

function decimals(value: number, digits: number): string {
  return new Intl.NumberFormat(numberLocale(), { minimumFractionDigits: digits, maximumFractionDigits: digits }).format(value);
}

export function formatByteSize(bytes: number): string {
  if (bytes < 1024) return t("export:size.bytes", { value: decimals(bytes, 0) });
  if (bytes < 1_048_576) return t("export:size.kilobytes", { value: decimals(bytes / 1024, bytes < 10_240 ? 1 : 0) });
  return t("export:size.megabytes", { value: decimals(bytes / 1_048_576, 1) });
}

/** A readable list of what a page archive holds. */
export function describeArchive(bytes: Uint8Array): string {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let end = -1;
  for (let i = bytes.length - 22; i >= 0; i--) {
    if (bytes[i] === 0x50 && bytes[i + 1] === 0x4b && bytes[i + 2] === 0x05 && bytes[i + 3] === 0x06) {
      end = i;
      break;
    }
  }
  if (end < 0) return t("export:archive.unreadable");
  const count = view.getUint16(end + 10, true);
  let at = view.getUint32(end + 16, true);
  const decoder = new TextDecoder();
  const entries: { name: string; size: number }[] = [];
  for (let i = 0; i < count; i++) {
    if (at + 46 > bytes.length || view.getUint32(at, true) !== 0x02014b50) break;
    const size = view.getUint32(at + 24, true);
    const nameLength = view.getUint16(at + 28, true);
    const name = decoder.decode(bytes.subarray(at + 46, Math.min(bytes.length, at + 46 + nameLength)));
    entries.push({ name, size });
    at += 46 + nameLength + view.getUint16(at + 30, true) + view.getUint16(at + 32, true);
  }
  const pictures = entries.filter((e) => e.name.startsWith("media/")).length;
  const summary = t("export:archive.summary", {
    entries: t("export:archive.entries", { count: entries.length }),
    pictures: t("export:archive.pictures", { count: pictures }),
  });
  const lines = entries.map((e) => `${e.name.padEnd(48, " ")} ${formatByteSize(e.size)}`);
  return [summary, t("export:archive.openWith"), "", ...lines].join("\n");
}
