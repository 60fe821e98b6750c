// How the settings dialog reads the settings record: each drop-down's values
// and what a missing or unknown stored value shows, each switch's reading of
// a missing value, and the labels of the date and time format options.
import type { TFunction } from "i18next";
import { type DateFormat, formatDateAs, formatTimeAs, type TimeFormat } from "@/lib/date-format";
import { PAPER_STYLES } from "@/lib/page-layout";
import type { SettingsRecord } from "@/lib/settings";

type ChoiceReading = {
  values: readonly string[];
  fallback: string;
  /** What a stored value outside the list shows: the default, or no selected option. */
  unknown: "default" | "none";
};

export const CHOICES = {
  defaultPaperStyle: { values: PAPER_STYLES, fallback: "blank", unknown: "none" },
  "ink.shapeHoldDelay": { values: ["300", "450", "700"], fallback: "450", unknown: "default" },
  "ink.angleSnap": { values: ["off", "light", "normal"], fallback: "light", unknown: "default" },
  "ink.pressureCurve": { values: ["soft", "normal", "firm"], fallback: "normal", unknown: "default" },
  "ink.penButton": { values: ["eraser", "lasso", "none"], fallback: "eraser", unknown: "default" },
  "ink.penButton2": { values: ["eraser", "lasso", "none"], fallback: "none", unknown: "default" },
  "appearance.theme": { values: ["dark", "light", "system"], fallback: "system", unknown: "default" },
  language: { values: ["system", "en", "fr"], fallback: "system", unknown: "none" },
  "study.gradeScale": { values: ["6", "10", "20", "100"], fallback: "6", unknown: "default" },
  dateFormat: { values: ["system", "dd/mm/yyyy", "mm/dd/yyyy", "yyyy-mm-dd"], fallback: "system", unknown: "none" },
  timeFormat: { values: ["system", "24h", "12h"], fallback: "system", unknown: "none" },
} as const satisfies Record<string, ChoiceReading>;

export type ChoiceKey = keyof typeof CHOICES;

/** The option a drop-down shows selected; null for none. */
export function readChoice(record: SettingsRecord, key: ChoiceKey): string | null {
  const reading: ChoiceReading = CHOICES[key];
  const stored = record[key];
  if (stored === undefined) return reading.fallback;
  if (reading.values.includes(stored)) return stored;
  return reading.unknown === "default" ? reading.fallback : null;
}

/** Each switch's reading of a missing value. */
export const SWITCHES = {
  "ink.snapShapes": false,
  "window.floatOnTilingCompositor": true,
  "window.keepRunningInBackground": true,
  "session.launchAtLogin": false,
  "reminders.systemNotifications": true,
  "study.pendingGradeReminder": true,
  "errorReports.enabled": true,
} as const;

export type SwitchKey = keyof typeof SWITCHES;

/** On by default: off only for "false"; off by default: on only for "true". */
export function readSwitch(record: SettingsRecord, key: SwitchKey): boolean {
  return SWITCHES[key] ? record[key] !== "false" : record[key] === "true";
}

/** The moment every format option previews: 28 March 2026, 14:30 local time. */
export function previewMoment(): number {
  return new Date(2026, 2, 28, 14, 30).getTime();
}

export function dateOptionLabel(format: DateFormat, t: TFunction): string {
  const name = format === "system" ? t("settings:formats.system") : t(`settings:formats.dates.${format}`);
  return t("settings:formats.option", { name, preview: formatDateAs(format, previewMoment()) });
}

export function timeOptionLabel(format: TimeFormat, t: TFunction): string {
  const name = format === "system" ? t("settings:formats.system") : t(`settings:formats.times.${format}`);
  return t("settings:formats.option", { name, preview: formatTimeAs(format, previewMoment()) });
}
