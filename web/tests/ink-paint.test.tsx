import "vitest-canvas-mock";
import { createCanvas } from "@napi-rs/canvas";
import { act, useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { type InkStrokeRecord, makeInkStroke } from "@/features/ink/client";
import { argbToCss, cssToArgb, invertLightness, parseCssColor } from "@/features/ink/colour";
import { LaserTrail, laserFade } from "@/features/ink/laser";
import { IDLE_SLICE_STROKES, limitCanvasRatio, type PaintSource, paintStroke, RATIO_SETTLE_MS, StaticPainter, useCanvasRatio } from "@/features/ink/paint";
import { paintPaper } from "@/features/ink/paper";
import { mount } from "./render";

const light = { lightPaper: true, invertColors: true };

function stroke(id: string, over: Partial<InkStrokeRecord> = {}, y = 20): InkStrokeRecord {
  const points = [10, y, 0.5, 0, 0, 30, y, 0.5, 0, 8, 50, y, 0.5, 0, 16];
  return { ...makeInkStroke(id, "pen", cssToArgb("#e5e5e5"), 2, points, "fountain", null, undefined, 2), ...over };
}

/** A real raster canvas, for pixels. */
function raster(width = 60, height = 40) {
  const canvas = createCanvas(width, height);
  return canvas.getContext("2d") as unknown as CanvasRenderingContext2D;
}

function px(context: CanvasRenderingContext2D, x: number, y: number): number[] {
  return [...context.getImageData(x, y, 1, 1).data];
}

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("colours", () => {
  it("mirrors lightness and writes CSS colours", () => {
    expect(invertLightness([229, 229, 229, 1])).toEqual([26, 26, 26, 1]);
    expect(invertLightness([255, 0, 0, 0.5])).toEqual([255, 0, 0, 0.5]);
    expect(argbToCss(0xff112233)).toBe("#112233");
    expect(argbToCss(0x80ff0000)).toBe("rgba(255, 0, 0, 0.502)");
  });

  it.each([
    ["#fff", 4294967295],
    ["#ff000080", 0x80ff0000],
    ["no colour at all", 0xff000000],
    ["rgba(1, 2, 3, 0.5)", 0x80010203],
  ])("cssToArgb(%s) is %i, unsigned", (text, argb) => {
    expect(cssToArgb(text)).toBe(argb);
    expect(cssToArgb(text)).toBeGreaterThanOrEqual(0);
  });

  it.each([
    ["transparent", [0, 0, 0, 0]],
    ["", [0, 0, 0, 0]],
    ["rgb(1 2 3 / 50%)", [1, 2, 3, 0.5]],
    ["rgba(4, 5, 6, 0.25)", [4, 5, 6, 0.25]],
  ])("parseCssColor(%s)", (text, rgba) => {
    expect(parseCssColor(text)).toEqual(rgba);
  });
});

describe("pixels", () => {
  it("shows the light-grey default ink dark grey on light paper", () => {
    const c = raster();
    paintPaper(c, "blank", 60, 40, "light");
    paintStroke(c, stroke("a"), { rule: light, curve: "normal" });
    const [r, g, b] = px(c, 30, 20);
    expect(r).toBeLessThan(60);
    expect([r, g]).toEqual([g, b]);
    expect(px(c, 30, 2)).toEqual([255, 255, 255, 255]);
  });

  it("multiplies a highlighter on light paper and keeps its colour", () => {
    const c = raster();
    paintPaper(c, "blank", 60, 40, "light");
    c.fillStyle = "#0000ff";
    c.fillRect(0, 0, 60, 20);
    paintStroke(c, stroke("h", { tool: "highlighter", pen: null, penModel: null, color: cssToArgb("#ffff00") }), { rule: light, curve: "normal" });
    // Yellow multiplied over blue darkens it; over white it tints yellow.
    const overBlue = px(c, 30, 18);
    expect(overBlue[2]).toBeLessThan(255);
    expect(overBlue[0]).toBe(0);
    const overWhite = px(c, 30, 22);
    expect(overWhite[0]).toBe(255);
    expect(overWhite[2]).toBeLessThan(200);
  });

  it("a hidden ribbon masks what lies below; a revealed one is a faint fill with a dashed edge", () => {
    const c = raster();
    paintPaper(c, "blank", 60, 40, "dark");
    paintStroke(c, stroke("under", { color: 0xffffffff }), { rule: { lightPaper: false, invertColors: false }, curve: "normal" });
    const ribbon = stroke("r", { ribbon: "hidden", pen: null, penModel: null, color: 0xff336699 });
    paintStroke(c, ribbon, { rule: { lightPaper: false, invertColors: false }, curve: "normal" });
    expect(px(c, 30, 20)).toEqual([0x33, 0x66, 0x99, 255]);

    const mock = document.createElement("canvas").getContext("2d")!;
    paintStroke(mock, { ...ribbon, ribbon: "revealed" }, { rule: { lightPaper: false, invertColors: false }, curve: "normal" });
    const events = (mock as unknown as { __getEvents: () => { type: string; props: Record<string, unknown> }[] }).__getEvents();
    const fillAt = events.findIndex((e) => e.type === "fill");
    const alphaBefore = events.slice(0, fillAt).filter((e) => e.type === "globalAlpha").pop();
    expect(alphaBefore?.props.value).toBe(0.12);
    expect(events.some((e) => e.type === "setLineDash" && JSON.stringify(e.props.segments) === "[6,4]")).toBe(true);
    expect(events.filter((e) => e.type === "stroke")).toHaveLength(1);
  });
});

describe("canvas ratio", () => {
  it("caps 800 × 20,000 at zoom 4 on a 2× screen", () => {
    const ratio = limitCanvasRatio(8, 2, 800, 20_000);
    expect(Math.round(20_000 * ratio)).toBeLessThanOrEqual(32_767);
    expect(Math.round(800 * ratio) * Math.round(20_000 * ratio)).toBeLessThanOrEqual(268_435_456);
    expect(limitCanvasRatio(2, 2, 800, 1000)).toBe(2);
  });

  it("takes a new ratio only after it held for 150 ms", () => {
    vi.useFakeTimers();
    const seen: number[] = [];
    let setZoom: (z: number) => void = () => {};
    function Probe() {
      const [zoom, set] = useState(1);
      setZoom = set;
      seen.push(useCanvasRatio(100, 100, zoom));
      return null;
    }
    const view = mount(<Probe />);
    const base = seen[seen.length - 1];
    act(() => setZoom(2));
    act(() => vi.advanceTimersByTime(RATIO_SETTLE_MS - 50));
    act(() => setZoom(3));
    act(() => vi.advanceTimersByTime(RATIO_SETTLE_MS - 1));
    expect(seen[seen.length - 1]).toBe(base);
    act(() => vi.advanceTimersByTime(1));
    expect(seen[seen.length - 1]).toBe(base * 3);
    view.unmount();
  });
});

function painterFor(strokes: InkStrokeRecord[], idle?: ConstructorParameters<typeof StaticPainter>[5]) {
  const source: PaintSource = { strokes, hidden: new Set(), removalDamage: "full", pointerOwner: null, writesInFlight: () => 0 };
  const canvas = document.createElement("canvas");
  const previews = document.createElement("div");
  const view = { width: 200, height: 200, ratio: 1, paperStyle: "blank", theme: "dark", visible: true, transparent: false };
  const painter = new StaticPainter(source, () => canvas, () => view, () => previews, () => null, idle);
  const context = canvas.getContext("2d") as unknown as { __getDrawCalls: () => { type: string }[]; __clearDrawCalls: () => void; __getEvents: () => { type: string }[]; __clearEvents: () => void };
  const fills = () => context.__getDrawCalls().filter((c) => c.type === "fill").length;
  const clear = () => {
    context.__clearDrawCalls();
    context.__clearEvents();
  };
  return { source, painter, fills, clear, context, previews };
}

describe("static canvas", () => {
  it("an append paints only the new stroke, an erase only its rectangle, undoing a delete everything", () => {
    const strokes = [stroke("a", {}, 20), stroke("b", {}, 100), stroke("c", {}, 180)];
    const { source, painter, fills, clear, context } = painterFor(strokes.slice(0, 2));
    painter.paintStatic();
    expect(painter.counts.full).toBe(1);
    clear();
    source.strokes = [...source.strokes, strokes[2]];
    source.removalDamage = null;
    painter.paintStatic();
    expect([painter.counts.append, fills()]).toEqual([1, 1]);

    clear();
    source.strokes = [strokes[0], strokes[2]];
    source.removalDamage = { x: 0, y: 90, width: 60, height: 20 };
    painter.paintStatic();
    expect(painter.counts.removal).toBe(1);
    const events = context.__getEvents().map((e) => e.type);
    expect(events).toContain("clip");
    // Only the paper of the rectangle; neither neighbour meets it.
    expect(fills()).toBe(0);

    clear();
    source.strokes = [...strokes];
    source.removalDamage = "full";
    painter.paintStatic();
    expect(painter.counts.full).toBe(2);
    expect(fills()).toBe(3);
  });

  it.each([
    ["idle callbacks", true],
    ["the 16 ms timer", false],
  ])("paints new strokes in slices of at most 8 with %s, giving way when the list changes", async (_name, withIdle) => {
    vi.useFakeTimers();
    const requested: number[] = [];
    if (withIdle) {
      vi.stubGlobal("requestIdleCallback", (fn: (d: { timeRemaining: () => number }) => void, options: { timeout: number }) => {
        requested.push(options.timeout);
        return setTimeout(() => fn({ timeRemaining: () => 50 }), 5) as unknown as number;
      });
      vi.stubGlobal("cancelIdleCallback", (h: number) => clearTimeout(h));
    } else vi.stubGlobal("requestIdleCallback", undefined);
    const first = Array.from({ length: 2 }, (_, i) => stroke(`s${i}`, {}, 10 + i));
    const added = Array.from({ length: 20 }, (_, i) => stroke(`n${i}`, {}, 30 + i * 5));
    const { source, painter, fills, clear } = painterFor(first);
    painter.paintStatic();
    source.removalDamage = null;
    source.strokes = [...first, ...added];
    for (const s of added) expect(painter.showPendingPreview(s)).toBe(true);
    clear();
    painter.scheduleStaticPaint();
    vi.advanceTimersByTime(349);
    expect(fills()).toBe(0);
    const slices: number[] = [];
    const step = withIdle ? 5 : 16;
    vi.advanceTimersByTime(1);
    for (let i = 0; i < 20 && painter.painted.length < source.strokes.length; i++) {
      const before = painter.painted.length;
      vi.advanceTimersByTime(step);
      slices.push(painter.painted.length - before);
    }
    expect(Math.max(...slices)).toBeLessThanOrEqual(IDLE_SLICE_STROKES);
    expect(painter.painted).toHaveLength(22);
    expect(painter.previews).toHaveLength(0);
    if (withIdle) expect(requested.every((t) => t === 1000)).toBe(true);

    // A change of the list meanwhile: the slice gives way to a full paint.
    const more = Array.from({ length: 12 }, (_, i) => stroke(`m${i}`, {}, 150 + i));
    source.strokes = [...source.strokes, ...more];
    for (const s of more) painter.showPendingPreview(s);
    painter.scheduleStaticPaint();
    vi.advanceTimersByTime(350);
    const slicesBefore = painter.counts.idleSlices;
    source.strokes = source.strokes.slice(0, -1);
    vi.advanceTimersByTime(40);
    expect(painter.counts.idleSlices).toBe(slicesBefore);
    expect(painter.painted).toEqual(source.strokes);
    expect(painter.previews).toHaveLength(0);
  });
});

describe("idle slice budget", () => {
  it.each([
    // time left in the idle period, ms each stroke takes, strokes the slice paints
    [50, 2, 2],
    [50, 0.5, 6],
    [50, 0.1, IDLE_SLICE_STROKES],
    [2, 1, 2],
    [1.5, 2, 1],
    [0.5, 2, 0],
  ])("with %s ms left and %s ms a stroke, a slice paints %s", (left, cost, expected) => {
    vi.useFakeTimers();
    const waiting: ((deadline: { timeRemaining: () => number }) => void)[] = [];
    const idle = () => ({ request: (fn: (typeof waiting)[number]) => waiting.push(fn), cancel: () => {} });
    const first = [stroke("s0")];
    const added = Array.from({ length: 12 }, (_, i) => stroke(`n${i}`, {}, 30 + i * 5));
    const { source, painter } = painterFor(first, idle);
    painter.paintStatic();
    source.removalDamage = null;
    source.strokes = [...first, ...added];
    for (const s of added) painter.showPendingPreview(s);
    painter.scheduleStaticPaint();
    vi.advanceTimersByTime(350);
    expect(waiting).toHaveLength(1);
    let clock = 0;
    vi.spyOn(performance, "now").mockImplementation(() => (clock += cost));
    waiting.shift()!({ timeRemaining: () => left });
    expect(painter.painted.length - first.length).toBe(expected);
    expect(painter.previews).toHaveLength(added.length - expected);
    // More strokes remain (or the period was too short): another run is asked for.
    expect(waiting).toHaveLength(1);
  });
});

describe("laser", () => {
  it("is empty 1.5 s after the last move and fades on the square of its age", () => {
    const trail = new LaserTrail();
    const t = trail.start();
    trail.add(1, 1, 0, t);
    trail.add(2, 2, 100, t);
    trail.prune(1500);
    expect(trail.points).toHaveLength(1);
    trail.prune(1600);
    expect(trail.points).toHaveLength(0);
    expect([laserFade(-1), laserFade(750), laserFade(1500)]).toEqual([1, 0.75, 0]);
  });
});
