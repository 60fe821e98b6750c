// Full-screen mode, one per window: F11 toggles it, and an Escape that no one
// else wanted leaves it. The window chrome hides while it is on.
import { useCallback, useLayoutEffect, useRef, useState } from "react";
import { isInsideShell, shellInvoke } from "@/lib/shell-bridge";

export function setWindowFullScreen(value: boolean): void {
  if (isInsideShell()) shellInvoke("plugin:window|set_fullscreen", { value }).catch(() => {});
}

export type EscapeOutcome = {
  /** Another handler prevented the key's default. */
  consumed: boolean;
  /** An element left the document while the key was handled (a popup that closed). */
  removedElement: boolean;
  /** A dialog is open after the key was handled. */
  dialogOpen: boolean;
};

/** An Escape ends full screen only when it did nothing else. */
export function escapeEndsFullScreen(outcome: EscapeOutcome): boolean {
  return !outcome.consumed && !outcome.removedElement && !outcome.dialogOpen;
}

export function dialogIsOpen(doc: Document = document): boolean {
  return doc.querySelector('[role="dialog"], [aria-modal="true"]') !== null;
}

function removedAnElement(records: MutationRecord[]): boolean {
  for (const r of records) for (const node of r.removedNodes) if (node.nodeType === Node.ELEMENT_NODE) return true;
  return false;
}

/**
 * Watches one Escape: after every other handler has had it (the next timer
 * turn), answers whether it was left to full screen.
 */
export function watchEscape(e: KeyboardEvent, done: (endsFullScreen: boolean) => void): void {
  let removed = false;
  const watch = typeof MutationObserver === "undefined" ? null : new MutationObserver((records) => {
    if (removedAnElement(records)) removed = true;
  });
  watch?.observe(document.documentElement, { childList: true, subtree: true });
  window.setTimeout(() => {
    if (watch) {
      if (removedAnElement(watch.takeRecords())) removed = true;
      watch.disconnect();
    }
    done(escapeEndsFullScreen({ consumed: e.defaultPrevented, removedElement: removed, dialogOpen: dialogIsOpen() }));
  }, 0);
}

export type FullScreenMode = { fullScreen: boolean; toggle: () => void };

export function useFullScreenMode(): FullScreenMode {
  const [fullScreen, setFullScreen] = useState(false);
  const on = useRef(fullScreen);
  on.current = fullScreen;

  const set = useCallback((value: boolean) => {
    on.current = value;
    setFullScreen(value);
    setWindowFullScreen(value);
  }, []);
  const toggle = useCallback(() => set(!on.current), [set]);

  // A layout effect, registered before the passive effects of the other key
  // handlers, on the window's capture phase: this handler sees keys first.
  useLayoutEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "F11") {
        e.preventDefault();
        e.stopPropagation();
        if (!e.repeat) set(!on.current);
      } else if (e.key === "Escape" && on.current) {
        watchEscape(e, (ends) => {
          if (ends && on.current) set(false);
        });
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [set]);

  return { fullScreen, toggle };
}
