"use client";

// The column of page thumbnails: jump to a sheet, drag to reorder, and a
// menu per sheet. It only asks; the container moves, inserts and deletes.
import { memo, useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { argbToCss } from "@/features/ink/colour";
import { listInkLayers, listInkStrokes, strokeFromStored } from "@/features/ink/client";
import { onDocumentChanged } from "@/lib/document-changed";
import { errorText, isRenderCancelled, type PdfAnnotation, type PdfDocumentProxy, type PdfPageSize } from "./client";
import { type DropSide, dropSide, dropTarget, THUMB_ROW, thumbnailRows, thumbnailSize } from "./geometry";
import { paintInk } from "./ink-layer";
import { MenuItem } from "./menu";

export const PDF_PAGE_DRAG_TYPE = "application/x-quorvane-pdf-page";
export const THUMB_INK_DELAY_MS = 250;

export type PdfThumbnailsProps = {
  pageId: string;
  doc: PdfDocumentProxy | null;
  pageSizes: PdfPageSize[];
  annotations: Map<number, PdfAnnotation[]>;
  prominent: number;
  busy: boolean;
  onNavigate: (page: number) => void;
  onMove: (from: number, to: number) => void;
  onInsertRequest: (index: number, side: DropSide) => void;
  onDelete: (index: number) => void;
  onError: (text: string) => void;
};

type Indicator = { row: number; side: DropSide } | null;

export function PdfThumbnails(p: PdfThumbnailsProps) {
  const { t } = useTranslation("pdf");
  const list = useRef<HTMLDivElement>(null);
  const [rows, setRows] = useState({ first: 0, last: -1 });
  const [dragged, setDragged] = useState<number | null>(null);
  const [indicator, setIndicator] = useState<Indicator>(null);
  const [menu, setMenu] = useState<number | null>(null);
  const [layers, setLayers] = useState<Map<number, string>>(new Map());
  const [revisions, setRevisions] = useState<Map<string, number>>(new Map());
  const count = p.pageSizes.length;
  const errorRef = useRef(p.onError);
  errorRef.current = p.onError;

  const measure = useCallback(() => {
    const el = list.current;
    if (!el) return;
    const next = thumbnailRows(el.scrollTop, el.clientHeight, count);
    setRows((r) => (r.first === next.first && r.last === next.last ? r : next));
  }, [count]);
  useLayoutEffect(() => measure(), [measure]);
  useEffect(() => {
    const el = list.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const o = new ResizeObserver(() => measure());
    o.observe(el);
    return () => o.disconnect();
  }, [measure]);
  const frame = useRef<number | null>(null);
  const onScroll = () => {
    setMenu(null);
    if (frame.current !== null) return;
    frame.current = requestAnimationFrame(() => {
      frame.current = null;
      measure();
    });
  };

  // Follow the viewer's prominent page.
  useEffect(() => {
    const el = list.current;
    if (!el || dragged !== null) return;
    const top = p.prominent * THUMB_ROW;
    if (top < el.scrollTop) el.scrollTop = top;
    else if (top + THUMB_ROW > el.scrollTop + el.clientHeight) el.scrollTop = top + THUMB_ROW - el.clientHeight;
  }, [p.prominent, dragged]);

  useEffect(() => {
    if (p.busy) {
      setDragged(null);
      setIndicator(null);
    }
  }, [p.busy]);

  // The sheets' ink layers, and repaints after ink notices of this page.
  const pageId = p.pageId;
  useEffect(() => {
    let alive = true;
    let timer: ReturnType<typeof setTimeout> | null = null;
    let full = true;
    const named = new Set<string>();
    let known = new Map<number, string>();
    setLayers(new Map());
    setRevisions(new Map());
    const relist = async () => {
      const all = await listInkLayers(pageId);
      const map = new Map<number, string>();
      for (const l of all) if (l.pdfPageIndex !== null && l.pdfPageIndex !== undefined) map.set(l.pdfPageIndex, l.id);
      return map;
    };
    const apply = async () => {
      const wasFull = full;
      const names = [...named];
      full = false;
      named.clear();
      try {
        const ids = new Set(known.values());
        if (wasFull || names.some((n) => !ids.has(n))) {
          known = await relist();
          if (!alive) return;
          setLayers(known);
        }
        setRevisions((r) => {
          const next = new Map(r);
          const bump = wasFull ? [...known.values()] : names;
          for (const id of bump) next.set(id, (next.get(id) ?? 0) + 1);
          return next;
        });
      } catch (failure) {
        if (alive) errorRef.current(t("errors.thumbnailLayers", { message: errorText(failure) }));
      }
    };
    void apply();
    const stop = onDocumentChanged((c) => {
      if (c.pageId !== pageId || (c.kind !== "ink" && c.kind !== "pdf")) return;
      if (c.kind === "pdf" || !c.layerId) full = true;
      else named.add(c.layerId);
      if (timer) clearTimeout(timer);
      timer = setTimeout(() => void apply(), THUMB_INK_DELAY_MS);
    });
    return () => {
      alive = false;
      stop();
      if (timer) clearTimeout(timer);
    };
  }, [pageId, t]);

  const canDrag = !p.busy && !!p.doc;
  const shown: number[] = [];
  for (let i = rows.first; i <= rows.last; i++) shown.push(i);
  if (dragged !== null && !shown.includes(dragged) && dragged < count) shown.push(dragged);

  return (
    <aside aria-label={t("thumbnails.label")} data-pdf-thumbnails="" data-export-ignore="" className="flex w-48 shrink-0 flex-col border-r bg-background">
      <h2 className="px-3 py-2 text-sm font-medium">{t("thumbnails.title")}</h2>
      <div ref={list} tabIndex={0} aria-label={t("thumbnails.list")} className="relative min-h-0 flex-1 overflow-y-auto" onScroll={onScroll}>
        <div style={{ height: THUMB_ROW * count, position: "relative" }}>
          {shown.map((i) => {
            const line = indicator && indicator.row === i && dragged !== null && dropTarget(dragged, i, indicator.side) !== dragged ? indicator.side : null;
            return (
              <div
                key={i}
                data-thumbnail-row={i}
                className="absolute inset-x-0 flex items-start justify-center px-2 pt-2"
                style={{ top: i * THUMB_ROW, height: THUMB_ROW, opacity: dragged === i ? 0.5 : 1 }}
                draggable={canDrag}
                onDragStart={(e) => {
                  if (!canDrag) return e.preventDefault();
                  e.dataTransfer.setData(PDF_PAGE_DRAG_TYPE, String(i));
                  e.dataTransfer.setData("text/plain", String(i));
                  e.dataTransfer.effectAllowed = "move";
                  setDragged(i);
                }}
                onDragOver={(e) => {
                  if (dragged === null) return;
                  e.preventDefault();
                  e.dataTransfer.dropEffect = "move";
                  const rect = e.currentTarget.getBoundingClientRect();
                  const side = dropSide(e.clientY - rect.top, rect.height || THUMB_ROW);
                  setIndicator((d) => (d && d.row === i && d.side === side ? d : { row: i, side }));
                }}
                onDragLeave={(e) => {
                  const rect = e.currentTarget.getBoundingClientRect();
                  if (e.clientX < rect.left || e.clientX >= rect.right || e.clientY < rect.top || e.clientY >= rect.bottom) {
                    setIndicator((d) => (d && d.row === i ? null : d));
                  }
                }}
                onDrop={(e) => {
                  e.preventDefault();
                  if (dragged === null) return;
                  const rect = e.currentTarget.getBoundingClientRect();
                  const target = dropTarget(dragged, i, dropSide(e.clientY - rect.top, rect.height || THUMB_ROW));
                  const from = dragged;
                  setDragged(null);
                  setIndicator(null);
                  if (target !== from) p.onMove(from, target);
                }}
                onDragEnd={() => {
                  setDragged(null);
                  setIndicator(null);
                }}
              >
                {line && <div data-drop-line={line} className={`absolute inset-x-2 h-0.5 bg-primary ${line === "before" ? "top-0" : "bottom-0"}`} />}
                <button
                  type="button"
                  aria-label={t("thumbnails.goTo", { page: i + 1 })}
                  aria-current={p.prominent === i ? "page" : undefined}
                  className={`flex flex-col items-center gap-1 rounded-md p-1 ${p.prominent === i ? "bg-accent ring-2 ring-primary" : "hover:bg-accent/60"}`}
                  onClick={() => p.onNavigate(i)}
                >
                  <Thumbnail doc={p.doc} index={i} size={p.pageSizes[i]} layerId={layers.get(i)} revision={revisions.get(layers.get(i) ?? "") ?? 0} boxes={p.annotations.get(i)} onError={p.onError} />
                  <span className="text-xs tabular-nums text-muted-foreground">{i + 1}</span>
                </button>
                <button
                  type="button"
                  aria-label={t("pageMenu.label", { page: i + 1 })}
                  aria-haspopup="menu"
                  className="absolute right-2 top-2 rounded px-1 text-muted-foreground hover:bg-accent"
                  onClick={() => setMenu(menu === i ? null : i)}
                >
                  ⋯
                </button>
                {menu === i && (
                  <div role="menu" className="absolute right-0 top-8 z-20 min-w-44 rounded-md border bg-popover p-1 text-sm shadow-md">
                    <MenuItem disabled={p.busy} onClick={() => (setMenu(null), p.onInsertRequest(i, "before"))}>
                      {t("pageMenu.insertBefore")}
                    </MenuItem>
                    <MenuItem disabled={p.busy} onClick={() => (setMenu(null), p.onInsertRequest(i, "after"))}>
                      {t("pageMenu.insertAfter")}
                    </MenuItem>
                    <MenuItem disabled={p.busy || i === 0} onClick={() => (setMenu(null), p.onMove(i, i - 1))}>
                      {t("pageMenu.moveUp")}
                    </MenuItem>
                    <MenuItem disabled={p.busy || i === count - 1} onClick={() => (setMenu(null), p.onMove(i, i + 1))}>
                      {t("pageMenu.moveDown")}
                    </MenuItem>
                    <MenuItem destructive disabled={p.busy || count <= 1} onClick={() => (setMenu(null), p.onDelete(i))}>
                      {t("pageMenu.delete", { page: i + 1 })}
                    </MenuItem>
                  </div>
                )}
              </div>
            );
          })}
        </div>
      </div>
    </aside>
  );
}

type ThumbProps = {
  doc: PdfDocumentProxy | null;
  index: number;
  size: PdfPageSize;
  layerId: string | undefined;
  revision: number;
  boxes: PdfAnnotation[] | undefined;
  onError: (text: string) => void;
};

const Thumbnail = memo(function Thumbnail(p: ThumbProps) {
  const { t } = useTranslation("pdf");
  const picture = useRef<HTMLCanvasElement>(null);
  const ink = useRef<HTMLCanvasElement>(null);
  const [drawn, setDrawn] = useState(false);
  const box = thumbnailSize(p.size);
  const errorRef = useRef(p.onError);
  errorRef.current = p.onError;
  const { doc, index } = p;

  useEffect(() => {
    const canvas = picture.current;
    if (!doc || !canvas) return;
    let task: { cancel: () => void } | null = null;
    let alive = true;
    setDrawn(false);
    (async () => {
      try {
        const page = await doc.getPage(index + 1);
        if (!alive) return;
        const ratio = Math.min(2, window.devicePixelRatio || 1);
        const base = page.getViewport({ scale: 1 });
        const viewport = page.getViewport({ scale: (box.width / base.width) * ratio });
        canvas.width = Math.max(1, Math.floor(viewport.width));
        canvas.height = Math.max(1, Math.floor(viewport.height));
        const context = canvas.getContext("2d");
        if (!context) return;
        const r = page.render({ canvasContext: context, canvas, viewport });
        task = r;
        await r.promise;
        if (alive) setDrawn(true);
      } catch (failure) {
        if (alive && !isRenderCancelled(failure)) errorRef.current(t("errors.thumbnail", { page: index + 1, message: errorText(failure) }));
      }
    })();
    return () => {
      alive = false;
      task?.cancel();
      canvas.width = 0;
      canvas.height = 0;
    };
  }, [doc, index, box.width, t]);

  useEffect(() => {
    const canvas = ink.current;
    const id = p.layerId;
    if (!canvas) return;
    if (!id) {
      canvas.width = 0;
      canvas.height = 0;
      return;
    }
    let alive = true;
    listInkStrokes(id).then(
      (list) => {
        if (!alive) return;
        const ratio = Math.min(2, window.devicePixelRatio || 1);
        paintInk(canvas, list.map(strokeFromStored), p.size.width, p.size.height, ratio * box.scale);
        canvas.dataset.inkRevision = String(p.revision);
      },
      (failure) => alive && errorRef.current(t("errors.thumbnailInk", { message: errorText(failure) })),
    );
    return () => {
      alive = false;
    };
  }, [p.layerId, p.revision, p.size.width, p.size.height, box.scale, t]);

  return (
    <div data-thumbnail={index} className="relative overflow-hidden bg-white shadow-sm" style={{ width: box.width, height: box.height }}>
      <canvas ref={picture} className="absolute inset-0" style={{ width: box.width, height: box.height, visibility: drawn ? "visible" : "hidden" }} />
      <canvas ref={ink} data-thumbnail-ink={p.layerId ?? ""} className="absolute inset-0" style={{ width: box.width, height: box.height }} />
      {(p.boxes ?? []).map((a) => (
        <div
          key={a.id}
          className="absolute overflow-hidden whitespace-pre-wrap"
          style={{
            left: a.rectX * box.scale,
            top: a.rectY * box.scale,
            minWidth: Math.max(48, a.rectWidth) * box.scale,
            minHeight: Math.max(30, a.rectHeight) * box.scale,
            color: argbToCss(a.color),
            background: a.background === null ? "transparent" : argbToCss(a.background),
            fontSize: (a.fontSize ?? 16) * box.scale,
            lineHeight: 1.25,
          }}
        >
          {a.content ?? ""}
        </div>
      ))}
    </div>
  );
});
