// Repeat rules as the item editor edits them: frequency changes, the interval
// held within 1..365, weekdays, the last day, and a rule moved with its series.
import type { Recurrence } from "./client";
import { mondayIndex } from "./dates";

export type Frequency = Recurrence["freq"];
export const MAX_INTERVAL = 365;

/** The rule after choosing `freq` (none removes it); interval, until and skipped dates stay. */
export function withFrequency(rule: Recurrence | null, freq: Frequency | null, start: number | null): Recurrence | null {
  if (freq === null) return null;
  const weekdays =
    freq !== "weekly" ? [] : rule && rule.weekdays.length > 0 ? [...rule.weekdays] : [start === null ? 0 : mondayIndex(start)];
  return { freq, interval: rule?.interval ?? 1, weekdays, until: rule?.until ?? null, except: rule ? [...rule.except] : [] };
}

/** A typed interval, rounded and kept within 1..365; unreadable gives 1. */
export function readInterval(text: string): number {
  const n = Number(text.trim());
  if (text.trim() === "" || !Number.isFinite(n)) return 1;
  return Math.min(MAX_INTERVAL, Math.max(1, Math.round(n)));
}

/** Adds or removes a weekday; the last one stays. */
export function toggledWeekday(rule: Recurrence, day: number): Recurrence {
  const has = rule.weekdays.includes(day);
  if (has && rule.weekdays.length === 1) return rule;
  const weekdays = has ? rule.weekdays.filter((d) => d !== day) : [...rule.weekdays, day].sort((a, b) => a - b);
  return { ...rule, weekdays };
}

/** The last moment of a local day, as the rule's end. */
export function untilEndOf(day: number): number {
  const d = new Date(day);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate(), 23, 59, 59, 999).getTime();
}

/** The rule of a series whose start moves by `d` ms: its end and skipped dates move with it. */
export function shiftSeries(rule: Recurrence, d: number): Recurrence {
  return { ...rule, until: rule.until === null ? null : rule.until + d, except: rule.except.map((x) => x + d) };
}

const ruleText = (r: Recurrence | null) => JSON.stringify(r && { freq: r.freq, interval: r.interval, weekdays: r.weekdays, until: r.until, except: r.except });

/** Compared as their JSON text, keys in one order. */
export function sameRule(a: Recurrence | null, b: Recurrence | null): boolean {
  return ruleText(a) === ruleText(b);
}
