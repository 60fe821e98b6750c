// The item editor's form without its view: the starting values per target,
// the changes of the form and the rest of the editor (reducers), the checks
// of a save in their order, the scope of a session's save, and the writes of
// each way an item is saved.
import type {
  AssignmentUpdate,
  EventType,
  EventUpdate,
  ExamGradeInput,
  NewAssignment,
  NewEvent,
  NewSubtask,
  Recurrence,
  ReminderInput,
  StudyAssignment,
  StudyEvent,
  StudyGrade,
  StudySubject,
} from "./client";
import {
  convertAssignmentToEvent,
  convertEventToAssignment,
  createAssignment,
  createEvent,
  inSeries,
  setAssignmentTags,
  setEventTags,
  startOfDay,
  updateAssignment,
  updateEvent,
  updateOccurrence,
} from "./client";
import { subjectScale } from "./grades";
import { sameRule, shiftSeries } from "./recurrence";
import { nextFullHour, type ReminderLine, toReminderInputs } from "./reminders";
import type { ItemTarget } from "./slots";
import { isBlank, linesChanged, type SubtaskLine } from "./subtasks";
import type { DocumentDraft } from "./task-documents";

export type ItemType = "task" | "exam" | "event";

export type EditorForm = {
  nature: "task" | "event";
  title: string;
  subjectId: string | null;
  subjectChosen: boolean;
  tagIds: string[];
  notes: string;
  cancellationReason: string;
  allDay: boolean;
  at: number | null;
  endsAt: number | null;
  kind: "task" | "homework";
  priority: number;
  eventType: EventType;
  recurrence: Recurrence | null;
  location: string;
  withPage: boolean;
  gradeValue: string;
  gradeMax: string;
  gradeWeight: string;
};

const HOUR_MS = 3_600_000;

/** The number typed back into a field. */
export const numberText = (n: number) => String(n);

export function initialForm(target: ItemTarget, now: number, subjects: readonly StudySubject[], settingScale: number): EditorForm {
  const task = target.mode === "task" ? target.task : null;
  const event = target.mode === "event" ? target.event : null;
  const fresh = target.mode === "new" ? target : null;
  const nature = fresh ? fresh.nature : task ? "task" : "event";
  const subjectId = task?.subjectId ?? event?.subjectId ?? fresh?.subjectId ?? null;
  const allDay = task?.allDay ?? event?.allDay ?? fresh?.allDay ?? false;
  let at: number | null = task ? task.dueAt : event ? event.startsAt : (fresh?.at ?? null);
  if (at === null && fresh && nature === "event") at = nextFullHour(now);
  let endsAt: number | null = event ? event.endsAt : (fresh?.endsAt ?? null);
  if (endsAt === null && fresh && nature === "event" && !allDay && at !== null) endsAt = at + HOUR_MS;
  const subject = subjects.find((s) => s.id === subjectId);
  return {
    nature,
    title: task?.title ?? event?.title ?? "",
    subjectId,
    subjectChosen: !(fresh && subjectId === null),
    tagIds: task ? task.tags.map((g) => g.id) : event ? event.tags.map((g) => g.id) : [...(fresh?.tagIds ?? [])],
    notes: task?.description ?? event?.notes ?? "",
    cancellationReason: event?.cancellationReason ?? "",
    allDay,
    at,
    endsAt,
    kind: task?.kind ?? "task",
    priority: task?.priority ?? 2,
    eventType: event?.eventType ?? fresh?.eventType ?? "other",
    recurrence: event?.recurrence ?? null,
    location: event?.location ?? "",
    withPage: false,
    gradeValue: "",
    gradeMax: numberText(subjectScale(subject, settingScale)),
    gradeWeight: "1",
  };
}

export function itemType(form: Pick<EditorForm, "nature" | "eventType">): ItemType {
  if (form.nature === "task") return "task";
  return form.eventType === "exam" ? "exam" : "event";
}

/** The form after the Type field changed; the opened event's own type serves when it is not an exam. */
export function withType(form: EditorForm, type: ItemType, now: number, openedEventType: EventType | null): EditorForm {
  if (type === "task") return { ...form, nature: "task", endsAt: null };
  const eventType: EventType = type === "exam" ? "exam" : openedEventType && openedEventType !== "exam" ? openedEventType : "other";
  if (form.nature === "event") return { ...form, eventType };
  const at = form.at ?? (form.allDay ? startOfDay(now) : nextFullHour(now));
  return { ...form, nature: "event", eventType, at, endsAt: form.allDay ? null : at + HOUR_MS };
}

function atTime(day: number, hours: number, minutes: number): number {
  const d = new Date(day);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate(), hours, minutes).getTime();
}

export function withAllDay(form: EditorForm, on: boolean): EditorForm {
  if (on) {
    const at = form.at === null ? null : startOfDay(form.at);
    const laterDay = form.endsAt !== null && at !== null && startOfDay(form.endsAt) > at;
    return { ...form, allDay: true, at, endsAt: laterDay ? startOfDay(form.endsAt!) : null };
  }
  if (form.at === null) return { ...form, allDay: false };
  const at = form.nature === "task" ? atTime(form.at, 23, 59) : atTime(form.at, 9, 0);
  if (form.nature === "task") return { ...form, allDay: false, at };
  const endsAt = form.endsAt === null ? at + HOUR_MS : atTime(form.endsAt, 10, 0);
  return { ...form, allDay: false, at, endsAt };
}

/** A new start moves the end by the same amount. */
export function withStart(form: EditorForm, at: number): EditorForm {
  if (form.at !== null && form.endsAt !== null) return { ...form, at, endsAt: form.endsAt + (at - form.at) };
  return { ...form, at };
}

/** A class's start (and, for an event, its end), with all day turned off. */
export function withClassTime(form: EditorForm, start: number, end: number | null): EditorForm {
  return { ...form, allDay: false, at: start, endsAt: form.nature === "event" ? end : form.endsAt };
}

/** What the item being edited was before this editor touched it. */
export type Opened = { task: StudyAssignment | null; event: StudyEvent | null };

export type GradeState = { status: "none" } | { status: "loading" } | { status: "failed" } | { status: "loaded"; grade: StudyGrade };

export type GradeCheck = { error: string } | { grade: ExamGradeInput | null };

const finite = (text: string) => text.trim() !== "" && Number.isFinite(Number(text.trim()));

/** Checks 4 and 5 of a save: the linked grade and the three grade numbers. */
export function checkGrade(form: EditorForm, gradeState: GradeState, known: ExamGradeInput | null, subjects: readonly StudySubject[]): GradeCheck {
  if (form.nature !== "event") return { grade: null };
  if (gradeState.status === "loading" || gradeState.status === "failed") return { error: "item.validation.gradeLoading" };
  if (form.eventType !== "exam") return { grade: null };
  const existing = known !== null || gradeState.status === "loaded";
  if (form.gradeValue.trim() === "") return existing ? { error: "item.validation.keepGrade" } : { grade: null };
  const value = Number(form.gradeValue.trim().replace(",", "."));
  const max = Number(form.gradeMax.trim().replace(",", "."));
  const weight = Number(form.gradeWeight.trim().replace(",", "."));
  if (!Number.isFinite(value) || value < 0) return { error: "item.validation.gradeValue" };
  if (!finite(form.gradeMax.replace(",", ".")) || !(max > 0)) return { error: "item.validation.gradeMax" };
  if (!finite(form.gradeWeight.replace(",", ".")) || weight < 0) return { error: "item.validation.gradeWeight" };
  const before = known ?? (gradeState.status === "loaded" ? { value: gradeState.grade.value, maxValue: gradeState.grade.maxValue, weight: gradeState.grade.weight } : null);
  if (before && before.value === value && before.maxValue === max && before.weight === weight) return { grade: null };
  if (!form.subjectId || !subjects.some((s) => s.id === form.subjectId)) return { error: "item.validation.gradeSubject" };
  return { grade: { value, maxValue: max, weight } };
}

/** Check 7: a type change the native side cannot make. */
export function typeChangeBlock(form: EditorForm, opened: Opened, hasSubtasks: boolean, graded: boolean): string | null {
  if (opened.task && form.nature === "event") {
    if (hasSubtasks) return "item.block.subtasks";
    if (opened.task.pageId) return "item.block.note";
  }
  if (opened.event && form.nature === "task") {
    if (inSeries(opened.event)) return "item.block.series";
    if (graded) return "item.block.graded";
    if (opened.event.assignmentId) return "item.block.fromTask";
  }
  if (opened.event && form.nature === "event" && graded && opened.event.eventType === "exam" && form.eventType !== "exam") return "item.block.gradedExam";
  return null;
}

/** Check 9: what a type change leaves behind, as catalogue keys. */
export function typeChangeLosses(form: EditorForm, opened: Opened): string[] {
  const losses: string[] = [];
  if (opened.task && form.nature === "event") {
    if (opened.task.status !== "todo") losses.push("item.loss.progress");
    if (opened.task.priority !== 2) losses.push("item.loss.priority");
  }
  if (opened.event && form.nature === "task") {
    if (opened.event.location && opened.event.location.trim() !== "") losses.push("item.loss.location");
    if (opened.event.endsAt !== null) losses.push("item.loss.endTime");
  }
  return losses;
}

const trimmedOrNull = (text: string) => (text.trim() === "" ? null : text.trim());

/** The event fields sent for start `s`. */
export function eventFields(form: EditorForm, start: number, remindAt: number | null, grade: ExamGradeInput | null): Omit<EventUpdate, "eventId" | "recurrence"> {
  const endsAt = form.allDay && form.endsAt === start ? null : form.endsAt;
  const fields: Omit<EventUpdate, "eventId" | "recurrence"> = {
    subjectId: form.subjectId,
    title: form.title.trim(),
    eventType: form.eventType,
    startsAt: start,
    endsAt,
    allDay: form.allDay,
    location: trimmedOrNull(form.location),
    notes: trimmedOrNull(form.notes),
    remindAt,
  };
  if (grade) fields.grade = grade;
  return fields;
}

export function taskFields(form: EditorForm, subjectId: string | null, remindAt: number | null) {
  return {
    subjectId,
    title: form.title.trim(),
    description: trimmedOrNull(form.notes),
    dueAt: form.at,
    allDay: form.at !== null && form.allDay,
    remindAt,
    kind: form.kind,
    priority: form.priority,
  };
}

/** The fields of a task that another window changed: those the user left alone take the new values. */
export function followStored(form: EditorForm, before: EditorForm, after: EditorForm): EditorForm {
  const next = { ...form };
  for (const key of Object.keys(after) as (keyof EditorForm)[]) {
    if (JSON.stringify(form[key]) === JSON.stringify(before[key])) (next as Record<string, unknown>)[key] = after[key];
  }
  return next;
}

/** Every change of the form, one action each; the view only dispatches. */
export type FormAction =
  | { type: "edit"; change: Partial<EditorForm> }
  | { type: "type"; value: ItemType; now: number; openedEventType: EventType | null }
  | { type: "allDay"; on: boolean }
  | { type: "start"; at: number }
  | { type: "classTime"; start: number; end: number | null }
  | { type: "followStored"; before: EditorForm; after: EditorForm }
  | { type: "defaultScale"; before: string; after: string }
  | { type: "gradeLoaded"; grade: StudyGrade }
  | { type: "ruleCleared" };

export function formReducer(form: EditorForm, action: FormAction): EditorForm {
  switch (action.type) {
    case "edit":
      return { ...form, ...action.change };
    case "type":
      return withType(form, action.value, action.now, action.openedEventType);
    case "allDay":
      return withAllDay(form, action.on);
    case "start":
      return withStart(form, action.at);
    case "classTime":
      return withClassTime(form, action.start, action.end);
    case "followStored":
      return followStored(form, action.before, action.after);
    case "defaultScale":
      // Out of follows the subject's default while the field shows the old default.
      return form.gradeMax === action.before ? { ...form, gradeMax: action.after } : form;
    case "gradeLoaded":
      return { ...form, gradeValue: numberText(action.grade.value), gradeMax: numberText(action.grade.maxValue), gradeWeight: numberText(action.grade.weight) };
    case "ruleCleared":
      // A single occurrence cannot repeat.
      return form.recurrence === null ? form : { ...form, recurrence: null };
  }
}

/** The whole editor besides its saves: the form, the outline, document drafts, the shown error and the open dialog. */
export type EditorState = {
  form: EditorForm;
  /** The outline as stored, which a save writes its differences against. */
  storedLines: SubtaskLine[];
  lines: SubtaskLine[];
  /** The line typed below the outline, not yet part of it. */
  bottomText: string;
  drafts: DocumentDraft[];
  docsBusy: boolean;
  error: string | null;
  gradeDialog: boolean;
};

export function initialEditor(form: EditorForm, storedLines: SubtaskLine[]): EditorState {
  return { form, storedLines, lines: storedLines, bottomText: "", drafts: [], docsBusy: false, error: null, gradeDialog: false };
}

export type EditorAction =
  | FormAction
  | { type: "lines"; lines: SubtaskLine[] }
  | { type: "bottomText"; text: string }
  | { type: "treeLines"; fresh: SubtaskLine[] }
  | { type: "outlineSending"; lines: SubtaskLine[] }
  | { type: "outlineStored"; stored: SubtaskLine[]; lines: SubtaskLine[] }
  | { type: "drafts"; drafts: DocumentDraft[] }
  | { type: "docsBusy"; busy: boolean }
  | { type: "error"; message: string | null }
  | { type: "gradeDialog"; open: boolean };

export function editorReducer(state: EditorState, action: EditorAction): EditorState {
  switch (action.type) {
    case "lines":
      return { ...state, lines: action.lines };
    case "bottomText":
      return { ...state, bottomText: action.text };
    case "treeLines":
      // The stored outline changed elsewhere; lines the user edited stay as typed.
      if (!linesChanged(action.fresh, state.storedLines)) return state;
      return { ...state, storedLines: action.fresh, lines: linesChanged(state.lines, state.storedLines) ? state.lines : action.fresh };
    case "outlineSending":
      // The typed line has joined the outline being written.
      return { ...state, lines: action.lines, bottomText: "" };
    case "outlineStored":
      return { ...state, storedLines: action.stored, lines: action.lines };
    case "drafts":
      return { ...state, drafts: action.drafts };
    case "docsBusy":
      return { ...state, docsBusy: action.busy };
    case "error":
      return { ...state, error: action.message };
    case "gradeDialog":
      return { ...state, gradeDialog: action.open };
    default: {
      const form = formReducer(state.form, action);
      return form === state.form ? state : { ...state, form };
    }
  }
}

/** What the checks of a save read besides the form. */
export type SaveCheckInput = {
  form: EditorForm;
  lines: readonly SubtaskLine[];
  subtasksShown: boolean;
  gradeState: GradeState;
  savedGrade: ExamGradeInput | null;
  subjects: readonly StudySubject[];
  opened: Opened;
  savedOnce: boolean;
  reminders: readonly ReminderLine[];
};

export type SaveCheck = { error: string } | { grade: ExamGradeInput | null; reminders: ReminderInput[] };

/** The checks of a save in their order; the first that fails names its message. */
export function checkSave(input: SaveCheckInput): SaveCheck {
  const { form: f, opened } = input;
  if (f.nature === "task") {
    if (f.title.trim() === "") return { error: "item.validation.taskTitle" };
    if (input.subtasksShown && input.lines.some((l) => l.stored !== null && l.title.trim() === "")) return { error: "item.validation.subtaskText" };
  } else {
    if (f.title.trim() === "" || f.at === null) return { error: "item.validation.eventTitle" };
    if (f.endsAt !== null && f.endsAt < f.at) return { error: "item.validation.endBeforeStart" };
  }
  const g = checkGrade(f, input.gradeState, input.savedGrade, input.subjects);
  if ("error" in g) return g;
  const grade = g.grade;
  if (f.nature === "event" && grade && f.recurrence && (!opened.event?.recurrence || input.savedOnce)) return { error: "item.validation.gradeSeries" };
  if (!input.savedOnce) {
    const subtasksHeld = input.lines.some((l) => !isBlank(l));
    const graded = (opened.event?.gradeId ?? null) !== null || input.savedGrade !== null;
    const block = typeChangeBlock(f, opened, subtasksHeld, graded);
    if (block) return { error: block };
  }
  const reminders = toReminderInputs(input.reminders, f.at);
  if (!reminders.ok) return { error: reminders.error };
  return { grade, reminders: reminders.inputs };
}

export type Scope = "one" | "all";

/**
 * The scope of an event's save: none for an event outside a series or one
 * this editor already saved, the remembered one on a retry, "one" for a
 * cancelled session, "all" for the series itself with a changed rule, else
 * the user is asked.
 */
export function saveScope(form: EditorForm, opened: Opened, savedRow: StudyEvent | null, remembered: Scope | null): Scope | "ask" | null {
  const event = opened.event;
  if (form.nature !== "event" || !event || savedRow) return null;
  if (remembered) return remembered;
  if (event.occurrence_status === "cancelled") return "one";
  if (!inSeries(event)) return null;
  const seriesItself = event.original_event_id === null && event.recurrence !== null;
  return seriesItself && !sameRule(form.recurrence, event.recurrence) ? "all" : "ask";
}

/** One write of a save; `keep` names what its answer becomes for a retry. */
export type ItemWrite =
  | { command: "create_assignment"; assignment: NewAssignment; reminders?: ReminderInput[]; keep: "task" }
  | { command: "update_assignment"; update: AssignmentUpdate; reminders?: ReminderInput[] }
  | { command: "set_assignment_tags"; assignmentId: string; tagIds: string[] }
  | { command: "write_subtasks"; assignmentId: string }
  | { command: "convert_event_to_assignment"; eventId: string; assignment: NewAssignment; reminders?: ReminderInput[]; keep: "task" }
  | { command: "create_event"; event: NewEvent; reminders?: ReminderInput[]; keep: "row" }
  | { command: "update_event"; event: EventUpdate; reminders?: ReminderInput[]; keep?: "row" }
  | { command: "set_event_tags"; eventId: string; tagIds: string[] }
  | { command: "convert_assignment_to_event"; assignmentId: string; event: NewEvent; reminders?: ReminderInput[]; keep: "row" }
  | {
      command: "update_occurrence";
      change: { event: EventUpdate; occurrenceStart: number; tagIds: string[]; reminders?: ReminderInput[]; cancellationReason: string | null };
      keep: "row";
    };

/** The ways an item is saved, the first that applies. */
export type SaveWay =
  | "task updated"
  | "event converted to a task"
  | "task created"
  | "exception row again"
  | "saved row again"
  | "task converted to an event"
  | "whole series"
  | "one session"
  | "event updated"
  | "event created";

export type SaveInput = {
  workspaceId: string;
  form: EditorForm;
  opened: Opened;
  /** The task or event row this editor's earlier save made or converted. */
  savedTask: StudyAssignment | null;
  savedRow: StudyEvent | null;
  scope: Scope | null;
  series: readonly StudyEvent[];
  grade: ExamGradeInput | null;
  /** Left out when the stored reminders could not be read. */
  reminders: ReminderInput[] | undefined;
  remindAt: number | null;
  /** A task's subject: the chosen one, or the class's the due time falls in. */
  taskSubjectId: string | null;
  /** The outline written with a stored task (its differences), or sent with a new one. */
  writeSubtasks: boolean;
  subtasks: NewSubtask[];
};

export type SavePlan = { way: SaveWay; writes: ItemWrite[]; clearRule: boolean } | { error: string };

const reasonOf = (form: EditorForm) => trimmedOrNull(form.cancellationReason);

/** The writes of a save that passed its checks, in the order they are sent. */
export function saveWrites(input: SaveInput): SavePlan {
  const { form: f, opened, reminders, workspaceId } = input;
  if (f.nature === "task") {
    const fields = taskFields(f, input.taskSubjectId, input.remindAt);
    const base = input.savedTask ?? opened.task;
    if (base) {
      const writes: ItemWrite[] = [
        { command: "update_assignment", update: { assignmentId: base.id, ...fields, marker: base.marker }, reminders },
        { command: "set_assignment_tags", assignmentId: base.id, tagIds: f.tagIds },
      ];
      if (!input.savedTask && input.writeSubtasks) writes.push({ command: "write_subtasks", assignmentId: base.id });
      return { way: "task updated", writes, clearRule: false };
    }
    const assignment: NewAssignment = { workspaceId, ...fields, marker: "checkbox", tagIds: f.tagIds, subtasks: input.subtasks };
    if (opened.event) return { way: "event converted to a task", writes: [{ command: "convert_event_to_assignment", eventId: opened.event.id, assignment, reminders, keep: "task" }], clearRule: false };
    return { way: "task created", writes: [{ command: "create_assignment", assignment: { ...assignment, withPage: f.withPage }, reminders, keep: "task" }], clearRule: false };
  }
  const start = f.at!;
  const fields = eventFields(f, start, input.remindAt, input.grade);
  const row = input.savedRow;
  const event = opened.event;
  const plan = (way: SaveWay, writes: ItemWrite[], clearRule = false): SavePlan => ({ way, writes, clearRule });
  if (row && row.original_event_id !== null) {
    const occurrenceStart = row.original_occurrence_start ?? event?.original_occurrence_start ?? event?.startsAt ?? start;
    return plan("exception row again", [
      { command: "update_occurrence", change: { event: { ...fields, eventId: row.id, recurrence: null }, occurrenceStart, tagIds: f.tagIds, reminders, cancellationReason: reasonOf(f) }, keep: "row" },
    ]);
  }
  if (row)
    return plan("saved row again", [
      { command: "update_event", event: { ...fields, eventId: row.id, recurrence: f.recurrence }, reminders, keep: "row" },
      { command: "set_event_tags", eventId: row.id, tagIds: f.tagIds },
    ]);
  if (opened.task)
    return plan("task converted to an event", [
      { command: "convert_assignment_to_event", assignmentId: opened.task.id, event: { workspaceId, ...fields, recurrence: f.recurrence, tagIds: f.tagIds }, reminders, keep: "row" },
    ]);
  if (event && input.scope === "all") {
    const seriesId = event.original_event_id ?? event.id;
    const series = input.series.find((s) => s.id === seriesId);
    if (!series) return { error: "item.errors.seriesNotLoaded" };
    const d = start - event.startsAt;
    const rule = event.original_event_id !== null ? series.recurrence : f.recurrence;
    const newStart = series.startsAt + d;
    const update: EventUpdate = {
      ...fields,
      eventId: series.id,
      startsAt: newStart,
      endsAt: fields.endsAt === null ? null : newStart + (fields.endsAt - start),
      remindAt: fields.remindAt === null ? null : newStart - (start - fields.remindAt),
      recurrence: rule ? shiftSeries(rule, d) : null,
    };
    return plan("whole series", [
      { command: "update_event", event: update, reminders },
      { command: "set_event_tags", eventId: series.id, tagIds: f.tagIds },
    ]);
  }
  if (event && input.scope === "one") {
    const occurrenceStart = event.original_occurrence_start ?? event.startsAt;
    return plan(
      "one session",
      [{ command: "update_occurrence", change: { event: { ...fields, eventId: event.id, recurrence: null }, occurrenceStart, tagIds: f.tagIds, reminders, cancellationReason: reasonOf(f) }, keep: "row" }],
      true,
    );
  }
  if (event)
    return plan("event updated", [
      { command: "update_event", event: { ...fields, eventId: event.id, recurrence: f.recurrence }, reminders },
      { command: "set_event_tags", eventId: event.id, tagIds: f.tagIds },
    ]);
  return plan("event created", [{ command: "create_event", event: { workspaceId, ...fields, recurrence: f.recurrence, tagIds: f.tagIds }, reminders, keep: "row" }]);
}

/** What the writes answered that a retry builds on. */
export type SentWrites = { task: StudyAssignment | null; row: StudyEvent | null };

/** What an editor's successful saves left: the rows they made, the grade sent, the scope chosen. */
export type EditorSaves = SentWrites & { grade: ExamGradeInput | null; scope: Scope | null; once: boolean };
export const NO_SAVES: EditorSaves = { task: null, row: null, grade: null, scope: null, once: false };

/**
 * Sends the writes in order, each after the one before succeeded; the
 * outline's differences go through `writeSubtasks`, which the view owns.
 * `kept` hears each answer to keep as soon as it arrives, so a later
 * failure does not lose it.
 */
export async function sendWrites(writes: readonly ItemWrite[], writeSubtasks: (assignmentId: string) => Promise<void>, kept: (answer: Partial<SentWrites>) => void): Promise<void> {
  for (const w of writes) {
    switch (w.command) {
      case "create_assignment":
        kept({ task: await createAssignment(w.assignment, w.reminders) });
        break;
      case "update_assignment":
        await updateAssignment(w.update, w.reminders);
        break;
      case "set_assignment_tags":
        await setAssignmentTags(w.assignmentId, w.tagIds);
        break;
      case "write_subtasks":
        await writeSubtasks(w.assignmentId);
        break;
      case "convert_event_to_assignment":
        kept({ task: await convertEventToAssignment(w.eventId, w.assignment, w.reminders) });
        break;
      case "create_event":
        kept({ row: await createEvent(w.event, w.reminders) });
        break;
      case "update_event": {
        const answer = await updateEvent(w.event, w.reminders);
        if (w.keep) kept({ row: answer });
        break;
      }
      case "set_event_tags":
        await setEventTags(w.eventId, w.tagIds);
        break;
      case "convert_assignment_to_event":
        kept({ row: await convertAssignmentToEvent(w.assignmentId, w.event, w.reminders) });
        break;
      case "update_occurrence":
        kept({ row: await updateOccurrence(w.change) });
        break;
    }
  }
}
