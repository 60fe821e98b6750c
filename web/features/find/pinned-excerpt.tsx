"use client";

// A rectangle of the page kept in view: the user drags it over the page, and
// a floating panel shows a live, inert copy of that part while the page scrolls.
import { GripHorizontalIcon, PinIcon } from "lucide-react";
import { type PointerEvent as ReactPointerEvent, type RefObject, useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "@/components/ui/button";
import { copyExcerpt, defaultPanel, drawCanvasParts, type ExcerptCopy, fitScale, initialPanel, isCanvasNode, movePanel, type PanelBox, resizePanel, type ScreenRect } from "./excerpt-copy";
import { SurfaceLayer, useSurfaceBox } from "./surface-layer";

export type PinnedRect = {
  x: number;
  y: number;
  width: number;
  height: number;
  pageIndex: number | null;
  anchorId?: string;
  anchorTitle?: boolean;
  anchorX?: number;
  anchorY?: number;
  revision?: number | string;
};

// Window-wide, so a page shows its excerpt again when it is reopened.
const pinned = new Map<string, PinnedRect>();

export function pinnedRectOf(pageId: string, revision?: number | string): PinnedRect | undefined {
  const rect = pinned.get(pageId);
  if (rect && rect.pageIndex !== null && rect.revision !== revision) {
    pinned.delete(pageId);
    return undefined;
  }
  return rect;
}

export function setPinnedRect(pageId: string, rect: PinnedRect | null): void {
  if (rect) pinned.set(pageId, rect);
  else pinned.delete(pageId);
}

export type PinnedExcerptProps = {
  pageId: string;
  scrollRef: RefObject<HTMLElement | null>;
  sourceRef: RefObject<HTMLElement | null>;
  /** The PDF document's revision; a rectangle taken on another one is dropped. */
  sourceRevision?: number | string;
  onPinnedPageChange?: (pageIndex: number | null) => void;
};

const MIN_DRAG_PX = 12;
const REBUILD_MS = 140;
const CANVAS_MS = 450;
const TITLE = "[data-export-title], [data-page-heading]";
const PAGE = "[data-peek-page-index]";

/** The root's zoom: its box on screen against its own layout width. */
export function zoomScale(root: HTMLElement): number {
  const width = root.offsetWidth;
  const box = root.getBoundingClientRect().width;
  return width > 0 && box > 0 ? box / width : 1;
}

/** Where a stored rectangle lies on screen now; null when its anchor or page is gone. */
export function sourceRectOnScreen(root: HTMLElement, rect: PinnedRect): ScreenRect | null {
  const scale = zoomScale(root);
  if (rect.pageIndex !== null) {
    const page = root.querySelector(`[data-peek-page-index="${rect.pageIndex}"]`);
    if (!page) return null;
    const box = page.getBoundingClientRect();
    return { left: box.left + rect.x * box.width, top: box.top + rect.y * box.height, width: rect.width * box.width, height: rect.height * box.height };
  }
  let origin: DOMRect;
  let dx = rect.x;
  let dy = rect.y;
  if (rect.anchorId || rect.anchorTitle) {
    const anchor = rect.anchorTitle
      ? root.querySelector(TITLE)
      : Array.from(root.querySelectorAll("[data-block-id]")).find((b) => b.getAttribute("data-block-id") === rect.anchorId);
    if (!anchor) return null;
    origin = anchor.getBoundingClientRect();
    dx = rect.anchorX ?? 0;
    dy = rect.anchorY ?? 0;
  } else {
    origin = root.getBoundingClientRect();
  }
  return { left: origin.left + dx * scale, top: origin.top + dy * scale, width: rect.width * scale, height: rect.height * scale };
}

function intersects(a: DOMRect, b: ScreenRect): boolean {
  return a.left < b.left + b.width && a.right > b.left && a.top < b.top + b.height && a.bottom > b.top;
}

/** The stored form of a rectangle dragged on screen, or null when its page is unknown. */
export function pinnedRectFrom(root: HTMLElement, drawn: ScreenRect, page: HTMLElement | null, revision?: number | string): PinnedRect | null {
  if (page) {
    const box = page.getBoundingClientRect();
    if (box.width <= 0 || box.height <= 0) return null;
    return {
      x: (drawn.left - box.left) / box.width,
      y: (drawn.top - box.top) / box.height,
      width: drawn.width / box.width,
      height: drawn.height / box.height,
      pageIndex: Number(page.getAttribute("data-peek-page-index")),
      revision,
    };
  }
  const scale = zoomScale(root);
  const rootBox = root.getBoundingClientRect();
  const rect: PinnedRect = {
    x: (drawn.left - rootBox.left) / scale,
    y: (drawn.top - rootBox.top) / scale,
    width: drawn.width / scale,
    height: drawn.height / scale,
    pageIndex: null,
  };
  const candidates = [...Array.from(root.querySelectorAll(TITLE)).slice(0, 1), ...Array.from(root.querySelectorAll("[data-block-id]"))];
  const anchor = candidates.find((el) => intersects(el.getBoundingClientRect(), drawn));
  if (anchor) {
    const box = anchor.getBoundingClientRect();
    if (anchor.matches(TITLE)) rect.anchorTitle = true;
    else rect.anchorId = anchor.getAttribute("data-block-id") ?? undefined;
    rect.anchorX = (drawn.left - box.left) / scale;
    rect.anchorY = (drawn.top - box.top) / scale;
  }
  return rect;
}

type Drag = { startX: number; startY: number; x: number; y: number; bounds: DOMRect; page: HTMLElement | null };

export function PinnedExcerpt({ pageId, scrollRef, sourceRef, sourceRevision, onPinnedPageChange }: PinnedExcerptProps) {
  const { t } = useTranslation("editor");
  const { t: common } = useTranslation("common");
  const box = useSurfaceBox(scrollRef);
  const [rect, setRect] = useState<PinnedRect | null>(() => pinnedRectOf(pageId, sourceRevision) ?? null);
  const [selecting, setSelecting] = useState<null | "pin" | "replace" | "tooSmall">(null);
  const [drag, setDrag] = useState<Drag | null>(null);
  const [panel, setPanel] = useState<PanelBox | null>(null);
  const bodyRef = useRef<HTMLDivElement>(null);
  const copyRef = useRef<ExcerptCopy | null>(null);
  const sourceRect = useRef<ScreenRect | null>(null);
  const [fit, setFit] = useState(1);
  const pdf = sourceRevision !== undefined;

  useEffect(() => {
    setRect(pinnedRectOf(pageId, sourceRevision) ?? null);
  }, [pageId, sourceRevision]);

  const pinnedPage = rect?.pageIndex ?? null;
  useEffect(() => onPinnedPageChange?.(pinnedPage), [pinnedPage, onPinnedPageChange]);

  // Escape ends a selection.
  useEffect(() => {
    if (!selecting) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      event.stopImmediatePropagation();
      setSelecting(null);
      setDrag(null);
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [selecting]);

  const rebuild = useCallback(() => {
    const root = sourceRef.current;
    const body = bodyRef.current;
    if (!body) return;
    const where = root && rect ? sourceRectOnScreen(root, rect) : null;
    sourceRect.current = where;
    if (!root || !where) {
      copyRef.current = null;
      body.replaceChildren();
      return;
    }
    const scale = zoomScale(root);
    const made = copyExcerpt(root, where, scale);
    drawCanvasParts(made.canvases, where, scale);
    const rootBox = root.getBoundingClientRect();
    // The rectangle's top-left sits at the body's origin, 8 px in, scaled to fit.
    const offsetX = (where.left - rootBox.left) / scale;
    const offsetY = (where.top - rootBox.top) / scale;
    const holder = document.createElement("div");
    holder.setAttribute("data-excerpt-copy", "");
    holder.setAttribute("aria-hidden", "true");
    holder.setAttribute("inert", "");
    holder.style.cssText = `position:absolute;left:8px;top:8px;overflow:hidden;pointer-events:none;transform-origin:0 0;transform:scale(var(--excerpt-fit,1));width:${where.width / scale}px;height:${where.height / scale}px`;
    made.root.style.position = "absolute";
    made.root.style.left = `${-offsetX}px`;
    made.root.style.top = `${-offsetY}px`;
    holder.appendChild(made.root);
    body.replaceChildren(holder);
    copyRef.current = made;
    const bodyBox = body.getBoundingClientRect();
    setFit(fitScale(bodyBox, { width: where.width / scale, height: where.height / scale }));
  }, [rect, sourceRef]);

  // Rebuilds: at once, 140 ms after a change that can reach the rectangle, and on root resizes.
  // Canvases are redrawn every 450 ms, and in the next frame after ink comes or goes.
  useEffect(() => {
    if (!rect) return;
    rebuild();
    const root = sourceRef.current;
    if (!root) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let frame: number | null = null;
    const later = () => {
      clearTimeout(timer);
      timer = setTimeout(rebuild, REBUILD_MS);
    };
    const redraw = () => {
      const made = copyRef.current;
      const where = sourceRect.current;
      if (!made || !where) return;
      if (made.canvases.some(([source]) => !source.isConnected)) rebuild();
      else drawCanvasParts(made.canvases, where, zoomScale(root));
    };
    // Ink comes and goes with canvases: a stroke's pending preview is added as
    // it ends, the static canvas holding it by then, and taken once painted.
    const redrawSoon = () => {
      if (frame !== null || typeof requestAnimationFrame !== "function") return;
      frame = requestAnimationFrame(() => {
        frame = null;
        redraw();
      });
    };
    const inks = (r: MutationRecord): boolean =>
      r.type === "childList" && (Array.from(r.addedNodes).some(isCanvasNode) || Array.from(r.removedNodes).some(isCanvasNode));
    const reaches = (node: Node): boolean => {
      const where = sourceRect.current;
      if (!where) return true;
      const el = node.nodeType === Node.ELEMENT_NODE ? (node as Element) : node.parentElement;
      if (!el || !el.isConnected) return true;
      const owner = el.closest(`[data-block-id], ${PAGE}`) ?? el;
      const b = owner.getBoundingClientRect();
      return b.top <= where.top + where.height && b.left < where.left + where.width && b.right > where.left;
    };
    const mutations = typeof MutationObserver === "undefined" ? null : new MutationObserver((records) => {
      if (records.some((r) => reaches(r.target))) later();
      if (records.some((r) => inks(r) && reaches(r.target))) redrawSoon();
    });
    mutations?.observe(root, { childList: true, subtree: true, characterData: true, attributes: true, attributeFilter: ["style", "class"] });
    const resizes = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(later);
    resizes?.observe(root);
    const canvases = setInterval(redraw, CANVAS_MS);
    return () => {
      clearTimeout(timer);
      if (frame !== null) cancelAnimationFrame(frame);
      clearInterval(canvases);
      mutations?.disconnect();
      resizes?.disconnect();
    };
  }, [rect, rebuild, sourceRef]);

  // The fit follows the panel body's size.
  useEffect(() => {
    const body = bodyRef.current;
    if (!body || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => {
      const root = sourceRef.current;
      const where = sourceRect.current;
      if (!root || !where) return;
      const scale = zoomScale(root);
      setFit(fitScale(body.getBoundingClientRect(), { width: where.width / scale, height: where.height / scale }));
    });
    observer.observe(body);
    return () => observer.disconnect();
  }, [rect, sourceRef]);

  const surfaceSize = box ? { width: box.width, height: box.height } : null;

  const startSelecting = (mode: "pin" | "replace") => {
    setDrag(null);
    setSelecting(mode);
  };

  const onSelectDown = (event: ReactPointerEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    const root = sourceRef.current;
    if (!root) return;
    let page: HTMLElement | null = null;
    if (pdf) {
      page = document.elementsFromPoint(event.clientX, event.clientY).map((el) => el.closest<HTMLElement>(PAGE)).find((el) => el && root.contains(el)) ?? null;
      if (!page) return;
    }
    event.preventDefault();
    event.currentTarget.setPointerCapture?.(event.pointerId);
    const bounds = (page ?? root).getBoundingClientRect();
    const x = Math.min(Math.max(event.clientX, bounds.left), bounds.right);
    const y = Math.min(Math.max(event.clientY, bounds.top), bounds.bottom);
    setDrag({ startX: x, startY: y, x, y, bounds, page });
  };

  const onSelectMove = (event: ReactPointerEvent<HTMLDivElement>) => {
    if (!drag) return;
    const { bounds } = drag;
    setDrag({ ...drag, x: Math.min(Math.max(event.clientX, bounds.left), bounds.right), y: Math.min(Math.max(event.clientY, bounds.top), bounds.bottom) });
  };

  const onSelectUp = () => {
    const root = sourceRef.current;
    if (!drag || !root) return;
    const drawn = { left: Math.min(drag.startX, drag.x), top: Math.min(drag.startY, drag.y), width: Math.abs(drag.x - drag.startX), height: Math.abs(drag.y - drag.startY) };
    setDrag(null);
    if (drawn.width < MIN_DRAG_PX || drawn.height < MIN_DRAG_PX) {
      setSelecting("tooSmall");
      return;
    }
    const stored = pinnedRectFrom(root, drawn, drag.page, sourceRevision);
    if (!stored) return;
    setPinnedRect(pageId, stored);
    setRect(stored);
    setSelecting(null);
    setPanel(defaultPanel(drawn, surfaceSize));
  };

  const close = () => {
    setPinnedRect(pageId, null);
    setRect(null);
    setPanel(null);
  };

  // Header drags move the panel, the corner resizes it, both kept inside the surface.
  const track = (event: ReactPointerEvent, apply: (dx: number, dy: number, from: PanelBox) => PanelBox) => {
    if (event.button !== 0 || !box) return;
    event.preventDefault();
    const from = panel ?? initialPanel(box.width);
    const x0 = event.clientX;
    const y0 = event.clientY;
    const move = (e: PointerEvent) => setPanel(apply(e.clientX - x0, e.clientY - y0, from));
    const up = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };

  if (!box) return null;
  const shown = panel ?? initialPanel(box.width);
  const hint = selecting === "replace" ? t("excerpt.replaceHint") : selecting === "tooSmall" ? t("excerpt.tooSmall") : t("excerpt.selectHint");
  return (
    <SurfaceLayer box={box} data-excerpt-layer="">
      {!rect && !selecting && (
        <Button
          variant="outline"
          size="sm"
          data-excerpt-pin=""
          title={t("excerpt.pinHint")}
          onClick={() => startSelecting("pin")}
          className="pointer-events-auto absolute top-2 right-3 bg-popover shadow-sm"
        >
          <PinIcon />
          {t("excerpt.pin")}
        </Button>
      )}
      {rect && (
        <div
          data-excerpt-panel=""
          style={{ left: shown.x, top: shown.y, width: shown.width, height: shown.height }}
          className="pointer-events-auto absolute flex flex-col overflow-hidden rounded-lg border border-border bg-popover shadow-xl"
        >
          <div
            data-excerpt-header=""
            onPointerDown={(e) => track(e, (dx, dy, from) => movePanel(from, from.x + dx, from.y + dy, box))}
            className="flex h-9 shrink-0 cursor-move items-center gap-1 border-b border-border px-2 text-xs select-none"
          >
            <GripHorizontalIcon className="size-4 text-muted-foreground" aria-hidden />
            <span className="flex-1 truncate font-medium">{t("excerpt.pin")}</span>
            <Button variant="ghost" size="xs" data-excerpt-change="" onPointerDown={(e) => e.stopPropagation()} onClick={() => startSelecting("replace")}>
              {t("excerpt.changeSource")}
            </Button>
            <Button variant="ghost" size="xs" data-excerpt-close="" aria-label={t("excerpt.closeLabel")} onPointerDown={(e) => e.stopPropagation()} onClick={close}>
              {common("actions.close")}
            </Button>
          </div>
          <div ref={bodyRef} data-excerpt-body="" style={{ ["--excerpt-fit" as string]: String(fit) }} className="relative min-h-0 flex-1 overflow-hidden bg-background" />
          <div
            role="separator"
            aria-label={t("excerpt.resize")}
            data-excerpt-resize=""
            onPointerDown={(e) => track(e, (dx, dy, from) => resizePanel(from, from.width + dx, from.height + dy, box))}
            className="absolute right-0 bottom-0 size-4 cursor-nwse-resize"
            style={{ background: "linear-gradient(135deg, transparent 50%, var(--border) 50%)" }}
          />
        </div>
      )}
      {selecting && (
        <div
          data-excerpt-selecting=""
          onPointerDown={onSelectDown}
          onPointerMove={onSelectMove}
          onPointerUp={onSelectUp}
          className="pointer-events-auto absolute inset-0 cursor-crosshair bg-primary/5"
        >
          <div className="absolute top-3 left-1/2 flex -translate-x-1/2 items-center gap-2 rounded-full border border-border bg-popover px-3 py-1 text-xs shadow-md">
            <span data-excerpt-hint="">{hint}</span>
            <Button variant="ghost" size="xs" data-excerpt-cancel="" onPointerDown={(e) => e.stopPropagation()} onClick={() => setSelecting(null)}>
              {common("actions.cancel")}
            </Button>
          </div>
          {drag && (
            <div
              data-excerpt-drawn=""
              style={{ left: Math.min(drag.startX, drag.x) - box.left, top: Math.min(drag.startY, drag.y) - box.top, width: Math.abs(drag.x - drag.startX), height: Math.abs(drag.y - drag.startY) }}
              className="absolute border-2 border-primary bg-primary/10"
            />
          )}
        </div>
      )}
    </SurfaceLayer>
  );
}
