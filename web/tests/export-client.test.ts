import { beforeEach, describe, expect, it } from "vitest";
import * as exportClient from "@/features/export/client";
import type { ExportResult, ExportScene } from "@/features/export/client";
import { untimedCommands } from "@/lib/invoke";
import { contractFaults } from "@/test-kit/command-contract";
import { type FakeShell, installFakeShell } from "@/test-kit/fake-shell";

const scene: ExportScene = { title: "T", width: 10, height: 20, background: null, items: [], breaks: [], pageBreaks: [], blocks: [] };
const result = (extension: string): ExportResult => ({ token: "t1", extension, byteLength: 3, pageCount: null, warnings: [], attachmentCount: 0 });

let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell(["main"]);
  for (const cmd of ["render_export_pdf", "render_export_image", "render_export_svg", "render_export_docx", "render_annotated_pdf", "render_page_archive", "stage_export_text"]) {
    shell.handle(cmd, () => result("x"));
  }
  shell
    .handle("render_page_text", ({ format }) => result(format))
    .handle("read_export", () => new Uint8Array([1, 2, 3]).buffer)
    .handle("export_font_subset", () => [0, 1])
    .handle("save_export", ({ suggestedName }) => (suggestedName === "cancel" ? null : `/home/u/${suggestedName}.pdf`));
});

describe("the export client", () => {
  const paper = { size: "a4", orientation: "portrait", marginMm: 20, sheetGap: null } as const;
  const font = { family: "sans", weight: 400, italic: false } as const;
  it.each([
    ["renderExportPdf", [scene, paper], "render_export_pdf", { scene, paper }],
    ["renderExportImage", [scene, "webp", 2, 90], "render_export_image", { scene, format: "webp", scale: 2, quality: 90 }],
    ["renderExportSvg", [scene], "render_export_svg", { scene }],
    ["renderExportDocx", ["p", scene], "render_export_docx", { pageId: "p", scene }],
    ["renderAnnotatedPdf", ["p", []], "render_annotated_pdf", { pageId: "p", pages: [] }],
    ["renderPageText", ["p", "markdown"], "render_page_text", { pageId: "p", format: "md" }],
    ["renderPageText", ["p", "plainText"], "render_page_text", { pageId: "p", format: "txt" }],
    ["renderPageArchive", ["p"], "render_page_archive", { pageId: "p" }],
    ["stageExportText", ["<p>", "html"], "stage_export_text", { content: "<p>", extension: "html" }],
    ["readExport", ["t1"], "read_export", { token: "t1" }],
    ["saveExport", ["t1", "Notes"], "save_export", { token: "t1", suggestedName: "Notes" }],
    ["exportFontSubset", [font, " Aa"], "export_font_subset", { font, text: " Aa" }],
  ] as const)("%s sends %s with the router's keys", async (operation, args, cmd, sent) => {
    await (exportClient[operation] as (...a: unknown[]) => Promise<unknown>)(...args);
    const call = shell.callsOf(cmd).at(-1)!;
    expect(call.args).toEqual(sent);
    expect(contractFaults(call)).toEqual([]);
  });

  it("gives the plain-text render's extension as the native side names it", async () => {
    expect((await exportClient.renderPageText("p", "plainText")).extension).toBe("txt");
  });

  it("reads bytes back and answers a dismissed save dialog with null", async () => {
    expect([...(await exportClient.readExport("t1"))]).toEqual([1, 2, 3]);
    expect([...(await exportClient.exportFontSubset({ family: "mono", weight: 700, italic: true }, "x"))]).toEqual([0, 1]);
    expect(await exportClient.saveExport("t1", "Notes")).toBe("/home/u/Notes.pdf");
    expect(await exportClient.saveExport("t1", "cancel")).toBeNull();
    expect(untimedCommands.has("save_export")).toBe(true);
  });

  it("passes a command error on unchanged", async () => {
    const expired = { kind: "not_found", message: "This export is no longer available." };
    shell.handle("save_export", () => {
      throw expired;
    });
    await expect(exportClient.saveExport("old", "Notes")).rejects.toBe(expired);
  });
});
