import { describe, expect, it } from "vitest";
import { canRemoveVertex, dragShapeHandle, removeVertex, snapToGuides } from "@/features/ink/shapes/handles";
import { chipText } from "@/features/ink/shapes/overlay";
import { recogniseDrawnShape, recogniseShape, ZONES } from "@/features/ink/shapes/recognise";

type P = [number, number];

/** A stroke through the given corners, one point every `step` units, with a little wobble. */
function stroke(corners: P[], step = 3, wobble = 0): number[] {
  const out: number[] = [];
  let t = 0;
  let k = 0;
  for (let i = 0; i + 1 < corners.length; i++) {
    const [x0, y0] = corners[i];
    const [x1, y1] = corners[i + 1];
    const n = Math.max(1, Math.ceil(Math.hypot(x1 - x0, y1 - y0) / step));
    for (let s = 0; s < n; s++) {
      const f = s / n;
      const w = wobble * Math.sin(k++ * 1.7);
      out.push(x0 + (x1 - x0) * f + w, y0 + (y1 - y0) * f - w, 0.5, 0, (t += 8));
    }
  }
  const [x, y] = corners[corners.length - 1];
  out.push(x, y, 0.5, 0, t + 8);
  return out;
}

function ellipse(cx: number, cy: number, a: number, b: number, turns = 1.02, n = 160): number[] {
  const out: number[] = [];
  for (let i = 0; i <= n; i++) {
    const t = (i / n) * 2 * Math.PI * turns;
    out.push(cx + a * Math.cos(t), cy + b * Math.sin(t), 0.5, 0, i * 8);
  }
  return out;
}

function roundedSquare(x: number, y: number, side: number, r: number): number[] {
  const corners: P[] = [];
  const arc = (cx: number, cy: number, from: number) => {
    for (let i = 0; i <= 6; i++) {
      const a = from + (i / 6) * (Math.PI / 2);
      corners.push([cx + r * Math.cos(a), cy + r * Math.sin(a)]);
    }
  };
  arc(x + side - r, y + r, -Math.PI / 2);
  arc(x + side - r, y + side - r, 0);
  arc(x + r, y + side - r, Math.PI / 2);
  arc(x + r, y + r, Math.PI);
  corners.push(corners[0]);
  return stroke(corners, 3);
}

function ys(points: number[]): number[] {
  return points.filter((_, i) => i % 5 === 1);
}

describe("shape recognition", () => {
  const offLine = stroke([
    [100, 100],
    [100 + 200 * Math.cos((2 * Math.PI) / 180), 100 + 200 * Math.sin((2 * Math.PI) / 180)],
  ]);

  it.each([
    ["light zone (drawing uses normal)", ZONES.normal, true],
    ["normal", ZONES.normal, true],
    ["off", null, false],
  ] as const)("a line 2° off at %s", (_name, zone, level) => {
    const shape = recogniseShape(offLine, zone);
    expect(shape?.kind).toBe("line");
    const distinct = new Set(ys(shape!.points).map((y) => y.toFixed(6)));
    expect(distinct.size === 1).toBe(level);
  });

  it("a rounded square becomes a rectangle", () => {
    const shape = recogniseShape(roundedSquare(100, 100, 160, 18), ZONES.normal);
    expect(shape?.kind).toBe("rectangle");
    expect(shape!.vertices).toHaveLength(5);
  });

  it.each([
    ["a thin loop is no ellipse", 150, 15, null],
    ["a near circle is a circle", 100, 90, "circle"],
    ["a flat loop is an ellipse", 150, 70, "ellipse"],
  ])("%s", (_name, a, b, kind) => {
    const shape = recogniseShape(ellipse(300, 300, a, b), ZONES.normal);
    if (kind === null) expect(shape === null || (shape.kind !== "ellipse" && shape.kind !== "circle")).toBe(true);
    else expect(shape?.kind).toBe(kind);
  });

  it("an arrow drawn from its tip back to its tail is an arrow", () => {
    // Barbs first, then the shaft from the tip to the tail.
    const points = stroke([
      [260, 80],
      [300, 100],
      [260, 120],
      [300, 100],
      [100, 100],
    ]);
    const shape = recogniseShape(points, ZONES.normal);
    expect(shape?.kind).toBe("arrow");
    expect(shape!.vertices[0].x).toBeCloseTo(100, 0);
    expect(shape!.vertices[1].x).toBeCloseTo(300, 0);
  });

  it("an arrow with barbs on one side only is not", () => {
    const points = stroke([
      [100, 100],
      [300, 100],
      [260, 80],
      [300, 100],
      [265, 70],
    ]);
    expect(recogniseShape(points, ZONES.normal)?.kind).not.toBe("arrow");
  });

  it("a stroke whose larger side is under 56 is no shape", () => {
    expect(recogniseShape(stroke([[0, 0], [55, 0]]), ZONES.normal)).toBeNull();
    expect(recogniseShape(stroke([[0, 0], [57, 0]]), ZONES.normal)?.kind).toBe("line");
  });

  it("a snapped shape is recognised again from its own points", () => {
    const shape = recogniseShape(roundedSquare(100, 100, 160, 18), ZONES.normal)!;
    expect(recogniseDrawnShape(shape.points)?.kind).toBe("rectangle");
    const line = recogniseShape(offLine, ZONES.normal)!;
    expect(recogniseDrawnShape(line.points)?.kind).toBe("line");
    expect(recogniseDrawnShape(offLine.map((v, i) => (i % 5 === 1 ? v + Math.sin(i) * 3 : v)))).toBeNull();
  });
});

describe("guides and handles", () => {
  const at = (deg: number, r = 100) => ({ x: 100 + r * Math.cos((deg * Math.PI) / 180), y: 100 + r * Math.sin((deg * Math.PI) / 180) });

  it("a guide engages under 3° and holds to 4° at normal", () => {
    const anchor = { x: 100, y: 100 };
    const engaged = snapToGuides(at(47.9), [anchor], { zone: ZONES.normal });
    expect(engaged.snapped).toBe("diagonal");
    expect(snapToGuides(at(48.5), [anchor], { zone: ZONES.normal }).snapped).toBeNull();
    expect(snapToGuides(at(48.9), [anchor], { zone: ZONES.normal, held: engaged.guides }).snapped).toBe("diagonal");
    expect(snapToGuides(at(49.5), [anchor], { zone: ZONES.normal, held: engaged.guides }).snapped).toBeNull();
  });

  it("a square minus a vertex is a triangle; a triangle keeps its three", () => {
    const square = recogniseShape(roundedSquare(100, 100, 160, 18), ZONES.normal)!;
    const source = square.points;
    expect(canRemoveVertex({ ...square, kind: "polygon" }, 1)).toBe("ok");
    const triangle = removeVertex({ ...square, kind: "polygon" }, 1, source)!;
    expect(triangle.kind).toBe("triangle");
    expect(canRemoveVertex(triangle, 0)).toBe("minimum");
    expect(canRemoveVertex(square, 0)).toBe("unsupported");
  });

  it("dragging a line end near 45° snaps onto the diagonal and measures it", () => {
    const line = recogniseShape(stroke([[100, 100], [300, 100]]), ZONES.normal)!;
    const drag = dragShapeHandle(line, 1, { x: 100 + 85, y: 100 - 88 }, line.points, { zone: ZONES.normal });
    expect(drag.measure.kind).toBe("segment");
    if (drag.measure.kind === "segment") {
      expect(drag.measure.angle).toBe(45);
      expect(drag.measure.snapped).toBe("diagonal");
    }
  });

  it("the chip reads angle, snap and length", () => {
    expect(chipText({ kind: "segment", from: { x: 0, y: 0 }, to: { x: 1, y: 1 }, angle: 45, length: 120.2, snapped: "diagonal" })).toBe("45° ∠ · 120 px");
    expect(chipText({ kind: "segment", from: { x: 0, y: 0 }, to: { x: 1, y: 1 }, angle: 90, length: 80, snapped: "square" })).toBe("90° ⟂ · 80 px");
    expect(chipText({ kind: "box", width: 40.4, height: 30.6 })).toBe("40 × 31 px");
  });
});
