"use client";

// The zoom window: a magnified pad whose strokes land at normal size in a
// framed area of the page, moving on along the line as the user writes.
import { Minus, Plus, X } from "lucide-react";
import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { createPortal } from "react-dom";
import { Button } from "@/components/ui/button";
import { t } from "@/lib/i18n";
import { fingerDrawing, type Frame } from "../input/pointer";
import { segmentRadius } from "../outline";
import { toolStyle, TOOL_STYLES } from "../pens";
import { type PenSurface, penSurfaceAt } from "../surface";
import type { RouterEvent } from "../router";
import { strokeWidth } from "../toolbar/state";

export type ZoomWritingState = { visible: boolean; x: number; y: number; zoom: number; autoAdvance: boolean; pauseMs: 0 | 1000 | 2000 | 3000; lineStart: number };

const INITIAL: ZoomWritingState = { visible: false, x: 0, y: 0, zoom: 3, autoAdvance: true, pauseMs: 2000, lineStart: 0 };
let state: ZoomWritingState = INITIAL;
const listeners = new Set<() => void>();

export function zoomWriting(): ZoomWritingState {
  return state;
}

export function updateZoomWriting(change: Partial<ZoomWritingState>): void {
  const next = { ...state, ...change };
  next.zoom = Math.min(5, Math.max(2, Math.round(next.zoom)));
  state = next;
  for (const fn of [...listeners]) fn();
}

export function resetZoomWriting(): void {
  state = INITIAL;
}

function subscribe(fn: () => void): () => void {
  listeners.add(fn);
  return () => {
    listeners.delete(fn);
  };
}

export function useZoomWriting(): ZoomWritingState {
  return useSyncExternalStore(subscribe, zoomWriting, zoomWriting);
}

export const PAD_HEIGHT = 200;

export function padWidth(viewportWidth: number): number {
  return Math.min(960, Math.max(240, viewportWidth - 32));
}

/** The pad's frame for a canvas frame: pad pixels onto the canvas's page units. */
export function padFrame(frame: Frame, source: { x: number; y: number }, pad: { left: number; top: number }, zoom: number): Frame {
  return { left: pad.left - (source.x - frame.left) * zoom, top: pad.top - (source.y - frame.top) * zoom, scaleX: frame.scaleX / zoom, scaleY: frame.scaleY / zoom };
}

/** Whether a finished pad stroke moves the frame now (past 80 % of the pad) or after the pause. */
export function advanceTiming(rightmostPadX: number, padLeft: number, width: number, pauseMs: number, tool: string, autoAdvance: boolean): "now" | "later" | "never" {
  if (tool === "eraser" || !autoAdvance) return "never";
  if (rightmostPadX - padLeft > 0.8 * width) return "now";
  return pauseMs > 0 ? "later" : "never";
}

/** Where the frame goes after writing that reached `right` on a canvas whose right edge is `canvasRight`. */
export function advanceFrame(
  frame: { x: number; y: number; w: number; h: number },
  right: number,
  canvasRight: number,
  lineStart: number,
  limitTop: number,
): { x: number; y: number; scrollBy: number } {
  const candidate = Math.min(right - 0.15 * frame.w, canvasRight - frame.w);
  let x = candidate;
  let y = frame.y;
  if (canvasRight - right < 0.25 * frame.w || candidate <= frame.x + 1) {
    x = lineStart;
    y = frame.y + frame.h;
  }
  const limit = limitTop - 12 - frame.h;
  let scrollBy = 0;
  if (y > limit) {
    scrollBy = y - limit;
    y = Math.max(0, limit);
  }
  return { x, y, scrollBy };
}

/** Copies the part of every page canvas under the source frame into the pad, magnified. */
export function paintPad(canvas: HTMLCanvasElement, frame: { x: number; y: number; zoom: number }, viewportWidth: number, ratio: number): void {
  const { x, y, zoom } = frame;
  const P = padWidth(viewportWidth);
  const w = Math.round(P * ratio);
  const h = Math.round(PAD_HEIGHT * ratio);
  if (canvas.width !== w || canvas.height !== h) {
    canvas.width = w;
    canvas.height = h;
  }
  const ctx = canvas.getContext("2d");
  if (!ctx) return;
  ctx.clearRect(0, 0, w, h);
  const fw = P / zoom;
  const fh = PAD_HEIGHT / zoom;
  for (const source of Array.from(document.querySelectorAll("canvas"))) {
    if (source === canvas || source.width === 0 || source.height === 0) continue;
    const r = source.getBoundingClientRect();
    if (r.width === 0 || r.height === 0) continue;
    const left = Math.max(r.left, x);
    const top = Math.max(r.top, y);
    const right = Math.min(r.right, x + fw);
    const bottom = Math.min(r.bottom, y + fh);
    if (right <= left || bottom <= top) continue;
    const style = getComputedStyle(source);
    if (style.visibility === "hidden" || style.opacity === "0") continue;
    const kx = source.width / r.width;
    const ky = source.height / r.height;
    try {
      ctx.drawImage(source, (left - r.left) * kx, (top - r.top) * ky, (right - left) * kx, (bottom - top) * ky, (left - x) * zoom * ratio, (top - y) * zoom * ratio, (right - left) * zoom * ratio, (bottom - top) * zoom * ratio);
    } catch {
      /* a canvas that cannot be read is left out */
    }
  }
}

type PadStroke = { pointerId: number; surface: PenSurface; frame: Frame; right: number };

export function ZoomPad({ tool }: { tool: string }) {
  const s = useZoomWriting();
  const [viewport, setViewport] = useState(() => (typeof window === "undefined" ? 1024 : window.innerWidth));
  const pad = useRef<HTMLCanvasElement>(null);
  const bar = useRef<HTMLDivElement>(null);
  const stroke = useRef<PadStroke | null>(null);
  const frameDrag = useRef<{ pointerId: number; dx: number; dy: number } | null>(null);
  const pending = useRef<{ right: number; surface: PenSurface } | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const lastPaint = useRef(0);
  const [circle, setCircle] = useState<{ x: number; y: number; d: number } | null>(null);
  const P = padWidth(viewport);
  const fw = P / s.zoom;
  const fh = PAD_HEIGHT / s.zoom;
  const toolRef = useRef(tool);
  toolRef.current = tool;

  useEffect(() => {
    const onResize = () => setViewport(window.innerWidth);
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, []);

  useEffect(() => {
    if (s.visible && s.x === 0 && s.y === 0) {
      const left = (window.innerWidth - fw) / 2;
      updateZoomWriting({ x: left, y: window.innerHeight / 4, lineStart: left });
    }
  }, [s.visible, s.x, s.y, fw]);

  const cancelAdvance = () => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    pending.current = null;
  };
  useEffect(() => {
    if (!s.visible || !s.autoAdvance) cancelAdvance();
  }, [s.visible, s.autoAdvance]);

  // Repaint the pad from the page's canvases while the window shows.
  useEffect(() => {
    if (!s.visible) return;
    let handle = requestAnimationFrame(function paint(now) {
      handle = requestAnimationFrame(paint);
      if (!stroke.current && !frameDrag.current && now - lastPaint.current < 250) return;
      lastPaint.current = now;
      if (pad.current) paintPad(pad.current, zoomWriting(), window.innerWidth, window.devicePixelRatio || 1);
    });
    return () => cancelAnimationFrame(handle);
  }, [s.visible]);

  if (!s.visible || typeof document === "undefined") return null;

  const padRect = () => pad.current?.getBoundingClientRect() ?? new DOMRect();
  const viewportPoint = (px: number, py: number) => {
    const r = padRect();
    return { x: s.x + (px - r.left) / s.zoom, y: s.y + (py - r.top) / s.zoom };
  };
  const advance = () => {
    const p = pending.current;
    pending.current = null;
    timer.current = null;
    const now = zoomWriting();
    if (!p || !now.visible || !now.autoAdvance) return;
    const canvasRight = p.surface.canvas.getBoundingClientRect().right;
    const w = padWidth(window.innerWidth) / now.zoom;
    const h = PAD_HEIGHT / now.zoom;
    const limitTop = bar.current?.getBoundingClientRect().top ?? window.innerHeight;
    const next = advanceFrame({ x: now.x, y: now.y, w, h }, p.right, canvasRight, now.lineStart, limitTop);
    if (next.scrollBy > 0) {
      let e: HTMLElement | null = p.surface.canvas.parentElement;
      while (e && !(e.scrollHeight > e.clientHeight && /(auto|scroll)/.test(getComputedStyle(e).overflowY))) e = e.parentElement;
      (e ?? document.scrollingElement)?.scrollBy?.({ top: next.scrollBy });
    }
    updateZoomWriting({ x: next.x, y: next.y });
  };
  const asEvent = (e: React.PointerEvent) => e.nativeEvent as unknown as RouterEvent;
  const begin = (e: React.PointerEvent) => {
    if (stroke.current) return;
    if (e.pointerType === "touch" ? !fingerDrawing() : e.button !== 0 && e.button !== 5) return;
    const at = viewportPoint(e.clientX, e.clientY);
    const surface = penSurfaceAt(at);
    if (!surface) return;
    const r = padRect();
    const frame = padFrame(surface.frame(), { x: s.x, y: s.y }, { left: r.left, top: r.top }, s.zoom);
    e.preventDefault();
    try {
      pad.current?.setPointerCapture(e.pointerId);
    } catch {
      return;
    }
    if (!surface.start(asEvent(e), frame)) {
      try {
        pad.current?.releasePointerCapture(e.pointerId);
      } catch {
        /* gone already */
      }
      return;
    }
    stroke.current = { pointerId: e.pointerId, surface, frame, right: e.clientX };
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
  };
  const end = (e: React.PointerEvent, cancelled: boolean) => {
    const st = stroke.current;
    if (!st || st.pointerId !== e.pointerId) return;
    stroke.current = null;
    st.surface.finish(e.pointerId, cancelled, st.frame, cancelled ? null : asEvent(e));
    try {
      pad.current?.releasePointerCapture(e.pointerId);
    } catch {
      /* gone already */
    }
    const r = padRect();
    const timing = advanceTiming(st.right, r.left, r.width, s.pauseMs, toolRef.current, s.autoAdvance);
    if (timing === "never") return;
    const right = viewportPoint(st.right, 0).x;
    const prev = pending.current;
    pending.current = { right: prev && prev.surface === st.surface ? Math.max(prev.right, right) : right, surface: st.surface };
    if (timing === "now") advance();
    else timer.current = setTimeout(advance, s.pauseMs);
  };
  const style = toolStyle(tool === "ribbon" ? "pen" : tool, tool === "ribbon" ? "hidden" : null);
  const showCircle = tool !== "select" && tool !== "laser";

  return createPortal(
    <>
      <div
        data-export-ignore=""
        data-ink-magnifier-source=""
        aria-label={t("ink:magnifier.source")}
        className="fixed z-40 border-2 border-primary/70"
        style={{ left: s.x, top: s.y, width: fw, height: fh, touchAction: "none", cursor: "move" }}
        onPointerDown={(e) => {
          if (e.pointerType === "mouse" && e.button !== 0) return;
          (e.currentTarget as Element).setPointerCapture?.(e.pointerId);
          cancelAdvance();
          frameDrag.current = { pointerId: e.pointerId, dx: e.clientX - s.x, dy: e.clientY - s.y };
        }}
        onPointerMove={(e) => {
          const d = frameDrag.current;
          if (!d || d.pointerId !== e.pointerId) return;
          const x = e.clientX - d.dx;
          updateZoomWriting({ x, y: e.clientY - d.dy, lineStart: x });
        }}
        onPointerUp={() => (frameDrag.current = null)}
        onPointerCancel={() => (frameDrag.current = null)}
      />
      <div data-export-ignore="" data-ink-magnifier="" role="region" aria-label={t("ink:magnifier.region")} className="fixed bottom-4 left-1/2 z-50 flex -translate-x-1/2 flex-col gap-1 rounded-lg border bg-popover p-1 shadow-lg">
        <div ref={bar} className="flex items-center gap-1 text-xs">
          <Button size="icon-xs" variant="ghost" aria-label={t("ink:magnifier.zoomOut")} disabled={s.zoom <= 2} onClick={() => updateZoomWriting({ zoom: s.zoom - 1 })}>
            <Minus />
          </Button>
          <span>{t("ink:magnifier.zoom", { zoom: s.zoom })}</span>
          <Button size="icon-xs" variant="ghost" aria-label={t("ink:magnifier.zoomIn")} disabled={s.zoom >= 5} onClick={() => updateZoomWriting({ zoom: s.zoom + 1 })}>
            <Plus />
          </Button>
          <Button size="sm" variant={s.autoAdvance ? "secondary" : "ghost"} aria-pressed={s.autoAdvance} title={s.autoAdvance ? t("ink:magnifier.advanceOn") : t("ink:magnifier.advanceOff")} onClick={() => updateZoomWriting({ autoAdvance: !s.autoAdvance })}>
            {t("ink:magnifier.advance")}
          </Button>
          <label className="flex items-center gap-1">
            {t("ink:magnifier.pause")}
            <select className="rounded border bg-background text-xs" disabled={!s.autoAdvance} value={s.pauseMs} onChange={(e) => updateZoomWriting({ pauseMs: Number(e.target.value) as ZoomWritingState["pauseMs"] })}>
              {[0, 1000, 2000, 3000].map((ms) => (
                <option key={ms} value={ms}>
                  {ms === 0 ? t("ink:magnifier.pauseOff") : t("ink:magnifier.seconds", { seconds: ms / 1000 })}
                </option>
              ))}
            </select>
          </label>
          <Button size="icon-xs" variant="ghost" aria-label={t("ink:magnifier.close")} onClick={() => updateZoomWriting({ visible: false })}>
            <X />
          </Button>
        </div>
        <div className="relative" style={{ width: P, height: PAD_HEIGHT }}>
          <canvas
            ref={pad}
            aria-label={t("ink:magnifier.pad")}
            data-ink-magnifier-pad=""
            className="rounded border bg-background"
            style={{ width: P, height: PAD_HEIGHT, touchAction: "none", cursor: tool === "select" ? "not-allowed" : "none" }}
            onPointerDown={begin}
            onPointerMove={(e) => {
              const st = stroke.current;
              const r = padRect();
              if (showCircle && e.pointerType !== "touch") {
                const under = penSurfaceAt(viewportPoint(e.clientX, e.clientY));
                const f = under ? padFrame(under.frame(), { x: s.x, y: s.y }, { left: r.left, top: r.top }, s.zoom) : null;
                const radius = segmentRadius(tool === "eraser" ? TOOL_STYLES.pen : style, strokeWidth(), 0.5);
                setCircle(f ? { x: e.clientX - r.left, y: e.clientY - r.top, d: (2 * radius) / f.scaleX } : null);
              }
              if (!st || st.pointerId !== e.pointerId) {
                if (!st && e.pointerType !== "touch" && (e.buttons & 33) !== 0 && e.buttons !== 0) begin(e);
                return;
              }
              if (e.pointerType !== "touch" && (e.buttons & 33) === 0) return end(e, false);
              e.preventDefault();
              st.surface.move(asEvent(e), st.frame);
              st.right = Math.max(st.right, e.clientX);
            }}
            onPointerUp={(e) => end(e, false)}
            onPointerCancel={(e) => end(e, true)}
            onLostPointerCapture={(e) => end(e, true)}
            onPointerLeave={() => !stroke.current && setCircle(null)}
          />
          {s.autoAdvance ? <div className="pointer-events-none absolute inset-y-0 right-0 border-l border-dashed border-primary/60 bg-primary/5" style={{ width: 0.2 * P }} /> : null}
          {circle && showCircle ? <div className="pointer-events-none absolute rounded-full border border-foreground/60" style={{ left: circle.x - circle.d / 2, top: circle.y - circle.d / 2, width: circle.d, height: circle.d }} /> : null}
        </div>
      </div>
    </>,
    document.body,
  );
}
