"use client";

// A test build's stand-in for a PDF page column: pages marked with their
// index, each holding a text layer of spans, the later ones rendered only
// when find reveals them. It lets find's page mode run without a PDF.
import { useMemo, useRef, useState } from "react";
import { FindInPage, type FindPages } from "./find-in-page";
import { PinnedExcerpt } from "./pinned-excerpt";

export { isFindTestRoute } from "@/features/shell/test-routes";

export const FIND_TEST_PAGES = [
  ["Chapter one", "The café opens at noon."],
  ["A second page", "Nothing to see."],
  ["Cafe prices", "Coffee at the CAFÉ and a cafe au lait."],
  ["Blank"],
  ["Last page", "One more café."],
];
const FIRST_RENDERED = 3;

type Hooks = { findReveals?: number[] };

export function FindTestHost() {
  const rootRef = useRef<HTMLDivElement>(null);
  const scrollRef = useRef<HTMLDivElement>(null);
  const [rendered, setRendered] = useState(() => new Set(FIND_TEST_PAGES.slice(0, FIRST_RENDERED).map((_, i) => i)));
  const pages = useMemo<FindPages>(
    () => ({
      texts: Promise.resolve(FIND_TEST_PAGES.map((lines) => lines.join("\n"))),
      reveal: (index) => {
        const hooks = ((window as unknown as { __quorvaneTest?: Hooks }).__quorvaneTest ??= {});
        (hooks.findReveals ??= []).push(index);
        setRendered((old) => new Set([...old, index]));
        requestAnimationFrame(() => rootRef.current?.querySelector(`[data-peek-page-index="${index}"]`)?.scrollIntoView());
      },
    }),
    [],
  );
  return (
    <div data-find-test-host="" className="flex h-screen flex-col">
      <div ref={scrollRef} data-presentation-surface="" className="relative min-h-0 flex-1 overflow-auto bg-muted">
        <div ref={rootRef} data-export-root="" className="mx-auto flex w-[600px] flex-col gap-6 py-6">
          {FIND_TEST_PAGES.map((lines, index) => (
            <div key={index} data-peek-page-index={index} className="relative h-[700px] bg-white text-black shadow">
              {rendered.has(index) && (
                <div className="textLayer absolute inset-0 p-10">
                  {lines.map((line, n) => (
                    <span key={n} className="block text-lg">
                      {line}
                    </span>
                  ))}
                </div>
              )}
            </div>
          ))}
        </div>
      </div>
      <FindInPage rootRef={rootRef} scrollRef={scrollRef} pages={pages} />
      <PinnedExcerpt pageId="find-test" scrollRef={scrollRef} sourceRef={rootRef} sourceRevision={1} />
    </div>
  );
}
