"use client";

// Every trashed page of all workspaces, to restore, purge or empty.
import { Trash2Icon } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "@/components/ui/button";
import { Dialog, DialogContent, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import type { Feedback } from "@/lib/feedback/feedback";
import { onWindowEvent } from "@/lib/app-events";
import { formatDateTime } from "@/lib/date-format";
import { announcePagesChanged } from "@/lib/pages";
import { useDateFormats } from "@/lib/use-date-formats";
import { listTrash, purgePage, purgeTrash, restorePage, type TrashedPage } from "./client";

export type TrashDialogProps = {
  open: boolean;
  onClose: () => void;
  /** A workspace whose page tree must be reloaded. */
  onChanged: (workspaceId: string) => void;
  feedback: Feedback;
};

export function TrashDialog({ open, onClose, onChanged, feedback }: TrashDialogProps) {
  const { t } = useTranslation("common");
  const { t: shellText } = useTranslation("shell");
  useDateFormats();
  const [pages, setPages] = useState<TrashedPage[] | null>(null);
  const [busy, setBusy] = useState(false);
  const loads = useRef(0);

  const reload = useCallback(async () => {
    const mine = ++loads.current;
    try {
      const list = await listTrash();
      if (mine === loads.current) setPages(Array.isArray(list) ? list : []);
    } catch (failure) {
      if (mine === loads.current) feedback.report(t("trash.errors.load"), failure);
    }
  }, [feedback, t]);

  useEffect(() => {
    if (!open) return;
    setPages(null);
    void reload();
  }, [open, reload]);

  const titleOf = (page: TrashedPage) => page.title || shellText("untitled");

  // A failure is reported and the list stays as it was.
  const act = async (confirmed: Promise<boolean>, run: () => Promise<void>, failureText: string, after: () => void) => {
    if (!(await confirmed)) return;
    setBusy(true);
    try {
      await run();
    } catch (failure) {
      feedback.report(failureText, failure);
      return;
    } finally {
      setBusy(false);
    }
    after();
    await reload();
  };

  const emptyTrash = () => {
    const listed = pages ?? [];
    void act(
      feedback.confirm({
        title: t("trash.confirmEmpty.title"),
        body: t("trash.confirmEmpty.body", { count: listed.length }),
        confirmLabel: t("trash.empty"),
        destructive: true,
      }),
      purgeTrash,
      t("trash.errors.empty"),
      () => {
        for (const ws of new Set(listed.map((p) => p.workspaceId))) onChanged(ws);
      },
    );
  };

  const purgeOne = (page: TrashedPage) =>
    void act(
      feedback.confirm({
        title: t("trash.confirmPurge.title"),
        body: t("trash.confirmPurge.body", { title: titleOf(page) }),
        confirmLabel: t("actions.delete"),
        destructive: true,
      }),
      () => purgePage(page.id),
      t("trash.errors.purge"),
      () => {},
    );

  const restoreOne = (page: TrashedPage) =>
    void act(
      feedback.confirm({
        title: t("trash.confirmRestore.title"),
        body: t("trash.confirmRestore.body", { title: titleOf(page) }),
        confirmLabel: t("trash.restore"),
      }),
      () => restorePage(page.id),
      t("trash.errors.restore"),
      () => onChanged(page.workspaceId),
    );

  return (
    <Dialog open={open} onOpenChange={(next) => !next && onClose()}>
      <DialogContent data-trash-dialog="" className="max-w-xl">
        <DialogHeader className="flex-row items-center gap-2 pr-8">
          <Trash2Icon className="size-4" aria-hidden />
          <DialogTitle className="flex-1">{t("trash.title")}</DialogTitle>
          <Button
            variant="destructive"
            size="sm"
            data-trash-empty=""
            disabled={busy || !pages || pages.length === 0}
            onClick={emptyTrash}
          >
            {t("trash.empty")}
          </Button>
        </DialogHeader>
        {pages && pages.length === 0 && (
          <p data-trash-empty-note="" className="py-6 text-center text-sm text-muted-foreground">
            {t("trash.isEmpty")}
          </p>
        )}
        {pages && pages.length > 0 && (
          <ul data-trash-list="" className="flex max-h-[60vh] flex-col gap-1 overflow-auto">
            {pages.map((page) => (
              <li key={page.id} data-trash-row={page.id} className="flex items-center gap-2 rounded-md px-2 py-1.5 hover:bg-accent">
                <div className="min-w-0 flex-1">
                  <div data-trash-title="" className="truncate text-sm">
                    {titleOf(page)}
                  </div>
                  <div className="text-xs text-muted-foreground">{t("trash.deleted", { date: formatDateTime(page.deletedAt) })}</div>
                </div>
                <Button variant="outline" size="sm" data-trash-restore="" disabled={busy} onClick={() => restoreOne(page)}>
                  {t("trash.restore")}
                </Button>
                <Button variant="ghost" size="sm" data-trash-purge="" disabled={busy} className="text-destructive" onClick={() => purgeOne(page)}>
                  {t("trash.deletePermanently")}
                </Button>
              </li>
            ))}
          </ul>
        )}
      </DialogContent>
    </Dialog>
  );
}

/** The trash dialog of the main window, opened by the sidebar's and rail's Trash entries. */
export function TrashHost({ feedback }: { feedback: Feedback }) {
  const [open, setOpen] = useState(false);
  useEffect(() => onWindowEvent("open-trash", () => setOpen(true)), []);
  return <TrashDialog open={open} onClose={() => setOpen(false)} onChanged={announcePagesChanged} feedback={feedback} />;
}
