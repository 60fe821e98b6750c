// The selection of one ink canvas: lasso, move, resize, rotate, shape
// vertices, the window's clipboard, and the overlay on the live canvas.
import { t } from "@/lib/i18n";
import {
  appendInkStroke,
  deleteInkStroke,
  duplicateInkStrokes,
  type InkStrokeRecord,
  isPendingId,
  makeInkStroke,
  newPendingStrokeId,
  pointsBox,
  setStrokeGeometry,
  updateInkStrokePoints,
} from "../client";
import type { InkLayerModel } from "../layer-model";
import { backingSize, canvasContext, paintStroke, prepareCanvas, type Rect } from "../paint";
import { strokeAt } from "../router";
import { selectionBox } from "../selection-box";
import type { InkSelection, SelectionStart } from "../selection-seam";
import { canRemoveVertex, dragShapeHandle, type Guide, type HandleDrag, nearestHandle, removeVertex, shapeHandles } from "../shapes/handles";
import { paintShapeOverlay } from "../shapes/overlay";
import { type RecognisedShape, recogniseDrawnShape } from "../shapes/recognise";
import { dragZone } from "../shapes/settings";
import { tidyHandwriting } from "../tidy";
import {
  alignRotation,
  boxCorners,
  DUPLICATE_OFFSET,
  lassoChoose,
  mapPoints,
  pathDiagonal,
  type Resize,
  resizeScale,
  rotateHandle,
  rotationMark,
  snapRotation,
  TAP_DIAGONAL,
} from "./geometry";

export type StrokeCopy = Pick<InkStrokeRecord, "tool" | "pen" | "penModel" | "penSharpness" | "penPressure" | "ribbon" | "audioAnchor" | "color" | "width" | "points"> & { sourceId: string };
export type InkClipboard = { layerId: string; strokes: StrokeCopy[] } | null;

export type SelectionHost = {
  model: InkLayerModel;
  live: () => HTMLCanvasElement | null;
  size: () => { width: number; height: number };
  /** Device pixels per layer unit of the live canvas. */
  ratio: () => number;
  /** A stroke is being drawn on the live canvas: leave it alone. */
  drawing: () => boolean;
  lightPaper: () => boolean;
  report: (message: string, error: unknown) => void;
};

// ---- window-wide state -------------------------------------------------------

let clipboard: InkClipboard = null;
let pastePending = false;
let owner: string | null = null;
const controllers = new Set<SelectionController>();
const windowListeners = new Set<() => void>();

function windowChanged(): void {
  for (const c of controllers) c.changed();
  for (const fn of [...windowListeners]) fn();
}

export function inkClipboard(): InkClipboard {
  return clipboard;
}

export function isPastePending(): boolean {
  return pastePending;
}

export function setPastePending(on: boolean): void {
  if (pastePending === on) return;
  pastePending = on;
  windowChanged();
}

export function selectionOwner(): string | null {
  return owner;
}

function claim(layerId: string): void {
  if (owner === layerId) return;
  owner = layerId;
  for (const c of controllers) if (c.layerId !== layerId) c.clear();
}

export function resetSelectionWindow(): void {
  clipboard = null;
  pastePending = false;
  owner = null;
}

function copyOf(s: InkStrokeRecord): StrokeCopy {
  return {
    sourceId: s.id,
    tool: s.tool,
    pen: s.pen,
    penModel: s.penModel,
    penSharpness: s.penSharpness,
    penPressure: s.penPressure,
    ribbon: s.ribbon,
    audioAnchor: s.audioAnchor,
    color: s.color,
    width: s.width,
    points: [...s.points],
  };
}

function pointsCentre(strokes: readonly { points: readonly number[] }[]): { x: number; y: number } {
  let x0 = Infinity;
  let y0 = Infinity;
  let x1 = -Infinity;
  let y1 = -Infinity;
  for (const s of strokes)
    for (let i = 0; i + 4 < s.points.length; i += 5) {
      x0 = Math.min(x0, s.points[i]);
      x1 = Math.max(x1, s.points[i]);
      y0 = Math.min(y0, s.points[i + 1]);
      y1 = Math.max(y1, s.points[i + 1]);
    }
  return x1 >= x0 ? { x: (x0 + x1) / 2, y: (y0 + y1) / 2 } : { x: 0, y: 0 };
}

// ---- one canvas -------------------------------------------------------------

type Snapshot = { stroke: InkStrokeRecord; points: number[]; width: number };
type Drag =
  | { kind: "lasso"; fromX: number; fromY: number; toX: number; toY: number; path: number[]; additive: boolean; tapped: InkStrokeRecord | null }
  | { kind: "move"; fromX: number; fromY: number; toX: number; toY: number }
  | ({ kind: "resize"; fromX: number; fromY: number; toX: number; toY: number } & Resize)
  | { kind: "rotate"; fromX: number; fromY: number; toX: number; toY: number; centerX: number; centerY: number; held: number | null; angle: number }
  | { kind: "vertex"; fromX: number; fromY: number; toX: number; toY: number; handle: number; shape: RecognisedShape; result: HandleDrag | null };

export type PickedVertex = { stroke: InkStrokeRecord; shape: RecognisedShape; handle: number; x: number; y: number; removable: boolean; minimum: boolean };

export class SelectionController implements InkSelection {
  drag: Drag | null = null;
  snapshot: Snapshot[] = [];
  previews: InkStrokeRecord[] = [];
  picked: PickedVertex | null = null;
  hover: { x: number; y: number } | null = null;
  lentTool: string | null = null;
  private hoveredHandle: number | null = null;
  private painted: Rect | null = null;
  private paintRequest: number | null = null;
  private version = 0;
  private readonly listeners = new Set<() => void>();

  constructor(readonly host: SelectionHost) {
    controllers.add(this);
  }

  get model(): InkLayerModel {
    return this.host.model;
  }

  get layerId(): string {
    return this.model.host.layerId;
  }

  dispose(): void {
    controllers.delete(this);
    if (this.paintRequest !== null && typeof cancelAnimationFrame === "function") cancelAnimationFrame(this.paintRequest);
  }

  // -- subscriptions for the toolbar --
  subscribe = (fn: () => void): (() => void) => {
    this.listeners.add(fn);
    return () => {
      this.listeners.delete(fn);
    };
  };

  snapshotVersion = (): number => this.version;

  changed(): void {
    this.version += 1;
    for (const fn of [...this.listeners]) fn();
  }

  selectedStrokes(): InkStrokeRecord[] {
    return this.model.strokes.filter((s) => this.model.selection.has(s.id));
  }

  selectedBox(): Rect | null {
    return this.model.selection.size ? selectionBox(this.selectedStrokes()) : null;
  }

  private setSelection(strokes: readonly InkStrokeRecord[]): void {
    this.model.selection.clear();
    for (const s of strokes) this.model.selection.add(s.id);
    if (strokes.length) claim(this.layerId);
    this.model.raiseSelection();
    this.changed();
    this.schedulePaint();
  }

  /** Empties everything this canvas shows of its selection. */
  clear(): void {
    this.drag = null;
    this.previews = [];
    this.picked = null;
    this.hoveredHandle = null;
    this.lentTool = null;
    const hadHidden = this.model.hidden.size > 0;
    this.model.hidden.clear();
    if (this.model.selection.size) {
      this.model.selection.clear();
      this.model.raiseSelection();
    }
    if (hadHidden) this.model.raise();
    this.changed();
    // Now, not at the next frame: a stroke may begin at once (a lent selection
    // ends on a pen touch), and the overlay leaves the live canvas alone then.
    this.erasePainted();
    this.schedulePaint();
  }

  lent(): string | null {
    return this.lentTool;
  }

  release(): void {
    if (this.lentTool === null) return;
    this.clear();
  }

  canPaste(): boolean {
    return !!clipboard && clipboard.strokes.length > 0;
  }

  /** The single selected stroke when it is a clean shape. */
  private selectedShape(): { stroke: InkStrokeRecord; shape: RecognisedShape } | null {
    const sel = this.selectedStrokes();
    if (sel.length !== 1 || sel[0].ribbon) return null;
    const shape = recogniseDrawnShape(sel[0].points);
    return shape ? { stroke: sel[0], shape } : null;
  }

  grabs(x: number, y: number): boolean {
    const box = this.selectedBox();
    if (!box) return false;
    const r = rotateHandle(box);
    if (Math.hypot(x - r.x, y - r.y) <= 13) return true;
    if (boxCorners(box).some((c) => Math.abs(x - c.x) <= 9 && Math.abs(y - c.y) <= 9)) return true;
    return x >= box.x && x <= box.x + box.width && y >= box.y && y <= box.y + box.height;
  }

  hits(x: number, y: number): boolean {
    return this.grabs(x, y);
  }

  // -- gestures --
  begin(x: number, y: number, _lasso: boolean, start: SelectionStart = {}): void {
    const scale = start.scale ?? 1;
    if (start.buttonLasso && start.tool && start.tool !== "select") this.lentTool = start.tool;
    if (pastePending && !start.buttonLasso) {
      setPastePending(false);
      this.paste(x, y);
      this.drag = null;
      return;
    }
    const shaped = !start.shift ? this.selectedShape() : null;
    if (shaped) {
      const handle = nearestHandle(shapeHandles(shaped.shape).handles, { x, y }, 14 * scale);
      if (handle !== null) {
        this.beginTransform({ kind: "vertex", fromX: x, fromY: y, toX: x, toY: y, handle, shape: shaped.shape, result: null });
        return;
      }
    }
    if (this.picked) {
      this.picked = null;
      this.changed();
    }
    const box = this.selectedBox();
    if (box) {
      const r = rotateHandle(box);
      if (Math.hypot(x - r.x, y - r.y) <= 13) {
        this.beginTransform({ kind: "rotate", fromX: x, fromY: y, toX: x, toY: y, centerX: box.x + box.width / 2, centerY: box.y + box.height / 2, held: null, angle: 0 });
        return;
      }
      const corner = boxCorners(box).find((c) => Math.abs(x - c.x) <= 9 && Math.abs(y - c.y) <= 9);
      if (corner) {
        this.beginTransform({ kind: "resize", fromX: x, fromY: y, toX: x, toY: y, anchorX: corner.anchorX, anchorY: corner.anchorY, spanX: corner.x - corner.anchorX, spanY: corner.y - corner.anchorY, uniform: !!start.shift });
        return;
      }
      if (!start.shift && x >= box.x && x <= box.x + box.width && y >= box.y && y <= box.y + box.height) {
        this.beginTransform({ kind: "move", fromX: x, fromY: y, toX: x, toY: y });
        return;
      }
    }
    const under = strokeAt(this.model.strokes, x, y);
    if (start.shift) {
      if (under) {
        const next = this.selectedStrokes();
        const i = next.indexOf(under);
        if (i >= 0) next.splice(i, 1);
        else next.push(under);
        this.setSelection(next);
        this.drag = null;
        return;
      }
      this.drag = { kind: "lasso", fromX: x, fromY: y, toX: x, toY: y, path: [x, y], additive: true, tapped: null };
      return;
    }
    if (this.model.selection.size) this.setSelection([]);
    const path: number[] = [];
    const given = start.path ?? [];
    for (let i = 0; i + 4 < given.length; i += 5) this.addToPath(path, given[i], given[i + 1]);
    if (path.length === 0) path.push(x, y);
    this.drag = { kind: "lasso", fromX: x, fromY: y, toX: x, toY: y, path, additive: false, tapped: under };
    this.schedulePaint();
  }

  private addToPath(path: number[], x: number, y: number): void {
    const n = path.length;
    if (n >= 2 && Math.hypot(x - path[n - 2], y - path[n - 1]) < 2) return;
    path.push(x, y);
  }

  private beginTransform(drag: Drag): void {
    this.drag = drag;
    const selected = this.selectedStrokes();
    this.snapshot = selected.map((stroke) => ({ stroke, points: stroke.points, width: stroke.width }));
    this.previews = [];
    for (const s of selected) this.model.hidden.add(s.id);
    this.model.raise();
    this.recompute();
  }

  move(x: number, y: number, info: { shift?: boolean } = {}): void {
    const d = this.drag;
    if (!d) {
      this.hover = { x, y };
      const shaped = this.selectedShape();
      const handle = shaped ? nearestHandle(shapeHandles(shaped.shape).handles, { x, y }, 14) : null;
      if (handle !== this.hoveredHandle || pastePending) {
        this.hoveredHandle = handle;
        this.schedulePaint();
      }
      return;
    }
    d.toX = x;
    d.toY = y;
    if (d.kind === "lasso") this.addToPath(d.path, x, y);
    if (d.kind === "resize" && info.shift !== undefined) d.uniform = info.shift;
    this.recompute();
  }

  /** The cursor over the canvas for the pointer at (x, y) with no drag. */
  cursorAt(x: number, y: number): string {
    if (this.drag?.kind === "vertex") return "grabbing";
    if (pastePending) return "copy";
    const box = this.selectedBox();
    if (!box) return "default";
    const shaped = this.selectedShape();
    if (shaped && nearestHandle(shapeHandles(shaped.shape).handles, { x, y }, 14) !== null) return "grab";
    const r = rotateHandle(box);
    if (Math.hypot(x - r.x, y - r.y) <= 13) return "grab";
    const corner = boxCorners(box).find((c) => Math.abs(x - c.x) <= 9 && Math.abs(y - c.y) <= 9);
    if (corner) return corner.cursor;
    return x >= box.x && x <= box.x + box.width && y >= box.y && y <= box.y + box.height ? "move" : "default";
  }

  private recompute(): void {
    const d = this.drag;
    if (!d || d.kind === "lasso") {
      this.schedulePaint();
      return;
    }
    const dx = d.toX - d.fromX;
    const dy = d.toY - d.fromY;
    this.previews = this.snapshot.map(({ stroke, points, width }) => {
      let next = points;
      let w = width;
      if (d.kind === "move") next = mapPoints(points, (x, y) => [x + dx, y + dy]);
      else if (d.kind === "resize") {
        const { sx, sy } = resizeScale(d, d.toX, d.toY);
        next = mapPoints(points, (x, y) => [d.anchorX + (x - d.anchorX) * sx, d.anchorY + (y - d.anchorY) * sy]);
        w = width * ((Math.abs(sx) + Math.abs(sy)) / 2);
      } else if (d.kind === "rotate") {
        const raw = ((Math.atan2(d.toY - d.centerY, d.toX - d.centerX) - Math.atan2(d.fromY - d.centerY, d.fromX - d.centerX)) * 180) / Math.PI;
        const snap = snapRotation(raw, dragZone(), d.held);
        d.held = snap.target;
        d.angle = snap.angle;
        const a = (snap.angle * Math.PI) / 180;
        const cos = Math.cos(a);
        const sin = Math.sin(a);
        next = mapPoints(points, (x, y) => [d.centerX + (x - d.centerX) * cos - (y - d.centerY) * sin, d.centerY + (x - d.centerX) * sin + (y - d.centerY) * cos]);
      } else if (d.kind === "vertex") {
        d.result = dragShapeHandle(d.shape, d.handle, { x: d.toX, y: d.toY }, points, { zone: dragZone(), held: d.result?.guides ?? ([] as Guide[]) });
        next = d.result.shape.points;
      }
      return { ...stroke, points: next, width: w, ...pointsBox(next) };
    });
    this.schedulePaint();
  }

  finish(cancelled: boolean): void {
    const d = this.drag;
    this.drag = null;
    if (!d) return;
    if (d.kind === "lasso") {
      if (!cancelled) this.finishLasso(d);
      this.schedulePaint();
      return;
    }
    const restore = () => {
      this.previews = [];
      this.model.hidden.clear();
      this.model.raise();
      this.schedulePaint();
    };
    const moved = Math.hypot(d.toX - d.fromX, d.toY - d.fromY);
    if (cancelled) return restore();
    if (moved <= 3) {
      restore();
      if (d.kind === "move") {
        const under = strokeAt(this.model.strokes, d.toX, d.toY);
        this.setSelection(under ? [under] : []);
      } else if (d.kind === "vertex") {
        const stroke = this.snapshot[0]?.stroke;
        const verdict = canRemoveVertex(d.shape, d.handle);
        const at = shapeHandles(d.shape).handles[d.handle];
        if (stroke && at) this.picked = { stroke, shape: d.shape, handle: d.handle, x: at.x, y: at.y, removable: verdict === "ok", minimum: verdict === "minimum" };
        this.changed();
        this.schedulePaint();
      }
      return;
    }
    const entries = this.snapshot.filter((e) => this.model.strokes.includes(e.stroke));
    this.previews.forEach((p, i) => {
      const e = this.snapshot[i];
      if (this.model.strokes.includes(e.stroke)) setStrokeGeometry(e.stroke, p.points, p.width);
    });
    this.previews = [];
    this.model.hidden.clear();
    this.model.pushEdit({ kind: "transform", entries });
    this.model.raise();
    this.model.raiseSelection();
    this.model.persistGeometry(entries, d.kind === "resize");
    this.changed();
    this.schedulePaint();
  }

  private finishLasso(d: Extract<Drag, { kind: "lasso" }>): void {
    if (pathDiagonal(d.path) <= TAP_DIAGONAL) {
      if (d.additive) return;
      this.setSelection(d.tapped && this.model.strokes.includes(d.tapped) ? [d.tapped] : []);
      return;
    }
    const chosen = lassoChoose(this.model.strokes, d.path);
    if (d.additive) {
      const next = this.selectedStrokes();
      for (const s of chosen) if (!next.includes(s)) next.push(s);
      this.setSelection(next);
    } else this.setSelection(chosen);
  }

  pointerLeave(): void {
    this.hover = null;
    if (pastePending) this.schedulePaint();
  }

  // -- commands --
  deleteSelection(): void {
    const selected = this.selectedStrokes();
    if (!selected.length) return;
    const entries = this.model.removeStrokes(selected);
    this.model.pushEdit({ kind: "remove", entries });
    this.setSelection([]);
  }

  copySelection(): void {
    const selected = this.selectedStrokes();
    if (!selected.length) return;
    clipboard = { layerId: this.layerId, strokes: selected.map(copyOf) };
    windowChanged();
  }

  cutSelection(): void {
    this.copySelection();
    this.deleteSelection();
  }

  togglePaste(): void {
    setPastePending(!pastePending);
    this.schedulePaint();
  }

  paste(x: number, y: number): Promise<void> {
    if (!clipboard) return Promise.resolve();
    const c = pointsCentre(clipboard.strokes);
    return this.insertCopies(clipboard.strokes, x - c.x, y - c.y, clipboard.layerId);
  }

  duplicateSelection(): Promise<void> {
    const selected = this.selectedStrokes();
    if (!selected.length) return Promise.resolve();
    return this.insertCopies(selected.map(copyOf), DUPLICATE_OFFSET, DUPLICATE_OFFSET, this.layerId);
  }

  /** Library ink: new strokes centred at (x, y). */
  insert(strokes: unknown[], x: number, y: number): void {
    const copies = (strokes as Array<Partial<StrokeCopy>>).map((s) => ({
      sourceId: "",
      tool: String(s.tool ?? "pen"),
      pen: (s.pen ?? null) as StrokeCopy["pen"],
      penModel: s.penModel ?? null,
      penSharpness: s.penSharpness ?? null,
      penPressure: s.penPressure ?? null,
      ribbon: s.ribbon ?? null,
      audioAnchor: s.audioAnchor,
      color: Number(s.color ?? 0),
      width: Number(s.width ?? 2),
      points: Array.isArray(s.points) ? s.points.map(Number) : [],
    }));
    const c = pointsCentre(copies);
    void this.insertCopies(copies, x - c.x, y - c.y, "");
  }

  async insertCopies(copies: readonly StrokeCopy[], dx: number, dy: number, sourceLayer: string): Promise<void> {
    const model = this.model;
    if (!copies.length) return;
    const records = copies.map((c) =>
      makeInkStroke(newPendingStrokeId(), c.tool, c.color, c.width, mapPoints(c.points, (x, y) => [x + dx, y + dy]), c.pen, c.ribbon, c.audioAnchor, c.penModel, {
        penSharpness: c.penSharpness,
        penPressure: c.penPressure,
      }),
    );
    model.strokes = [...model.strokes, ...records];
    const edit = { kind: "add" as const, strokes: [...records] };
    model.pushEdit(edit);
    model.raise();
    this.setSelection(records);
    const sent = records.map((r) => ({ points: r.points, width: r.width }));
    const ids = new Set(model.strokes.map((s) => s.id));
    const same = sourceLayer === this.layerId && copies.every((c) => ids.has(c.sourceId) && !isPendingId(c.sourceId));
    model.beginWrite();
    try {
      let results: Array<{ ok: true; value: { id: string; points?: unknown; width?: unknown } } | { ok: false; error: unknown }>;
      if (same) {
        const stored = await duplicateInkStrokes(
          copies.map((c) => c.sourceId),
          dx,
          dy,
        );
        results = records.map((_, i) => (stored[i] ? { ok: true as const, value: stored[i] } : { ok: false as const, error: new Error("missing") }));
      } else {
        const settled = await Promise.allSettled(
          records.map((r) => appendInkStroke(this.layerId, r.tool, r.color, r.width, r.points, r.pen, r.ribbon, r.audioAnchor, r.penModel, r)),
        );
        results = settled.map((s) => (s.status === "fulfilled" ? { ok: true as const, value: s.value } : { ok: false as const, error: s.reason }));
      }
      let stored = 0;
      for (let i = 0; i < records.length; i++) {
        const record = records[i];
        const result = results[i];
        if (!result.ok) {
          model.strokes = model.strokes.filter((s) => s !== record);
          edit.strokes.splice(edit.strokes.indexOf(record), 1);
          model.selection.delete(record.id);
          this.host.report(t("ink:errors.paste"), result.error);
          continue;
        }
        const value = result.value;
        if (!model.strokes.includes(record)) {
          try {
            await deleteInkStroke(String(value.id));
          } catch (failure) {
            this.host.report(t("ink:errors.discardUndonePaste"), failure);
          }
          continue;
        }
        const wasSelected = model.selection.delete(record.id);
        record.id = String(value.id);
        if (wasSelected && owner === this.layerId) model.selection.add(record.id);
        stored++;
        if (record.points !== sent[i].points || record.width !== sent[i].width) {
          try {
            await updateInkStrokePoints(record.id, record.points, record.width);
          } catch (failure) {
            this.host.report(t("ink:errors.savePasted"), failure);
          }
        } else if (Array.isArray(value.points) && typeof value.width === "number" && value.points.length === record.points.length) {
          setStrokeGeometry(record, value.points.map((v) => (typeof v === "number" && Number.isFinite(v) ? v : 0)), value.width);
        }
      }
      if (edit.strokes.length === 0) dropEdit(model, edit);
      model.raise();
      model.raiseSelection();
      this.changed();
      if (stored > 0) model.persisted();
    } catch (failure) {
      model.strokes = model.strokes.filter((s) => !records.includes(s));
      dropEdit(model, edit);
      this.setSelection([]);
      model.raise();
      this.host.report(t("ink:errors.paste"), failure);
    } finally {
      model.endWrite();
    }
  }

  private transformSelection(next: (stroke: InkStrokeRecord) => number[] | null): void {
    const entries: Snapshot[] = [];
    for (const stroke of this.selectedStrokes()) {
      const points = next(stroke);
      if (!points) continue;
      entries.push({ stroke, points: stroke.points, width: stroke.width });
      setStrokeGeometry(stroke, points, stroke.width);
    }
    this.recordTransform(entries);
  }

  /** One undoable transform of strokes already given their new points; widths stay. */
  private recordTransform(entries: Snapshot[]): void {
    if (!entries.length) return;
    this.model.pushEdit({ kind: "transform", entries });
    this.model.raise();
    this.model.raiseSelection();
    this.model.persistGeometry(entries, false);
    this.changed();
    this.schedulePaint();
  }

  tidySelection(): void {
    const selected = this.selectedStrokes();
    const result = tidyHandwriting(selected.map((s) => ({ points: s.points, width: s.width })));
    const byStroke = new Map(selected.map((s, i) => [s, result[i]]));
    this.transformSelection((s) => {
      const p = byStroke.get(s);
      return p && p.some((v, i) => v !== s.points[i]) ? p : null;
    });
  }

  rotateSelection(angle: number): void {
    if (!Number.isFinite(angle) || Math.abs(angle) < 1e-10) return;
    const box = selectionBox(this.selectedStrokes());
    if (!box) return;
    // The strokes' own boxes with half their width, without the handle padding.
    const cx = box.x + box.width / 2;
    const cy = box.y + box.height / 2;
    const cos = Math.cos(angle);
    const sin = Math.sin(angle);
    this.transformSelection((s) => mapPoints(s.points, (x, y) => [cx + (x - cx) * cos - (y - cy) * sin, cy + (x - cx) * sin + (y - cy) * cos]));
  }

  alignSelection(direction: "horizontal" | "vertical"): void {
    const r = alignRotation(this.selectedStrokes(), direction);
    if (r !== null) this.rotateSelection(r);
  }

  removePickedVertex(): void {
    const p = this.picked;
    if (!p || !p.removable || !this.model.strokes.includes(p.stroke)) return;
    const shape = removeVertex(p.shape, p.handle, p.stroke.points);
    if (!shape) return;
    this.picked = null;
    const entries = [{ stroke: p.stroke, points: p.stroke.points, width: p.stroke.width }];
    setStrokeGeometry(p.stroke, shape.points, p.stroke.width);
    this.recordTransform(entries);
  }

  /** Keys while the surface is enabled and the selection interactive; true when handled. */
  key(e: Pick<KeyboardEvent, "key" | "ctrlKey" | "metaKey">, tool: string): boolean {
    const ctrl = e.ctrlKey || e.metaKey;
    const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
    const mine = owner === this.layerId;
    if (key === "Escape" && pastePending) {
      setPastePending(false);
      this.schedulePaint();
      return true;
    }
    if (ctrl && key === "v" && tool === "select" && this.canPaste()) {
      if (this.hover) void this.paste(this.hover.x, this.hover.y);
      else setPastePending(true);
      return true;
    }
    if (!mine || this.model.selection.size === 0) return false;
    if (key === "Escape") {
      if (this.picked) {
        this.picked = null;
        this.changed();
        this.schedulePaint();
      } else this.setSelection([]);
      return true;
    }
    if (key === "Delete" || key === "Backspace") {
      if (this.picked && !ctrl) this.removePickedVertex();
      else this.deleteSelection();
      return true;
    }
    if (ctrl && key === "c") {
      this.copySelection();
      return true;
    }
    if (ctrl && key === "x") {
      this.cutSelection();
      return true;
    }
    if (ctrl && key === "d") {
      void this.duplicateSelection();
      return true;
    }
    return false;
  }

  // -- overlay --
  schedulePaint(): void {
    if (this.paintRequest !== null) return;
    const run = () => {
      this.paintRequest = null;
      this.paintOverlay();
    };
    this.paintRequest = typeof requestAnimationFrame === "function" ? requestAnimationFrame(run) : (setTimeout(run, 16) as unknown as number);
  }

  /** Clears what the overlay painted last, unless a stroke is being drawn. */
  private erasePainted(): CanvasRenderingContext2D | null {
    const live = this.host.live();
    if (!live || this.host.drawing()) return null;
    const { width, height } = this.host.size();
    const ctx = canvasContext(live, width, height);
    const p = this.painted;
    if (!ctx || !p) return ctx;
    // Out to whole device pixels, so no anti-aliased row is left half cleared.
    const sx = live.width / Math.max(1e-9, width);
    const sy = live.height / Math.max(1e-9, height);
    const x0 = Math.floor((p.x - 2) * sx) / sx;
    const y0 = Math.floor((p.y - 2) * sy) / sy;
    const x1 = Math.ceil((p.x + p.width + 2) * sx) / sx;
    const y1 = Math.ceil((p.y + p.height + 2) * sy) / sy;
    ctx.clearRect(x0, y0, x1 - x0, y1 - y0);
    this.painted = null;
    return ctx;
  }

  paintOverlay(): void {
    const live = this.host.live();
    if (!live || this.host.drawing()) return;
    const { width, height } = this.host.size();
    const ratio = this.host.ratio();
    // A drawn stroke is what sizes the live canvas; before one, its default bitmap
    // makes a layer unit a fraction of a pixel and a clear leaves the lasso's edges.
    if (live.width !== backingSize(width, ratio) || live.height !== backingSize(height, ratio)) {
      const shows = this.previews.length > 0 || this.drag?.kind === "lasso" || this.model.selection.size > 0 || (pastePending && !!this.hover && !!clipboard);
      if (shows) prepareCanvas(live, width, height, ratio);
      else if (this.painted) {
        // Nothing to show: no full-size bitmap for a canvas that may stay idle.
        const old = live.getContext("2d");
        old?.setTransform(1, 0, 0, 1, 0, 0);
        old?.clearRect(0, 0, live.width, live.height);
      }
      this.painted = null;
      if (!shows) return;
    }
    const ctx = this.erasePainted();
    if (!ctx) return;
    const bounds = new Extent();
    const d = this.drag;
    // A moved stroke keeps its shape: its outline, worked out once, is painted
    // shifted, rather than one outline a frame for each preview.
    const shifted =
      d?.kind === "move" && this.snapshot.length === this.previews.length && this.snapshot.every((e) => e.stroke.points === e.points && e.stroke.width === e.width);
    if (shifted) {
      ctx.save();
      ctx.translate(d.toX - d.fromX, d.toY - d.fromY);
    }
    this.previews.forEach((s, i) => {
      paintStroke(ctx, shifted ? this.snapshot[i].stroke : s);
      bounds.add(s.minX - s.width * 3, s.minY - s.width * 3, s.maxX + s.width * 3, s.maxY + s.width * 3);
    });
    if (shifted) ctx.restore();
    const fill = "rgba(96, 165, 250, 0.10)";
    const line = "rgba(96, 165, 250, 0.95)";
    if (d?.kind === "lasso" && d.path.length >= 4) {
      ctx.save();
      ctx.beginPath();
      ctx.moveTo(d.path[0], d.path[1]);
      for (let i = 2; i + 1 < d.path.length; i += 2) {
        ctx.lineTo(d.path[i], d.path[i + 1]);
        bounds.add(d.path[i] - 2, d.path[i + 1] - 2, d.path[i] + 2, d.path[i + 1] + 2);
      }
      bounds.add(d.path[0] - 2, d.path[1] - 2, d.path[0] + 2, d.path[1] + 2);
      ctx.fillStyle = fill;
      ctx.fill("nonzero");
      ctx.strokeStyle = line;
      ctx.lineWidth = 1.5;
      ctx.lineJoin = "round";
      ctx.lineCap = "round";
      ctx.stroke();
      ctx.setLineDash([4, 4]);
      ctx.beginPath();
      ctx.moveTo(d.path[d.path.length - 2], d.path[d.path.length - 1]);
      ctx.lineTo(d.path[0], d.path[1]);
      ctx.stroke();
      ctx.restore();
    }
    if (pastePending && this.hover && clipboard) {
      const c = pointsCentre(clipboard.strokes);
      ctx.save();
      ctx.globalAlpha = 0.5;
      for (const s of clipboard.strokes) {
        const ghost = makeInkStroke("ghost", s.tool, s.color, s.width, mapPoints(s.points, (x, y) => [x + this.hover!.x - c.x, y + this.hover!.y - c.y]), s.pen, s.ribbon, undefined, s.penModel);
        paintStroke(ctx, ghost);
        bounds.add(ghost.minX - s.width * 3, ghost.minY - s.width * 3, ghost.maxX + s.width * 3, ghost.maxY + s.width * 3);
      }
      ctx.restore();
    }
    const box = this.previews.length ? selectionBox(this.previews) : this.selectedBox();
    if (box && d?.kind !== "lasso") {
      ctx.save();
      ctx.fillStyle = fill;
      ctx.strokeStyle = line;
      ctx.lineWidth = 1;
      ctx.fillRect(box.x, box.y, box.width, box.height);
      ctx.strokeRect(box.x, box.y, box.width, box.height);
      ctx.fillStyle = this.host.lightPaper() ? "#0d0d0f" : "#ffffff";
      for (const c of boxCorners(box)) {
        ctx.fillRect(c.x - 4.5, c.y - 4.5, 9, 9);
        ctx.strokeRect(c.x - 4.5, c.y - 4.5, 9, 9);
      }
      const r = d?.kind === "rotate" ? { x: d.toX, y: d.toY } : rotateHandle(box);
      const fromY = r.y < box.y ? box.y : box.y + box.height;
      const from = d?.kind === "rotate" ? { x: d.centerX, y: d.centerY } : { x: box.x + box.width / 2, y: fromY };
      ctx.beginPath();
      ctx.moveTo(from.x, from.y);
      ctx.lineTo(r.x, r.y);
      ctx.stroke();
      ctx.beginPath();
      ctx.arc(r.x, r.y, 7, 0, 2 * Math.PI);
      ctx.fill();
      ctx.stroke();
      bounds.add(box.x - 6, box.y - 6, box.x + box.width + 6, box.y + box.height + 6);
      bounds.add(r.x - 9, r.y - 9, r.x + 9, r.y + 9);
      if (d?.kind === "rotate") {
        ctx.fillStyle = line;
        ctx.font = "12px sans-serif";
        const text = rotationMark(d.angle, d.held);
        ctx.fillText(text, r.x + 11, r.y - 9);
        bounds.add(r.x, r.y - 24, r.x + 11 + ctx.measureText(text).width + 4, r.y);
      }
      ctx.restore();
    }
    const shaped = d?.kind === "vertex" && d.result ? { shape: d.result.shape } : this.previews.length === 0 ? this.selectedShape() : null;
    if (shaped) {
      const area = paintShapeOverlay(ctx, shapeHandles(shaped.shape), {
        scale: 1,
        colour: line,
        paper: this.host.lightPaper() ? "#ffffff" : "#1c1c1f",
        hovered: this.hoveredHandle,
        dragged: d?.kind === "vertex" ? d.handle : null,
        selected: this.picked?.handle ?? null,
        guides: d?.kind === "vertex" ? (d.result?.guides ?? []) : [],
        chip: d?.kind === "vertex" && d.result ? { measure: d.result.measure, at: { x: d.toX, y: d.toY } } : null,
        canvasWidth: width,
        canvasHeight: height,
      });
      if (area) bounds.add(area.x, area.y, area.x + area.width, area.y + area.height);
    }
    this.painted = bounds.rect();
  }
}

class Extent {
  private x0 = Infinity;
  private y0 = Infinity;
  private x1 = -Infinity;
  private y1 = -Infinity;
  add(x0: number, y0: number, x1: number, y1: number): void {
    this.x0 = Math.min(this.x0, x0);
    this.y0 = Math.min(this.y0, y0);
    this.x1 = Math.max(this.x1, x1);
    this.y1 = Math.max(this.y1, y1);
  }
  rect(): Rect | null {
    return this.x1 >= this.x0 ? { x: this.x0, y: this.y0, width: this.x1 - this.x0, height: this.y1 - this.y0 } : null;
  }
}

function dropEdit(model: InkLayerModel, edit: object): void {
  for (const stack of [model.undo, model.redo]) {
    const i = stack.indexOf(edit as never);
    if (i >= 0) stack.splice(i, 1);
  }
  model.host.history?.changed();
}
