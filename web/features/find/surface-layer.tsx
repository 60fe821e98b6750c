"use client";

// A layer that lies over a scroll surface without scrolling with it: fixed
// to the surface's box on screen, which it follows through resizes.
import { type ReactNode, type RefObject, useEffect, useState } from "react";

export type SurfaceBox = { left: number; top: number; width: number; height: number };

export function useSurfaceBox(scrollRef: RefObject<HTMLElement | null>): SurfaceBox | null {
  const [box, setBox] = useState<SurfaceBox | null>(null);
  useEffect(() => {
    const surface = scrollRef.current;
    if (!surface) return;
    const measure = () => {
      const r = surface.getBoundingClientRect();
      setBox((old) =>
        old && old.left === r.left && old.top === r.top && old.width === surface.clientWidth && old.height === surface.clientHeight
          ? old
          : { left: r.left, top: r.top, width: surface.clientWidth, height: surface.clientHeight },
      );
    };
    measure();
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(measure);
    observer?.observe(surface);
    if (surface.parentElement) observer?.observe(surface.parentElement);
    window.addEventListener("resize", measure);
    return () => {
      observer?.disconnect();
      window.removeEventListener("resize", measure);
    };
  }, [scrollRef]);
  return box;
}

export function SurfaceLayer({ box, children, ...rest }: { box: SurfaceBox | null; children: ReactNode; [data: `data-${string}`]: string }) {
  if (!box) return null;
  return (
    <div
      {...rest}
      data-export-ignore=""
      data-find-ignore=""
      style={{ position: "fixed", left: box.left, top: box.top, width: box.width, height: box.height, pointerEvents: "none", zIndex: 30 }}
    >
      {children}
    </div>
  );
}

/** The nearest scroll surface of a page: the presentation surface when marked, else the nearest scrolling ancestor. */
export function scrollSurfaceOf(element: Element | null): HTMLElement | null {
  if (!element) return null;
  const marked = element.closest<HTMLElement>("[data-presentation-surface]");
  if (marked) return marked;
  for (let el = element.parentElement; el; el = el.parentElement) {
    const overflow = getComputedStyle(el).overflowY;
    if (overflow === "auto" || overflow === "scroll") return el;
  }
  return document.scrollingElement as HTMLElement | null;
}
