// The on-screen ruler's place, shared by the window: drawing reads it to
// lay strokes along its edges. Kept in memory only.
import { useSyncExternalStore } from "react";

export type RulerState = { visible: boolean; x: number; y: number; angle: number };

let ruler: RulerState = { visible: false, x: 0, y: 0, angle: 0 };
const listeners = new Set<() => void>();

export function rulerState(): RulerState {
  return ruler;
}

export function updateRuler(change: Partial<RulerState>): void {
  const next = { ...ruler, ...change };
  next.angle = (((next.angle % 360) + 360) % 360) || 0;
  ruler = next;
  for (const fn of [...listeners]) fn();
}

export function subscribeRuler(fn: () => void): () => void {
  listeners.add(fn);
  return () => {
    listeners.delete(fn);
  };
}

export function useRulerState(): RulerState {
  return useSyncExternalStore(subscribeRuler, rulerState, rulerState);
}

export const RULER_HALF_WIDTH = 32;
export const RULER_HALF_LENGTH = 348;
export const RULER_SNAP_PX = 28;

export type RulerLine = { x: number; y: number; dx: number; dy: number };

/**
 * The edge a stroke starting at client (px, py) follows, in page units and
 * moved towards the pointer by `halfWidth`; null when it starts elsewhere.
 */
export function rulerLineAt(
  state: RulerState,
  px: number,
  py: number,
  frame: { left: number; top: number; scaleX: number; scaleY: number },
  halfWidth: number,
): RulerLine | null {
  if (!state.visible) return null;
  const a = (state.angle * Math.PI) / 180;
  const ux = Math.cos(a);
  const uy = Math.sin(a);
  const along = (px - state.x) * ux + (py - state.y) * uy;
  const across = -(px - state.x) * uy + (py - state.y) * ux;
  if (Math.abs(along) > RULER_HALF_LENGTH) return null;
  const toUpper = Math.abs(across + RULER_HALF_WIDTH);
  const toLower = Math.abs(across - RULER_HALF_WIDTH);
  if (toUpper + toLower <= 2 * RULER_HALF_WIDTH + 0.001) return null;
  const side = across < 0 ? -1 : 1;
  if (Math.min(toUpper, toLower) > RULER_SNAP_PX) return null;
  // A point on the edge, in client pixels, then in page units.
  const ex = state.x - uy * RULER_HALF_WIDTH * side;
  const ey = state.y + ux * RULER_HALF_WIDTH * side;
  const x0 = (ex - frame.left) * frame.scaleX;
  const y0 = (ey - frame.top) * frame.scaleY;
  let dx = ux * frame.scaleX;
  let dy = uy * frame.scaleY;
  const len = Math.hypot(dx, dy) || 1;
  dx /= len;
  dy /= len;
  // The normal towards the pointer's side, in page units.
  const nx = -dy * side;
  const ny = dx * side;
  return { x: x0 + nx * halfWidth, y: y0 + ny * halfWidth, dx, dy };
}

export function projectOnRuler(line: RulerLine, x: number, y: number): [number, number] {
  const t = (x - line.x) * line.dx + (y - line.y) * line.dy;
  return [line.x + t * line.dx, line.y + t * line.dy];
}

export function resetRuler(): void {
  ruler = { visible: false, x: 0, y: 0, angle: 0 };
}
