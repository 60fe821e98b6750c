import { describe, expect, it } from "vitest";
import { commandTable, contractFaults, type CommandTable } from "@/test-kit/command-contract";
import { installFakeShell } from "@/test-kit/fake-shell";

describe("fake shell events", () => {
  it("delivers an event to one window only there, and one to all everywhere", async () => {
    const shell = installFakeShell(["main", "page-a"]);
    const got: Record<string, unknown[]> = { main: [], "page-a": [] };
    for (const label of ["main", "page-a"]) {
      shell.enter(label);
      await window.__QUORVANE__!.listen("quorvane://pages-changed", (m) => got[label].push(m.payload));
    }
    await window.__QUORVANE__!.emitTo("main", "quorvane://pages-changed", 1);
    await window.__QUORVANE__!.emit("quorvane://pages-changed", 2);
    expect(got).toEqual({ main: [1, 2], "page-a": [2] });
  });
});

describe("command contract", () => {
  const table: CommandTable = {
    keysKnown: true,
    entries: new Map([
      ["get_page", { name: "get_page", mode: "A", keys: ["pageId"], rawBodyHeaders: [] }],
      ["create_page", { name: "create_page", mode: "A", keys: ["workspaceId", "parentId?"], rawBodyHeaders: [] }],
      ["import_pdf_bytes", { name: "import_pdf_bytes", mode: "A", keys: [], rawBodyHeaders: ["x-file-name"] }],
    ]),
  };

  it.each([
    [{ cmd: "get_page", args: { pageId: "p" } }, []],
    [{ cmd: "create_page", args: { workspaceId: "w", parentId: null } }, []],
    [{ cmd: "get_pages", args: {} }, ["unknown command get_pages"]],
    [{ cmd: "get_page", args: { page_id: "p" } }, ["get_page does not read the key page_id"]],
    [{ cmd: "import_pdf_bytes", args: new Uint8Array(1), headers: { "x-name": "a" } }, ["import_pdf_bytes does not read the header x-name"]],
    [{ cmd: "plugin:window|minimize", args: {} }, []],
  ])("%o gives %o", (call, faults) => {
    expect(contractFaults(call, table)).toEqual(faults);
  });

  it("knows the router's commands", () => {
    const names = commandTable().entries;
    expect(names.has("get_settings")).toBe(true);
    expect(names.has("harness_echo")).toBe(false);
  });
});
