// Reads one typed line, in English or French, as a task or an event:
// "Revise maths tomorrow", "Physics lecture mon 10-12", "#phys lab report".
import type { EventType, StudySubject } from "./client";
import { addDays, atMinute, startOfDay } from "./dates";

export type QuickAddResult =
  | { nature: "task"; title: string; subjectId?: string; dueAt?: number; allDay: boolean }
  | { nature: "event"; title: string; subjectId?: string; eventType: EventType; startsAt: number; endsAt: number };

export type QuickAddOptions = { day?: number | null; now?: number };

/** Canonical decomposition, marks removed, lower case, no white space. */
export function foldForMatch(text: string): string {
  return text.normalize("NFD").replace(/\p{M}/gu, "").toLowerCase().replace(/\s+/gu, "");
}

const RELATIVE_DAYS: Record<string, number> = {
  today: 0,
  "aujourd'hui": 0,
  tomorrow: 1,
  demain: 1,
  "après-demain": 2,
  "apres-demain": 2,
};

const WEEKDAYS: Record<string, number> = {
  sunday: 0,
  dimanche: 0,
  monday: 1,
  lundi: 1,
  tuesday: 2,
  mardi: 2,
  wednesday: 3,
  mercredi: 3,
  thursday: 4,
  jeudi: 4,
  friday: 5,
  vendredi: 5,
  saturday: 6,
  samedi: 6,
};

const WEEKDAY_ABBREVIATIONS: Record<string, number> = { sun: 0, mon: 1, tue: 2, tues: 2, wed: 3, thu: 4, thur: 4, thurs: 4, fri: 5, sat: 6 };

const EXAM_WORDS = new Set(["exam", "exams", "examen", "examens", "test", "tests", "quiz", "quizz", "partiel", "partiels", "midterm", "midterms"]);
const LECTURE_WORDS = new Set(["lecture", "lectures", "class", "classes", "cours", "lesson", "lessons"]);

const TIME = /^(\d{1,2})(?:([:h])(\d{2})?)?(am|pm)?$/i;

type TimeParts = { hours: number; minutes: number; suffix: "am" | "pm" | null };

function timeParts(text: string): TimeParts | null {
  const m = TIME.exec(text);
  if (!m) return null;
  return { hours: Number(m[1]), minutes: m[3] === undefined ? 0 : Number(m[3]), suffix: m[4] ? (m[4].toLowerCase() as "am" | "pm") : null };
}

/** Minutes of the day, or null when the hour or minute is out of range. */
function timeValue({ hours, minutes, suffix }: TimeParts): number | null {
  let h = hours;
  if (suffix === "pm" && h < 12) h += 12;
  if (suffix === "am" && h === 12) h = 0;
  return h < 24 && minutes < 60 ? h * 60 + minutes : null;
}

/** A lone token is a time only with ":", "h", "am" or "pm": a bare "14" is not. */
export function readTime(token: string): number | null {
  if (!/[:h]|am|pm/i.test(token)) return null;
  const parts = timeParts(token);
  return parts ? timeValue(parts) : null;
}

export function readTimeRange(token: string): { start: number; end: number } | null {
  const m = /^([^-–]+)[-–]([^-–]+)$/.exec(token);
  if (!m) return null;
  const first = timeParts(m[1]);
  const second = timeParts(m[2]);
  if (!first || !second) return null;
  const end = timeValue(second);
  let start = timeValue(first);
  if (first.suffix === null && second.suffix !== null && end !== null) {
    const borrowed = timeValue({ ...first, suffix: second.suffix });
    if (borrowed !== null && borrowed < end) start = borrowed;
  }
  if (start === null || end === null || start >= end) return null;
  return { start, end };
}

function nextWeekday(today: number, weekday: number): number {
  return addDays(today, (weekday - new Date(today).getDay() + 7) % 7);
}

function readDayMonth(token: string, today: number): number | null {
  const m = /^(\d{1,2})\/(\d{1,2})(?:\/(\d{2}|\d{4}))?$/.exec(token);
  if (!m) return null;
  const day = Number(m[1]);
  const month = Number(m[2]) - 1;
  const givenYear = m[3] === undefined ? null : m[3].length === 2 ? 2000 + Number(m[3]) : Number(m[3]);
  const dated = (year: number) => {
    const d = new Date(year, month, day);
    return d.getFullYear() === year && d.getMonth() === month && d.getDate() === day ? d.getTime() : null;
  };
  if (givenYear !== null) return dated(givenYear);
  const thisYear = new Date(today).getFullYear();
  const found = dated(thisYear);
  if (found === null) return null;
  return found < today ? dated(thisYear + 1) : found;
}

/** The date a token names, counting from `today`; `next` decides an abbreviated weekday. */
export function readDate(token: string, next: string | undefined, today: number): number | null {
  const lower = token.toLowerCase().replace(/’/g, "'");
  if (lower in RELATIVE_DAYS) return addDays(today, RELATIVE_DAYS[lower]);
  if (lower in WEEKDAYS) return nextWeekday(today, WEEKDAYS[lower]);
  if (lower in WEEKDAY_ABBREVIATIONS) {
    const dates = next === undefined || next.startsWith("#") || readTime(next) !== null || readTimeRange(next) !== null;
    return dates ? nextWeekday(today, WEEKDAY_ABBREVIATIONS[lower]) : null;
  }
  return readDayMonth(token, today);
}

function findSubject(subjects: readonly StudySubject[], query: string): StudySubject | undefined {
  const folded = subjects.map((s) => ({ s, name: foldForMatch(s.name) }));
  const hit = folded.find((f) => f.name.startsWith(query));
  if (hit) return hit.s;
  if (query.endsWith("s") && query.length - 1 >= 2) {
    const singular = query.slice(0, -1);
    return folded.find((f) => f.name.startsWith(singular))?.s;
  }
  return undefined;
}

export function parseQuickAdd(text: string, subjects: readonly StudySubject[], options: QuickAddOptions = {}): QuickAddResult {
  const now = options.now ?? Date.now();
  const today = startOfDay(now);
  const tokens = text.trim().split(/\s+/u).filter((t) => t !== "");
  const words: string[] = [];
  let subjectId: string | undefined;
  let date: number | null = null;
  let range: { start: number; end: number } | null = null;
  let time: number | null = null;

  tokens.forEach((token, i) => {
    if (subjectId === undefined && token.startsWith("#") && token.length > 1) {
      const subject = findSubject(subjects, foldForMatch(token.slice(1)));
      if (subject) {
        subjectId = subject.id;
        return;
      }
    }
    if (date === null) {
      const found = readDate(token, tokens[i + 1], today);
      if (found !== null) {
        date = found;
        return;
      }
    }
    if (range === null && time === null) {
      range = readTimeRange(token);
      if (range !== null) return;
      time = readTime(token);
      if (time !== null) return;
    }
    words.push(token);
  });

  const title = words.join(" ");
  const given = date as number | null;
  const selected = options.day === null || options.day === undefined ? null : startOfDay(options.day);
  const reference = given ?? selected;
  const base: { title: string; subjectId?: string } = subjectId === undefined ? { title } : { title, subjectId };
  const span = range as { start: number; end: number } | null;
  if (span) {
    const folded = words.map(foldForMatch);
    const eventType: EventType = folded.some((w) => EXAM_WORDS.has(w)) ? "exam" : folded.some((w) => LECTURE_WORDS.has(w)) ? "lecture" : "other";
    const day = reference ?? today;
    return { nature: "event", ...base, eventType, startsAt: atMinute(day, span.start), endsAt: atMinute(day, span.end) };
  }
  const at = time as number | null;
  if (at !== null) {
    let dueAt = atMinute(reference ?? today, at);
    if (reference === null && dueAt <= now) dueAt = atMinute(addDays(today, 1), at);
    return { nature: "task", ...base, dueAt, allDay: false };
  }
  if (reference !== null) return { nature: "task", ...base, dueAt: reference, allDay: true };
  return { nature: "task", ...base, allDay: false };
}
