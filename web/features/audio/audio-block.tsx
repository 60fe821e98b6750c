"use client";

// An audio block: its recording played from memory with a position slider
// and speeds, and the transcription panel under it.
import { MicIcon, PauseIcon, PlayIcon, Trash2Icon } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "@/components/ui/button";
import { type AudioSeekRequest, clearAudioSeek, onAudioSeek, pendingAudioSeek } from "@/features/shell/palette";
import { afterNextFrame } from "@/lib/after-frame";
import { formatDateTime } from "@/lib/date-format";
import { useDateFormats } from "@/lib/use-date-formats";
import { readVaultAudio } from "./client";
import { formatDuration } from "./pcm";
import { TranscriptionPanel } from "./transcription-panel";
import type { Transcript } from "./transcriptions";

export const PLAYBACK_RATES = [0.75, 1, 1.25, 1.5, 2] as const;

export type AudioBlockViewProps = {
  pageId: string;
  blockId: string;
  transcript: Transcript | null;
  url: string;
  durationMs: number;
  recordedAt: number | null;
  editable: boolean;
  onDelete: () => void;
};

type Source = { state: "loading" } | { state: "ready"; src: string } | { state: "missing" };

// A number formatter costs more to make than a block costs to draw: one per language.
const rateFormats = new Map<string, Intl.NumberFormat>();

function rateFormat(language: string): Intl.NumberFormat {
  let format = rateFormats.get(language);
  if (!format) {
    try {
      format = new Intl.NumberFormat(language);
    } catch {
      format = new Intl.NumberFormat();
    }
    rateFormats.set(language, format);
  }
  return format;
}

/** The recording as an in-memory address, released when the url changes or the view goes. */
function useRecordingSource(pageId: string, url: string): Source {
  const [source, setSource] = useState<Source>({ state: "loading" });
  useEffect(() => {
    if (!url) {
      setSource({ state: "missing" });
      return;
    }
    let alive = true;
    let address: string | null = null;
    setSource({ state: "loading" });
    // Read once the block is drawn: a block just stored (a recording just
    // stopped) shows without waiting for its bytes to come back and load.
    const cancel = afterNextFrame(() =>
      readVaultAudio(pageId, url).then(
        (bytes) => {
          if (!alive) return;
          address = URL.createObjectURL(new Blob([bytes as BlobPart], { type: "audio/wav" }));
          setSource({ state: "ready", src: address });
        },
        () => alive && setSource({ state: "missing" }),
      ),
    );
    return () => {
      alive = false;
      cancel();
      if (address) URL.revokeObjectURL(address);
    };
  }, [pageId, url]);
  return source;
}

export function AudioBlockView({ pageId, blockId, transcript, url, durationMs, recordedAt, editable, onDelete }: AudioBlockViewProps) {
  const { t, i18n } = useTranslation("audio");
  useDateFormats();
  const source = useRecordingSource(pageId, url);
  const media = useRef<HTMLAudioElement>(null);
  const box = useRef<HTMLDivElement>(null);
  const [loaded, setLoaded] = useState(false);
  const [playing, setPlaying] = useState(false);
  const [position, setPosition] = useState(0);
  const [rate, setRate] = useState(1);
  const rateRef = useRef(rate);
  rateRef.current = rate;
  const metadataKnown = useRef(false);
  const missing = source.state === "missing";
  const durationS = Math.max(0, durationMs / 1000);

  useEffect(() => {
    metadataKnown.current = false;
    setLoaded(false);
    setPlaying(false);
    setPosition(0);
  }, [url]);

  const applySeek = useCallback(
    (request: AudioSeekRequest | null) => {
      const el = media.current;
      if (!request || !el || request.pageId !== pageId || request.audioBlockId !== blockId) return;
      if (!metadataKnown.current) return;
      const length = Number.isFinite(el.duration) ? el.duration : durationS;
      const at = Math.max(0, Math.min(length, request.offsetMs / 1000));
      el.currentTime = at;
      setPosition(at);
      box.current?.scrollIntoView?.({ block: "center" });
      clearAudioSeek(request);
    },
    [pageId, blockId, durationS],
  );

  useEffect(() => onAudioSeek((request) => applySeek(request)), [applySeek]);

  const onMetadata = () => {
    const el = media.current;
    if (!el) return;
    el.playbackRate = rateRef.current;
    metadataKnown.current = true;
    setLoaded(true);
    applySeek(pendingAudioSeek());
  };

  const toggle = () => {
    const el = media.current;
    if (!el) return;
    if (!el.paused) {
      el.pause();
      return;
    }
    try {
      const played = el.play();
      setPlaying(true);
      played?.catch(() => setPlaying(false));
    } catch {
      setPlaying(false);
    }
  };

  const seek = (seconds: number) => {
    const el = media.current;
    setPosition(seconds);
    if (el) el.currentTime = seconds;
  };

  const chooseRate = (next: number) => {
    setRate(next);
    if (media.current) media.current.playbackRate = next;
  };

  const rates = rateFormat(i18n.language);
  const rateLabel = (value: number) => t("player.rate", { rate: rates.format(value) });

  return (
    <div ref={box} data-audio-block="" data-audio-url={url} className="flex flex-col gap-2 rounded-lg border border-border px-3 py-2">
      <div className="flex items-center gap-2 text-sm">
        <MicIcon className="size-4 shrink-0 text-muted-foreground" />
        <span className="font-medium">{t("player.label")}</span>
        {recordedAt !== null && Number.isFinite(recordedAt) && (
          <span data-recorded-at="" className="text-xs text-muted-foreground">
            {t("player.recordedAt", { date: formatDateTime(recordedAt) })}
          </span>
        )}
        <span className="hidden text-xs text-muted-foreground print:inline">{formatDuration(durationMs)}</span>
      </div>
      {missing ? (
        <div className="flex items-center gap-2">
          <p data-audio-missing="" className="flex-1 text-sm text-destructive">
            {t("player.missing")}
          </p>
          {editable && <DeleteButton onDelete={onDelete} />}
        </div>
      ) : (
        // Exports keep the recording's length where the player shows it; the
        // controls themselves are left out.
        <div className="flex items-center gap-2 print:hidden">
          {source.state === "ready" && (
            <audio
              ref={media}
              src={source.src}
              preload="metadata"
              onLoadedMetadata={onMetadata}
              onPlay={() => setPlaying(true)}
              onPause={() => setPlaying(false)}
              onEnded={() => setPlaying(false)}
              onTimeUpdate={(e) => setPosition(e.currentTarget.currentTime)}
            />
          )}
          <Button
            size="icon-sm"
            variant="ghost"
            data-export-ignore=""
            data-audio-play=""
            disabled={!loaded}
            aria-label={playing ? t("player.pause") : t("player.play")}
            title={playing ? t("player.pause") : t("player.play")}
            onClick={toggle}
          >
            {playing ? <PauseIcon /> : <PlayIcon />}
          </Button>
          <input
            type="range"
            data-export-ignore=""
            data-audio-position=""
            aria-label={t("player.position")}
            min={0}
            max={durationS}
            step={0.1}
            value={Math.min(position, durationS)}
            disabled={!loaded}
            className="min-w-0 flex-1 accent-primary"
            onChange={(e) => seek(Number(e.target.value))}
          />
          <span data-audio-time="" className="text-xs tabular-nums text-muted-foreground">
            <span data-export-ignore="">{`${formatDuration(position * 1000)} / `}</span>
            {formatDuration(durationMs)}
          </span>
          <select
            data-export-ignore=""
            data-audio-rate=""
            aria-label={t("player.speed")}
            value={String(rate)}
            className="rounded border border-border bg-background px-1 py-0.5 text-xs"
            onChange={(e) => chooseRate(Number(e.target.value))}
          >
            {PLAYBACK_RATES.map((r) => (
              <option key={r} value={String(r)}>
                {rateLabel(r)}
              </option>
            ))}
          </select>
          {editable && <DeleteButton onDelete={onDelete} />}
        </div>
      )}
      <TranscriptionPanel key={url} pageId={pageId} blockId={blockId} transcript={transcript} editable={editable && !missing} />
    </div>
  );
}

function DeleteButton({ onDelete }: { onDelete: () => void }) {
  const { t } = useTranslation("audio");
  return (
    <Button size="icon-sm" variant="ghost" data-export-ignore="" data-audio-delete="" aria-label={t("player.delete")} title={t("player.delete")} onClick={onDelete}>
      <Trash2Icon />
    </Button>
  );
}
