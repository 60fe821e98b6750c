// Whether a date falls in week A or week B of a semester that alternates
// weeks. Whole weeks off (Monday to Friday) do not count.
import type { DayOff, StudyTerm, TimetableEntry, WeekParity } from "./client";
import { addDays, DAY_MS, startOfDay, startOfWeek } from "./dates";

type Range = { start: number; end: number };

/** Days off as [first midnight, midnight after the last day), merged where they overlap or touch. */
export function mergedDaysOff(daysOff: readonly Pick<DayOff, "startsOn" | "endsOn">[]): Range[] {
  const ranges = daysOff.map((d) => ({ start: startOfDay(d.startsOn), end: addDays(d.endsOn, 1) })).sort((a, b) => a.start - b.start);
  const merged: Range[] = [];
  for (const r of ranges) {
    const last = merged[merged.length - 1];
    if (last && r.start <= last.end) last.end = Math.max(last.end, r.end);
    else merged.push({ ...r });
  }
  return merged;
}

function skipped(monday: number, ranges: readonly Range[]): boolean {
  const saturday = addDays(monday, 5);
  return ranges.some((r) => r.start <= monday && r.end >= saturday);
}

export function weekParityOf(term: StudyTerm, date: number, daysOff: readonly DayOff[]): WeekParity | null {
  if (term.startsOn === null || term.endsOn === null) return null;
  const w = startOfWeek(date);
  const s0 = startOfWeek(term.startsOn);
  if (w > term.endsOn || addDays(w, 7) <= term.startsOn) return null;
  const ranges = mergedDaysOff(daysOff.filter((d) => d.workspaceId === term.workspaceId));
  if (skipped(w, ranges)) return null;
  let skippedBefore = 0;
  for (let week = s0; week < w; week = addDays(week, 7)) if (skipped(week, ranges)) skippedBefore += 1;
  const n = Math.round((w - s0) / (7 * DAY_MS)) - skippedBefore + term.weekAOffset;
  return Math.abs(n) % 2 === 0 ? "A" : "B";
}

/** The letter to show for `date`, only where weeks A and B mean something. */
export function displayedParity(
  terms: readonly StudyTerm[],
  entries: readonly TimetableEntry[],
  date: number,
  daysOff: readonly DayOff[],
): WeekParity | null {
  for (const term of terms) {
    const parity = weekParityOf(term, date, daysOff);
    if (parity === null) continue;
    const meaningful = term.alternatesWeeks || entries.some((e) => e.termId === term.id && e.weekParity !== null);
    return meaningful ? parity : null;
  }
  return null;
}
