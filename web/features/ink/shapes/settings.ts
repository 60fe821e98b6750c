// The window's shape settings, and the capture's hold seam they switch on.
import { useSyncExternalStore } from "react";
import { saveSetting, type SettingsRecord } from "@/lib/settings";
import { setShapeSeams } from "../shape-seam";
import { type AngleSnapLevel, type AngleSnapZone, recogniseShape, ZONES } from "./recognise";

export type ShapeSettings = { snapShapes: boolean; holdDelay: 300 | 450 | 700; angleSnap: AngleSnapLevel };

const DEFAULTS: ShapeSettings = { snapShapes: false, holdDelay: 450, angleSnap: "light" };
let current: ShapeSettings = DEFAULTS;
const listeners = new Set<() => void>();

function set(next: ShapeSettings): void {
  if (next.snapShapes === current.snapShapes && next.holdDelay === current.holdDelay && next.angleSnap === current.angleSnap) return;
  current = next;
  for (const fn of [...listeners]) fn();
}

export function readShapeSettings(record: SettingsRecord): ShapeSettings {
  const delay = Number(record["ink.shapeHoldDelay"]);
  const level = record["ink.angleSnap"];
  return {
    snapShapes: record["ink.snapShapes"] === "true",
    holdDelay: delay === 300 || delay === 700 ? delay : 450,
    angleSnap: level === "off" || level === "normal" ? level : "light",
  };
}

export function applyShapeSettings(record: SettingsRecord): void {
  set(readShapeSettings(record));
}

export function shapeSettings(): ShapeSettings {
  return current;
}

/** Turns shapes on or off at once; the save's failure is the caller's to report. */
export function setSnapShapes(on: boolean): Promise<void> {
  set({ ...current, snapShapes: on });
  return saveSetting("ink.snapShapes", on ? "true" : "false");
}

function subscribe(fn: () => void): () => void {
  listeners.add(fn);
  return () => {
    listeners.delete(fn);
  };
}

export function useShapeSettings(): ShapeSettings {
  return useSyncExternalStore(subscribe, shapeSettings, shapeSettings);
}

export function useSnapShapes(): boolean {
  return useShapeSettings().snapShapes;
}

/** The zone that dragging handles uses: the level's own. */
export function dragZone(): AngleSnapZone | null {
  return ZONES[current.angleSnap];
}

/** Drawing recognises with the normal zone unless snapping is off. */
export function drawZone(): AngleSnapZone | null {
  return current.angleSnap === "off" ? null : ZONES.normal;
}

export function resetShapeSettings(): void {
  current = DEFAULTS;
}

const HOLD_TOOLS = new Set(["pen", "marker", "ribbon"]);

setShapeSeams({
  enabled: (tool) => current.snapShapes && HOLD_TOOLS.has(tool),
  holdDelay: () => current.holdDelay,
  recognise: (points) => recogniseShape(points, drawZone()),
});
