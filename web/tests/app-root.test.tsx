import { afterEach, describe, expect, it } from "vitest";
import { AppRoot, windowKind } from "@/features/shell/app-root";
import { resetAppEventsForTests } from "@/lib/app-events";
import { installFakeShell } from "@/test-kit/fake-shell";
import { mount, settle } from "./render";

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
    .handle("set_setting", () => null);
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
    expect(shell.callsOf("set_setting").map((c) => c.args)).toEqual(
      expect.arrayContaining([
        { key: "last_workspace_id", value: "s" },
        { key: "last_page_id", value: "" },
      ]),
    );
    view.unmount();
  });
});
