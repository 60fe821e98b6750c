"use client";

// The main window's offer of an update found while the program runs: a card
// with a restart or a download, or at once a question for an urgent one.
import { DownloadIcon, RotateCwIcon, SparklesIcon, XIcon } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "@/components/ui/button";
import type { Feedback } from "@/lib/feedback/feedback";
import { installUpdate, openUpdateDownload, pendingUpdate, readUpdateInfo, type UpdateInfo } from "@/lib/updates";
import { useNativeValue } from "@/lib/use-native-value";
import { cn } from "@/lib/utils";

export function UpdateNotice({ feedback }: { feedback: Pick<Feedback, "report" | "confirm"> }) {
  const { t } = useTranslation("shell");
  const update = useNativeValue("quorvane://update-available", pendingUpdate, readUpdateInfo);
  const [putOff, setPutOff] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const current = useRef<UpdateInfo | null>(null);
  current.current = update;
  const asked = useRef<UpdateInfo | null>(null);

  const act = useCallback(
    async (info: UpdateInfo) => {
      setBusy(true);
      try {
        await (info.ready ? installUpdate() : openUpdateDownload());
      } catch (failure) {
        feedback.report(t(info.ready ? "update.installError" : "update.downloadError"), failure);
      } finally {
        setBusy(false);
      }
    },
    [feedback, t],
  );

  const offered = update && (update.ready || update.downloadUrl !== null) && update.version !== putOff ? update : null;

  useEffect(() => {
    if (!offered || !offered.urgent || asked.current === offered) return;
    asked.current = offered;
    void feedback
      .confirm({
        title: t("update.urgent.title", { version: offered.version }),
        body: t(offered.ready ? "update.urgent.bodyReady" : "update.urgent.bodyDownload"),
        confirmLabel: t(offered.ready ? "update.restartNow" : "update.download"),
      })
      .then((yes) => {
        // A newer offer arrived while the question was open: it has its own.
        if (current.current !== offered) return;
        if (yes) void act(offered);
        else setPutOff(offered.version);
      });
  }, [offered, feedback, t, act]);

  if (!offered || (offered.urgent && !busy)) return null;
  const ready = offered.ready;
  return (
    <div
      role="status"
      data-update-notice=""
      data-ready={ready ? "" : undefined}
      className="fixed bottom-4 left-4 z-40 flex w-80 items-start gap-3 rounded-lg border border-border bg-card/95 p-3 shadow-lg backdrop-blur"
    >
      <SparklesIcon className="mt-0.5 size-4 shrink-0 text-primary" aria-hidden />
      <div className="flex min-w-0 flex-1 flex-col gap-2">
        <div>
          <p className="text-sm font-medium" data-update-title="">
            {t(ready ? "update.ready" : "update.available", { version: offered.version })}
          </p>
          <p className="text-xs text-muted-foreground">
            {busy ? t(ready ? "update.installing" : "update.openingDownload") : t(ready ? "update.readyHint" : "update.downloadHint")}
          </p>
        </div>
        <Button size="sm" className="self-start" data-update-action="" disabled={busy} onClick={() => void act(offered)}>
          {ready ? <RotateCwIcon className={cn(busy && "animate-spin")} /> : <DownloadIcon />}
          {busy ? t(ready ? "update.restarting" : "update.opening") : t(ready ? "update.restartNow" : "update.download")}
        </Button>
      </div>
      <Button
        variant="ghost"
        size="icon-xs"
        aria-label={t("update.later")}
        title={t("update.later")}
        data-update-later=""
        disabled={busy}
        onClick={() => setPutOff(offered.version)}
      >
        <XIcon />
      </Button>
    </div>
  );
}
