"use client";

// Notices, error reports and the two question dialogs of one window.
import { CircleCheck, Info, LoaderCircle, OctagonX, TriangleAlert } from "lucide-react";
import { createContext, type ReactNode, useCallback, useContext, useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Toaster, toast } from "sonner";
import {
  AlertDialog,
  AlertDialogAction,
  AlertDialogCancel,
  AlertDialogContent,
  AlertDialogDescription,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogTitle,
} from "@/components/ui/alert-dialog";
import { Button } from "@/components/ui/button";
import { installErrorCapture, reportFrontendError } from "@/lib/diagnostics";
import { documentTheme, type ResolvedTheme, subscribeTheme } from "@/lib/theme";
import { describeError } from "./describe-error";
import { EditContextMenu } from "./edit-context-menu";

export type NoticeKind = "info" | "success" | "error";
export type NoticeAction = { label: string; run: () => void };

export type ConfirmRequest = {
  title: string;
  body: ReactNode;
  confirmLabel?: string;
  destructive?: boolean;
  cancelByDefault?: boolean;
};

export type Choice = { id: string; label: string; destructive?: boolean };
export type ChoiceRequest = { title: string; body: ReactNode; choices: Choice[]; cancelable?: boolean };

export type Feedback = {
  notify: (text: string, kind?: NoticeKind, action?: NoticeAction) => void;
  report: (action: string, error: unknown) => void;
  confirm: (request: ConfirmRequest) => Promise<boolean>;
  choose: (request: ChoiceRequest) => Promise<string | null>;
};

const FeedbackContext = createContext<Feedback | null>(null);

export const NOTICE_MS = 4000;

export function useFeedback(): Feedback {
  const feedback = useContext(FeedbackContext);
  if (!feedback) throw new Error("useFeedback must be used inside a FeedbackProvider");
  return feedback;
}

function notify(text: string, kind: NoticeKind = "info", action?: NoticeAction): void {
  try {
    const options = {
      duration: kind === "error" ? Number.POSITIVE_INFINITY : NOTICE_MS,
      action: action ? { label: action.label, onClick: () => action.run() } : undefined,
    };
    if (kind === "error") toast.error(text, options);
    else if (kind === "success") toast.success(text, options);
    else toast.info(text, options);
  } catch {
    /* a notice never fails its caller */
  }
}

function report(action: string, error: unknown): void {
  notify(`${action}: ${describeError(error)}`, "error");
  reportFrontendError("handled", error, action);
}

type Pending<Req, Ans> = { request: Req; answer: (value: Ans) => void; open: boolean; serial: number };

// Keys reach the newest open question dialog before any other handler.
type KeyCatcher = { current: (event: KeyboardEvent) => boolean };
const keyCatchers: KeyCatcher[] = [];

function catchKey(event: KeyboardEvent): void {
  const top = keyCatchers[keyCatchers.length - 1];
  if (top?.current(event)) {
    event.preventDefault();
    event.stopImmediatePropagation();
  }
}

function useCaughtKeys(active: boolean, onKey: (event: KeyboardEvent) => boolean) {
  const handler = useRef(onKey);
  handler.current = onKey;
  useEffect(() => {
    if (!active) return;
    const catcher: KeyCatcher = { current: (event) => handler.current(event) };
    if (keyCatchers.length === 0) window.addEventListener("keydown", catchKey, true);
    keyCatchers.push(catcher);
    return () => {
      keyCatchers.splice(keyCatchers.indexOf(catcher), 1);
      if (keyCatchers.length === 0) window.removeEventListener("keydown", catchKey, true);
    };
  }, [active]);
}

function ConfirmDialog({ pending, settle, forget }: {
  pending: Pending<ConfirmRequest, boolean> | null;
  settle: (value: boolean) => void;
  forget: (serial: number) => void;
}) {
  const { t } = useTranslation("common");
  const cancelRef = useRef<HTMLButtonElement>(null);
  const confirmRef = useRef<HTMLButtonElement>(null);
  const request = pending?.request;
  const open = !!pending?.open;
  useCaughtKeys(open, (event) => {
    if (event.key === "Escape") {
      settle(false);
      return true;
    }
    if (event.key === "Enter" && !request?.cancelByDefault) {
      settle(true);
      return true;
    }
    return false;
  });
  const label = request?.confirmLabel ?? (request?.destructive ? t("actions.delete") : t("actions.confirm"));
  return (
    <AlertDialog
      open={open}
      onOpenChange={(next) => {
        if (!next) settle(false);
      }}
      onOpenChangeComplete={(next) => {
        if (!next && pending) forget(pending.serial);
      }}
    >
      {request && (
        <AlertDialogContent initialFocus={request.cancelByDefault ? cancelRef : confirmRef} data-feedback="confirm">
          <AlertDialogHeader>
            <AlertDialogTitle>{request.title}</AlertDialogTitle>
            <AlertDialogDescription>{request.body}</AlertDialogDescription>
          </AlertDialogHeader>
          <AlertDialogFooter>
            <AlertDialogCancel ref={cancelRef} onClick={() => settle(false)}>
              {t("actions.cancel")}
            </AlertDialogCancel>
            <AlertDialogAction
              ref={confirmRef}
              variant={request.destructive ? "destructive" : "default"}
              onClick={() => settle(true)}
            >
              {label}
            </AlertDialogAction>
          </AlertDialogFooter>
        </AlertDialogContent>
      )}
    </AlertDialog>
  );
}

function ChoiceDialog({ pending, settle, forget }: {
  pending: Pending<ChoiceRequest, string | null> | null;
  settle: (value: string | null) => void;
  forget: (serial: number) => void;
}) {
  const { t } = useTranslation("common");
  const firstRef = useRef<HTMLButtonElement>(null);
  const request = pending?.request;
  const open = !!pending?.open;
  useCaughtKeys(open, (event) => {
    if (event.key !== "Escape") return false;
    settle(null);
    return true;
  });
  return (
    <AlertDialog
      open={open}
      onOpenChange={(next) => {
        if (!next) settle(null);
      }}
      onOpenChangeComplete={(next) => {
        if (!next && pending) forget(pending.serial);
      }}
    >
      {request && (
        <AlertDialogContent initialFocus={firstRef} data-feedback="choose">
          <AlertDialogHeader>
            <AlertDialogTitle>{request.title}</AlertDialogTitle>
            <AlertDialogDescription>{request.body}</AlertDialogDescription>
          </AlertDialogHeader>
          <div className="flex flex-col gap-2">
            {request.choices.map((choice, i) => (
              <Button
                key={choice.id}
                ref={i === 0 ? firstRef : undefined}
                variant={choice.destructive ? "destructive" : "secondary"}
                className="w-full justify-start text-left"
                onClick={() => settle(choice.id)}
              >
                {choice.label}
              </Button>
            ))}
          </div>
          {request.cancelable !== false && (
            <AlertDialogFooter>
              <AlertDialogCancel onClick={() => settle(null)}>{t("actions.cancel")}</AlertDialogCancel>
            </AlertDialogFooter>
          )}
        </AlertDialogContent>
      )}
    </AlertDialog>
  );
}

function useQuestion<Req, Ans>(dismissed: Ans) {
  const [pending, setPending] = useState<Pending<Req, Ans> | null>(null);
  const current = useRef<Pending<Req, Ans> | null>(null);
  const serial = useRef(0);
  const ask = useCallback(
    (request: Req) =>
      new Promise<Ans>((resolve) => {
        // A newer question replaces the shown one, which counts as dismissed.
        current.current?.answer(dismissed);
        let answered = false;
        const entry: Pending<Req, Ans> = {
          request,
          open: true,
          serial: ++serial.current,
          answer: (value) => {
            if (answered) return;
            answered = true;
            resolve(value);
          },
        };
        current.current = entry;
        setPending(entry);
      }),
    [dismissed],
  );
  const settle = useCallback((value: Ans) => {
    const entry = current.current;
    if (!entry || !entry.open) return;
    entry.answer(value);
    const closed = { ...entry, open: false };
    current.current = closed;
    setPending(closed);
  }, []);
  const forget = useCallback((which: number) => {
    if (current.current?.serial !== which || current.current.open) return;
    current.current = null;
    setPending(null);
  }, []);
  return { pending, ask, settle, forget };
}

function useResolvedTheme(): ResolvedTheme {
  const [theme, setTheme] = useState<ResolvedTheme>(() => (typeof document === "undefined" ? "dark" : documentTheme()));
  useEffect(() => subscribeTheme(setTheme), []);
  return theme;
}

const icons = {
  success: <CircleCheck className="size-4" />,
  info: <Info className="size-4" />,
  warning: <TriangleAlert className="size-4" />,
  error: <OctagonX className="size-4" />,
  loading: <LoaderCircle className="size-4 animate-spin" />,
};

export function FeedbackProvider({ children }: { children: ReactNode }) {
  const confirmation = useQuestion<ConfirmRequest, boolean>(false);
  const choice = useQuestion<ChoiceRequest, string | null>(null);
  const theme = useResolvedTheme();
  useEffect(() => installErrorCapture(), []);
  const feedback = useMemo<Feedback>(
    () => ({ notify, report, confirm: confirmation.ask, choose: choice.ask }),
    [confirmation.ask, choice.ask],
  );
  return (
    <FeedbackContext.Provider value={feedback}>
      {children}
      <ConfirmDialog pending={confirmation.pending} settle={confirmation.settle} forget={confirmation.forget} />
      <ChoiceDialog pending={choice.pending} settle={choice.settle} forget={choice.forget} />
      <EditContextMenu />
      <Toaster
        position="bottom-right"
        theme={theme}
        closeButton
        icons={icons}
        style={
          {
            "--normal-bg": "var(--popover)",
            "--normal-text": "var(--popover-foreground)",
            "--normal-border": "var(--border)",
            "--border-radius": "var(--radius)",
            // Under the dialogs (z-50): a notice never covers an open dialog's buttons.
            zIndex: 40,
          } as React.CSSProperties
        }
      />
    </FeedbackContext.Provider>
  );
}
