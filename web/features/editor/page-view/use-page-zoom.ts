"use client";

// The zoom gestures of a page surface: Ctrl+wheel, the keys, two-finger
// pinch and the desktop's native pinch, each keeping its point in place.
import { type RefObject, useCallback, useEffect, useLayoutEffect, useRef } from "react";
import { usePane } from "@/lib/navigation";
import { anchoredScroll, clampZoom, PinchTracker, wheelZoom, type ZoomAnchor, zoomKey } from "./zoom";

export type SetZoom = (target: number, point?: { x: number; y: number }) => void;

// The web view's own page zoom never runs: every Ctrl/Meta wheel in the window is taken.
let wheelGuards = 0;
function stopPageZoom(e: WheelEvent) {
  if (e.ctrlKey || e.metaKey) e.preventDefault();
}
function guardWindowWheel(): () => void {
  if (wheelGuards++ === 0) window.addEventListener("wheel", stopPageZoom, { passive: false });
  return () => {
    if (--wheelGuards === 0) window.removeEventListener("wheel", stopPageZoom);
  };
}

function pageRootOf(surface: HTMLElement): HTMLElement | null {
  return surface.querySelector<HTMLElement>("[data-export-root]");
}

/**
 * The page root's corner in window coordinates. Engines differ in what a
 * zoomed element's rectangle means: some report window coordinates, others
 * their own unzoomed ones (window coordinates divided by the zoom); the ratio
 * of the rectangle's width to the layout width tells which.
 */
function rootCorner(root: HTMLElement, zoom: number): { left: number; top: number } {
  const r = root.getBoundingClientRect();
  const reported = r.width / (root.offsetWidth || 1) || 1;
  const f = zoom / reported;
  return { left: r.left * f, top: r.top * f };
}

/** The point of the page (unscaled, from its root's corner) under a point of the surface. */
function contentPoint(surface: HTMLElement, p: { x: number; y: number }, zoom: number): { x: number; y: number } | undefined {
  const root = pageRootOf(surface);
  if (!root) return undefined;
  const c = rootCorner(root, zoom);
  const s = surface.getBoundingClientRect();
  return { x: (s.left + p.x - c.left) / zoom, y: (s.top + p.y - c.top) / zoom };
}

function insideDialog(target: EventTarget | null): boolean {
  return target instanceof Element && !!target.closest('[role="dialog"], [role="alertdialog"]');
}

export function usePageZoom(surfaceRef: RefObject<HTMLElement | null>, zoom: number, onZoom: (zoom: number) => void): SetZoom {
  const pane = usePane();
  const anchor = useRef<ZoomAnchor | null>(null);
  const state = useRef({ zoom, onZoom, pane });
  state.current = { zoom, onZoom, pane };
  const shown = useRef(zoom);

  const setZoom = useCallback<SetZoom>(
    (target, point) => {
      const surface = surfaceRef.current;
      const z = clampZoom(target);
      const current = state.current.zoom;
      if (!surface || z === current) return;
      const p = point ?? { x: surface.clientWidth / 2, y: surface.clientHeight / 2 };
      if (anchor.current) Object.assign(anchor.current, { x: p.x, y: p.y, to: z, scroll: undefined });
      else anchor.current = { x: p.x, y: p.y, left: surface.scrollLeft, top: surface.scrollTop, from: current, to: z };
      anchor.current.content = contentPoint(surface, p, shown.current);
      if (z === shown.current) anchor.current = null;
      state.current.zoom = z;
      state.current.onZoom(z);
    },
    [surfaceRef],
  );

  // Applied once the page has rendered at the anchor's zoom.
  useLayoutEffect(() => {
    shown.current = zoom;
    const a = anchor.current;
    const surface = surfaceRef.current;
    if (!a || !surface || a.to !== zoom) return;
    anchor.current = null;
    // A page narrower than the surface is centred, which plain scaling does not
    // account for: the content point is put back under the pointer as measured.
    const root = a.scroll ? null : pageRootOf(surface);
    if (root && a.content) {
      const c = rootCorner(root, zoom);
      const s = surface.getBoundingClientRect();
      surface.scrollLeft += c.left + a.content.x * zoom - (s.left + a.x);
      surface.scrollTop += c.top + a.content.y * zoom - (s.top + a.y);
      return;
    }
    const { left, top } = anchoredScroll(a);
    surface.scrollLeft = left;
    surface.scrollTop = top;
  }, [zoom, surfaceRef]);

  useEffect(guardWindowWheel, []);

  useEffect(() => {
    const surface = surfaceRef.current;
    if (!surface) return;
    const relative = (clientX: number, clientY: number) => {
      const r = surface.getBoundingClientRect();
      return { x: clientX - r.left, y: clientY - r.top };
    };
    const onWheel = (e: WheelEvent) => {
      if (!(e.ctrlKey || e.metaKey)) return;
      e.preventDefault();
      setZoom(wheelZoom(state.current.zoom, e.deltaY, e.deltaMode), relative(e.clientX, e.clientY));
    };
    surface.addEventListener("wheel", onWheel, { passive: false });

    // Two fingers on a touch screen.
    const tracker = new PinchTracker();
    let frame = 0;
    let nativeRunning = false;
    let nativeBase: number | null = null;
    const stop = (e: Event) => {
      e.preventDefault();
      e.stopPropagation();
    };
    const onDown = (e: PointerEvent) => {
      const verdict = tracker.down(
        { pointerId: e.pointerId, pointerType: e.pointerType, x: e.clientX, y: e.clientY, width: e.width, height: e.height, target: e.target },
        state.current.zoom,
        { left: surface.scrollLeft, top: surface.scrollTop },
      );
      if (verdict === "pass") return;
      stop(e);
      if (verdict === "pinch") return;
      const target = verdict.cancel.target instanceof EventTarget ? verdict.cancel.target : surface;
      target.dispatchEvent(new PointerEvent("pointercancel", { bubbles: true, pointerId: verdict.cancel.pointerId, pointerType: "touch" }));
    };
    const onMove = (e: PointerEvent) => {
      if (e.pointerType !== "touch") return;
      const belongs = tracker.belongs(e.pointerId);
      const update = tracker.move(e.pointerId, e.clientX, e.clientY);
      if (!belongs) return;
      stop(e);
      if (!update || nativeRunning || frame) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        const u = tracker.current();
        if (!u) return;
        if (u.zoom === state.current.zoom && !anchor.current) {
          surface.scrollLeft = u.scroll.left;
          surface.scrollTop = u.scroll.top;
          return;
        }
        anchor.current = { x: 0, y: 0, left: 0, top: 0, from: state.current.zoom, to: u.zoom, scroll: u.scroll };
        if (u.zoom === shown.current) {
          anchor.current = null;
          surface.scrollLeft = u.scroll.left;
          surface.scrollTop = u.scroll.top;
        }
        state.current.zoom = u.zoom;
        state.current.onZoom(u.zoom);
      });
    };
    const onUp = (e: PointerEvent) => {
      // The cancel sent to a pinch's first finger is for whatever that finger began, not for the tracker.
      if (e.type === "pointercancel" && !e.isTrusted && tracker.ownCancel(e.pointerId)) return;
      const belongs = tracker.belongs(e.pointerId);
      if (belongs && tracker.running && frame) {
        cancelAnimationFrame(frame);
        frame = 0;
      }
      tracker.up(e.pointerId, performance.now());
      if (belongs) stop(e);
    };
    const onWindowUp = (e: PointerEvent) => {
      if (e.pointerType !== "touch") tracker.others.delete(e.pointerId);
    };
    surface.addEventListener("pointerdown", onDown, { capture: true });
    surface.addEventListener("pointermove", onMove, { capture: true, passive: false });
    surface.addEventListener("pointerup", onUp, { capture: true });
    surface.addEventListener("pointercancel", onUp, { capture: true });
    window.addEventListener("pointerup", onWindowUp, true);
    window.addEventListener("pointercancel", onWindowUp, true);

    // The desktop's own pinch gesture, sent by the native window.
    const onNative = (e: Event) => {
      const d = (e as CustomEvent<{ phase?: string; scale?: number; x?: number; y?: number }>).detail ?? {};
      const r = surface.getBoundingClientRect();
      const x = Number(d.x);
      const y = Number(d.y);
      if (d.phase === "begin") {
        if (!(x >= r.left && x <= r.right && y >= r.top && y <= r.bottom)) return;
        nativeBase = tracker.nativeBase(state.current.zoom, performance.now());
        nativeRunning = true;
      } else if (d.phase === "update") {
        if (nativeBase === null || !Number.isFinite(Number(d.scale))) return;
        setZoom(nativeBase * Number(d.scale), { x: x - r.left, y: y - r.top });
      } else if (d.phase === "end") {
        nativeBase = null;
        nativeRunning = false;
      }
    };
    window.addEventListener("quorvane-pinch", onNative);
    return () => {
      if (frame) cancelAnimationFrame(frame);
      surface.removeEventListener("wheel", onWheel);
      surface.removeEventListener("pointerdown", onDown, { capture: true });
      surface.removeEventListener("pointermove", onMove, { capture: true });
      surface.removeEventListener("pointerup", onUp, { capture: true });
      surface.removeEventListener("pointercancel", onUp, { capture: true });
      window.removeEventListener("pointerup", onWindowUp, true);
      window.removeEventListener("pointercancel", onWindowUp, true);
      window.removeEventListener("quorvane-pinch", onNative);
    };
  }, [surfaceRef, setZoom]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const key = zoomKey(e);
      if (!key || !state.current.pane.isActive || insideDialog(e.target) || insideDialog(document.activeElement)) return;
      e.preventDefault();
      const z = state.current.zoom;
      setZoom(key === "in" ? z * 1.25 : key === "out" ? z * 0.8 : 1);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [setZoom]);

  return setZoom;
}
