"use client";

// The scrolling column of one PDF page's sheets: each sheet's raster under
// the document's pixel budget, its text layer, its handwriting and text
// boxes, and the thumbnails beside it. Page operations are only asked for;
// the container carries them out.
import { memo, type ReactNode, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { useTranslation } from "react-i18next";
import {
  errorText,
  isRenderCancelled,
  loadReadingPosition,
  openPdfDocument,
  type PdfAnnotation,
  type PdfDocumentProxy,
  type PdfLoadingTask,
  type PdfPageSize,
  pdfLibrary,
  readPdfBytes,
  saveReadingPosition,
  takePdfBytes,
} from "./client";
import {
  columnLayout,
  PAGE_GAP,
  prefetchPages,
  readingPositionAt,
  scrollTopFor,
  type VisibleRange,
  visiblePages,
  visibleRange,
  ZOOM_SETTLE_MS,
} from "./geometry";
import { shellBridge } from "@/lib/shell-bridge";
import { PdfInk } from "./ink-layer";
import { PdfRasterCache } from "./raster-cache";
import { PdfTextBoxLayer } from "./text-boxes";
import { MenuItem } from "./menu";
import { PdfThumbnails } from "./thumbnails";
import type { DropSide } from "./geometry";
import { FindInPage, type FindPages } from "@/features/find/find-in-page";
import { PinnedExcerpt } from "@/features/find/pinned-excerpt";

export type PdfViewerHandle = {
  goTo: (page: number) => void;
  /** Brings a sheet, or an area of it given as fractions, to the middle. */
  centre: (page: number, rect: { x: number; y: number; width: number; height: number } | null) => void;
};

export type PdfViewerProps = {
  pageId: string;
  assetId: string;
  documentHash: string;
  pageSizes: PdfPageSize[];
  zoom: number;
  drawing: boolean;
  textMode: boolean;
  annotations: PdfAnnotation[];
  onAnnotationChange: (annotation: PdfAnnotation | null, deletedId: string | null, fromNative: boolean) => void;
  tool: string;
  colour: string;
  strokeWidth: number;
  onProminent: (page: number) => void;
  thumbnails: boolean;
  onMove: (from: number, to: number) => void;
  onInsertRequest: (index: number, side: DropSide) => void;
  onDeleteRequest: (index: number) => void;
  onLinkSheet?: (index: number) => void;
  busy: boolean;
  deletionPending: number | null;
  deleting: boolean;
  onError: (text: string) => void;
  /** The task areas of a sheet, drawn over it while it is active. */
  taskOverlay?: (pageIndex: number) => ReactNode;
  handleRef?: (handle: PdfViewerHandle | null) => void;
  /** Told when a sheet's ink starts or stops waiting to be stored. */
  onPendingInk?: (layerId: string, pending: boolean) => void;
};

type Opened = { pageId: string; doc: PdfDocumentProxy };

// A test build hands the viewer's own opening steps to the benchmark, so a
// bare open and render runs through the same library and options, on a
// worker of its own as a bare open has.
function offerTestHooks(): void {
  if (!shellBridge()?.testHooks) return;
  window.__quorvaneTest = {
    ...window.__quorvaneTest,
    pdf: { readPdfBytes, openPdfDocument: (bytes: Uint8Array) => openPdfDocument(bytes, { ownWorker: true }) },
  };
}

/** Every page's text for the find bar: each page's items joined without separators. */
export function documentTexts(doc: PdfDocumentProxy): Promise<string[]> {
  return Promise.all(
    Array.from({ length: doc.numPages }, async (_, i) => {
      const content = await (await doc.getPage(i + 1)).getTextContent();
      return content.items.map((item) => (item && typeof (item as { str?: unknown }).str === "string" ? (item as { str: string }).str : "")).join("");
    }),
  );
}

function devicePixelRatioNow(): number {
  return typeof window === "undefined" ? 1 : window.devicePixelRatio || 1;
}

export function PdfViewer(props: PdfViewerProps) {
  const { t } = useTranslation("pdf");
  const { pageId, pageSizes, zoom, onError } = props;
  const scroller = useRef<HTMLDivElement>(null);
  const column = useRef<HTMLDivElement>(null);
  const [pinnedPage, setPinnedPage] = useState<number | null>(null);
  const [opened, setOpened] = useState<Opened | null>(null);
  const [ready, setReady] = useState(false);
  const restored = useRef<string | null>(null);
  // A centring asked for before the stored position was applied wins over it.
  const pendingCentre = useRef<{ page: number; rect: { x: number; y: number; width: number; height: number } | null } | null>(null);
  const [range, setRange] = useState<VisibleRange>({ first: 0, last: 0, prominent: 0 });
  const direction = useRef<1 | -1>(1);
  const lastTop = useRef(0);
  const [settledZoom, setSettledZoom] = useState(zoom);
  const [ratio, setRatio] = useState(devicePixelRatioNow);
  const [menu, setMenu] = useState<{ x: number; y: number; page: number } | null>(null);
  const errorRef = useRef(onError);
  errorRef.current = onError;

  const layout = useMemo(() => columnLayout(pageSizes, zoom), [pageSizes, zoom]);
  const layoutRef = useRef(layout);
  layoutRef.current = layout;

  // Opening: a new page id starts over at the top.
  useEffect(() => {
    let alive = true;
    let task: PdfLoadingTask | null = null;
    setOpened(null);
    setReady(false);
    restored.current = null;
    if (scroller.current) scroller.current.scrollTop = 0;
    offerTestHooks();
    (async () => {
      try {
        const bytes = await takePdfBytes(pageId);
        if (!alive) return;
        task = await openPdfDocument(bytes);
        if (!alive) {
          void task.destroy();
          return;
        }
        const doc = await task.promise;
        if (alive) setOpened({ pageId, doc });
      } catch (failure) {
        if (!alive) return;
        setReady(true);
        errorRef.current(t("errors.open", { message: errorText(failure) }));
      }
    })();
    return () => {
      alive = false;
      if (task) void task.destroy();
    };
  }, [pageId, t]);

  const doc = opened && opened.pageId === pageId ? opened.doc : null;
  const cache = useMemo(() => (doc ? new PdfRasterCache(doc, pageSizes) : null), [doc, pageSizes]);
  useEffect(() => () => cache?.destroy(), [cache]);

  const measure = useCallback(() => {
    const el = scroller.current;
    if (!el) return;
    const next = visibleRange(layoutRef.current, el.scrollTop, el.clientHeight);
    setRange((r) => (r.first === next.first && r.last === next.last && r.prominent === next.prominent ? r : next));
    if (restored.current === pageId) saveReadingPosition(pageId, readingPositionAt(layoutRef.current, el.scrollTop));
  }, [pageId]);

  // The stored reading position, once the document of this page is open.
  useEffect(() => {
    if (!doc || doc.numPages !== pageSizes.length || restored.current === pageId) return;
    let alive = true;
    void loadReadingPosition(pageId).then((position) => {
      if (!alive || restored.current === pageId) return;
      const el = scroller.current;
      const top = scrollTopFor(layoutRef.current, position);
      if (el) el.scrollTop = top ?? 0;
      lastTop.current = el?.scrollTop ?? 0;
      restored.current = pageId;
      setReady(true);
      const asked = pendingCentre.current;
      pendingCentre.current = null;
      if (asked) centreRef.current(asked.page, asked.rect);
      measure();
    });
    return () => {
      alive = false;
    };
  }, [doc, pageSizes.length, pageId, measure]);

  const frame = useRef<number | null>(null);
  const onScroll = useCallback(() => {
    setMenu(null);
    const el = scroller.current;
    if (el) {
      if (el.scrollTop > lastTop.current) direction.current = 1;
      else if (el.scrollTop < lastTop.current) direction.current = -1;
      lastTop.current = el.scrollTop;
    }
    if (frame.current !== null) return;
    frame.current = requestAnimationFrame(() => {
      frame.current = null;
      measure();
    });
  }, [measure]);
  useEffect(() => () => {
    if (frame.current !== null) cancelAnimationFrame(frame.current);
  }, []);

  useLayoutEffect(() => {
    measure();
  }, [layout, measure]);

  useEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(() => measure());
    observer?.observe(el);
    const onResize = () => {
      setRatio(devicePixelRatioNow());
      measure();
    };
    window.addEventListener("resize", onResize);
    return () => {
      observer?.disconnect();
      window.removeEventListener("resize", onResize);
    };
  }, [measure]);

  useEffect(() => {
    if (zoom === settledZoom) return;
    const timer = setTimeout(() => setSettledZoom(zoom), ZOOM_SETTLE_MS);
    return () => clearTimeout(timer);
  }, [zoom, settledZoom]);

  const settled = zoom === settledZoom;
  const count = pageSizes.length;
  const visible = useMemo(() => (ready && doc ? visiblePages(range, count) : []), [ready, doc, range, count]);
  const prefetch = useMemo(() => (ready && doc ? prefetchPages(range, direction.current, count, settled) : []), [ready, doc, range, count, settled]);
  // A pinned page stays active so its excerpt keeps a live copy.
  const active = useMemo(() => {
    const set = new Set(visible);
    if (ready && pinnedPage !== null && pinnedPage >= 0 && pinnedPage < count) set.add(pinnedPage);
    return set;
  }, [visible, ready, pinnedPage, count]);

  useEffect(() => {
    if (!cache) return;
    cache.planRasters(visible, prefetch, pinnedPage, settledZoom, ratio, (page, failure) =>
      errorRef.current(t("errors.render", { page: page + 1, message: errorText(failure) })),
    );
  }, [cache, visible, prefetch, pinnedPage, settledZoom, ratio, t]);

  const onProminent = props.onProminent;
  useEffect(() => {
    if (ready) onProminent(range.prominent);
  }, [ready, range.prominent, onProminent]);

  const goTo = useCallback(
    (page: number) => {
      const el = scroller.current;
      if (!el || page < 0 || page >= layoutRef.current.heights.length) return;
      el.scrollTop = Math.max(0, layoutRef.current.tops[page] - PAGE_GAP);
      lastTop.current = el.scrollTop;
      measure();
    },
    [measure],
  );
  const centre = useCallback(
    (page: number, rect: { x: number; y: number; width: number; height: number } | null) => {
      const el = scroller.current;
      const l = layoutRef.current;
      if (!el || page < 0 || page >= l.heights.length) return;
      if (restored.current !== pageId) {
        pendingCentre.current = { page, rect };
        return;
      }
      if (!rect) return goTo(page);
      const middleY = l.tops[page] + (rect.y + rect.height / 2) * l.heights[page];
      el.scrollTop = Math.max(0, middleY - el.clientHeight / 2);
      const middleX = (l.width - l.widths[page]) / 2 + (rect.x + rect.width / 2) * l.widths[page];
      el.scrollLeft = Math.max(0, middleX - el.clientWidth / 2);
      lastTop.current = el.scrollTop;
      measure();
    },
    [goTo, measure, pageId],
  );
  // The texts are read only when the find bar first asks: a long document's
  // text must not compete with its first rasters.
  const findPages = useMemo<FindPages | null>(() => {
    if (!doc) return null;
    let texts: Promise<string[]> | null = null;
    return {
      get texts() {
        return (texts ??= documentTexts(doc));
      },
      reveal: goTo,
    };
  }, [doc, goTo]);
  const centreRef = useRef(centre);
  centreRef.current = centre;
  const handleRef = props.handleRef;
  useEffect(() => {
    handleRef?.({ goTo, centre });
    return () => handleRef?.(null);
  }, [handleRef, goTo, centre]);

  // A deletion awaiting confirmation brings its sheet to the middle.
  useEffect(() => {
    const el = scroller.current;
    const i = props.deletionPending;
    if (!el || i === null || i < 0 || i >= layout.heights.length) return;
    el.scrollTop = Math.max(0, layout.tops[i] + (layout.heights[i] - el.clientHeight) / 2);
  }, [props.deletionPending, layout]);

  const menuBusy = props.busy || props.deleting || props.deletionPending !== null;

  const onMouseDown = (e: React.MouseEvent) => {
    const target = e.target as HTMLElement;
    if (target.closest(".textLayer span, input, textarea, select, button, a, [contenteditable='true']")) return;
    if (e.target === scroller.current && e.nativeEvent.offsetX > (scroller.current?.clientWidth ?? 0)) return;
    window.getSelection()?.removeAllRanges();
    (document.activeElement as HTMLElement | null)?.blur?.();
  };

  const onContextMenu = (e: React.MouseEvent) => {
    const target = e.target as HTMLElement;
    const sheet = target.closest<HTMLElement>("[data-peek-page-index]");
    if (!sheet || target.closest("input, textarea, select, [contenteditable='true']")) return;
    const selection = window.getSelection();
    if (selection && !selection.isCollapsed && selection.containsNode(target, true)) return;
    e.preventDefault();
    setMenu({ x: e.clientX, y: e.clientY, page: Number(sheet.dataset.peekPageIndex) });
  };

  const byPage = useMemo(() => {
    const map = new Map<number, PdfAnnotation[]>();
    for (const a of props.annotations) {
      if (a.annotationType !== "text") continue;
      const list = map.get(a.pdfPageIndex) ?? [];
      list.push(a);
      map.set(a.pdfPageIndex, list);
    }
    return map;
  }, [props.annotations]);

  return (
    <div className="flex min-h-0 flex-1">
      {props.thumbnails && (
        <PdfThumbnails
          pageId={pageId}
          doc={doc}
          pageSizes={pageSizes}
          annotations={byPage}
          prominent={range.prominent}
          busy={menuBusy}
          onNavigate={goTo}
          onMove={props.onMove}
          onInsertRequest={props.onInsertRequest}
          onDelete={props.onDeleteRequest}
          onError={onError}
        />
      )}
      <div
        ref={scroller}
        data-presentation-surface=""
        data-pdf-viewer={pageId}
        data-pdf-ready={ready ? "true" : "false"}
        className="relative min-h-0 min-w-0 flex-1 overflow-auto bg-muted/40"
        onScroll={onScroll}
        onMouseDown={onMouseDown}
        onContextMenu={onContextMenu}
      >
        {!ready && (
          <p role="status" className="absolute inset-x-0 top-8 text-center text-sm text-muted-foreground">
            {t("viewer.loading")}
          </p>
        )}
        <div
          ref={column}
          data-pdf-column=""
          className="relative mx-auto"
          style={{ width: layout.width, height: layout.height, visibility: ready ? "visible" : "hidden" }}
        >
          {pageSizes.map((size, index) => (
            <PdfPageView
              key={index}
              pageId={pageId}
              assetId={props.assetId}
              documentHash={props.documentHash}
              index={index}
              count={count}
              size={size}
              zoom={zoom}
              top={layout.tops[index]}
              left={(layout.width - layout.widths[index]) / 2}
              cache={cache}
              doc={doc}
              active={active.has(index)}
              drawing={props.drawing}
              textMode={props.textMode}
              annotations={byPage.get(index)}
              onAnnotationChange={props.onAnnotationChange}
              marked={props.deletionPending === index}
              onError={onError}
              overlay={props.taskOverlay}
              tool={props.tool}
              colour={props.colour}
              strokeWidth={props.strokeWidth}
              onPendingInk={props.onPendingInk}
            />
          ))}
        </div>
      </div>
      {ready && findPages && (
        <>
          <FindInPage key={pageId} rootRef={column} scrollRef={scroller} pages={findPages} />
          <PinnedExcerpt pageId={pageId} scrollRef={scroller} sourceRef={column} sourceRevision={props.documentHash} onPinnedPageChange={setPinnedPage} />
        </>
      )}
      {menu && (
        <div
          role="menu"
          data-pdf-page-menu={menu.page}
          className="fixed z-50 min-w-48 rounded-md border bg-popover p-1 text-sm shadow-md"
          style={{ left: menu.x, top: menu.y }}
          onMouseLeave={() => setMenu(null)}
        >
          {props.onLinkSheet && (
            <MenuItem disabled={menuBusy} onClick={() => (setMenu(null), props.onLinkSheet?.(menu.page))}>
              {t("pageMenu.linkTask")}
            </MenuItem>
          )}
          <MenuItem disabled={menuBusy} onClick={() => (setMenu(null), props.onInsertRequest(menu.page, "before"))}>
            {t("pageMenu.insertBefore")}
          </MenuItem>
          <MenuItem disabled={menuBusy} onClick={() => (setMenu(null), props.onInsertRequest(menu.page, "after"))}>
            {t("pageMenu.insertAfter")}
          </MenuItem>
          <MenuItem destructive disabled={menuBusy || count <= 1} onClick={() => (setMenu(null), props.onDeleteRequest(menu.page))}>
            {t("pageMenu.delete", { page: menu.page + 1 })}
          </MenuItem>
        </div>
      )}
    </div>
  );
}

type PageViewProps = {
  pageId: string;
  assetId: string;
  documentHash: string;
  index: number;
  count: number;
  size: PdfPageSize;
  zoom: number;
  top: number;
  left: number;
  cache: PdfRasterCache | null;
  doc: PdfDocumentProxy | null;
  active: boolean;
  drawing: boolean;
  textMode: boolean;
  annotations: PdfAnnotation[] | undefined;
  onAnnotationChange: PdfViewerProps["onAnnotationChange"];
  marked: boolean;
  onError: (text: string) => void;
  overlay?: (pageIndex: number) => ReactNode;
  tool: string;
  colour: string;
  strokeWidth: number;
  onPendingInk?: (layerId: string, pending: boolean) => void;
};

const noRaster = () => () => {};

export const PdfPageView = memo(function PdfPageView(p: PageViewProps) {
  const { t } = useTranslation("pdf");
  const { cache, index } = p;
  const subscribe = useCallback((l: () => void) => (cache ? cache.subscribe(index, l) : noRaster()), [cache, index]);
  const raster = useSyncExternalStore(subscribe, () => cache?.getSnapshot(index), () => undefined);
  const holder = useRef<HTMLDivElement>(null);
  const width = Math.round(p.size.width * p.zoom);
  const height = Math.round(p.size.height * p.zoom);
  const live = p.active || !!raster;

  useLayoutEffect(() => {
    const el = holder.current;
    if (!el) return;
    if (!raster) {
      el.replaceChildren();
      return;
    }
    const c = raster.canvas;
    c.style.width = `${p.size.width}px`;
    c.style.height = `${p.size.height}px`;
    c.style.display = "block";
    el.replaceChildren(c);
  }, [raster, p.size.width, p.size.height]);

  const scaled = { width: p.size.width, height: p.size.height, transform: `scale(${p.zoom})`, transformOrigin: "0 0" } as const;
  const reading = !p.drawing && !p.textMode;

  return (
    <div
      data-peek-page-index={index}
      data-pdf-page-index={index}
      data-pdf-rendered={raster ? "true" : "false"}
      aria-label={p.marked ? t("viewer.deleteMark", { page: index + 1, count: p.count }) : undefined}
      className={`absolute bg-white shadow-sm ${p.marked ? "outline outline-4 outline-destructive" : ""}`}
      style={{ top: p.top, left: p.left, width, height }}
    >
      <div className="absolute left-0 top-0" style={scaled}>
        <div ref={holder} className="absolute inset-0" />
        {live && p.doc && <PdfTextLayer doc={p.doc} index={index} selectable={reading} onError={p.onError} />}
        {live && (
          <PdfInk
            pageId={p.pageId}
            index={index}
            size={p.size}
            zoom={p.zoom}
            visible={p.active}
            drawing={p.drawing && p.active}
            tool={p.tool}
            colour={p.colour}
            strokeWidth={p.strokeWidth}
            onPendingInk={p.onPendingInk}
            onError={p.onError}
          />
        )}
        {live && (
          <PdfTextBoxLayer
            pageId={p.pageId}
            assetId={p.assetId}
            pageIndex={index}
            documentHash={p.documentHash}
            pageSize={p.size}
            zoom={p.zoom}
            annotations={p.annotations ?? []}
            textMode={p.textMode && p.active}
            onChange={p.onAnnotationChange}
            onError={p.onError}
          />
        )}
      </div>
      {p.active && p.overlay?.(index)}
      <span data-export-ignore="" className="absolute -bottom-5 right-0 text-xs text-muted-foreground">
        {index + 1}
      </span>
    </div>
  );
});

type TextLayerClass = new (p: { textContentSource: unknown; container: HTMLElement; viewport: unknown }) => {
  render: () => Promise<unknown>;
  cancel: () => void;
};

function PdfTextLayer({ doc, index, selectable, onError }: { doc: PdfDocumentProxy; index: number; selectable: boolean; onError: (text: string) => void }) {
  const { t } = useTranslation("pdf");
  const ref = useRef<HTMLDivElement>(null);
  const errorRef = useRef(onError);
  errorRef.current = onError;
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    let layer: { cancel: () => void } | null = null;
    let alive = true;
    (async () => {
      try {
        const lib = (await pdfLibrary.load()) as unknown as { TextLayer?: TextLayerClass };
        const page = await doc.getPage(index + 1);
        if (!alive || !lib.TextLayer) return;
        const source = (page as unknown as { streamTextContent?: () => unknown }).streamTextContent?.() ?? (await page.getTextContent());
        if (!alive) return;
        el.replaceChildren();
        const made = new lib.TextLayer({ textContentSource: source, container: el, viewport: page.getViewport({ scale: 1 }) });
        layer = made;
        await made.render();
        if (!alive) return;
        // A drag that leaves the last word lands on this block, which lies
        // after every span: without it the selection would collapse there.
        const end = document.createElement("div");
        end.className = "endOfContent";
        el.append(end);
        el.dataset.pdfTextReady = "true";
      } catch (failure) {
        if (alive && !isRenderCancelled(failure) && !(failure instanceof Error && failure.name === "AbortException")) {
          errorRef.current(t("errors.pageText", { page: index + 1, message: errorText(failure) }));
        }
      }
    })();
    return () => {
      alive = false;
      layer?.cancel();
    };
  }, [doc, index, t]);
  // While a selection is being dragged, the end block covers the whole layer.
  useEffect(() => {
    const el = ref.current;
    if (!el || !selectable) return;
    const down = () => el.classList.add("selecting");
    const up = () => el.classList.remove("selecting");
    el.addEventListener("pointerdown", down);
    window.addEventListener("pointerup", up);
    window.addEventListener("pointercancel", up);
    window.addEventListener("blur", up);
    return () => {
      up();
      el.removeEventListener("pointerdown", down);
      window.removeEventListener("pointerup", up);
      window.removeEventListener("pointercancel", up);
      window.removeEventListener("blur", up);
    };
  }, [selectable]);
  return <div ref={ref} className="textLayer" {...(selectable ? {} : { "data-pdf-unselectable": "" })} style={selectable ? undefined : { pointerEvents: "none" }} />;
}
