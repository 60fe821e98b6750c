"use client";

// Under an audio block's player: the stored transcript, and while the block
// is editable the speech model's state, the running job with its progress and
// Cancel, the language and Transcribe, or the consent to download the model.
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "@/components/ui/button";
import { Progress } from "@/components/ui/controls";
import { describeError } from "@/lib/feedback/describe-error";
import {
  cancelTranscription,
  downloadTranscriptionModel,
  type ModelStatus,
  randomUuid,
  transcribeAudio,
  type TranscriptionLanguage,
  transcriptionStatus,
} from "./client";
import type { Transcript } from "./transcriptions";

export const STATUS_POLL_MS = 500;

export type TranscriptionPanelProps = {
  pageId: string;
  blockId: string;
  transcript: Transcript | null;
  editable: boolean;
};

/** The transcript as one text: the segments' texts joined by single spaces. */
export function transcriptText(transcript: Transcript | null): string {
  if (!transcript || !Array.isArray(transcript.segments)) return "";
  return transcript.segments
    .map((s) => (typeof s?.text === "string" ? s.text.trim() : ""))
    .filter(Boolean)
    .join(" ");
}

export function TranscriptionPanel({ pageId, blockId, transcript, editable }: TranscriptionPanelProps) {
  const { t } = useTranslation("audio");
  const [status, setStatus] = useState<ModelStatus | null>(null);
  const [pollError, setPollError] = useState<string | null>(null);
  const [jobError, setJobError] = useState<string | null>(null);
  const [starting, setStarting] = useState(false);
  const [consent, setConsent] = useState(false);
  const [language, setLanguage] = useState<TranscriptionLanguage>("fr");
  const [cancel, setCancel] = useState<{ jobId: string; state: "sent" | "requested" } | null>(null);
  const [cancelError, setCancelError] = useState<string | null>(null);
  const alive = useRef(true);
  const polling = useRef(false);

  const refresh = useRef(async () => {
    if (polling.current) return;
    polling.current = true;
    try {
      const next = await transcriptionStatus();
      if (!alive.current) return;
      setStatus(next);
      setPollError(null);
    } catch (failure) {
      if (alive.current) setPollError(describeError(failure));
    } finally {
      polling.current = false;
    }
  }).current;

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  useEffect(() => {
    if (!editable) return;
    void refresh();
    const timer = setInterval(() => void refresh(), STATUS_POLL_MS);
    return () => clearInterval(timer);
  }, [editable, refresh]);

  const text = transcriptText(transcript);
  const job = status?.job ?? null;

  const run = async (call: (jobId: string) => Promise<unknown>) => {
    setStarting(true);
    setJobError(null);
    try {
      await call(randomUuid());
    } catch (failure) {
      if (alive.current) setJobError(describeError(failure));
    } finally {
      if (alive.current) setStarting(false);
      if (alive.current) void refresh();
    }
  };

  const requestCancel = async (jobId: string) => {
    setCancel({ jobId, state: "sent" });
    setCancelError(null);
    try {
      await cancelTranscription(jobId);
      if (alive.current) setCancel({ jobId, state: "requested" });
    } catch (failure) {
      if (!alive.current) return;
      setCancel(null);
      setCancelError(describeError(failure));
    }
  };

  const cancelOfJob = job && cancel?.jobId === job.id ? cancel : null;

  return (
    <div data-transcription-panel="" className="flex flex-col gap-2 text-sm">
      {text && (
        <p data-transcription="" className="whitespace-pre-wrap select-text">
          {text}
        </p>
      )}
      {editable && (
        <div data-export-ignore="" className="flex flex-col gap-2 text-xs">
          <span data-model-state={status?.ready ? "ready" : "missing"} className="text-muted-foreground">
            {status?.ready ? t("transcription.ready") : t("transcription.missing")}
          </span>
          {pollError && (
            <p data-status-error="" className="text-destructive">
              {pollError}
            </p>
          )}
          {job ? (
            <div data-transcription-job={job.phase} className="flex flex-col gap-1">
              <span>
                {t(job.phase === "download" ? "transcription.downloading" : "transcription.transcribing", {
                  progress: Math.round(job.progress),
                })}
              </span>
              <Progress value={Math.max(0, Math.min(100, job.progress))} aria-label={t("transcription.progress")} />
              <div className="flex items-center gap-2">
                <Button size="xs" variant="outline" data-transcription-cancel="" disabled={cancelOfJob !== null} onClick={() => void requestCancel(job.id)}>
                  {t("transcription.cancel")}
                </Button>
                {cancelOfJob?.state === "requested" && <span data-cancel-requested="">{t("transcription.cancelRequested")}</span>}
                {cancelError && <span className="text-destructive">{cancelError}</span>}
              </div>
            </div>
          ) : status?.ready ? (
            <div className="flex items-center gap-2">
              <label className="flex items-center gap-1">
                {t("transcription.language")}
                <select
                  data-transcription-language=""
                  value={language}
                  className="rounded border border-border bg-background px-1 py-0.5"
                  onChange={(e) => setLanguage(e.target.value === "en" ? "en" : "fr")}
                >
                  <option value="fr">{t("transcription.languages.fr")}</option>
                  <option value="en">{t("transcription.languages.en")}</option>
                </select>
              </label>
              <Button
                size="xs"
                data-transcription-start=""
                disabled={starting}
                onClick={() => void run((jobId) => transcribeAudio(jobId, pageId, blockId, language))}
              >
                {t("transcription.transcribe")}
              </Button>
            </div>
          ) : (
            <div className="flex flex-col gap-1">
              <label className="flex items-center gap-2">
                <input type="checkbox" data-model-consent="" checked={consent} onChange={(e) => setConsent(e.target.checked)} />
                {t("transcription.consent")}
              </label>
              <Button
                size="xs"
                className="w-fit"
                data-model-download=""
                disabled={!status || !consent || starting}
                onClick={() => void run((jobId) => downloadTranscriptionModel(jobId))}
              >
                {t("transcription.download")}
              </Button>
            </div>
          )}
          {jobError && (
            <p role="alert" data-job-error="" className="text-destructive">
              {jobError}
            </p>
          )}
        </div>
      )}
    </div>
  );
}
