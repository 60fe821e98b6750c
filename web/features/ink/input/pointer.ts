// Small pointer helpers the capture, the surface and the pen test share,
// and one-finger scrolling with its glide.
import { useSyncExternalStore } from "react";
import { loadSettings, saveSetting } from "@/lib/settings";

export type Frame = { left: number; top: number; scaleX: number; scaleY: number };

type Sampled = { clientX: number; clientY: number; pressure?: number; tiltX?: number; tiltY?: number; timeStamp: number; buttons: number; getCoalescedEvents?: () => unknown[] };

/** The event's coalesced events, with the event itself when it differs from the last of them. */
export function coalescedSamples<E extends Sampled>(event: E): E[] {
  let list: E[] = [];
  try {
    list = typeof event.getCoalescedEvents === "function" ? ((event.getCoalescedEvents() ?? []) as E[]) : [];
  } catch {
    list = [];
  }
  if (list.length === 0) return [event];
  const last = list[list.length - 1];
  const same =
    last.clientX === event.clientX &&
    last.clientY === event.clientY &&
    last.pressure === event.pressure &&
    last.tiltX === event.tiltX &&
    last.tiltY === event.tiltY &&
    last.timeStamp === event.timeStamp &&
    last.buttons === event.buttons;
  return same ? [...list] : [...list, event];
}

export function canvasFrame(canvas: Element, width: number, height: number): Frame {
  const r = canvas.getBoundingClientRect();
  return { left: r.left, top: r.top, scaleX: r.width > 0 ? width / r.width : 1, scaleY: r.height > 0 ? height / r.height : 1 };
}

export function findScrollContainer(element: Element | null): Element {
  for (let e = element?.parentElement ?? null; e; e = e.parentElement) {
    const style = getComputedStyle(e);
    const y = style.overflowY === "auto" || style.overflowY === "scroll";
    const x = style.overflowX === "auto" || style.overflowX === "scroll";
    if ((y && e.scrollHeight > e.clientHeight) || (x && e.scrollWidth > e.clientWidth)) return e;
  }
  return document.scrollingElement ?? document.documentElement;
}

// Whether a finger draws: read once from the settings, then kept here.
let finger: boolean | null = null;
let fingerRead: Promise<void> | null = null;
const fingerListeners = new Set<() => void>();

function tellFinger(): void {
  for (const fn of [...fingerListeners]) fn();
}

export function fingerDrawing(): boolean {
  if (finger === null && !fingerRead) {
    fingerRead = loadSettings().then(
      (record) => {
        if (finger === null) {
          finger = record.ink_finger_drawing === "true";
          tellFinger();
        }
      },
      () => {},
    );
  }
  return finger ?? false;
}

export function setFingerDrawing(on: boolean): Promise<void> {
  finger = on;
  tellFinger();
  return saveSetting("ink_finger_drawing", on ? "true" : "false");
}

export function useFingerDrawing(): boolean {
  return useSyncExternalStore(
    (fn) => {
      fingerListeners.add(fn);
      return () => {
        fingerListeners.delete(fn);
      };
    },
    fingerDrawing,
    () => false,
  );
}

export function resetFingerDrawing(): void {
  finger = null;
  fingerRead = null;
}

export type Scrollable = { scrollLeft: number; scrollTop: number; scrollWidth: number; scrollHeight: number; clientWidth: number; clientHeight: number };

export const GLIDE_MIN_SPEED = 60;
export const GLIDE_STOP_SPEED = 12;
export const GLIDE_DECAY = 0.998;

export type FrameClock = { request: (fn: (time: number) => void) => number; cancel: (handle: number) => void };

const animationFrames: FrameClock = {
  request: (fn) => requestAnimationFrame(fn),
  cancel: (handle) => cancelAnimationFrame(handle),
};

/** One finger scrolls the page; a flick glides on. */
export class TouchScroller {
  pointerId: number | null = null;
  private container: Scrollable | null = null;
  private samples: { x: number; y: number; time: number }[] = [];
  private glide: number | null = null;

  constructor(private readonly frames: FrameClock = animationFrames) {}

  get scrolling(): boolean {
    return this.pointerId !== null;
  }

  get gliding(): boolean {
    return this.glide !== null;
  }

  start(pointerId: number, container: Scrollable, x: number, y: number, time: number): void {
    this.stopGlide();
    this.pointerId = pointerId;
    this.container = container;
    this.samples = [{ x, y, time }];
  }

  move(x: number, y: number, time: number): void {
    const c = this.container;
    if (this.pointerId === null || !c) return;
    const last = this.samples[this.samples.length - 1];
    if (last) {
      c.scrollLeft -= x - last.x;
      c.scrollTop -= y - last.y;
    }
    this.samples.push({ x, y, time });
    while (this.samples.length > 2 && time - this.samples[0].time > 100) this.samples.shift();
  }

  /** The velocity in px/s at `time`, pointing the way the content moves. */
  velocity(time: number): { x: number; y: number } {
    const s = this.samples;
    if (s.length < 2) return { x: 0, y: 0 };
    const newest = s[s.length - 1];
    const oldest = s[0];
    if (time - newest.time > 100) return { x: 0, y: 0 };
    const dt = Math.max(1, newest.time - oldest.time);
    return { x: ((newest.x - oldest.x) / dt) * 1000, y: ((newest.y - oldest.y) / dt) * 1000 };
  }

  end(time: number, cancelled: boolean): void {
    const c = this.container;
    const v = this.velocity(time);
    this.pointerId = null;
    this.samples = [];
    if (cancelled || !c || Math.hypot(v.x, v.y) < GLIDE_MIN_SPEED) return;
    let vx = v.x;
    let vy = v.y;
    let previous: number | null = null;
    const step = (now: number) => {
      const dt = previous === null ? 16 : Math.min(64, Math.max(0, now - previous));
      previous = now;
      if (vx !== 0) {
        const before = c.scrollLeft;
        const max = Math.max(0, c.scrollWidth - c.clientWidth);
        const next = Math.min(max, Math.max(0, before - (vx * dt) / 1000));
        c.scrollLeft = next;
        if (next === 0 || next === max) vx = 0;
      }
      if (vy !== 0) {
        const before = c.scrollTop;
        const max = Math.max(0, c.scrollHeight - c.clientHeight);
        const next = Math.min(max, Math.max(0, before - (vy * dt) / 1000));
        c.scrollTop = next;
        if (next === 0 || next === max) vy = 0;
      }
      const decay = GLIDE_DECAY ** dt;
      vx *= decay;
      vy *= decay;
      if (Math.hypot(vx, vy) < GLIDE_STOP_SPEED) {
        this.glide = null;
        return;
      }
      this.glide = this.frames.request(step);
    };
    this.glide = this.frames.request(step);
  }

  stopGlide(): void {
    if (this.glide !== null) this.frames.cancel(this.glide);
    this.glide = null;
  }
}
