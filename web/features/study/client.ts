// The interface's access to the study planner: one operation per native
// study command, with the defaults the planner relies on, and what every
// study view shares (the records, the change event, opening a task's
// document, the current semester, moving an item in time).
import { emitWindowEvent, listenAppEvent } from "@/lib/app-events";
import { invokeCommand } from "@/lib/invoke";
import { trackWrite } from "@/lib/pending-writes";
import { isInsideShell } from "@/lib/shell-bridge";
import { formatRoute, sendToMainWindow, windowKind } from "@/features/shell/navigation";
import { isMidnightAllDay } from "./dates";

export * from "./dates";

export type AssignmentStatus = "todo" | "in_progress" | "done" | "cancelled";
export type EventType = "exam" | "lecture" | "other";
export type WeekParity = "A" | "B";
export type ItemKind = "assignment" | "event";

export type StudyTag = { id: string; workspaceId: string; name: string; color: number };

export type StudySubject = {
  id: string;
  workspaceId: string;
  name: string;
  code: string | null;
  teacher: string | null;
  coefficient: number;
  targetGrade: number | null;
  defaultGradeScale: number | null;
  rootPageId: string | null;
  color: number;
  gradeCount: number;
  averageRatio: number | null;
  updatedAt: number;
};

export type StudyAssignment = {
  id: string;
  workspaceId: string;
  subjectId: string | null;
  subjectName: string | null;
  subjectColor: number;
  pageId: string | null;
  title: string;
  description: string | null;
  kind: "task" | "homework";
  marker: "checkbox" | "bullet";
  sortOrder: number;
  dueAt: number | null;
  allDay: boolean;
  remindAt: number | null;
  status: AssignmentStatus;
  priority: number;
  completedAt: number | null;
  createdAt: number;
  parentId: string | null;
  tags: StudyTag[];
};

export type Recurrence = {
  freq: "daily" | "weekly" | "monthly";
  interval: number;
  weekdays: number[];
  until: number | null;
  except: number[];
};

export type StudyEvent = {
  id: string;
  workspaceId: string;
  subjectId: string | null;
  subjectName: string | null;
  subjectColor: number;
  assignmentId: string | null;
  gradeId: string | null;
  title: string;
  eventType: EventType;
  startsAt: number;
  endsAt: number | null;
  allDay: boolean;
  location: string | null;
  notes: string | null;
  remindAt: number | null;
  recurrence: Recurrence | null;
  occurrence_status: "cancelled" | "moved" | null;
  original_event_id: string | null;
  original_occurrence_start: number | null;
  cancellationReason: string | null;
  tags: StudyTag[];
};

export type StudyTerm = {
  id: string;
  workspaceId: string;
  name: string;
  startsOn: number | null;
  endsOn: number | null;
  alternatesWeeks: boolean;
  weekAOffset: number;
  updatedAt: number;
};

export type TimeSlot = { id: string; workspaceId: string; name: string; startMinute: number; endMinute: number; updatedAt: number };

export type TimetableEntry = {
  id: string;
  workspaceId: string;
  termId: string;
  subjectId: string;
  subjectName: string | null;
  subjectColor: number;
  weekday: number;
  slotIds: string[];
  startMinute: number | null;
  endMinute: number | null;
  eventIds: string[];
  weekParity: WeekParity | null;
  updatedAt: number;
};

export type DayOff = { id: string; workspaceId: string; name: string; startsOn: number; endsOn: number; source: string; updatedAt: number };

export type StudyReminder = {
  id: string;
  offsetMinutes: number | null;
  offsetUnit: "minutes" | "hours" | "days" | null;
  remindAt: number | null;
  firedAt: number | null;
};

export type ReminderInput = { remindAt: number } | { offsetMinutes: number; offsetUnit: "minutes" | "hours" | "days" };

/** A rectangle of a sheet, as fractions 0..1 of the sheet's width and height. */
export type TaskDocumentRect = { x: number; y: number; width: number; height: number };

export type TaskDocument = {
  id: string;
  assignmentId: string;
  workspaceId: string;
  pageId: string | null;
  fileName: string | null;
  title: string;
  documentType: string;
  documentHash: string | null;
  pdfPageIndex: number | null;
  rect: TaskDocumentRect | null;
  createdAt: number;
};

export type StudyGrade = {
  id: string;
  subjectId: string;
  label: string;
  value: number;
  maxValue: number;
  weight: number;
  gradedOn: number | null;
  comment: string | null;
  createdAt: number;
};

export type DeletedGrade = {
  id: string;
  subjectId: string;
  label: string;
  value: number;
  maxValue: number;
  weight: number;
  createdAt: number;
  comment: string | null;
  eventId: string | null;
  gradedOn: number | null;
};

export type CalendarSource = {
  id: string;
  workspaceId: string;
  name: string;
  location: string;
  kind: "file" | "url";
  subjectId: string | null;
  updatedAt: number;
  eventCount: number;
};

export type CalendarSyncResult = { source: CalendarSource; created: number; updated: number; removed: number; preserved: number };

export type TimetableBatchResult = { entries: TimetableEntry[]; sessionCount: number; firstAt: number | null; lastAt: number | null };

export type DashboardReminder = {
  kind: ItemKind;
  id: string;
  title: string;
  subjectName: string | null;
  subjectColor: number;
  at: number;
  overdue: boolean;
  assignment?: StudyAssignment | null;
  event?: StudyEvent | null;
};

export type PendingEvaluation = {
  eventId: string;
  title: string;
  subjectId: string | null;
  subjectName: string | null;
  subjectColor: number;
  startsAt: number;
  past: boolean;
  subjectGradeScale: number | null;
};

export type DashboardSummary = {
  subjects: StudySubject[];
  generalAverageRatio: number | null;
  openCount: number;
  overdueCount: number;
  nextClass: StudyEvent | null;
  cancelledClasses: StudyEvent[];
  upcomingExams: StudyEvent[];
  dueSoon: StudyAssignment[];
  reminders: DashboardReminder[];
  pendingEvaluations: PendingEvaluation[];
};

export type NewSubject = {
  workspaceId: string;
  name: string;
  coefficient: number;
  code?: string | null;
  teacher?: string | null;
  targetGrade?: number | null;
  color?: number;
  defaultGradeScale?: number | null;
};
export type SubjectUpdate = Omit<NewSubject, "workspaceId"> & { subjectId: string };

export type NewTimeSlot = { workspaceId: string; name: string; startMinute: number; endMinute: number };
export type TimeSlotUpdate = { id: string; name: string; startMinute: number; endMinute: number };
export type NewDayOff = { workspaceId: string; name: string; startsOn: number; endsOn: number };
export type DayOffUpdate = { id: string; name: string; startsOn: number; endsOn: number };

export type NewTerm = {
  workspaceId: string;
  name: string;
  startsOn: number | null;
  endsOn: number | null;
  alternatesWeeks: boolean;
  weekAOffset: number;
  copyFromTermId: string | null;
};
export type TermUpdate = Omit<NewTerm, "workspaceId" | "copyFromTermId"> & { id: string };

export type TimetableEntryUpdate = {
  id: string;
  termId: string;
  subjectId: string;
  weekday: number;
  slotIds: string[];
  startMinute?: number | null;
  endMinute?: number | null;
  weekParity: WeekParity | null;
};
export type NewTimetableRow = { weekday: number; startMinute: number; endMinute: number; weekParity: WeekParity | null };

export type NewGrade = {
  subjectId: string;
  label: string;
  value: number;
  maxValue: number | null;
  weight: number;
  gradedOn?: number | null;
  comment?: string | null;
  eventId?: string | null;
  occurrenceStart?: number | null;
};
export type GradeUpdate = {
  gradeId: string;
  label: string;
  value: number;
  maxValue: number;
  weight: number;
  gradedOn: number | null;
  comment: string | null;
};

export type NewSubtask = { title: string; done?: boolean; subtasks?: NewSubtask[] };

export type NewAssignment = {
  workspaceId: string;
  title: string;
  subjectId?: string | null;
  parentId?: string | null;
  description?: string | null;
  kind?: "task" | "homework";
  marker?: "checkbox" | "bullet";
  dueAt?: number | null;
  allDay?: boolean;
  remindAt?: number | null;
  priority?: number;
  tagIds?: string[];
  withPage?: boolean;
  subtasks?: (string | NewSubtask)[];
};

export type AssignmentUpdate = {
  assignmentId: string;
  title: string;
  subjectId?: string | null;
  description?: string | null;
  kind?: "task" | "homework";
  marker?: "checkbox" | "bullet";
  dueAt?: number | null;
  allDay?: boolean;
  remindAt?: number | null;
  priority?: number;
};

export type ExamGradeInput = { value: number; maxValue: number; weight: number };

export type NewEvent = {
  workspaceId: string;
  title: string;
  eventType: EventType;
  startsAt: number;
  subjectId?: string | null;
  assignmentId?: string | null;
  endsAt?: number | null;
  allDay?: boolean;
  location?: string | null;
  notes?: string | null;
  remindAt?: number | null;
  recurrence?: Recurrence | null;
  tagIds?: string[];
  grade?: ExamGradeInput | null;
};

export type EventUpdate = {
  eventId: string;
  title: string;
  eventType: EventType;
  startsAt: number;
  subjectId: string | null;
  endsAt: number | null;
  allDay: boolean;
  location: string | null;
  notes: string | null;
  remindAt: number | null;
  recurrence: Recurrence | null;
  grade?: ExamGradeInput | null;
};

export type NewTaskDocumentLink = {
  assignmentId: string;
  pageId: string;
  pdfPageIndex?: number | null;
  rect?: TaskDocumentRect | null;
  expectedHash?: string | null;
};

export type OpenFileAnswer = { status: "opened" } | { status: string; fileName: string; token: string };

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

/** The terms, classes and days off that the A/B week badge needs. */
export type WeekData = { terms: StudyTerm[]; entries: TimetableEntry[]; daysOff: DayOff[] };

export async function loadWeekData(workspaceId: string): Promise<WeekData> {
  const [terms, entries, daysOff] = await Promise.all([listTerms(workspaceId), listTimetableEntries(workspaceId), listDaysOff(workspaceId)]);
  return { terms, entries, daysOff };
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

// ---- Shared reasoning over the records ------------------------------------

function sameData(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  if (Array.isArray(a)) {
    const other = b as unknown[];
    return a.length === other.length && a.every((x, i) => sameData(x, other[i]));
  }
  const ka = Object.keys(a);
  const ob = b as Record<string, unknown>;
  return ka.length === Object.keys(ob).length && ka.every((k) => Object.prototype.hasOwnProperty.call(ob, k) && sameData((a as Record<string, unknown>)[k], ob[k]));
}

/**
 * `next`, or `prev` when a reload brought the same records: views keep what
 * they hold, and nothing is drawn again for a change elsewhere.
 */
export function unlessSame<T>(prev: T, next: T): T {
  return sameData(prev, next) ? prev : next;
}

/**
 * The semester in force at `at`: the last listed one that has begun, else
 * the first one listed.
 */
export function currentTerm(terms: readonly StudyTerm[], at: number = Date.now()): StudyTerm | undefined {
  let found: StudyTerm | undefined;
  for (const term of terms) if (term.startsOn !== null && term.startsOn <= at) found = term;
  return found ?? terms[0];
}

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
