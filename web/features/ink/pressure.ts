// The pressure curve, pressure readings of stored strokes, and the
// normalisation of pressure while a stroke is drawn.
import { useSyncExternalStore } from "react";
import type { SettingsRecord } from "@/lib/settings";

export type PressureCurve = "soft" | "normal" | "firm";

export function parsePressureCurve(value: unknown): PressureCurve {
  return value === "soft" || value === "firm" ? value : "normal";
}

let curve: PressureCurve = "normal";
const listeners = new Set<() => void>();

export function currentPressureCurve(): PressureCurve {
  return curve;
}

export function applyPressureCurveSetting(settings: SettingsRecord): void {
  const next = parsePressureCurve(settings["ink.pressureCurve"]);
  if (next === curve) return;
  curve = next;
  for (const fn of [...listeners]) fn();
}

export function subscribePressureCurve(fn: () => void): () => void {
  listeners.add(fn);
  return () => {
    listeners.delete(fn);
  };
}

export function usePressureCurve(): PressureCurve {
  return useSyncExternalStore(subscribePressureCurve, currentPressureCurve, currentPressureCurve);
}

export function applyPressureCurve(pressure: number, curveName: PressureCurve): number {
  const p = Number.isFinite(pressure) ? Math.min(1, Math.max(0, pressure)) : 0;
  if (curveName === "soft") return p ** 0.6;
  if (curveName === "firm") return p ** 1.7;
  return p;
}

/** Each point's pressure, carried over readings that sense nothing. */
export function pressureReadings(points: ArrayLike<number>, curveName: PressureCurve): { readings: number[]; sensed: boolean } {
  const readings: number[] = [];
  let carried = 0.5;
  let low = Infinity;
  let high = -Infinity;
  for (let i = 0; i + 4 < points.length; i += 5) {
    const p = points[i + 2];
    if (p > 0.01) carried = p;
    readings.push(carried);
    low = Math.min(low, carried);
    high = Math.max(high, carried);
  }
  const sensed = readings.length > 0 && high - low > 0.02;
  if (sensed && curveName !== "normal") for (let i = 0; i < readings.length; i++) readings[i] = applyPressureCurve(readings[i], curveName);
  return { readings, sensed };
}

/** Smoothed speed at each point, page units per millisecond. */
export function strokeSpeeds(points: ArrayLike<number>): number[] {
  const speeds: number[] = [];
  for (let i = 0; i + 4 < points.length; i += 5) {
    if (i === 0) {
      speeds.push(0);
      continue;
    }
    const d = Math.hypot(points[i] - points[i - 5], points[i + 1] - points[i - 4]);
    let dt = points[i + 4] - points[i - 1];
    if (!(dt > 0)) dt = 8;
    const prev = speeds[speeds.length - 1];
    speeds.push(prev + (d / dt - prev) * 0.3);
  }
  return speeds;
}

export type PressureCapture = {
  pressure: number;
  readings: number[];
  distinct: number[];
  sensesPressure: boolean;
  capture?: { reference: number };
};

export function newPressureCapture(reference?: number): PressureCapture {
  return { pressure: 0.5, readings: [], distinct: [], sensesPressure: false, ...(reference === undefined ? {} : { capture: { reference } }) };
}

function normalised(state: PressureCapture, raw: number): number {
  if (!state.capture) return raw;
  return Math.min(1, Math.max(0, raw) / state.capture.reference);
}

/**
 * Takes one reading of the stroke being drawn and gives the pressure to store
 * for the new point. `points` is the flat list the new point is the last of;
 * when sensing starts, the earlier points' pressures are rewritten in it.
 */
export function capturePressure(state: PressureCapture, reading: number, points?: number[]): number {
  if (reading > 0.01) state.pressure = reading;
  state.readings.push(state.pressure);
  if (state.sensesPressure) return normalised(state, state.pressure);
  if (reading > 0.01) {
    const rounded = Math.round(reading * 100) / 100;
    if (!state.distinct.some((d) => Math.abs(d - rounded) < 0.005)) state.distinct.push(rounded);
  }
  if (state.distinct.length < 2) return 0.5;
  state.sensesPressure = true;
  state.distinct = [];
  if (points) {
    const earlier = state.readings.length - 1;
    for (let i = 0; i < earlier && i * 5 + 2 < points.length; i++) points[i * 5 + 2] = normalised(state, state.readings[i]);
  }
  return normalised(state, state.pressure);
}

const PEAKS_KEY = "ink.pressurePeaks";
const MAX_PEAKS = 24;

export function pressureReference(peaks: readonly number[]): number {
  const kept = peaks.filter((p) => Number.isFinite(p) && p > 0).slice(-MAX_PEAKS);
  if (kept.length < 3) return 0.8;
  const sorted = [...kept].sort((a, b) => a - b);
  const value = sorted[Math.floor(0.9 * (sorted.length - 1))];
  return Math.min(1, Math.max(0.65, value));
}

let peaks: number[] | null = null;

function storage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

export function readPressurePeaks(): number[] {
  if (peaks) return peaks;
  let list: number[] = [];
  try {
    const raw = JSON.parse(storage()?.getItem(PEAKS_KEY) ?? "[]");
    if (Array.isArray(raw)) list = raw.filter((p): p is number => typeof p === "number" && Number.isFinite(p) && p > 0).map((p) => Math.min(1, p));
  } catch {
    list = [];
  }
  peaks = list.slice(-MAX_PEAKS);
  return peaks;
}

export function recordPressurePeak(peak: number): void {
  if (!Number.isFinite(peak) || peak <= 0) return;
  const list = [...readPressurePeaks(), Math.min(1, peak)].slice(-MAX_PEAKS);
  peaks = list;
  try {
    const s = storage();
    if (!s) return;
    if (list.length === 0) s.removeItem(PEAKS_KEY);
    else s.setItem(PEAKS_KEY, JSON.stringify(list));
  } catch {
    /* a full or missing storage only loses the calibration */
  }
}

/** Empties the stored peaks (the pen test's Reset). */
export function resetPressurePeaks(): void {
  peaks = [];
  try {
    storage()?.removeItem(PEAKS_KEY);
  } catch {
    /* nothing stored */
  }
}

/** Forgets the window's curve and peaks (tests). */
export function resetPressureState(): void {
  curve = "normal";
  peaks = null;
}
