import { afterEach, describe, expect, it } from "vitest";
import { escapeEndsFullScreen, useFullScreenMode } from "@/features/shell/full-screen";
import { installFakeShell } from "@/test-kit/fake-shell";
import { inAct, mount, settle } from "./render";

describe("an Escape in full screen", () => {
  it.each([
    ["that did nothing else ends it", { consumed: false, removedElement: false, dialogOpen: false }, true],
    ["taken by another handler", { consumed: true, removedElement: false, dialogOpen: false }, false],
    ["that closed a popup", { consumed: false, removedElement: true, dialogOpen: false }, false],
    ["with a dialog still open", { consumed: false, removedElement: false, dialogOpen: true }, false],
  ])("%s", (_n, outcome, ends) => {
    expect(escapeEndsFullScreen(outcome)).toBe(ends);
  });
});

let mode: ReturnType<typeof useFullScreenMode>;
function Probe() {
  mode = useFullScreenMode();
  return null;
}

function press(key: string, target: EventTarget = document.body): KeyboardEvent {
  const e = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true });
  inAct(() => {
    target.dispatchEvent(e);
  });
  return e;
}

describe("full-screen mode", () => {
  const cleanups: (() => void)[] = [];
  afterEach(() => {
    for (const c of cleanups.splice(0)) c();
  });

  function start() {
    const shell = installFakeShell();
    shell.handle("plugin:window|set_fullscreen", () => null);
    const view = mount(<Probe />);
    cleanups.push(() => view.unmount());
    const asked = () => shell.callsOf("plugin:window|set_fullscreen").map((c) => (c.args as { value: boolean }).value);
    return { asked };
  }
  const later = (fn: (e: KeyboardEvent) => void) => {
    window.addEventListener("keydown", fn);
    cleanups.push(() => window.removeEventListener("keydown", fn));
  };

  it("F11 toggles it and goes no further", async () => {
    const { asked } = start();
    let reached = false;
    later(() => (reached = true));
    const e = press("F11");
    expect(e.defaultPrevented).toBe(true);
    expect(reached).toBe(false);
    expect(mode.fullScreen).toBe(true);
    press("F11");
    expect(mode.fullScreen).toBe(false);
    expect(asked()).toEqual([true, false]);
  });

  it("a plain Escape leaves it after the other handlers", async () => {
    const { asked } = start();
    press("F11");
    press("Escape");
    expect(mode.fullScreen).toBe(true);
    await settle(2);
    expect(mode.fullScreen).toBe(false);
    expect(asked()).toEqual([true, false]);
  });

  it("an Escape that another handler took, or that closed a menu, or with a dialog open, stays", async () => {
    start();
    press("F11");

    const take = (e: KeyboardEvent) => e.preventDefault();
    window.addEventListener("keydown", take);
    press("Escape");
    await settle(2);
    window.removeEventListener("keydown", take);
    expect(mode.fullScreen).toBe(true);

    const menu = document.createElement("div");
    document.body.appendChild(menu);
    const close = () => menu.remove();
    window.addEventListener("keydown", close);
    press("Escape");
    await settle(2);
    window.removeEventListener("keydown", close);
    expect(mode.fullScreen).toBe(true);

    const dialog = document.createElement("div");
    dialog.setAttribute("role", "dialog");
    document.body.appendChild(dialog);
    press("Escape");
    await settle(2);
    expect(mode.fullScreen).toBe(true);
    dialog.remove();

    press("Escape");
    await settle(2);
    expect(mode.fullScreen).toBe(false);
  });

  it("Escape outside full screen asks nothing", async () => {
    const { asked } = start();
    press("Escape");
    await settle(2);
    expect(asked()).toEqual([]);
  });
});
