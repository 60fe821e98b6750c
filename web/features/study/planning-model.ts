// What the planning page reasons about apart from drawing: its layouts and
// their ranges, moving through them, the entries of each day and the exams
// and tasks that hang under a class of their subject.
import type { StudyAssignment, StudyEvent } from "./client";
import { occurrenceKey } from "./client";
import { addDays, dayKey, startOfDay, startOfWeek } from "./dates";

export const PLANNING_LAYOUTS = ["month", "week", "agenda", "list"] as const;
export type PlanningLayout = (typeof PLANNING_LAYOUTS)[number];
export const LAYOUT_LETTERS: Record<PlanningLayout, string> = { month: "M", week: "W", agenda: "A", list: "L" };
export const LAYOUT_KEY = "quorvane.planning.layout";
export const AGENDA_DAYS = 30;
export const LIST_DAYS = 14;

export function isCalendarLayout(layout: PlanningLayout): boolean {
  return layout !== "list";
}

export function readPlanningLayout(): PlanningLayout {
  try {
    const stored = window.localStorage.getItem(LAYOUT_KEY);
    return (PLANNING_LAYOUTS as readonly string[]).includes(stored ?? "") ? (stored as PlanningLayout) : "month";
  } catch {
    return "month";
  }
}

export function storePlanningLayout(layout: PlanningLayout): void {
  try {
    window.localStorage.setItem(LAYOUT_KEY, layout);
  } catch {
    /* the layout is only a preference */
  }
}

// Another view may ask the planning to open on a date; the page takes it once.
let pendingAnchor: number | null = null;

export function setPendingPlanningDate(date: number): void {
  pendingAnchor = date;
}

export function takePendingPlanningDate(): number | null {
  const date = pendingAnchor;
  pendingAnchor = null;
  return date;
}

export type PlanningRange = { start: number; end: number; days: number };

function firstOfMonth(x: number): number {
  const d = new Date(x);
  return new Date(d.getFullYear(), d.getMonth(), 1).getTime();
}

/** The shown and fetched window [start, end). */
export function planningRange(layout: PlanningLayout, anchor: number, now: number = Date.now()): PlanningRange {
  const span = (start: number, days: number) => ({ start, end: addDays(start, days), days });
  switch (layout) {
    case "week":
      return span(startOfWeek(anchor), 7);
    case "agenda":
      return span(startOfDay(anchor), AGENDA_DAYS);
    case "list":
      return span(startOfDay(now), LIST_DAYS);
    case "month":
      return span(startOfWeek(firstOfMonth(anchor)), 42);
  }
}

/** The anchor one step back (-1) or forward (+1); the list does not move. */
export function stepAnchor(layout: PlanningLayout, anchor: number, direction: -1 | 1): number {
  switch (layout) {
    case "month": {
      const d = new Date(anchor);
      return new Date(d.getFullYear(), d.getMonth() + direction, 1).getTime();
    }
    case "week":
      return addDays(anchor, 7 * direction);
    case "agenda":
      return addDays(anchor, AGENDA_DAYS * direction);
    case "list":
      return anchor;
  }
}

/** Today when it lies in the newly shown range (the calendar month for month), else its first day. */
export function selectedDayAfterStep(layout: PlanningLayout, anchor: number, now: number): number {
  const today = startOfDay(now);
  if (layout === "month") {
    const first = firstOfMonth(anchor);
    const next = new Date(new Date(first).getFullYear(), new Date(first).getMonth() + 1, 1).getTime();
    return today >= first && today < next ? today : first;
  }
  const range = planningRange(layout, anchor, now);
  return today >= range.start && today < range.end ? today : range.start;
}

export type PlanningEntry = { kind: "event"; occurrence: StudyEvent } | { kind: "task"; task: StudyAssignment };

export function entryTime(e: PlanningEntry): number {
  return e.kind === "event" ? e.occurrence.startsAt : (e.task.dueAt ?? 0);
}

export function entryAllDay(e: PlanningEntry): boolean {
  return e.kind === "event" ? e.occurrence.allDay : e.task.allDay;
}

export function entryKey(e: PlanningEntry): string {
  return e.kind === "event" ? occurrenceKey(e.occurrence) : `task:${e.task.id}`;
}

function entryRank(e: PlanningEntry): number {
  if (!entryAllDay(e)) return 2;
  return e.kind === "event" ? 0 : 1;
}

export function byRankThenTime(a: PlanningEntry, b: PlanningEntry): number {
  return entryRank(a) - entryRank(b) || entryTime(a) - entryTime(b);
}

export function buildEntriesByDay(occurrences: readonly StudyEvent[], tasks: readonly StudyAssignment[]): Map<string, PlanningEntry[]> {
  const byDay = new Map<string, PlanningEntry[]>();
  const put = (day: number, entry: PlanningEntry) => {
    const key = dayKey(day);
    const list = byDay.get(key);
    if (list) list.push(entry);
    else byDay.set(key, [entry]);
  };
  for (const o of occurrences) {
    const entry: PlanningEntry = { kind: "event", occurrence: o };
    if (!o.allDay || o.endsAt === null || o.endsAt <= o.startsAt) {
      put(o.startsAt, entry);
      continue;
    }
    // A day whose midnight is the end still shows it.
    for (let day = startOfDay(o.startsAt), n = 0; day <= o.endsAt && n < 400; day = addDays(day, 1), n++) put(day, entry);
  }
  for (const t of tasks) if (t.dueAt !== null) put(t.dueAt, { kind: "task", task: t });
  for (const list of byDay.values()) list.sort(byRankThenTime);
  return byDay;
}

/** Whether two entries show the same record. */
export function sameEntry(a: PlanningEntry, b: PlanningEntry): boolean {
  return a.kind === "event" ? b.kind === "event" && a.occurrence === b.occurrence : b.kind === "task" && a.task === b.task;
}

export function sameEntries(a: readonly PlanningEntry[], b: readonly PlanningEntry[]): boolean {
  return a === b || (a.length === b.length && a.every((e, i) => sameEntry(e, b[i])));
}

/**
 * `next`, with each day that shows the same records as in `held` given back
 * as held, so that only the days that changed are drawn again.
 */
export function keepSameDays(held: ReadonlyMap<string, PlanningEntry[]>, next: Map<string, PlanningEntry[]>): Map<string, PlanningEntry[]> {
  for (const [key, list] of next) {
    const old = held.get(key);
    if (old && sameEntries(old, list)) next.set(key, old);
  }
  return next;
}

/** A class that exams and tasks of its subject can hang under. */
export function isCourse(o: StudyEvent): boolean {
  return o.eventType === "lecture" && o.occurrence_status !== "cancelled" && !o.allDay && o.endsAt !== null && o.endsAt > o.startsAt;
}

export type Attachments = { byCourse: Map<string, PlanningEntry[]>; attached: Set<string> };

export function attachToCourses(occurrences: readonly StudyEvent[], tasks: readonly StudyAssignment[]): Attachments {
  const courses = new Map<string, StudyEvent[]>();
  for (const o of occurrences) {
    if (!isCourse(o) || o.subjectId === null) continue;
    const key = `${o.subjectId}\u0000${dayKey(o.startsAt)}`;
    const list = courses.get(key);
    if (list) list.push(o);
    else courses.set(key, [o]);
  }
  for (const list of courses.values()) list.sort((a, b) => a.startsAt - b.startsAt);

  const byCourse = new Map<string, PlanningEntry[]>();
  const attached = new Set<string>();
  const hang = (entry: PlanningEntry, subjectId: string | null) => {
    if (subjectId === null) return;
    const time = entryTime(entry);
    const day = courses.get(`${subjectId}\u0000${dayKey(time)}`);
    if (!day) return;
    const course = entryAllDay(entry) ? day[0] : (day.find((c) => c.startsAt <= time && time < (c.endsAt as number)) ?? day[0]);
    const key = occurrenceKey(course);
    const list = byCourse.get(key);
    if (list) list.push(entry);
    else byCourse.set(key, [entry]);
    attached.add(entryKey(entry));
  };
  for (const o of occurrences) if (o.eventType === "exam" && o.occurrence_status !== "cancelled") hang({ kind: "event", occurrence: o }, o.subjectId);
  for (const t of tasks) if (t.dueAt !== null) hang({ kind: "task", task: t }, t.subjectId);
  for (const list of byCourse.values()) list.sort((a, b) => Number(entryAllDay(b)) - Number(entryAllDay(a)) || entryTime(a) - entryTime(b));
  return { byCourse, attached };
}

/** What the planning shows: its layout, the day its range is built around, and the selected day. */
export type PlanningView = { layout: PlanningLayout; anchor: number; selected: number };

export type PlanningViewAction =
  | { type: "layout"; layout: PlanningLayout }
  | { type: "today"; now: number }
  | { type: "step"; direction: -1 | 1; now: number }
  | { type: "select"; day: number };

/** The view a planning opens on: a date handed over by another view, else today. */
export function initialPlanningView(layout: PlanningLayout, pending: number | null, now: number): PlanningView {
  const at = pending ?? now;
  return { layout, anchor: at, selected: startOfDay(at) };
}

export function planningViewReducer(view: PlanningView, action: PlanningViewAction): PlanningView {
  switch (action.type) {
    case "layout":
      // The new layout opens on the selected day.
      return { ...view, layout: action.layout, anchor: view.selected };
    case "today":
      return { ...view, anchor: action.now, selected: startOfDay(action.now) };
    case "step": {
      if (!isCalendarLayout(view.layout)) return view;
      const anchor = stepAnchor(view.layout, view.anchor, action.direction);
      return { ...view, anchor, selected: selectedDayAfterStep(view.layout, anchor, action.now) };
    }
    case "select":
      return view.selected === action.day ? view : { ...view, selected: action.day };
  }
}

/** What a single key does in the planning. */
export type PlanningCommand =
  | { type: "quickAdd" }
  | { type: "newItem" }
  | { type: "layout"; layout: PlanningLayout }
  | { type: "search" }
  | { type: "today" }
  | { type: "step"; direction: -1 | 1 };

export const PLANNING_KEYS = ["n", "N", "m", "w", "a", "l", "/", "t", "ArrowLeft", "ArrowRight"] as const;

/** The command of a key in `layout`; today and the arrows work in the calendar layouts only. */
export function planningKeyCommand(key: string, layout: PlanningLayout): PlanningCommand | null {
  switch (key) {
    case "n":
      return { type: "quickAdd" };
    case "N":
      return { type: "newItem" };
    case "m":
      return { type: "layout", layout: "month" };
    case "w":
      return { type: "layout", layout: "week" };
    case "a":
      return { type: "layout", layout: "agenda" };
    case "l":
      return { type: "layout", layout: "list" };
    case "/":
      return { type: "search" };
  }
  if (!isCalendarLayout(layout)) return null;
  if (key === "t") return { type: "today" };
  if (key === "ArrowLeft" || key === "ArrowRight") return { type: "step", direction: key === "ArrowLeft" ? -1 : 1 };
  return null;
}
