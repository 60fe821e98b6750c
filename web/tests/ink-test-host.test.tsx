import "vitest-canvas-mock";
import { afterEach, describe, expect, it } from "vitest";
import { inkTestPage } from "@/features/ink/test-host";
import { AppRoot } from "@/features/shell/app-root";
import { resetAppEventsForTests } from "@/lib/app-events";
import { installFakeShell } from "@/test-kit/fake-shell";
import { mount, settle, settleUntil } from "./render";

afterEach(() => {
  delete window.__quorvaneTest;
  document.body.innerHTML = "";
  resetAppEventsForTests();
  window.history.replaceState(null, "", "/");
});

function shell(testHooks: boolean) {
  const s = installFakeShell(["main"])
    .handle("register_close_handler", () => null)
    .handle("list_workspaces", () => [{ id: "w", name: "Work", kind: "work" }])
    .handle("list_pages", () => [])
    .handle("get_settings", () => ({ "errorReports.noticeShown": "true", "onboarding.completed": "true" }))
    .handle("resolve_language", () => "en")
    .handle("log_frontend", () => null)
    .handle("report_timing", () => null)
    .handle("tablet_native_crashed", () => false)
    .handle("plugin:app|version", () => "0.2.0-preview.29")
    .handle("set_setting", () => null)
    .handle("get_page", () => ({ id: "p1", title: "Ink", paperStyle: "grid" }))
    .handle("list_ink_layers", () => [])
    .handle("ensure_ink_layer", (a) => ({ id: "L", pageId: a.pageId, pdfPageIndex: null, paperStyle: a.paperStyle, width: a.width, height: a.height }))
    .handle("list_ink_strokes", () => []);
  window.__QUORVANE__!.testHooks = testHooks;
  return s;
}

describe("ink test host", () => {
  it.each([
    ["#/__test/ink?page=p1", "p1"],
    ["#/__test/ink", ""],
    ["#/w/x/p/p1", null],
  ])("route %s names page %s", (hash, page) => {
    expect(inkTestPage(hash)).toBe(page);
  });

  it("mounts the page's own layer and its hooks for a test build", async () => {
    const s = shell(true);
    window.history.replaceState(null, "", "/#/__test/ink?page=p1&tool=laser");
    const view = mount(<AppRoot />);
    await settle(12);
    expect(view.host.querySelector('[data-ink-layer-id="L"] [data-ink-static]')).not.toBeNull();
    expect(view.host.querySelector('[data-ink-surface][data-export-ignore] [data-ink-live]')).not.toBeNull();
    expect(view.host.querySelector("[data-laser-layer]")).not.toBeNull();
    expect(s.callsOf("ensure_ink_layer").map((c) => c.args)).toEqual([{ pageId: "p1", pdfPageIndex: null, paperStyle: "grid", width: 800, height: 1000 }]);
    const ink = window.__quorvaneTest?.ink as Record<string, unknown>;
    expect(typeof ink.queueInkWrite).toBe("function");
    expect(typeof (ink.history as { step: unknown }).step).toBe("function");
    // The benchmarks' hooks arrive with the areas' code after the start: a
    // load still on its way would land in the next test's window.
    await settleUntil(() => window.__quorvaneTest?.pageViewBench);
    expect(window.__quorvaneTest?.pageViewBench).toBeDefined();
    view.unmount();
  });

  it("shows the ordinary shell without test hooks", async () => {
    shell(false);
    window.history.replaceState(null, "", "/#/__test/ink?page=p1");
    const view = mount(<AppRoot />);
    await settle(12);
    expect(view.host.querySelector("[data-ink-test-host]")).toBeNull();
    expect(view.host.querySelector("[data-main-shell]")).not.toBeNull();
    expect(window.__quorvaneTest).toBeUndefined();
    view.unmount();
  });
});
