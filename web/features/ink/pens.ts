// What each tool and pen type looks like, and the user's pen settings.
import { useSyncExternalStore } from "react";
import { loadSettings, saveSetting, type SettingsRecord } from "@/lib/settings";

export type InkTool = "pen" | "marker" | "highlighter" | "eraser";
export type PenModel = "fountain" | "ballpoint" | "brush";
export type PenSettingValue = 0 | 25 | 50 | 75 | 100;

export const PEN_MODELS: readonly PenModel[] = ["fountain", "ballpoint", "brush"];
export const PEN_SETTING_VALUES: readonly PenSettingValue[] = [0, 25, 50, 75, 100];
/** The width model every new pen stroke is drawn with. */
export const CURRENT_PEN_MODEL = 2;

export type ToolStyle = { sizeScale: number; pressureSwell: number; alpha: number; composite: GlobalCompositeOperation };

export const TOOL_STYLES: Record<"pen" | "marker" | "highlighter" | "ribbon", ToolStyle> = {
  pen: { sizeScale: 2.2, pressureSwell: 0, alpha: 0.95, composite: "source-over" },
  marker: { sizeScale: 1, pressureSwell: 0.6, alpha: 1, composite: "source-over" },
  highlighter: { sizeScale: 4.5, pressureSwell: 0, alpha: 0.34, composite: "screen" },
  ribbon: { sizeScale: 4.5, pressureSwell: 0, alpha: 1, composite: "source-over" },
};

/** The style a stroke is drawn with: the eraser and unknown tools take the pen's. */
export function toolStyle(tool: string, ribbon?: string | null): ToolStyle {
  if (ribbon) return TOOL_STYLES.ribbon;
  if (tool === "marker" || tool === "highlighter") return TOOL_STYLES[tool];
  return TOOL_STYLES.pen;
}

export type LegacyPenPreset = {
  thinning: number;
  speedThinning: number;
  speedThinningWithoutPressure: number;
  followsPressure: boolean;
  taper: number;
  grain: number;
  passes: readonly { scale: number; alpha: number }[];
};

export const LEGACY_PEN_PRESETS: Record<PenModel, LegacyPenPreset> = {
  fountain: { thinning: 0.6, speedThinning: 0.35, speedThinningWithoutPressure: 0.6, followsPressure: true, taper: 2.5, grain: 0, passes: [{ scale: 1, alpha: 0.95 }] },
  ballpoint: { thinning: 0.3, speedThinning: 0, speedThinningWithoutPressure: 0, followsPressure: false, taper: 0, grain: 0.22, passes: [{ scale: 0.85, alpha: 0.82 }] },
  brush: {
    thinning: 0.95,
    speedThinning: 0,
    speedThinningWithoutPressure: 0.7,
    followsPressure: true,
    taper: 1.5,
    grain: 0,
    passes: [
      { scale: 1.3, alpha: 0.25 },
      { scale: 1, alpha: 0.88 },
    ],
  },
};

export type WidthPreset = {
  slow: number;
  fast: number;
  slowSpeed: number;
  fastSpeed: number;
  light: number;
  firm: number;
  speedWithPressure: number;
  endTaper: number;
  startTaper: number;
  smoothing: number;
  alpha: number;
};

export const WIDTH_PRESETS: Record<PenModel, WidthPreset> = {
  fountain: { slow: 1.4, fast: 0.7, slowSpeed: 0.05, fastSpeed: 0.6, light: 0.55, firm: 1.6, speedWithPressure: 0.25, endTaper: 0, startTaper: 0, smoothing: 0.35, alpha: 0.95 },
  ballpoint: { slow: 1, fast: 1, slowSpeed: 0.05, fastSpeed: 0.6, light: 0.9, firm: 1.1, speedWithPressure: 0, endTaper: 0, startTaper: 0, smoothing: 0.35, alpha: 0.95 },
  brush: { slow: 1.6, fast: 0.65, slowSpeed: 0.05, fastSpeed: 0.6, light: 0.35, firm: 2.2, speedWithPressure: 0.3, endTaper: 2, startTaper: 0, smoothing: 0.35, alpha: 0.95 },
};

export type PenSettings = { sharpness: PenSettingValue; pressure: PenSettingValue; stabilization: number };
export const DEFAULT_PEN_SETTINGS: PenSettings = { sharpness: 50, pressure: 50, stabilization: 0 };

/** Which settings each pen offers. */
export const PEN_OFFERS: Record<PenModel, { sharpness: boolean; pressure: boolean; stabilization: boolean }> = {
  fountain: { sharpness: true, pressure: true, stabilization: true },
  ballpoint: { sharpness: false, pressure: false, stabilization: true },
  brush: { sharpness: false, pressure: true, stabilization: true },
};

export function penSettingsKey(pen: PenModel): string {
  return `ink.penSettings.${pen}`;
}

function settingValue(value: unknown): PenSettingValue {
  return (PEN_SETTING_VALUES as readonly unknown[]).includes(value) ? (value as PenSettingValue) : 50;
}

export function parsePenSettings(text: string | null | undefined): PenSettings {
  let raw: unknown;
  try {
    raw = JSON.parse(text ?? "");
  } catch {
    return { ...DEFAULT_PEN_SETTINGS };
  }
  if (!raw || typeof raw !== "object" || Array.isArray(raw)) return { ...DEFAULT_PEN_SETTINGS };
  const r = raw as Record<string, unknown>;
  const s = r.stabilization;
  const stabilization = typeof s === "number" && Number.isFinite(s) ? Math.min(100, Math.max(0, Math.round(s))) : 0;
  return { sharpness: settingValue(r.sharpness), pressure: settingValue(r.pressure), stabilization };
}

export function isPenModel(value: unknown): value is PenModel {
  return value === "fountain" || value === "ballpoint" || value === "brush";
}

/** The stored pen type as shown; "classic" is the old name of the ballpoint. */
export function parsePenModel(value: string | null | undefined): PenModel {
  if (value === "classic") return "ballpoint";
  return isPenModel(value) ? value : "fountain";
}

/** The settings a new stroke of `pen` stores. */
export function strokePenSettings(pen: PenModel, settings: PenSettings): { penSharpness: number | null; penPressure: number | null } {
  const offers = PEN_OFFERS[pen];
  return { penSharpness: offers.sharpness ? settings.sharpness : null, penPressure: offers.pressure ? settings.pressure : null };
}

// Window-wide stores backed by settings: read once, and a change made in this
// window before that read finished wins over it.
type Listener = () => void;

function subscribable() {
  const listeners = new Set<Listener>();
  return {
    subscribe(fn: Listener) {
      listeners.add(fn);
      return () => {
        listeners.delete(fn);
      };
    },
    notify() {
      for (const fn of [...listeners]) fn();
    },
  };
}

let settingsLoad: Promise<SettingsRecord> | null = null;
function settingsOnce(): Promise<SettingsRecord> {
  settingsLoad ??= loadSettings().catch(() => ({}) as SettingsRecord);
  return settingsLoad;
}

const penStore = subscribable();
let currentPen: PenModel = "fountain";
let penChosen = false;
let penLoading = false;

function loadPen(): void {
  if (penLoading) return;
  penLoading = true;
  void settingsOnce().then((record) => {
    const stored = record["ink.pen"];
    if (stored === "classic") saveSetting("ink.pen", "ballpoint").catch(() => {});
    if (penChosen) return;
    const next = parsePenModel(stored);
    if (next !== currentPen) {
      currentPen = next;
      penStore.notify();
    }
  });
}

export function currentPenModel(): PenModel {
  return currentPen;
}

export function usePenModel(): PenModel {
  loadPen();
  return useSyncExternalStore(penStore.subscribe, currentPenModel, currentPenModel);
}

/** Picks the pen and saves it; the in-memory choice stays when the save fails. */
export function choosePen(pen: PenModel): Promise<void> {
  penChosen = true;
  if (pen !== currentPen) {
    currentPen = pen;
    penStore.notify();
  }
  return saveSetting("ink.pen", pen);
}

const settingsStore = subscribable();
let penSettings: Record<PenModel, PenSettings> = {
  fountain: { ...DEFAULT_PEN_SETTINGS },
  ballpoint: { ...DEFAULT_PEN_SETTINGS },
  brush: { ...DEFAULT_PEN_SETTINGS },
};
const changedHere = new Set<PenModel>();
let settingsLoading = false;

function loadPenSettings(): void {
  if (settingsLoading) return;
  settingsLoading = true;
  void settingsOnce().then((record) => {
    const next = { ...penSettings };
    for (const pen of PEN_MODELS) if (!changedHere.has(pen)) next[pen] = parsePenSettings(record[penSettingsKey(pen)]);
    penSettings = next;
    settingsStore.notify();
  });
}

export function currentPenSettings(): Record<PenModel, PenSettings> {
  return penSettings;
}

export function usePenSettings(): Record<PenModel, PenSettings> {
  loadPenSettings();
  return useSyncExternalStore(settingsStore.subscribe, currentPenSettings, currentPenSettings);
}

/** Changes one pen's settings in this window and saves them. */
export function setPenSettings(pen: PenModel, settings: PenSettings): Promise<void> {
  changedHere.add(pen);
  penSettings = { ...penSettings, [pen]: settings };
  settingsStore.notify();
  return saveSetting(penSettingsKey(pen), JSON.stringify(settings));
}

/** Forgets the window's stores (tests). */
export function resetPenStores(): void {
  settingsLoad = null;
  currentPen = "fountain";
  penChosen = penLoading = settingsLoading = false;
  changedHere.clear();
  penSettings = { fountain: { ...DEFAULT_PEN_SETTINGS }, ballpoint: { ...DEFAULT_PEN_SETTINGS }, brush: { ...DEFAULT_PEN_SETTINGS } };
}
