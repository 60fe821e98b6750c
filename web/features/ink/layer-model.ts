// The strokes of one ink canvas: loading and refresh, the merge that keeps
// unchanged records, and the optimistic changes with their roll-back.
import { type DocumentChanged, notifyDocumentChanged, onDocumentChanged } from "@/lib/document-changed";
import { t } from "@/lib/i18n";
import { audioSeams } from "@/features/editor/document/audio-seams";
import {
  type AppendedStroke,
  appendInkStroke,
  deleteInkStroke,
  type InkStrokeRecord,
  isPendingId,
  listInkStrokes,
  setInkRibbon,
  setStrokeGeometry,
  type StoredStroke,
  strokeFromStored,
  updateInkStrokePoints,
} from "./client";
import type { InkEdit, InkHistory } from "./history";
import type { Rect, RemovalDamage } from "./paint";
import { sameBox, selectionBox } from "./selection-box";

export type LayerHost = {
  pageId: string;
  layerId: string;
  /** This canvas's own id in document-changed notices. */
  source: string;
  report: (message: string, error: unknown) => void;
  history?: InkHistory | null;
  onPendingWriteChange?: (pending: boolean) => void;
  onStrokesChanged?: () => void;
  /** Pending preview canvases still shown (the painter's). */
  pendingPreviews?: () => number;
};

type RemoveEntry = { stroke: InkStrokeRecord; index: number };
type GeometryEntry = { stroke: InkStrokeRecord; points: number[]; width: number };

function samePoints(a: readonly number[], b: readonly number[]): boolean {
  if (a === b) return true;
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

export class InkLayerModel {
  strokes: InkStrokeRecord[] = [];
  active: InkStrokeRecord | null = null;
  pointerOwner: number | null = null;
  ownerType: string | null = null;
  pointerStart = 0;
  selection = new Set<string>();
  hidden = new Set<string>();
  readonly undo: InkEdit[] = [];
  readonly redo: InkEdit[] = [];
  removalDamage: RemovalDamage = "full";
  revision = 0;
  selectionRevision = 0;
  /** The padded box of the selected strokes, worked out again at each revision change. */
  selectionBox: Rect | null = null;

  private writes = 0;
  private generation = 0;
  private dirty = false;
  private refreshing: Promise<void> | null = null;
  private gone = false;
  private readonly listeners = new Set<() => void>();
  private unsubscribe: Array<() => void> = [];

  constructor(readonly host: LayerHost) {}

  /** Starts following the layer: empties it, loads it and listens for notices. */
  mount(): void {
    this.gone = false;
    this.strokes = [];
    this.undo.length = 0;
    this.redo.length = 0;
    this.selection.clear();
    const history = this.host.history;
    if (history) {
      this.unsubscribe.push(
        history.register({
          undo: this.undo,
          redo: this.redo,
          revert: (edit) => {
            const back = this.revertEdit(edit);
            this.selection.clear();
            this.raiseSelection();
            return back;
          },
        }),
      );
      history.changed();
    }
    this.unsubscribe.push(onDocumentChanged((change) => this.follow(change)));
    this.raise();
    this.dirty = true;
    void this.refresh();
  }

  unmount(): void {
    this.gone = true;
    for (const stop of this.unsubscribe.splice(0)) stop();
  }

  private follow(change: DocumentChanged): void {
    if (change.pageId !== this.host.pageId || change.kind !== "ink" || change.source === this.host.source) return;
    if (change.layerId && change.layerId !== this.host.layerId) return;
    this.dirty = true;
    void this.refresh();
  }

  subscribe(fn: () => void): () => void {
    this.listeners.add(fn);
    return () => {
      this.listeners.delete(fn);
    };
  }

  private notify(): void {
    const box = this.selection.size === 0 ? null : selectionBox(this.strokes.filter((s) => this.selection.has(s.id)));
    // The same object while it stays put, so a host can compare by identity.
    if (!sameBox(box, this.selectionBox)) this.selectionBox = box;
    for (const fn of [...this.listeners]) fn();
  }

  /** Everything may have changed: the static canvas repaints in full. */
  raise(): void {
    this.revision += 1;
    this.removalDamage = "full";
    this.notify();
  }

  raiseSelection(): void {
    this.selectionRevision += 1;
    this.notify();
  }

  /** A removal that only needs the rectangle repainted (the eraser's). */
  raiseWithDamage(damage: RemovalDamage): void {
    this.revision += 1;
    this.removalDamage = damage;
    this.notify();
  }

  writesInFlight = (): number => this.writes;

  beginWrite(): void {
    this.writes += 1;
    this.generation += 1;
    if (this.writes === 1) this.host.onPendingWriteChange?.(true);
  }

  endWrite(): void {
    this.writes = Math.max(0, this.writes - 1);
    if (this.writes > 0) return;
    if ((this.host.pendingPreviews?.() ?? 0) === 0) this.host.onPendingWriteChange?.(false);
    if (this.dirty && this.pointerOwner === null) void this.refresh();
  }

  /** The painter calls this when its last preview is gone. */
  previewsGone(): void {
    if (this.writes === 0) this.host.onPendingWriteChange?.(false);
  }

  pointerDown(pointerId: number, type: string, time: number): void {
    this.pointerOwner = pointerId;
    this.ownerType = type;
    this.pointerStart = time;
  }

  pointerUp(): void {
    this.pointerOwner = null;
    this.ownerType = null;
    if (this.dirty) void this.refresh();
  }

  markDirty(): void {
    this.dirty = true;
    void this.refresh();
  }

  persisted(): void {
    notifyDocumentChanged(this.host.pageId, "ink", this.host.source, this.host.layerId);
    this.host.onStrokesChanged?.();
  }

  /** Resolves when the refresh running now (and any it chains) is over. */
  refresh(): Promise<void> {
    if (this.gone || this.refreshing || !this.dirty || this.writes > 0 || this.pointerOwner !== null) return this.refreshing ?? Promise.resolve();
    this.dirty = false;
    const generation = this.generation;
    const run = (async () => {
      try {
        const list = await listInkStrokes(this.host.layerId);
        if (this.gone) return;
        if (generation !== this.generation || this.writes > 0 || this.pointerOwner !== null) {
          this.dirty = true;
          return;
        }
        this.merge(list);
      } catch (failure) {
        if (!this.gone) this.host.report(t("ink:errors.refresh"), failure);
      }
    })();
    this.refreshing = run.finally(() => {
      this.refreshing = null;
      if (this.dirty && !this.gone) void this.refresh();
    });
    return this.refreshing;
  }

  private merge(list: StoredStroke[]): void {
    const byId = new Map(this.strokes.map((s) => [s.id, s]));
    const next = list.map((raw) => {
      const loaded = strokeFromStored(raw);
      const existing = byId.get(loaded.id);
      if (!existing) return loaded;
      const same = existing.tool === loaded.tool && existing.color === loaded.color && existing.width === loaded.width && samePoints(existing.points, loaded.points);
      if (!same) {
        setStrokeGeometry(existing, loaded.points, loaded.width);
        existing.tool = loaded.tool;
        existing.color = loaded.color;
        if (loaded.audioAnchor !== undefined) existing.audioAnchor = audioSeams().resolveAudioAnchor(raw.audioAnchor);
        else delete existing.audioAnchor;
      }
      // The record object stays, whatever changed: undo entries hold it.
      existing.pen = loaded.pen;
      existing.penModel = loaded.pen === null ? null : loaded.penModel;
      existing.penSharpness = existing.penModel === null ? null : loaded.penSharpness;
      existing.penPressure = existing.penModel === null ? null : loaded.penPressure;
      existing.ribbon = loaded.ribbon;
      return existing;
    });
    this.strokes = next;
    const present = new Set(next);
    const ids = new Set(next.map((s) => s.id));
    for (const id of [...this.selection]) if (!ids.has(id)) this.selection.delete(id);
    const valid = (edit: InkEdit) => {
      switch (edit.kind) {
        case "add":
          return edit.strokes.every((s) => present.has(s));
        case "transform":
          return edit.entries.every((e) => present.has(e.stroke));
        case "remove":
          return edit.entries.every((e) => !present.has(e.stroke));
        case "ribbon":
          return present.has(edit.stroke);
      }
    };
    for (const stack of [this.undo, this.redo]) {
      const kept = stack.filter(valid);
      stack.length = 0;
      stack.push(...kept);
    }
    this.host.history?.changed();
    this.raise();
    this.raiseSelection();
  }

  private insertAt(stroke: InkStrokeRecord, index: number): void {
    const list = [...this.strokes];
    list.splice(Math.min(index, list.length), 0, stroke);
    this.strokes = list;
  }

  private without(stroke: InkStrokeRecord): boolean {
    const i = this.strokes.indexOf(stroke);
    if (i < 0) return false;
    this.strokes = this.strokes.filter((s) => s !== stroke);
    return true;
  }

  private write(work: () => Promise<void>): Promise<void> {
    this.beginWrite();
    return work().finally(() => this.endWrite());
  }

  removeStrokes(strokes: readonly InkStrokeRecord[], damage: RemovalDamage = "full"): RemoveEntry[] {
    const entries: RemoveEntry[] = [];
    for (const stroke of strokes) {
      const index = this.strokes.indexOf(stroke);
      if (index >= 0) entries.push({ stroke, index });
    }
    entries.sort((a, b) => a.index - b.index);
    const removed = new Set(entries.map((e) => e.stroke));
    this.strokes = this.strokes.filter((s) => !removed.has(s));
    if (damage === "full") this.raise();
    else this.raiseWithDamage(damage);
    for (const entry of entries) {
      if (isPendingId(entry.stroke.id)) continue;
      void this.write(() =>
        deleteInkStroke(entry.stroke.id).then(
          () => this.persisted(),
          (failure) => {
            this.insertAt(entry.stroke, entry.index);
            this.raise();
            this.host.report(t("ink:errors.delete"), failure);
          },
        ),
      );
    }
    return entries;
  }

  restoreStrokes(entries: readonly RemoveEntry[]): InkStrokeRecord[] {
    const sorted = [...entries].sort((a, b) => a.index - b.index);
    for (const entry of sorted) this.insertAt(entry.stroke, entry.index);
    this.raise();
    for (const { stroke } of sorted) {
      const sentPoints = stroke.points;
      const sentWidth = stroke.width;
      void this.write(async () => {
        const stored = await this.storeAgain(stroke, "ink:errors.restore", "ink:errors.discardRedone");
        if (!stored) return;
        this.takeStored(stroke, stored, sentPoints, sentWidth);
        this.persisted();
      });
    }
    return sorted.map((e) => e.stroke);
  }

  /**
   * Appends a stroke shown locally; when it was taken away meanwhile (undone)
   * the stored copy is deleted again. Answers the stored stroke while it is
   * still in the list.
   */
  private async storeAgain(stroke: InkStrokeRecord, failedKey: string, discardKey: string): Promise<AppendedStroke | null> {
    let stored: AppendedStroke;
    try {
      stored = await appendInkStroke(this.host.layerId, stroke.tool, stroke.color, stroke.width, stroke.points, stroke.pen, stroke.ribbon, stroke.audioAnchor, stroke.penModel, stroke);
    } catch (failure) {
      this.without(stroke);
      this.raise();
      this.host.report(t(failedKey), failure);
      return null;
    }
    if (this.strokes.includes(stroke)) return stored;
    try {
      await deleteInkStroke(stored.id);
      this.persisted();
    } catch (failure) {
      this.persisted();
      this.host.report(t(discardKey), failure);
    }
    return null;
  }

  // The stored copy holds the points as the native side keeps them (32-bit
  // floats): taking them now keeps the next refresh from rewriting the stroke.
  private takeStored(stroke: InkStrokeRecord, stored: { id: string; points?: unknown; width?: unknown }, sentPoints: number[], sentWidth: number): void {
    stroke.id = String(stored.id);
    if (stroke.points === sentPoints && stroke.width === sentWidth && Array.isArray(stored.points) && typeof stored.width === "number") {
      const points = stored.points.map((v) => (typeof v === "number" && Number.isFinite(v) ? v : 0));
      if (points.length === sentPoints.length && !samePoints(points, sentPoints)) setStrokeGeometry(stroke, points, stored.width);
      else if (stored.width !== sentWidth) setStrokeGeometry(stroke, sentPoints, stored.width);
    }
  }

  persistGeometry(entries: readonly GeometryEntry[], withWidth: boolean): void {
    for (const entry of entries) {
      const { stroke } = entry;
      if (!this.strokes.includes(stroke) || isPendingId(stroke.id)) continue;
      void this.write(() =>
        updateInkStrokePoints(stroke.id, stroke.points, withWidth ? stroke.width : null).then(
          () => this.persisted(),
          (failure) => {
            setStrokeGeometry(stroke, entry.points, entry.width);
            this.raise();
            this.raiseSelection();
            this.host.report(t("ink:errors.move"), failure);
          },
        ),
      );
    }
  }

  setRibbon(stroke: InkStrokeRecord, ribbon: string | null): void {
    const before = stroke.ribbon;
    stroke.ribbon = ribbon;
    this.raise();
    if (isPendingId(stroke.id) || before === ribbon) return;
    void this.write(() =>
      setInkRibbon(stroke.id, ribbon).then(
        () => this.persisted(),
        (failure) => {
          stroke.ribbon = before;
          this.raise();
          this.host.report(t("ink:errors.ribbon"), failure);
        },
      ),
    );
  }

  toggleRibbon(stroke: InkStrokeRecord): void {
    if (!stroke.ribbon) return;
    const before = stroke.ribbon;
    this.setRibbon(stroke, before === "hidden" ? "revealed" : "hidden");
    this.pushEdit({ kind: "ribbon", stroke, ribbon: before });
  }

  pushEdit(edit: InkEdit): void {
    this.undo.push(edit);
    this.host.history?.recorded(edit);
  }

  revertEdit(edit: InkEdit): InkEdit {
    switch (edit.kind) {
      case "ribbon": {
        const before = edit.stroke.ribbon ?? edit.ribbon;
        if (this.strokes.includes(edit.stroke)) this.setRibbon(edit.stroke, edit.ribbon);
        return { kind: "ribbon", stroke: edit.stroke, ribbon: before };
      }
      case "add":
        return { kind: "remove", entries: this.removeStrokes(edit.strokes) };
      case "remove":
        return { kind: "add", strokes: this.restoreStrokes(edit.entries) };
      case "transform": {
        const recorded: GeometryEntry[] = [];
        for (const entry of edit.entries) {
          if (!this.strokes.includes(entry.stroke)) continue;
          recorded.push({ stroke: entry.stroke, points: entry.stroke.points, width: entry.stroke.width });
          setStrokeGeometry(entry.stroke, entry.points, entry.width);
        }
        this.raise();
        this.persistGeometry(recorded, true);
        return { kind: "transform", entries: recorded };
      }
    }
  }

  /**
   * A new stroke: shown at once under its provisional id, stored through the
   * queue, and settled when its stored id arrives.
   */
  commitStroke(stroke: InkStrokeRecord): Promise<void> {
    this.strokes = [...this.strokes, stroke];
    this.raiseWithDamage(null);
    this.pushEdit({ kind: "add", strokes: [stroke] });
    const sentPoints = stroke.points;
    const sentWidth = stroke.width;
    const sentRibbon = stroke.ribbon;
    return this.write(async () => {
      const stored = await this.storeAgain(stroke, "ink:errors.saveStroke", "ink:errors.discardUndone");
      if (!stored) return;
      const replaced = stroke.points !== sentPoints;
      this.takeStored(stroke, stored, sentPoints, sentWidth);
      if (stroke.ribbon !== null && stroke.ribbon !== sentRibbon) {
        try {
          await setInkRibbon(stroke.id, stroke.ribbon);
        } catch (failure) {
          this.persisted();
          this.host.report(t("ink:errors.ribbon"), failure);
          return;
        }
      } else if (replaced) {
        try {
          await updateInkStrokePoints(stroke.id, stroke.points, stroke.width);
        } catch (failure) {
          this.persisted();
          this.host.report(t("ink:errors.save"), failure);
          return;
        }
      }
      this.persisted();
    });
  }
}
