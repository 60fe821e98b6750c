import "vitest-canvas-mock";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { makeInkStroke, type InkStrokeRecord } from "@/features/ink/client";
import { InkHistory } from "@/features/ink/history";
import { applyPenButtonSettings, resetPenButtons } from "@/features/ink/input/buttons";
import { InkLayerModel } from "@/features/ink/layer-model";
import { InkRouter, type RouterEvent } from "@/features/ink/router";
import { selectionBox } from "@/features/ink/selection-box";
import { inkClipboard, isPastePending, resetSelectionWindow, SelectionController } from "@/features/ink/selection/controller";
import { alignRotation, lassoArea, lassoChoose, resizeScale, rotateHandle, rotationMark, snapRotation } from "@/features/ink/selection/geometry";
import { ZONES } from "@/features/ink/shapes/recognise";
import { type FakeShell, installFakeShell } from "@/test-kit/fake-shell";
import { settle } from "./render";

function line(x0: number, y0: number, x1: number, y1: number, n = 10): number[] {
  const out: number[] = [];
  for (let i = 0; i < n; i++) out.push(x0 + ((x1 - x0) * i) / (n - 1), y0 + ((y1 - y0) * i) / (n - 1), 0.5, 0, i * 8);
  return out;
}

function stroke(id: string, points: number[], width = 2): InkStrokeRecord {
  return makeInkStroke(id, "pen", 0xff000000, width, points, "ballpoint");
}

const square = (x: number, y: number, s: number) => [x, y, x + s, y, x + s, y + s, x, y + s];

describe("selection geometry", () => {
  it("pads the box by 8 and widens it to 40", () => {
    const box = selectionBox([stroke("a", line(100, 100, 110, 100), 0)])!;
    expect(box.width).toBe(40);
    expect(box.height).toBe(40);
    expect(selectionBox([stroke("b", line(100, 100, 200, 100), 0)])!.width).toBe(116);
  });

  it("puts the rotate handle below when the top one would be above y = 7", () => {
    expect(rotateHandle({ x: 0, y: 100, width: 40, height: 40 })).toEqual({ x: 20, y: 72 });
    expect(rotateHandle({ x: 0, y: 30, width: 40, height: 40 })).toEqual({ x: 20, y: 98 });
  });

  it("counts a figure-eight by non-zero winding", () => {
    expect(lassoArea(square(0, 0, 20))).toBe(400);
    // Two lobes of opposite turn: each counts, they do not cancel.
    const eight = [0, 0, 20, 20, 40, 0, 40, 20, 20, 0, 0, 20];
    expect(lassoArea(eight)).toBeGreaterThan(150);
  });

  it("chooses strokes half inside a loop, and what a thin scribble touches", () => {
    const inside = stroke("in", line(10, 50, 90, 50));
    const half = stroke("half", line(50, 60, 150, 60));
    const outside = stroke("out", line(120, 80, 190, 80));
    const all = [inside, half, outside];
    expect(lassoChoose(all, square(0, 0, 100)).map((s) => s.id)).toEqual(["in", "half"]);
    expect(lassoChoose(all, [0, 0, 10, 10, 25, 20, 30, 32, 0, 0].map((v, i) => (i % 2 ? v + 40 : v + 120)).slice(0, 2).concat([150, 82, 151, 83]))).toHaveLength(1);
    const eight = [0, 0, 100, 100, 200, 0, 200, 100, 100, 0, 0, 100];
    expect(lassoChoose([stroke("left", line(10, 40, 40, 60)), stroke("right", line(160, 40, 190, 60))], eight)).toHaveLength(2);
  });

  it("never resizes below 8 units across, and Shift keeps proportions", () => {
    const r = { anchorX: 0, anchorY: 0, spanX: 100, spanY: 50, uniform: false };
    expect(resizeScale(r, 1, 25).sx).toBeCloseTo(0.08);
    expect(resizeScale({ ...r, uniform: true }, 200, 60)).toEqual({ sx: 2, sy: 2 });
  });

  it("snaps rotation to 15° steps and marks 90° as square", () => {
    expect(snapRotation(44, ZONES.normal, null)).toEqual({ angle: 45, target: 45 });
    expect(snapRotation(40, ZONES.normal, null)).toEqual({ angle: 40, target: null });
    expect(snapRotation(48.5, ZONES.normal, 45).target).toBe(45);
    expect(rotationMark(90, 90)).toBe("90° ⟂");
    expect(rotationMark(45, 45)).toBe("45° ∠");
    expect(alignRotation([{ points: line(0, 0, 100, 10) }], "horizontal")).toBeCloseTo(-Math.atan2(10, 100));
    expect(alignRotation([{ points: [0, 0, 0.5, 0, 0] }], "horizontal")).toBeNull();
  });
});

type Rig = { shell: FakeShell; model: InkLayerModel; history: InkHistory; controller: SelectionController; reports: string[] };

let next = 0;
type View = { width: number; height: number; ratio: number };

async function rig(layerId = "L", fail: (args: Record<string, unknown>) => boolean = () => false, view: View = { width: 800, height: 600, ratio: 1 }): Promise<Rig> {
  const shell = installFakeShell(["main"])
    .handle("list_ink_strokes", () => [])
    .handle("append_ink_stroke", (a) => {
      if (fail(a)) throw new Error("disk full");
      return { id: `n${++next}`, points: a.points, width: a.width };
    })
    .handle("duplicate_ink_strokes", (a) => a.strokeIds.map((id: string) => ({ id: `d-${id}`, points: [], width: 2 })))
    .handle("update_ink_stroke_points", () => null)
    .handle("delete_ink_stroke", () => null)
    .handle("log_frontend", () => null)
    .handle("report_timing", () => null);
  const history = new InkHistory();
  const reports: string[] = [];
  const model = new InkLayerModel({ pageId: "p", layerId, source: "t", report: (m) => reports.push(m), history });
  model.mount();
  const live = document.createElement("canvas");
  await settle();
  const controller = new SelectionController({
    model,
    live: () => live,
    size: () => ({ width: view.width, height: view.height }),
    ratio: () => view.ratio,
    drawing: () => false,
    lightPaper: () => true,
    report: (m) => reports.push(m),
  });
  return { shell, model, history, controller, reports };
}

function seed(r: Rig, strokes: InkStrokeRecord[]): void {
  r.model.strokes = strokes;
  r.model.raise();
}

beforeEach(() => resetSelectionWindow());
afterEach(() => resetSelectionWindow());

describe("the selection", () => {
  it("a tap selects the stroke under it; a tap on paper empties", async () => {
    const r = await rig();
    const a = stroke("a", line(100, 100, 200, 100));
    seed(r, [a]);
    r.controller.begin(150, 100, true, {});
    r.controller.move(152, 102);
    r.controller.finish(false);
    expect([...r.model.selection]).toEqual(["a"]);
    r.controller.begin(400, 400, true, {});
    r.controller.finish(false);
    expect(r.model.selection.size).toBe(0);
  });

  it("moves the selection in one undoable step", async () => {
    const r = await rig();
    const a = stroke("a", line(100, 100, 200, 100));
    seed(r, [a]);
    r.model.selection.add("a");
    r.controller.begin(150, 100, true, {});
    r.controller.move(200, 150);
    r.controller.finish(false);
    await settle();
    expect(a.minX).toBe(150);
    expect(r.shell.callsOf("update_ink_stroke_points")).toHaveLength(1);
    r.history.step("undo");
    expect(a.minX).toBe(100);
  });

  it.each([
    ["Ctrl+V with no hover", { key: "v", ctrlKey: true }, "pending"],
    ["Delete", { key: "Delete" }, "deleted"],
    ["Ctrl+D", { key: "d", ctrlKey: true }, "duplicated"],
  ] as const)("%s", async (_name, key, outcome) => {
    const r = await rig();
    const a = stroke("a", line(100, 100, 200, 100));
    seed(r, [a]);
    r.controller.begin(150, 100, true, {});
    r.controller.finish(false);
    r.controller.copySelection();
    expect(r.controller.key({ ctrlKey: false, metaKey: false, ...key }, "select")).toBe(true);
    await settle();
    if (outcome === "pending") expect(isPastePending()).toBe(true);
    if (outcome === "deleted") expect(r.model.strokes).toHaveLength(0);
    if (outcome === "duplicated") {
      expect(r.shell.callsOf("duplicate_ink_strokes")[0].args).toMatchObject({ strokeIds: ["a"], dx: 24, dy: 24 });
      expect(r.model.strokes.map((s) => s.id)).toEqual(["a", "d-a"]);
    }
  });

  it("pastes into the same layer with one duplicate command, elsewhere one append per stroke", async () => {
    const r = await rig("L");
    seed(r, [stroke("a", line(100, 100, 200, 100)), stroke("b", line(100, 140, 200, 140))]);
    r.controller.begin(50, 50, true, {});
    r.controller.move(250, 50);
    r.controller.move(250, 200);
    r.controller.move(50, 200);
    r.controller.finish(false);
    r.controller.copySelection();
    expect(inkClipboard()?.strokes).toHaveLength(2);
    await r.controller.paste(400, 400);
    expect(r.shell.callsOf("duplicate_ink_strokes")).toHaveLength(1);
    expect(r.shell.callsOf("append_ink_stroke")).toHaveLength(0);
    const other = await rig("M");
    await other.controller.paste(300, 300);
    expect(other.shell.callsOf("append_ink_stroke")).toHaveLength(2);
    expect(other.model.strokes).toHaveLength(2);
    expect(r.model.selection.size).toBe(0);
  });

  it("one failed append of three removes only its stroke", async () => {
    let n = 0;
    const r = await rig("M", () => ++n === 2);
    r.controller.insert([0, 1, 2].map((i) => ({ tool: "pen", color: 0, width: 2, points: line(0, 20 * i, 50, 20 * i) })), 300, 300);
    await settle(10);
    expect(r.model.strokes).toHaveLength(2);
    expect(r.reports).toEqual(["Could not paste the handwriting"]);
    expect((r.model.undo[0] as { strokes: unknown[] }).strokes).toHaveLength(2);
  });
});

type CanvasEvent = { type: string; transform: number[]; props: Record<string, number> };
type MockContext = CanvasRenderingContext2D & { __getEvents: () => CanvasEvent[]; __clearEvents: () => void };

/** Whole device pixels [left, top, right, bottom] of a layer rectangle under a transform. */
function devicePixels(t: number[], x0: number, y0: number, x1: number, y1: number): number[] {
  return [t[0] * x0 + t[4], t[3] * y0 + t[5], t[0] * x1 + t[4], t[3] * y1 + t[5]];
}

describe("the overlay", () => {
  it("leaves nothing of a lasso once it ends, on a canvas no stroke has sized", async () => {
    // A page as tall as a sheet whose ink was stored, not drawn here: the live canvas is still the default bitmap.
    const r = await rig("L", undefined, { width: 816, height: 1056, ratio: 1.5 });
    seed(r, [stroke("a", line(100, 150, 300, 150)), stroke("b", line(100, 250, 300, 250))]);
    const ctx = r.controller.host.live()!.getContext("2d") as MockContext;
    r.controller.begin(40, 40, true, {});
    for (const [x, y] of [
      [460, 40],
      [460, 360],
      [40, 360],
      [40, 44],
    ])
      r.controller.move(x, y);
    ctx.__clearEvents();
    r.controller.paintOverlay();
    const drawn = ctx.__getEvents().filter((e) => e.type === "stroke");
    expect(drawn.length).toBeGreaterThan(0);
    // Drawn at the page's own resolution, not stretched.
    expect(drawn[0].transform[0]).toBe(1.5);
    expect(drawn[0].transform[3]).toBe(1.5);
    // The pixels the 1.5-wide outline touches, anti-aliased rows included.
    const [left, top, right, bottom] = devicePixels(drawn[0].transform, 40 - 0.75, 40 - 0.75, 460 + 0.75, 360 + 0.75);
    ctx.__clearEvents();
    r.controller.finish(false);
    r.controller.paintOverlay();
    expect(r.model.selection.size).toBe(2);
    const clear = ctx.__getEvents().find((e) => e.type === "clearRect")!;
    const c = clear.props;
    const [cl, ct, cr, cb] = devicePixels(clear.transform, c.x, c.y, c.x + c.width, c.y + c.height);
    expect(cl).toBeLessThanOrEqual(Math.floor(left));
    expect(ct).toBeLessThanOrEqual(Math.floor(top));
    expect(cr).toBeGreaterThanOrEqual(Math.ceil(right));
    expect(cb).toBeGreaterThanOrEqual(Math.ceil(bottom));
  });
});

describe("a pen-button lasso under another tool", () => {
  afterEach(() => resetPenButtons());

  function penRouter(r: Rig, tool: string): InkRouter {
    return new InkRouter({
      model: r.model,
      painter: () => null,
      live: () => r.controller.host.live(),
      inputs: () => ({ layerWidth: 800, layerHeight: 600, ratio: 1, enabled: true, tool, color: "#e5e5e5", strokeWidth: 2 }),
      selection: r.controller,
      frame: () => ({ left: 0, top: 0, scaleX: 1, scaleY: 1 }),
      invalidateFrame: () => {},
      capturePointer: () => true,
      releasePointer: () => {},
      hasCapture: () => false,
      scrollContainer: () => null,
      ownerChanged: () => {},
      cursor: () => {},
      report: (m) => r.reports.push(m),
      scheduleStaticPaint: () => {},
      cancelStaticPaint: () => {},
      now: () => 0,
      setTimer: () => 0,
      clearTimer: () => {},
    });
  }

  let time = 1000;
  /** A pen contact through the points, with the barrel button held or not. */
  function pen(router: InkRouter, path: Array<[number, number]>, barrel: boolean): void {
    const buttons = barrel ? 3 : 1;
    const at = (x: number, y: number, over: Partial<RouterEvent>): RouterEvent => ({
      pointerId: 7,
      pointerType: "pen",
      clientX: x,
      clientY: y,
      pressure: 0.5,
      tiltX: 0,
      tiltY: 0,
      buttons,
      button: -1,
      timeStamp: (time += 8),
      ...over,
    });
    const [[x0, y0], ...rest] = path;
    router.down(at(x0, y0, { button: 0 }));
    for (const [x, y] of rest) router.move(at(x, y, {}));
    const [xn, yn] = path[path.length - 1];
    router.up(at(xn, yn, { buttons: 0, button: 0 }));
  }

  it("stays lent to the pen: a plain touch on it drags it, one elsewhere ends it and draws", async () => {
    applyPenButtonSettings({ "ink.penButton": "lasso" });
    const r = await rig();
    const a = stroke("a", line(100, 150, 300, 150));
    const b = stroke("b", line(100, 250, 300, 250));
    seed(r, [a, b]);
    const router = penRouter(r, "pen");

    // Barrel held: a lasso, though the pen tool is active.
    pen(router, [[40, 40], [460, 40], [460, 360], [40, 360], [40, 44]], true);
    expect([...r.model.selection].sort()).toEqual(["a", "b"]);
    expect(r.controller.lent()).toBe("pen");
    expect(r.model.strokes).toHaveLength(2);

    // The tip alone on the selection moves it, and draws nothing.
    pen(router, [[200, 200], [230, 220], [260, 240]], false);
    await settle();
    expect(a.minX).toBe(160);
    expect(r.model.strokes).toHaveLength(2);
    expect(r.model.selection.size).toBe(2);
    expect(r.controller.lent()).toBe("pen");

    // The tip off the selection ends the loan and writes with the pen again,
    // and the box it showed goes from the live canvas with it.
    r.controller.paintOverlay();
    const box = r.controller.selectedBox()!;
    const ctx = r.controller.host.live()!.getContext("2d") as MockContext;
    ctx.__clearEvents();
    pen(router, [[600, 500], [640, 500], [680, 500], [720, 500]], false);
    await settle();
    const covers = ctx.__getEvents().some((e) => {
      if (e.type !== "clearRect") return false;
      const c = e.props;
      return c.x <= box.x - 4.5 && c.y <= box.y - 28 - 7 && c.x + c.width >= box.x + box.width + 4.5 && c.y + c.height >= box.y + box.height + 4.5;
    });
    expect(covers).toBe(true);
    expect(r.controller.lent()).toBeNull();
    expect(r.model.selection.size).toBe(0);
    expect(r.model.strokes).toHaveLength(3);
    expect(r.model.strokes[2].tool).toBe("pen");
  });
});
