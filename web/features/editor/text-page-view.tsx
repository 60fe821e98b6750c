"use client";

// A text page shown as paper: the toolbar, the sheets or the continuous strip,
// the title and icon, the blocks with the save status, the ink layer over
// them, and the page's backlinks and history.
import { type ClipboardEvent, type KeyboardEvent, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "@/components/ui/button";
import { useFeedback } from "@/lib/feedback/feedback";
import { clearInkLayer, ensureInkLayer, type InkLayer, queueInkWrite } from "@/features/ink/client";
import { InkHistoryProvider } from "@/features/ink/history";
import { paintPaper, paperColours } from "@/features/ink/paper";
import { registerImageInserter } from "@/features/ink/library/client";
import { InkCanvas } from "@/features/ink/surface";
import { InkToolbarRow } from "@/features/ink/toolbar/ink-toolbar";
import { useStrokeWidth } from "@/features/ink/toolbar/state";
import { TextPageTools } from "@/features/find/page-tools";
import { navigate, usePane } from "@/lib/navigation";
import { provideShellAction } from "@/features/shell/shell-actions";
import { onWindowEvent } from "@/lib/app-events";
import { formatDateTime } from "@/lib/date-format";
import { notifyDocumentChanged, onDocumentChanged } from "@/lib/document-changed";
import { invokeCommand } from "@/lib/invoke";
import { type PageGeometry, type PageLayout, pageGeometry, type PaperStyle, parsePageLayout, parsePaperStyle, sheetsHeight, sheetTop } from "@/lib/page-layout";
import {
  announcePagesChanged,
  getPage,
  type HeadingNumbering,
  listPages,
  newestCallWins,
  onPagesChanged,
  type PageRecord,
  renamePage,
  setPageHeadingNumbering,
  setPageIcon,
  setPageLayout,
  setPagePaperStyle,
} from "@/lib/pages";
import { registerFlusher } from "@/lib/pending-writes";
import { documentTheme } from "@/lib/theme";
import { cn } from "@/lib/utils";
import type { Collection } from "./blocks/block-view";
import type { PickablePage } from "./blocks/menus";
import { audioSeams } from "./document/audio-seams";
import { listPageVersions, type PageVersion } from "./document/content-client";
import { type ImageSource, placeImageBlocks, storeImageSources } from "./images/client";
import { ORDER_CONFLICT } from "./document/types";
import { type PageDocumentResult, usePageDocument } from "./document/use-page-document";
import { useUndoKeys } from "./document/use-undo-keys";
import { BlockEditor, type TitleEnter } from "./block-editor";
import { useMathRendererReady } from "./math/render-tex";
import { DEFAULT_PAGE_TOOL, type DrawRowProps, PAGE_INK_COLOURS, type PageMode, PageToolbar, type PageToolbarProps } from "./page-view/page-toolbar";
import { InkReflow } from "./page-view/reflow";
import { foldTitle, RenameQueue } from "./page-view/renames";
import { measureBlocks, topBlocks } from "./page-view/measure";
import { type BlockSpacing, computeBlockSpacing } from "./page-view/spacing";
import { blockPlaces } from "./page-view/unzoomed";
import { usePageZoom } from "./page-view/use-page-zoom";
import { drawModePages, titleToSelect } from "./page-open";

export function SaveStatusLine({ document: doc }: { document: PageDocumentResult }) {
  const { t } = useTranslation("editor");
  const conflicted = doc.conflicts.length > 0;
  const text = conflicted
    ? t("save.conflict")
    : doc.status === "idle"
      ? ""
      : t(`save.${doc.status}`);
  return (
    <div data-save-status={conflicted ? "conflict" : doc.status} data-export-ignore="" className="flex shrink-0 items-center gap-2 text-xs">
      <span role="status" className={cn("text-muted-foreground", (conflicted || doc.status === "error") && "text-destructive")}>
        {text}
      </span>
      {doc.status === "error" && !conflicted && doc.hasPendingChanges && (
        <Button variant="outline" size="xs" data-save-retry="" onClick={doc.retrySave}>
          {t("save.retry")}
        </Button>
      )}
    </div>
  );
}

export function ConflictBanner({ document: doc }: { document: PageDocumentResult }) {
  const { t } = useTranslation("editor");
  if (doc.conflicts.length === 0) return null;
  const text = doc.conflicts.includes(ORDER_CONFLICT)
    ? t("conflict.order")
    : t("conflict.blocks", { count: doc.conflicts.length });
  return (
    <div role="alert" data-conflict-banner="" data-export-ignore="" className="flex flex-col gap-2 rounded-md border border-destructive/40 bg-destructive/10 p-3 text-sm">
      <p>{text}</p>
      <div className="flex flex-wrap gap-2">
        <Button size="sm" data-conflict-choice="mine" onClick={() => doc.resolveConflicts("mine")}>
          {t("conflict.keepMine")}
        </Button>
        <Button size="sm" variant="outline" data-conflict-choice="saved" onClick={() => doc.resolveConflicts("saved")}>
          {t("conflict.useSaved")}
        </Button>
      </div>
    </div>
  );
}

export const PAGE_ICONS = ["📄", "📝", "📚", "🧠", "🧪", "📐", "🗂️", "✅", "⭐", "🔥", "💡", "🎯", "🗓️", "🧮", "🎨", "🔬"] as const;
const CONTINUOUS_WIDTH = 900;
const SURFACE_PADDING = 40;

// Memories of this window, per page: they outlive the view.
const zoomMemory = new Map<string, number>();
const scrollMemory = new Map<string, number>();

export function forgetPageViewMemories(): void {
  zoomMemory.clear();
  scrollMemory.clear();
  drawModePages.clear();
  titleToSelect.pageId = null;
}

function readLayout(value: unknown): PageLayout {
  if (typeof value === "string") return parsePageLayout(value);
  return parsePageLayout(value && typeof value === "object" ? JSON.stringify(value) : null);
}

function readNumbering(value: unknown): HeadingNumbering {
  return value === "decimal" || value === "outline" ? value : "none";
}

type Shown = { paperStyle: PaperStyle; layout: PageLayout; headingNumbering: HeadingNumbering; icon: string | null };

function shownOf(record: PageRecord): Shown {
  return {
    paperStyle: parsePaperStyle(record.paperStyle),
    layout: readLayout(record.layout),
    headingNumbering: readNumbering(record.headingNumbering),
    icon: record.icon ?? null,
  };
}

function placeTextAtCaret(text: string) {
  const selection = document.getSelection();
  if (!selection || selection.rangeCount === 0) return;
  const range = selection.getRangeAt(0);
  range.deleteContents();
  const node = document.createTextNode(text);
  range.insertNode(node);
  range.setStartAfter(node);
  range.collapse(true);
  selection.removeAllRanges();
  selection.addRange(range);
}

function selectContents(el: HTMLElement) {
  el.focus({ preventScroll: true });
  const range = document.createRange();
  range.selectNodeContents(el);
  const selection = document.getSelection();
  selection?.removeAllRanges();
  selection?.addRange(range);
}

function renderPageDrawRow(row: DrawRowProps) {
  return (
    <InkToolbarRow pageId={row.pageId} tool={row.tool} onToolChange={row.onToolChange} color={row.color} onColorChange={row.onColorChange} colors={PAGE_INK_COLOURS} />
  );
}

export function TextPageView({ page: initial, pageId: givenId }: { page?: PageRecord; pageId?: string }) {
  const pageId = givenId ?? initial!.id;
  return <TextPageViewBody key={pageId} pageId={pageId} initial={initial?.id === pageId ? initial : undefined} />;
}

function TextPageViewBody({ pageId, initial }: { pageId: string; initial?: PageRecord }) {
  const { t } = useTranslation("editor");
  const feedback = useFeedback();
  const pane = usePane();
  const [record, setRecord] = useState<PageRecord | null>(initial ?? null);
  const [shown, setShown] = useState<Shown>(() => (initial ? shownOf(initial) : { paperStyle: "blank", layout: readLayout(null), headingNumbering: "none", icon: null }));
  const [mode, setMode] = useState<PageMode>(() => {
    const draw = drawModePages.delete(pageId);
    return draw ? "stylus" : "keyboard";
  });
  const [zoom, setZoomState] = useState(() => zoomMemory.get(pageId) ?? 1);
  const [tool, setTool] = useState<string>(DEFAULT_PAGE_TOOL);
  const [color, setColor] = useState<string>(PAGE_INK_COLOURS[0]);
  // The draw row's width is window-wide, kept by the ink toolbar.
  const [strokeWidth, setStrokeWidth] = useStrokeWidth();
  const [iconPicker, setIconPicker] = useState(false);
  const [layer, setLayer] = useState<InkLayer | null>(null);
  const [canvasGeneration, setCanvasGeneration] = useState(0);
  const [spacing, setSpacing] = useState<BlockSpacing>(() => new Map());
  const [sheets, setSheets] = useState(1);
  const [contentHeight, setContentHeight] = useState(0);
  const [viewWidth, setViewWidth] = useState(0);
  const [historyOpen, setHistoryOpen] = useState(false);
  const [backlinks, setBacklinks] = useState<{ pageId: string; title: string; workspaceId: string }[]>([]);
  const [versions, setVersions] = useState<PageVersion[]>([]);
  const [pickable, setPickable] = useState<PickablePage[] | undefined>(undefined);
  const [collections, setCollections] = useState<Collection[] | undefined>(undefined);

  const surfaceRef = useRef<HTMLDivElement>(null);
  const pageRootRef = useRef<HTMLDivElement>(null);
  const contentRef = useRef<HTMLDivElement>(null);
  const editorRootRef = useRef<HTMLDivElement>(null);
  const titleRef = useRef<HTMLHeadingElement>(null);
  const titleEnterRef = useRef<TitleEnter | null>(null);
  const composing = useRef(false);
  const latest = useRef({ record, shown, spacing, layer });
  latest.current = { record, shown, spacing, layer };
  const reloads = useMemo(() => newestCallWins(), []);

  const applyRecord = useCallback((next: PageRecord) => {
    setRecord(next);
    setShown(shownOf(next));
    const title = titleRef.current;
    if (title && document.activeElement !== title && title.textContent !== next.title) title.textContent = next.title;
  }, []);

  const loadMetadata = useCallback(async () => {
    const [next, links, list] = await Promise.all([
      getPage(pageId),
      invokeCommand<{ pageId: string; title: string; workspaceId: string }[]>("list_backlinks", { pageId }),
      listPageVersions(pageId),
    ]);
    applyRecord(next);
    setBacklinks(Array.isArray(links) ? links : []);
    setVersions(Array.isArray(list) ? list : []);
    const [pages, cols] = await Promise.all([
      listPages(next.workspaceId),
      invokeCommand<Collection[]>("list_collections", { workspaceId: next.workspaceId }),
    ]);
    setPickable(pages.filter((p) => p.id !== pageId).map((p) => ({ id: p.id, title: p.title, workspaceId: p.workspaceId })));
    setCollections(Array.isArray(cols) ? cols.map((c) => ({ id: c.id, name: c.name })) : []);
  }, [pageId, applyRecord]);

  const doc = usePageDocument({ pageId, rootRef: editorRootRef, loadMetadata, onRestored: () => setHistoryOpen(false) });
  useUndoKeys(doc);
  const mathReady = useMathRendererReady();
  const loading = (doc.status === "idle" && doc.blocks.length === 0) || !mathReady;

  // Pictures: stored first, then one block each; one failure inserts nothing.
  const addImagesToPage = useCallback(
    async (targetId: string | null, sources: readonly ImageSource[]) => {
      if (sources.length === 0) return;
      let urls: string[];
      try {
        urls = await storeImageSources(pageId, sources);
      } catch (failure) {
        feedback.report(t("errors.addImages", { count: sources.length }), failure);
        return;
      }
      const anchor = audioSeams().currentAnchor() ?? undefined;
      const placed = placeImageBlocks(doc.blocksRef.current, targetId, urls, pageId, anchor);
      doc.commit(placed.blocks);
    },
    [pageId, doc, feedback, t],
  );
  const imagesRef = useRef(addImagesToPage);
  imagesRef.current = addImagesToPage;
  useEffect(() => {
    const root = editorRootRef.current;
    if (!root) return;
    const onDrop = (e: Event) => {
      const detail = (e as CustomEvent<{ files?: ImageSource[]; blockId?: string | null }>).detail;
      if (detail && Array.isArray(detail.files)) void imagesRef.current(detail.blockId ?? null, detail.files);
    };
    root.addEventListener("quorvane:drop-images", onDrop);
    const insert = (path: string, clientY: number) => {
      const content = contentRef.current;
      const blocks = content ? topBlocks(content) : [];
      let after: string | null = null;
      for (const el of blocks) if (el.getBoundingClientRect().top < clientY) after = el.getAttribute("data-block-id");
      const list = doc.blocksRef.current;
      const target = after ?? list[0]?.id ?? null;
      // Before the first block when none lies above the drop point.
      if (after === null && target !== null) {
        const placed = placeImageBlocks(list, null, [path], pageId, audioSeams().currentAnchor() ?? undefined);
        const created = placed.blocks[placed.blocks.length - 1];
        doc.commit([created, ...placed.blocks.slice(0, -1)].map((b, i) => ({ ...b, sortOrder: i })));
        return;
      }
      doc.commit(placeImageBlocks(list, target, [path], pageId, audioSeams().currentAnchor() ?? undefined).blocks);
    };
    const unregister = registerImageInserter(pageId, insert);
    return () => {
      root.removeEventListener("quorvane:drop-images", onDrop);
      unregister();
    };
  }, [pageId, doc, loading]);

  // The top bar's page dates come from here while a text page is shown.
  useEffect(() => provideShellAction("PageDates", PageDates), []);

  // Opening: the record, then the title selected once when the shell asked for it.
  useEffect(() => {
    let alive = true;
    reloads
      .run(
        () => getPage(pageId),
        (next) => {
          applyRecord(next);
          if (pane.primary && titleToSelect.pageId === pageId && titleRef.current) {
            titleToSelect.pageId = null;
            selectContents(titleRef.current);
          }
        },
        () => alive,
      )
      .catch((failure) => alive && feedback.report(t("errors.openPage"), failure));
    return () => {
      alive = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [pageId]);

  useEffect(
    () =>
      onPagesChanged(() => {
        reloads.run(() => getPage(pageId), applyRecord).catch((failure) => feedback.report(t("errors.refreshPage"), failure));
      }),
    [pageId, reloads, applyRecord, feedback, t],
  );

  // The title: renames chained in typing order, flushed when the window closes.
  const [renames] = useState(
    () =>
      new RenameQueue({
        send: (title) => renamePage(pageId, title),
        stored: () => latest.current.record?.title ?? "",
        onRenamed: (title) => {
          const r = latest.current.record;
          if (r) setRecord({ ...r, title });
          if (r) announcePagesChanged(r.workspaceId);
        },
        onFailed: (failure) => feedback.report(t("errors.renamePage"), failure),
      }),
  );
  useEffect(() => registerFlusher(renames.flush), [renames]);
  useLayoutEffect(() => {
    const title = titleRef.current;
    if (title && record && title.textContent === "" && document.activeElement !== title) title.textContent = record.title;
  }, [record]);

  useEffect(() => {
    const focusTitle = () => {
      if (pane.primary && titleRef.current) selectContents(titleRef.current);
    };
    const offFocus = onWindowEvent("focus-page-title", focusTitle);
    const offHistory = pane.primary ? onWindowEvent("open-history", () => setHistoryOpen(true)) : () => {};
    return () => {
      offFocus();
      offHistory();
    };
  }, [pane.primary]);

  const onTitleInput = () => {
    const title = titleRef.current;
    if (!title) return;
    const text = foldTitle(title.textContent ?? "");
    title.toggleAttribute("data-empty", text === "");
    renames.input(text);
  };
  const onTitleKeyDown = (e: KeyboardEvent<HTMLHeadingElement>) => {
    if (e.key !== "Enter" || composing.current || e.nativeEvent.isComposing) return;
    e.preventDefault();
    titleEnterRef.current?.();
  };
  const onTitlePaste = (e: ClipboardEvent<HTMLHeadingElement>) => {
    e.preventDefault();
    placeTextAtCaret(foldTitle(e.clipboardData.getData("text/plain")));
    onTitleInput();
  };

  // Changes of the record from the toolbar and the icon picker: shown at once,
  // put back to the stored value when the command fails.
  const change = useCallback(
    async <K extends keyof Shown>(key: K, value: Shown[K], send: () => Promise<void>, errorKey: string, extra?: Partial<Shown>) => {
      const before = latest.current.shown;
      setShown((s) => ({ ...s, ...extra, [key]: value }));
      try {
        await send();
        const r = latest.current.record;
        if (r) announcePagesChanged(r.workspaceId);
      } catch (failure) {
        setShown((s) => ({ ...s, [key]: before[key], ...(extra ? Object.fromEntries(Object.keys(extra).map((k) => [k, before[k as keyof Shown]])) : {}) }));
        feedback.report(t(errorKey), failure);
      }
    },
    [feedback, t],
  );

  const onIcon = (icon: string | null) => {
    setIconPicker(false);
    void change("icon", icon, () => setPageIcon(pageId, icon), "errors.pageIcon");
  };
  // The toolbar's and the ink layer's handlers keep their identity across
  // renders, so that a change of the blocks or of the content's height
  // redraws neither of them.
  const onLayoutChange = useCallback(
    (layout: PageLayout) => void change("layout", layout, () => setPageLayout(pageId, layout), "errors.pageLayout"),
    [change, pageId],
  );
  const onPaperStyleChange = useCallback(
    async (style: PaperStyle) => {
      const current = latest.current.shown.layout;
      if (style !== "blank" && current.mode === "continuous") {
        const layout = { ...current, mode: "paginated" as const };
        // Lined, grid and dotted paper only show on sheets.
        await change("layout", layout, () => setPageLayout(pageId, layout), "errors.pageLayout");
        if (latest.current.shown.layout.mode !== "paginated") return;
      }
      await change("paperStyle", style, () => setPagePaperStyle(pageId, style), "errors.paperStyle");
    },
    [change, pageId],
  );
  const onNumbering = useCallback(
    (value: HeadingNumbering) =>
      void change("headingNumbering", value, () => setPageHeadingNumbering(pageId, value), "errors.headingNumbering"),
    [change, pageId],
  );
  const onClearInk = useCallback(async () => {
    const l = latest.current.layer;
    if (!l) return;
    try {
      await clearInkLayer(l.id);
      setCanvasGeneration((g) => g + 1);
      notifyDocumentChanged(pageId, "ink", l.id, l.id);
    } catch (failure) {
      feedback.report(t("errors.clearInk"), failure);
    }
  }, [pageId, feedback, t]);

  // Zoom, remembered per page.
  const onZoom = useCallback(
    (z: number) => {
      zoomMemory.set(pageId, z);
      setZoomState(z);
    },
    [pageId],
  );
  const setZoom = usePageZoom(surfaceRef, zoom, onZoom);

  // Scroll: remembered per page; restored once the content is tall enough, or after 500 ms.
  const restoring = useRef<number | null>(scrollMemory.get(pageId) ?? null);
  const [hidden, setHidden] = useState(restoring.current !== null && restoring.current > 0);
  const tryRestore = useCallback(() => {
    const surface = surfaceRef.current;
    const want = restoring.current;
    if (!surface || want === null) return;
    if (surface.scrollHeight - surface.clientHeight >= want) {
      surface.scrollTop = want;
      restoring.current = null;
      setHidden(false);
    }
  }, []);
  useLayoutEffect(() => {
    const surface = surfaceRef.current;
    if (surface && restoring.current === null) return;
    if (surface && restoring.current !== null && restoring.current <= 0) {
      restoring.current = null;
      return;
    }
    tryRestore();
  });
  useEffect(() => {
    const timer = setTimeout(() => {
      const surface = surfaceRef.current;
      if (restoring.current !== null && surface) surface.scrollTop = restoring.current;
      restoring.current = null;
      setHidden(false);
    }, 500);
    return () => clearTimeout(timer);
  }, []);
  const onScroll = () => {
    const surface = surfaceRef.current;
    if (surface && restoring.current === null) scrollMemory.set(pageId, surface.scrollTop);
  };

  // Geometry.
  const layout = shown.layout;
  const paginated = layout.mode === "paginated";
  const geometry: PageGeometry | null = paginated ? pageGeometry(layout) : null;
  const effectivePaper: PaperStyle = paginated ? shown.paperStyle : "blank";
  const totalHeight = geometry ? sheetsHeight(geometry, sheets) : 0;

  const spacedIds = useRef<string[]>([]);
  const measureSpacing = useCallback(() => {
    const root = pageRootRef.current;
    const content = contentRef.current;
    const g = latest.current.shown.layout.mode === "paginated" ? pageGeometry(latest.current.shown.layout) : null;
    // Nothing laid out yet (hidden, or no layout engine): nothing to measure.
    if (!root || !content || !g || content.getBoundingClientRect().height === 0) return;
    const old = latest.current.spacing;
    const { blocks, contentBottom } = measureBlocks(root, content, old);
    const result = computeBlockSpacing({ blocks, contentBottom, previous: old, previousIds: spacedIds.current }, g);
    spacedIds.current = blocks.map((b) => b.id);
    if (result.changed) setSpacing(result.spacing);
    setSheets((s) => (s === result.sheets ? s : result.sheets));
  }, []);

  useLayoutEffect(() => {
    if (!paginated) {
      if (latest.current.spacing.size > 0) setSpacing(new Map());
      setSheets(1);
      return;
    }
    measureSpacing();
  }, [paginated, layout.paperSize, layout.orientation, layout.marginMm, spacing, loading, measureSpacing]);

  // Ink reflow, and size and content watchers that trigger spacing and reflow.
  const [reflow] = useState(
    () =>
      new InkReflow({
        send: (layerId, blocks) => queueInkWrite<{ moved: number }>("reflow_ink_layer", { layerId, blocks }),
        positions: () => {
          const root = pageRootRef.current;
          const content = contentRef.current;
          return root && content ? blockPlaces(root, content) : [];
        },
        settled: () => {
          const fonts = (document as Document & { fonts?: { status?: string } }).fonts;
          if (fonts && fonts.status === "loading") return false;
          const images = contentRef.current?.querySelectorAll("img") ?? [];
          for (const img of images) if (!img.complete) return false;
          return true;
        },
        reload: (layerId) => notifyDocumentChanged(pageId, "ink", `page-view-${pageId}`, layerId),
        report: (failure) => feedback.report(t("errors.moveInk"), failure),
      }),
  );
  useEffect(() => () => reflow.dispose(), [reflow]);
  useEffect(() => reflow.setLayer(layer?.id ?? null), [layer, reflow]);
  useEffect(() => reflow.schedule(), [spacing, layout, reflow]);

  useEffect(() => {
    const root = pageRootRef.current;
    const content = contentRef.current;
    const surface = surfaceRef.current;
    if (!root || !content || !surface) return;
    const onChange = () => {
      setContentHeight(content.offsetHeight);
      setViewWidth(surface.clientWidth);
      if (latest.current.shown.layout.mode === "paginated") measureSpacing();
      reflow.schedule();
    };
    onChange();
    const sizes = typeof ResizeObserver === "function" ? new ResizeObserver(onChange) : null;
    sizes?.observe(root);
    sizes?.observe(content);
    sizes?.observe(surface);
    const nodes = typeof MutationObserver === "function" ? new MutationObserver(onChange) : null;
    nodes?.observe(content, { childList: true, subtree: true, characterData: true });
    return () => {
      sizes?.disconnect();
      nodes?.disconnect();
    };
  }, [measureSpacing, reflow]);

  // The ink layer, at sheet size or the continuous strip's.
  const inkWidth = geometry ? geometry.width : CONTINUOUS_WIDTH;
  const inkHeight = geometry ? totalHeight : Math.max(1, 500 * Math.ceil(contentHeight / 500));
  const canEnsure = !!record && (paginated || (viewWidth > 1 && contentHeight > 1));
  useEffect(() => {
    if (!canEnsure) return;
    let alive = true;
    ensureInkLayer(pageId, null, effectivePaper, inkWidth, inkHeight).then(
      (l) => alive && setLayer((old) => (old && old.id === l.id && old.width === l.width && old.height === l.height && old.paperStyle === l.paperStyle ? old : l)),
      (failure) => alive && feedback.report(t("errors.prepareInk"), failure),
    );
    return () => {
      alive = false;
    };
  }, [canEnsure, pageId, effectivePaper, inkWidth, inkHeight, feedback, t]);

  // Draw-mode pointer guard: while a pointer owns the canvas, presses of others are swallowed.
  const owner = useRef<{ id: number; type: string } | null>(null);
  const swallowed = useRef(new Map<number, ReturnType<typeof setTimeout> | null>());
  useEffect(() => {
    const view = surfaceRef.current;
    if (!view) return;
    const forget = (id: number) => {
      const timer = swallowed.current.get(id);
      if (timer) clearTimeout(timer);
      swallowed.current.delete(id);
    };
    const onDown = (e: PointerEvent) => {
      const o = owner.current;
      if (!o || o.id === e.pointerId) return;
      if (o.type === "touch" && e.pointerType !== "touch") return;
      swallowed.current.set(e.pointerId, null);
      e.preventDefault();
      e.stopPropagation();
    };
    const onOther = (e: Event) => {
      const id = (e as PointerEvent).pointerId;
      if (id === undefined || !swallowed.current.has(id)) return;
      e.stopPropagation();
      if (e.type === "pointerup") swallowed.current.set(id, setTimeout(() => swallowed.current.delete(id), 1000));
      else if (e.type === "pointercancel") forget(id);
    };
    const onClick = (e: MouseEvent) => {
      if (swallowed.current.size > 0 && [...swallowed.current.values()].some((v) => v !== null)) {
        e.stopPropagation();
        e.preventDefault();
      }
    };
    const forgetAll = () => {
      for (const id of [...swallowed.current.keys()]) forget(id);
    };
    view.addEventListener("pointerdown", onDown, true);
    for (const type of ["pointermove", "pointerup", "pointercancel"]) view.addEventListener(type, onOther, true);
    view.addEventListener("click", onClick, true);
    window.addEventListener("blur", forgetAll);
    document.addEventListener("visibilitychange", forgetAll);
    return () => {
      view.removeEventListener("pointerdown", onDown, true);
      for (const type of ["pointermove", "pointerup", "pointercancel"]) view.removeEventListener(type, onOther, true);
      view.removeEventListener("click", onClick, true);
      window.removeEventListener("blur", forgetAll);
      document.removeEventListener("visibilitychange", forgetAll);
      forgetAll();
    };
  }, []);

  const onToolbarPaperStyle = useCallback((style: PaperStyle) => void onPaperStyleChange(style), [onPaperStyleChange]);
  const onToolbarClearInk = useCallback(() => void onClearInk(), [onClearInk]);
  const onToolbarZoom = useCallback((z: number) => setZoom(z), [setZoom]);
  const onStrokesChanged = useCallback(() => reflow.strokesChanged(), [reflow]);
  const onPendingWriteChange = useCallback((pending: boolean) => reflow.setPendingWrite(pending), [reflow]);
  const onPointerOwnerChange = useCallback(
    (id: number | null, type: string | null) => {
      owner.current = id === null ? null : { id, type: type ?? "" };
      reflow.setOwner(id);
    },
    [reflow],
  );
  const onEditorImages = useCallback((id: string, sources: ImageSource[]) => void addImagesToPage(id, sources), [addImagesToPage]);
  const onEditorReport = useCallback((key: string, failure: unknown) => feedback.report(t(key), failure), [feedback, t]);

  const toolbar: PageToolbarProps = {
    pageId,
    mode,
    onModeChange: setMode,
    paperStyle: shown.paperStyle,
    onPaperStyleChange: onToolbarPaperStyle,
    layout,
    onLayoutChange,
    headingNumbering: shown.headingNumbering,
    onHeadingNumberingChange: onNumbering,
    tool,
    onToolChange: setTool,
    color,
    onColorChange: setColor,
    strokeWidth,
    onStrokeWidthChange: setStrokeWidth,
    onClearInk: onToolbarClearInk,
    zoom,
    onZoom: onToolbarZoom,
    renderDrawRow: renderPageDrawRow,
  };

  const stylus = mode === "stylus";
  const titleText = record?.title ?? "";
  const contentBox = geometry
    ? { left: geometry.margin, top: geometry.margin, width: geometry.width - 2 * geometry.margin }
    : null;

  const editorPage = useMemo(
    () => ({ id: pageId, workspaceId: record?.workspaceId ?? "", headingNumbering: shown.headingNumbering }),
    [pageId, record?.workspaceId, shown.headingNumbering],
  );

  const content = (
    <>
      <div data-export-ignore="" className="group flex h-8 items-center gap-2 text-xs text-muted-foreground opacity-40 hover:opacity-100 focus-within:opacity-100">
        <button type="button" data-icon-toggle="" className="rounded px-1.5 py-0.5 hover:bg-accent" onClick={() => setIconPicker((v) => !v)}>
          {shown.icon ? t("pageView.changeIcon") : t("pageView.addIcon")}
        </button>
        {shown.icon && (
          <button type="button" data-icon-remove="" className="rounded px-1.5 py-0.5 hover:bg-accent" onClick={() => onIcon(null)}>
            {t("pageView.removeIcon")}
          </button>
        )}
      </div>
      {iconPicker && (
        <div data-export-ignore="" data-icon-picker="" className="mb-2 grid w-fit grid-cols-8 gap-1 rounded-md border bg-popover p-2 shadow">
          {PAGE_ICONS.map((icon) => (
            <button key={icon} type="button" data-icon-choice={icon} className="size-8 rounded text-xl hover:bg-accent" onClick={() => onIcon(icon)}>
              {icon}
            </button>
          ))}
        </div>
      )}
      {shown.icon && (
        <button type="button" data-page-icon="" aria-label={t("pageView.changeIcon")} title={t("pageView.changeIcon")} className="mb-1 text-6xl leading-none" onClick={() => setIconPicker((v) => !v)}>
          {shown.icon}
        </button>
      )}
      <div className="flex items-start gap-4">
        <h1
          ref={titleRef}
          role="textbox"
          aria-label={t("pageView.title")}
          contentEditable="plaintext-only"
          suppressContentEditableWarning
          spellCheck={false}
          data-export-title=""
          data-page-title={pageId}
          data-page-heading=""
          data-placeholder={t("pageView.untitled")}
          data-empty={titleText === "" ? "" : undefined}
          className="min-w-0 flex-1 text-4xl font-extrabold break-words outline-none data-[empty]:before:text-muted-foreground/50 data-[empty]:before:content-[attr(data-placeholder)]"
          onInput={onTitleInput}
          onKeyDown={onTitleKeyDown}
          onPaste={onTitlePaste}
          onCompositionStart={() => (composing.current = true)}
          onCompositionEnd={() => (composing.current = false)}
        />
        <SaveStatusLine document={doc} />
        {!pane.primary && (
          <Button size="xs" variant="ghost" data-export-ignore="" data-history-button="" onClick={() => setHistoryOpen((v) => !v)}>
            {t("pageView.history")}
          </Button>
        )}
      </div>
      <ConflictBanner document={doc} />
      <div ref={editorRootRef} data-page-editor={pageId} className={cn("mt-4", !paginated && "min-h-[620px]", stylus && "pointer-events-none")}>
        {loading ? (
          <p className="text-sm text-muted-foreground">{t("document.loading")}</p>
        ) : (
          <BlockEditor
            page={editorPage}
            document={doc}
            editable={!stylus}
            pages={pickable}
            collections={collections}
            blockSpacing={paginated ? spacing : undefined}
            titleEnterRef={titleEnterRef}
            onImages={onEditorImages}
            onReport={onEditorReport}
          />
        )}
      </div>
      {backlinks.length > 0 && (
        <section data-export-ignore="" data-backlinks="" className="mt-10 border-t pt-4">
          <h2 className="mb-2 text-sm font-semibold text-muted-foreground">{t("pageView.linkedReferences")}</h2>
          <div className="flex flex-col items-start gap-1">
            {backlinks.map((b) => (
              <Button key={b.pageId} size="sm" variant="ghost" data-backlink={b.pageId} onClick={() => navigate({ workspaceId: b.workspaceId, pageId: b.pageId })}>
                🔗 {b.title || t("pageView.untitled")}
              </Button>
            ))}
          </div>
        </section>
      )}
    </>
  );

  const theme = documentTheme();
  const paperFill = paperColours(theme).paper;

  return (
    // One ink history for the page: the draw row's undo buttons sit outside the surface.
    <InkHistoryProvider enabled={stylus}>
      <div data-text-page-view={pageId} data-page-view={pageId} className="relative flex min-h-0 w-full flex-1 flex-col">
        <PageToolbar {...toolbar} />
        <div
          ref={surfaceRef}
          data-presentation-surface=""
          data-page-surface={pageId}
          onScroll={onScroll}
          className={cn("relative min-h-0 flex-1 overflow-auto", hidden && "invisible")}
        >
          <div data-page-zoom={zoom} style={{ zoom }} className="w-fit min-w-full">
            <div style={{ padding: paginated ? SURFACE_PADDING : 0 }} className="flex justify-center">
              <div
                ref={pageRootRef}
                data-export-root={pageId}
                data-ink-layer-id={layer?.id}
                data-paper-style={effectivePaper}
                data-export-layout={paginated ? JSON.stringify(layout) : undefined}
                data-sheet-count={paginated ? sheets : undefined}
                className="relative shrink-0"
                style={geometry ? { width: geometry.width, height: totalHeight } : { width: CONTINUOUS_WIDTH }}
              >
                {geometry &&
                  Array.from({ length: sheets }, (_, i) => (
                    <SheetPaper key={i} index={i} top={sheetTop(geometry, i)} width={geometry.width} height={geometry.height} paperStyle={effectivePaper} zoom={zoom} />
                  ))}
                {!geometry && contentHeight > 1 && (
                  <div data-export-ignore="" className="absolute top-0 left-0" style={{ width: CONTINUOUS_WIDTH, height: contentHeight, background: paperFill }} />
                )}
                <div
                  ref={contentRef}
                  data-page-content=""
                  className={cn("relative", !contentBox && "mx-auto max-w-[900px] px-20 pt-16 pb-32")}
                  style={contentBox ? { position: "absolute", left: contentBox.left, top: contentBox.top, width: contentBox.width } : undefined}
                >
                  {content}
                </div>
                {layer && (
                  <div className="absolute inset-0" style={{ pointerEvents: stylus ? "auto" : "none" }}>
                      <InkCanvas
                        key={`${layer.id}-${canvasGeneration}`}
                        pageId={pageId}
                        layerId={layer.id}
                        width={inkWidth}
                        height={geometry ? totalHeight : Math.max(1, contentHeight)}
                        paperStyle={effectivePaper}
                        tool={tool}
                        color={color}
                        strokeWidth={strokeWidth}
                        enabled={stylus}
                        zoom={zoom}
                        transparentBackground
                        onStrokesChanged={onStrokesChanged}
                        onPendingWriteChange={onPendingWriteChange}
                        onPointerOwnerChange={onPointerOwnerChange}
                      />
                    </div>
                )}
              </div>
            </div>
          </div>
        </div>
        {historyOpen && (
          <PageHistoryPanel
            page={record}
            versions={versions}
            onClose={() => setHistoryOpen(false)}
            onRestore={(v) => void doc.restoreVersion(v.id)}
          />
        )}
        <TextPageTools pageId={pageId} rootRef={pageRootRef} />
      </div>
    </InkHistoryProvider>
  );
}

/** One sheet: its shadow and ring (not exported) and its paper. */
function SheetPaper({ index, top, width, height, paperStyle, zoom }: { index: number; top: number; width: number; height: number; paperStyle: string; zoom: number }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const ratio = Math.min(2, Math.max(1, (typeof window === "undefined" ? 1 : window.devicePixelRatio || 1) * zoom));
  useEffect(() => {
    const c = canvas.current;
    const context = c?.getContext("2d");
    if (!c || !context) return;
    c.width = Math.round(width * ratio);
    c.height = Math.round(height * ratio);
    context.setTransform(ratio, 0, 0, ratio, 0, 0);
    paintPaper(context, paperStyle, width, height, documentTheme());
  }, [width, height, ratio, paperStyle]);
  return (
    <div data-sheet={index} data-export-ignore="" className="absolute left-0 shadow-md ring-1 ring-black/10" style={{ top, width, height }}>
      <canvas ref={canvas} className="block size-full" />
    </div>
  );
}

export function PageHistoryPanel({ page, versions, onClose, onRestore }: { page: PageRecord | null; versions: PageVersion[]; onClose: () => void; onRestore: (v: PageVersion) => void }) {
  const { t } = useTranslation("editor");
  return (
    <aside data-export-ignore="" data-page-history="" className="absolute top-0 right-0 bottom-0 z-20 flex w-80 flex-col gap-3 overflow-auto border-l bg-background p-4 shadow-lg">
      <div className="flex items-center justify-between">
        <h2 className="font-semibold">{t("pageView.pageHistory")}</h2>
        <Button size="xs" variant="ghost" data-history-close="" onClick={onClose}>
          {t("pageView.close")}
        </Button>
      </div>
      {page && <PageDates page={page} />}
      {versions.length === 0 ? (
        <p className="text-sm text-muted-foreground">{t("pageView.noVersions")}</p>
      ) : (
        versions.map((v) => (
          <Button key={v.id} variant="outline" size="sm" data-version={v.id} className="justify-between" onClick={() => onRestore(v)}>
            <span>{t("pageView.revision", { revision: v.revision })}</span>
            <span className="text-xs text-muted-foreground">{formatDateTime(v.createdAt)}</span>
          </Button>
        ))
      )}
    </aside>
  );
}

/** When the page was created and last changed; reloaded 800 ms after its last content change. */
export function PageDates({ page }: { page: PageRecord }) {
  const { t } = useTranslation("editor");
  // Shown at once from the record the view holds, so that the versions under
  // it do not move when the fresh one comes (a click meant for one would
  // land on the one above).
  const [record, setRecord] = useState<PageRecord | null>(page);
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    let alive = true;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const load = () =>
      getPage(page.id).then(
        (r) => {
          if (!alive) return;
          setRecord(r);
          setFailed(false);
        },
        () => alive && setFailed(true),
      );
    void load();
    const off = onDocumentChanged((change) => {
      if (change.pageId !== page.id) return;
      if (timer) clearTimeout(timer);
      timer = setTimeout(load, 800);
    });
    return () => {
      alive = false;
      if (timer) clearTimeout(timer);
      off();
    };
  }, [page.id]);
  if (failed || !record) return null;
  return (
    <dl data-page-dates="" className="grid grid-cols-[auto_1fr] gap-x-3 text-xs text-muted-foreground">
      <dt>{t("pageView.created")}</dt>
      <dd>{formatDateTime(record.createdAt)}</dd>
      <dt>{t("pageView.modified")}</dt>
      <dd>{formatDateTime(record.updatedAt)}</dd>
    </dl>
  );
}

