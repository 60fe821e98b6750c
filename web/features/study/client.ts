// The interface's access to the study planner: one operation per native
// study command, with the defaults the planner relies on, and what every
// study view shares (the change event, opening a task's document).
import { emitWindowEvent, listenAppEvent } from "@/lib/app-events";
import { invokeCommand } from "@/lib/invoke";
import { trackWrite } from "@/lib/pending-writes";
import { isInsideShell } from "@/lib/shell-bridge";
import { formatRoute, sendToMainWindow, windowKind } from "@/features/shell/navigation";

export type AssignmentStatus = "todo" | "in_progress" | "done" | "cancelled";

export type StudyTag = { id: string; workspaceId: string; name: string; color: number };

export type StudySubject = { id: string; name: string; color: number; defaultGradeScale: string | null };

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

export type ReminderInput = { remindAt: number } | { offsetMinutes: number; offsetUnit: "minutes" | "hours" | "days" };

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
  subtasks?: string[];
};

export type NewTaskDocumentLink = {
  assignmentId: string;
  pageId: string;
  pdfPageIndex?: number | null;
  rect?: TaskDocumentRect | null;
  expectedHash?: string | null;
};

export function listSubjects(workspaceId: string): Promise<StudySubject[]> {
  return invokeCommand<StudySubject[]>("list_subjects", { workspaceId });
}

export function listStudyTags(workspaceId: string): Promise<StudyTag[]> {
  return invokeCommand<StudyTag[]>("list_study_tags", { workspaceId });
}

export function listAssignments(workspaceId: string): Promise<StudyAssignment[]> {
  return invokeCommand<StudyAssignment[]>("list_assignments", { workspaceId });
}

export function createAssignment(assignment: NewAssignment, reminders?: ReminderInput[]): Promise<StudyAssignment> {
  const full = {
    workspaceId: assignment.workspaceId,
    subjectId: assignment.subjectId ?? null,
    parentId: assignment.parentId ?? null,
    title: assignment.title,
    description: assignment.description ?? null,
    kind: assignment.kind ?? "task",
    marker: assignment.marker ?? "checkbox",
    dueAt: assignment.dueAt ?? null,
    allDay: assignment.allDay ?? false,
    remindAt: assignment.remindAt ?? null,
    priority: assignment.priority ?? 2,
    tagIds: assignment.tagIds ?? [],
    withPage: assignment.withPage ?? false,
    subtasks: assignment.subtasks ?? [],
  };
  const args: Record<string, unknown> = { assignment: full };
  if (reminders) args.reminders = reminders;
  return trackWrite(invokeCommand<StudyAssignment>("create_assignment", args));
}

export function setAssignmentStatus(assignmentId: string, status: AssignmentStatus): Promise<void> {
  return trackWrite(invokeCommand<void>("set_assignment_status", { assignmentId, status }));
}

export function listTaskDocumentLinks(filter: { assignmentId?: string | null; pageId?: string | null }): Promise<TaskDocument[]> {
  return invokeCommand<TaskDocument[]>("list_task_document_links", {
    assignmentId: filter.assignmentId ?? null,
    pageId: filter.pageId ?? null,
  });
}

export function linkTaskDocument(link: NewTaskDocumentLink): Promise<TaskDocument> {
  const full = {
    assignmentId: link.assignmentId,
    pageId: link.pageId,
    pdfPageIndex: link.pdfPageIndex ?? null,
    rect: link.rect ?? null,
    expectedHash: link.expectedHash ?? null,
  };
  return trackWrite(invokeCommand<TaskDocument>("link_task_document", { link: full }));
}

export function unlinkTaskDocument(linkId: string): Promise<void> {
  return trackWrite(invokeCommand<void>("unlink_task_document", { linkId }));
}

/** Follows `quorvane://study-changed` inside the program; elsewhere nothing. */
export function onStudyChanged(handler: () => void): () => void {
  if (!isInsideShell()) return () => {};
  return listenAppEvent("quorvane://study-changed", () => handler());
}

/**
 * Shows the page a task document lives on, focusing the link on a PDF. A page
 * window showing another page hands the route to the main window.
 */
export function openTaskDocument(link: TaskDocument, ownPageId?: string): void {
  if (!link.pageId) return;
  const route = { workspaceId: link.workspaceId, pageId: link.pageId, taskLinkId: link.documentType === "pdf" ? link.id : undefined };
  if (windowKind() === "page" && ownPageId !== undefined && ownPageId !== link.pageId) {
    sendToMainWindow(route);
    return;
  }
  window.location.hash = formatRoute(route);
  emitWindowEvent("open-task-document", { pageId: link.pageId, linkId: link.id });
}
