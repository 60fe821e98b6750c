// One export render by format, the bytes it is previewed from, and the
// dialog's schedule: a pause after every change, and only the newest
// generation's answer counts.
import { t } from "@/lib/i18n";
import {
  type ExportResult,
  readExport,
  renderAnnotatedPdf,
  renderExportDocx,
  renderExportImage,
  renderExportPdf,
  renderExportSvg,
  renderPageArchive,
  renderPageText,
  stageExportText,
} from "./client";
import { buildAnnotatedPages } from "./annotated";
import { describeArchive, type ExportSpec, specKey } from "./formats";
import { buildHtmlExport } from "./html";
import { captureExportScene, type CaptureOptions, type CaptureResult } from "./scene";

export type PreviewSource =
  | { kind: "pdf"; bytes: Uint8Array }
  | { kind: "docx"; bytes: Uint8Array }
  | { kind: "image"; bytes: Uint8Array; mime: string }
  | { kind: "html"; text: string }
  | { kind: "text"; text: string };

export type Capture = (options: CaptureOptions) => Promise<CaptureResult>;
export type RenderContext = { pageId: string; element: HTMLElement | null; capture: Capture };
export type RenderedArtifact = { result: ExportResult; warnings: string[] };
export type RenderedPreview = RenderedArtifact & { source: PreviewSource };

/** Captures of one dialog, shared per option set; a failed one is tried again next time. */
export function captureMemo(element: HTMLElement | null, capture: typeof captureExportScene = captureExportScene): Capture {
  const held = new Map<string, Promise<CaptureResult>>();
  return (options) => {
    if (!element) return Promise.reject(new Error(t("export:dialog.notOpen")));
    const key = [options.theme, options.includePaper, options.includeRibbons].join(":");
    let found = held.get(key);
    if (!found) {
      found = capture(element, options);
      held.set(key, found);
      found.catch(() => {
        if (held.get(key) === found) held.delete(key);
      });
    }
    return found;
  };
}

export async function renderExportArtifact(spec: ExportSpec, context: RenderContext): Promise<RenderedArtifact> {
  const { pageId } = context;
  switch (spec.format) {
    case "markdown":
    case "plainText":
      return { result: await renderPageText(pageId, spec.format), warnings: [] };
    case "annotatedPdf":
      return { result: await renderAnnotatedPdf(pageId, await buildAnnotatedPages(pageId, spec.includeRibbons)), warnings: [] };
    case "quorvane":
      return { result: await renderPageArchive(pageId), warnings: [] };
    case "docx": {
      const { scene, warnings } = await context.capture({ theme: "light", includePaper: false, includeRibbons: spec.includeRibbons });
      return { result: await renderExportDocx(pageId, scene), warnings };
    }
    case "pdf": {
      const { scene, warnings } = await context.capture(spec);
      return { result: await renderExportPdf(scene, spec.paper), warnings };
    }
    case "svg": {
      const { scene, warnings } = await context.capture(spec);
      return { result: await renderExportSvg(scene), warnings };
    }
    case "html": {
      if (!context.element) throw new Error(t("export:dialog.notOpen"));
      const { scene, warnings } = await context.capture(spec);
      const html = await buildHtmlExport(context.element, scene, spec);
      return { result: await stageExportText(html, "html"), warnings };
    }
    case "png":
    case "jpeg":
    case "webp": {
      const { scene, warnings } = await context.capture(spec);
      return { result: await renderExportImage(scene, spec.format, spec.scale, spec.quality), warnings };
    }
  }
}

const IMAGE_TYPES: Record<string, string> = { png: "image/png", jpeg: "image/jpeg", webp: "image/webp", svg: "image/svg+xml" };

export async function renderExportPreview(spec: ExportSpec, context: RenderContext): Promise<RenderedPreview> {
  // Marks of each step, for the preview benchmark's breakdown.
  performance.mark("qv:preview:render");
  const { result, warnings } = await renderExportArtifact(spec, context);
  performance.mark("qv:preview:rendered");
  const bytes = await readExport(result.token);
  performance.mark("qv:preview:read");
  let source: PreviewSource;
  switch (spec.format) {
    case "pdf":
    case "annotatedPdf":
      source = { kind: "pdf", bytes };
      break;
    case "docx":
      source = { kind: "docx", bytes };
      break;
    case "png":
    case "jpeg":
    case "webp":
    case "svg":
      source = { kind: "image", bytes, mime: IMAGE_TYPES[spec.format] };
      break;
    case "html":
      source = { kind: "html", text: new TextDecoder().decode(bytes) };
      break;
    case "markdown":
    case "plainText":
      source = { kind: "text", text: new TextDecoder().decode(bytes) };
      break;
    case "quorvane":
      source = { kind: "text", text: describeArchive(bytes) };
      break;
  }
  return { result, source, warnings: [...new Set([...warnings, ...result.warnings])] };
}

export const PREVIEW_PAUSE_MS = 300;

export type PreviewState = {
  /** The render of the current spec. */
  current: RenderedPreview | null;
  /** The failure of the current spec. */
  error: unknown;
  failed: boolean;
  busy: boolean;
  /** The newest successful render, whatever its spec. */
  last: RenderedPreview | null;
};

/**
 * The dialog's renders: every change of the spec waits for a pause, a spec
 * that has rendered is not rendered again, and an answer counts only when no
 * newer spec (or closing) came after it was asked for.
 */
export class PreviewSchedule {
  private generation = 0;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private readonly done = new Map<string, RenderedPreview>();
  private failure: { key: string; error: unknown } | null = null;
  private last: RenderedPreview | null = null;
  private key = "";

  constructor(
    private readonly render: (spec: ExportSpec) => Promise<RenderedPreview>,
    private readonly changed: () => void,
    // The newest generation's render, just before `changed` tells of it.
    private readonly arrived: (rendered: RenderedPreview) => void = () => {},
  ) {}

  request(spec: ExportSpec): void {
    const key = specKey(spec);
    if (key === this.key) return;
    this.key = key;
    this.generation += 1;
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
    if (this.done.has(key)) {
      this.changed();
      return;
    }
    if (this.failure?.key === key) this.failure = null;
    this.timer = setTimeout(() => {
      this.timer = null;
      const mine = ++this.generation;
      this.render(spec).then(
        (rendered) => {
          if (mine !== this.generation) return;
          this.done.set(key, rendered);
          this.last = rendered;
          this.arrived(rendered);
          this.changed();
        },
        (error) => {
          if (mine !== this.generation) return;
          this.failure = { key, error };
          this.changed();
        },
      );
    }, PREVIEW_PAUSE_MS);
    this.changed();
  }

  state(): PreviewState {
    const current = this.done.get(this.key) ?? null;
    const failed = !current && this.failure?.key === this.key;
    return { current, error: failed ? this.failure!.error : null, failed, busy: !current && !failed, last: current ?? this.last };
  }

  close(): void {
    this.generation += 1;
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
  }
}
