import { beforeEach, describe, expect, it, vi } from "vitest";
import {
  emitWindowEvent,
  listenAppEvent,
  onWindowEvent,
  relayPagesChanged,
  resetAppEventsForTests,
} from "@/lib/app-events";
import { installFakeShell } from "@/test-kit/fake-shell";

beforeEach(() => resetAppEventsForTests());

describe("listenAppEvent", () => {
  it("starts one shell listener for two subscriptions, and removing one leaves the other", async () => {
    const shell = installFakeShell(["main"]);
    const listen = vi.spyOn(window.__QUORVANE__!, "listen");
    const a: unknown[] = [];
    const b: unknown[] = [];
    const stopA = listenAppEvent("quorvane://study-changed", (p) => a.push(p));
    listenAppEvent("quorvane://study-changed", (p) => b.push(p));
    await Promise.resolve();
    expect(listen).toHaveBeenCalledTimes(1);
    shell.emitNative("quorvane://study-changed", 1);
    stopA();
    shell.emitNative("quorvane://study-changed", 2);
    expect(a).toEqual([1]);
    expect(b).toEqual([1, 2]);
  });

  it("logs a refused listener and tries again at the next subscription", async () => {
    installFakeShell(["main"]);
    const bridge = window.__QUORVANE__!;
    const listen = vi.spyOn(bridge, "listen").mockRejectedValueOnce("refused");
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    listenAppEvent("quorvane://update-available", () => {});
    await new Promise((r) => setTimeout(r, 0));
    expect(error).toHaveBeenCalledWith("Could not listen for app event", "quorvane://update-available");
    listenAppEvent("quorvane://update-available", () => {});
    expect(listen).toHaveBeenCalledTimes(2);
    error.mockRestore();
  });
});

describe("window-local events", () => {
  it("passes the detail and stops after unsubscribing", () => {
    const seen: unknown[] = [];
    const stop = onWindowEvent("open-settings", (d) => seen.push(d));
    emitWindowEvent("open-settings", { section: "ink" });
    stop();
    emitWindowEvent("open-settings", { section: "study" });
    expect(seen).toEqual([{ section: "ink" }]);
  });
});

describe("relayPagesChanged", () => {
  it("tells the other windows once and does not echo into the sender", async () => {
    // One DOM stands in for both windows, so each relay's own window is told
    // apart by the label its listeners were started under.
    const shell = installFakeShell(["page-a", "main"]);
    const stopPage = relayPagesChanged();
    const local: unknown[] = [];
    const stopLocal = onWindowEvent("pages-changed", (d) => local.push(d));
    emitWindowEvent("pages-changed", { workspaceId: "w1" });
    await Promise.resolve();
    expect(shell.callsOf("plugin:event|emit").map((c) => c.args)).toEqual([
      { event: "quorvane://pages-changed", payload: { workspaceId: "w1", source: "page-a" } },
    ]);
    // The page window heard its own broadcast and raised nothing more.
    expect(local).toEqual([{ workspaceId: "w1" }]);
    stopPage();
    stopLocal();

    // The same broadcast reaching another window raises one remote event there.
    resetAppEventsForTests();
    shell.enter("main");
    const stopMain = relayPagesChanged();
    const heard: unknown[] = [];
    const stopHeard = onWindowEvent("pages-changed", (d) => heard.push(d));
    shell.emitNative("quorvane://pages-changed", { workspaceId: "w1", source: "page-a" });
    await Promise.resolve();
    expect(heard).toEqual([{ workspaceId: "w1", remote: true }]);
    expect(shell.callsOf("plugin:event|emit")).toHaveLength(1);
    stopMain();
    stopHeard();
  });
});
