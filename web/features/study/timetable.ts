// The weekly timetable's helpers: class times as typed and shown, the span of
// a class, overlaps between classes, and the semester to propose.
import { i18n } from "@/lib/i18n";
import type { StudyTerm, TimeSlot, TimetableEntry, WeekParity } from "./client";
import { addDays, mondayIndex } from "./dates";

const tr = (key: string, values?: Record<string, unknown>) => i18n.t(`study:${key}`, values) as string;
const two = (n: number) => String(n).padStart(2, "0");

/** Minutes of the day as "HH:MM". */
export function minuteText(minute: number): string {
  return `${two(Math.floor(minute / 60))}:${two(minute % 60)}`;
}

export function hoursText(start: number, end: number): string {
  return `${minuteText(start)}–${minuteText(end)}`;
}

/**
 * A class time as typed: "8:15", "08:15", "8h15", "8.15", "815", "0815",
 * "8" or "8h". 24:00 reads as 1440 only as an end.
 */
export function parseClassTime(text: string, asEnd = false): number | null {
  const s = text.trim().toLowerCase();
  let hours: number;
  let minutes: number;
  let m: RegExpExecArray | null;
  if ((m = /^(\d{1,2})[:h.](\d{2})$/.exec(s))) {
    hours = Number(m[1]);
    minutes = Number(m[2]);
  } else if ((m = /^(\d{1,2})(\d{2})$/.exec(s))) {
    hours = Number(m[1]);
    minutes = Number(m[2]);
  } else if ((m = /^(\d{1,2})h?$/.exec(s))) {
    hours = Number(m[1]);
    minutes = 0;
  } else {
    return null;
  }
  if (minutes > 59) return null;
  if (hours === 24 && minutes === 0) return asEnd ? 1440 : null;
  if (hours > 23) return null;
  return hours * 60 + minutes;
}

export type ClassTimeProblem = "both" | "start" | "end" | "order";

export function classTimeProblem(start: string, end: string): ClassTimeProblem | null {
  const s = parseClassTime(start);
  const e = parseClassTime(end, true);
  if (s === null && e === null) return "both";
  if (s === null) return "start";
  if (e === null) return "end";
  if (e <= s) return "order";
  return null;
}

export type Span = { start: number; end: number };

/** The class's own hours, else the earliest start and latest end of its slots. */
export function classSpan(entry: Pick<TimetableEntry, "startMinute" | "endMinute" | "slotIds">, slots: readonly TimeSlot[]): Span | null {
  if (entry.startMinute !== null && entry.endMinute !== null) return { start: entry.startMinute, end: entry.endMinute };
  const used = slots.filter((s) => entry.slotIds.includes(s.id));
  if (used.length === 0) return null;
  return { start: Math.min(...used.map((s) => s.startMinute)), end: Math.max(...used.map((s) => s.endMinute)) };
}

export function classTimeText(entry: Pick<TimetableEntry, "startMinute" | "endMinute" | "slotIds">, slots: readonly TimeSlot[]): string {
  if (entry.startMinute !== null && entry.endMinute !== null) return hoursText(entry.startMinute, entry.endMinute);
  const used = entry.slotIds.map((id) => slots.find((s) => s.id === id)).filter((s): s is TimeSlot => s !== undefined);
  if (used.length === 0) return tr("timetable.noPeriod");
  const span = classSpan(entry, slots)!;
  return `${used.map((s) => s.name).join(", ")} · ${hoursText(span.start, span.end)}`;
}

export function weeksText(parity: WeekParity | null): string {
  return parity ? tr("timetable.week", { parity }) : tr("timetable.everyWeek");
}

export type ClassTime = { weekday: number; start: number; end: number; parity: WeekParity | null };

export function classesOverlap(a: ClassTime, b: ClassTime): boolean {
  const meet = a.parity === null || b.parity === null || a.parity === b.parity;
  return a.weekday === b.weekday && a.start < b.end && b.start < a.end && meet;
}

export type SuggestedTerm = { season: "autumn" | "spring"; year: number; name: string; startsOn: number; endsOn: number };

function firstMondayOnOrAfter(year: number, month: number, day: number): number {
  const d = new Date(year, month, day).getTime();
  return addDays(d, (7 - mondayIndex(d)) % 7);
}

function candidate(season: "autumn" | "spring", year: number): SuggestedTerm {
  const startsOn = season === "autumn" ? firstMondayOnOrAfter(year, 8, 14) : firstMondayOnOrAfter(year, 1, 15);
  const endsOn = season === "autumn" ? new Date(year, 11, 24).getTime() : new Date(year, 4, 31).getTime();
  return { season, year, name: tr(`term.${season}`, { year }), startsOn, endsOn };
}

/** The first usual semester from `now` on that overlaps no dated semester, else the first one. */
export function suggestTerm(now: number, terms: readonly Pick<StudyTerm, "startsOn" | "endsOn">[]): SuggestedTerm {
  const d = new Date(now);
  const y = d.getFullYear();
  const june = new Date(y, 5, 1).getTime();
  const christmas = new Date(y, 11, 25).getTime();
  const list =
    now < june
      ? [candidate("spring", y), candidate("autumn", y), candidate("spring", y + 1), candidate("autumn", y + 1)]
      : now < christmas
        ? [candidate("autumn", y), candidate("spring", y + 1), candidate("autumn", y + 1), candidate("spring", y + 2)]
        : [candidate("spring", y + 1), candidate("autumn", y + 1), candidate("spring", y + 2), candidate("autumn", y + 2)];
  const overlaps = (c: SuggestedTerm) =>
    terms.some((t) => t.startsOn !== null && t.endsOn !== null && t.startsOn <= c.endsOn && t.endsOn >= c.startsOn);
  return list.find((c) => !overlaps(c)) ?? list[0];
}
