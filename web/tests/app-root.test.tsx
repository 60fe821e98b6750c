import { afterEach, describe, expect, it } from "vitest";
import { releases } from "@/features/shell/releases";
import { AppRoot, windowKind } from "@/features/shell/app-root";
import { emitWindowEvent, resetAppEventsForTests } from "@/lib/app-events";
import { gradeScale } from "@/lib/setting-appliers";
import { FakePlanner } from "@/test-kit/fake-planner";
import { installFakeShell } from "@/test-kit/fake-shell";
import { inAct, mount, settle } from "./render";

afterEach(() => {
  delete window.__quorvaneTest;
  document.body.innerHTML = "";
  resetAppEventsForTests();
});

function fullShell() {
  return installFakeShell(["main"])
    .handle("register_close_handler", () => null)
    .handle("list_workspaces", () => [{ id: "s", name: "Study", kind: "study" }])
    .handle("get_settings", () => ({ "errorReports.noticeShown": "true", "onboarding.completed": "true" }))
    .handle("resolve_language", () => "en")
    .handle("log_frontend", () => null)
    .handle("report_timing", () => null)
    .handle("tablet_native_crashed", () => false)
    .handle("plugin:app|version", () => "0.2.0-preview.29")
    .handle("set_setting", () => null)
    .handle("take_reminder_open", () => null);
}

describe("AppRoot", () => {
  it.each([
    ["?window=page", "page"],
    ["?window=pages", "main"],
    ["", "main"],
    ["?x=1&window=page", "page"],
  ])("address %s is a %s window", (search, kind) => {
    expect(windowKind(search)).toBe(kind);
  });

  it("mounts outside the shell without test hooks", async () => {
    const view = mount(<AppRoot />);
    await settle();
    expect(view.host.querySelector('[data-app-root="mounted"]')).not.toBeNull();
    expect(window.__quorvaneTest).toBeUndefined();
    view.unmount();
  });

  it("registers the close handler, opens the study workspace and installs the test hooks", async () => {
    const shell = fullShell();
    window.history.replaceState(null, "", "/");
    const view = mount(<AppRoot />);
    await settle(10);
    expect(shell.callsOf("register_close_handler")).toHaveLength(1);
    expect(window.location.hash).toBe("#/w/s");
    expect(view.host.querySelector("[data-workspace-title]")?.textContent).toBe("Study");
    expect(typeof window.__quorvaneTest?.registerFlusher).toBe("function");
    expect(view.host.querySelector("[data-study-hub]")?.getAttribute("data-study-hub")).toBe("today");
    expect(shell.callsOf("set_setting").map((c) => c.args)).toEqual(
      expect.arrayContaining([
        { key: "last_workspace_id", value: "s" },
        { key: "last_page_id", value: "" },
      ]),
    );
    view.unmount();
  });

  it("shows the study hub of a study workspace, its tabs chosen from the sidebar and the dashboard", async () => {
    const shell = fullShell();
    new FakePlanner(shell);
    window.history.replaceState(null, "", "/");
    const view = mount(<AppRoot />);
    await settle(10);
    const hub = () => view.host.querySelector("[data-study-hub]")?.getAttribute("data-study-hub");
    const current = () => [...view.host.querySelectorAll('[aria-current="page"]')].map((b) => b.textContent || b.getAttribute("aria-label"));
    expect(hub()).toBe("today");
    expect(shell.callsOf("get_study_dashboard").map((c) => c.args)).toEqual([{ workspaceId: "s" }]);
    const sidebarEntry = (label: string) => [...view.host.querySelectorAll("button")].find((b) => b.textContent === label)!;
    inAct(() => sidebarEntry("Planning").click());
    await settle();
    expect(hub()).toBe("planning");
    expect(current()).toContain("Planning");
    inAct(() => sidebarEntry("Dashboard").click());
    await settle();
    inAct(() => view.host.querySelector<HTMLButtonElement>('[data-hub-tab="tags"]')!.click());
    await settle();
    expect(hub()).toBe("tags");
    expect(current()).toEqual([]);
    view.unmount();
  });
});

describe("the setup assistant in the main window", () => {
  const info = { dataFolder: "/d", defaultDataFolder: true, dataFolderCloud: null, schemaVersion: 32, pageCount: 0, trashedCount: 0, systemTray: true, tilingCompositor: false };
  const workspaces = [
    { id: "w", name: "Work", kind: "generic" },
    { id: "s", name: "Study", kind: "study" },
  ];

  function shellWith(settings: Record<string, string>) {
    const stored = { ...settings };
    const shell = installFakeShell(["main"])
      .handle("register_close_handler", () => null)
      .handle("list_workspaces", () => workspaces)
      .handle("list_pages", () => [])
      .handle("list_page_windows", () => [])
      .handle("get_settings", () => ({ ...stored }))
      .handle("app_info", () => info)
      .handle("resolve_language", () => "en")
      .handle("log_frontend", () => null)
      .handle("report_timing", () => null)
      .handle("tablet_native_crashed", () => false)
      .handle("plugin:app|version", () => releases[0].version)
      .handle("set_setting", ({ key, value }) => {
        stored[key] = value;
        return null;
      })
      .handle("take_reminder_open", () => null)
      .handle("instantiate_builtin_template", () => ({ pages: [], collections: [] }));
    new FakePlanner(shell);
    return { shell, stored };
  }

  const press = async (name: string) => {
    inAct(() => document.querySelector<HTMLElement>(`[data-onboarding-action="${name}"]`)!.click());
    await settle();
  };

  it("meets a fresh data folder before anything else; Skip opens the study workspace, then the error-report notice", async () => {
    const { stored } = shellWith({});
    window.history.replaceState(null, "", "/");
    const view = mount(<AppRoot />);
    await settle(10);
    expect(document.querySelector("[data-onboarding]")?.getAttribute("data-onboarding")).toBe("first");
    expect(document.querySelector('[data-feedback="choose"]')).toBeNull();
    expect(window.location.hash).toBe("");
    await press("skip");
    await settle(5);
    expect(document.querySelector("[data-onboarding]")).toBeNull();
    expect(stored["onboarding.completed"]).toBe("true");
    expect(window.location.hash).toBe("#/w/s");
    expect(document.querySelector('[data-feedback="choose"]')?.textContent).toContain("Anonymous error reports are on");
    view.unmount();
  });

  it("runs again from the settings: closes the dialog, reads afresh, and on finishing opens, remounts and reloads", async () => {
    const { shell, stored } = shellWith({ "onboarding.completed": "true", "errorReports.noticeShown": "true", last_workspace_id: "s", "changelog.lastSeenVersion": releases[0].version });
    window.history.replaceState(null, "", "/");
    const view = mount(<AppRoot />);
    await settle(10);
    expect(window.location.hash).toBe("#/w/s");
    const shellView = document.querySelector("[data-main-shell]");
    inAct(() => emitWindowEvent("open-settings", {}));
    await settle();
    const reads = () => [shell.callsOf("get_settings").length, shell.callsOf("app_info").length];
    const [settingsBefore, infoBefore] = reads();
    inAct(() => document.querySelector<HTMLElement>('[data-settings-help="setup-again"]')!.click());
    await settle();
    expect(document.querySelector("[data-settings-dialog]")).toBeNull();
    expect(reads()).toEqual([settingsBefore + 1, infoBefore + 1]);
    expect(document.querySelector("[data-onboarding]")?.getAttribute("data-onboarding")).toBe("again");
    expect(document.querySelector("[data-main-shell]")).toBe(shellView);

    await press("next");
    inAct(() => [...document.querySelectorAll<HTMLElement>('[role=group][aria-label="Profile"] button')].find((b) => b.textContent === "Work")!.click());
    await settle();
    while (document.querySelector("[data-onboarding]")?.getAttribute("data-onboarding-step") !== "ready") await press("next");
    stored["study.gradeScale"] = "20";
    expect(gradeScale.get()).toBe(6);
    const pagesLoads = shell.callsOf("list_pages").filter((c) => (c.args as { workspaceId: string }).workspaceId === "w").length;
    await press("finish");
    await settle(5);
    expect(document.querySelector("[data-onboarding]")).toBeNull();
    expect(window.location.hash).toBe("#/w/w");
    expect(document.querySelector("[data-main-shell]")).not.toBe(shellView);
    expect(shell.callsOf("list_pages").filter((c) => (c.args as { workspaceId: string }).workspaceId === "w").length).toBeGreaterThan(pagesLoads);
    // The record read after the finish reaches the appliers.
    expect(reads()[0]).toBe(settingsBefore + 2);
    expect(gradeScale.get()).toBe(20);
    expect(stored["onboarding.completed"]).toBe("true");
    expect(shell.callsOf("set_setting").map((c) => (c.args as { key: string }).key)).not.toContain("onboarding.completed");
    view.unmount();
  });
});
