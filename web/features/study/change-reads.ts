"use client";

// The reads a view makes when the planner changed, applied in the same
// drawing as the hub's own reloaded lists rather than in one of their own.
import { createContext, useContext, useEffect, useRef, useState } from "react";
import { onStudyChanged, type StudyEvent } from "./client";

/** What the hub's reload brought, handed to each view's apply step (none without a hub, or when it failed). */
export type HubLists = { events: readonly StudyEvent[] };

/** A view's read; it answers the step that applies what it read, or reports its failure. It never fails itself. */
export type ChangeRead = () => Promise<(lists: HubLists | null) => void>;

type Register = (read: ChangeRead) => () => void;

const ChangeReadsContext = createContext<Register | null>(null);
export const ChangeReadsProvider = ChangeReadsContext.Provider;

const nothing = () => {};

/** Runs `read` on every change of the planner: with the hub's reload under a hub, else on its own. */
export function useChangeRead(read: ChangeRead): void {
  const register = useContext(ChangeReadsContext);
  const latest = useRef(read);
  latest.current = read;
  useEffect(() => {
    const run: ChangeRead = () => latest.current().catch(() => nothing);
    if (register) return register(run);
    return onStudyChanged(() => void run().then((apply) => apply(null)));
  }, [register]);
}

type ChangeReads = { register: Register; start: () => Promise<(lists: HubLists | null) => void>[] };

/** The hub's side: views register their reads, and each reload after a change starts them all. */
export function useChangeReads(): ChangeReads {
  const [reads] = useState(() => {
    const registered = new Set<ChangeRead>();
    return {
      register: (read: ChangeRead) => {
        registered.add(read);
        return () => void registered.delete(read);
      },
      start: () => [...registered].map((read) => read()),
    };
  });
  return reads;
}
