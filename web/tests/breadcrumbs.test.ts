import { beforeEach, describe, expect, it, vi } from "vitest";
import { addBreadcrumb, clearBreadcrumbs, readBreadcrumbs } from "@/lib/breadcrumbs";
import { createHangWatch, describeTarget, keyCombination } from "@/lib/diagnostics";

describe("the breadcrumb trail", () => {
  beforeEach(() => clearBreadcrumbs());

  it("folds three repeats into one with the count and the last time", () => {
    vi.useFakeTimers({ now: 1000 });
    addBreadcrumb({ category: "ipc", message: "get_page", level: "info", data: { duration_ms: 3 } });
    vi.setSystemTime(2000);
    addBreadcrumb({ category: "ipc", message: "get_page", level: "info", data: { duration_ms: 4 } });
    vi.setSystemTime(3000);
    addBreadcrumb({ category: "ipc", message: "get_page", level: "info", data: { duration_ms: 5 } });
    expect(readBreadcrumbs()).toEqual([
      { category: "ipc", message: "get_page", level: "info", data: { duration_ms: 5, repeated: 3 }, timestamp: 3000 },
    ]);
  });

  it("keeps the newest 40, leaves out a missing data and answers a copy", () => {
    for (let i = 1; i <= 41; i++) addBreadcrumb({ category: "ui.click", message: `b${i}`, level: "info" });
    const trail = readBreadcrumbs();
    expect(trail).toHaveLength(40);
    expect(trail[0].message).toBe("b2");
    expect("data" in trail[0]).toBe(false);
    trail[0].message = "changed";
    expect(readBreadcrumbs()[0].message).toBe("b2");
  });
});

describe("describing targets and keys", () => {
  it("names the nearest meaningful element", () => {
    document.body.innerHTML = `
      <div role="menu"><button role="menuitem" data-slot="dropdown-menu-item"><span id="in">x</span></button></div>
      <div id="plain"></div><div contenteditable="true"><b id="ed">y</b></div>`;
    expect(describeTarget(document.getElementById("in"))).toBe("button[menuitem]{dropdown-menu-item}");
    expect(describeTarget(document.getElementById("plain"))).toBe("div");
    expect(describeTarget(document.getElementById("ed"))).toBe("div");
    expect(describeTarget(window)).toBe("unknown");
    document.body.innerHTML = "";
  });

  const key = (k: string, mods: Partial<Record<"ctrlKey" | "metaKey" | "altKey" | "shiftKey", boolean>> = {}) => ({
    key: k,
    ctrlKey: false,
    metaKey: false,
    altKey: false,
    shiftKey: false,
    ...mods,
  });
  it.each([
    [key("a"), null],
    [key("A", { shiftKey: true }), null],
    [key("Shift", { shiftKey: true }), null],
    [key("Control", { ctrlKey: true }), null],
    [key("Tab", { shiftKey: true }), "Shift+Tab"],
    [key("E", { ctrlKey: true, shiftKey: true }), "Ctrl+E"],
    [key("s", { ctrlKey: true, altKey: true }), "Ctrl+Alt+S"],
    [key("Enter"), "Enter"],
  ])("%o gives %s", (event, combination) => {
    expect(keyCombination(event)).toBe(combination);
  });
});

describe("the hang watchdog", () => {
  function watch(options: { visible?: boolean; focused?: boolean } = {}) {
    const state = { now: 0, reported: [] as number[] };
    const w = createHangWatch({
      now: () => state.now,
      visible: () => options.visible ?? true,
      focused: () => options.focused ?? true,
      report: (d) => state.reported.push(d),
    });
    const fireAfter = (ms: number) => {
      state.now += ms;
      w.fire();
    };
    return { state, w, fireAfter };
  }

  it.each([
    [250 + 900, []],
    [250 + 1500, [1500]],
    [250 + 1500.4, [1500]],
    [250 + 70_000, []],
  ])("a firing %d ms after the last reports %o", (gap, reported) => {
    const { state, fireAfter } = watch();
    fireAfter(250);
    fireAfter(gap);
    expect(state.reported).toEqual(reported);
  });

  it("reports nothing while hidden, unfocused, or after a focus change in the interval", () => {
    for (const options of [{ visible: false }, { focused: false }]) {
      const { state, fireAfter } = watch(options);
      fireAfter(1750);
      expect(state.reported).toEqual([]);
    }
    const { state, w, fireAfter } = watch();
    state.now += 100;
    w.disturb();
    fireAfter(1750);
    expect(state.reported).toEqual([]);
    fireAfter(1750);
    expect(state.reported).toEqual([1500]);
  });
});
