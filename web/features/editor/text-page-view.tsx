"use client";

// A text page: its blocks in the block editor, the save status and the
// banner that stops autosave while edits conflict.
import { useRef } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "@/components/ui/button";
import type { PageRecord } from "@/lib/pages";
import { cn } from "@/lib/utils";
import { ORDER_CONFLICT } from "./document/types";
import { type PageDocumentResult, usePageDocument } from "./document/use-page-document";
import { useUndoKeys } from "./document/use-undo-keys";
import { BlockEditor } from "./block-editor";
import { useMathRendererReady } from "./math/render-tex";

export function SaveStatusLine({ document: doc }: { document: PageDocumentResult }) {
  const { t } = useTranslation("editor");
  const conflicted = doc.conflicts.length > 0;
  const text = conflicted
    ? t("save.conflict")
    : doc.status === "idle"
      ? ""
      : t(`save.${doc.status}`);
  return (
    <div data-save-status={conflicted ? "conflict" : doc.status} data-export-ignore="" className="flex shrink-0 items-center gap-2 text-xs">
      <span role="status" className={cn("text-muted-foreground", (conflicted || doc.status === "error") && "text-destructive")}>
        {text}
      </span>
      {doc.status === "error" && !conflicted && doc.hasPendingChanges && (
        <Button variant="outline" size="xs" data-save-retry="" onClick={doc.retrySave}>
          {t("save.retry")}
        </Button>
      )}
    </div>
  );
}

export function ConflictBanner({ document: doc }: { document: PageDocumentResult }) {
  const { t } = useTranslation("editor");
  if (doc.conflicts.length === 0) return null;
  const text = doc.conflicts.includes(ORDER_CONFLICT)
    ? t("conflict.order")
    : t("conflict.blocks", { count: doc.conflicts.length });
  return (
    <div role="alert" data-conflict-banner="" data-export-ignore="" className="flex flex-col gap-2 rounded-md border border-destructive/40 bg-destructive/10 p-3 text-sm">
      <p>{text}</p>
      <div className="flex flex-wrap gap-2">
        <Button size="sm" data-conflict-choice="mine" onClick={() => doc.resolveConflicts("mine")}>
          {t("conflict.keepMine")}
        </Button>
        <Button size="sm" variant="outline" data-conflict-choice="saved" onClick={() => doc.resolveConflicts("saved")}>
          {t("conflict.useSaved")}
        </Button>
      </div>
    </div>
  );
}

export function TextPageView({ page }: { page: PageRecord }) {
  const { t } = useTranslation("editor");
  const { t: shellText } = useTranslation("shell");
  const rootRef = useRef<HTMLDivElement>(null);
  const doc = usePageDocument({ pageId: page.id, rootRef });
  useUndoKeys(doc);
  // Formulas render synchronously once MathJax's chunk is in; the page waits for it.
  const mathReady = useMathRendererReady();
  const loading = (doc.status === "idle" && doc.blocks.length === 0) || !mathReady;
  return (
    <div data-text-page-view={page.id} data-page-view={page.id} className="mx-auto flex w-full max-w-3xl flex-col gap-3 px-8 py-6">
      <div className="flex items-start gap-4">
        <h1 className="min-w-0 flex-1 truncate text-3xl font-semibold" data-page-heading="">
          {page.title || shellText("untitled")}
        </h1>
        <SaveStatusLine document={doc} />
      </div>
      <ConflictBanner document={doc} />
      <div ref={rootRef} data-export-root="" data-page-editor={page.id}>
        {loading ? (
          <p className="text-sm text-muted-foreground">{t("document.loading")}</p>
        ) : (
          <BlockEditor page={page} document={doc} />
        )}
      </div>
    </div>
  );
}
