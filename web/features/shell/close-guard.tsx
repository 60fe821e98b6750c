"use client";

// The window's part in the orderly close: inert while saving, then answer.
import { type ReactNode, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "@/components/ui/button";
import { describeError } from "@/lib/feedback/describe-error";
import { listenAppEvent } from "@/lib/app-events";
import { flushPendingWrites } from "@/lib/pending-writes";
import { shellBridge, shellInvoke } from "@/lib/shell-bridge";

type MoveProgress = { copied: number; total: number };

export function movePercent(progress: MoveProgress): number {
  const copied = Number(progress.copied) || 0;
  const total = Math.max(Number(progress.total) || 0, 1);
  return Math.floor((copied / total) * 100);
}

function setInert(inert: boolean): void {
  if (inert) {
    (document.activeElement as HTMLElement | null)?.blur?.();
    document.body.setAttribute("inert", "");
  } else {
    document.body.removeAttribute("inert");
  }
}

/** "Opening Quorvane…", while the close guard registers (`guard`) or the window's code loads. */
export function OpeningStatus({ guard = false }: { guard?: boolean }) {
  const { t } = useTranslation("shell");
  return (
    <div
      role="status"
      data-close-guard={guard ? "opening" : undefined}
      className="flex min-h-screen items-center justify-center text-sm text-muted-foreground"
    >
      {t("closing.opening")}
    </div>
  );
}

export function CloseGuard({ children }: { children: ReactNode }) {
  const { t } = useTranslation("shell");
  const [ready, setReady] = useState(() => !shellBridge());
  const [registrationFailed, setRegistrationFailed] = useState(false);
  const [closing, setClosing] = useState(false);
  const [progress, setProgress] = useState<MoveProgress | null>(null);
  const [error, setError] = useState<string | null>(null);
  const currentRequest = useRef<unknown>(null);

  useEffect(() => {
    const bridge = shellBridge();
    if (!bridge) return;
    let removed = false;
    const label = bridge.label;
    const stops = [
      listenAppEvent<{ requestId?: unknown } | undefined>(
        "quorvane://prepare-close",
        (payload) => {
          const requestId = payload?.requestId ?? null;
          currentRequest.current = requestId;
          setClosing(true);
          setInert(true);
          flushPendingWrites().then(
            () => acknowledge(requestId, null),
            (failure) => acknowledge(requestId, describeError(failure)),
          );
        },
        label,
      ),
      listenAppEvent(
        "quorvane://close-cancelled",
        () => {
          setInert(false);
          currentRequest.current = null;
          setClosing(false);
          setProgress(null);
        },
        label,
      ),
      listenAppEvent<MoveProgress | undefined>(
        "quorvane://data-move-progress",
        (payload) => {
          if (payload) setProgress({ copied: payload.copied, total: payload.total });
        },
        label,
      ),
    ];
    const stopAll = () => stops.forEach((stop) => stop());

    function acknowledge(requestId: unknown, failure: string | null) {
      // A cancel or a newer request came meanwhile: this one is not answered.
      if (currentRequest.current !== requestId) return;
      shellInvoke("acknowledge_close", { requestId, error: failure }).catch((refusal) => {
        setInert(false);
        setClosing(false);
        setError(describeError(refusal));
      });
    }

    shellInvoke("register_close_handler").then(
      () => {
        if (!removed) setReady(true);
      },
      (failure) => {
        if (removed) return;
        // A program without the close machinery yet closes without asking
        // this window; there is nothing to wait for.
        if (describeError(failure).includes("register_close_handler")) {
          setReady(true);
          return;
        }
        setRegistrationFailed(true);
        setError(describeError(failure));
      },
    );
    return () => {
      removed = true;
      stopAll();
    };
  }, []);

  return (
    <>
      {error !== null && (
        <div
          role="alert"
          data-close-guard="error"
          className="fixed inset-x-0 top-0 z-[70] flex items-center justify-between gap-3 border-b border-border bg-destructive px-4 py-2 text-sm text-destructive-foreground"
        >
          <span>{error}</span>
          {registrationFailed ? (
            <Button size="sm" variant="secondary" onClick={() => window.location.reload()}>
              {t("closing.retry")}
            </Button>
          ) : (
            <Button size="sm" variant="secondary" onClick={() => setError(null)}>
              {t("dismiss")}
            </Button>
          )}
        </div>
      )}
      {ready ? children : <OpeningStatus guard />}
      {closing && (
        <div
          role="status"
          data-close-guard="closing"
          className="fixed inset-0 z-[100] flex items-center justify-center bg-background/80 text-sm text-foreground"
        >
          {progress ? t("closing.moving", { percent: movePercent(progress) }) : t("closing.saving")}
        </div>
      )}
    </>
  );
}
