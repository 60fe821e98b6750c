"use client";

// The shell's import actions and its drop layer, for the open workspace.
import { useCallback, useEffect, useRef } from "react";
import type { Feedback } from "@/lib/feedback/feedback";
import type { PageRecord } from "@/lib/pages";
import { currentRoute, type Route } from "@/lib/navigation";
import { provideShellAction } from "../shell-actions";
import { defaultParent } from "../use-shell-pages";
import { FileDropLayer } from "./file-drop-layer";
import {
  type DroppedFile,
  importDroppedPages,
  importDroppedPdfs,
  importPickedPages,
  importPickedPdfs,
  skippedNotice,
} from "./shell-imports";

export type ShellImportsProps = {
  workspaceId: string | undefined;
  pages: readonly PageRecord[];
  feedback: Pick<Feedback, "notify" | "report">;
  navigate: (route: Route) => void;
};

/** Provides the import pickers to the shell's menus and mounts the drop layer. */
export function ShellImports({ workspaceId, pages, feedback, navigate }: ShellImportsProps) {
  const seams = useRef({ pages, feedback, navigate });
  seams.current = { pages, feedback, navigate };

  useEffect(() => {
    const withdrawPdf = provideShellAction("importPdf", (target) => {
      const { feedback: f, navigate: go } = seams.current;
      return importPickedPdfs(target, { feedback: f, navigate: go });
    });
    const withdrawPage = provideShellAction("importPage", (target) => {
      const { feedback: f, navigate: go } = seams.current;
      void importPickedPages(target, { feedback: f, navigate: go });
    });
    return () => {
      withdrawPdf();
      withdrawPage();
    };
  }, []);

  // The place of a drop: the tree's target, or else where a new page would go.
  const place = useCallback((parent: string | null | undefined) => {
    const ws = currentRoute().workspaceId;
    if (!ws) return null;
    return { workspaceId: ws, parentId: parent !== undefined ? parent : defaultParent(seams.current.pages, currentRoute().pageId) };
  }, []);

  const onPdfs = useCallback(
    (files: DroppedFile[], parent: string | null | undefined) => {
      const at = place(parent);
      if (at) void importDroppedPdfs(at, files, seams.current);
    },
    [place],
  );
  const onPages = useCallback(
    (files: DroppedFile[], parent: string | null | undefined) => {
      const at = place(parent);
      if (at) void importDroppedPages(at, files, seams.current);
    },
    [place],
  );
  const onRejected = useCallback((count: number, overEditor: boolean) => {
    seams.current.feedback.notify(skippedNotice(count, overEditor), "error");
  }, []);

  return <FileDropLayer enabled={!!workspaceId} onPdfs={onPdfs} onPages={onPages} onRejected={onRejected} />;
}
