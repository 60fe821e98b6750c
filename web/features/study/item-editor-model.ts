// The item editor's form without its view: the starting values per target,
// the type and all-day changes, the checks of a save in their order, and the
// fields each save sends.
import type { EventType, EventUpdate, ExamGradeInput, Recurrence, StudyAssignment, StudyEvent, StudyGrade, StudySubject } from "./client";
import { inSeries, startOfDay } from "./client";
import { nextFullHour } from "./reminders";
import { subjectScale } from "./grades";
import type { ItemTarget } from "./slots";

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
