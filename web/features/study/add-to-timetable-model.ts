// Adding a subject's weekly classes, without the view: the first row's guess,
// the rows' copies, the overlaps, the week preview's geometry, and the undo
// of an addition.
import {
  deleteTerm,
  deleteTimetableEntry,
  listTimetableEntries,
  type StudyTerm,
  type TimeSlot,
  type TimetableBatchResult,
  type TimetableEntry,
  updateTerm,
  type WeekParity,
} from "./client";
import { mondayIndex } from "./dates";
import { nextFullHour } from "./reminders";
import { classSpan, classTimeProblem, type ClassTime, classesOverlap, minuteText, parseClassTime } from "./timetable";

export type Weeks = "every" | "A" | "B";
export type ClassTimeRow = { key: number; weekday: number; start: string; end: string; weeks: Weeks };

export type TimetableAddResult = {
  summary: { count: number; first: number; last: number } | null;
  entries: TimetableEntry[];
  createdTermId: string | null;
  switchedTerm: { term: StudyTerm } | null;
};

/** The first row: the opener's time, else a guess from the most recently changed classes. */
export function firstRow(
  initial: { weekday: number; startMinute: number; endMinute: number } | null,
  entries: readonly TimetableEntry[],
  slots: readonly TimeSlot[],
  subjectId: string | null,
  now: number,
): Omit<ClassTimeRow, "key"> {
  if (initial) return { weekday: initial.weekday, start: minuteText(initial.startMinute), end: minuteText(initial.endMinute), weeks: "every" };
  const latest = (list: readonly TimetableEntry[]) => list.reduce<TimetableEntry | null>((best, e) => (best === null || e.updatedAt > best.updatedAt ? e : best), null);
  const recent = latest(entries);
  const recentSpan = recent ? classSpan(recent, slots) : null;
  const d = recentSpan ? recentSpan.end - recentSpan.start : 45;
  const ownRecent = latest(entries.filter((e) => e.subjectId === subjectId));
  const ownSpan = ownRecent ? classSpan(ownRecent, slots) : null;
  let start: number;
  if (ownSpan) start = ownSpan.end;
  else {
    const hour = new Date(nextFullHour(now));
    const minute = hour.getHours() * 60;
    start = minute >= 7 * 60 && minute <= 18 * 60 ? minute : 8 * 60;
  }
  if (start + d > 1440) start = 1440 - d;
  const today = mondayIndex(now);
  const weekday = recent ? recent.weekday : today >= 4 ? 0 : today + 1;
  return { weekday, start: minuteText(start), end: minuteText(start + d), weeks: "every" };
}

/** The weekday after `day`: Friday leads to Monday, Saturday to Sunday, Sunday to Monday. */
export function nextWeekday(day: number): number {
  if (day === 4 || day === 6) return 0;
  return day + 1;
}

const parityOf = (weeks: Weeks): WeekParity | null => (weeks === "every" ? null : weeks);

/** A row that reads, as a class time; none while it has a problem. */
export function rowTime(row: ClassTimeRow): ClassTime | null {
  if (classTimeProblem(row.start, row.end)) return null;
  return { weekday: row.weekday, start: parseClassTime(row.start)!, end: parseClassTime(row.end, true)!, parity: parityOf(row.weeks) };
}

export function sameTime(a: ClassTimeRow, b: ClassTimeRow): boolean {
  return a.start.trim() === b.start.trim() && a.end.trim() === b.end.trim() && a.weeks === b.weeks;
}

export type OverlapLine = { key: number; row: ClassTime; names: string[]; others: number[] };

/** For each readable row, the semester's classes and the other rows it overlaps. */
export function overlapLines(rows: readonly ClassTimeRow[], existing: readonly { name: string; time: ClassTime }[]): OverlapLine[] {
  const times = rows.map(rowTime);
  const lines: OverlapLine[] = [];
  times.forEach((time, i) => {
    if (!time) return;
    const names = existing.filter((e) => classesOverlap(time, e.time)).map((e) => e.name);
    const others = times.flatMap((other, j) => (j !== i && other && classesOverlap(time, other) ? [j + 1] : []));
    if (names.length > 0 || others.length > 0) lines.push({ key: rows[i].key, row: time, names, others });
  });
  return lines;
}

export const PREVIEW_HOUR_PX = 14;

/** The hours the preview shows: from 07:00 or earlier to 19:00 or later, whole hours. */
export function previewHours(times: readonly { start: number; end: number }[]): { from: number; to: number } {
  const earliest = Math.min(7 * 60, ...times.map((x) => x.start));
  const latest = Math.max(19 * 60, ...times.map((x) => x.end));
  return { from: Math.floor(earliest / 60), to: Math.ceil(latest / 60) };
}

export function previewShows(parity: WeekParity | null, preview: WeekParity, abOn: boolean): boolean {
  return !abOn || parity === null || parity === preview;
}

/** Undoes an addition as far as it goes; answers the part left, with the failure, or nothing when all is undone. */
export async function undoTimetableAdd(workspaceId: string, result: TimetableAddResult): Promise<{ rest: TimetableAddResult; error: unknown } | null> {
  const rest: TimetableAddResult = { ...result, entries: [...result.entries] };
  try {
    while (rest.entries.length > 0) {
      await deleteTimetableEntry(rest.entries[0].id);
      rest.entries.shift();
    }
    if (rest.createdTermId) {
      await deleteTerm(rest.createdTermId);
      rest.createdTermId = null;
    }
    if (rest.switchedTerm) {
      const { term } = rest.switchedTerm;
      const classes = await listTimetableEntries(workspaceId);
      const alternating = classes.some((e) => e.termId === term.id && e.weekParity !== null);
      if (!alternating) {
        await updateTerm({ id: term.id, name: term.name, startsOn: term.startsOn, endsOn: term.endsOn, alternatesWeeks: term.alternatesWeeks, weekAOffset: term.weekAOffset });
      }
      rest.switchedTerm = null;
    }
    return null;
  } catch (error) {
    return { rest, error };
  }
}

export function summaryOf(batch: TimetableBatchResult): TimetableAddResult["summary"] {
  if (batch.firstAt === null || batch.lastAt === null) return null;
  return { count: batch.sessionCount, first: batch.firstAt, last: batch.lastAt };
}
