import { afterEach, describe, expect, it } from "vitest";
import { makeInkStroke } from "@/features/ink/client";
import { InkLayerModel } from "@/features/ink/layer-model";
import { selectionBox } from "@/features/ink/selection-box";
import { installFakeShell } from "@/test-kit/fake-shell";
import { settle } from "./render";

/** A stroke through the given x, y pairs. */
function through(id: string, tool: string, width: number, xy: number[], ribbon: string | null = null) {
  const points = [];
  for (let i = 0; i < xy.length; i += 2) points.push(xy[i], xy[i + 1], 0.5, 0, i * 4);
  return makeInkStroke(id, tool, 0xffe5e5e5, width, points, tool === "pen" && !ribbon ? "fountain" : null, ribbon, undefined, 2);
}

function stored(id: string, xy: number[]) {
  const points = [];
  for (let i = 0; i < xy.length; i += 2) points.push(xy[i], xy[i + 1], 0.5, 0, i * 4);
  return { id, tool: "pen", pen: "fountain", penModel: 2, penSharpness: 50, penPressure: 50, ribbon: null, color: 4293256677, width: 2, points };
}

function expectBox(got: unknown, box: Partial<Record<"x" | "y" | "width" | "height", number>>) {
  for (const [key, value] of Object.entries(box)) expect((got as Record<string, number> | null)?.[key], key).toBeCloseTo(value, 9);
}

describe("selection box", () => {
  it.each([
    // pen 2 wide: half drawn width 2.2; 30.4 tall is widened to 40 about its centre
    ["a pen line", [through("a", "pen", 2, [10, 10, 100, 20])], { x: -0.2, y: -5, width: 110.4, height: 40 }],
    // marker 2 wide: half width 1; a dot becomes a 40 × 40 square on it
    ["a marker dot", [through("a", "marker", 2, [50, 50])], { x: 30, y: 30, width: 40, height: 40 }],
    // highlighter 4 wide: half width 9; a hidden ribbon 2 wide: 4.5; large enough on both axes
    [
      "a highlighter and a ribbon",
      [through("a", "highlighter", 4, [100, 100, 200, 100]), through("b", "pen", 2, [150, 40, 160, 180], "hidden")],
      { x: 83, y: 27.5, width: 134, height: 165 },
    ],
    ["nothing", [], null],
  ])("of %s", (_name, strokes, box) => {
    const got = selectionBox(strokes);
    if (box === null) expect(got).toBeNull();
    else expectBox(got, box);
  });
});

describe("the layer's selection box", () => {
  const models: InkLayerModel[] = [];
  afterEach(() => {
    for (const m of models.splice(0)) m.unmount();
  });

  it("follows the selection, the strokes' geometry and a refresh that drops them", async () => {
    const shell = installFakeShell(["main"]);
    shell.handle("list_ink_strokes", () => [stored("a", [100, 100, 200, 100]), stored("b", [300, 300, 300, 400])]);
    const model = new InkLayerModel({ pageId: "P", layerId: "L", source: "canvas-L", report: () => {}, history: null });
    models.push(model);
    const seen: unknown[] = [];
    model.subscribe(() => seen.push(model.selectionBox));
    model.mount();
    await settle(8);
    expect(model.strokes).toHaveLength(2);
    expect(model.selectionBox).toBeNull();

    model.selection.add("a");
    model.raiseSelection();
    const first = model.selectionBox;
    expectBox(first, { x: 89.8, y: 80, width: 120.4, height: 40 });
    expect(seen[seen.length - 1]).toBe(first);

    // An unrelated repaint keeps the same box object.
    model.raise();
    expect(model.selectionBox).toBe(first);

    model.selection.add("b");
    model.raiseSelection();
    expectBox(model.selectionBox, { x: 89.8, y: 89.8, width: 220.4, height: 320.4 });

    // A geometry change shows in the box with the revision that paints it.
    const [a] = model.strokes;
    a.points = a.points.map((v, i) => (i % 5 === 0 ? v - 50 : v));
    a.minX -= 50;
    a.maxX -= 50;
    model.raise();
    expectBox(model.selectionBox, { x: 39.8, width: 270.4 });

    // A refresh without the selected strokes empties the selection and the box.
    shell.handle("list_ink_strokes", () => []);
    model.markDirty();
    await settle(8);
    expect(model.selection.size).toBe(0);
    expect(model.selectionBox).toBeNull();
    expect(seen[seen.length - 1]).toBeNull();
  });
});
