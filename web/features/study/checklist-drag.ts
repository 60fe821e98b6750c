"use client";

// Dragging tasks between the rows of a checklist: the task being dragged,
// and a row's drop target (its zone under the pointer and the placement a
// drop makes), over the rules of `checklist-rules.ts`.
import { type DragEvent, useState } from "react";
import { dropAllowed, type DropZone, dropPlacement, dropZoneAt, type RowFacts } from "./checklist-rules";
import type { StudyAssignment } from "./client";
import type { TaskTree } from "./task-tree";

export const TASK_DRAG_TYPE = "application/x-quorvane-task";

// The task being dragged, for the length of the drag.
let dragged: StudyAssignment | null = null;

/** The handlers of a row's drag handle. */
export function dragHandle(task: StudyAssignment) {
  return {
    onDragStart: (e: DragEvent<HTMLElement>) => {
      dragged = task;
      e.dataTransfer.setData(TASK_DRAG_TYPE, task.id);
      e.dataTransfer.effectAllowed = "move";
    },
    onDragEnd: () => {
      dragged = null;
    },
  };
}

/** The rows of the checklist that holds `from`, top to bottom, as drawn. */
export function rowsOf(from: Element): HTMLElement[] {
  const list = from.closest("[data-checklist]");
  return list ? [...list.querySelectorAll<HTMLElement>("[data-checklist-row]")] : [];
}

export function factsOf(row: HTMLElement): RowFacts {
  return { id: row.dataset.assignmentId ?? "", parentId: row.dataset.parentId || null, subjectId: row.dataset.subjectId || null };
}

export const taskFacts = (task: StudyAssignment): RowFacts => ({ id: task.id, parentId: task.parentId, subjectId: task.subjectId });

type DropSeams = {
  tree: () => TaskTree;
  /** Puts `moving` under `parentId`, before `beforeId`; a drop inside opens the row first. */
  place: (moving: StudyAssignment, parentId: string | null, beforeId: string | null, inside: boolean) => void;
};

/** A row as a drop target: the zone shown while a task is over it, and the drop. */
export function useRowDrop(task: StudyAssignment, seams: DropSeams) {
  const [zone, setZone] = useState<DropZone | null>(null);
  const onDragOver = (e: DragEvent<HTMLDivElement>) => {
    if (!dragged || !e.dataTransfer.types.includes(TASK_DRAG_TYPE)) return;
    const box = e.currentTarget.getBoundingClientRect();
    const next = dropZoneAt(box.height > 0 ? (e.clientY - box.top) / box.height : 0.5);
    if (!dropAllowed(seams.tree(), dragged, task, next)) {
      setZone(null);
      return;
    }
    e.preventDefault();
    e.dataTransfer.dropEffect = "move";
    setZone(next);
  };
  const onDrop = (e: DragEvent<HTMLDivElement>) => {
    const moving = dragged;
    const at = zone;
    setZone(null);
    if (!moving || !at || !dropAllowed(seams.tree(), moving, task, at)) return;
    e.preventDefault();
    const placement = dropPlacement(at, taskFacts(task), rowsOf(e.currentTarget).map(factsOf), moving.id);
    seams.place(moving, placement.parentId, placement.beforeId, at === "inside");
  };
  return { zone, onDragOver, onDragLeave: () => setZone(null), onDrop };
}
