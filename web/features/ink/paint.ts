// Paints ink: canvas sizing, filled outlines with a per-stroke cache, growing
// strokes as round segments, the static canvas with as little repainting as
// possible, and pending previews that show a new stroke at once.
import { createElement, useEffect, useRef, useState } from "react";
import { documentTheme, subscribeTheme } from "@/lib/theme";
import type { InkStrokeRecord } from "./client";
import { displayColour, inkColourRule, type InkColourRule } from "./colour";
import { adjustWidthPreset, legacyPenRadius, segmentRadius, strokeOutlinePasses, strokePen, WidthTracker, type OutlineStroke } from "./outline";
import { CURRENT_PEN_MODEL, LEGACY_PEN_PRESETS, toolStyle, WIDTH_PRESETS, type PenModel } from "./pens";
import { paintPaper } from "./paper";
import { applyPressureCurve, currentPressureCurve, type PressureCurve } from "./pressure";

export type Rect = { x: number; y: number; width: number; height: number };
export type RemovalDamage = "full" | Rect | null;

const MAX_SIDE = 32_767;
const MAX_AREA = 268_435_456;
const ZOOM_AREA = 33_554_432;
export const RATIO_SETTLE_MS = 150;

/** The pixel ratio a canvas of that size may have, capped to keep memory bounded. */
export function limitCanvasRatio(applied: number, deviceRatio: number, width: number, height: number): number {
  const area = Math.max(1, width * height);
  return Math.min(
    applied,
    Math.max(deviceRatio, Math.sqrt(ZOOM_AREA / area)),
    Math.min(MAX_SIDE / Math.max(1, width, height), Math.sqrt(MAX_AREA / area)),
  );
}

function deviceRatio(): number {
  return typeof window === "undefined" ? 1 : window.devicePixelRatio || 1;
}

/** The canvas ratio: device ratio × zoom, a new wanted value taken once it held 150 ms. */
export function useCanvasRatio(width: number, height: number, zoom: number): number {
  const [device, setDevice] = useState(deviceRatio);
  useEffect(() => {
    if (typeof window === "undefined" || !window.matchMedia) return;
    let query: MediaQueryList | null = null;
    const follow = () => {
      query?.removeEventListener?.("change", follow);
      setDevice(deviceRatio());
      query = window.matchMedia(`(resolution: ${deviceRatio()}dppx)`);
      query.addEventListener?.("change", follow);
    };
    follow();
    return () => query?.removeEventListener?.("change", follow);
  }, []);
  const wanted = device * zoom;
  const [applied, setApplied] = useState(wanted);
  useEffect(() => {
    if (wanted === applied) return;
    const timer = setTimeout(() => setApplied(wanted), RATIO_SETTLE_MS);
    return () => clearTimeout(timer);
  }, [wanted, applied]);
  return limitCanvasRatio(applied, device, width, height);
}

export const canvasRatio = useCanvasRatio;

export function backingSize(size: number, ratio: number): number {
  return Math.max(1, Math.round(size * ratio));
}

export function canvasContext(canvas: HTMLCanvasElement, width: number, height: number, settings?: CanvasRenderingContext2DSettings): CanvasRenderingContext2D | null {
  const context = canvas.getContext("2d", settings);
  if (!context) return null;
  const sx = canvas.width / Math.max(1e-9, width);
  const sy = canvas.height / Math.max(1e-9, height);
  context.setTransform(sx, 0, 0, sy, 0, 0);
  context.globalAlpha = 1;
  context.globalCompositeOperation = "source-over";
  return context;
}

export function prepareCanvas(
  canvas: HTMLCanvasElement,
  width: number,
  height: number,
  ratio: number,
  settings?: CanvasRenderingContext2DSettings,
): CanvasRenderingContext2D | null {
  const bw = backingSize(width, ratio);
  const bh = backingSize(height, ratio);
  if (canvas.width !== bw) canvas.width = bw;
  if (canvas.height !== bh) canvas.height = bh;
  const context = canvas.getContext("2d", settings);
  if (!context) return null;
  context.setTransform(1, 0, 0, 1, 0, 0);
  context.clearRect(0, 0, canvas.width, canvas.height);
  return canvasContext(canvas, width, height, settings);
}

export function releaseCanvas(canvas: HTMLCanvasElement): void {
  canvas.width = 0;
  canvas.height = 0;
}

type CachedOutline = {
  points: number[];
  width: number;
  tool: string;
  pen: string | null;
  penModel: number | null;
  penSharpness: number | null;
  penPressure: number | null;
  band: boolean;
  curve: PressureCurve;
  passes: OutlinePass[];
};

/** One filled pass: the outline polygon and, once painted, its traced shape. */
type OutlinePass = { path: number[]; alpha: number; shape?: Path2D };

const outlineCache = new WeakMap<InkStrokeRecord, CachedOutline>();
/** How many outlines were worked out (the benchmark reads it). */
export const paintCounters = { outlines: 0 };

export function cachedPasses(stroke: InkStrokeRecord, curve: PressureCurve): OutlinePass[] {
  const known = outlineCache.get(stroke);
  const band = !!stroke.ribbon;
  if (
    known &&
    known.points === stroke.points &&
    known.width === stroke.width &&
    known.tool === stroke.tool &&
    known.pen === stroke.pen &&
    known.penModel === stroke.penModel &&
    known.penSharpness === stroke.penSharpness &&
    known.penPressure === stroke.penPressure &&
    known.band === band &&
    known.curve === curve
  )
    return known.passes;
  paintCounters.outlines++;
  const passes = strokeOutlinePasses(stroke, curve).map((p) => ({ path: p.outline, alpha: p.alpha }));
  outlineCache.set(stroke, {
    points: stroke.points,
    width: stroke.width,
    tool: stroke.tool,
    pen: stroke.pen,
    penModel: stroke.penModel,
    penSharpness: stroke.penSharpness,
    penPressure: stroke.penPressure,
    band,
    curve,
    passes,
  });
  return passes;
}

type PathSink = Pick<CanvasRenderingContext2D, "moveTo" | "quadraticCurveTo" | "closePath">;

function tracePath(sink: PathSink, path: number[]): void {
  if (path.length < 2) return;
  sink.moveTo(path[0], path[1]);
  for (let i = 2; i + 1 < path.length; i += 2) {
    const px = path[i - 2];
    const py = path[i - 1];
    sink.quadraticCurveTo(px, py, (px + path[i]) / 2, (py + path[i + 1]) / 2);
  }
  sink.closePath();
}

// A traced shape is kept with the cached outline, so a repaint fills it in one
// call instead of tracing a hundred curves again. Shapes are made by this
// document and only handed to its own contexts.
function passShape(context: CanvasRenderingContext2D, pass: OutlinePass): Path2D | null {
  if (typeof Path2D !== "function" || typeof CanvasRenderingContext2D !== "function" || !(context instanceof CanvasRenderingContext2D)) return null;
  if (!pass.shape) {
    const shape = new Path2D();
    tracePath(shape, pass.path);
    pass.shape = shape;
  }
  return pass.shape;
}

/** Makes the pass the one to paint: its kept shape, or the context's current path. */
function passPath(context: CanvasRenderingContext2D, pass: OutlinePass): Path2D | null {
  const shape = passShape(context, pass);
  if (shape) return shape;
  context.beginPath();
  tracePath(context, pass.path);
  return null;
}

export type PaintOptions = { theme?: string; curve?: PressureCurve; rule?: InkColourRule };

function ruleFor(context: CanvasRenderingContext2D, options?: PaintOptions): InkColourRule {
  if (options?.rule) return options.rule;
  const canvas = (context as { canvas?: unknown }).canvas;
  const element = typeof Element !== "undefined" && canvas instanceof Element ? canvas : null;
  return inkColourRule(element, options?.theme ?? documentTheme());
}

function compositeFor(tool: string, ribbon: string | null | undefined, rule: InkColourRule): GlobalCompositeOperation {
  if (tool === "highlighter" && rule.lightPaper) return "multiply";
  return toolStyle(tool, ribbon).composite;
}

export function paintStroke(context: CanvasRenderingContext2D, stroke: InkStrokeRecord, options?: PaintOptions): void {
  const passes = cachedPasses(stroke, options?.curve ?? currentPressureCurve());
  const rule = ruleFor(context, options);
  const alpha = context.globalAlpha;
  const composite = context.globalCompositeOperation;
  context.globalCompositeOperation = compositeFor(stroke.tool, stroke.ribbon, rule);
  const colour = displayColour(stroke.color, stroke.tool, rule);
  context.fillStyle = colour;
  for (const pass of passes) {
    const shape = passPath(context, pass);
    if (stroke.ribbon === "revealed") {
      context.globalAlpha = 0.12;
      if (shape) context.fill(shape);
      else context.fill();
      context.globalAlpha = 0.7;
      context.strokeStyle = colour;
      context.lineWidth = 1;
      context.setLineDash([6, 4]);
      if (shape) context.stroke(shape);
      else context.stroke();
      context.setLineDash([]);
    } else {
      context.globalAlpha = pass.alpha;
      if (shape) context.fill(shape);
      else context.fill();
    }
  }
  context.globalAlpha = alpha;
  context.globalCompositeOperation = composite;
}

/** Paints a growing stroke from value index `from` on, as round segments. */
export function paintSegments(
  context: CanvasRenderingContext2D,
  tool: string,
  argb: number,
  width: number,
  points: ArrayLike<number>,
  from: number,
  pen: string | null,
  ribbon: string | null,
  curve: PressureCurve | null,
  penModel: number | null,
  settings: { penSharpness?: number | null; penPressure?: number | null } | null,
  widthTracker?: WidthTracker,
  options?: PaintOptions,
): void {
  const n = Math.floor(points.length / 5);
  if (n < 1) return;
  const stroke: OutlineStroke = { tool, width, points, pen, ribbon, penModel, ...(settings ?? {}) };
  const penType = strokePen(stroke);
  let radius: (i: number) => number;
  let alpha: number;
  let r0 = 0;
  if (penType && penModel === CURRENT_PEN_MODEL) {
    const preset = adjustWidthPreset(WIDTH_PRESETS[penType], stroke);
    const w = (widthTracker ?? new WidthTracker()).factors(points, preset, curve ?? "normal");
    radius = (i) => width * 2.2 * 0.5 * w[i];
    alpha = preset.alpha;
    r0 = width * 2.2 * 0.5;
  } else {
    const p = (i: number) => (curve ? applyPressureCurve(points[i * 5 + 2], curve) : points[i * 5 + 2]);
    if (penType) {
      radius = (i) => legacyPenRadius(penType as PenModel, width, p(i));
      const passes = LEGACY_PEN_PRESETS[penType].passes;
      alpha = passes[passes.length - 1].alpha;
      r0 = legacyPenRadius(penType, width, 0.5);
    } else {
      const style = toolStyle(tool, ribbon);
      radius = (i) => segmentRadius(style, width, p(i));
      alpha = style.alpha;
    }
  }
  const rule = ruleFor(context, options);
  const colour = displayColour(argb, tool, rule);
  const savedAlpha = context.globalAlpha;
  const savedComposite = context.globalCompositeOperation;
  context.globalAlpha = alpha;
  context.globalCompositeOperation = compositeFor(tool, ribbon, rule);
  context.fillStyle = colour;
  context.strokeStyle = colour;
  context.lineCap = "round";
  context.lineJoin = "round";
  const first = Math.floor(from / 5);
  if (first === 0) {
    context.beginPath();
    context.arc(points[0], points[1], Math.max(r0, radius(0)), 0, Math.PI * 2);
    context.fill();
  }
  for (let i = Math.max(1, first); i < n; i++) {
    context.beginPath();
    context.lineWidth = 2 * radius(i);
    context.moveTo(points[i * 5 - 5], points[i * 5 - 4]);
    context.lineTo(points[i * 5], points[i * 5 + 1]);
    context.stroke();
  }
  context.globalAlpha = savedAlpha;
  context.globalCompositeOperation = savedComposite;
}

export function strokeMargin(stroke: { width: number }): number {
  return Math.max(8, 5 * stroke.width);
}

export function strokeRegion(stroke: InkStrokeRecord, layerWidth: number, layerHeight: number): Rect | null {
  const m = strokeMargin(stroke);
  const x0 = Math.max(0, stroke.minX - m);
  const y0 = Math.max(0, stroke.minY - m);
  const x1 = Math.min(layerWidth, stroke.maxX + m);
  const y1 = Math.min(layerHeight, stroke.maxY + m);
  if (!(x1 > x0 && y1 > y0)) return null;
  return { x: x0, y: y0, width: x1 - x0, height: y1 - y0 };
}

function meets(stroke: InkStrokeRecord, r: Rect): boolean {
  const m = strokeMargin(stroke);
  return stroke.maxX + m >= r.x && stroke.minX - m <= r.x + r.width && stroke.maxY + m >= r.y && stroke.minY - m <= r.y + r.height;
}

function isSubsequence(current: readonly InkStrokeRecord[], painted: readonly InkStrokeRecord[]): boolean {
  let j = 0;
  for (const s of current) {
    while (j < painted.length && painted[j] !== s) j++;
    if (j === painted.length) return false;
    j++;
  }
  return true;
}

function isPrefix(prefix: readonly InkStrokeRecord[], list: readonly InkStrokeRecord[]): boolean {
  if (prefix.length > list.length) return false;
  for (let i = 0; i < prefix.length; i++) if (prefix[i] !== list[i]) return false;
  return true;
}

/** What the static painter reads of its layer model. */
export type PaintSource = {
  strokes: InkStrokeRecord[];
  hidden: Set<string>;
  removalDamage: RemovalDamage;
  pointerOwner: number | null;
  writesInFlight: () => number;
};

export type StaticView = {
  width: number;
  height: number;
  ratio: number;
  paperStyle: string;
  theme: string;
  visible: boolean;
  transparent: boolean;
  literal?: boolean;
};

type IdleApi = {
  request: (fn: (deadline: { timeRemaining: () => number }) => void, timeout: number) => number;
  cancel: (handle: number) => void;
};

/** The web view's idle callbacks where it has them, else a 16 ms timer. */
export function idleApi(): IdleApi {
  const w = typeof window === "undefined" ? undefined : (window as Window & typeof globalThis);
  if (w && typeof w.requestIdleCallback === "function") {
    return {
      request: (fn, timeout) => w.requestIdleCallback(fn, { timeout }),
      cancel: (h) => w.cancelIdleCallback(h),
    };
  }
  return {
    request: (fn) => setTimeout(() => fn({ timeRemaining: () => 16 }), 16) as unknown as number,
    cancel: (h) => clearTimeout(h),
  };
}

export const IDLE_SLICE_STROKES = 8;
export const PREVIEW_DELAY_MS = 350;

// The static canvas takes thousands of many-curved fills. WebKitGTK defers an
// accelerated canvas's fills to the next read or frame, where they cost about
// three times as much as a software canvas filling them at once, and land
// outside the idle slices that were meant to bound them.
const STATIC_CONTEXT: CanvasRenderingContext2DSettings = { willReadFrequently: true };

/** Keeps the static canvas of one ink canvas current. */
export class StaticPainter {
  painted: InkStrokeRecord[] = [];
  previews: { stroke: InkStrokeRecord; canvas: HTMLCanvasElement }[] = [];
  /** Counts of each kind of repaint (tests and the benchmark read them). */
  readonly counts = { full: 0, removal: 0, append: 0, released: 0, idleSlices: 0 };
  /** The latest idle slices: duration, strokes, the last stroke's time and the budget (the benchmark reads them). */
  readonly slices: { ms: number; strokes: number; last: number; budget: number }[] = [];
  private idle: { handle: number; api: IdleApi } | null = null;
  private delay: ReturnType<typeof setTimeout> | null = null;
  onPreviewsGone: () => void = () => {};

  constructor(
    private readonly source: PaintSource,
    private readonly canvas: () => HTMLCanvasElement | null,
    private readonly view: () => StaticView,
    private readonly previewsContainer: () => HTMLElement | null = () => null,
    private readonly liveCanvas: () => HTMLCanvasElement | null = () => null,
    private readonly idle_: () => IdleApi = idleApi,
  ) {}

  private options(): PaintOptions {
    const v = this.view();
    return { theme: v.theme, curve: currentPressureCurve(), rule: { lightPaper: !!v.literal || v.theme === "light", invertColors: !v.literal && v.theme === "light" } };
  }

  private ordered(list: readonly InkStrokeRecord[]): InkStrokeRecord[] {
    return [...list.filter((s) => !s.ribbon), ...list.filter((s) => !!s.ribbon)];
  }

  private sizeRight(canvas: HTMLCanvasElement, v: StaticView): boolean {
    return canvas.width === backingSize(v.width, v.ratio) && canvas.height === backingSize(v.height, v.ratio);
  }

  /** A change of size, ratio, paper, theme, visibility, background or curve. */
  invalidate(): void {
    this.painted = [];
    this.source.removalDamage = "full";
  }

  paintStatic(): void {
    this.cancelStaticPaint();
    const canvas = this.canvas();
    const v = this.view();
    const strokes = this.source.strokes;
    if (!canvas) return;
    if (!v.visible) {
      releaseCanvas(canvas);
      this.painted = [];
      this.source.removalDamage = "full";
      this.removePreviews();
      this.counts.released++;
      return;
    }
    const damage = this.source.removalDamage;
    const hiddenNone = this.source.hidden.size === 0;
    const sized = this.sizeRight(canvas, v);
    if (
      damage &&
      damage !== "full" &&
      hiddenNone &&
      sized &&
      this.previews.length === 0 &&
      strokes.length < this.painted.length &&
      isSubsequence(strokes, this.painted)
    ) {
      this.repaintRect(canvas, v, damage, strokes);
      this.painted = [...strokes];
      this.source.removalDamage = null;
      this.counts.removal++;
      return;
    }
    if (!damage && hiddenNone && sized && isPrefix(this.painted, strokes) && this.appendFits(strokes)) {
      const context = canvasContext(canvas, v.width, v.height, STATIC_CONTEXT);
      const options = this.options();
      if (context) for (const s of strokes.slice(this.painted.length)) paintStroke(context, s, options);
      this.painted = [...strokes];
      this.removePreviews();
      this.counts.append++;
      return;
    }
    if (v.transparent && strokes.every((s) => this.source.hidden.has(s.id))) {
      releaseCanvas(canvas);
      this.painted = [];
      this.source.removalDamage = null;
      this.removePreviews();
      this.counts.released++;
      return;
    }
    const context = prepareCanvas(canvas, v.width, v.height, v.ratio, STATIC_CONTEXT);
    if (context) {
      if (!v.transparent) paintPaper(context, v.paperStyle, v.width, v.height, v.theme);
      const options = this.options();
      for (const s of this.ordered(strokes)) if (!this.source.hidden.has(s.id)) paintStroke(context, s, options);
    }
    this.painted = hiddenNone ? [...strokes] : [];
    this.source.removalDamage = null;
    this.removePreviews();
    this.counts.full++;
  }

  private appendFits(strokes: readonly InkStrokeRecord[]): boolean {
    if (!this.painted.some((s) => s.ribbon)) return true;
    return strokes.slice(this.painted.length).every((s) => !!s.ribbon);
  }

  private repaintRect(canvas: HTMLCanvasElement, v: StaticView, damage: Rect, strokes: readonly InkStrokeRecord[]): void {
    const context = canvasContext(canvas, v.width, v.height, STATIC_CONTEXT);
    if (!context) return;
    // Whole device pixels, so no half-cleared seam is left at the edge.
    const x0 = Math.max(0, Math.floor(damage.x * v.ratio) / v.ratio);
    const y0 = Math.max(0, Math.floor(damage.y * v.ratio) / v.ratio);
    const x1 = Math.min(v.width, Math.ceil((damage.x + damage.width) * v.ratio) / v.ratio);
    const y1 = Math.min(v.height, Math.ceil((damage.y + damage.height) * v.ratio) / v.ratio);
    if (!(x1 > x0 && y1 > y0)) return;
    const rect = { x: x0, y: y0, width: x1 - x0, height: y1 - y0 };
    context.save();
    context.beginPath();
    context.rect(rect.x, rect.y, rect.width, rect.height);
    context.clip();
    context.clearRect(rect.x, rect.y, rect.width, rect.height);
    if (!v.transparent) paintPaper(context, v.paperStyle, v.width, v.height, v.theme);
    const options = this.options();
    for (const s of this.ordered(strokes)) if (meets(s, rect)) paintStroke(context, s, options);
    context.restore();
  }

  showPendingPreview(stroke: InkStrokeRecord, snappedShape = false): boolean {
    const v = this.view();
    const region = strokeRegion(stroke, v.width, v.height);
    const container = this.previewsContainer();
    if (!region || !container) return false;
    const canvas = document.createElement("canvas");
    canvas.width = backingSize(region.width, v.ratio);
    canvas.height = backingSize(region.height, v.ratio);
    Object.assign(canvas.style, {
      position: "absolute",
      left: `${region.x}px`,
      top: `${region.y}px`,
      width: `${region.width}px`,
      height: `${region.height}px`,
      pointerEvents: "none",
    });
    if (v.literal) canvas.setAttribute("data-ink-colors", "literal");
    canvas.setAttribute("data-export-ignore", "");
    container.appendChild(canvas);
    const context = canvas.getContext("2d");
    if (context) {
      context.setTransform(canvas.width / region.width, 0, 0, canvas.height / region.height, -region.x * (canvas.width / region.width), -region.y * (canvas.height / region.height));
      if (!snappedShape && stroke.points.length <= 640) {
        const varies = pressuresVary(stroke.points);
        paintSegments(context, stroke.tool, stroke.color, stroke.width, stroke.points, 0, stroke.pen, stroke.ribbon, varies ? currentPressureCurve() : null, stroke.penModel, stroke, undefined, this.options());
      } else {
        const live = this.liveCanvas();
        if (live) {
          context.setTransform(1, 0, 0, 1, 0, 0);
          const sx = live.width / Math.max(1e-9, v.width);
          context.drawImage(live, region.x * sx, region.y * sx, region.width * sx, region.height * sx, 0, 0, canvas.width, canvas.height);
        }
      }
    }
    this.previews.push({ stroke, canvas });
    return true;
  }

  scheduleStaticPaint(): void {
    if (this.previews.length === 0 || !this.view().visible) return;
    if (this.delay) clearTimeout(this.delay);
    this.delay = setTimeout(() => {
      this.delay = null;
      if (this.source.pointerOwner !== null) return;
      const canvas = this.canvas();
      const v = this.view();
      const strokes = this.source.strokes;
      const appendable =
        !!canvas && !this.source.removalDamage && this.source.hidden.size === 0 && this.sizeRight(canvas, v) && isPrefix(this.painted, strokes) && this.appendFits(strokes);
      if (!appendable) {
        this.paintStatic();
        return;
      }
      this.startIdle();
    }, PREVIEW_DELAY_MS);
  }

  private startIdle(): void {
    const api = this.idle_();
    const requested = Date.now();
    const watch = { strokes: this.source.strokes, length: this.source.strokes.length, painted: this.painted, damage: this.source.removalDamage, hidden: this.source.hidden.size };
    const run = (deadline: { timeRemaining: () => number }) => {
      this.idle = null;
      const s = this.source;
      if (
        s.strokes !== watch.strokes ||
        s.strokes.length !== watch.length ||
        this.painted !== watch.painted ||
        s.removalDamage !== watch.damage ||
        s.hidden.size !== watch.hidden
      ) {
        this.paintStatic();
        return;
      }
      const left = deadline.timeRemaining();
      if (left < 1 && Date.now() - requested < 1000) {
        this.idle = { handle: api.request(run, 1000), api };
        return;
      }
      const canvas = this.canvas();
      const v = this.view();
      const context = canvas ? canvasContext(canvas, v.width, v.height, STATIC_CONTEXT) : null;
      const options = this.options();
      const budget = Math.min(3, Math.max(1, left));
      const started = performance.now();
      const next = [...this.painted];
      let done = 0;
      let now = started;
      let last = 0;
      // The deadline is checked after each stroke: the slice ends at most one stroke past it.
      while (next.length < s.strokes.length && done < IDLE_SLICE_STROKES && (done === 0 || now - started < budget)) {
        const stroke = s.strokes[next.length];
        if (context) paintStroke(context, stroke, options);
        next.push(stroke);
        this.removePreview(stroke);
        done++;
        const after = performance.now();
        last = after - now;
        now = after;
      }
      this.painted = next;
      watch.painted = next;
      this.counts.idleSlices++;
      this.slices.push({ ms: now - started, strokes: done, last, budget });
      if (this.slices.length > 64) this.slices.shift();
      if (next.length < s.strokes.length) this.idle = { handle: api.request(run, 1000), api };
      else this.removePreviews();
    };
    this.idle = { handle: api.request(run, 1000), api };
  }

  cancelStaticPaint(): void {
    if (this.idle) this.idle.api.cancel(this.idle.handle);
    this.idle = null;
    if (this.delay) clearTimeout(this.delay);
    this.delay = null;
  }

  private removePreview(stroke: InkStrokeRecord): void {
    const i = this.previews.findIndex((p) => p.stroke === stroke);
    if (i < 0) return;
    this.previews[i].canvas.remove();
    this.previews.splice(i, 1);
    if (this.previews.length === 0) this.onPreviewsGone();
  }

  private removePreviews(): void {
    if (this.previews.length === 0) return;
    for (const p of this.previews) p.canvas.remove();
    this.previews = [];
    this.onPreviewsGone();
  }

  dispose(): void {
    this.cancelStaticPaint();
    this.removePreviews();
  }
}

function pressuresVary(points: ArrayLike<number>): boolean {
  for (let i = 7; i < points.length; i += 5) if (points[i] !== points[2]) return true;
  return false;
}

/** A canvas that paints only the paper, for the sheets of a page view. */
export function PaperCanvas(props: { style: string; width: number; height: number; zoom: number; className?: string }) {
  const ref = useRef<HTMLCanvasElement>(null);
  const ratio = useCanvasRatio(props.width, props.height, props.zoom);
  const [theme, setTheme] = useState(documentTheme);
  useEffect(() => subscribeTheme(setTheme), []);
  useEffect(() => {
    const canvas = ref.current;
    if (!canvas) return;
    const context = prepareCanvas(canvas, props.width, props.height, ratio);
    if (context) paintPaper(context, props.style, props.width, props.height, theme);
  }, [props.style, props.width, props.height, ratio, theme]);
  return createElement("canvas", {
    ref,
    "data-export-ignore": "",
    className: props.className,
    style: { width: props.width, height: props.height, pointerEvents: "none" },
  });
}
