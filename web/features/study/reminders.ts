// The reminder lines of the item editor: read from the stored reminders,
// turned into the reminder inputs of a save, and the single reminder instant
// an item carries.
import type { ReminderInput, StudyReminder } from "./client";
import { MINUTE_MS } from "./dates";

export type ReminderUnit = "minutes" | "hours" | "days";
export const UNIT_MINUTES: Record<ReminderUnit, number> = { minutes: 1, hours: 60, days: 1440 };
export const MAX_REMINDER_MINUTES = 527_040;

/** A fixed instant (`at`), or an amount of a unit before the item's date. */
export type ReminderLine = { key: string; amount: string; unit: ReminderUnit; at: number | null };

let counter = 0;
export function reminderKey(): string {
  counter += 1;
  return `reminder-${counter}`;
}

export function relativeLine(amount: number, unit: ReminderUnit): ReminderLine {
  return { key: reminderKey(), amount: String(amount), unit, at: null };
}

export function absoluteLine(at: number): ReminderLine {
  return { key: reminderKey(), amount: "", unit: "minutes", at };
}

export function linesFromStored(reminders: readonly StudyReminder[]): ReminderLine[] {
  const lines: ReminderLine[] = [];
  for (const r of reminders) {
    if (r.offsetMinutes !== null) {
      const unit = r.offsetUnit ?? "minutes";
      lines.push(relativeLine(r.offsetMinutes / UNIT_MINUTES[unit], unit));
    } else if (r.remindAt !== null) {
      lines.push(absoluteLine(r.remindAt));
    }
  }
  return lines;
}

export function nextFullHour(now: number): number {
  const d = new Date(now + 3_600_000);
  d.setMinutes(0, 0, 0);
  return d.getTime();
}

/** The same time of day `days` calendar days earlier. */
export function daysBefore(date: number, days: number): number {
  const d = new Date(date);
  d.setDate(d.getDate() - days);
  return d.getTime();
}

/** What "Add reminder" adds: a day before, else an hour before, else a fixed time at the next full hour. */
export function addedLine(date: number | null, now: number): ReminderLine {
  if (date !== null && daysBefore(date, 1) > now) return relativeLine(1, "days");
  if (date !== null && date - 3_600_000 > now) return relativeLine(1, "hours");
  return absoluteLine(nextFullHour(now));
}

export const QUICK_REMINDERS = [
  { id: "tenMinutes", amount: 10, unit: "minutes" },
  { id: "oneHour", amount: 1, unit: "hours" },
  { id: "oneDay", amount: 1, unit: "days" },
  { id: "oneWeek", amount: 7, unit: "days" },
] as const;

export function lineMinutes(line: ReminderLine): number | null {
  if (line.at !== null || !/^\d+$/.test(line.amount.trim())) return null;
  return Number(line.amount.trim()) * UNIT_MINUTES[line.unit];
}

export type ReminderCheck = { ok: true; inputs: ReminderInput[] } | { ok: false; error: string };

/** The inputs of a save, lines in order, duplicates dropped; the first faulty line stops it. */
export function toReminderInputs(lines: readonly ReminderLine[], date: number | null): ReminderCheck {
  const inputs: ReminderInput[] = [];
  const seenAt = new Set<number>();
  const seenMinutes = new Set<number>();
  for (const line of lines) {
    if (line.at !== null) {
      if (seenAt.has(line.at)) continue;
      seenAt.add(line.at);
      inputs.push({ remindAt: line.at });
      continue;
    }
    if (date === null) return { ok: false, error: "reminderField.errors.needsDate" };
    const amount = line.amount.trim();
    if (!/^\d+$/.test(amount)) return { ok: false, error: "reminderField.errors.wholeNumber" };
    const minutes = Number(amount) * UNIT_MINUTES[line.unit];
    if (minutes > MAX_REMINDER_MINUTES) return { ok: false, error: "reminderField.errors.tooFar" };
    if (seenMinutes.has(minutes)) continue;
    seenMinutes.add(minutes);
    inputs.push({ offsetMinutes: minutes, offsetUnit: line.unit });
  }
  return { ok: true, inputs };
}

/** When one input fires: a day offset keeps the item's time of day on the calendar. */
export function fireTime(input: ReminderInput, date: number | null): number | null {
  if ("remindAt" in input) return input.remindAt;
  if (date === null) return null;
  if (input.offsetUnit === "days" && input.offsetMinutes % 1440 === 0) return daysBefore(date, input.offsetMinutes / 1440);
  return date - input.offsetMinutes * MINUTE_MS;
}

/** The item's single reminder instant: the earliest input, none without inputs. */
export function earliestReminder(inputs: readonly ReminderInput[], date: number | null): number | null {
  let first: number | null = null;
  for (const input of inputs) {
    const at = fireTime(input, date);
    if (at !== null && (first === null || at < first)) first = at;
  }
  return first;
}
