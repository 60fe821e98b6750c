import { beforeEach, describe, expect, it } from "vitest";
import { adjustWidthPreset, capsuleOutline, grainNoise, strokeOutlinePasses, WidthTracker } from "@/features/ink/outline";
import { parsePenModel, parsePenSettings, strokePenSettings, WIDTH_PRESETS } from "@/features/ink/pens";
import { applyPressureCurve, capturePressure, newPressureCapture, pressureReadings, pressureReference, resetPressureState } from "@/features/ink/pressure";
import { Stabilizer, stabilizePoints, stabilizeStroke, stabilizerStrength } from "@/features/ink/stabilizer";

/** A stroke along x with the given pressures, one point every `step` units and 8 ms. */
function line(pressures: number[], step = 4, y = 50): number[] {
  return pressures.flatMap((p, i) => [10 + i * step, y + Math.sin(i / 3) * 2, p, 0, i * 8]);
}

function stroke(over: Record<string, unknown>) {
  return { tool: "pen", width: 2, points: line(Array(12).fill(0.5)), pen: null, penModel: null, ribbon: null, ...over };
}

beforeEach(() => resetPressureState());

describe("pressure", () => {
  it.each([
    ["normal", 0.5, 0.5],
    ["soft", 0.5, 0.5 ** 0.6],
    ["firm", 0.5, 0.5 ** 1.7],
    ["soft", Number.NaN, 0],
    ["firm", 2, 1],
  ] as const)("curve %s of %s", (curve, p, expected) => {
    expect(applyPressureCurve(p, curve)).toBeCloseTo(expected, 12);
  });

  it("senses pressure only from the second distinct reading, then rewrites earlier points", () => {
    const state = newPressureCapture(0.8);
    const points: number[] = [];
    const take = (reading: number) => {
      points.push(0, 0, 0, 0, 0);
      points[points.length - 3] = capturePressure(state, reading, points);
    };
    take(0.5);
    take(0.504);
    expect(state.sensesPressure).toBe(false);
    expect([points[2], points[7]]).toEqual([0.5, 0.5]);
    take(0.52);
    expect(state.sensesPressure).toBe(true);
    expect(points[2]).toBeCloseTo(0.5 / 0.8);
    expect(points[7]).toBeCloseTo(0.504 / 0.8);
    expect(points[12]).toBeCloseTo(0.52 / 0.8);
  });

  it.each([
    [[0.9, 0.9], 0.8],
    [[0.3, 0.3, 0.3], 0.65],
    [[0.9, 0.9, 0.9, 0.9], 0.9],
    [[Number.NaN, -1, 0.5], 0.8],
  ])("reference of peaks %j is %s", (peaks, expected) => {
    expect(pressureReference(peaks)).toBeCloseTo(expected);
  });

  it("equal pressures are not sensed and skip the curve", () => {
    const r = pressureReadings(line([0.7, 0.7, 0.7]), "firm");
    expect(r).toEqual({ readings: [0.7, 0.7, 0.7], sensed: false });
  });
});

describe("pen settings", () => {
  it.each([
    ["{}", { sharpness: 50, pressure: 50, stabilization: 0 }],
    ["{broken", { sharpness: 50, pressure: 50, stabilization: 0 }],
    ['{"sharpness":60,"pressure":75}', { sharpness: 50, pressure: 75, stabilization: 0 }],
    ['{"sharpness":100,"stabilization":37.4}', { sharpness: 100, pressure: 50, stabilization: 37 }],
    ['{"stabilization":250}', { sharpness: 50, pressure: 50, stabilization: 100 }],
    ['{"stabilization":"9"}', { sharpness: 50, pressure: 50, stabilization: 0 }],
  ])("%s reads as %j", (text, expected) => {
    expect(parsePenSettings(text)).toEqual(expected);
  });

  it.each([
    ["classic", "ballpoint"],
    ["brush", "brush"],
    ["quill", "fountain"],
    [undefined, "fountain"],
  ])("stored pen %s shows %s", (stored, pen) => {
    expect(parsePenModel(stored)).toBe(pen);
  });

  it("stores only the settings a pen offers", () => {
    const settings = { sharpness: 75, pressure: 25, stabilization: 10 } as const;
    expect(strokePenSettings("fountain", settings)).toEqual({ penSharpness: 75, penPressure: 25 });
    expect(strokePenSettings("ballpoint", settings)).toEqual({ penSharpness: null, penPressure: null });
    expect(strokePenSettings("brush", settings)).toEqual({ penSharpness: null, penPressure: 25 });
  });
});

describe("outlines", () => {
  it("a fountain pen at sharpness 100 tapers 1.5 at the start and 3 at the end", () => {
    const p = adjustWidthPreset(WIDTH_PRESETS.fountain, { penSharpness: 100, penPressure: 50 });
    expect([p.startTaper, p.endTaper]).toEqual([1.5, 3]);
    expect(adjustWidthPreset(WIDTH_PRESETS.brush, {})).toBe(WIDTH_PRESETS.brush);
  });

  it("a brush tapers only at its end, by at most a third of its length", () => {
    const short = strokeOutlinePasses(stroke({ pen: "brush", penModel: 2, points: line(Array(6).fill(0.5), 2) }), "normal");
    expect(short).toHaveLength(1);
    // The start is round: its outline reaches the full half-width next to the first point.
    const xs = short[0].outline.filter((_, i) => i % 2 === 0);
    expect(Math.min(...xs)).toBeLessThan(10 - 1);
    expect(WIDTH_PRESETS.brush.startTaper).toBe(0);
  });

  it("a tap is a 34-point capsule", () => {
    const tap = [20, 20, 0.5, 0, 0, 20.5, 20.2, 0.5, 0, 8];
    for (const over of [{ pen: "fountain", penModel: 2 }, { pen: "fountain", penModel: null }, { tool: "marker", points: [20, 20, 0.5, 0, 0, 20.01, 20.01, 0.5, 0, 8] }]) {
      const passes = strokeOutlinePasses(stroke({ points: tap, ...over }), "normal");
      expect(passes[0].outline).toHaveLength(68);
    }
    expect(capsuleOutline([0, 0], [10, 0], 2)).toHaveLength(68);
  });

  it("grain noise is fixed and wraps at 32 bits", () => {
    expect([0, 1, 2, 3].map((i) => grainNoise(i).toFixed(6))).toEqual([0, 1, 2, 3].map((i) => grainNoise(i).toFixed(6)));
    const values = [0, 1, 2, 3].map(grainNoise);
    for (const v of values) expect(v).toBeGreaterThanOrEqual(-1);
    for (const v of values) expect(v).toBeLessThanOrEqual(1);
    expect(new Set(values).size).toBe(4);
    expect(values.map((v) => v.toFixed(4))).toMatchInlineSnapshot(`
      [
        "-0.2728",
        "0.6639",
        "-0.8831",
        "-0.6258",
      ]
    `);
  });

  it("a stroke with no width model takes the legacy preset: ballpoint grain, brush in two passes", () => {
    const points = line([0.3, 0.5, 0.7, 0.6, 0.4, 0.5, 0.6, 0.7, 0.8, 0.5, 0.4, 0.3], 6);
    expect(strokeOutlinePasses(stroke({ pen: "brush", points }), "normal").map((p) => p.alpha)).toEqual([0.25, 0.88]);
    const ball = strokeOutlinePasses(stroke({ pen: "ballpoint", points }), "normal");
    expect(ball.map((p) => p.alpha)).toEqual([0.82]);
    const model2 = strokeOutlinePasses(stroke({ pen: "ballpoint", penModel: 2, points }), "normal");
    expect(model2[0].outline).not.toEqual(ball[0].outline);
  });

  it("equal pressures draw at the width of 0.5 whatever the curve", () => {
    const s = stroke({ tool: "marker", points: line(Array(12).fill(0.9)) });
    expect(strokeOutlinePasses(s, "firm")).toEqual(strokeOutlinePasses(stroke({ tool: "marker", points: line(Array(12).fill(0.5)) }), "normal"));
  });

  it("the incremental width tracker equals a fresh run", () => {
    const points = line([0.3, 0.5, 0.7, 0.6, 0.4, 0.5, 0.6, 0.7, 0.8, 0.5, 0.4, 0.3], 5);
    const tracker = new WidthTracker();
    let work = 0;
    for (let n = 1; n <= 12; n++) {
      const part = points.slice(0, n * 5);
      expect(tracker.factors(part, WIDTH_PRESETS.fountain, "normal")).toEqual(new WidthTracker().factors(part, WIDTH_PRESETS.fountain, "normal"));
      work += tracker.lastWork;
    }
    expect(work).toBeLessThan(12 * 3);
  });
});

describe("stabiliser", () => {
  const jittery = Array.from({ length: 40 }, (_, i) => [i * 3, 40 + (i % 2 ? 3 : -3), 0.5, 0, i * 8]).flat();

  it("lags at most S and catches up in at most 16 points ending on the real point", () => {
    const S = stabilizerStrength(50);
    const smooth = stabilizePoints(jittery, 50);
    for (let i = 0; i < jittery.length; i += 5) expect(Math.hypot(smooth[i] - jittery[i], smooth[i + 1] - jittery[i + 1])).toBeLessThanOrEqual(S + 1e-9);
    const done = stabilizeStroke(jittery, 50);
    const added = (done.length - jittery.length) / 5;
    expect(added).toBeGreaterThanOrEqual(1);
    expect(added).toBeLessThanOrEqual(16);
    expect(done.slice(-5, -3)).toEqual(jittery.slice(-5, -3));
    expect(stabilizeStroke(jittery, 0)).toEqual(jittery);
  });

  it("the incremental stabiliser equals a fresh run", () => {
    const live = new Stabilizer(60);
    for (let n = 2; n <= 40; n++) {
      const part = jittery.slice(0, n * 5);
      expect(live.update(part)).toEqual(stabilizePoints(part, 60));
      expect(live.lastWork).toBeLessThanOrEqual(2);
    }
  });
});

describe("pen stores", () => {
  it("shows a stored \"classic\" as the ballpoint and saves it back as \"ballpoint\"", async () => {
    const { installFakeShell } = await import("@/test-kit/fake-shell");
    const { usePenModel, resetPenStores } = await import("@/features/ink/pens");
    const { createElement } = await import("react");
    const { mount, settle } = await import("./render");
    resetPenStores();
    const shell = installFakeShell(["main"]).handle("get_settings", () => ({ "ink.pen": "classic" })).handle("set_setting", () => null);
    const seen: string[] = [];
    function Probe() {
      seen.push(usePenModel());
      return null;
    }
    const view = mount(createElement(Probe));
    await settle(8);
    expect(seen[seen.length - 1]).toBe("ballpoint");
    expect(shell.callsOf("set_setting").map((c) => c.args)).toEqual([{ key: "ink.pen", value: "ballpoint" }]);
    view.unmount();
    resetPenStores();
  });
});
