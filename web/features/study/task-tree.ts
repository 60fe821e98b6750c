// The index of a workspace's tasks as trees: children in order, depth,
// height and completion progress. Parent links come from stored data, so
// every walk is bounded and survives a cycle.
import type { StudyAssignment } from "./client";

export const MAX_TASK_LEVELS = 3;
const WALK_LIMIT = 64;

export type TaskProgress = { done: number; total: number; percent: number };

function bySiblingOrder(a: StudyAssignment, b: StudyAssignment): number {
  return a.sortOrder - b.sortOrder || a.createdAt - b.createdAt || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);
}

export class TaskTree {
  readonly tasks: readonly StudyAssignment[];
  private byId = new Map<string, StudyAssignment>();
  private kids = new Map<string, StudyAssignment[]>();
  private heights = new Map<string, number>();

  constructor(tasks: readonly StudyAssignment[]) {
    this.tasks = tasks;
    for (const t of tasks) this.byId.set(t.id, t);
    for (const t of tasks) {
      if (t.parentId === null || !this.byId.has(t.parentId)) continue;
      const list = this.kids.get(t.parentId);
      if (list) list.push(t);
      else this.kids.set(t.parentId, [t]);
    }
    for (const list of this.kids.values()) list.sort(bySiblingOrder);
  }

  get(id: string): StudyAssignment | undefined {
    return this.byId.get(id);
  }

  children(id: string): readonly StudyAssignment[] {
    return this.kids.get(id) ?? [];
  }

  parent(task: StudyAssignment): StudyAssignment | null {
    return task.parentId === null ? null : (this.byId.get(task.parentId) ?? null);
  }

  /** The task's ancestors in the list, nearest first. */
  ancestors(task: StudyAssignment): StudyAssignment[] {
    const out: StudyAssignment[] = [];
    let p = this.parent(task);
    while (p && out.length < WALK_LIMIT && p.id !== task.id) {
      out.push(p);
      p = this.parent(p);
    }
    return out;
  }

  level(task: StudyAssignment): number {
    return this.ancestors(task).length;
  }

  height(id: string): number {
    const known = this.heights.get(id);
    if (known !== undefined) return known;
    const walk = (at: string, depth: number): number => {
      const kids = this.children(at);
      if (kids.length === 0 || depth >= WALK_LIMIT) return 0;
      let most = 0;
      for (const k of kids) most = Math.max(most, walk(k.id, depth + 1));
      return 1 + most;
    };
    const h = walk(id, 0);
    this.heights.set(id, h);
    return h;
  }

  progress(id: string): TaskProgress | null {
    if (this.children(id).length === 0) return null;
    const visiting = new Set<string>();
    const count = (task: StudyAssignment, doneAbove: boolean): [number, number] => {
      if (task.status === "cancelled") return [0, 0];
      const done = doneAbove || task.status === "done";
      const kids = this.children(task.id);
      if (kids.length === 0 || visiting.has(task.id)) return done ? [1, 1] : [0, 1];
      visiting.add(task.id);
      let d = 0;
      let n = 0;
      for (const k of kids) {
        const [kd, kn] = count(k, done);
        d += kd;
        n += kn;
      }
      visiting.delete(task.id);
      return [d, n];
    };
    const task = this.byId.get(id)!;
    const [done, total] = count(task, false);
    if (total === 0) return null;
    return { done, total, percent: Math.floor((done * 100) / total) };
  }

  /**
   * The tasks that share the task's place: its parent's children, or at the
   * top level the tasks of its workspace and subject, in sibling order.
   */
  siblings(task: StudyAssignment): StudyAssignment[] {
    if (task.parentId !== null && this.byId.has(task.parentId)) return [...this.children(task.parentId)];
    return this.tasks.filter((t) => t.parentId === task.parentId && t.workspaceId === task.workspaceId && t.subjectId === task.subjectId).sort(bySiblingOrder);
  }

  /** Whether `id` lies in the subtree below `root`. */
  isBelow(id: string, root: string): boolean {
    const task = this.byId.get(id);
    if (!task) return false;
    return this.ancestors(task).some((a) => a.id === root);
  }

  /** The top of the task's chain of parents, followed at most 64 steps. */
  root(task: StudyAssignment): StudyAssignment {
    const chain = this.ancestors(task);
    return chain.length ? chain[chain.length - 1] : task;
  }
}
