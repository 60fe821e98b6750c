"use client";

// A PDF page as the shell shows it, with the shell's PDF import when one is provided.
import type { PageRecord } from "@/lib/pages";
import { useShellActions } from "@/features/shell/shell-actions";
import { PdfTaskEditor } from "@/features/study/pdf-task-editor";
import { PdfPageContainer } from "./container";
import type { TaskItemEditor } from "./task-areas";

export function PdfPage({ page }: { page: PageRecord }) {
  const { importPdf } = useShellActions();
  const run = importPdf ? () => importPdf({ workspaceId: page.workspaceId, parentId: page.parentId }) : undefined;
  const taskEditor: TaskItemEditor = (props) => <PdfTaskEditor key={props.task.id} workspaceId={page.workspaceId} {...props} />;
  return <PdfPageContainer key={page.id} pageId={page.id} workspaceId={page.workspaceId} importPdf={run} taskEditor={taskEditor} />;
}
