// The rules of a checklist row without its view: where a dragged task may
// land and where it is placed, which row Tab nests a task under, and what
// each key of a task's title does.
import type { StudyAssignment } from "./client";
import { MAX_TASK_LEVELS, type TaskTree } from "./task-tree";

export type DropZone = "before" | "after" | "inside";

/** Whether `task` may be dropped in `zone` of `row`: no loop, no deeper than three levels, not beside another subject's top-level task. */
export function dropAllowed(tree: TaskTree, task: StudyAssignment, row: StudyAssignment, zone: DropZone): boolean {
  if (row.id === task.id || tree.isBelow(row.id, task.id)) return false;
  const level = tree.level(row);
  const height = tree.height(task.id);
  if (zone === "inside") return level + 1 + height <= MAX_TASK_LEVELS;
  if (level + height > MAX_TASK_LEVELS) return false;
  return !(tree.parent(row) === null && (row.subjectId ?? "") !== (task.subjectId ?? ""));
}

/** The zone of a row under the pointer, from the fraction of its height above the pointer. */
export function dropZoneAt(fraction: number): DropZone {
  if (fraction < 0.3) return "before";
  if (fraction > 0.7) return "after";
  return "inside";
}

/** A row as the list draws it, top to bottom. */
export type RowFacts = { id: string; parentId: string | null; subjectId: string | null };

/** Where a drop puts the dragged task: under which parent, before which task (none: at the end). */
export type Placement = { parentId: string | null; beforeId: string | null };

/**
 * Inside a row: its last subtask. Before it: in its place. After it: before
 * the next row drawn of the same parent and subject, the dragged one aside,
 * or at the end.
 */
export function dropPlacement(zone: DropZone, row: RowFacts, rows: readonly RowFacts[], movingId: string): Placement {
  if (zone === "inside") return { parentId: row.id, beforeId: null };
  if (zone === "before") return { parentId: row.parentId, beforeId: row.id };
  const mine = rows.findIndex((r) => r.id === row.id);
  const next = rows.slice(mine + 1).find((r) => (r.parentId ?? "") === (row.parentId ?? "") && (r.subjectId ?? "") === (row.subjectId ?? "") && r.id !== movingId);
  return { parentId: row.parentId, beforeId: next?.id ?? null };
}

/** The row Tab nests `row` under: the nearest sibling drawn above it, not looking past its parent. */
export function indentTarget(row: RowFacts, rows: readonly RowFacts[]): string | null {
  const mine = rows.findIndex((r) => r.id === row.id);
  for (let i = mine - 1; i >= 0; i--) {
    if (rows[i].id === row.parentId) return null;
    if ((rows[i].parentId ?? "") === (row.parentId ?? "")) return rows[i].id;
  }
  return null;
}

export type TitleKey = { key: string; shift: boolean; alt: boolean; ctrl: boolean; meta: boolean; composing: boolean };
export type TitleState = { busy: boolean; renaming: boolean; blank: boolean };

/**
 * What a key in a task's title does; "held" is taken from the field and
 * does nothing (a Tab or Enter while the list is busy or the title blank),
 * "focus" moves to the next field only when there is one, and null leaves
 * the key to the field.
 */
export type TitleCommand =
  | { type: "move"; direction: "up" | "down" }
  | { type: "indent" }
  | { type: "outdent" }
  | { type: "rename" }
  | { type: "sibling" }
  | { type: "cancel" }
  | { type: "focus"; direction: -1 | 1 }
  | { type: "held" }
  | null;

export function titleKeyCommand(k: TitleKey, state: TitleState): TitleCommand {
  const plain = !k.ctrl && !k.meta;
  const arrow = k.key === "ArrowUp" || k.key === "ArrowDown";
  if (k.alt && plain && !k.shift && arrow) return { type: "move", direction: k.key === "ArrowUp" ? "up" : "down" };
  if (k.key === "Tab" && plain && !k.alt) return state.busy || state.blank ? { type: "held" } : { type: k.shift ? "outdent" : "indent" };
  if (k.key === "F2" && !state.renaming) return { type: "rename" };
  if (k.key === "Enter") return state.busy || k.composing || state.blank ? { type: "held" } : { type: "sibling" };
  if (k.key === "Escape") return { type: "cancel" };
  if (!state.renaming && arrow) return { type: "focus", direction: k.key === "ArrowUp" ? -1 : 1 };
  return null;
}
