import JSZip from "jszip";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ExportScene } from "@/features/export/client";
import { exportWarnings } from "@/features/export/export-dialog";
import {
  buildExportSpec,
  describeArchive,
  type ExportFormat,
  formatByteSize,
  formatGroups,
  initialOptions,
  marginChoices,
} from "@/features/export/formats";
import { captureMemo, PREVIEW_PAUSE_MS, PreviewSchedule, type RenderContext, renderExportPreview } from "@/features/export/render";
import type { CaptureResult } from "@/features/export/scene";
import { i18n } from "@/lib/i18n";
import type { PageLayout } from "@/lib/page-layout";
import { contractFaults } from "@/test-kit/command-contract";
import { type FakeShell, installFakeShell } from "@/test-kit/fake-shell";

const scene: ExportScene = { title: "T", width: 100, height: 100, background: [255, 255, 255, 1], items: [], breaks: [], pageBreaks: [], blocks: [] };
const a5: PageLayout = { mode: "paginated", paperSize: "a5", orientation: "landscape", marginMm: 15 };

let shell: FakeShell;
let tokens = 0;
const answer = (extension: string, extra: Record<string, unknown> = {}) => ({ token: `t${++tokens}`, extension, byteLength: 10, pageCount: null, warnings: [], attachmentCount: 0, ...extra });

beforeEach(async () => {
  await i18n.changeLanguage("en");
  shell = installFakeShell(["main"])
    .handle("render_export_pdf", () => answer("pdf", { pageCount: 1, warnings: ["w1"] }))
    .handle("render_export_docx", () => answer("docx"))
    .handle("render_export_svg", () => answer("svg"))
    .handle("render_export_image", () => answer("png"))
    .handle("render_page_text", () => answer("md"))
    .handle("read_export", () => new Uint8Array([37, 80]));
});

afterEach(() => {
  vi.useRealTimers();
});

function context(capture = vi.fn(async (): Promise<CaptureResult> => ({ scene, warnings: ["w1", "w0"] }))): RenderContext & { captures: typeof capture } {
  const element = document.createElement("div");
  return { pageId: "p", element, capture: captureMemo(element, capture), captures: capture };
}

describe("the render request", () => {
  it("offers the format groups by page type", () => {
    expect(formatGroups("markdown").map((g) => [g.id, g.formats])).toEqual([
      ["document", ["pdf", "docx", "html"]],
      ["text", ["markdown", "plainText"]],
      ["image", ["png", "jpeg", "webp", "svg"]],
      ["quorvane", ["quorvane"]],
    ]);
    expect(formatGroups("pdf")).toEqual([{ id: "document", formats: ["annotatedPdf"] }]);
  });

  it("starts from a paginated page's layout and sends sheetGap 32 only while it is kept", () => {
    const options = initialOptions(a5);
    expect(options).toMatchObject({ paperSize: "a5", orientation: "landscape", marginMm: 15 });
    expect(buildExportSpec("pdf", options, a5)).toMatchObject({ paper: { size: "a5", orientation: "landscape", marginMm: 15, sheetGap: 32 } });
    for (const change of [{ marginMm: 20 }, { paperSize: "a4" as const }, { orientation: "portrait" as const }]) {
      expect(buildExportSpec("pdf", { ...options, ...change }, a5)).toMatchObject({ paper: { sheetGap: null } });
    }
    expect(buildExportSpec("pdf", initialOptions(null), null)).toMatchObject({ paper: { size: "a4", marginMm: 20, sheetGap: null } });
  });

  it.each([
    ["docx", { format: "docx", includeRibbons: true }],
    ["markdown", { format: "markdown" }],
    ["svg", { format: "svg", theme: "light", includePaper: false, includeRibbons: true }],
    ["webp", { format: "webp", theme: "light", includePaper: false, includeRibbons: true, scale: 2, quality: 90 }],
    ["jpeg", { format: "jpeg", theme: "light", includePaper: false, includeRibbons: true, scale: 2, quality: 40 }],
  ] as const)("carries only what %s uses", (format, spec) => {
    expect(buildExportSpec(format as ExportFormat, { ...initialOptions(null), quality: 40 }, null)).toEqual(spec);
  });

  it("offers the page's own margin in order among the others", () => {
    i18n.changeLanguage("en");
    expect(marginChoices(a5).map((m) => i18n.t(`export:margins.${m.key}`, { mm: m.value }))).toEqual([
      "None",
      "Narrow (10 mm)",
      "Page (15 mm)",
      "Normal (20 mm)",
      "Wide (30 mm)",
    ]);
    expect(marginChoices({ ...a5, marginMm: 20 })).toHaveLength(4);
  });
});

describe("the preview schedule", () => {
  const options = initialOptions(null);

  it("renders pdf, docx and pdf again once each, and nothing for an option docx does not use", async () => {
    vi.useFakeTimers();
    const ctx = context();
    const changed = vi.fn();
    const schedule = new PreviewSchedule((spec) => renderExportPreview(spec, ctx), changed);
    const step = async (format: ExportFormat, o = options) => {
      schedule.request(buildExportSpec(format, o, null));
      await vi.advanceTimersByTimeAsync(PREVIEW_PAUSE_MS);
    };
    await step("pdf");
    await step("docx");
    await step("docx", { ...options, includePaper: true });
    await step("pdf");
    expect(shell.callsOf("render_export_pdf")).toHaveLength(1);
    expect(shell.callsOf("render_export_docx")).toHaveLength(1);
    expect(schedule.state()).toMatchObject({ busy: false, failed: false });
    expect(schedule.state().current?.source.kind).toBe("pdf");
    // Capture warnings first, then the result's, each once.
    expect(schedule.state().current?.warnings).toEqual(["w1", "w0"]);
    // pdf (light, no paper) and docx (always light, no paper) share one capture.
    expect(ctx.captures).toHaveBeenCalledTimes(1);
    for (const call of shell.calls) expect(contractFaults(call)).toEqual([]);
  });

  it("waits for a 300 ms pause and ignores the late answer of an older generation", async () => {
    vi.useFakeTimers();
    const answers: Record<string, (value: unknown) => void> = {};
    const render = vi.fn(
      (spec: { format: string }) =>
        new Promise<never>((resolve) => {
          answers[spec.format] = resolve as (value: unknown) => void;
        }),
    );
    const arrived = vi.fn();
    const schedule = new PreviewSchedule(render as never, () => {}, arrived);
    schedule.request(buildExportSpec("svg", options, null));
    await vi.advanceTimersByTimeAsync(200);
    schedule.request(buildExportSpec("png", options, null));
    await vi.advanceTimersByTimeAsync(299);
    expect(render).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(render).toHaveBeenCalledTimes(1);
    schedule.request(buildExportSpec("webp", options, null));
    await vi.advanceTimersByTimeAsync(PREVIEW_PAUSE_MS);
    answers.webp({ result: answer("webp"), warnings: [], source: { kind: "text", text: "new" } });
    answers.png({ result: answer("png"), warnings: [], source: { kind: "text", text: "old" } });
    await vi.advanceTimersByTimeAsync(0);
    expect(schedule.state().current?.source).toEqual({ kind: "text", text: "new" });
    // Only the newest generation's render is handed on ahead of the view.
    expect(arrived.mock.calls.map(([r]) => r.source)).toEqual([{ kind: "text", text: "new" }]);
    schedule.request(buildExportSpec("png", options, null));
    expect(schedule.state()).toMatchObject({ busy: true, current: null });
    expect(schedule.state().last?.source).toEqual({ kind: "text", text: "new" });
  });

  it("shows a failure for its spec and tries a failed capture again", async () => {
    vi.useFakeTimers();
    let fail = true;
    const ctx = context(
      vi.fn(async () => {
        if (fail) throw new Error("no canvas");
        return { scene, warnings: [] };
      }),
    );
    const schedule = new PreviewSchedule((spec) => renderExportPreview(spec, ctx), () => {});
    schedule.request(buildExportSpec("svg", options, null));
    await vi.advanceTimersByTimeAsync(PREVIEW_PAUSE_MS);
    expect(schedule.state()).toMatchObject({ failed: true, busy: false });
    expect((schedule.state().error as Error).message).toBe("no canvas");
    fail = false;
    schedule.request(buildExportSpec("png", options, null));
    await vi.advanceTimersByTimeAsync(PREVIEW_PAUSE_MS);
    expect(schedule.state()).toMatchObject({ failed: false, busy: false });
  });

  it("fails a drawn export without the page open in the editor", async () => {
    const ctx: RenderContext = { pageId: "p", element: null, capture: captureMemo(null) };
    for (const format of ["html", "pdf"] as const) {
      await expect(renderExportPreview(buildExportSpec(format, options, null), ctx)).rejects.toThrow("The page is not open in the editor.");
    }
  });

  it("sends the page text formats as the native side names them and previews their text", async () => {
    const ctx = context();
    const preview = await renderExportPreview({ format: "plainText" }, ctx);
    expect(shell.callsOf("render_page_text")[0].args).toEqual({ pageId: "p", format: "txt" });
    expect(preview.source).toEqual({ kind: "text", text: "%P" });
    expect(ctx.captures).not.toHaveBeenCalled();
  });
});

describe("the warnings", () => {
  const reflow = "Word reflows the text: drawings are placed as images after the paragraph they were drawn next to.";
  // The Word writer warns of its drawings in its own words.
  const written = "Word reflows the text: drawings were placed as images after the paragraph they were drawn next to.";
  const lostPicture = "An image (a.png) could not be read and was left out.";
  // A preview's warnings are the capture's, then the render's (the result's).
  const preview = (captured: string[], rendered: string[]) => ({ warnings: [...new Set([...captured, ...rendered])], result: { warnings: rendered } });
  it.each([
    ["markdown", true, null, ["Drawings will not be exported."]],
    ["markdown", true, preview([lostPicture], []), ["Drawings will not be exported.", lostPicture]],
    ["plainText", false, null, []],
    ["docx", true, null, [reflow]],
    ["docx", true, preview([], [written]), [reflow]],
    ["docx", true, preview([lostPicture], [written]), [reflow, lostPicture]],
    ["docx", false, preview([], []), []],
    ["docx", false, preview([], [written]), [written]],
    ["pdf", true, preview([lostPicture], ["from the render"]), [lostPicture, "from the render"]],
  ] as const)("for %s with drawings %s and the preview %j", (format, drawings, shown, expected) => {
    expect(exportWarnings(format, drawings, shown)).toEqual(expected);
  });
});

describe("sizes and archives", () => {
  it.each([
    [1023, "1,023 B", "1\u202f023\u00a0o"],
    [1536, "1.5 KB", "1,5\u00a0Ko"],
    [20_480, "20 KB", "20\u00a0Ko"],
    [1_048_576, "1.0 MB", "1,0\u00a0Mo"],
  ])("%d bytes read %s and %s", async (bytes, en, fr) => {
    expect(formatByteSize(bytes)).toBe(en);
    await i18n.changeLanguage("fr");
    expect(formatByteSize(bytes)).toBe(fr);
  });

  it("lists the entries of a page archive and its pictures", async () => {
    const zip = new JSZip();
    zip.file("page.json", "{}".repeat(1000));
    zip.file("media/a.png", new Uint8Array(1536), { createFolders: false });
    zip.file("media/b.png", new Uint8Array(10), { createFolders: false });
    const bytes = await zip.generateAsync({ type: "uint8array", compression: "DEFLATE" });
    const lines = describeArchive(bytes).split("\n");
    expect(lines[0]).toBe("Quorvane page archive: 3 entries, 2 pictures.");
    expect(lines[1]).toMatch(/^Open it with “Import page…”/);
    expect(lines[2]).toBe("");
    expect(lines.slice(3)).toEqual([`${"page.json".padEnd(48)} 2.0 KB`, `${"media/a.png".padEnd(48)} 1.5 KB`, `${"media/b.png".padEnd(48)} 10 B`]);
  });

  it("calls bytes that are no archive unreadable", () => {
    expect(describeArchive(new TextEncoder().encode("not a zip at all, just some text"))).toBe("This file is not a readable archive.");
    expect(describeArchive(new Uint8Array(3))).toBe("This file is not a readable archive.");
  });
});
