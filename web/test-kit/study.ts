// Small study records for tests: every field filled, the given ones changed.
import type { DayOff, StudyAssignment, StudyEvent, StudySubject, StudyTag, StudyTerm, TimetableEntry } from "@/features/study/client";

export function task(fields: Partial<StudyAssignment> & { id: string }): StudyAssignment {
  return {
    workspaceId: "w",
    subjectId: null,
    subjectName: null,
    subjectColor: 0,
    pageId: null,
    title: fields.id,
    description: null,
    kind: "task",
    marker: "checkbox",
    sortOrder: 0,
    dueAt: null,
    allDay: false,
    remindAt: null,
    status: "todo",
    priority: 2,
    completedAt: null,
    createdAt: 1,
    parentId: null,
    tags: [],
    ...fields,
  };
}

export function occurrence(fields: Partial<StudyEvent> & { id: string; startsAt: number }): StudyEvent {
  return {
    workspaceId: "w",
    subjectId: null,
    subjectName: null,
    subjectColor: 0,
    assignmentId: null,
    gradeId: null,
    title: fields.id,
    eventType: "other",
    endsAt: null,
    allDay: false,
    location: null,
    notes: null,
    remindAt: null,
    recurrence: null,
    occurrence_status: null,
    original_event_id: null,
    original_occurrence_start: null,
    cancellationReason: null,
    tags: [],
    ...fields,
  };
}

export function subject(fields: Partial<StudySubject> & { id: string; name: string }): StudySubject {
  return {
    workspaceId: "w",
    code: null,
    teacher: null,
    coefficient: 1,
    targetGrade: null,
    defaultGradeScale: null,
    rootPageId: null,
    color: 0,
    gradeCount: 0,
    averageRatio: null,
    updatedAt: 1,
    ...fields,
  };
}

export function tag(id: string, name: string, color = 0): StudyTag {
  return { id, workspaceId: "w", name, color };
}

export function term(fields: Partial<StudyTerm> & { id: string }): StudyTerm {
  return { workspaceId: "w", name: fields.id, startsOn: null, endsOn: null, alternatesWeeks: false, weekAOffset: 0, updatedAt: 1, ...fields };
}

export function dayOff(id: string, startsOn: number, endsOn: number): DayOff {
  return { id, workspaceId: "w", name: id, startsOn, endsOn, source: "", updatedAt: 1 };
}

export function entry(fields: Partial<TimetableEntry> & { id: string; termId: string }): TimetableEntry {
  return {
    workspaceId: "w",
    subjectId: "s",
    subjectName: null,
    subjectColor: 0,
    weekday: 0,
    slotIds: [],
    startMinute: 480,
    endMinute: 540,
    eventIds: [],
    weekParity: null,
    updatedAt: 1,
    ...fields,
  };
}

/** A local instant: month from 1. */
export function at(year: number, month: number, day: number, hours = 0, minutes = 0, seconds = 0): number {
  return new Date(year, month - 1, day, hours, minutes, seconds).getTime();
}

const DIAGNOSTICS = new Set(["report_timing", "log_frontend", "report_frontend_error", "report_hang"]);

/** The calls a test made, without the sampled timing and diagnostics lines. */
export function ownCalls(shell: { calls: { cmd: string; args: unknown }[] }): { cmd: string; args: any }[] {
  return shell.calls.filter((c) => !DIAGNOSTICS.has(c.cmd));
}
