import "vitest-canvas-mock";
import { afterEach, describe, expect, it, vi } from "vitest";
import { advanceFrame, advanceTiming, padWidth } from "@/features/ink/aids/zoom-pad";
import { findPresentationSurface, keyPassesPresentation, presentationTarget, presenting, startPresentation } from "@/features/ink/aids/presentation";
import { snapRulerAngle } from "@/features/ink/aids/ruler";
import { insertLibraryElementAt, largestVisibleSurface, type LibrarySurface, resetLibraryCache } from "@/features/ink/library/client";
import { addLibraryPictures, LibraryPanel, previewPaper } from "@/features/ink/library/panel";
import { penPanelPlacement, snapPenSetting } from "@/features/ink/toolbar/placement";
import { PenPanel } from "@/features/ink/toolbar/ink-toolbar";
import { normaliseWidth, parseFavorites, parseWidthText, resetToolbarStores, setStrokeWidth, stepWidth, strokeWidth } from "@/features/ink/toolbar/state";
import { FeedbackProvider } from "@/lib/feedback/feedback";
import { flushPendingWrites } from "@/lib/pending-writes";
import { onWindowEvent } from "@/lib/app-events";
import { installFakeShell } from "@/test-kit/fake-shell";
import { mount, settle } from "./render";

afterEach(() => {
  vi.useRealTimers();
  resetToolbarStores();
  document.body.innerHTML = "";
});

describe("stroke width", () => {
  it.each([
    ["2,75", 2.7],
    ["30", 30],
    ["abc", null],
    ["", null],
    ["0", null],
    [" 7.25 ", 7.2],
  ])("typing %j", (text, value) => {
    expect(parseWidthText(text)).toBe(value);
  });

  it("normalises, clamps and steps by tenths", () => {
    expect(normaliseWidth(30)).toBe(24);
    expect(normaliseWidth(7.25)).toBe(7.2);
    expect(stepWidth(2.7, 1)).toBe(2.8);
    expect(stepWidth(0.1, -1)).toBe(0.1);
  });

  it("saves once, 400 ms after the last change, and the close flush saves a pending one", async () => {
    vi.useFakeTimers();
    const shell = installFakeShell(["main"]).handle("get_settings", () => ({})).handle("set_setting", () => null);
    setStrokeWidth(4);
    setStrokeWidth(5);
    vi.advanceTimersByTime(399);
    expect(shell.callsOf("set_setting")).toHaveLength(0);
    vi.advanceTimersByTime(1);
    await vi.waitFor(() => expect(shell.callsOf("set_setting").map((c) => c.args)).toEqual([{ key: "ink_stroke_width", value: "5" }]));
    setStrokeWidth(7.25);
    expect(strokeWidth()).toBe(7.2);
    await flushPendingWrites();
    expect(shell.callsOf("set_setting").map((c) => (c.args as { value: string }).value)).toEqual(["5", "7.2"]);
  });
});

describe("favourite pens", () => {
  const pen = (i: number) => ({ tool: "pen", pen: "ballpoint", color: `#00000${i}`, width: 2 });
  it.each([
    ["{}", 3],
    ["not json", 3],
    [JSON.stringify(Array.from({ length: 10 }, (_, i) => pen(i))), 8],
  ])("%s gives %i pens", (text, count) => {
    expect(parseFavorites(text)).toHaveLength(count);
  });

  it("gives a pen without type the ballpoint", () => {
    expect(parseFavorites(JSON.stringify([{ tool: "pen", color: "#000", width: 2 }]))).toEqual([{ tool: "pen", pen: "ballpoint", color: "#000", width: 2 }]);
  });
});

describe("pen panel", () => {
  it("snaps sharpness to quarters and keeps stabilization whole", () => {
    expect(snapPenSetting("sharpness", 60)).toBe(50);
    expect(snapPenSetting("stabilization", 37)).toBe(37);
  });

  it("opens above when there is more room there", () => {
    const near = penPanelPlacement({ left: 100, top: 700, bottom: 730, width: 40 }, { width: 320, height: 400 }, { width: 1200, height: 800 });
    expect(near.side).toBe("above");
    expect(near.bottom).toBe(106);
    expect(penPanelPlacement({ left: 100, top: 40, bottom: 70, width: 40 }, { width: 320, height: 400 }, { width: 1200, height: 800 }).side).toBe("below");
  });

  it("the Pen gestures row asks for the stylus settings", async () => {
    installFakeShell(["main"]).handle("get_settings", () => ({})).handle("set_setting", () => null);
    const seen: unknown[] = [];
    const stop = onWindowEvent("open-settings", (detail) => seen.push(detail));
    const anchor = document.createElement("span");
    document.body.append(anchor);
    const closed = vi.fn();
    mount(
      <FeedbackProvider>
        <PenPanel id="p" anchor={anchor} onClose={closed} onPenChosen={() => {}} />
      </FeedbackProvider>,
    );
    await settle();
    (document.querySelector("[data-ink-pen-gestures]") as HTMLButtonElement).click();
    expect(seen).toEqual([{ section: "stylus" }]);
    expect(closed).toHaveBeenCalled();
    stop();
  });
});

describe("aids", () => {
  it("sizes the pad from the viewport", () => {
    expect(padWidth(300)).toBe(268);
    expect(padWidth(2000)).toBe(960);
  });

  it.each([
    ["past 80 %", 850, 2000, "pen", true, "now"],
    ["earlier, with a pause", 500, 2000, "pen", true, "later"],
    ["earlier, Never", 500, 0, "pen", true, "never"],
    ["the eraser", 850, 2000, "eraser", true, "never"],
  ] as const)("a pad stroke ending %s", (_n, right, pause, tool, auto, timing) => {
    expect(advanceTiming(right, 0, 1000, pause, tool, auto)).toBe(timing);
  });

  it("wraps to the line start near the canvas edge, and scrolls when under the bar", () => {
    const frame = { x: 100, y: 100, w: 300, h: 60 };
    expect(advanceFrame(frame, 300, 1000, 50, 800)).toEqual({ x: 255, y: 100, scrollBy: 0 });
    expect(advanceFrame(frame, 950, 1000, 50, 800)).toEqual({ x: 50, y: 160, scrollBy: 0 });
    expect(advanceFrame({ ...frame, y: 700 }, 950, 1000, 50, 800)).toEqual({ x: 50, y: 728, scrollBy: 32 });
  });

  it.each([
    [43, 45],
    [40, 40],
    [-5, 355],
  ])("the ruler turned to %i° reads %i°", (angle, shown) => {
    expect(snapRulerAngle(angle)).toBe(shown);
  });

  it("presents on another monitor when there is one", () => {
    const a = { name: "A", position: { x: 0, y: 0 } };
    const b = { name: "B", position: { x: 1400, y: 0 } };
    expect(presentationTarget([a, b], a)).toBe(b);
    expect(presentationTarget([a], a)).toBeNull();
  });

  describe("the window steps inside the shell", () => {
    const left = { name: "", position: { x: 0, y: 0 } };
    const right = { name: "", position: { x: 1920, y: 0 } };
    function shell(monitors: (typeof left)[], failing = "") {
      const fake = installFakeShell(["main"]);
      for (const cmd of ["set_fullscreen", "set_fullscreen_on_monitor", "set_position"])
        fake.handle(`plugin:window|${cmd}`, () => {
          if (cmd === failing) throw "refused";
          return null;
        });
      fake
        .handle("plugin:window|available_monitors", () => monitors)
        .handle("plugin:window|current_monitor", () => left)
        .handle("plugin:window|outer_position", () => ({ x: 40, y: 30 }));
      return fake;
    }
    const steps = (fake: ReturnType<typeof installFakeShell>) =>
      fake.calls.filter((c) => /set_|outer/.test(c.cmd)).map((c) => [c.cmd.replace("plugin:window|", ""), c.args ?? null]);
    const surface = () => {
      document.body.innerHTML = `<div id="surface" data-presentation-surface></div>`;
      return document.getElementById("surface")!;
    };
    const escape = () => window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", cancelable: true }));

    it.each([
      [
        "two monitors: full screen on the other one, then back where it was",
        [left, right],
        [["outer_position", null], ["set_fullscreen_on_monitor", { x: 1920, y: 0 }], ["set_fullscreen", { value: false }], ["set_position", { x: 40, y: 30 }]],
      ],
      ["one monitor: full screen where it is, and no move back", [left], [["set_fullscreen", { value: true }], ["set_fullscreen", { value: false }]]],
    ])("%s", async (_name, monitors, expected) => {
      const fake = shell(monitors);
      startPresentation(surface(), () => {}, () => {});
      await settle();
      escape();
      await settle();
      expect(steps(fake)).toEqual(expected);
    });

    it("an Escape before the monitor steps finish goes straight back", async () => {
      const fake = shell([left, right]);
      startPresentation(surface(), () => {}, () => {});
      escape();
      await settle();
      expect(presenting()).toBe(false);
      expect(steps(fake)).toEqual([["outer_position", null], ["set_fullscreen_on_monitor", { x: 1920, y: 0 }], ["set_fullscreen", { value: false }], ["set_position", { x: 40, y: 30 }]]);
    });

    it("a failed window step is reported and the page stays presenting until Escape", async () => {
      shell([left, right], "set_fullscreen_on_monitor");
      const reports: string[] = [];
      const el = surface();
      startPresentation(el, () => {}, (m) => reports.push(m));
      await settle();
      expect(reports).toEqual(["Could not start the presentation on the screen"]);
      expect(el.hasAttribute("data-presenting")).toBe(true);
      escape();
      expect(el.hasAttribute("data-presenting")).toBe(false);
    });
  });

  it("blocks Ctrl+Z and letters, passes arrows and space, and Escape restores the style and tool", () => {
    expect(keyPassesPresentation({ key: "z", ctrlKey: true, metaKey: false, altKey: false })).toBe(false);
    expect(keyPassesPresentation({ key: "a", ctrlKey: false, metaKey: false, altKey: false })).toBe(false);
    expect(keyPassesPresentation({ key: "ArrowDown", ctrlKey: false, metaKey: false, altKey: false })).toBe(true);
    expect(keyPassesPresentation({ key: " ", ctrlKey: false, metaKey: false, altKey: false })).toBe(true);
    document.body.innerHTML = `<div id="host"><div id="surface" data-presentation-surface style="height: 10px"></div><button id="b"></button></div>`;
    const surface = findPresentationSurface(document.getElementById("b")!)!;
    expect(surface.id).toBe("surface");
    const restored = vi.fn();
    startPresentation(surface, restored, () => {});
    expect(surface.hasAttribute("data-presenting")).toBe(true);
    const z = new KeyboardEvent("keydown", { key: "z", ctrlKey: true, cancelable: true });
    window.dispatchEvent(z);
    expect(z.defaultPrevented).toBe(true);
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", cancelable: true }));
    expect(presenting()).toBe(false);
    expect(surface.getAttribute("style")).toBe("height: 10px");
    expect(restored).toHaveBeenCalled();
  });
});

describe("library", () => {
  function surface(rect: { left: number; top: number; width: number; height: number }): LibrarySurface {
    const canvas = document.createElement("canvas");
    canvas.getBoundingClientRect = () => ({ ...rect, right: rect.left + rect.width, bottom: rect.top + rect.height, x: rect.left, y: rect.top, toJSON() {} }) as DOMRect;
    document.body.append(canvas);
    return { canvas, pageId: "p", width: rect.width, height: rect.height, insertInk: () => {} };
  }

  it("a click goes to the surface with the largest visible area, or none", () => {
    const small = surface({ left: 0, top: 0, width: 100, height: 100 });
    const big = surface({ left: 0, top: 200, width: 600, height: 2000 });
    const found = largestVisibleSurface([small, big]);
    expect(found?.surface).toBe(big);
    expect(largestVisibleSurface([])).toBeNull();
  });

  it("of three pictures the over-size second is reported alone", async () => {
    const shell = installFakeShell(["main"]).handle("save_library_image", () => ({ id: "x", name: "n", kind: "image", width: 0, height: 0 }));
    // jsdom's files have no arrayBuffer.
    Object.defineProperty(Blob.prototype, "arrayBuffer", { value: async () => new ArrayBuffer(1), configurable: true });
    const file = (name: string, size: number) => Object.assign(new File(["x"], name, { type: "image/png" }), size > 1 ? { size } : {}) as File;
    Object.defineProperty(globalThis.Image.prototype, "src", { set(this: HTMLImageElement) { setTimeout(() => this.onerror?.(new Event("error")), 0); }, configurable: true });
    const big = file("big.png", 1);
    Object.defineProperty(big, "size", { value: 52_428_801 });
    const reports: string[] = [];
    await addLibraryPictures("p", [file("a.png", 1), big, file("c.png", 1)], (m) => reports.push(m));
    expect(reports).toEqual(["Could not add “big.png” to the library"]);
    expect(shell.callsOf("save_library_image").map((c) => decodeURIComponent(c.headers?.["x-name"] ?? ""))).toEqual(["a", "c"]);
  });

  it("a picture on a page without a picture insert gets the note-page message, and nothing is sent", async () => {
    const shell = installFakeShell(["main"]).handle("insert_library_element", () => ({ kind: "image", path: "blobs/a.png" }));
    const on = { ...surface({ left: 0, top: 0, width: 100, height: 100 }), pageId: "pdf-page" };
    await expect(insertLibraryElementAt({ id: "e", name: "A", kind: "image", width: 1, height: 1 }, { surface: on, clientX: 5, clientY: 5 })).rejects.toThrow(
      "A picture can only be inserted on a note page, not on a PDF",
    );
    expect(shell.callsOf("insert_library_element")).toEqual([]);
  });

  it.each([
    ["the same name", "Arrow", []],
    ["blanks", "   ", []],
    ["a new name, trimmed", " Big arrow ", [{ id: "e", name: "Big arrow" }]],
  ])("a rename to %s", async (_name, typed, sent) => {
    resetLibraryCache();
    const shell = installFakeShell(["main"])
      .handle("list_library_elements", () => [{ id: "e", name: "Arrow", kind: "ink", width: 10, height: 10, strokes: [] }])
      .handle("rename_library_element", () => null);
    mount(
      <FeedbackProvider>
        <LibraryPanel pageId="p" onClose={() => {}} />
      </FeedbackProvider>,
    );
    await settle();
    (document.querySelector("[aria-label='Rename Arrow']") as HTMLButtonElement).click();
    await settle();
    const field = document.querySelector("[aria-label='Name of Arrow']") as HTMLInputElement;
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(field, typed);
    field.dispatchEvent(new Event("input", { bubbles: true }));
    await settle();
    field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
    await settle();
    expect(shell.callsOf("rename_library_element").map((c) => c.args)).toEqual(sent);
  });

  it("shows light ink on dark paper", () => {
    expect(previewPaper([0xffeeeeee])).toBe("#0d0d0f");
    expect(previewPaper([0xff111111])).toBe("#ffffff");
  });
});
