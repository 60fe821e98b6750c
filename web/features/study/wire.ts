// The planner's records and the arguments of its commands, as they travel
// between the interface and the native side.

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
