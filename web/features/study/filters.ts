// The task filters of the planning page and what they keep: tasks by every
// criterion, occurrences by kind, subject, tag and search text.
import type { AssignmentStatus, StudyAssignment, StudyEvent, TaskDocument } from "./client";
import { deadlineBoundaries, isPastDue } from "./look";

export type PlanningFilters = {
  query: string;
  kind: "all" | "exam" | "task" | "event";
  status: "all" | AssignmentStatus;
  deadline: "all" | "overdue" | "today" | "week" | "next_week" | "undated";
  priority: number | null;
  /** A subject id, or "" for tasks without subject. */
  subjectId: string | null;
  tagId: string | null;
  document: "all" | "with" | "without" | "pdf";
  pdfPageId: string | null;
};

export const DEFAULT_FILTERS: PlanningFilters = {
  query: "",
  kind: "all",
  status: "all",
  deadline: "all",
  priority: null,
  subjectId: null,
  tagId: null,
  document: "all",
  pdfPageId: null,
};

export type FilterName = keyof PlanningFilters;

export function activeFilters(f: PlanningFilters): FilterName[] {
  return (Object.keys(DEFAULT_FILTERS) as FilterName[]).filter((k) => f[k] !== DEFAULT_FILTERS[k]);
}

export function filtersActive(f: PlanningFilters): boolean {
  return activeFilters(f).length > 0;
}

/** Canonical decomposition without combining marks, in lower case. */
export function foldForSearch(text: string): string {
  return text.normalize("NFD").replace(/\p{M}/gu, "").toLowerCase();
}

export type DocumentLinks = { list: readonly TaskDocument[]; loaded: boolean; failed: boolean };

function searchText(parts: (string | null | undefined)[]): string {
  return foldForSearch(parts.filter((p): p is string => !!p).join("\n"));
}

export function taskMatches(f: PlanningFilters, task: StudyAssignment, now: number, links: DocumentLinks): boolean {
  if (f.kind === "exam" || f.kind === "event") return false;
  if (f.status !== "all" && task.status !== f.status) return false;
  if (f.priority !== null && task.priority !== f.priority) return false;
  if (f.subjectId !== null && (task.subjectId ?? "") !== f.subjectId) return false;
  if (f.tagId !== null && !task.tags.some((t) => t.id === f.tagId)) return false;
  if (f.deadline !== "all") {
    const b = deadlineBoundaries(now);
    const due = task.dueAt;
    switch (f.deadline) {
      case "overdue":
        if (due === null || task.status === "done" || task.status === "cancelled" || !isPastDue(task, now, b)) return false;
        break;
      case "today":
        if (due === null || due < b.today || due >= b.tomorrow) return false;
        break;
      case "week":
        if (due === null || due < b.monday || due >= b.nextMonday) return false;
        break;
      case "next_week":
        if (due === null || due < b.nextMonday || due >= b.mondayAfter) return false;
        break;
      case "undated":
        if (due !== null) return false;
        break;
    }
  }
  if (f.document !== "all") {
    if (!links.loaded || links.failed) return false;
    const own = links.list.filter((l) => l.assignmentId === task.id && l.workspaceId === task.workspaceId);
    if (f.document === "with" && own.length === 0) return false;
    if (f.document === "without" && own.length > 0) return false;
    if (f.document === "pdf" && !own.some((l) => l.documentType === "pdf" && (f.pdfPageId === null || l.pageId === f.pdfPageId))) return false;
  }
  const query = foldForSearch(f.query.trim());
  if (query) {
    const text = searchText([task.title, task.description, task.subjectName, ...task.tags.map((t) => t.name)]);
    if (!text.includes(query)) return false;
  }
  return true;
}

export function matchingTaskIds(f: PlanningFilters, tasks: readonly StudyAssignment[], now: number, links: DocumentLinks): Set<string> {
  const out = new Set<string>();
  for (const t of tasks) if (taskMatches(f, t, now, links)) out.add(t.id);
  return out;
}

export function occurrenceMatches(f: PlanningFilters, o: StudyEvent): boolean {
  if (f.kind === "task") return false;
  if (f.kind === "exam" && o.eventType !== "exam") return false;
  if (f.kind === "event" && o.eventType === "exam") return false;
  if (f.subjectId !== null && (o.subjectId ?? "") !== f.subjectId) return false;
  if (f.tagId !== null && !o.tags.some((t) => t.id === f.tagId)) return false;
  const query = foldForSearch(f.query.trim());
  if (query) {
    const text = searchText([o.title, o.notes, o.location, o.subjectName, ...o.tags.map((t) => t.name)]);
    if (!text.includes(query)) return false;
  }
  return true;
}

/** The ids and every ancestor of theirs that lies in the list and the same workspace. */
export function withAncestors(tasks: readonly StudyAssignment[], ids: Iterable<string>): Set<string> {
  const byId = new Map(tasks.map((t) => [t.id, t]));
  const out = new Set<string>();
  for (const id of ids) {
    if (out.has(id)) continue;
    out.add(id);
    let task = byId.get(id);
    while (task && task.parentId !== null) {
      const parent = byId.get(task.parentId);
      if (!parent || parent.workspaceId !== task.workspaceId || out.has(parent.id)) break;
      out.add(parent.id);
      task = parent;
    }
  }
  return out;
}
