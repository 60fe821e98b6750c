"use client";

// The recorder in the window's header: Record for a text page, then the
// status, elapsed time, level and the Pause, Resume and Stop buttons.
import { Loader2Icon, MicIcon, PauseIcon, PlayIcon, SquareIcon } from "lucide-react";
import { useEffect, useSyncExternalStore } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "@/components/ui/button";
import { useFeedback } from "@/lib/feedback/feedback";
import { navigate } from "@/lib/navigation";
import { t as translate } from "@/lib/i18n";
import type { PageRecord } from "@/lib/pages";
import { cn } from "@/lib/utils";
import { formatDuration } from "./pcm";
import { MicrophoneError, recorder } from "./recorder";

export function RecorderControl({ page }: { page: PageRecord }) {
  const { t } = useTranslation("audio");
  const feedback = useFeedback();
  const rec = recorder();
  const state = useSyncExternalStore(rec.subscribe, rec.getSnapshot, rec.getSnapshot);

  useEffect(
    () =>
      rec.onFailure(({ kind, error }) =>
        feedback.report(translate(kind === "save" ? "audio:errors.save" : "audio:errors.interrupted"), error),
      ),
    [rec, feedback],
  );

  const start = () => {
    rec.startRecording({ pageId: page.id, workspaceId: page.workspaceId, title: page.title }).catch((failure) => {
      if (failure instanceof MicrophoneError && failure.reason !== "failed") {
        feedback.notify(translate(`audio:errors.${failure.reason}`), "error");
      } else {
        const cause = failure instanceof MicrophoneError ? (failure.cause ?? failure) : failure;
        feedback.report(translate("audio:errors.failed"), cause);
      }
    });
  };
  const stop = () => {
    rec.stopRecording().catch((failure) => feedback.report(translate("audio:errors.save"), failure));
  };

  if (state.status === "idle") {
    if (page.pageType !== "markdown") return null;
    return (
      <Button variant="ghost" size="sm" data-recorder-record="" aria-label={t("recorder.recordHint")} title={t("recorder.recordHint")} onClick={start}>
        <MicIcon />
        <span className="hidden md:inline">{t("recorder.record")}</span>
      </Button>
    );
  }

  const busy = state.status === "starting" || state.status === "saving";
  const label = state.status === "saving" ? t("recorder.saving") : state.status === "paused" ? t("recorder.paused") : t("recorder.recording");
  const level = Math.round(Math.max(0, Math.min(1, state.level)) * 100);
  const elsewhere = state.pageId !== null && state.pageId !== page.id;
  const canResume = state.status === "paused" && !state.saveFailed;
  return (
    <div data-recorder-status={state.status} className="flex items-center gap-2 rounded-md border border-border px-2 py-0.5 text-xs">
      {busy ? (
        <Loader2Icon data-recorder-spinner="" className="size-3.5 animate-spin text-muted-foreground" />
      ) : (
        <span data-recorder-dot="" className={cn("size-2 rounded-full bg-red-500", state.status === "recording" && "animate-pulse")} />
      )}
      <span>{label}</span>
      <span data-recorder-elapsed="" className="tabular-nums">
        {formatDuration(state.elapsedMs)}
      </span>
      <div
        role="meter"
        aria-label={t("recorder.level")}
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={level}
        className="h-1.5 w-12 overflow-hidden rounded-full bg-secondary"
      >
        <div className="h-full bg-primary" style={{ width: `${level}%` }} />
      </div>
      {elsewhere && (
        <button
          type="button"
          data-recorder-page=""
          title={t("recorder.openPage")}
          className="max-w-32 truncate rounded px-1 hover:bg-accent"
          onClick={() => navigate({ workspaceId: state.workspaceId ?? undefined, pageId: state.pageId ?? undefined })}
        >
          {state.title || t("recorder.untitled")}
        </button>
      )}
      {canResume ? (
        <Button variant="ghost" size="icon-xs" data-recorder-resume="" aria-label={t("recorder.resume")} title={t("recorder.resume")} onClick={rec.resumeRecording}>
          <PlayIcon />
        </Button>
      ) : (
        <Button
          variant="ghost"
          size="icon-xs"
          data-recorder-pause=""
          aria-label={t("recorder.pause")}
          title={t("recorder.pause")}
          disabled={state.status !== "recording"}
          onClick={rec.pauseRecording}
        >
          <PauseIcon />
        </Button>
      )}
      <Button variant="ghost" size="icon-xs" data-recorder-stop="" aria-label={t("recorder.stop")} title={t("recorder.stop")} disabled={busy} onClick={stop}>
        <SquareIcon />
      </Button>
    </div>
  );
}
