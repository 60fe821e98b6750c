// Local-time dates of the study views: days are local midnights, weeks start
// on Monday, and the countdown texts between two instants.
import { i18n } from "@/lib/i18n";

export const DAY_MS = 86_400_000;
export const MINUTE_MS = 60_000;

export function startOfDay(x: number): number {
  const d = new Date(x);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
}

/** Local midnight of the date `n` days later, whatever the length of the days between. */
export function addDays(date: number, n: number): number {
  const d = new Date(date);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate() + n).getTime();
}

export function mondayIndex(x: number): number {
  return (new Date(x).getDay() + 6) % 7;
}

export function startOfWeek(date: number): number {
  return addDays(date, -mondayIndex(date));
}

/** `instant`'s hours and minutes on the calendar date of `date`. */
export function withDateOf(instant: number, date: number): number {
  const t = new Date(instant);
  const d = new Date(date);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate(), t.getHours(), t.getMinutes()).getTime();
}

const pad = (n: number) => String(n).padStart(2, "0");

export function dayKey(x: number): string {
  const d = new Date(x);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

export function isMidnightAllDay(allDay: boolean, t: number | null | undefined): boolean {
  return allDay && t !== null && t !== undefined && startOfDay(t) === t;
}

/** Minutes since local midnight. */
export function minuteOfDay(x: number): number {
  const d = new Date(x);
  return d.getHours() * 60 + d.getMinutes();
}

/** The instant `minute` minutes into the local day of `day` (1440 is the next midnight). */
export function atMinute(day: number, minute: number): number {
  const d = new Date(day);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate(), 0, minute).getTime();
}

export function interfaceLocale(): string {
  const locale = i18n.t("common:locale");
  return typeof locale === "string" && locale !== "locale" ? locale : "en-GB";
}

const formatters = new Map<string, Intl.DateTimeFormat>();

export function localeFormatter(options: Intl.DateTimeFormatOptions): Intl.DateTimeFormat {
  const locale = interfaceLocale();
  const key = `${locale}\u0000${JSON.stringify(options)}`;
  let found = formatters.get(key);
  if (!found) {
    found = new Intl.DateTimeFormat(locale, options);
    formatters.set(key, found);
  }
  return found;
}

// 1 January 2024 was a Monday.
const MONDAY = new Date(2024, 0, 1).getTime();

export function weekdayNames(width: "short" | "long" | "narrow" = "short"): string[] {
  const f = localeFormatter({ weekday: width });
  return Array.from({ length: 7 }, (_, i) => f.format(addDays(MONDAY, i)));
}

export function formatDayLong(d: number): string {
  return localeFormatter({ weekday: "long", day: "2-digit", month: "long" }).format(d);
}

export function formatDayShort(d: number): string {
  return localeFormatter({ weekday: "short", day: "numeric", month: "short" }).format(d);
}

export function formatMonthYear(d: number): string {
  return localeFormatter({ month: "long", year: "numeric" }).format(d);
}

const tr = (key: string, values?: Record<string, unknown>) => i18n.t(`study:${key}`, values) as string;

/** Days between the two instants' dates: "Today", "Tomorrow", "In 3 days"… */
export function formatDayCountdown(at: number, reference: number): string {
  const n = Math.round((startOfDay(at) - startOfDay(reference)) / DAY_MS);
  if (n === 0) return tr("countdown.today");
  if (n === 1) return tr("countdown.tomorrow");
  if (n === -1) return tr("countdown.yesterday");
  if (n > 1) return tr("countdown.inDays", { count: n });
  return tr("countdown.daysAgo", { count: -n });
}

/** "now", "in 5 min", "3 h ago", then the day texts from a day on. */
export function formatCountdown(at: number, now: number): string {
  const d = at - now;
  // Under a whole minute either way is "now"; 30 s would round up to 1 min.
  const exact = Math.abs(d) / MINUTE_MS;
  if (exact < 1) return tr("countdown.now");
  const m = Math.round(exact);
  if (m < 60) return d >= 0 ? tr("countdown.inMinutes", { count: m }) : tr("countdown.minutesAgo", { count: m });
  const h = Math.round(m / 60);
  if (h < 24) return d >= 0 ? tr("countdown.inHours", { count: h }) : tr("countdown.hoursAgo", { count: h });
  return formatDayCountdown(at, now).toLocaleLowerCase(interfaceLocale());
}
