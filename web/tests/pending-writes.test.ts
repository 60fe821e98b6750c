import { describe, expect, it } from "vitest";
import { flushPendingWrites, registerFlusher, trackWrite } from "@/lib/pending-writes";
import { onSettingChanged, saveSetting } from "@/lib/settings";
import { deferred } from "@/test-kit/deferred";
import { installFakeShell } from "@/test-kit/fake-shell";

const tick = () => new Promise((r) => setTimeout(r, 0));

describe("flushPendingWrites", () => {
  it("waits for a write that a flusher started", async () => {
    const late = deferred();
    const stop = registerFlusher(async () => {
      await Promise.resolve();
      trackWrite(late.promise);
    });
    let done = false;
    const flush = flushPendingWrites().then(() => (done = true));
    await tick();
    expect(done).toBe(false);
    late.resolve();
    await flush;
    expect(done).toBe(true);
    stop();
  });

  it("fails with the first failure of a write or flusher", async () => {
    const stop = registerFlusher(() => Promise.reject("disk full"));
    trackWrite(Promise.resolve());
    await expect(flushPendingWrites()).rejects.toBe("disk full");
    stop();
    await expect(flushPendingWrites()).resolves.toBeUndefined();
  });
});

describe("saveSetting", () => {
  it("keeps the order when the first write fails, and announces only the successes", async () => {
    const first = deferred();
    const shell = installFakeShell(["main"]).handle("set_setting", (args) =>
      args.key === "a" ? first.promise : null,
    );
    const changes: unknown[] = [];
    const stop = onSettingChanged((c) => changes.push(c));
    const a = saveSetting("a", "1");
    const b = saveSetting("b", "2");
    await tick();
    // The second write waits for the first.
    expect(shell.callsOf("set_setting").map((c) => c.args)).toEqual([{ key: "a", value: "1" }]);
    first.reject({ code: "database", message: "locked" });
    await expect(a).rejects.toEqual({ code: "database", message: "locked" });
    await b;
    expect(shell.callsOf("set_setting").map((c) => c.args)).toEqual([
      { key: "a", value: "1" },
      { key: "b", value: "2" },
    ]);
    expect(changes).toEqual([{ key: "b", value: "2" }]);
    stop();
  });

  it("is waited for by a flush", async () => {
    const write = deferred();
    installFakeShell(["main"]).handle("set_setting", () => write.promise);
    const saved = saveSetting("x", "y");
    let flushed = false;
    const flush = flushPendingWrites().then(() => (flushed = true));
    await tick();
    expect(flushed).toBe(false);
    write.resolve();
    await saved;
    await flush;
    expect(flushed).toBe(true);
  });
});
