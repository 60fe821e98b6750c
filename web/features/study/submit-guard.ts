"use client";

// One run at a time for a form's save or a set of actions: a second press
// while the first one runs does nothing, and `busy` follows the run.
import { useCallback, useRef, useState } from "react";

export type SubmitGuard = {
  busy: boolean;
  /** Whether a run is going on now, not at the last drawing. */
  running: () => boolean;
  /** Runs `work` unless a run is going on, in which case it answers `whenBusy` at once. */
  run: <T>(work: () => Promise<T>, whenBusy: T) => Promise<T>;
};

/** `onBusy` hears each change of `busy`, for a parent that disables its own controls. */
export function useSubmitGuard(onBusy?: (on: boolean) => void): SubmitGuard {
  const held = useRef(false);
  const [busy, setBusy] = useState(false);
  const latest = useRef(onBusy);
  latest.current = onBusy;
  const running = useCallback(() => held.current, []);
  const run = useCallback(async <T>(work: () => Promise<T>, whenBusy: T): Promise<T> => {
    if (held.current) return whenBusy;
    held.current = true;
    setBusy(true);
    latest.current?.(true);
    try {
      return await work();
    } finally {
      held.current = false;
      setBusy(false);
      latest.current?.(false);
    }
  }, []);
  return { busy, running, run };
}
