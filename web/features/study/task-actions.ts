"use client";

// The changes the task lists make, with one busy flag, error reports and
// undo notices. Every change reloads the hub once it succeeded.
import { useMemo, useRef } from "react";
import { useTranslation } from "react-i18next";
import { useFeedback } from "@/lib/feedback/feedback";
import {
  type AssignmentStatus,
  createAssignment,
  createEvent,
  deleteAssignment,
  isMidnightAllDay,
  listItemReminders,
  moveAssignment,
  type NewAssignment,
  type NewEvent,
  placeAssignment,
  type ReminderInput,
  setAssignmentParent,
  setAssignmentStatus,
  type StudyAssignment,
  type StudyReminder,
  updateAssignment,
} from "./client";
import { useSubmitGuard } from "./submit-guard";

export type NewItem = { nature: "task"; assignment: NewAssignment } | { nature: "event"; event: NewEvent };

export type TaskActions = {
  busy: boolean;
  changeStatus: (task: StudyAssignment, status: AssignmentStatus) => Promise<boolean>;
  rename: (task: StudyAssignment, title: string) => Promise<boolean>;
  reschedule: (task: StudyAssignment, dueAt: number) => Promise<boolean>;
  move: (task: StudyAssignment, direction: "up" | "down") => Promise<boolean>;
  place: (task: StudyAssignment, parentId: string | null, beforeId: string | null) => Promise<boolean>;
  setParent: (task: StudyAssignment, parentId: string | null) => Promise<boolean>;
  duplicate: (task: StudyAssignment, dueAt: number | null) => Promise<boolean>;
  remove: (task: StudyAssignment) => Promise<boolean>;
  create: (item: NewItem) => Promise<boolean>;
  createSibling: (task: StudyAssignment, title: string, beforeId: string | null) => Promise<string | null>;
  /** The sibling just created, whose row opens a new line of its own once; taking it clears it. */
  takeCreatedSibling: (id: string) => boolean;
};

/** The stored fields of a task with a new title or date; the task keeps its own marker. */
export function taskUpdate(task: StudyAssignment, change: { title?: string; dueAt?: number | null; remindAt?: number | null }) {
  const dueAt = change.dueAt === undefined ? task.dueAt : change.dueAt;
  return {
    assignmentId: task.id,
    subjectId: task.subjectId,
    title: change.title ?? task.title,
    description: task.description,
    kind: task.kind,
    marker: task.marker,
    dueAt,
    allDay: isMidnightAllDay(task.allDay, dueAt),
    remindAt: change.remindAt === undefined ? task.remindAt : change.remindAt,
    priority: task.priority,
  };
}

/** The reminders a copy keeps: fixed instants, and offsets only when it has a date. */
export function copiedReminders(reminders: readonly StudyReminder[], dueAt: number | null): ReminderInput[] {
  const out: ReminderInput[] = [];
  for (const r of reminders) {
    if (r.offsetMinutes !== null) {
      if (dueAt !== null) out.push({ offsetMinutes: r.offsetMinutes, offsetUnit: r.offsetUnit ?? "minutes" });
    } else if (r.remindAt !== null) {
      out.push({ remindAt: r.remindAt });
    }
  }
  return out;
}

export function useTaskActions(onChanged: () => Promise<void> | void): TaskActions {
  const { t } = useTranslation("study");
  const feedback = useFeedback();
  const { busy, run: once } = useSubmitGuard();
  const createdSibling = useRef<string | null>(null);
  const seams = useRef({ t, feedback, onChanged });
  seams.current = { t, feedback, onChanged };

  return useMemo(() => {
    const refresh = async () => {
      try {
        await seams.current.onChanged();
      } catch {
        /* the hub reports its own load failures */
      }
    };
    // One action at a time: a second one while the first runs does nothing.
    const run = (errorKey: string, work: () => Promise<unknown>): Promise<boolean> =>
      once(async () => {
        try {
          await work();
          await refresh();
          return true;
        } catch (failure) {
          seams.current.feedback.report(seams.current.t(errorKey), failure);
          return false;
        }
      }, false);

    const changeStatus = async (task: StudyAssignment, status: AssignmentStatus) => {
      const before = task.status;
      const ok = await run("errors.update", () => setAssignmentStatus(task.id, status));
      if (ok && (status === "done" || status === "cancelled")) {
        const { t: tr, feedback: f } = seams.current;
        f.notify(tr(status === "done" ? "actions.completed" : "actions.cancelled", { title: task.title }), "success", {
          label: tr("actions.undo"),
          run: () => {
            setAssignmentStatus(task.id, before).then(refresh, (failure) => seams.current.feedback.report(seams.current.t("errors.undo"), failure));
          },
        });
      }
      return ok;
    };

    const actions: Omit<TaskActions, "busy"> = {
      changeStatus,
      rename: (task, title) => run("errors.update", () => updateAssignment(taskUpdate(task, { title }))),
      reschedule: (task, dueAt) => {
        const shift = task.dueAt === null ? 0 : dueAt - task.dueAt;
        const remindAt = task.remindAt === null ? null : task.remindAt + shift;
        return run("errors.update", () => updateAssignment(taskUpdate(task, { dueAt, remindAt })));
      },
      move: (task, direction) => run("errors.move", () => moveAssignment(task.id, direction)),
      place: (task, parentId, beforeId) => run("errors.move", () => placeAssignment(task.id, parentId, beforeId)),
      setParent: (task, parentId) => run("errors.move", () => setAssignmentParent(task.id, parentId)),
      duplicate: (task, dueAt) =>
        run("errors.duplicate", async () => {
          const reminders = copiedReminders(await listItemReminders("assignment", task.id), dueAt);
          await createAssignment(
            {
              workspaceId: task.workspaceId,
              subjectId: task.subjectId,
              parentId: task.parentId,
              title: task.title,
              description: task.description,
              kind: task.kind,
              marker: "checkbox",
              dueAt,
              allDay: isMidnightAllDay(task.allDay, dueAt),
              remindAt: task.remindAt,
              priority: task.priority,
              tagIds: task.tags.map((g) => g.id),
            },
            reminders,
          );
        }),
      remove: async (task) => {
        const { t: tr, feedback: f } = seams.current;
        const sure = await f.confirm({
          title: tr("actions.confirmDelete.title", { title: task.title }),
          body: tr("actions.confirmDelete.body", { title: task.title }),
          destructive: true,
        });
        if (!sure) return false;
        return run("errors.delete", () => deleteAssignment(task.id));
      },
      // New items come from typing and are not held back by a running change.
      create: async (item) => {
        try {
          if (item.nature === "task") await createAssignment({ ...item.assignment, marker: "checkbox" });
          else await createEvent(item.event);
          await refresh();
          return true;
        } catch (failure) {
          seams.current.feedback.report(seams.current.t(item.nature === "task" ? "errors.createTask" : "errors.createEvent"), failure);
          return false;
        }
      },
      createSibling: (task, title, beforeId) =>
        once(async () => {
          const { t: tr, feedback: f } = seams.current;
          try {
            const created = await createAssignment({
              workspaceId: task.workspaceId,
              subjectId: task.subjectId,
              parentId: task.parentId,
              kind: task.kind,
              marker: "checkbox",
              title,
            }).catch((failure) => {
              f.report(tr("errors.createTask"), failure);
              return null;
            });
            if (!created) return null;
            try {
              await placeAssignment(created.id, task.parentId, beforeId);
            } catch (failure) {
              // Not left at the end of the list where the user did not put it.
              await deleteAssignment(created.id).catch((cleanup) => f.report(tr("errors.removeUnfinished"), cleanup));
              f.report(tr("errors.createTask"), failure);
              return null;
            }
            createdSibling.current = created.id;
            return created.id;
          } finally {
            await refresh();
          }
        }, null),
      takeCreatedSibling: (id) => {
        if (createdSibling.current !== id) return false;
        createdSibling.current = null;
        return true;
      },
    };
    return { ...actions, busy };
  }, [busy, once]);
}
