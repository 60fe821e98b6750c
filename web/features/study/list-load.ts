"use client";

// A list that a panel reads and reads again: the newest read wins, an answer
// that arrives after the panel went is dropped, and a failed read keeps the
// list held, marks it failed and is reported.
import { useCallback, useEffect, useRef, useState } from "react";

export type ListLoad<T> = {
  list: T;
  failed: boolean;
  /** Reads the list again; `onFailure` replaces the panel's report for this read. */
  load: (onFailure?: (failure: unknown) => void) => Promise<void>;
};

export function useListLoad<T>(initial: T | (() => T), read: () => Promise<T>, onFailure: (failure: unknown) => void): ListLoad<T> {
  const [list, setList] = useState<T>(initial);
  const [failed, setFailed] = useState(false);
  const reads = useRef(0);
  const latest = useRef({ read, onFailure });
  latest.current = { read, onFailure };
  useEffect(
    () => () => {
      reads.current += 1;
    },
    [],
  );
  const load = useCallback(async (failure?: (failure: unknown) => void) => {
    const mine = ++reads.current;
    try {
      const next = await latest.current.read();
      if (mine !== reads.current) return;
      setList(() => next);
      setFailed(false);
    } catch (error) {
      if (mine !== reads.current) return;
      setFailed(true);
      (failure ?? latest.current.onFailure)(error);
    }
  }, []);
  return { list, failed, load };
}
