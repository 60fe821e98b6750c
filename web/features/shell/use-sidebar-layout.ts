// Sidebar width and collapse, kept in local storage and mirrored on the
// document element, plus the narrow-window overlay.
import { useCallback, useEffect, useRef, useState } from "react";

export const SIDEBAR_WIDTH_KEY = "quorvane.sidebar.width";
export const SIDEBAR_COLLAPSED_KEY = "quorvane.sidebar.collapsed";
export const SIDEBAR_DEFAULT_WIDTH = 248;
export const SIDEBAR_MIN_WIDTH = 200;
export const SIDEBAR_MAX_WIDTH = 480;
export const NARROW_BELOW = 760;

export function clampSidebarWidth(width: number): number {
  return Math.round(Math.min(SIDEBAR_MAX_WIDTH, Math.max(SIDEBAR_MIN_WIDTH, width)));
}

function readStorage(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

function writeStorage(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    /* the default applies at the next start */
  }
}

export function storedSidebarWidth(): number {
  const text = readStorage(SIDEBAR_WIDTH_KEY);
  const width = text === null ? NaN : Number(text);
  return Number.isFinite(width) && width > 0 ? clampSidebarWidth(width) : SIDEBAR_DEFAULT_WIDTH;
}

export function storedSidebarCollapsed(): boolean {
  return readStorage(SIDEBAR_COLLAPSED_KEY) === "1";
}

export function isNarrowWindow(): boolean {
  return window.innerWidth < NARROW_BELOW;
}

export type SidebarLayout = {
  width: number;
  collapsed: boolean;
  narrow: boolean;
  overlayOpen: boolean;
  toggle: () => void;
  closeOverlay: () => void;
  resizeStart: (pointerX: number) => void;
  resizeMove: (pointerX: number) => void;
  resizeEnd: () => void;
  resetWidth: () => void;
};

export function useSidebarLayout(): SidebarLayout {
  const [width, setWidth] = useState(storedSidebarWidth);
  const [collapsed, setCollapsed] = useState(storedSidebarCollapsed);
  const [narrow, setNarrow] = useState(isNarrowWindow);
  const [overlayOpen, setOverlayOpen] = useState(false);
  const drag = useRef<{ x: number; width: number; last: number } | null>(null);
  const widthRef = useRef(width);
  widthRef.current = width;

  useEffect(() => {
    const root = document.documentElement;
    root.style.setProperty("--sidebar-width", `${width}px`);
    root.setAttribute("data-sidebar-collapsed", collapsed ? "1" : "0");
  }, [width, collapsed]);

  useEffect(() => {
    const follow = () => {
      const now = isNarrowWindow();
      setNarrow(now);
      if (!now) setOverlayOpen(false);
    };
    window.addEventListener("resize", follow);
    return () => window.removeEventListener("resize", follow);
  }, []);

  useEffect(() => {
    if (!overlayOpen) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") setOverlayOpen(false);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [overlayOpen]);

  const toggle = useCallback(() => {
    if (isNarrowWindow()) {
      setOverlayOpen((o) => !o);
      return;
    }
    setCollapsed((c) => {
      writeStorage(SIDEBAR_COLLAPSED_KEY, c ? "0" : "1");
      return !c;
    });
  }, []);

  const closeOverlay = useCallback(() => setOverlayOpen(false), []);

  const resizeStart = useCallback((x: number) => {
    drag.current = { x, width: widthRef.current, last: widthRef.current };
  }, []);
  const resizeMove = useCallback((x: number) => {
    const d = drag.current;
    if (!d) return;
    d.last = clampSidebarWidth(d.width + (x - d.x));
    setWidth(d.last);
  }, []);
  const resizeEnd = useCallback(() => {
    const d = drag.current;
    if (!d) return;
    drag.current = null;
    writeStorage(SIDEBAR_WIDTH_KEY, String(d.last));
  }, []);
  const resetWidth = useCallback(() => {
    setWidth(SIDEBAR_DEFAULT_WIDTH);
    writeStorage(SIDEBAR_WIDTH_KEY, String(SIDEBAR_DEFAULT_WIDTH));
  }, []);

  return { width, collapsed, narrow, overlayOpen, toggle, closeOverlay, resizeStart, resizeMove, resizeEnd, resetWidth };
}

export const TREE_COLLAPSED_KEY = "quorvane.pageTree.collapsed";

export function readCollapsedFolders(): Set<string> {
  try {
    const value = JSON.parse(readStorage(TREE_COLLAPSED_KEY) ?? "[]");
    return new Set(Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : []);
  } catch {
    return new Set();
  }
}

export function writeCollapsedFolders(ids: ReadonlySet<string>): void {
  writeStorage(TREE_COLLAPSED_KEY, JSON.stringify([...ids]));
}
