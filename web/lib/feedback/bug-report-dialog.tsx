"use client";

// The user's bug report: a description, optionally the end of the log and a
// capture of the window, sent as one report.
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Textarea } from "@/components/ui/basic";
import { Button } from "@/components/ui/button";
import { Dialog, DialogContent, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { onWindowEvent } from "@/lib/app-events";
import { openLogFolder, readRecentLog, sendBugReport } from "@/lib/bug-reports";
import { isInsideShell, shellInvoke } from "@/lib/shell-bridge";
import { captureWindow } from "./window-capture";
import { useFeedback } from "./feedback";

type ShotState = "none" | "capturing" | "captured" | "failed";

export type BugReportDialogProps = {
  onClose: () => void;
  /** The window capture; a seam for tests. */
  capture?: () => Promise<string | null>;
};

function nextTurn(): Promise<void> {
  return new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
}

export function BugReportDialog({ onClose, capture = captureWindow }: BugReportDialogProps) {
  const { t } = useTranslation("shell");
  const feedback = useFeedback();
  const [description, setDescription] = useState("");
  const [log, setLog] = useState("");
  const [logs, setLogs] = useState(true);
  const [shotChecked, setShotChecked] = useState(false);
  const [shot, setShot] = useState<string | null>(null);
  const [shotState, setShotState] = useState<ShotState>("none");
  const [sending, setSending] = useState(false);
  const [version, setVersion] = useState<string | null>(null);
  const open = useRef(true);

  useEffect(() => {
    open.current = true;
    readRecentLog().then(
      (text) => {
        if (open.current) setLog(typeof text === "string" ? text : "");
      },
      (failure) => console.error("Could not read the log for a bug report", failure),
    );
    if (isInsideShell()) {
      shellInvoke<string>("plugin:app|version").then(
        (v) => {
          if (open.current && typeof v === "string" && v) setVersion(v);
        },
        () => {},
      );
    }
    return () => {
      open.current = false;
    };
  }, []);

  const capturing = shotState === "capturing";
  const canSend = description.trim() !== "" && !sending && !capturing;

  const toggleShot = async (checked: boolean) => {
    setShotChecked(checked);
    if (!checked || shot) return;
    setShotState("capturing");
    // The dialog must be drawn first so that the capture can leave it out.
    await nextTurn();
    const image = await capture();
    if (!open.current) return;
    if (image) {
      setShot(image);
      setShotState("captured");
    } else {
      setShotChecked(false);
      setShotState("failed");
    }
  };

  const send = async () => {
    if (!canSend) return;
    setSending(true);
    try {
      const id = await sendBugReport({
        description,
        logs: logs && log !== "" ? log : null,
        screenshot: shotChecked ? shot : null,
      });
      feedback.notify(t("bugReport.sent", { id }), "success");
      onClose();
    } catch (failure) {
      feedback.report(t("bugReport.sendError"), failure);
      if (open.current) setSending(false);
    }
  };

  const shotHint = {
    none: t("bugReport.screenshot.hint"),
    capturing: t("bugReport.screenshot.capturing"),
    captured: t("bugReport.screenshot.captured"),
    failed: t("bugReport.screenshot.failed"),
  }[shotState];

  return (
    <Dialog open onOpenChange={(next) => !next && onClose()}>
      <DialogContent data-bug-report="" className="max-w-xl">
        <DialogHeader>
          <DialogTitle>{t("bugReport.title")}</DialogTitle>
        </DialogHeader>
        <label className="flex flex-col gap-1.5 text-sm font-medium">
          {t("bugReport.whatHappened")}
          <Textarea
            autoFocus
            rows={5}
            data-bug-description=""
            value={description}
            placeholder={t("bugReport.placeholder")}
            onChange={(e) => setDescription(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) {
                e.preventDefault();
                void send();
              }
            }}
          />
        </label>
        <div className="flex flex-col gap-1">
          <label className="flex items-center gap-2 text-sm">
            <input
              type="checkbox"
              data-bug-screenshot=""
              checked={shotChecked}
              disabled={capturing || sending}
              onChange={(e) => void toggleShot(e.target.checked)}
            />
            {t("bugReport.screenshot.label")}
          </label>
          <p className="text-xs text-muted-foreground" data-bug-screenshot-hint="">
            {shotHint}
          </p>
          {shot && (
            <img
              src={`data:image/jpeg;base64,${shot}`}
              alt={t("bugReport.screenshot.alt")}
              data-bug-screenshot-image=""
              className="max-h-40 w-auto self-start rounded border border-border"
            />
          )}
        </div>
        <div className="flex flex-col gap-1">
          <label className="flex items-center gap-2 text-sm">
            <input
              type="checkbox"
              data-bug-logs=""
              checked={logs && log !== ""}
              disabled={log === ""}
              onChange={(e) => setLogs(e.target.checked)}
            />
            {t("bugReport.logs.label")}
          </label>
          <p className="flex flex-wrap items-center gap-2 text-xs text-muted-foreground">
            <span>{log === "" ? t("bugReport.logs.empty") : t("bugReport.logs.hint")}</span>
            <button
              type="button"
              data-bug-open-logs=""
              className="text-primary underline-offset-2 hover:underline"
              onClick={() => openLogFolder().catch((failure) => feedback.report(t("bugReport.logs.openError"), failure))}
            >
              {t("bugReport.logs.open")}
            </button>
          </p>
          {logs && log !== "" && (
            <pre data-bug-log="" className="max-h-32 overflow-auto rounded border border-border bg-muted p-2 font-mono text-[11px] whitespace-pre-wrap">
              {log}
            </pre>
          )}
        </div>
        <p className="text-xs text-muted-foreground">
          {version ? t("bugReport.footerWithVersion", { version }) : t("bugReport.footer")}
        </p>
        <DialogFooter>
          <Button variant="outline" onClick={onClose}>
            {t("bugReport.cancel")}
          </Button>
          <Button data-bug-send="" disabled={!canSend} onClick={() => void send()}>
            {sending ? t("bugReport.sending") : t("bugReport.send")}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

/** Opens the dialog on the sidebar's and the rail's report-a-bug command. */
export function BugReportHost() {
  const [open, setOpen] = useState(false);
  useEffect(() => onWindowEvent("open-bug-report", () => setOpen(true)), []);
  return open ? <BugReportDialog onClose={() => setOpen(false)} /> : null;
}
