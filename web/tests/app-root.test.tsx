import { afterEach, describe, expect, it } from "vitest";
import { AppRoot, windowKind } from "@/features/shell/app-root";
import { resetAppEventsForTests } from "@/lib/app-events";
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
