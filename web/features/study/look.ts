// How study items look wherever they are shown: the subject palette, colours
// drawn from stored ARGB values, priorities and the deadline buckets.
import { argbChannels } from "@/lib/argb";
import type { StudyAssignment } from "./client";
import { addDays, startOfDay, startOfWeek } from "./dates";

export type PaletteColour = { name: "default" | "blue" | "purple" | "pink" | "red" | "orange" | "yellow" | "green"; value: number };

export const SUBJECT_PALETTE: readonly PaletteColour[] = [
  { name: "default", value: 0 },
  { name: "blue", value: 4280517602 },
  { name: "purple", value: 4288310743 },
  { name: "pink", value: 4293023137 },
  { name: "red", value: 4292960857 },
  { name: "orange", value: 4292440845 },
  { name: "yellow", value: 4292848385 },
  { name: "green", value: 4283280282 },
];

const NO_COLOUR = "#6f6f6f";

/** The colour itself; an alpha byte of 0 counts as opaque, so stored RGB-only values show. */
export function colourCss(argb?: number | null): string {
  if (!argb) return NO_COLOUR;
  const v = argb >>> 0;
  const [r, g, b] = argbChannels(v);
  const alpha = v >>> 24;
  return `rgba(${r}, ${g}, ${b}, ${alpha === 0 ? 1 : Number((alpha / 255).toFixed(3))})`;
}

/** The colour's hue at `alpha`, for backgrounds; the stored alpha is ignored. */
export function colourTint(argb?: number | null, alpha = 0.18): string {
  if (!argb) return `rgba(111, 111, 111, ${alpha})`;
  const [r, g, b] = argbChannels(argb);
  return `rgba(${r}, ${g}, ${b}, ${alpha})`;
}

export const PRIORITY_NAMES = ["lowest", "low", "normal", "high", "urgent"] as const;
export const NORMAL_PRIORITY = 2;

export function priorityName(priority: number): (typeof PRIORITY_NAMES)[number] {
  return PRIORITY_NAMES[Math.min(4, Math.max(0, Math.round(priority)))];
}

export const PRIORITY_DOT: readonly string[] = ["bg-muted-foreground/60", "bg-primary", "bg-muted-foreground", "bg-warning", "bg-destructive"];

export const DEADLINE_BUCKETS = ["overdue", "today", "week", "next_week", "later", "undated"] as const;
export type DeadlineBucket = (typeof DEADLINE_BUCKETS)[number];

export type DeadlineBoundaries = { today: number; tomorrow: number; monday: number; nextMonday: number; mondayAfter: number };

export function deadlineBoundaries(now: number): DeadlineBoundaries {
  const monday = startOfWeek(now);
  return { today: startOfDay(now), tomorrow: addDays(now, 1), monday, nextMonday: addDays(monday, 7), mondayAfter: addDays(monday, 14) };
}

/** Overdue from the end of its day for an all-day task, from its time otherwise. */
export function isPastDue(task: Pick<StudyAssignment, "dueAt" | "allDay">, now: number, b: DeadlineBoundaries = deadlineBoundaries(now)): boolean {
  if (task.dueAt === null) return false;
  return task.allDay ? task.dueAt < b.today : task.dueAt < now;
}

export function deadlineBucket(task: Pick<StudyAssignment, "dueAt" | "allDay">, now: number, b: DeadlineBoundaries = deadlineBoundaries(now)): DeadlineBucket {
  const due = task.dueAt;
  if (due === null) return "undated";
  if (isPastDue(task, now, b)) return "overdue";
  if (due < b.tomorrow) return "today";
  if (due < b.nextMonday) return "week";
  if (due < b.mondayAfter) return "next_week";
  return "later";
}
