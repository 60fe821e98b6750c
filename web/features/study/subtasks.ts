// A task's subtasks as an outline of lines: the operations of the subtask
// field, the list a paste adds, and the commands that write the edited
// outline back.
import {
  createAssignment,
  deleteAssignment,
  moveAssignment,
  type NewSubtask,
  setAssignmentParent,
  setAssignmentStatus,
  type StudyAssignment,
  updateAssignment,
} from "./client";
import type { TaskTree } from "./task-tree";

export type SubtaskLine = { key: string; title: string; level: number; stored: StudyAssignment | null; done: boolean };

const WALK_LIMIT = 64;

export function newLineKey(): string {
  return typeof crypto !== "undefined" && "randomUUID" in crypto ? crypto.randomUUID() : `line-${Math.random().toString(36).slice(2)}`;
}

export function newLine(title: string, level: number): SubtaskLine {
  return { key: newLineKey(), title, level, stored: null, done: false };
}

/** How many levels of subtasks the edited task may hold: three levels in all. */
export function nestingLimit(ancestors: number): number {
  return Math.max(0, 2 - ancestors);
}

/** The task's stored subtasks in tree order, children by their order, at most 64 levels deep. */
export function linesFromTree(tree: TaskTree, taskId: string): SubtaskLine[] {
  const lines: SubtaskLine[] = [];
  const walk = (id: string, level: number) => {
    if (level > WALK_LIMIT) return;
    for (const child of tree.children(id)) {
      if (lines.some((l) => l.key === child.id)) continue;
      lines.push({ key: child.id, title: child.title, level, stored: child, done: child.status === "done" });
      walk(child.id, level + 1);
    }
  };
  walk(taskId, 1);
  return lines;
}

export const isBlank = (line: SubtaskLine) => line.stored === null && line.title.trim() === "";

/** The index after the line's subtree. */
export function subtreeEnd(lines: readonly SubtaskLine[], i: number): number {
  let j = i + 1;
  while (j < lines.length && lines[j].level > lines[i].level) j++;
  return j;
}

export function subtreeDepth(lines: readonly SubtaskLine[], i: number): number {
  let depth = 0;
  for (let j = i + 1; j < subtreeEnd(lines, i); j++) depth = Math.max(depth, lines[j].level - lines[i].level);
  return depth;
}

export function previousSibling(lines: readonly SubtaskLine[], i: number): number {
  for (let j = i - 1; j >= 0; j--) {
    if (lines[j].level < lines[i].level) return -1;
    if (lines[j].level === lines[i].level) return j;
  }
  return -1;
}

export function nextSibling(lines: readonly SubtaskLine[], i: number): number {
  const j = subtreeEnd(lines, i);
  return j < lines.length && lines[j].level === lines[i].level ? j : -1;
}

/** The subtree of line `i` changes place with its previous or next sibling's. */
export function moveSubtree(lines: readonly SubtaskLine[], i: number, direction: -1 | 1): SubtaskLine[] | null {
  const other = direction < 0 ? previousSibling(lines, i) : nextSibling(lines, i);
  if (other < 0) return null;
  const [first, second] = direction < 0 ? [other, i] : [i, other];
  const secondEnd = subtreeEnd(lines, second);
  return [...lines.slice(0, first), ...lines.slice(second, secondEnd), ...lines.slice(first, second), ...lines.slice(secondEnd)];
}

function relevel(lines: readonly SubtaskLine[], from: number, to: number, by: number): SubtaskLine[] {
  return lines.map((l, k) => (k >= from && k < to ? { ...l, level: l.level + by } : l));
}

/** Tab: one level deeper, under a previous sibling, within the limit. */
export function indented(lines: readonly SubtaskLine[], i: number, limit: number): SubtaskLine[] | null {
  if (previousSibling(lines, i) < 0) return null;
  if (lines[i].level + subtreeDepth(lines, i) >= limit) return null;
  return relevel(lines, i, subtreeEnd(lines, i), 1);
}

/** Shift+Tab: one level up. */
export function outdented(lines: readonly SubtaskLine[], i: number): SubtaskLine[] | null {
  if (lines[i].level <= 1) return null;
  return relevel(lines, i, subtreeEnd(lines, i), -1);
}

export function withoutSubtree(lines: readonly SubtaskLine[], i: number): SubtaskLine[] {
  return [...lines.slice(0, i), ...lines.slice(subtreeEnd(lines, i))];
}

/** A new line after the subtree of line `i`, at `level`; answers the lines and the new line's index. */
export function insertedAfter(lines: readonly SubtaskLine[], i: number, level: number): { lines: SubtaskLine[]; at: number } {
  const at = subtreeEnd(lines, i);
  return { lines: [...lines.slice(0, at), newLine("", level), ...lines.slice(at)], at };
}

export type DropZone = "before" | "after" | "inside";

export function dropZoneOf(fraction: number): DropZone {
  if (fraction < 0.3) return "before";
  if (fraction > 0.7) return "after";
  return "inside";
}

export function dropAccepted(lines: readonly SubtaskLine[], dragged: number, target: number, zone: DropZone, limit: number): boolean {
  if (dragged < 0 || target < 0) return false;
  if (target >= dragged && target < subtreeEnd(lines, dragged)) return false;
  return lines[target].level + (zone === "inside" ? 1 : 0) + subtreeDepth(lines, dragged) <= limit;
}

/** The dragged subtree, re-levelled, before the target or after the target's subtree. */
export function dropped(lines: readonly SubtaskLine[], dragged: number, target: number, zone: DropZone): SubtaskLine[] {
  const end = subtreeEnd(lines, dragged);
  const level = lines[target].level + (zone === "inside" ? 1 : 0);
  const by = level - lines[dragged].level;
  const moving = lines.slice(dragged, end).map((l) => ({ ...l, level: l.level + by }));
  const targetKey = lines[target].key;
  const rest = [...lines.slice(0, dragged), ...lines.slice(end)];
  const t = rest.findIndex((l) => l.key === targetKey);
  const at = zone === "before" ? t : subtreeEnd(rest, t);
  return [...rest.slice(0, at), ...moving, ...rest.slice(at)];
}

const LIST_MARKER = /^(?:[-*+•]|\d+[.)])\s+/;
const CHECK_MARKER = /^\[[ xX]\]\s+/;

/** The lines of a pasted text, list and checkbox markers removed, empty ones left out. */
export function pastedTitles(text: string): string[] {
  return text
    .split(/\r\n|\r|\n/)
    .map((piece) => piece.trimStart().replace(LIST_MARKER, "").replace(CHECK_MARKER, "").trim())
    .filter((piece) => piece !== "");
}

/** For each line, the index of the line it hangs under (-1: the edited task); blank lines never parent. */
export function parentIndexes(lines: readonly SubtaskLine[]): number[] {
  const out: number[] = [];
  const direct = (i: number) => {
    for (let j = i - 1; j >= 0; j--) if (lines[j].level < lines[i].level) return j;
    return -1;
  };
  for (let i = 0; i < lines.length; i++) {
    let p = direct(i);
    while (p >= 0 && isBlank(lines[p])) p = out[p];
    out.push(p);
  }
  return out;
}

/** The lines as the nested subtasks of a create command, blank ones left out. */
export function subtaskTree(lines: readonly SubtaskLine[]): NewSubtask[] {
  const parents = parentIndexes(lines);
  const nodes = new Map<number, NewSubtask>();
  const roots: NewSubtask[] = [];
  lines.forEach((line, i) => {
    if (isBlank(line)) return;
    const node: NewSubtask = { title: line.title.trim(), done: line.done, subtasks: [] };
    nodes.set(i, node);
    const parent = parents[i] >= 0 ? nodes.get(parents[i]) : undefined;
    (parent ? parent.subtasks! : roots).push(node);
  });
  return roots;
}

export function linesChanged(a: readonly SubtaskLine[], b: readonly SubtaskLine[]): boolean {
  if (a.length !== b.length) return true;
  return a.some((l, i) => l.key !== b[i].key || l.title !== b[i].title || l.level !== b[i].level || l.done !== b[i].done);
}

/** What a write of the outline has already done, kept when a later command fails. */
export type SubtaskProgress = { created: Map<string, StudyAssignment>; deleted: Set<string> };

export const subtaskProgress = (): SubtaskProgress => ({ created: new Map(), deleted: new Set() });

/**
 * The outline and the stored subtasks after a write that failed part way:
 * lines made natively become stored lines and deleted subtasks leave the
 * stored list, so that trying again neither makes them twice nor deletes
 * them again.
 */
export function afterPartialWrite(lines: readonly SubtaskLine[], stored: readonly SubtaskLine[], progress: SubtaskProgress): { lines: SubtaskLine[]; stored: SubtaskLine[] } {
  const made = (l: SubtaskLine): SubtaskLine => {
    const record = progress.created.get(l.key);
    return record ? { ...l, key: record.id, stored: record } : l;
  };
  const createdLines = lines.filter((l) => progress.created.has(l.key)).map(made);
  return { lines: lines.map(made), stored: [...stored.filter((l) => !progress.deleted.has(l.key)), ...createdLines] };
}

/**
 * Writes an edited outline of an existing task as the commands that make the
 * stored one match it. Answers the outline as now stored (blank lines left
 * out); `progress` follows what is done, for a write that fails part way.
 */
export async function saveSubtaskLines(
  workspaceId: string,
  taskId: string,
  stored: readonly StudyAssignment[],
  lines: readonly SubtaskLine[],
  progress: SubtaskProgress = subtaskProgress(),
): Promise<SubtaskLine[]> {
  const parents = parentIndexes(lines);
  const records = new Map<number, StudyAssignment>();
  const ids = new Map<number, string>();
  const kept = new Set<string>();
  const wanted = new Map<string, string[]>();
  const arrived = new Map<string, string[]>();
  const moved = new Set<string>();
  const push = (map: Map<string, string[]>, key: string, id: string) => {
    const list = map.get(key);
    if (list) list.push(id);
    else map.set(key, [id]);
  };

  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    if (isBlank(line)) continue;
    const parentId = parents[i] >= 0 ? ids.get(parents[i])! : taskId;
    const title = line.title.trim();
    let id: string;
    if (line.stored) {
      const s = line.stored;
      id = s.id;
      kept.add(id);
      records.set(i, { ...s, title: title === "" ? s.title : title, status: line.done ? "done" : s.status === "done" ? "todo" : s.status, parentId });
      if (title !== "" && title !== s.title) {
        await updateAssignment({
          assignmentId: s.id,
          subjectId: s.subjectId,
          title,
          description: s.description,
          kind: s.kind,
          marker: s.marker,
          dueAt: s.dueAt,
          allDay: s.allDay,
          remindAt: s.remindAt,
          priority: s.priority,
        });
      }
      if (line.done !== (s.status === "done")) await setAssignmentStatus(s.id, line.done ? "done" : "todo");
      if (s.parentId !== parentId) {
        await setAssignmentParent(s.id, parentId);
        moved.add(id);
        push(arrived, parentId, id);
      }
    } else {
      const created = await createAssignment({ workspaceId, parentId, title, kind: "task", dueAt: null, allDay: false, marker: "checkbox" });
      progress.created.set(line.key, created);
      id = created.id;
      if (line.done) await setAssignmentStatus(id, "done");
      records.set(i, { ...created, status: line.done ? "done" : created.status, parentId });
      push(arrived, parentId, id);
    }
    ids.set(i, id);
    push(wanted, parentId, id);
  }

  // A deleted parent takes its subtree with it.
  const removed = stored.filter((s) => !kept.has(s.id));
  const removedIds = new Set(removed.map((s) => s.id));
  for (const s of removed) {
    if (s.parentId && removedIds.has(s.parentId)) continue;
    await deleteAssignment(s.id);
    // The subtree goes with it.
    const gone = [s.id];
    for (let k = 0; k < gone.length; k++) for (const child of stored) if (child.parentId === gone[k]) gone.push(child.id);
    for (const id of gone) progress.deleted.add(id);
  }

  const bySortOrder = [...stored].sort((a, b) => a.sortOrder - b.sortOrder || a.createdAt - b.createdAt || (a.id < b.id ? -1 : 1));
  for (const [parentId, order] of wanted) {
    const current = bySortOrder.filter((s) => s.parentId === parentId && kept.has(s.id) && !moved.has(s.id)).map((s) => s.id);
    current.push(...(arrived.get(parentId) ?? []));
    for (let position = 0; position < order.length; position++) {
      let at = current.indexOf(order[position]);
      while (at > position) {
        await moveAssignment(order[position], "up");
        [current[at - 1], current[at]] = [current[at], current[at - 1]];
        at -= 1;
      }
    }
  }

  const levels = new Map<number, number>();
  const written: SubtaskLine[] = [];
  for (const [i, record] of records) {
    const level = parents[i] >= 0 ? levels.get(parents[i])! + 1 : 1;
    levels.set(i, level);
    const sortOrder = wanted.get(record.parentId!)!.indexOf(record.id);
    written.push({ key: record.id, title: record.title, level, stored: { ...record, sortOrder }, done: record.status === "done" });
  }
  return written;
}
