import "vitest-canvas-mock";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { makeInkStroke, type InkStrokeRecord } from "@/features/ink/client";
import { InkHistory } from "@/features/ink/history";
import { InkLayerModel } from "@/features/ink/layer-model";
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
async function rig(layerId = "L", fail: (args: Record<string, unknown>) => boolean = () => false): Promise<Rig> {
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
  const controller = new SelectionController({ model, live: () => live, size: () => ({ width: 800, height: 600 }), drawing: () => false, lightPaper: () => true, report: (m) => reports.push(m) });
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
