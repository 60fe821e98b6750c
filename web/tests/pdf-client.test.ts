import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  importPdfBytes,
  loadReadingPosition,
  parseReadingPosition,
  PDF_IMPORT_LIMIT_BYTES,
  resetReadingPositionsForTests,
  saveReadingPosition,
} from "@/features/pdf/client";
import { i18n } from "@/lib/i18n";
import { flushPendingWrites } from "@/lib/pending-writes";
import { type FakeShell, installFakeShell } from "@/test-kit/fake-shell";

let shell: FakeShell;
let settings: Record<string, string>;

beforeEach(async () => {
  await i18n.changeLanguage("en");
  resetReadingPositionsForTests();
  settings = {};
  shell = installFakeShell(["main"])
    .handle("get_settings", () => ({ ...settings }))
    .handle("set_setting", ({ key, value }) => {
      settings[key] = value;
    })
    .handle("import_pdf_bytes", () => ({ pageId: "p", assetId: "a", pageCount: 1 }));
});

afterEach(() => resetReadingPositionsForTests());

describe("the reading position", () => {
  it.each([
    ["2:1.5", { page: 2, offset: 1 }],
    ["3:0.2500", { page: 3, offset: 0.25 }],
    ["0:-2", { page: 0, offset: 0 }],
    ["-1:0.3", null],
    ["2.5:0.1", null],
    ["no colon", null],
    ["2:", null],
    [":0.5", null],
    ["1:NaN", null],
  ])("reads %j as %j", (text, expected) => {
    expect(parseReadingPosition(text)).toEqual(expected);
  });

  it("reads the stored setting once per window", async () => {
    settings["pdf_reading_position:p1"] = "1:0.3";
    settings["pdf_reading_position:p2"] = "bad";
    expect(await loadReadingPosition("p1")).toEqual({ page: 1, offset: 0.3 });
    expect(await loadReadingPosition("p2")).toBeNull();
    expect(shell.callsOf("get_settings")).toHaveLength(1);
  });

  it("writes two saves within 600 ms once, with the second value", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    saveReadingPosition("p", { page: 1, offset: 0.1 });
    await vi.advanceTimersByTimeAsync(300);
    saveReadingPosition("p", { page: 2, offset: 0.123456 });
    await vi.advanceTimersByTimeAsync(599);
    expect(shell.callsOf("set_setting")).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(shell.callsOf("set_setting").map((c) => c.args)).toEqual([{ key: "pdf_reading_position:p", value: "2:0.1235" }]);
    expect(await loadReadingPosition("p")).toEqual({ page: 2, offset: 0.123456 });
  });

  it("is written by the flusher before its timer fires", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    saveReadingPosition("q", { page: 0, offset: 0.5 });
    await flushPendingWrites();
    expect(settings["pdf_reading_position:q"]).toBe("0:0.5000");
  });
});

describe("importPdfBytes", () => {
  it("refuses a file above 512 MiB without sending anything", async () => {
    const file = { size: PDF_IMPORT_LIMIT_BYTES + 1, arrayBuffer: async () => new ArrayBuffer(0) } as unknown as Blob;
    await expect(importPdfBytes(file, "big.pdf", "w", null)).rejects.toThrow("“big.pdf” weighs more than 512 MB");
    expect(shell.callsOf("import_pdf_bytes")).toHaveLength(0);
  });

  it("sends the bytes with encoded headers", async () => {
    const file = { size: 4, arrayBuffer: async () => new Uint8Array([37, 80, 68, 70]).buffer } as unknown as Blob;
    await importPdfBytes(file, "notes é.pdf", "w", null);
    const call = shell.callsOf("import_pdf_bytes")[0];
    expect(call.headers).toEqual({ "x-workspace-id": "w", "x-parent-id": "", "x-file-name": "notes%20%C3%A9.pdf" });
  });
});
