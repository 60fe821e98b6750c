"use client";

// Find in page and the pinned excerpt of a text page, over its scroll surface.
import { memo, type RefObject, useLayoutEffect, useRef, useState } from "react";
import { FindInPage } from "./find-in-page";
import { PinnedExcerpt } from "./pinned-excerpt";
import { scrollSurfaceOf } from "./surface-layer";

export const TextPageTools = memo(function TextPageTools({ pageId, rootRef }: { pageId: string; rootRef: RefObject<HTMLElement | null> }) {
  const scrollRef = useRef<HTMLElement | null>(null);
  const [surface, setSurface] = useState<HTMLElement | null>(null);
  useLayoutEffect(() => {
    const found = scrollSurfaceOf(rootRef.current);
    scrollRef.current = found;
    setSurface(found);
  }, [rootRef]);
  if (!surface) return null;
  return (
    <>
      <FindInPage key={pageId} rootRef={rootRef} scrollRef={scrollRef} />
      <PinnedExcerpt pageId={pageId} scrollRef={scrollRef} sourceRef={rootRef} />
    </>
  );
});
