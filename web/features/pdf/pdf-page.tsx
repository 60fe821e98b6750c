"use client";

// A PDF page as the shell shows it, with the shell's PDF import when one is provided.
import type { PageRecord } from "@/lib/pages";
import { useShellActions } from "@/features/shell/shell-actions";
import { PdfPageContainer } from "./container";

export function PdfPage({ page }: { page: PageRecord }) {
  const { importPdf } = useShellActions();
  const run = importPdf ? () => importPdf({ workspaceId: page.workspaceId, parentId: page.parentId }) : undefined;
  return <PdfPageContainer key={page.id} pageId={page.id} workspaceId={page.workspaceId} importPdf={run} />;
}
