import { afterEach, describe, expect, it, vi } from "vitest";
import { runMainStart, type StartSeams } from "@/features/shell/main-start";
import { requestStartData } from "@/features/shell/start-data";
import { installFakeShell } from "@/test-kit/fake-shell";

const workspaces = [{ id: "s1", name: "Study", kind: "study" }];

function shell(settings: () => unknown = () => ({ last_workspace_id: "s1", "errorReports.noticeShown": "true" })) {
  return installFakeShell(["main"])
    .handle("list_workspaces", () => workspaces)
    .handle("get_settings", settings)
    .handle("resolve_language", () => "en")
    .handle("log_frontend", () => null)
    .handle("report_timing", () => null)
    .handle("tablet_native_crashed", () => false)
    .handle("plugin:app|version", () => "0.2.0-preview.29")
    .handle("set_setting", () => null);
}

function seams() {
  const loaded: unknown[] = [];
  const reports: [string, unknown][] = [];
  const s: StartSeams = {
    route: () => ({}),
    navigate: () => {},
    report: (action, error) => reports.push([action, error]),
    notify: vi.fn(),
    choose: vi.fn().mockResolvedValue("ok"),
    loaded: (list, settings) => loaded.push([list, settings]),
    showOnboarding: vi.fn().mockResolvedValue(undefined),
    showWhatsNew: vi.fn(),
  };
  return { s, loaded, reports };
}

afterEach(() => window.history.replaceState(null, "", "/"));

describe("the main window's first data", () => {
  it("is asked for before the start runs, and the start takes that answer once", async () => {
    const fake = shell();
    requestStartData();
    requestStartData();
    expect(fake.callsOf("list_workspaces")).toHaveLength(1);
    expect(fake.callsOf("get_settings")).toHaveLength(1);
    const first = seams();
    await runMainStart(first.s);
    expect(first.loaded[0]).toEqual([workspaces, { last_workspace_id: "s1", "errorReports.noticeShown": "true" }]);
    expect(fake.callsOf("list_workspaces")).toHaveLength(1);
    // A later start (the assistant run again, a reload) asks afresh.
    await runMainStart(seams().s);
    expect(fake.callsOf("list_workspaces")).toHaveLength(2);
  });

  it.each([
    ["a page window", "/?window=page"],
    ["the find stand-in", "/#/__test/find"],
    ["the ink stand-in", "/#/__test/ink?page=p1"],
  ])("is not asked early in %s", (_, address) => {
    window.history.replaceState(null, "", address);
    const fake = shell();
    requestStartData();
    expect(fake.calls).toEqual([]);
  });

  it("is not asked early outside the program", () => {
    expect(() => requestStartData()).not.toThrow();
  });

  it("reports an early failure as the start's failed load", async () => {
    const failure = { code: "database", message: "locked" };
    shell(() => Promise.reject(failure));
    requestStartData();
    const start = seams();
    await runMainStart(start.s);
    expect(start.reports).toEqual([["Could not load the workspaces", failure]]);
    expect(start.loaded).toEqual([]);
  });
});
