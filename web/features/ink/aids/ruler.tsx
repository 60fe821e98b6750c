"use client";

// The on-screen ruler: a band the user drags and turns; strokes started at
// its edges follow them (the capture reads the shared state).
import { useEffect, useRef } from "react";
import { createPortal } from "react-dom";
import { i18n, t } from "@/lib/i18n";
import { RULER_HALF_WIDTH, rulerState, updateRuler, useRulerState } from "../ruler-state";

const LENGTH = 640;
const WIDTH = 2 * RULER_HALF_WIDTH;

/** The nearest multiple of 45° within 4° of the angle, wrapped into 0 ≤ a < 360. */
export function snapRulerAngle(angle: number): number {
  const nearest = Math.round(angle / 45) * 45;
  const a = Math.abs(angle - nearest) <= 4 ? nearest : angle;
  return ((a % 360) + 360) % 360;
}

function formatDegrees(angle: number): string {
  try {
    return new Intl.NumberFormat(i18n.language || "en", { style: "unit", unit: "degree", maximumFractionDigits: 0 }).format(Math.round(angle));
  } catch {
    return `${Math.round(angle)}°`;
  }
}

export function Ruler() {
  const state = useRulerState();
  const drag = useRef<{ pointerId: number; dx: number; dy: number; turn: number | null } | null>(null);
  const band = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const el = band.current;
    if (!el) return;
    // Not passive: the page must not scroll while the ruler turns.
    const onWheel = (e: WheelEvent) => {
      e.preventDefault();
      e.stopPropagation();
      updateRuler({ angle: snapRulerAngle(rulerState().angle + (e.deltaY > 0 ? 5 : -5)) });
    };
    el.addEventListener("wheel", onWheel, { passive: false });
    return () => el.removeEventListener("wheel", onWheel);
  }, [state.visible]);
  useEffect(() => {
    if (state.visible && state.x === 0 && state.y === 0) updateRuler({ x: window.innerWidth / 2, y: window.innerHeight / 2 });
  }, [state.visible, state.x, state.y]);
  if (!state.visible || typeof document === "undefined") return null;
  const direction = (e: { clientX: number; clientY: number }) => (Math.atan2(e.clientY - state.y, e.clientX - state.x) * 180) / Math.PI;
  const start = (e: React.PointerEvent, turning: boolean) => {
    e.preventDefault();
    e.stopPropagation();
    try {
      (e.currentTarget as Element).setPointerCapture(e.pointerId);
    } catch {
      /* a synthetic pointer */
    }
    drag.current = { pointerId: e.pointerId, dx: e.clientX - state.x, dy: e.clientY - state.y, turn: turning || e.shiftKey ? state.angle - direction(e) : null };
  };
  const move = (e: React.PointerEvent) => {
    const d = drag.current;
    if (!d || d.pointerId !== e.pointerId) return;
    if (d.turn !== null) updateRuler({ angle: snapRulerAngle(direction(e) + d.turn) });
    else updateRuler({ x: e.clientX - d.dx, y: e.clientY - d.dy });
  };
  const end = (e: React.PointerEvent) => {
    if (drag.current?.pointerId === e.pointerId) drag.current = null;
  };
  const ticks = [];
  for (let x = 0; x <= LENGTH; x += 10) ticks.push(<line key={x} x1={x + 0.5} x2={x + 0.5} y1={0} y2={x % 50 === 0 ? 16 : 8} stroke="currentColor" strokeWidth={1} />);
  return createPortal(
    <div
      ref={band}
      data-export-ignore=""
      data-ink-ruler=""
      role="group"
      aria-label={t("ink:ruler.region", { angle: Math.round(state.angle) })}
      className="fixed z-40 select-none rounded-sm border border-foreground/40 bg-background/70 text-foreground/70 backdrop-blur-sm"
      style={{ left: state.x - LENGTH / 2, top: state.y - WIDTH / 2, width: LENGTH, height: WIDTH, transform: `rotate(${state.angle}deg)`, touchAction: "none", cursor: "move" }}
      onPointerDown={(e) => start(e, false)}
      onPointerMove={move}
      onPointerUp={end}
      onPointerCancel={end}
    >
      <svg width={LENGTH} height={WIDTH} className="absolute inset-0" aria-hidden>
        {ticks}
      </svg>
      <span className="absolute inset-0 flex items-center justify-center text-xs">{formatDegrees(state.angle)}</span>
      <button
        type="button"
        aria-label={t("ink:ruler.rotate")}
        className="absolute right-1 top-1/2 size-6 -translate-y-1/2 rounded-full border bg-background"
        style={{ cursor: "grab" }}
        onPointerDown={(e) => start(e, true)}
      />
    </div>,
    document.body,
  );
}
