// Turns a stroke record into the filled polygons it is painted with. Screen,
// previews and exports all go through here, so a stroke looks the same
// wherever it is drawn.
import { getStrokeOutlinePoints, getStrokePoints } from "perfect-freehand";
import {
  CURRENT_PEN_MODEL,
  isPenModel,
  LEGACY_PEN_PRESETS,
  type PenModel,
  toolStyle,
  type ToolStyle,
  WIDTH_PRESETS,
  type WidthPreset,
} from "./pens";
import { applyPressureCurve, type PressureCurve, pressureReadings, strokeSpeeds } from "./pressure";

/** What the outline of a stroke depends on. */
export type OutlineStroke = {
  tool: string;
  width: number;
  points: ArrayLike<number>;
  pen?: string | null;
  penModel?: number | null;
  penSharpness?: number | null;
  penPressure?: number | null;
  ribbon?: string | null;
};

/** A closed polygon as a flat x, y list in page units, with its alpha. */
export type OutlinePass = { outline: number[]; alpha: number };

// The library's thresholds are absolute; scaling by 64 makes them act at
// 1/64 page unit, which is what a finely zoomed page needs.
const SCALE = 64;

export function segmentRadius(style: ToolStyle, width: number, pressure: number): number {
  return width * style.sizeScale * (0.5 + style.pressureSwell * Math.max(0, pressure - 0.5));
}

export function legacyPenRadius(pen: PenModel, width: number, pressure: number): number {
  const preset = LEGACY_PEN_PRESETS[pen];
  const pass = preset.passes[preset.passes.length - 1];
  const p = preset.followsPressure ? Math.min(1, Math.max(0.02, pressure)) : 0.5;
  const size = width * 2.2 * pass.scale;
  return size * (0.5 - preset.thinning * (0.5 - p));
}

type Vec = [number, number];

export function capsuleOutline(a: Vec, b: Vec, radius: number): number[] {
  const theta = Math.atan2(b[1] - a[1], b[0] - a[0]);
  const out: number[] = [];
  for (let k = 0; k <= 16; k++) {
    const angle = theta - Math.PI / 2 + (Math.PI * k) / 16;
    out.push(b[0] + Math.cos(angle) * radius, b[1] + Math.sin(angle) * radius);
  }
  for (let k = 0; k <= 16; k++) {
    const angle = theta + Math.PI / 2 + (Math.PI * k) / 16;
    out.push(a[0] + Math.cos(angle) * radius, a[1] + Math.sin(angle) * radius);
  }
  return out;
}

/** A fixed noise in -1..1 per point index; the same on every machine. */
export function grainNoise(index: number): number {
  let h = Math.imul(index + 1, 2654435761);
  h ^= h >>> 15;
  h = Math.imul(h, 2246822519);
  h ^= h >>> 13;
  return ((h >>> 0) / 4294967295) * 2 - 1;
}

function pointCount(points: ArrayLike<number>): number {
  return Math.floor(points.length / 5);
}

function prepared(input: number[][]) {
  return getStrokePoints(input.length === 1 ? [input[0], input[0]] : input, { streamline: 0, smoothing: 0, size: 0, last: true });
}

function flat(outline: number[][]): number[] {
  const out: number[] = [];
  for (const [x, y] of outline) out.push(x / SCALE, y / SCALE);
  return out;
}

function scaled(v: readonly number[]): Vec {
  return [v[0] / SCALE, v[1] / SCALE];
}

function genericPasses(stroke: OutlineStroke, curve: PressureCurve): OutlinePass[] {
  const style = toolStyle(stroke.tool, stroke.ribbon);
  const base = stroke.width * style.sizeScale;
  const n = pointCount(stroke.points);
  if (!(base > 0) || n === 0) return [];
  const { readings, sensed } = pressureReadings(stroke.points, curve);
  let highest = 0.5;
  const input: number[][] = [];
  for (let i = 0; i < n; i++) {
    // A pointer that senses no pressure draws at the width of 0.5.
    const p = sensed ? Math.max(0.5, readings[i]) : 0.5;
    highest = Math.max(highest, p);
    input.push([SCALE * stroke.points[i * 5], SCALE * stroke.points[i * 5 + 1], p]);
  }
  const sp = prepared(input);
  if (sp.length === 0) return [];
  const first = scaled(sp[0].point);
  const last = scaled(sp[sp.length - 1].point);
  if (sp.length > 1 && sp[sp.length - 1].runningLength < 3) {
    return [{ outline: capsuleOutline(first, last, segmentRadius(style, stroke.width, highest)), alpha: style.alpha }];
  }
  if (stroke.ribbon) return [{ outline: ribbonBand(sp.map((s) => scaled(s.point)), segmentRadius(style, stroke.width, 0.5)), alpha: 1 }];
  const outline = getStrokeOutlinePoints(sp, {
    size: SCALE * base,
    thinning: style.pressureSwell,
    smoothing: 0,
    streamline: 0,
    simulatePressure: false,
    last: true,
  });
  return outline.length ? [{ outline: flat(outline), alpha: style.alpha }] : [];
}

function ribbonBand(raw: Vec[], r: number): number[] {
  const pts: Vec[] = [];
  for (const p of raw) {
    const prev = pts[pts.length - 1];
    if (!prev || Math.hypot(p[0] - prev[0], p[1] - prev[1]) >= 0.000001) pts.push(p);
  }
  if (pts.length < 2) return capsuleOutline(raw[0], raw[raw.length - 1], r);
  const n = pts.length;
  const dir = pts.map((_, i) => {
    const a = pts[Math.max(0, i - 1)];
    const b = pts[Math.min(n - 1, i + 1)];
    return Math.atan2(b[1] - a[1], b[0] - a[0]);
  });
  const out: number[] = [];
  const offset = (i: number, angle: number) => out.push(pts[i][0] + Math.cos(angle) * r, pts[i][1] + Math.sin(angle) * r);
  for (let i = 1; i < n; i++) offset(i, dir[i] - Math.PI / 2);
  for (let k = 0; k <= 16; k++) offset(n - 1, dir[n - 1] - Math.PI / 2 + (Math.PI * k) / 16);
  for (let i = n - 1; i >= 1; i--) offset(i, dir[i] + Math.PI / 2);
  for (let k = 0; k <= 16; k++) offset(0, dir[0] + Math.PI / 2 + (Math.PI * k) / 16);
  return out;
}

function legacyPasses(stroke: OutlineStroke, pen: PenModel, curve: PressureCurve): OutlinePass[] {
  const preset = LEGACY_PEN_PRESETS[pen];
  const n = pointCount(stroke.points);
  if (n === 0 || !(stroke.width > 0)) return [];
  const { readings, sensed } = pressureReadings(stroke.points, curve);
  const follows = preset.followsPressure && sensed;
  const k = follows ? preset.speedThinning : preset.speedThinningWithoutPressure;
  const speeds = strokeSpeeds(stroke.points);
  const pressures: number[] = [];
  for (let i = 0; i < n; i++) {
    let p = follows ? readings[i] : 0.5;
    p *= 1 - k * Math.min(1, speeds[i] / 2);
    if (preset.grain > 0) p += preset.grain * grainNoise(i);
    pressures.push(Math.min(1, Math.max(0.02, p)));
  }
  const x0 = stroke.points[0];
  const y0 = stroke.points[1];
  let dot = preset.taper > 0;
  for (let i = 0; dot && i < n; i++) {
    if (Math.hypot(stroke.points[i * 5] - x0, stroke.points[i * 5 + 1] - y0) >= stroke.width * 2.2) dot = false;
  }
  const meanP = pressures.reduce((a, b) => a + b, 0) / n;
  const passes: OutlinePass[] = [];
  for (const pass of preset.passes) {
    const size = stroke.width * 2.2 * pass.scale;
    const input = pressures.map((p, i) => [SCALE * stroke.points[i * 5], SCALE * stroke.points[i * 5 + 1], p]);
    const sp = prepared(input);
    if (sp.length === 0) continue;
    let outline: number[];
    if ((dot && sp.length > 1) || sp[sp.length - 1].runningLength < 3) {
      let r = size * (0.5 - preset.thinning * (0.5 - meanP));
      if (dot) r = Math.max(r, size / 2);
      outline = capsuleOutline(scaled(sp[0].point), scaled(sp[sp.length - 1].point), r);
    } else {
      const taper = preset.taper * SCALE * size;
      outline = flat(
        getStrokeOutlinePoints(sp, {
          size: SCALE * size,
          thinning: preset.thinning,
          smoothing: 0,
          streamline: 0,
          simulatePressure: false,
          start: { cap: true, taper },
          end: { cap: true, taper },
          last: true,
        }),
      );
    }
    if (outline.length) passes.push({ outline, alpha: pass.alpha });
  }
  return passes;
}

/** The preset after the stroke's sharpness and pressure settings. */
export function adjustWidthPreset(preset: WidthPreset, stroke: { penSharpness?: number | null; penPressure?: number | null }): WidthPreset {
  const s = stroke.penSharpness ?? 50;
  const q = stroke.penPressure ?? 50;
  if (s === 50 && q === 50) return preset;
  const a = q <= 50 ? q / 50 : 1 + (q - 50) / 100;
  const o = s / 50;
  const excess = Math.max(0, o - 1);
  const l = 0.5 + o / 2;
  return {
    ...preset,
    light: preset.light ** (a * l),
    firm: preset.firm ** a,
    fast: preset.fast ** l,
    startTaper: preset.startTaper * Math.min(1, o) + 1.5 * excess,
    endTaper: preset.endTaper * Math.min(1, o) + 3 * excess,
  };
}

export function speedFactor(preset: WidthPreset, speed: number, sensed: boolean): number {
  const n = Math.min(1, Math.max(0, (speed - preset.slowSpeed) / (preset.fastSpeed - preset.slowSpeed)));
  const s = n * n * (3 - 2 * n);
  return sensed ? 1 + preset.speedWithPressure * (1 - 2 * s) : preset.slow + (preset.fast - preset.slow) * s;
}

type TrackerState = { carried: number; low: number; high: number; speed: number; w: number };

/**
 * Per-point width factors of the current width model. It keeps its state up
 * to the last committed point, so a growing stroke costs work per new point.
 */
export class WidthTracker {
  private widths: number[] = [];
  private committed = 0;
  private state: TrackerState | null = null;
  private preset: WidthPreset | null = null;
  private curve: PressureCurve | null = null;
  private sensedAtCommit = false;
  /** Points worked out by the last call (for tests of the incremental path). */
  lastWork = 0;

  factors(points: ArrayLike<number>, preset: WidthPreset, curve: PressureCurve): number[] {
    const n = pointCount(points);
    if (
      preset !== this.preset ||
      curve !== this.curve ||
      n < this.committed + 1 ||
      (this.committed > 0 && this.sensedOver(points, this.committed) !== this.sensedAtCommit)
    ) {
      this.preset = preset;
      this.curve = curve;
      this.committed = 0;
      this.state = null;
      this.widths = [];
    }
    this.widths.length = this.committed;
    let state = this.state ? { ...this.state } : null;
    this.lastWork = 0;
    for (let i = this.committed; i < n; i++) {
      state = this.step(points, i, n, state, preset, curve);
      this.widths.push(state.w);
      this.lastWork++;
      if (i < n - 1 && (i > 0 || n > 2)) {
        this.committed = i + 1;
        this.state = { ...state };
        this.sensedAtCommit = state.high - state.low > 0.02;
      }
    }
    return this.widths.slice();
  }

  private sensedOver(points: ArrayLike<number>, count: number): boolean {
    let carried = 0.5;
    let low = Infinity;
    let high = -Infinity;
    for (let i = 0; i < count; i++) {
      const p = points[i * 5 + 2];
      if (p > 0.01) carried = p;
      low = Math.min(low, carried);
      high = Math.max(high, carried);
    }
    return high - low > 0.02;
  }

  private step(points: ArrayLike<number>, i: number, n: number, prev: TrackerState | null, preset: WidthPreset, curve: PressureCurve): TrackerState {
    const p = points[i * 5 + 2];
    const carried = p > 0.01 ? p : (prev?.carried ?? 0.5);
    const low = Math.min(prev?.low ?? Infinity, carried);
    const high = Math.max(prev?.high ?? -Infinity, carried);
    const sensed = high - low > 0.02;
    let speed: number;
    if (i === 0) {
      if (n > 1) {
        const d = Math.hypot(points[5] - points[0], points[6] - points[1]);
        let dt = points[9] - points[4];
        if (!(dt > 0)) dt = 8;
        speed = d / dt;
      } else speed = 0;
    } else {
      const dt = points[i * 5 + 4] - points[i * 5 - 1];
      const last = prev?.speed ?? 0;
      if (dt === 0) speed = last;
      else {
        const d = Math.hypot(points[i * 5] - points[i * 5 - 5], points[i * 5 + 1] - points[i * 5 - 4]);
        speed = last + (d / (dt > 0 ? dt : 8) - last) * 0.3;
      }
    }
    const f = speedFactor(preset, speed, sensed);
    let w: number;
    if (sensed) {
      const e = Math.min(1, Math.max(0, applyPressureCurve(carried, curve)));
      w = (e < 0.6 ? preset.light + ((1 - preset.light) * e) / 0.6 : 1 + ((preset.firm - 1) * (e - 0.6)) / 0.4) * f;
    } else w = f;
    w = Math.max(0.25, w);
    const stored = prev ? prev.w + (w - prev.w) * preset.smoothing : w;
    return { carried, low, high, speed, w: stored };
  }
}

function knot(a: Vec, b: Vec): number {
  const d = Math.sqrt(Math.hypot(b[0] - a[0], b[1] - a[1]));
  return d < 0.000001 ? 1 : d;
}

// Centripetal Catmull-Rom (Barry-Goldman) between p1 and p2 at fraction u.
function catmullRom(p0: Vec, p1: Vec, p2: Vec, p3: Vec, u: number): Vec {
  const t0 = 0;
  const t1 = t0 + knot(p0, p1);
  const t2 = t1 + knot(p1, p2);
  const t3 = t2 + knot(p2, p3);
  const t = t1 + (t2 - t1) * u;
  const lerp = (a: Vec, b: Vec, ta: number, tb: number): Vec => {
    const k = tb === ta ? 0 : (t - ta) / (tb - ta);
    return [a[0] + (b[0] - a[0]) * k, a[1] + (b[1] - a[1]) * k];
  };
  const a1 = lerp(p0, p1, t0, t1);
  const a2 = lerp(p1, p2, t1, t2);
  const a3 = lerp(p2, p3, t2, t3);
  const b1 = lerp(a1, a2, t0, t2);
  const b2 = lerp(a2, a3, t1, t3);
  return lerp(b1, b2, t1, t2);
}

function modelTwoPasses(stroke: OutlineStroke, pen: PenModel, curve: PressureCurve, tracker?: WidthTracker): OutlinePass[] {
  const n = pointCount(stroke.points);
  if (n === 0 || !(stroke.width > 0)) return [];
  const preset = adjustWidthPreset(WIDTH_PRESETS[pen], stroke);
  const base = stroke.width * 2.2;
  const w = (tracker ?? new WidthTracker()).factors(stroke.points, preset, curve);
  const maxW = Math.max(...w);
  if (w.length === 0 || !(maxW > 0)) return [];
  const pts: Vec[] = [];
  for (let i = 0; i < n; i++) pts.push([stroke.points[i * 5], stroke.points[i * 5 + 1]]);
  if (pts.every((p) => Math.hypot(p[0] - pts[0][0], p[1] - pts[0][1]) < base)) {
    const mean = w.reduce((a, b) => a + b, 0) / w.length;
    return [{ outline: capsuleOutline(pts[0], pts[n - 1], (base / 2) * Math.max(1, mean)), alpha: preset.alpha }];
  }
  const input: number[][] = [];
  const push = (p: Vec, wi: number) => input.push([SCALE * p[0], SCALE * p[1], wi / (2 * maxW)]);
  for (let i = 0; i < n; i++) {
    push(pts[i], w[i]);
    if (i === n - 1) break;
    const p1 = pts[i];
    const p2 = pts[i + 1];
    const segments = Math.ceil(Math.hypot(p2[0] - p1[0], p2[1] - p1[1]) / 2);
    if (segments <= 1) continue;
    const p0: Vec = i > 0 ? pts[i - 1] : [2 * p1[0] - p2[0], 2 * p1[1] - p2[1]];
    const p3: Vec = i + 2 < n ? pts[i + 2] : [2 * p2[0] - p1[0], 2 * p2[1] - p1[1]];
    for (let j = 1; j < segments; j++) {
      const u = j / segments;
      push(catmullRom(p0, p1, p2, p3, u), w[i] + (w[i + 1] - w[i]) * u);
    }
  }
  const sp = prepared(input);
  if (sp.length === 0) return [];
  const length = sp[sp.length - 1].runningLength;
  const outline = getStrokeOutlinePoints(sp, {
    size: SCALE * base * maxW,
    thinning: 1,
    smoothing: 0,
    streamline: 0,
    simulatePressure: false,
    start: { cap: true, taper: Math.min(preset.startTaper * base * SCALE, length / 3) },
    end: { cap: true, taper: Math.min(preset.endTaper * base * SCALE, length / 3) },
    last: true,
  });
  return outline.length ? [{ outline: flat(outline), alpha: preset.alpha }] : [];
}

/** The pen type a stroke is drawn with, when it has one. */
export function strokePen(stroke: OutlineStroke): PenModel | null {
  return stroke.tool === "pen" && !stroke.ribbon && isPenModel(stroke.pen) ? stroke.pen : null;
}

export function strokeOutlinePasses(stroke: OutlineStroke, curve: PressureCurve, tracker?: WidthTracker): OutlinePass[] {
  const pen = strokePen(stroke);
  if (!pen) return genericPasses(stroke, curve);
  if (stroke.penModel === CURRENT_PEN_MODEL) return modelTwoPasses(stroke, pen, curve, tracker);
  return legacyPasses(stroke, pen, curve);
}
