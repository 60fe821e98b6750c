import { describe, expect, it, vi } from "vitest";
import { formatLogValue, installErrorCapture } from "@/lib/diagnostics";
import { saveSettingControl } from "@/lib/settings";
import { installFakeShell } from "@/test-kit/fake-shell";

describe("formatLogValue", () => {
  it.each([
    [new TypeError("bad"), "TypeError: bad"],
    [{ code: "io", message: "disk full" }, "Error: disk full"],
    [{ name: "Refusal", message: "no" }, "Refusal: no"],
    ["text", "text"],
    [{ a: 1 }, '{"a":1}'],
    [undefined, "undefined"],
  ])("%o is written %s", (value, text) => {
    expect(formatLogValue(value)).toBe(text);
  });
});

describe("console forwarding", () => {
  it("forwards once, never its own lines, and one channel failure a second", () => {
    vi.useFakeTimers({ toFake: ["performance"] });
    const shell = installFakeShell().handle("log_frontend", () => {
      // A bridge that complains while forwarding must not loop.
      console.error("log_frontend failed");
      return Promise.reject("down");
    });
    const former = { warn: console.warn, error: console.error };
    console.warn = () => {};
    console.error = () => {};
    installErrorCapture();
    console.error("boom", new Error("inner"));
    console.warn("command channel request failed: 1");
    console.warn("command channel request failed: 2");
    vi.advanceTimersByTime(1001);
    console.warn("command channel request failed: 3");
    const entries = shell.callsOf("log_frontend").map((c) => (c.args as { entry: { message: string; report: boolean } }).entry);
    expect(entries.map((e) => [e.message, e.report])).toEqual([
      ["boom Error: inner", true],
      ["command channel request failed: 1", false],
      ["command channel request failed: 3", false],
    ]);
    console.warn = former.warn;
    console.error = former.error;
  });
});

describe("saveSettingControl", () => {
  it("shows the stored value again and reports a failed write", async () => {
    installFakeShell().handle("set_setting", () => Promise.reject({ code: "database", message: "locked" }));
    const shown: string[] = [];
    const reported: unknown[] = [];
    const saved = await saveSettingControl("dateFormat", "yyyy-mm-dd", "system", (v) => shown.push(v), (a, e) => reported.push([a, e]), "Could not save the setting");
    expect(saved).toBe(false);
    expect(shown).toEqual(["yyyy-mm-dd", "system"]);
    expect(reported).toEqual([["Could not save the setting", { code: "database", message: "locked" }]]);
  });
});
