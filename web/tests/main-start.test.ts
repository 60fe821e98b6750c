import { beforeEach, describe, expect, it, vi } from "vitest";
import { chooseStartPlace, isFirstRun, runMainStart, type StartSeams } from "@/features/shell/main-start";
import { releasesSince } from "@/features/shell/releases";
import type { StartRoute } from "@/features/shell/start-route";
import { installFakeShell } from "@/test-kit/fake-shell";

const workspaces = [
  { id: "g", name: "Notes", kind: "generic" },
  { id: "s1", name: "Study", kind: "study" },
  { id: "s2", name: "Study 2", kind: "study" },
];

function seams(over: Partial<StartSeams> = {}) {
  const places: StartRoute[] = [];
  const reports: [string, unknown][] = [];
  const s: StartSeams = {
    route: () => ({}),
    navigate: (r) => places.push(r),
    report: (a, e) => reports.push([a, e]),
    notify: vi.fn(),
    choose: vi.fn().mockResolvedValue("ok"),
    loaded: () => {},
    showOnboarding: vi.fn().mockResolvedValue(undefined),
    showWhatsNew: vi.fn(),
    ...over,
  };
  return { s, places, reports };
}

function shellWith(settings: Record<string, string>, info = { pageCount: 0, trashedCount: 0 }) {
  return installFakeShell(["main"])
    .handle("list_workspaces", () => workspaces)
    .handle("get_settings", () => settings)
    .handle("app_info", () => info)
    .handle("resolve_language", (a) => (a.setting === "fr" ? "fr" : "en"))
    .handle("log_frontend", () => null)
    .handle("report_timing", () => null)
    .handle("tablet_native_crashed", () => false)
    .handle("plugin:app|version", () => "0.2.0-preview.29")
    .handle("set_setting", () => null);
}

const tick = () => new Promise((r) => setTimeout(r, 0));

beforeEach(() => localStorage.clear());

describe("first run", () => {
  it.each([
    [{}, { pageCount: 0, trashedCount: 0 }, true],
    [{}, { pageCount: 0, trashedCount: 1 }, false],
    [{}, { pageCount: 3, trashedCount: 0 }, false],
    [{ "onboarding.completed": "true" }, { pageCount: 0, trashedCount: 0 }, false],
    [{ last_workspace_id: "s1" }, { pageCount: 0, trashedCount: 0 }, false],
    [{}, null, false],
  ])("settings %o with %o opens the assistant: %s", (settings, info, wizard) => {
    expect(isFirstRun(settings, info)).toBe(wizard);
  });

  it("shows the assistant after the language, then opens the workspace it named", async () => {
    shellWith({ language: "fr" });
    const { s, places } = seams({ showOnboarding: vi.fn().mockResolvedValue("s2") });
    await runMainStart(s);
    expect(s.showOnboarding).toHaveBeenCalledWith({ pageCount: 0, trashedCount: 0 }, { language: "fr" });
    expect(document.documentElement.lang).toBe("fr");
    expect(places).toEqual([{ workspaceId: "s2" }]);
  });
});

describe("the first place", () => {
  it.each([
    [{ last_workspace_id: "g", last_page_id: "p" }, { workspaceId: "g", pageId: "p" }],
    [{ last_workspace_id: "g", last_page_id: "" }, { workspaceId: "g" }],
    [{ last_workspace_id: "deleted", last_page_id: "p" }, { workspaceId: "s1" }],
    [{}, { workspaceId: "s1" }],
  ])("settings %o open %o", (settings, place) => {
    expect(chooseStartPlace(workspaces, settings)).toEqual(place);
  });

  it("falls back to the first workspace, and to none without any", () => {
    expect(chooseStartPlace([workspaces[0]], {})).toEqual({ workspaceId: "g" });
    expect(chooseStartPlace([], {})).toBeNull();
  });

  it("keeps a workspace the address already names", async () => {
    shellWith({ last_workspace_id: "g", "errorReports.noticeShown": "true" });
    const { s, places } = seams({ route: () => ({ workspaceId: "s2" }) });
    await runMainStart(s);
    expect(places).toEqual([]);
  });
});

describe("start", () => {
  it("applies the theme, logs the start time once and reports a failed load", async () => {
    const shell = shellWith({ "appearance.theme": "dark", last_workspace_id: "s1", "errorReports.noticeShown": "true" });
    // A fresh window: the start time is logged once per window.
    vi.resetModules();
    const fresh = await import("@/features/shell/main-start");
    const { s } = seams();
    await fresh.runMainStart(s);
    expect(localStorage.getItem("appearance.theme")).toBe("dark");
    expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
    const logged = shell.callsOf("log_frontend").map((c) => (c.args as { entry: { message: string } }).entry.message);
    expect(logged.filter((m) => /^started in \d+ ms$/.test(m))).toHaveLength(1);
    expect(shell.callsOf("report_timing").some((c) => (c.args as { timing: { kind: string } }).timing.kind === "startup")).toBe(true);

    shell.handle("get_settings", () => Promise.reject({ code: "database", message: "locked" }));
    const failed = seams();
    await fresh.runMainStart(failed.s);
    expect(failed.reports).toEqual([["Could not load the workspaces", { code: "database", message: "locked" }]]);
    expect(shell.callsOf("log_frontend")).toHaveLength(1);
  });

  it("reports a language that cannot be applied and still runs the tasks after start", async () => {
    shellWith({ last_workspace_id: "s1" }).handle("resolve_language", () => Promise.reject("no locale"));
    const { s, reports } = seams();
    await runMainStart(s);
    await tick();
    await tick();
    expect(reports).toEqual([["Could not apply the interface language", "no locale"]]);
    expect(s.choose).toHaveBeenCalledWith(expect.objectContaining({ title: "Anonymous error reports are on", cancelable: false }));
  });
});

describe("after start", () => {
  it("offers to turn native pen data back on after a crash", async () => {
    const shell = shellWith({ last_workspace_id: "s1", "errorReports.noticeShown": "true" }).handle("tablet_native_crashed", () => true);
    const { s } = seams();
    await runMainStart(s);
    await vi.waitFor(() => expect(s.notify).toHaveBeenCalled());
    const [text, kind, action] = (s.notify as ReturnType<typeof vi.fn>).mock.calls[0];
    expect([text, kind, action.label]).toEqual([
      "The app did not close normally last time while native pen data was on, so it starts off.",
      "info",
      "Turn back on",
    ]);
    action.run();
    await vi.waitFor(() =>
      expect(shell.callsOf("set_setting").map((c) => c.args)).toContainEqual({ key: "ink.nativePen", value: "true" }),
    );
  });

  it.each([
    [{ "changelog.lastSeenVersion": "0.1.0" }, 1],
    [{ "changelog.lastSeenVersion": "0.2.0-preview.29" }, 0],
    [{}, 1],
  ])("with %o What's new shows %i time(s) for an existing installation", async (extra, shown) => {
    shellWith({ last_workspace_id: "s1", "errorReports.noticeShown": "true", ...extra });
    const { s } = seams();
    await runMainStart(s);
    await tick();
    await tick();
    expect(s.showWhatsNew).toHaveBeenCalledTimes(shown);
  });

  it("shows nothing new on a fresh installation but remembers the version", async () => {
    const shell = shellWith({ "onboarding.completed": "true", "errorReports.noticeShown": "true" });
    const { s } = seams();
    await runMainStart(s);
    await vi.waitFor(() =>
      expect(shell.callsOf("set_setting").map((c) => c.args)).toContainEqual({
        key: "changelog.lastSeenVersion",
        value: "0.2.0-preview.29",
      }),
    );
    expect(s.showWhatsNew).not.toHaveBeenCalled();
  });

  it.each([
    ["c", ["a", "b"]],
    ["a", []],
    ["x", ["a"]],
  ])("releases after %s are %o", (stored, shown) => {
    const list = ["a", "b", "c"].map((version) => ({ version, date: "2026-01-01", headline: version, changes: [] }));
    expect(releasesSince(stored, list).map((r) => r.version)).toEqual(shown);
  });
});
