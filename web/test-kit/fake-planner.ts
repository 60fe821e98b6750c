// A small stateful planner behind the fake shell: tasks, events, tags and a
// dashboard that the study commands read and change, so that a view's
// reloads show what its writes did.
import type { DashboardSummary, StudyAssignment, StudyEvent, StudyGrade, StudyReminder, StudySubject, StudyTag, TaskDocument } from "@/features/study/client";
import type { FakeShell } from "./fake-shell";
import { occurrence as makeEvent, task as makeTask } from "./study";

export function emptyDashboard(): DashboardSummary {
  return {
    subjects: [],
    generalAverageRatio: null,
    openCount: 0,
    overdueCount: 0,
    nextClass: null,
    cancelledClasses: [],
    upcomingExams: [],
    dueSoon: [],
    reminders: [],
    pendingEvaluations: [],
  };
}

export class FakePlanner {
  tasks: StudyAssignment[] = [];
  series: StudyEvent[] = [];
  occurrences: StudyEvent[] = [];
  tags: StudyTag[] = [];
  subjects: StudySubject[] = [];
  links: TaskDocument[] = [];
  reminders = new Map<string, StudyReminder[]>();
  grades = new Map<string, StudyGrade>();
  dashboard: DashboardSummary = emptyDashboard();
  /** Commands that fail with this error instead of answering. */
  failing = new Map<string, unknown>();
  private next = 1;

  constructor(readonly shell: FakeShell) {
    const answer = (cmd: string, fn: (args: any) => unknown) =>
      shell.handle(cmd, (args) => {
        if (this.failing.has(cmd)) return Promise.reject(this.failing.get(cmd));
        return structuredClone(fn(args));
      });
    answer("list_assignments", () => this.tasks);
    answer("list_events", () => this.series);
    answer("list_study_tags", () => this.tags);
    answer("list_subjects", () => this.subjects);
    answer("get_study_dashboard", () => ({ ...this.dashboard, subjects: this.subjects }));
    answer("list_event_occurrences", ({ fromMs, toMs }) => this.occurrences.filter((o) => o.startsAt >= fromMs && o.startsAt < toMs));
    answer("list_task_document_links", () => this.links);
    answer("list_terms", () => []);
    answer("list_timetable_entries", () => []);
    answer("list_days_off", () => []);
    answer("list_time_slots", () => []);
    answer("list_item_reminders", ({ itemId }) => this.reminders.get(itemId) ?? []);
    answer("create_assignment", ({ assignment }) => {
      const siblings = this.tasks.filter((t) => t.parentId === assignment.parentId);
      const created = makeTask({
        ...assignment,
        id: `new${this.next++}`,
        sortOrder: siblings.length,
        createdAt: Date.now(),
        tags: [],
      });
      delete (created as Partial<typeof created> & { tagIds?: unknown }).tagIds;
      delete (created as { withPage?: unknown }).withPage;
      delete (created as { subtasks?: unknown }).subtasks;
      this.tasks.push(created);
      return created;
    });
    answer("create_event", ({ event }) => {
      const { tagIds: _tags, grade: _grade, ...fields } = event;
      const created = makeEvent({ ...fields, id: `ev${this.next++}` });
      this.series.push(created);
      return created;
    });
    answer("update_event", ({ event }) => {
      const { eventId, ...fields } = event;
      const row = this.series.find((e) => e.id === eventId) ?? this.occurrences.find((e) => e.id === eventId);
      if (!row) throw { code: "error.unknown.event", message: `unknown event: ${eventId}` };
      delete fields.grade;
      Object.assign(row, fields);
      return row;
    });
    answer("update_occurrence", ({ event, occurrenceStart, cancellationReason }) => {
      const { eventId, ...fields } = event;
      delete fields.grade;
      const own = this.occurrences.find((e) => e.id === eventId && e.original_event_id !== null);
      if (own) return Object.assign(own, fields, { recurrence: null, cancellationReason: cancellationReason ?? null });
      const row = makeEvent({
        ...fields,
        id: `ex${this.next++}`,
        workspaceId: this.series.find((e) => e.id === eventId)?.workspaceId ?? "w",
        recurrence: null,
        original_event_id: eventId,
        original_occurrence_start: occurrenceStart,
        occurrence_status: "moved",
        cancellationReason: cancellationReason ?? null,
      });
      this.occurrences.push(row);
      return row;
    });
    answer("set_event_tags", () => null);
    answer("set_assignment_tags", () => null);
    answer("delete_event", ({ eventId }) => {
      this.series = this.series.filter((e) => e.id !== eventId);
      this.occurrences = this.occurrences.filter((e) => e.id !== eventId);
      return null;
    });
    answer("skip_occurrence", ({ eventId, occurrenceStart }) => {
      const series = this.series.find((e) => e.id === eventId);
      if (series?.recurrence) series.recurrence.except.push(occurrenceStart);
      return null;
    });
    answer("detach_occurrence", ({ eventId, occurrenceStart, startsAt, endsAt }) => {
      const row = makeEvent({ id: `ex${this.next++}`, startsAt, endsAt: endsAt ?? null, original_event_id: eventId, original_occurrence_start: occurrenceStart, occurrence_status: "moved" });
      this.occurrences.push(row);
      return row;
    });
    answer("convert_assignment_to_event", ({ assignmentId, event }) => {
      this.tasks = this.tasks.filter((t) => t.id !== assignmentId);
      const { tagIds: _tags, ...fields } = event;
      delete fields.grade;
      const created = makeEvent({ ...fields, id: `ev${this.next++}` });
      this.series.push(created);
      return created;
    });
    answer("convert_event_to_assignment", ({ eventId, assignment }) => {
      this.series = this.series.filter((e) => e.id !== eventId);
      const { tagIds: _tags, subtasks: _subtasks, withPage: _page, ...fields } = assignment;
      const created = makeTask({ ...fields, id: `new${this.next++}`, createdAt: Date.now(), tags: [] });
      this.tasks.push(created);
      return created;
    });
    answer("get_grade", ({ gradeId }) => {
      const grade = this.grades.get(gradeId);
      if (!grade) throw { code: "error.unknown.grade", message: `unknown grade: ${gradeId}` };
      return grade;
    });
    answer("update_assignment", ({ assignment }) => {
      const t = this.find(assignment.assignmentId);
      const { assignmentId: _, ...fields } = assignment;
      Object.assign(t, fields);
      return null;
    });
    answer("set_assignment_status", ({ assignmentId, status }) => {
      this.find(assignmentId).status = status;
      return null;
    });
    answer("set_assignment_parent", ({ assignmentId, parentId }) => {
      const t = this.find(assignmentId);
      t.parentId = parentId;
      t.sortOrder = this.tasks.filter((x) => x.parentId === parentId && x.id !== t.id).length;
      return null;
    });
    answer("place_assignment", ({ assignmentId, parentId, beforeId }) => {
      const t = this.find(assignmentId);
      t.parentId = parentId;
      const siblings = this.tasks.filter((x) => x.parentId === parentId && x.id !== t.id).sort((a, b) => a.sortOrder - b.sortOrder);
      const at = beforeId === null ? siblings.length : siblings.findIndex((s) => s.id === beforeId);
      siblings.splice(at < 0 ? siblings.length : at, 0, t);
      siblings.forEach((s, i) => (s.sortOrder = i));
      return null;
    });
    answer("move_assignment", () => null);
    answer("delete_assignment", ({ assignmentId }) => {
      this.tasks = this.tasks.filter((t) => t.id !== assignmentId && t.parentId !== assignmentId);
      return null;
    });
  }

  find(id: string): StudyAssignment {
    const t = this.tasks.find((x) => x.id === id);
    if (!t) throw { code: "error.unknown.assignment", message: `unknown assignment: ${id}` };
    return t;
  }
}
