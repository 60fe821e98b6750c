// One operation per native planner command, with the defaults the planner
// relies on, and the change event, opening a task's document and the week
// data every study view shares.
import { emitWindowEvent, listenAppEvent } from "@/lib/app-events";
import { invokeCommand } from "@/lib/invoke";
import { trackWrite } from "@/lib/pending-writes";
import { isInsideShell } from "@/lib/shell-bridge";
import { formatRoute, sendToMainWindow, windowKind } from "@/lib/navigation";
import type {
  AssignmentStatus,
  AssignmentUpdate,
  CalendarSource,
  CalendarSyncResult,
  DashboardSummary,
  DayOff,
  DayOffUpdate,
  DeletedGrade,
  EventUpdate,
  GradeUpdate,
  ItemKind,
  NewAssignment,
  NewDayOff,
  NewEvent,
  NewGrade,
  NewSubject,
  NewTaskDocumentLink,
  NewTerm,
  NewTimeSlot,
  NewTimetableRow,
  OpenFileAnswer,
  ReminderInput,
  StudyAssignment,
  StudyEvent,
  StudyGrade,
  StudyReminder,
  StudySubject,
  StudyTag,
  StudyTerm,
  SubjectUpdate,
  TaskDocument,
  TermUpdate,
  TimeSlot,
  TimeSlotUpdate,
  TimetableBatchResult,
  TimetableEntry,
  TimetableEntryUpdate,
} from "./wire";

// Reads go straight through; every write is registered so that closing
// waits for it.
const read = <T>(cmd: string, args: Record<string, unknown>) => invokeCommand<T>(cmd, args);
const write = <T>(cmd: string, args: Record<string, unknown>) => trackWrite(invokeCommand<T>(cmd, args));

function withReminders(args: Record<string, unknown>, reminders: ReminderInput[] | undefined): Record<string, unknown> {
  if (reminders) args.reminders = reminders;
  return args;
}

// ---- Subjects ---------------------------------------------------------

function subjectFields(s: Omit<NewSubject, "workspaceId">) {
  return {
    name: s.name,
    code: s.code ?? null,
    teacher: s.teacher ?? null,
    coefficient: s.coefficient,
    targetGrade: s.targetGrade ?? null,
    color: s.color ?? 0,
    defaultGradeScale: s.defaultGradeScale ?? null,
  };
}

export function listSubjects(workspaceId: string): Promise<StudySubject[]> {
  return read("list_subjects", { workspaceId });
}

export function createSubject(subject: NewSubject): Promise<StudySubject> {
  return write("create_subject", { subject: { workspaceId: subject.workspaceId, ...subjectFields(subject) } });
}

/** Answers nothing: callers reload. */
export function updateSubject(subject: SubjectUpdate): Promise<void> {
  return write<unknown>("update_subject", { subject: { subjectId: subject.subjectId, ...subjectFields(subject) } }).then(() => undefined);
}

export function deleteSubject(subjectId: string, withFolder = false): Promise<void> {
  return write("delete_subject", { subjectId, withFolder });
}

// ---- Tags --------------------------------------------------------------

export function listStudyTags(workspaceId: string): Promise<StudyTag[]> {
  return read("list_study_tags", { workspaceId });
}

export function createStudyTag(workspaceId: string, name: string, color = 0): Promise<StudyTag> {
  return write("create_study_tag", { workspaceId, name, color });
}

export function deleteStudyTag(tagId: string): Promise<void> {
  return write("delete_study_tag", { tagId });
}

// ---- Time slots, days off, calendar sources -----------------------------

export function listTimeSlots(workspaceId: string): Promise<TimeSlot[]> {
  return read("list_time_slots", { workspaceId });
}

export function createTimeSlot(slot: NewTimeSlot): Promise<TimeSlot> {
  return write("create_time_slot", { slot });
}

export function updateTimeSlot(slot: TimeSlotUpdate): Promise<TimeSlot> {
  return write("update_time_slot", { slot });
}

export function deleteTimeSlot(id: string): Promise<void> {
  return write("delete_time_slot", { id });
}

export function listDaysOff(workspaceId: string): Promise<DayOff[]> {
  return read("list_days_off", { workspaceId });
}

export function createDayOff(dayOff: NewDayOff): Promise<DayOff> {
  return write("create_day_off", { dayOff });
}

export function updateDayOff(dayOff: DayOffUpdate): Promise<DayOff> {
  return write("update_day_off", { dayOff });
}

export function deleteDayOff(id: string): Promise<void> {
  return write("delete_day_off", { id });
}

export function listCalendarSources(workspaceId: string): Promise<CalendarSource[]> {
  return read("list_calendar_sources", { workspaceId });
}

/** The native check wants the scheme of a link in lower case. */
export function calendarLocation(location: string | null | undefined): string | null {
  if (location === null || location === undefined) return null;
  const scheme = /^([a-z][a-z0-9+.-]*):/i.exec(location);
  return scheme ? scheme[1].toLowerCase() + location.slice(scheme[1].length) : location;
}

export function importCalendarSource(source: {
  workspaceId: string;
  name: string;
  location?: string | null;
  subjectId?: string | null;
  overwriteLocal?: boolean;
}): Promise<CalendarSyncResult> {
  return write("import_calendar_source", {
    overwriteLocal: source.overwriteLocal ?? false,
    workspaceId: source.workspaceId,
    name: source.name,
    location: calendarLocation(source.location),
    subjectId: source.subjectId ?? null,
  });
}

export function refreshCalendarSource(sourceId: string, overwriteLocal = false): Promise<CalendarSyncResult> {
  return write("refresh_calendar_source", { sourceId, overwriteLocal });
}

export function deleteCalendarSource(sourceId: string): Promise<void> {
  return write("delete_calendar_source", { sourceId });
}

// ---- Terms and the timetable ---------------------------------------------

export function listTerms(workspaceId: string): Promise<StudyTerm[]> {
  return read("list_terms", { workspaceId });
}

export function createTerm(term: NewTerm): Promise<StudyTerm> {
  return write("create_term", { term });
}

export function updateTerm(term: TermUpdate): Promise<StudyTerm> {
  return write("update_term", { term });
}

export function deleteTerm(id: string): Promise<void> {
  return write("delete_term", { id });
}

export function listTimetableEntries(workspaceId: string): Promise<TimetableEntry[]> {
  return read("list_timetable_entries", { workspaceId });
}

export function updateTimetableEntry(entry: TimetableEntryUpdate): Promise<TimetableEntry> {
  return write("update_timetable_entry", { entry });
}

export function deleteTimetableEntry(id: string): Promise<void> {
  return write("delete_timetable_entry", { id });
}

export function createTimetableEntries(subjectId: string, termId: string, rows: NewTimetableRow[]): Promise<TimetableBatchResult> {
  return write("create_timetable_entries", { subjectId, termId, rows });
}

// ---- Grades -------------------------------------------------------------

export function getGrade(gradeId: string): Promise<StudyGrade> {
  return read("get_grade", { gradeId });
}

export function listGrades(subjectId: string): Promise<StudyGrade[]> {
  return read("list_grades", { subjectId });
}

export function createGrade(grade: NewGrade): Promise<StudyGrade> {
  return write("create_grade", {
    grade: {
      subjectId: grade.subjectId,
      label: grade.label,
      value: grade.value,
      maxValue: grade.maxValue,
      weight: grade.weight,
      gradedOn: grade.gradedOn ?? null,
      comment: grade.comment ?? null,
      eventId: grade.eventId ?? null,
      occurrenceStart: grade.occurrenceStart ?? null,
    },
  });
}

export function updateGrade(grade: GradeUpdate): Promise<StudyGrade> {
  return write("update_grade", { grade });
}

export function deleteGrade(gradeId: string): Promise<DeletedGrade> {
  return write("delete_grade", { gradeId });
}

export function restoreGrade(grade: DeletedGrade): Promise<StudyGrade> {
  return write("restore_grade", { grade });
}

// ---- Tasks ----------------------------------------------------------------

export function listAssignments(workspaceId: string): Promise<StudyAssignment[]> {
  return read("list_assignments", { workspaceId });
}

export function listItemReminders(itemKind: ItemKind, itemId: string): Promise<StudyReminder[]> {
  return read("list_item_reminders", { itemKind, itemId });
}

function fullNewAssignment(assignment: NewAssignment) {
  return {
    workspaceId: assignment.workspaceId,
    subjectId: assignment.subjectId ?? null,
    parentId: assignment.parentId ?? null,
    title: assignment.title,
    description: assignment.description ?? null,
    kind: assignment.kind ?? "task",
    marker: assignment.marker ?? "checkbox",
    dueAt: assignment.dueAt ?? null,
    allDay: assignment.allDay ?? false,
    remindAt: assignment.remindAt ?? null,
    priority: assignment.priority ?? 2,
    tagIds: assignment.tagIds ?? [],
    withPage: assignment.withPage ?? false,
    subtasks: assignment.subtasks ?? [],
  };
}

export function createAssignment(assignment: NewAssignment, reminders?: ReminderInput[]): Promise<StudyAssignment> {
  return write("create_assignment", withReminders({ assignment: fullNewAssignment(assignment) }, reminders));
}

/** Answers nothing: callers reload. */
export function updateAssignment(update: AssignmentUpdate, reminders?: ReminderInput[]): Promise<void> {
  const assignment = {
    assignmentId: update.assignmentId,
    subjectId: update.subjectId ?? null,
    title: update.title,
    description: update.description ?? null,
    kind: update.kind ?? "task",
    marker: update.marker ?? "checkbox",
    dueAt: update.dueAt ?? null,
    allDay: update.allDay ?? false,
    remindAt: update.remindAt ?? null,
    priority: update.priority ?? 2,
  };
  return write<unknown>("update_assignment", withReminders({ assignment }, reminders)).then(() => undefined);
}

export function setAssignmentTags(assignmentId: string, tagIds: string[]): Promise<void> {
  return write("set_assignment_tags", { assignmentId, tagIds });
}

export function setAssignmentStatus(assignmentId: string, status: AssignmentStatus): Promise<void> {
  return write("set_assignment_status", { assignmentId, status });
}

export function deleteAssignment(assignmentId: string): Promise<void> {
  return write("delete_assignment", { assignmentId });
}

export function moveAssignment(assignmentId: string, direction: "up" | "down"): Promise<void> {
  return write("move_assignment", { assignmentId, direction });
}

export function setAssignmentParent(assignmentId: string, parentId: string | null): Promise<void> {
  return write("set_assignment_parent", { assignmentId, parentId });
}

export function placeAssignment(assignmentId: string, parentId: string | null, beforeId: string | null): Promise<void> {
  return write("place_assignment", { assignmentId, parentId, beforeId });
}

// ---- Events ---------------------------------------------------------------

function fullNewEvent(event: NewEvent) {
  return {
    workspaceId: event.workspaceId,
    subjectId: event.subjectId ?? null,
    assignmentId: event.assignmentId ?? null,
    title: event.title,
    eventType: event.eventType,
    startsAt: event.startsAt,
    endsAt: event.endsAt ?? null,
    allDay: event.allDay ?? false,
    location: event.location ?? null,
    notes: event.notes ?? null,
    remindAt: event.remindAt ?? null,
    recurrence: event.recurrence ?? null,
    tagIds: event.tagIds ?? [],
    grade: event.grade ?? null,
  };
}

/** Every series row of the workspace without a window. */
export function listEvents(workspaceId: string, fromMs: number | null = null, toMs: number | null = null): Promise<StudyEvent[]> {
  return read("list_events", { workspaceId, fromMs, toMs });
}

export function createEvent(event: NewEvent, reminders?: ReminderInput[]): Promise<StudyEvent> {
  return write("create_event", withReminders({ event: fullNewEvent(event) }, reminders));
}

export function updateEvent(event: EventUpdate, reminders?: ReminderInput[]): Promise<StudyEvent> {
  return write("update_event", withReminders({ event }, reminders));
}

export function convertAssignmentToEvent(assignmentId: string, event: NewEvent, reminders?: ReminderInput[]): Promise<StudyEvent> {
  return write("convert_assignment_to_event", withReminders({ assignmentId, event: fullNewEvent(event) }, reminders));
}

export function convertEventToAssignment(eventId: string, assignment: NewAssignment, reminders?: ReminderInput[]): Promise<StudyAssignment> {
  return write("convert_event_to_assignment", withReminders({ eventId, assignment: fullNewAssignment(assignment) }, reminders));
}

/**
 * Changes one occurrence of a series. A reason is written only when the
 * caller gave the key, so `{ cancellationReason: null }` clears it and a
 * missing key leaves it.
 */
export function updateOccurrence(change: {
  event: EventUpdate;
  occurrenceStart: number;
  tagIds: string[];
  reminders?: ReminderInput[];
  cancellationReason?: string | null;
}): Promise<StudyEvent> {
  const provided = Object.prototype.hasOwnProperty.call(change, "cancellationReason");
  return write(
    "update_occurrence",
    withReminders(
      {
        event: change.event,
        occurrenceStart: change.occurrenceStart,
        tagIds: change.tagIds,
        cancellationReason: change.cancellationReason ?? null,
        cancellationReasonProvided: provided,
      },
      change.reminders,
    ),
  );
}

export function listEventOccurrences(workspaceId: string, fromMs: number, toMs: number): Promise<StudyEvent[]> {
  return read("list_event_occurrences", { workspaceId, fromMs, toMs });
}

export function skipOccurrence(eventId: string, occurrenceStart: number, cancellationReason: string | null = null): Promise<void> {
  return write("skip_occurrence", { eventId, occurrenceStart, cancellationReason });
}

export function detachOccurrence(eventId: string, occurrenceStart: number, startsAt: number, endsAt: number | null): Promise<void> {
  return write<unknown>("detach_occurrence", { eventId, occurrenceStart, startsAt, endsAt }).then(() => undefined);
}

export function setEventTags(eventId: string, tagIds: string[]): Promise<void> {
  return write("set_event_tags", { eventId, tagIds });
}

export function deleteEvent(eventId: string): Promise<void> {
  return write("delete_event", { eventId });
}

// ---- Dashboard and task documents ---------------------------------------

export function getStudyDashboard(workspaceId: string): Promise<DashboardSummary> {
  return read("get_study_dashboard", { workspaceId });
}

export function listTaskDocumentLinks(filter: { assignmentId?: string | null; pageId?: string | null }): Promise<TaskDocument[]> {
  return read("list_task_document_links", { assignmentId: filter.assignmentId ?? null, pageId: filter.pageId ?? null });
}

export function linkTaskDocument(link: NewTaskDocumentLink): Promise<TaskDocument> {
  const full = {
    assignmentId: link.assignmentId,
    pageId: link.pageId,
    pdfPageIndex: link.pdfPageIndex ?? null,
    rect: link.rect ?? null,
    expectedHash: link.expectedHash ?? null,
  };
  return write("link_task_document", { link: full });
}

/** The native side asks for the file; answers null when the picker was cancelled. */
export function importTaskDocument(assignmentId: string): Promise<TaskDocument | null> {
  return write("import_task_document", { assignmentId, sourcePath: null });
}

export function unlinkTaskDocument(linkId: string): Promise<void> {
  return write("unlink_task_document", { linkId });
}

export function openTaskDocumentFile(linkId: string, confirmation: string | null = null): Promise<OpenFileAnswer> {
  return read("open_task_document_file", { linkId, confirmation });
}

/** Follows `quorvane://study-changed` inside the program; elsewhere nothing. */
export function onStudyChanged(handler: () => void): () => void {
  if (!isInsideShell()) return () => {};
  return listenAppEvent("quorvane://study-changed", () => handler());
}

/**
 * Shows the page a task document lives on, focusing the link on a PDF. A page
 * window showing another page hands the route to the main window.
 */
export function openTaskDocument(link: TaskDocument, ownPageId?: string): void {
  if (!link.pageId) return;
  const route = { workspaceId: link.workspaceId, pageId: link.pageId, taskLinkId: link.documentType === "pdf" ? link.id : undefined };
  if (windowKind() === "page" && ownPageId !== undefined && ownPageId !== link.pageId) {
    sendToMainWindow(route);
    return;
  }
  window.location.hash = formatRoute(route);
  emitWindowEvent("open-task-document", { pageId: link.pageId, linkId: link.id });
}
