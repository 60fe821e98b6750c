// Occurrences and their series: telling occurrences apart, finding the
// series of an exception row, and moving an event with its repeat rule.
import { isMidnightAllDay } from "./dates";
import type { EventUpdate, StudyEvent } from "./wire";

/** Occurrences of one series share an id; their start tells them apart. */
export function occurrenceKey(o: Pick<StudyEvent, "id" | "startsAt">): string {
  return `${o.id}:${o.startsAt}`;
}

/** A repeating event's occurrence, or a cancelled or moved one of a series. */
export function inSeries(o: StudyEvent): boolean {
  return o.recurrence !== null || o.original_event_id !== null;
}

export function seriesStartOf(o: StudyEvent): number {
  return o.original_occurrence_start ?? o.startsAt;
}

export function seriesIdOf(o: StudyEvent): string {
  return o.original_event_id ?? o.id;
}

/** The update that moves `event` by `d` ms, its repeat rule with it. */
export function shiftedEventUpdate(event: StudyEvent, d: number): EventUpdate {
  const startsAt = event.startsAt + d;
  const recurrence = event.recurrence
    ? { ...event.recurrence, until: event.recurrence.until === null ? null : event.recurrence.until + d, except: event.recurrence.except.map((x) => x + d) }
    : null;
  return {
    eventId: event.id,
    subjectId: event.subjectId,
    title: event.title,
    eventType: event.eventType,
    startsAt,
    endsAt: event.endsAt === null ? null : event.endsAt + d,
    allDay: isMidnightAllDay(event.allDay, startsAt),
    location: event.location,
    notes: event.notes,
    remindAt: event.remindAt === null ? null : event.remindAt + d,
    recurrence,
  };
}
