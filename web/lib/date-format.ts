// The date and time display formats of the window.
import type { SettingsRecord } from "./settings";

export type DateFormat = "system" | "dd/mm/yyyy" | "mm/dd/yyyy" | "yyyy-mm-dd";
export type TimeFormat = "system" | "24h" | "12h";

const DATE_FORMATS: readonly string[] = ["system", "dd/mm/yyyy", "mm/dd/yyyy", "yyyy-mm-dd"];
const TIME_FORMATS: readonly string[] = ["system", "24h", "12h"];

export function normalizeDateFormat(value: unknown): DateFormat {
  return typeof value === "string" && DATE_FORMATS.includes(value) ? (value as DateFormat) : "system";
}

export function normalizeTimeFormat(value: unknown): TimeFormat {
  return typeof value === "string" && TIME_FORMATS.includes(value) ? (value as TimeFormat) : "system";
}

// Formatters are made once per format: a preview formats under every option.
let systemDates: Intl.DateTimeFormat | null = null;
const timeFormatters = new Map<TimeFormat, Intl.DateTimeFormat>();

function systemDateFormatter(): Intl.DateTimeFormat {
  systemDates ??= new Intl.DateTimeFormat(undefined, { day: "2-digit", month: "2-digit", year: "numeric" });
  return systemDates;
}

function timeFormatter(format: TimeFormat): Intl.DateTimeFormat {
  let f = timeFormatters.get(format);
  if (!f) {
    if (format === "12h") f = new Intl.DateTimeFormat("en-US", { hour: "numeric", minute: "2-digit", hour12: true });
    else if (format === "24h") f = new Intl.DateTimeFormat("en-GB", { hour: "2-digit", minute: "2-digit", hourCycle: "h23" });
    else f = new Intl.DateTimeFormat(undefined, { hour: "2-digit", minute: "2-digit" });
    timeFormatters.set(format, f);
  }
  return f;
}

const pad = (n: number) => String(n).padStart(2, "0");

function absent(instant?: number | null): instant is undefined | null {
  return instant === undefined || instant === null || !Number.isFinite(instant);
}

/** `instant`'s local day under `format`, whatever the window's own format. */
export function formatDateAs(format: DateFormat, instant?: number | null): string {
  if (absent(instant)) return "—";
  const d = new Date(instant);
  const day = pad(d.getDate());
  const month = pad(d.getMonth() + 1);
  const year = String(d.getFullYear());
  switch (format) {
    case "dd/mm/yyyy":
      return `${day}/${month}/${year}`;
    case "mm/dd/yyyy":
      return `${month}/${day}/${year}`;
    case "yyyy-mm-dd":
      return `${year}-${month}-${day}`;
    default:
      return systemDateFormatter().format(d);
  }
}

/** `instant`'s local time of day under `format`, whatever the window's own format. */
export function formatTimeAs(format: TimeFormat, instant?: number | null): string {
  if (absent(instant)) return "—";
  return timeFormatter(format).format(new Date(instant));
}

const state = {
  date: "system" as DateFormat,
  time: "system" as TimeFormat,
  version: 0,
};
const subscribers = new Set<() => void>();

export function applyDateTimeSettings(record: SettingsRecord): void {
  const date = normalizeDateFormat(record.dateFormat);
  const time = normalizeTimeFormat(record.timeFormat);
  if (date === state.date && time === state.time) return;
  state.date = date;
  state.time = time;
  state.version += 1;
  for (const fn of [...subscribers]) fn();
}

export function subscribeDateFormats(fn: () => void): () => void {
  subscribers.add(fn);
  return () => {
    subscribers.delete(fn);
  };
}

/** The time format setting as applied, for controls that follow it (such as a 12-hour field). */
export function timeFormatSetting(): TimeFormat {
  return state.time;
}

export function dateFormatVersion(): number {
  return state.version;
}

export function formatDate(instant?: number | null): string {
  return formatDateAs(state.date, instant);
}

export function formatTime(instant?: number | null): string {
  return formatTimeAs(state.time, instant);
}

export function formatDateTime(instant?: number | null): string {
  if (absent(instant)) return "—";
  return `${formatDate(instant)} ${formatTime(instant)}`;
}
