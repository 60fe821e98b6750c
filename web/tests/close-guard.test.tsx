import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { CloseGuard, movePercent } from "@/features/shell/close-guard";
import { resetAppEventsForTests } from "@/lib/app-events";
import { registerFlusher, trackWrite } from "@/lib/pending-writes";
import { type FakeShell, installFakeShell } from "@/test-kit/fake-shell";
import { inAct, type Mounted, mount, settle } from "./render";

let shell: FakeShell;
let view: Mounted | undefined;

beforeEach(() => {
  resetAppEventsForTests();
  shell = installFakeShell(["main"])
    .handle("register_close_handler", () => null)
    .handle("acknowledge_close", () => null);
});

afterEach(() => {
  view?.unmount();
  view = undefined;
  document.body.removeAttribute("inert");
});

function closing(): string | null {
  return document.querySelector('[data-close-guard="closing"]')?.textContent ?? null;
}

async function start() {
  view = mount(
    <CloseGuard>
      <button type="button">inside</button>
    </CloseGuard>,
  );
  await settle();
}

describe("CloseGuard", () => {
  it("shows only the opening text until the handler is registered", async () => {
    let register!: () => void;
    shell.handle("register_close_handler", () => new Promise<void>((r) => (register = () => r())));
    view = mount(
      <CloseGuard>
        <p>content</p>
      </CloseGuard>,
    );
    await settle();
    expect(view.host.textContent).toBe("Opening Quorvane…");
    inAct(() => register());
    await settle();
    expect(view.host.textContent).toBe("content");
  });

  it("makes the window inert, flushes and acknowledges", async () => {
    await start();
    const button = view!.host.querySelector("button")!;
    button.focus();
    let finish!: () => void;
    trackWrite(new Promise<void>((r) => (finish = r)));
    inAct(() => shell.emitNative("quorvane://prepare-close", { requestId: 7 }, "main"));
    await settle();
    expect(document.body.hasAttribute("inert")).toBe(true);
    expect(document.activeElement).not.toBe(button);
    expect(closing()).toBe("Saving before closing…");
    expect(shell.callsOf("acknowledge_close")).toEqual([]);
    inAct(() => finish());
    await settle();
    expect(shell.callsOf("acknowledge_close").map((c) => c.args)).toEqual([{ requestId: 7, error: null }]);
  });

  it("answers a failed flush with its text", async () => {
    await start();
    const stop = registerFlusher(() => Promise.reject({ code: "io", message: "disk full" }));
    inAct(() => shell.emitNative("quorvane://prepare-close", { requestId: 1 }, "main"));
    await settle();
    expect(shell.callsOf("acknowledge_close").map((c) => c.args)).toEqual([{ requestId: 1, error: "disk full" }]);
    stop();
  });

  it("sends nothing for a request cancelled during the flush, and is usable again", async () => {
    await start();
    let finish!: () => void;
    const stop = registerFlusher(() => new Promise<void>((r) => (finish = r)));
    inAct(() => shell.emitNative("quorvane://prepare-close", { requestId: 3 }, "main"));
    await settle();
    inAct(() => shell.emitNative("quorvane://close-cancelled", null));
    await settle();
    expect(document.body.hasAttribute("inert")).toBe(false);
    expect(closing()).toBeNull();
    inAct(() => finish());
    await settle();
    expect(shell.callsOf("acknowledge_close")).toEqual([]);
    stop();
  });

  it("shows the move progress while data moves", async () => {
    await start();
    inAct(() => shell.emitNative("quorvane://prepare-close", { requestId: 2 }, "main"));
    inAct(() => shell.emitNative("quorvane://data-move-progress", { copied: 1, total: 3 }, "main"));
    await settle();
    expect(closing()).toBe("Moving your data… 33%");
  });

  it.each([
    [0, 0, 0],
    [1, 3, 33],
    [3, 3, 100],
  ])("%i of %i is %i %", (copied, total, percent) => {
    expect(movePercent({ copied, total })).toBe(percent);
  });

  it("shows the banner and gives the window back when the answer fails", async () => {
    shell.handle("acknowledge_close", () => Promise.reject({ code: "shell", message: "no such request" }));
    await start();
    inAct(() => shell.emitNative("quorvane://prepare-close", { requestId: 4 }, "main"));
    await settle();
    expect(document.body.hasAttribute("inert")).toBe(false);
    const banner = document.querySelector('[role="alert"]');
    expect(banner?.textContent).toBe("no such request" + "Dismiss");
  });

  it("offers a retry when the registration fails", async () => {
    shell.handle("register_close_handler", () => Promise.reject({ code: "database", message: "broken" }));
    await start();
    expect(document.querySelector('[role="alert"]')?.textContent).toBe("broken" + "Retry");
    expect(view!.host.textContent).toContain("Opening Quorvane…");
  });
});
