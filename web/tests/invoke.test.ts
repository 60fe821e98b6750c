import { beforeEach, describe, expect, it } from "vitest";
import { clearBreadcrumbs, readBreadcrumbs } from "@/lib/breadcrumbs";
import { clock, invokeCommand, untimedCommands } from "@/lib/invoke";
import { installFakeShell } from "@/test-kit/fake-shell";

// A clock where each call takes `duration` ms.
function callsTake(duration: number, { random = 0.5, visible = true } = {}) {
  let t = 0;
  clock.now = () => {
    const now = t;
    t += duration;
    return now;
  };
  clock.random = () => random;
  clock.visible = () => visible;
}

beforeEach(() => {
  clearBreadcrumbs();
  callsTake(5);
});

describe("invokeCommand", () => {
  it("passes arguments and the result through unchanged", async () => {
    const shell = installFakeShell().handle("get_page", (args) => ({ id: args.pageId, title: "T" }));
    await expect(invokeCommand("get_page", { pageId: "p1" })).resolves.toEqual({ id: "p1", title: "T" });
    expect(shell.callsOf("get_page")[0].args).toEqual({ pageId: "p1" });
    expect(readBreadcrumbs().at(-1)).toMatchObject({ category: "ipc", message: "get_page", level: "info", data: { duration_ms: 5 } });
  });

  it("rethrows a failure unchanged and leaves an error breadcrumb", async () => {
    const failure = { code: "invalid", message: "no page x to open" };
    installFakeShell().handle("get_page", () => Promise.reject(failure));
    await expect(invokeCommand("get_page", { pageId: "x" })).rejects.toBe(failure);
    expect(readBreadcrumbs().at(-1)).toMatchObject({ message: "get_page", level: "error", data: { duration_ms: 5 } });
  });

  it("sends raw bytes with their headers", async () => {
    const shell = installFakeShell().handle("import_pdf_bytes", () => null);
    const bytes = new Uint8Array([1, 2, 3]);
    const headers = { "x-workspace-id": "w", "x-parent-id": "", "x-file-name": encodeURIComponent("été.pdf") };
    await invokeCommand("import_pdf_bytes", bytes, { headers });
    expect(shell.callsOf("import_pdf_bytes")[0]).toMatchObject({ args: bytes, headers });
  });

  it("hands the untimed commands straight to the shell", async () => {
    const shell = installFakeShell();
    for (const name of untimedCommands) shell.handle(name, () => null);
    callsTake(5000, { random: 0 });
    for (const name of untimedCommands) await invokeCommand(name, {});
    expect(readBreadcrumbs()).toEqual([]);
    expect(shell.calls.map((c) => c.cmd)).toEqual([...untimedCommands]);
  });

  it.each([
    [1000, true, 0],
    [1001, true, 1],
    [5000, false, 0],
  ])("a call of %i ms while visible=%s logs %i slow-call lines", async (ms, visible, lines) => {
    const shell = installFakeShell().handle("get_settings", () => ({})).handle("log_frontend", () => null);
    callsTake(ms, { visible });
    await invokeCommand("get_settings");
    const logged = shell.callsOf("log_frontend");
    expect(logged).toHaveLength(lines);
    if (lines) expect(logged[0].args).toEqual({ entry: { level: "warn", message: `command get_settings took ${ms} ms` } });
  });

  it("samples timings below 0.1 only, and ignores their failures", async () => {
    const shell = installFakeShell()
      .handle("get_settings", () => ({}))
      .handle("report_timing", () => Promise.reject("down"));
    callsTake(7, { random: 0.09 });
    await expect(invokeCommand("get_settings")).resolves.toEqual({});
    callsTake(7, { random: 0.1 });
    await invokeCommand("get_settings");
    expect(shell.callsOf("report_timing").map((c) => c.args)).toEqual([
      { timing: { kind: "command", name: "get_settings", durationMs: 7 } },
    ]);
  });
});
