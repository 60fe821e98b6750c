// The geometry of the week grid: the lanes of overlapping items in a day,
// the class under an instant, and the arithmetic of the move and create
// gestures. Positions are minutes from the day's midnight.
import type { StudyAssignment, StudyEvent } from "./client";
import { addDays, atMinute, MINUTE_MS, withDateOf } from "./dates";
import { entryKey, isCourse, type PlanningEntry } from "./planning-model";

export const HOUR_PX = 44;
export const DAY_PX = 24 * HOUR_PX;
export const INITIAL_SCROLL_PX = 7 * HOUR_PX;
export const MOVE_SNAP = 15;
export const CREATE_SNAP = 30;
export const DRAG_THRESHOLD_PX = 4;
export const MIN_BLOCK_PX = 18;
export const ATTACHED_LINE_PX = 15;
export const SHORTEST_SPAN_MIN = 30;
export const FALLBACK_GRID_WIDTH = 700;

export const minutesToPx = (minutes: number) => (minutes * HOUR_PX) / 60;
export const pxToMinutes = (px: number) => (px / HOUR_PX) * 60;

export type PlacedEntry = { entry: PlanningEntry; top: number; height: number; lane: number; lanes: number };

function interval(entry: PlanningEntry, midnight: number, next: number): [number, number] {
  if (entry.kind === "task") {
    const due = entry.task.dueAt ?? midnight;
    const t = Math.min(Math.max(due, midnight), next - SHORTEST_SPAN_MIN * MINUTE_MS);
    return [t, t + SHORTEST_SPAN_MIN * MINUTE_MS];
  }
  const o = entry.occurrence;
  const end = Math.max(o.endsAt ?? o.startsAt, o.startsAt + SHORTEST_SPAN_MIN * MINUTE_MS);
  return [Math.max(o.startsAt, midnight), Math.min(end, next)];
}

/** Side-by-side lanes for the entries of one day; a cluster ends where nothing overlaps it. */
export function layoutDayLanes(entries: readonly PlanningEntry[], day: number): PlacedEntry[] {
  const midnight = atMinute(day, 0);
  const next = addDays(day, 1);
  const spans = entries
    .map((entry) => {
      const [start, end] = interval(entry, midnight, next);
      return { entry, start, end };
    })
    .filter((s) => s.end > s.start)
    .sort((a, b) => a.start - b.start || b.end - a.end);

  const placed: PlacedEntry[] = [];
  let cluster: { span: (typeof spans)[number]; placed: PlacedEntry }[] = [];
  let clusterEnd = -Infinity;
  const close = () => {
    const lanes = Math.max(1, ...cluster.map((c) => c.placed.lane + 1));
    for (const c of cluster) c.placed.lanes = lanes;
    cluster = [];
  };
  for (const span of spans) {
    if (cluster.length > 0 && span.start >= clusterEnd) close();
    const used = new Set(cluster.filter((c) => c.span.end > span.start).map((c) => c.placed.lane));
    let lane = 0;
    while (used.has(lane)) lane += 1;
    const p: PlacedEntry = { entry: span.entry, top: (span.start - midnight) / MINUTE_MS, height: (span.end - span.start) / MINUTE_MS, lane, lanes: 1 };
    placed.push(p);
    cluster.push({ span, placed: p });
    clusterEnd = cluster.length === 1 ? span.end : Math.max(clusterEnd, span.end);
  }
  if (cluster.length > 0) close();
  return placed;
}

/** The class that covers `instant`, the latest to start when several do. */
export function courseAt(instant: number, occurrences: readonly StudyEvent[]): StudyEvent | undefined {
  let found: StudyEvent | undefined;
  for (const o of occurrences) {
    if (!isCourse(o) || o.startsAt > instant || instant >= (o.endsAt as number)) continue;
    if (!found || o.startsAt > found.startsAt) found = o;
  }
  return found;
}

export type DayColumn = { classes: PlacedEntry[]; front: PlacedEntry[] };

/** The timed items of one day: classes at the back, the rest not hung under a class in front. */
export function dayColumn(day: number, occurrences: readonly StudyEvent[], tasks: readonly StudyAssignment[], attached: ReadonlySet<string>): DayColumn {
  const midnight = atMinute(day, 0);
  const next = addDays(day, 1);
  // An end is exclusive: what ends at this midnight belongs to the day before.
  const touching = occurrences.filter((o) => !o.allDay && o.startsAt < next && (o.startsAt >= midnight || (o.endsAt ?? o.startsAt) > midnight));
  const classes = touching.filter(isCourse).map((occurrence): PlanningEntry => ({ kind: "event", occurrence }));
  const others: PlanningEntry[] = [
    ...touching.filter((o) => !isCourse(o)).map((occurrence): PlanningEntry => ({ kind: "event", occurrence })),
    ...tasks.filter((t) => !t.allDay && t.dueAt !== null && t.dueAt >= midnight && t.dueAt < next).map((task): PlanningEntry => ({ kind: "task", task })),
  ].filter((e) => !attached.has(entryKey(e)));
  return { classes: layoutDayLanes(classes, day), front: layoutDayLanes(others, day) };
}

/** How many 15-px lines of attached items fit in a class block `blockPx` tall. */
export function attachedLinesFit(blockPx: number): number {
  return Math.max(0, Math.floor((blockPx - (blockPx > 44 ? 30 : 17) - 2) / ATTACHED_LINE_PX));
}

/** Which attached items a block lists, and how many the "+" button holds. */
export function attachedShown(count: number, blockPx: number): { listed: number; more: number } {
  const lines = attachedLinesFit(blockPx);
  if (count <= lines) return { listed: count, more: 0 };
  const listed = Math.max(0, lines - 1);
  return { listed, more: count - listed };
}

export function blockHeightPx(minutes: number): number {
  return Math.max(MIN_BLOCK_PX, minutesToPx(minutes) - 1);
}

/** The day and minute shifts of a move gesture, the target day kept within the week. */
export function moveShift(dx: number, dy: number, gridWidth: number, dayIndex: number): { dayShift: number; minuteShift: number } {
  const column = (gridWidth > 0 ? gridWidth : FALLBACK_GRID_WIDTH) / 7;
  const raw = Math.round(dx / column);
  const dayShift = Math.min(6 - dayIndex, Math.max(-dayIndex, raw));
  const minuteShift = Math.round(pxToMinutes(dy) / MOVE_SNAP) * MOVE_SNAP;
  return { dayShift: dayShift === 0 ? 0 : dayShift, minuteShift: minuteShift === 0 ? 0 : minuteShift };
}

export function movedPastThreshold(dx: number, dy: number): boolean {
  return Math.hypot(dx, dy) > DRAG_THRESHOLD_PX;
}

/** The new instant of an item moved by whole days and minutes, its time of day kept across days. */
export function movedInstant(time: number, dayShift: number, minuteShift: number): number {
  const shifted = time + minuteShift * MINUTE_MS;
  return withDateOf(shifted, addDays(shifted, dayShift));
}

/** The pointer's minute in the day column, held within the day. */
export function pointerMinute(y: number, gridTop: number): number {
  return Math.min(1440, Math.max(0, pxToMinutes(y - gridTop)));
}

export const createAnchor = (minute: number) => Math.floor(minute / CREATE_SNAP) * CREATE_SNAP;
export const createCurrent = (minute: number) => Math.round(minute / CREATE_SNAP) * CREATE_SNAP;

/** The span a create gesture ends with, in minutes of its day. */
export function createSpan(anchor: number, current: number): { start: number; end: number } {
  const lo = Math.min(anchor, current);
  const hi = Math.max(anchor, current);
  const end = Math.min(1440, hi - lo >= CREATE_SNAP ? hi : lo + 60);
  return { start: Math.min(lo, end - CREATE_SNAP), end };
}

/** Whether a class block covers `minute` of the day: a drag there makes an event, not a class. */
export function onClass(minute: number, classes: readonly PlacedEntry[]): boolean {
  return classes.some((c) => c.top <= minute && minute < c.top + c.height);
}
