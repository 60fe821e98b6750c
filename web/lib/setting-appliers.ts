// Hands the settings record to the window-wide stores of every area, in a
// fixed order. The date formats and the grade scale are applied here; the
// ink area puts its appliers in the other slots when the window's body loads
// (this layer imports no area), and until then those slots do nothing.
import { applyDateTimeSettings } from "./date-format";
import type { SettingsRecord } from "./settings";

export type SettingApplier = (record: SettingsRecord) => void;
export type ApplierName = "dateTime" | "shapes" | "pressureCurve" | "penButtons" | "gradeScale" | "nativePen";

const ORDER: readonly ApplierName[] = ["dateTime", "shapes", "pressureCurve", "penButtons", "gradeScale", "nativePen"];
const MAIN_ONLY: ReadonlySet<ApplierName> = new Set(["gradeScale"]);

export type GradeScale = 6 | 10 | 20 | 100;

function store<T>(initial: T) {
  let value = initial;
  const subscribers = new Set<(value: T) => void>();
  return {
    get: () => value,
    set(next: T) {
      if (Object.is(next, value)) return;
      value = next;
      for (const fn of [...subscribers]) fn(value);
    },
    subscribe(fn: (value: T) => void) {
      subscribers.add(fn);
      return () => {
        subscribers.delete(fn);
      };
    },
  };
}

export const gradeScale = store<GradeScale>(6);
export const nativePen = store<boolean>(false);

export function normalizeGradeScale(value: unknown): GradeScale {
  const n = Number(value);
  return n === 10 || n === 20 || n === 100 ? n : 6;
}

const appliers: Record<ApplierName, SettingApplier> = {
  dateTime: applyDateTimeSettings,
  shapes: () => {},
  pressureCurve: () => {},
  penButtons: () => {},
  gradeScale: (record) => gradeScale.set(normalizeGradeScale(record["study.gradeScale"])),
  // The ink area's native pen session fills this slot and keeps the `nativePen` store current.
  nativePen: () => {},
};

/** Lets an area put its own applier in its slot. */
export function setSettingApplier(name: ApplierName, applier: SettingApplier): void {
  appliers[name] = applier;
}

export function applySettingsRecord(record: SettingsRecord, window: "main" | "page" = "main"): void {
  for (const name of ORDER) {
    if (window === "page" && MAIN_ONLY.has(name)) continue;
    try {
      appliers[name](record);
    } catch (failure) {
      console.error(failure);
    }
  }
}
