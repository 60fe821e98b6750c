// The zoom of a text page's surface: the factor's range, the anchor that keeps
// the point under the pointer in place, and the two-finger pinch tracker.
export const ZOOM_MIN = 0.25;
export const ZOOM_MAX = 4;
export const ZOOM_STEP = 1.25;

export function clampZoom(z: number): number {
  if (!Number.isFinite(z)) return 1;
  return Math.round(Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, z)) * 1000) / 1000;
}

export const zoomIn = (z: number) => clampZoom(z * ZOOM_STEP);
export const zoomOut = (z: number) => clampZoom(z / ZOOM_STEP);

/** The zoom a Ctrl+wheel asks for. Line-mode deltas count 40 px a line. */
export function wheelZoom(zoom: number, deltaY: number, deltaMode: number): number {
  const delta = deltaMode === 1 ? deltaY * 40 : deltaY;
  return clampZoom(zoom * Math.exp(-0.0018 * delta));
}

export type ZoomAnchor = {
  x: number;
  y: number;
  left: number;
  top: number;
  from: number;
  to: number;
  scroll?: { left: number; top: number };
  /** The page point under (x, y) when the zoom was asked for. */
  content?: { x: number; y: number };
};

/** Where the surface scrolls once the page shows at the anchor's zoom. */
export function anchoredScroll(anchor: ZoomAnchor): { left: number; top: number } {
  if (anchor.scroll) return anchor.scroll;
  const r = anchor.to / anchor.from;
  return { left: (anchor.left + anchor.x) * r - anchor.x, top: (anchor.top + anchor.y) * r - anchor.y };
}

/** The zoom key a key press stands for, or null. */
export function zoomKey(e: Pick<KeyboardEvent, "key" | "ctrlKey" | "metaKey" | "altKey">): "in" | "out" | "reset" | null {
  if (!(e.ctrlKey || e.metaKey) || e.altKey) return null;
  if (e.key === "=" || e.key === "+") return "in";
  if (e.key === "-") return "out";
  if (e.key === "0") return "reset";
  return null;
}

type Touch = { x: number; y: number; palm: boolean; target: EventTarget | null };
export type PinchStart = { distance: number; mid: { x: number; y: number }; zoom: number; scroll: { left: number; top: number } };
export type PinchPointer = { pointerId: number; pointerType: string; x: number; y: number; width: number; height: number; target: EventTarget | null };
export type PinchUpdate = { zoom: number; scroll: { left: number; top: number } };
export type PinchVerdict = "pass" | "pinch" | { start: PinchStart; cancel: { pointerId: number; target: EventTarget | null } };

const PALM_SIZE = 50;
const NATIVE_BASE_MS = 500;

// Which pointers make a pinch: palms (large touches, or any touch while a pen
// or mouse is down) never count, and a pinch is the earlier finger and the new one.
export class PinchTracker {
  readonly touches = new Map<number, Touch>();
  readonly others = new Set<number>();
  pair: [number, number] | null = null;
  start: PinchStart | null = null;
  private cancelled = new Set<number>();
  private ended: { zoom: number; at: number } | null = null;

  down(p: PinchPointer, zoom: number, scroll: { left: number; top: number }): PinchVerdict {
    if (p.pointerType !== "touch") {
      this.others.add(p.pointerId);
      return "pass";
    }
    const palm = p.width > PALM_SIZE || p.height > PALM_SIZE || this.others.size > 0;
    this.touches.set(p.pointerId, { x: p.x, y: p.y, palm, target: p.target });
    if (palm || this.pair) return this.pair ? "pinch" : "pass";
    const fingers = [...this.touches.entries()].filter(([, t]) => !t.palm);
    if (fingers.length !== 2) return "pass";
    const [[firstId, first], [secondId, second]] = fingers[0][0] === p.pointerId ? [fingers[1], fingers[0]] : fingers;
    this.pair = [firstId, secondId];
    this.start = {
      distance: Math.max(1, Math.hypot(second.x - first.x, second.y - first.y)),
      mid: { x: (first.x + second.x) / 2, y: (first.y + second.y) / 2 },
      zoom,
      scroll,
    };
    this.cancelled.add(firstId);
    return { start: this.start, cancel: { pointerId: firstId, target: first.target } };
  }

  /** True when the synthetic cancel sent for a pinch's first finger comes back. */
  ownCancel(pointerId: number): boolean {
    return this.cancelled.delete(pointerId);
  }

  belongs(pointerId: number): boolean {
    return !!this.pair && this.pair.includes(pointerId);
  }

  /** Records a touch's move; the pinch's zoom and scroll when it is one of the pinch fingers. */
  move(pointerId: number, x: number, y: number): PinchUpdate | null {
    const t = this.touches.get(pointerId);
    if (t) Object.assign(t, { x, y });
    return this.belongs(pointerId) ? this.current() : null;
  }

  /** The zoom and scroll that put the content under the start midpoint under the current one. */
  current(): PinchUpdate | null {
    if (!this.pair || !this.start) return null;
    const a = this.touches.get(this.pair[0]);
    const b = this.touches.get(this.pair[1]);
    if (!a || !b) return null;
    const s = this.start;
    const zoom = clampZoom((s.zoom * Math.hypot(b.x - a.x, b.y - a.y)) / s.distance);
    const mid = { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 };
    const r = zoom / s.zoom;
    return { zoom, scroll: { left: (s.scroll.left + s.mid.x) * r - mid.x, top: (s.scroll.top + s.mid.y) * r - mid.y } };
  }

  up(pointerId: number, now: number): void {
    this.others.delete(pointerId);
    if (this.running && this.belongs(pointerId) && this.start) this.ended = { zoom: this.start.zoom, at: now };
    this.touches.delete(pointerId);
    if (this.pair && !this.pair.some((id) => this.touches.has(id))) {
      this.pair = null;
      this.start = null;
    }
  }

  /** A pinch runs while both of its fingers are down. */
  get running(): boolean {
    return !!this.pair && this.pair.every((id) => this.touches.has(id));
  }

  /** The zoom a native pinch starts from. */
  nativeBase(current: number, now: number): number {
    if (this.running && this.start) return this.start.zoom;
    if (this.ended && now - this.ended.at < NATIVE_BASE_MS) return this.ended.zoom;
    return current;
  }
}
