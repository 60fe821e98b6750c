// The pointer routing of one ink canvas: which gesture a contact starts
// (drawing, erasing, selecting, finger scrolling), pen buttons and the
// eraser end mid-gesture, the pen-lift bounce, cancels, and the eraser.
import { t } from "@/lib/i18n";
import { deleteInkStroke, type InkStrokeRecord, isPendingId } from "./client";
import { StrokeCapture, type CaptureEvent, type CaptureHost } from "./capture";
import {
  type ButtonAction,
  buttonAction,
  isEraserEvent,
  isInContact,
  noteButtons,
  penButtonMapping,
  penButtonsHeld,
  penEnd,
  type PenEnd,
} from "./input/buttons";
import { PenLiftHold } from "./input/lift-hold";
import { matchNativeSample, type NativePenTrack } from "./input/matching";
import { countNative, nativeTrack } from "./input/native-session";
import { coalescedSamples, fingerDrawing, type Frame, type Scrollable, TouchScroller } from "./input/pointer";
import type { InkLayerModel } from "./layer-model";
import { segmentRadius } from "./outline";
import { TOOL_STYLES, toolStyle } from "./pens";
import { pressureReadings } from "./pressure";
import type { InkSelection } from "./selection-seam";

export type Mode = "draw" | "erase" | "select" | "lasso";

export type RouterEvent = CaptureEvent & { type?: string; isPrimary?: boolean; shiftKey?: boolean };

export type RouterHost = CaptureHost & {
  selection: InkSelection;
  frame: () => Frame;
  invalidateFrame: () => void;
  capturePointer: (pointerId: number) => boolean;
  releasePointer: (pointerId: number) => void;
  hasCapture: (pointerId: number) => boolean;
  scrollContainer: () => Scrollable | null;
  ownerChanged: (pointerId: number | null, pointerType: string | null) => void;
  cursor: (event: RouterEvent | null, pressing: boolean) => void;
  report: (message: string, error: unknown) => void;
  scheduleStaticPaint: () => void;
  cancelStaticPaint: () => void;
  now: () => number;
  setTimer: (fn: () => void, ms: number) => unknown;
  clearTimer: (handle: unknown) => void;
};

type Entry = { stroke: InkStrokeRecord; index: number };

function distanceToSegment(px: number, py: number, ax: number, ay: number, bx: number, by: number): number {
  const dx = bx - ax;
  const dy = by - ay;
  const len = dx * dx + dy * dy;
  const f = len > 0 ? Math.max(0, Math.min(1, ((px - ax) * dx + (py - ay) * dy) / len)) : 0;
  return Math.hypot(px - (ax + f * dx), py - (ay + f * dy));
}

export function strokeHit(stroke: InkStrokeRecord, x: number, y: number, r: number): boolean {
  const style = toolStyle(stroke.tool, stroke.ribbon);
  const { readings } = pressureReadings(stroke.points, "normal");
  const p = stroke.points;
  for (let i = 0; i * 5 + 4 < p.length; i++) {
    const b = i * 5;
    const d = i === 0 ? Math.hypot(x - p[0], y - p[1]) : distanceToSegment(x, y, p[b - 5], p[b - 4], p[b], p[b + 1]);
    if (d <= r + segmentRadius(style, stroke.width, readings[i])) return true;
  }
  return false;
}

function inBox(stroke: InkStrokeRecord, x: number, y: number, widen: number): boolean {
  return x >= stroke.minX - widen && x <= stroke.maxX + widen && y >= stroke.minY - widen && y <= stroke.maxY + widen;
}

export function strokeAt(strokes: readonly InkStrokeRecord[], x: number, y: number): InkStrokeRecord | null {
  for (let i = strokes.length - 1; i >= 0; i--) {
    const s = strokes[i];
    if (!inBox(s, x, y, 6 + segmentRadius(toolStyle(s.tool, s.ribbon), s.width, 1))) continue;
    if (strokeHit(s, x, y, 6)) return s;
  }
  return null;
}

/** Indices in the list as it was before any of these removals (entries newest first). */
export function originalIndices(current: readonly InkStrokeRecord[], entries: readonly Entry[]): Entry[] {
  const list = [...current];
  for (const e of entries) list.splice(Math.min(e.index, list.length), 0, e.stroke);
  return entries.map((e) => ({ stroke: e.stroke, index: list.indexOf(e.stroke) })).sort((a, b) => a.index - b.index);
}

export class InkRouter {
  readonly capture: StrokeCapture;
  readonly hold = new PenLiftHold();
  readonly scroller: TouchScroller;
  owner: { pointerId: number; pointerType: string; start: number } | null = null;
  mode: Mode | null = null;
  eraseEntries: Entry[] = [];
  justCommitted: InkStrokeRecord | null = null;
  pendingEnd: { pointerId: number; down: RouterEvent; lassoAllowed: boolean; after: number } | null = null;
  buttonLasso: number | null = null;
  contact: number | null = null;
  after = -1;
  lastGesture: { track: NativePenTrack | null; time: number; contact: number | null } | null = null;
  lastPointer: { pointerId: number; buttons: number; penLike: boolean } | null = null;
  private holdTimer: unknown = null;
  private buffered: RouterEvent[] = [];
  private contactSeen = new Map<number, boolean>();

  constructor(readonly host: RouterHost, scroller?: TouchScroller) {
    this.capture = new StrokeCapture(host);
    this.scroller = scroller ?? new TouchScroller();
  }

  private get model(): InkLayerModel {
    return this.host.model;
  }

  private penLike(e: RouterEvent): boolean {
    return e.pointerType === "pen" || (e.pointerType === "mouse" && !!nativeTrack()?.near);
  }

  // ---- pointer handlers ----

  down(e: RouterEvent): void {
    this.contactSeen.set(e.pointerId, isInContact(e.buttons) || e.pointerType === "touch");
    if (e.pointerType !== "touch") this.lastPointer = { pointerId: e.pointerId, buttons: e.buttons, penLike: this.penLike(e) };
    if (this.penLike(e)) noteButtons(e.buttons, e.button ?? -1);
    if (!(e.pointerType === "touch" || e.button === 0 || e.button === 5)) return;
    if (e.pointerType === "touch" && !fingerDrawing()) {
      if (this.scroller.scrolling) {
        if (this.scroller.pointerId !== e.pointerId) this.scroller.end(e.timeStamp, true);
        return;
      }
      if (this.owner) return;
      const container = this.host.scrollContainer();
      if (!container) return;
      this.scroller.start(e.pointerId, container, e.clientX, e.clientY, e.timeStamp);
      this.host.capturePointer(e.pointerId);
      return;
    }
    if (e.pointerType !== "touch") {
      const answer = this.hold.press(e);
      if (answer === "resume") {
        this.host.capturePointer(e.pointerId);
        this.buffered = [e];
        this.trySettle(e.pointerId);
        return;
      }
      if (answer === "flush") this.endHeld();
    }
    if (this.scroller.scrolling) this.scroller.end(e.timeStamp, true);
    this.scroller.stopGlide();
    if (this.owner) {
      if (this.owner.pointerId === e.pointerId) this.end(this.owner.pointerId, true, false, null);
      else if (this.owner.pointerType === "touch" && e.pointerType !== "touch") this.end(this.owner.pointerId, true, true, null);
      else return;
    }
    this.host.capturePointer(e.pointerId);
    this.host.cancelStaticPaint();
    this.owner = { pointerId: e.pointerId, pointerType: e.pointerType, start: e.timeStamp };
    this.model.pointerDown(e.pointerId, e.pointerType, e.timeStamp);
    this.host.ownerChanged(e.pointerId, e.pointerType);
    this.host.invalidateFrame();
    this.host.cursor(e, true);
    this.chooseMode(e);
  }

  private afterNumber(track: NativePenTrack | null): number {
    const last = this.lastGesture;
    return track && last && last.track === track && last.contact !== null ? last.contact : -1;
  }

  private chooseMode(e: RouterEvent): void {
    const track = nativeTrack();
    this.after = this.afterNumber(track);
    const end = penEnd(e, track, this.host.now(), this.after);
    const mapping = penButtonMapping();
    const action: ButtonAction = end === "eraser" ? mapping.side : buttonAction(penButtonsHeld(e, track), mapping);
    if (this.lentSelection(action, e)) return;
    this.startMode(this.modeFor(action), e);
    if (end === "pending" && this.mode === "draw")
      this.pendingEnd = { pointerId: e.pointerId, down: e, lassoAllowed: mapping.side === "lasso", after: this.after };
  }

  /**
   * A selection made with a pen button under another tool stays "lent": a plain
   * contact on its box drags it; anything else but another lasso ends it.
   */
  private lentSelection(action: ButtonAction, e: RouterEvent): boolean {
    const selection = this.host.selection;
    const tool = this.host.inputs().tool;
    if (!selection.lent?.() || tool === "select") return false;
    const [x, y] = this.point(e);
    if (action === "none" && tool !== "eraser" && selection.hits(x, y)) {
      this.startMode("select", e);
      return true;
    }
    if (action !== "lasso") selection.release?.();
    return false;
  }

  private modeFor(action: ButtonAction): Mode {
    const tool = this.host.inputs().tool;
    if (tool === "eraser" || action === "eraser") return "erase";
    if (tool === "select") return "select";
    if (action === "lasso") return "lasso";
    return "draw";
  }

  private point(e: { clientX: number; clientY: number }): [number, number] {
    const f = this.host.frame();
    return [(e.clientX - f.left) * f.scaleX, (e.clientY - f.top) * f.scaleY];
  }

  private startMode(mode: Mode, e: RouterEvent): void {
    this.mode = mode;
    if (mode === "erase") {
      this.eraseEntries = [];
      const [x, y] = this.point(e);
      this.eraseAt(x, y);
    } else if (mode === "select" || mode === "lasso") {
      if (mode === "lasso") this.buttonLasso = e.pointerId;
      const [x, y] = this.point(e);
      this.host.selection.begin(x, y, true, { shift: !!e.shiftKey, buttonLasso: mode === "lasso", tool: this.host.inputs().tool, scale: this.host.frame().scaleX });
    } else {
      this.capture.start(e, this.host.frame());
    }
  }

  move(e: RouterEvent): void {
    if (this.scroller.scrolling && this.scroller.pointerId === e.pointerId) {
      this.scroller.move(e.clientX, e.clientY, e.timeStamp);
      return;
    }
    if (e.pointerType !== "touch") this.lastPointer = { pointerId: e.pointerId, buttons: e.buttons, penLike: this.penLike(e) };
    if (this.penLike(e)) noteButtons(e.buttons, -1);
    const wasInContact = this.contactSeen.get(e.pointerId) ?? false;
    const inContact = isInContact(e.buttons);
    this.contactSeen.set(e.pointerId, inContact);
    if (this.hold.holds(e.pointerId) && !this.hold.isResumed(e.pointerId)) {
      if (inContact) this.down({ ...e, button: e.button === -1 || e.button === undefined ? 0 : e.button });
      else if (this.hold.hover(e)) this.endHeld();
      else this.host.cursor(e, false);
      return;
    }
    if (!this.owner && inContact && !wasInContact && e.pointerType !== "touch") {
      this.down({ ...e, button: e.buttons & 32 ? 5 : 0 });
      return;
    }
    if (!this.owner || this.owner.pointerId !== e.pointerId) {
      this.host.cursor(e, false);
      if (!this.owner && e.pointerType !== "touch") {
        const [x, y] = this.point(e);
        this.host.selection.move(x, y);
      }
      return;
    }
    if (e.timeStamp < this.owner.start) return;
    if (!inContact) {
      // The pen lifted without a pointer-up: the last sample in contact ends it.
      const samples = coalescedSamples(e).filter((s) => isInContact(s.buttons));
      const last = samples[samples.length - 1];
      if (last) this.move({ ...last, pointerId: e.pointerId, pointerType: e.pointerType, getCoalescedEvents: undefined });
      this.up(last ? { ...last, pointerId: e.pointerId, pointerType: e.pointerType } : e);
      return;
    }
    this.host.cursor(e, true);
    if (this.hold.isResumed(e.pointerId)) {
      this.buffered.push(e);
      this.trySettle(e.pointerId);
      return;
    }
    this.follow(e);
  }

  private follow(e: RouterEvent): void {
    if (this.mode === "erase") {
      for (const s of coalescedSamples(e)) {
        if (!isInContact(s.buttons) || (this.owner && s.timeStamp < this.owner.start)) continue;
        const [x, y] = this.point(s);
        this.eraseAt(x, y);
      }
      this.nativeSwitch(e);
    } else if (this.mode === "select" || this.mode === "lasso") {
      const [x, y] = this.point(e);
      this.host.selection.move(x, y, { shift: !!e.shiftKey });
    } else if (this.mode === "draw") {
      if (this.buttonSwitch(e)) return;
      this.capture.move(e, this.host.frame());
      this.resolvePending(e);
      this.nativeSwitch(e);
    }
  }

  private buttonSwitch(e: RouterEvent): boolean {
    if (e.pointerType !== "pen" && e.pointerType !== "mouse") return false;
    const mapping = penButtonMapping();
    const action = isEraserEvent(e) ? mapping.side : buttonAction(e.buttons & 6, mapping);
    if (action === "none") return false;
    this.capture.move(e, this.host.frame());
    const before = this.mode;
    this.resolvePending(e);
    if (this.mode !== before) return true;
    const kept = this.capture.finish(e.pointerId, e.pointerType, false, false, null, null);
    this.justCommitted = kept;
    this.startMode(action === "eraser" ? "erase" : "lasso", e);
    return true;
  }

  private resolvePending(e: RouterEvent): void {
    const p = this.pendingEnd;
    if (!p || p.pointerId !== e.pointerId) return;
    const end: PenEnd = penEnd(e, nativeTrack(), this.host.now(), p.after);
    if (end === "pending") return;
    this.pendingEnd = null;
    if (end !== "eraser") return;
    const side = penButtonMapping().side;
    if (side !== "eraser" && !(side === "lasso" && p.lassoAllowed)) return;
    const drawn = this.capture.active?.points ?? [];
    this.capture.finish(e.pointerId, e.pointerType, true, true, null, null);
    if (side === "eraser") {
      this.mode = "erase";
      this.eraseEntries = [];
      for (let i = 0; i + 4 < drawn.length; i += 5) this.eraseAt(drawn[i], drawn[i + 1]);
    } else {
      this.mode = "lasso";
      this.buttonLasso = e.pointerId;
      this.host.selection.begin(drawn[0] ?? 0, drawn[1] ?? 0, true, { buttonLasso: true, tool: this.host.inputs().tool, scale: this.host.frame().scaleX, path: drawn });
    }
  }

  private nativeSwitch(e: RouterEvent): void {
    const track = nativeTrack();
    if (!track) return;
    const m = matchNativeSample(track, e.timeStamp, e.clientX, e.clientY, track.skew, this.after);
    if (!m) return;
    if (this.contact === null) {
      this.contact = m.contact;
      return;
    }
    if (m.contact <= this.contact) return;
    this.contact = m.contact;
    const mapping = penButtonMapping();
    const next = this.modeFor(m.eraser ? mapping.side : buttonAction(m.barrel, mapping));
    this.switchTo(next, e);
  }

  private switchTo(next: Mode, e: RouterEvent): void {
    if (next === this.mode) return;
    this.finishMode(e.pointerId, e.pointerType, false);
    this.startMode(next, e);
  }

  /** Ends the current mode but not the gesture: a stroke is kept, an erase recorded. */
  private finishMode(pointerId: number, pointerType: string, cancelled: boolean): void {
    if (this.mode === "draw") this.justCommitted = this.capture.finish(pointerId, pointerType, cancelled, false, null, null) ?? this.justCommitted;
    else if (this.mode === "erase") this.pushErase();
    else if (this.mode === "select" || this.mode === "lasso") this.host.selection.finish(cancelled);
  }

  private pushErase(): void {
    if (this.eraseEntries.length === 0) return;
    this.model.pushEdit({ kind: "remove", entries: originalIndices(this.model.strokes, this.eraseEntries) });
    this.eraseEntries = [];
  }

  up(e: RouterEvent): void {
    this.contactSeen.set(e.pointerId, false);
    if (this.scroller.scrolling && this.scroller.pointerId === e.pointerId) {
      this.scroller.end(e.timeStamp, false);
      this.host.releasePointer(e.pointerId);
      return;
    }
    if (!this.owner || this.owner.pointerId !== e.pointerId) return;
    this.capture.lift(e.pointerId);
    if (this.hold.isResumed(e.pointerId)) {
      this.trySettle(e.pointerId, true);
      if (!this.owner) return;
    }
    const deadline = this.hold.release(e, e, nativeTrack());
    if (deadline !== null) {
      this.clearHoldTimer();
      this.holdTimer = this.host.setTimer(() => {
        this.holdTimer = null;
        this.endHeld();
      }, Math.max(0, deadline - e.timeStamp));
      return;
    }
    this.end(e.pointerId, false, false, e);
  }

  private clearHoldTimer(): void {
    if (this.holdTimer !== null) this.host.clearTimer(this.holdTimer);
    this.holdTimer = null;
  }

  /** Ends a gesture held open by a pen lift. */
  endHeld(): void {
    this.clearHoldTimer();
    const h = this.hold.current();
    if (!h || !this.owner || this.owner.pointerId !== h.pointerId) {
      this.hold.reset();
      return;
    }
    this.end(h.pointerId, false, false, (h.terminal as RouterEvent) ?? null);
  }

  private trySettle(pointerId: number, force = false): void {
    const answer = this.hold.settle(pointerId, nativeTrack(), force ? Infinity : this.host.now());
    if (!answer || answer === "pending") return;
    this.clearHoldTimer();
    const replay = this.buffered;
    this.buffered = [];
    if (!answer.switched) {
      // A plain bounce: the held stroke ends and the new contact is a gesture of its own.
      const owner = this.owner;
      if (owner && owner.pointerId === answer.held.pointerId) this.end(owner.pointerId, false, false, answer.held.terminal as RouterEvent);
      const [first, ...rest] = replay;
      if (first) {
        this.down({ ...first, button: first.button === -1 || first.button === undefined ? 0 : first.button });
        for (const e of rest) this.move(e);
      }
      return;
    }
    countNative("switches");
    if (answer.contact !== null) this.contact = answer.contact;
    const mapping = penButtonMapping();
    const next = this.modeFor(answer.switched.end === "eraser" ? mapping.side : buttonAction(answer.switched.barrel, mapping));
    const [first, ...rest] = replay;
    if (!first) return;
    if (next !== this.mode) this.switchTo(next, first);
    else this.follow(first);
    for (const e of rest) this.follow(e);
  }

  cancel(pointerId: number, discard = false): void {
    if (this.scroller.scrolling && this.scroller.pointerId === pointerId) {
      this.scroller.end(this.host.now(), true);
      return;
    }
    if (this.owner && this.owner.pointerId === pointerId) this.end(pointerId, true, discard, null);
  }

  lostCapture(pointerId: number): void {
    if (this.host.hasCapture(pointerId) || this.hold.holds(pointerId) || (this.scroller.scrolling && this.scroller.pointerId === pointerId)) return;
    this.cancel(pointerId);
  }

  /** Blur, a hidden document, a tool change, unmount, the close flush: the gesture ends, its stroke is kept. */
  cancelAll(): void {
    if (this.scroller.scrolling) this.scroller.end(this.host.now(), true);
    const h = this.hold.current();
    if (h && this.owner && this.owner.pointerId === h.pointerId) {
      this.endHeld();
      return;
    }
    if (this.owner) this.end(this.owner.pointerId, true, false, null);
  }

  leave(e: RouterEvent, outside: boolean): void {
    if (e.pointerType === "touch") return;
    const h = this.hold.current();
    if (h && h.pointerId === e.pointerId && outside && !this.hold.isResumed(e.pointerId)) this.endHeld();
    this.lastPointer = null;
    this.host.cursor(null, false);
  }

  suppressContextMenu(): boolean {
    const o = this.owner;
    if (o && o.pointerType === "pen") return true;
    if (o && o.pointerType === "mouse" && (this.lastPointer?.buttons ?? 0) !== 0) return true;
    if (this.lastPointer?.penLike) return true;
    return !!nativeTrack()?.near;
  }

  /** Ends the gesture of `pointerId`. */
  end(pointerId: number, cancelled: boolean, discard: boolean, terminal: RouterEvent | null): void {
    if (this.hold.isResumed(pointerId)) {
      const answer = this.hold.settle(pointerId, nativeTrack(), Infinity);
      if (answer && answer !== "pending") this.buffered = [];
    }
    const taken = this.hold.take(pointerId);
    if (taken) {
      cancelled = discard ? cancelled : false;
      terminal = (taken.terminal as RouterEvent) ?? terminal;
    }
    const owner = this.owner;
    if (!owner || owner.pointerId !== pointerId) return;
    if (terminal && terminal.timeStamp < owner.start) terminal = null;
    this.clearHoldTimer();
    this.host.invalidateFrame();
    const frame = this.host.frame();
    this.hold.reset();
    this.lastGesture = { track: nativeTrack(), time: terminal?.timeStamp ?? this.host.now(), contact: this.contact };
    const mode = this.mode;
    if (mode === "erase") this.pushErase();
    if (mode === "select" || mode === "lasso") this.host.selection.finish(cancelled);
    if (mode === "draw") {
      const active = this.capture.active;
      const inputs = this.host.inputs();
      let tapped: InkStrokeRecord | null = null;
      if (active && inputs.tool === "ribbon" && !cancelled) {
        const p = active.points;
        let still = p.length >= 5;
        for (let i = 0; still && i + 4 < p.length; i += 5) still = Math.hypot(p[i] - p[0], p[i + 1] - p[1]) <= 4;
        if (still) {
          for (let i = this.model.strokes.length - 1; i >= 0; i--) {
            const s = this.model.strokes[i];
            if (s.ribbon && inBox(s, p[0], p[1], segmentRadius(TOOL_STYLES.ribbon, s.width, 1)) && strokeHit(s, p[0], p[1], 0)) {
              tapped = s;
              break;
            }
          }
        }
      }
      if (tapped) {
        this.capture.finish(pointerId, owner.pointerType, cancelled, true, terminal, frame);
        this.model.toggleRibbon(tapped);
      } else {
        this.capture.finish(pointerId, owner.pointerType, cancelled, discard, terminal, frame);
      }
    }
    this.mode = null;
    this.contact = null;
    this.justCommitted = null;
    this.pendingEnd = null;
    this.buttonLasso = null;
    this.eraseEntries = [];
    this.buffered = [];
    this.owner = null;
    this.model.pointerUp();
    this.host.cursor(null, false);
    this.host.ownerChanged(null, null);
    this.host.releasePointer(pointerId);
    this.host.scheduleStaticPaint();
  }

  // ---- strokes that come through another frame (the zoom window's pad) ----

  private through: { pointerId: number; erase: boolean } | null = null;

  /**
   * Begins a stroke whose points are read through `frame`: the eraser erases
   * there as it does on the page, every other tool draws. False when this
   * tool does neither (the caller keeps the pointer).
   */
  startThrough(e: RouterEvent, frame: Frame): boolean {
    if (this.owner || this.through) return false;
    if (this.host.inputs().tool !== "eraser") {
      if (!this.capture.start(e, frame)) return false;
      this.through = { pointerId: e.pointerId, erase: false };
      return true;
    }
    this.through = { pointerId: e.pointerId, erase: true };
    this.eraseEntries = [];
    this.model.pointerDown(e.pointerId, e.pointerType, e.timeStamp);
    this.eraseThrough(e, frame);
    return true;
  }

  moveThrough(e: RouterEvent, frame: Frame): void {
    const through = this.through;
    if (!through || through.pointerId !== e.pointerId) return;
    if (!through.erase) return this.capture.move(e, frame);
    for (const sample of coalescedSamples(e)) this.eraseThrough(sample, frame);
  }

  finishThrough(pointerId: number, cancelled: boolean, frame: Frame, terminal: RouterEvent | null): void {
    const through = this.through;
    if (!through || through.pointerId !== pointerId) return;
    this.through = null;
    if (!through.erase) {
      this.capture.finish(pointerId, terminal?.pointerType ?? "pen", cancelled, false, terminal, frame);
      return;
    }
    this.pushErase();
    this.model.pointerUp();
    this.host.scheduleStaticPaint();
  }

  private eraseThrough(e: { clientX: number; clientY: number }, frame: Frame): void {
    this.eraseAt((e.clientX - frame.left) * frame.scaleX, (e.clientY - frame.top) * frame.scaleY);
  }

  /** Removes at most one stroke under (x, y), never the one just committed in this gesture. */
  eraseAt(x: number, y: number): void {
    const r = segmentRadius(TOOL_STYLES.pen, this.host.inputs().strokeWidth, 0.5);
    const strokes = this.model.strokes;
    for (let index = strokes.length - 1; index >= 0; index--) {
      const stroke = strokes[index];
      if (stroke === this.justCommitted) continue;
      if (!inBox(stroke, x, y, r + segmentRadius(toolStyle(stroke.tool, stroke.ribbon), stroke.width, 1))) continue;
      if (!strokeHit(stroke, x, y, r)) continue;
      this.model.strokes = strokes.filter((s) => s !== stroke);
      const m = Math.max(8, 5 * stroke.width);
      this.model.raiseWithDamage({ x: stroke.minX - m, y: stroke.minY - m, width: stroke.maxX - stroke.minX + 2 * m, height: stroke.maxY - stroke.minY + 2 * m });
      const entry = { stroke, index };
      this.eraseEntries.unshift(entry);
      if (!isPendingId(stroke.id)) {
        this.model.beginWrite();
        deleteInkStroke(stroke.id)
          .then(
            () => this.model.persisted(),
            (failure) => {
              const list = [...this.model.strokes];
              list.splice(Math.min(index, list.length), 0, stroke);
              this.model.strokes = list;
              const at = this.eraseEntries.indexOf(entry);
              if (at >= 0) this.eraseEntries.splice(at, 1);
              this.model.raise();
              this.host.report(t("ink:errors.erase"), failure);
            },
          )
          .finally(() => this.model.endWrite());
      }
      return;
    }
  }

  dispose(): void {
    this.clearHoldTimer();
    this.cancelAll();
    this.scroller.stopGlide();
  }
}
