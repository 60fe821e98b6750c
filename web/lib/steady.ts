// Callbacks that keep their identity from one drawing to the next and call
// the newest ones given, so that memoised cells and chips are not drawn
// again only because their parent made new closures.
import { useRef, useState } from "react";

type Fn = (...args: never[]) => unknown;

/** `fns` as an object made once; its keys are those of the first call. */
export function useSteady<T extends Record<string, Fn>>(fns: T): T {
  const latest = useRef(fns);
  latest.current = fns;
  const [steady] = useState(() => {
    const out: Record<string, (...args: unknown[]) => unknown> = {};
    for (const key of Object.keys(fns)) out[key] = (...args) => (latest.current[key] as (...a: unknown[]) => unknown)(...args);
    return out as unknown as T;
  });
  return steady;
}

/** A memo comparison: every prop the same, but those given a comparison of their own. */
export function sameProps<P extends object>(custom: { [K in keyof P]?: (a: P[K], b: P[K]) => boolean }): (a: P, b: P) => boolean {
  return (a, b) => {
    const keys = Object.keys(b) as (keyof P)[];
    if (keys.length !== Object.keys(a).length) return false;
    return keys.every((k) => {
      const same = custom[k];
      return same ? same(a[k], b[k]) : Object.is(a[k], b[k]);
    });
  };
}
