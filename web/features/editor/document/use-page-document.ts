"use client";

// The page document of one open editor, as a React hook.
import { useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { useFeedback } from "@/lib/feedback/feedback";
import { registerFlusher } from "@/lib/pending-writes";
import { PageDocumentController } from "./page-document";
import type { PageDocument, PageDocumentInputs } from "./types";

export type PageDocumentResult = PageDocument;

export function usePageDocument({ pageId, rootRef, loadMetadata, onOpen, onRestored }: PageDocumentInputs): PageDocumentResult {
  const { report } = useFeedback();
  const latest = useRef({ report, loadMetadata, onOpen, onRestored });
  latest.current = { report, loadMetadata, onOpen, onRestored };
  const [controller] = useState(
    () =>
      new PageDocumentController({
        report: (action, error) => latest.current.report(action, error),
        loadMetadata: () => latest.current.loadMetadata?.(),
        onOpen: () => latest.current.onOpen?.(),
        onRestored: () => latest.current.onRestored?.(),
        root: () => rootRef.current,
      }),
  );

  useEffect(() => registerFlusher(controller.flush), [controller]);
  useEffect(() => {
    void controller.open(pageId);
  }, [controller, pageId]);
  useEffect(() => () => controller.close(), [controller]);

  const state = useSyncExternalStore(controller.subscribe, controller.getState, controller.getState);
  return useMemo(
    () => ({
      ...state,
      blocksRef: controller.blocksRef,
      commit: controller.commit,
      updateBlock: controller.updateBlock,
      undo: controller.undo,
      redo: controller.redo,
      persist: () => controller.enqueue(controller.persist),
      enqueue: controller.enqueue,
      restoreVersion: controller.restoreVersion,
      resolveConflicts: controller.resolveConflicts,
      retrySave: controller.retrySave,
      sourceId: controller.sourceId,
    }),
    [state, controller],
  );
}
