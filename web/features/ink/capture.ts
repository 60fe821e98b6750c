// One pointer gesture on an ink surface becomes a stored stroke: points with
// pressure and tilt, the ruler's edge, the live paint and the commit.
import { audioSeams } from "@/features/editor/document/audio-seams";
import { makeInkStroke, newPendingStrokeId, type InkStrokeRecord } from "./client";
import { cssToArgb } from "./colour";
import { matchNativeSample, mergeNativeSamples, type ClientSample } from "./input/matching";
import { countNative, nativeTrack } from "./input/native-session";
import { coalescedSamples, type Frame } from "./input/pointer";
import { nativeFlowing } from "./input/matching";
import { isInContact } from "./input/buttons";
import type { InkLayerModel } from "./layer-model";
import { segmentRadius, WidthTracker } from "./outline";
import { canvasContext, paintSegments, paintStroke, prepareCanvas, releaseCanvas, type StaticPainter, backingSize } from "./paint";
import { CURRENT_PEN_MODEL, currentPenModel, currentPenSettings, strokePenSettings, TOOL_STYLES } from "./pens";
import { capturePressure, currentPressureCurve, newPressureCapture, pressureReference, readPressurePeaks, recordPressurePeak, type PressureCapture } from "./pressure";
import { projectOnRuler, rulerLineAt, rulerState, type RulerLine } from "./ruler-state";
import { shapeSeams } from "./shape-seam";
import type { Pt } from "./shapes/geometry";
import { dragShapeHandle, type Guide, type Measure, nearestHandle, shapeHandles } from "./shapes/handles";
import { paintShapeOverlay } from "./shapes/overlay";
import type { RecognisedShape } from "./shapes/recognise";
import { dragZone } from "./shapes/settings";
import { Stabilizer, stabilizeStroke } from "./stabilizer";

export type CaptureEvent = {
  pointerId: number;
  pointerType: string;
  clientX: number;
  clientY: number;
  pressure?: number;
  tiltX?: number;
  tiltY?: number;
  buttons: number;
  button?: number;
  timeStamp: number;
  getCoalescedEvents?: () => CaptureEvent[];
};

export type CaptureInputs = {
  layerWidth: number;
  layerHeight: number;
  ratio: number;
  enabled: boolean;
  tool: string;
  color: string;
  strokeWidth: number;
};

export type CaptureHost = {
  model: InkLayerModel;
  painter: () => StaticPainter | null;
  live: () => HTMLCanvasElement | null;
  inputs: () => CaptureInputs;
};

export type ActiveStroke = {
  pointerId: number;
  tool: string;
  ribbon: string | null;
  points: number[];
  startedAt: number;
  audioAnchor: unknown;
  pressure: PressureCapture;
  rawPeak: number;
  native: { samples: ClientSample[]; matched: number } | null;
  snapped: SnappedShape | null;
};

/** A held stroke turned shape, while the tip stays down: its grabbed handle follows the pen. */
export type SnappedShape = {
  points: number[];
  shape: RecognisedShape | null;
  handle: number;
  source: number[];
  anchor: Pt;
  adjusting: boolean;
  guides: Guide[];
  measure: Measure | null;
  pointer: Pt | null;
};

export const frames = {
  request: (fn: () => void): number => (typeof requestAnimationFrame === "function" ? requestAnimationFrame(fn) : (setTimeout(fn, 16) as unknown as number)),
  cancel: (handle: number) => (typeof cancelAnimationFrame === "function" ? cancelAnimationFrame(handle) : clearTimeout(handle)),
};

function finite(value: unknown, fallback: number): number {
  return typeof value === "number" && Number.isFinite(value) ? value : fallback;
}

export class StrokeCapture {
  active: ActiveStroke | null = null;
  private ruler: RulerLine | null = null;
  private painted = 0;
  private paintRequest: number | null = null;
  private cache: { stroke: ActiveStroke; strength: number; stabilizer: Stabilizer; tracker: WidthTracker; sensed: boolean } | null = null;
  private hold: { timer: ReturnType<typeof setTimeout> | null; anchor: { x: number; y: number }; start: number; count: number; liftedAt: number | null; pointerId: number } | null = null;
  /** The stroke the last finish committed (the surface keeps the eraser off it). */
  lastCommitted: InkStrokeRecord | null = null;

  constructor(private readonly host: CaptureHost) {}

  private stabilization(tool: string, ribbon: string | null): number {
    if (tool !== "pen" || ribbon) return 0;
    return currentPenSettings()[currentPenModel()].stabilization;
  }

  /** Begins a stroke; false when this tool draws none (the caller keeps the pointer). */
  start(event: CaptureEvent, frame: Frame): boolean {
    const live = this.host.live();
    const inputs = this.host.inputs();
    if (!live || inputs.tool === "select" || inputs.tool === "eraser") return false;
    const ribbonTool = inputs.tool === "ribbon";
    const track = nativeTrack();
    this.active = {
      pointerId: event.pointerId,
      tool: ribbonTool ? "pen" : inputs.tool,
      ribbon: ribbonTool ? "hidden" : null,
      points: [],
      startedAt: event.timeStamp,
      audioAnchor: audioSeams().currentAnchor?.() ?? null,
      pressure: ribbonTool ? newPressureCapture() : newPressureCapture(pressureReference(readPressurePeaks())),
      rawPeak: 0,
      native: track && event.pointerType !== "touch" ? { samples: [], matched: 0 } : null,
      snapped: null,
    };
    this.host.model.active = null;
    const bw = backingSize(inputs.layerWidth, inputs.ratio);
    const bh = backingSize(inputs.layerHeight, inputs.ratio);
    if (live.width !== bw || live.height !== bh) prepareCanvas(live, inputs.layerWidth, inputs.layerHeight, inputs.ratio);
    this.painted = 0;
    this.capture(event, frame);
    const half = ribbonTool ? segmentRadius(TOOL_STYLES.ribbon, inputs.strokeWidth, 0.5) : inputs.strokeWidth / 2;
    this.ruler = rulerLineAt(rulerState(), event.clientX, event.clientY, frame, half);
    if (this.ruler) this.projectAll();
    else this.startHold(event.pointerId);
    this.requestPaint();
    return true;
  }

  private startHold(pointerId: number): void {
    const seams = shapeSeams();
    const a = this.active;
    if (!a || !seams.enabled(a.ribbon ? "ribbon" : a.tool)) return;
    const n = a.points.length;
    const anchor = { x: a.points[n - 5], y: a.points[n - 4] };
    if (this.hold?.timer) clearTimeout(this.hold.timer);
    this.hold = {
      timer: setTimeout(() => this.recognise(), seams.holdDelay()),
      anchor,
      start: performance.now(),
      count: n,
      liftedAt: null,
      pointerId,
    };
  }

  private recognise(): void {
    const a = this.active;
    if (!a || a.snapped) return;
    const h = this.hold;
    if (h) h.timer = null;
    const source = a.points.slice(0, h?.count ?? a.points.length);
    const shape = shapeSeams().recognise(source);
    if (!shape) return;
    const full = "vertices" in shape ? (shape as RecognisedShape) : null;
    const anchor = h?.anchor ?? { x: a.points[0], y: a.points[1] };
    const handle = full ? (nearestHandle(shapeHandles(full).handles, anchor, Infinity) ?? 0) : 0;
    a.snapped = { points: shape.points, shape: full, handle, source, anchor, adjusting: false, guides: [], measure: null, pointer: null };
    this.paintShape();
  }

  /** The live canvas shows the shape in place of the ink, with its handles. */
  paintShape(overlay = true): void {
    const a = this.active;
    const live = this.host.live();
    const snapped = a?.snapped;
    if (!a || !live || !snapped) return;
    const inputs = this.host.inputs();
    const context = canvasContext(live, inputs.layerWidth, inputs.layerHeight);
    if (!context) return;
    context.clearRect(0, 0, inputs.layerWidth, inputs.layerHeight);
    const pen = a.tool === "pen" && !a.ribbon ? currentPenModel() : null;
    const preview = makeInkStroke("shape-preview", a.tool, cssToArgb(inputs.color), inputs.strokeWidth, snapped.points, pen, a.ribbon, undefined, CURRENT_PEN_MODEL, pen ? strokePenSettings(pen, currentPenSettings()[pen]) : null);
    paintStroke(context, preview);
    if (!snapped.shape || !overlay) return;
    const style = typeof getComputedStyle === "function" ? getComputedStyle(live).getPropertyValue("--primary").trim() : "";
    const light = !document.documentElement.classList.contains("dark");
    paintShapeOverlay(context, shapeHandles(snapped.shape), {
      scale: 1,
      colour: style || "rgba(96, 165, 250, 0.95)",
      paper: light ? "#ffffff" : "#1c1c1f",
      subtle: !snapped.adjusting,
      dragged: snapped.handle,
      guides: snapped.guides,
      chip: snapped.adjusting && snapped.measure && snapped.pointer ? { measure: snapped.measure, at: snapped.pointer } : null,
      canvasWidth: inputs.layerWidth,
      canvasHeight: inputs.layerHeight,
    });
  }

  /** Moving on with the tip down drags the grabbed handle. */
  private adjustShape(x: number, y: number): void {
    const snapped = this.active?.snapped;
    if (!snapped?.shape) return;
    if (!snapped.adjusting && Math.hypot(x - snapped.anchor.x, y - snapped.anchor.y) < 4) return;
    snapped.adjusting = true;
    const drag = dragShapeHandle(snapped.shape, snapped.handle, { x, y }, snapped.source, { zone: dragZone(), held: snapped.guides });
    snapped.shape = drag.shape;
    snapped.points = drag.shape.points;
    snapped.guides = drag.guides;
    snapped.measure = drag.measure;
    snapped.pointer = { x, y };
    if (this.paintRequest !== null) return;
    this.paintRequest = frames.request(() => {
      this.paintRequest = null;
      this.paintShape();
    });
  }

  private cancelHold(): void {
    if (this.hold?.timer) clearTimeout(this.hold.timer);
    this.hold = null;
  }

  private projectAll(): void {
    const a = this.active;
    if (!a || !this.ruler) return;
    for (let i = 0; i + 4 < a.points.length; i += 5) [a.points[i], a.points[i + 1]] = projectOnRuler(this.ruler, a.points[i], a.points[i + 1]);
  }

  private capture(e: CaptureEvent, frame: Frame): void {
    const a = this.active;
    if (!a) return;
    const x = (e.clientX - frame.left) * frame.scaleX;
    const y = (e.clientY - frame.top) * frame.scaleY;
    let reading = finite(e.pressure, isInContact(e.buttons) ? 0.5 : 0);
    let tilt = Math.hypot(finite(e.tiltX, 0), finite(e.tiltY, 0));
    if (a.native) {
      a.native.samples.push({ x: e.clientX, y: e.clientY, time: e.timeStamp });
      const track = nativeTrack();
      const m = track ? matchNativeSample(track, e.timeStamp, e.clientX, e.clientY, track.skew, -1) : null;
      if (m) {
        reading = m.pressure;
        tilt = Math.hypot(m.tiltX, m.tiltY);
        a.native.matched += 1;
      } else if (a.native.matched > 0 || nativeFlowing(track, e.timeStamp)) {
        reading = 0;
        tilt = a.points.length >= 5 ? a.points[a.points.length - 2] : 0;
      }
    }
    if (reading > a.rawPeak) a.rawPeak = reading;
    const pressure = capturePressure(a.pressure, reading, a.points);
    let px = x;
    let py = y;
    if (this.ruler) [px, py] = projectOnRuler(this.ruler, x, y);
    a.points.push(px, py, pressure, tilt, e.timeStamp - a.startedAt);
  }

  move(event: CaptureEvent, frame: Frame): void {
    const a = this.active;
    if (!a || event.pointerId !== a.pointerId) return;
    for (const s of coalescedSamples(event)) {
      if (!isInContact(s.buttons) || s.timeStamp < a.startedAt) continue;
      if (a.snapped) {
        this.adjustShape((s.clientX - frame.left) * frame.scaleX, (s.clientY - frame.top) * frame.scaleY);
        continue;
      }
      this.capture(s, frame);
      const h = this.hold;
      if (h && !a.snapped) {
        const n = a.points.length;
        const moved = Math.hypot(a.points[n - 5] - h.anchor.x, a.points[n - 4] - h.anchor.y) >= 4;
        if (h.liftedAt !== null || moved) this.startHold(a.pointerId);
      }
    }
    this.requestPaint();
  }

  private requestPaint(): void {
    if (this.paintRequest !== null || this.active?.snapped) return;
    this.paintRequest = frames.request(() => {
      this.paintRequest = null;
      this.paintLive();
    });
  }

  /** Paints the segments added since the last paint. */
  paintLive(): void {
    const a = this.active;
    const live = this.host.live();
    if (!a || !live || a.snapped) return;
    const inputs = this.host.inputs();
    const strength = this.stabilization(a.tool, a.ribbon);
    if (!this.cache || this.cache.stroke !== a || this.cache.strength !== strength) {
      this.cache = { stroke: a, strength, stabilizer: new Stabilizer(strength), tracker: new WidthTracker(), sensed: a.pressure.sensesPressure };
      this.painted = 0;
    }
    const sensed = a.pressure.sensesPressure;
    if (sensed !== this.cache.sensed) {
      this.cache.tracker = new WidthTracker();
      this.cache.sensed = sensed;
    }
    const points = this.cache.stabilizer.update(a.points, sensed);
    const context = canvasContext(live, inputs.layerWidth, inputs.layerHeight);
    if (!context) return;
    const pen = a.tool === "pen" && !a.ribbon ? currentPenModel() : null;
    const settings = pen ? strokePenSettings(pen, currentPenSettings()[pen]) : null;
    paintSegments(
      context,
      a.tool,
      cssToArgb(inputs.color),
      inputs.strokeWidth,
      points,
      this.painted,
      pen,
      a.ribbon,
      sensed ? currentPressureCurve() : null,
      pen ? CURRENT_PEN_MODEL : null,
      settings,
      this.cache.tracker,
    );
    this.painted = points.length;
  }

  lift(pointerId: number): void {
    const h = this.hold;
    if (!h || h.pointerId !== pointerId || h.liftedAt !== null) return;
    if (h.timer) clearTimeout(h.timer);
    h.timer = null;
    h.liftedAt = performance.now();
  }

  /** Ends the stroke; a cancelled one is still stored, a discarded one is not. Answers the committed record. */
  finish(pointerId: number, pointerType: string, cancelled: boolean, discard: boolean, finalEvent: CaptureEvent | null, frame: Frame | null): InkStrokeRecord | null {
    const a = this.active;
    const mine = !!a && a.pointerId === pointerId;
    if (a && mine && !cancelled && finalEvent && frame && pointerType === "mouse") {
      const x = (finalEvent.clientX - frame.left) * frame.scaleX;
      const y = (finalEvent.clientY - frame.top) * frame.scaleY;
      let [px, py] = [x, y];
      if (this.ruler) [px, py] = projectOnRuler(this.ruler, x, y);
      const n = a.points.length;
      if (n < 5 || a.points[n - 5] !== px || a.points[n - 4] !== py) {
        const last = n >= 5 ? a.points.slice(n - 3, n - 1) : [0.5, 0];
        a.points.push(px, py, last[0], last[1], finalEvent.timeStamp - a.startedAt);
        const h = this.hold;
        if (h && !a.snapped && Math.hypot(px - h.anchor.x, py - h.anchor.y) >= 4) this.cancelHold();
      }
    }
    if (!a || !mine) return null;
    if (!cancelled && this.hold && this.hold.pointerId === pointerId && !a.snapped) {
      const end = this.hold.liftedAt ?? performance.now();
      if (this.hold.timer && end - this.hold.start >= shapeSeams().holdDelay()) this.recognise();
    }
    const track = nativeTrack();
    if (a.native && !discard && track) {
      let restarted = false;
      const merge = mergeNativeSamples(track, a.native.samples, a.points, a.native.matched > 0, {
        restart: () => {
          restarted = true;
          a.pressure = newPressureCapture(a.ribbon ? undefined : pressureReference(readPressurePeaks()));
        },
        pressure: (reading, points) => {
          if (reading > a.rawPeak) a.rawPeak = reading;
          return capturePressure(a.pressure, reading, points);
        },
      });
      if (restarted && merge.points) a.points = merge.points;
      countNative(merge.merged ? "merged" : "unmatched");
    }
    if (!discard && a.pressure.sensesPressure && Number.isFinite(a.rawPeak) && a.rawPeak > 0) recordPressurePeak(a.rawPeak);
    let committed: InkStrokeRecord | null = null;
    if (!discard) committed = this.commit(a);
    this.active = null;
    this.ruler = null;
    this.painted = 0;
    this.cache = null;
    if (this.paintRequest !== null) frames.cancel(this.paintRequest);
    this.paintRequest = null;
    this.clearLive(committed, a);
    this.cancelHold();
    this.lastCommitted = committed;
    return committed;
  }

  private commit(a: ActiveStroke): InkStrokeRecord | null {
    if (a.points.length < 5) return null;
    const inputs = this.host.inputs();
    const color = cssToArgb(inputs.color);
    const pen = a.tool === "pen" && !a.ribbon ? currentPenModel() : null;
    const points = a.snapped ? a.snapped.points : stabilizeStroke(a.points, this.stabilization(a.tool, a.ribbon));
    const stroke = makeInkStroke(
      newPendingStrokeId(),
      a.tool,
      color,
      inputs.strokeWidth,
      points,
      pen,
      a.ribbon,
      a.audioAnchor ?? undefined,
      CURRENT_PEN_MODEL,
      pen ? strokePenSettings(pen, currentPenSettings()[pen]) : null,
    );
    const model = this.host.model;
    // The pending preview copies the live canvas: the shape without its handles.
    if (a.snapped) this.paintShape(false);
    void model.commitStroke(stroke);
    if (a.snapped) model.pushEdit({ kind: "transform", entries: [{ stroke, points: a.points, width: inputs.strokeWidth }] });
    const painter = this.host.painter();
    if (!painter?.showPendingPreview(stroke, !!a.snapped)) painter?.scheduleStaticPaint();
    return stroke;
  }

  private clearLive(committed: InkStrokeRecord | null, a: ActiveStroke): void {
    const live = this.host.live();
    if (!live) return;
    const inputs = this.host.inputs();
    if (!inputs.enabled) {
      releaseCanvas(live);
      return;
    }
    const context = canvasContext(live, inputs.layerWidth, inputs.layerHeight);
    if (!context) return;
    if (!committed) {
      context.clearRect(0, 0, inputs.layerWidth, inputs.layerHeight);
      return;
    }
    let { minX, minY, maxX, maxY } = committed;
    if (committed.points !== a.points) {
      for (let i = 0; i + 4 < a.points.length; i += 5) {
        minX = Math.min(minX, a.points[i]);
        maxX = Math.max(maxX, a.points[i]);
        minY = Math.min(minY, a.points[i + 1]);
        maxY = Math.max(maxY, a.points[i + 1]);
      }
    }
    const m = Math.max(8, 5 * committed.width);
    const x0 = Math.max(0, minX - m);
    const y0 = Math.max(0, minY - m);
    const x1 = Math.min(inputs.layerWidth, maxX + m);
    const y1 = Math.min(inputs.layerHeight, maxY + m);
    if (x1 > x0 && y1 > y0) context.clearRect(x0, y0, x1 - x0, y1 - y0);
  }

  /** Drops the stroke being drawn without storing it. */
  discard(): void {
    if (this.active) this.finish(this.active.pointerId, "", true, true, null, null);
  }
}
