// Views that the window's first screen does not need, loaded when they are
// first drawn (or earlier, with `preload`): the start then parses and runs
// only what it shows.
import { type ComponentType, type ReactNode, useEffect, useState } from "react";

export type LazyView<P extends object> = ComponentType<P> & {
  /** Loads the view's code now; resolves once it can be drawn. */
  preload: () => Promise<unknown>;
};

const loaders = new Set<() => Promise<unknown>>();
const idleLoaders = new Set<() => Promise<unknown>>();

/**
 * A view drawn from `load`'s component once that has come, and until then
 * the `fallback`; a view whose code is there is drawn at once. The code
 * arrives as a plain state change, not through Suspense, whose reveals React
 * holds back for a while after a fallback (and for the first 300 ms of a
 * page). `idle`: the view is among those loaded when the window is idle
 * (a test build's stand-in views are not).
 */
export function lazyView<P extends object>(
  load: () => Promise<ComponentType<P>>,
  fallback: ReactNode = null,
  { idle = true }: { idle?: boolean } = {},
): LazyView<P> {
  let loaded: ComponentType<P> | null = null;
  let pending: Promise<ComponentType<P>> | null = null;
  const preload = (): Promise<ComponentType<P>> => {
    pending ??= load().then(
      (view) => (loaded = view),
      (failure) => {
        // A later drawing tries again.
        pending = null;
        throw failure;
      },
    );
    return pending;
  };
  function Lazy(props: P) {
    const [View, setView] = useState<ComponentType<P> | null>(() => loaded);
    useEffect(() => {
      if (View) return;
      let live = true;
      preload().then(
        (view) => {
          if (live) setView(() => view);
        },
        (failure) => console.error("a view's code did not load", failure),
      );
      return () => {
        live = false;
      };
    }, [View]);
    return View ? <View {...props} /> : <>{fallback}</>;
  }
  loaders.add(preload);
  if (idle) idleLoaders.add(preload);
  return Object.assign(Lazy, { preload });
}

/** Loads every lazy view, with the ones that their code declares in turn. */
export function preloadLazyViews(): Promise<void> {
  return preloadAll(loaders);
}

async function preloadAll(set: Set<() => Promise<unknown>>): Promise<void> {
  const done = new Set<() => Promise<unknown>>();
  while (done.size < set.size) {
    const next = [...set].filter((load) => !done.has(load));
    next.forEach((load) => done.add(load));
    await Promise.all(next.map((load) => load()));
  }
}

/**
 * Loads every lazy view once the window has nothing else to do, so that a
 * view opened later shows at once; answers the cancel.
 */
export function preloadLazyViewsWhenIdle(): () => void {
  const run = () => {
    preloadAll(idleLoaders).catch((failure) => console.error("a view's code did not load", failure));
  };
  if (typeof window.requestIdleCallback === "function") {
    const id = window.requestIdleCallback(run);
    return () => window.cancelIdleCallback(id);
  }
  const id = window.setTimeout(run, 0);
  return () => window.clearTimeout(id);
}
