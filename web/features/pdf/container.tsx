"use client";

// A PDF page: the toolbar, the viewer and the page operations. It owns the
// document and its annotations, replaces them only when nothing is being
// edited, and guards every operation with the document hash it knows.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "@/components/ui/button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { useFeedback } from "@/lib/feedback/feedback";
import { parseRoute, usePane } from "@/lib/navigation";
import { openTaskDocument, type TaskDocument } from "@/features/study/client";
import { onWindowEvent } from "@/lib/app-events";
import { formatDateTime } from "@/lib/date-format";
import { notifyDocumentChanged, onDocumentChanged } from "@/lib/document-changed";
import { announcePagesChanged, deletePage } from "@/lib/pages";
import {
  deletePdfPage,
  errorText,
  dropEarlyPdfBytes,
  getPdfDocument,
  insertPdfPage,
  listPdfAnnotations,
  readPdfBytesEarly,
  warmPdfWorker,
  listPdfVersions,
  movePdfPage,
  type PaperStyle,
  type PdfAnnotation,
  type PdfDocumentView,
  type PdfVersion,
  restorePdfPage,
  restorePdfVersion,
  saveReadingPosition,
} from "./client";
import type { DropSide } from "./geometry";
import { InkHistoryProvider } from "@/features/ink/history";
import { useStrokeWidth } from "@/features/ink/toolbar/state";
import { forgetSheetLayers } from "./ink-layer";
import { PdfTasksPanel, TaskAreaOverlay, type TaskItemEditor } from "./task-areas";
import { usePdfTaskLinks } from "./task-links";
import { PDF_INK_COLOURS, PdfToolbar } from "./toolbar";
import { PdfViewer, type PdfViewerHandle } from "./viewer";

export const FOCUS_LEAVE_RETRY_MS = 450;

export type PdfInsertRequest = { index: number; side: DropSide; hash: string };
export type PdfOperation = "insert" | "move" | "delete" | "restore";

/** Whether a fresher copy may replace what the user is looking at. */
export function refreshAllowed(state: { pointersDown: number; pendingInk: number; dirtyBoxes: number; focusInEditor: boolean }): boolean {
  return state.pointersDown === 0 && state.pendingInk === 0 && state.dirtyBoxes === 0 && !state.focusInEditor;
}

/** The afterPageIndex of an insertion on one side of a page. */
export function insertionIndex(request: { index: number; side: DropSide }): number {
  return request.side === "after" ? request.index : request.index - 1;
}

export type PdfPageContainerProps = {
  pageId: string;
  workspaceId: string;
  /** The shell's PDF import; answers whether a PDF was imported. */
  importPdf?: () => Promise<boolean>;
  /** The planner's inline editor of a linked task, once there is one. */
  taskEditor?: TaskItemEditor;
};

type Loaded = { document: PdfDocumentView; annotations: PdfAnnotation[] };

function sourceId(): string {
  try {
    return crypto.randomUUID();
  } catch {
    return `pdf-${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;
  }
}

export function PdfPageContainer({ pageId, workspaceId, importPdf, taskEditor }: PdfPageContainerProps) {
  const { t } = useTranslation("pdf");
  const feedback = useFeedback();
  const pane = usePane();
  const root = useRef<HTMLDivElement>(null);
  const source = useMemo(sourceId, []);
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [firstDone, setFirstDone] = useState(false);
  const [zoom, setZoom] = useState(1);
  const [currentPage, setCurrentPage] = useState(1);
  const [drawing, setDrawing] = useState(false);
  const [textMode, setTextMode] = useState(false);
  const [tool, setTool] = useState("pen");
  const [colour, setColour] = useState<string>(PDF_INK_COLOURS[0]);
  const [strokeWidth] = useStrokeWidth();
  const [thumbnails, setThumbnails] = useState(false);
  const [remount, setRemount] = useState(0);
  const [insertRequest, setInsertRequest] = useState<PdfInsertRequest | null>(null);
  const [operation, setOperation] = useState<PdfOperation | null>(null);
  const [deletionPending, setDeletionPending] = useState<number | null>(null);
  const [importing, setImporting] = useState(false);
  const [historyOpen, setHistoryOpen] = useState(false);
  const [versions, setVersions] = useState<PdfVersion[] | null>(null);
  const [errorLine, setErrorLine] = useState<string | null>(null);
  const viewer = useRef<PdfViewerHandle | null>(null);
  const operationRef = useRef<PdfOperation | null>(null);

  const loadedRef = useRef(loaded);
  loadedRef.current = loaded;
  const tasks = usePdfTaskLinks({ pageId, workspaceId, documentHash: loaded?.document.documentHash ?? null, active: pane.isActive });
  const pointers = useRef(new Set<number>());
  const pendingInk = useRef(new Set<string>());
  const pendingRefresh = useRef<Loaded | null>(null);
  // Shown on the page, so that a check can see a refresh held back.
  const [refreshWaiting, setRefreshWaiting] = useState(false);
  const holdRefresh = useCallback((next: Loaded | null) => {
    pendingRefresh.current = next;
    setRefreshWaiting(next !== null);
  }, []);
  const loadNumber = useRef(0);

  const apply = useCallback((next: Loaded) => {
    const before = loadedRef.current;
    loadedRef.current = next;
    setLoaded(next);
    if (before && before.document.documentHash !== next.document.documentHash) setRemount((n) => n + 1);
  }, []);

  const gateOpen = useCallback(() => {
    const el = root.current;
    const viewerEl = el?.querySelector("[data-pdf-viewer]");
    const active = document.activeElement as HTMLElement | null;
    const focusInEditor = !!(viewerEl && active && viewerEl.contains(active) && (active.isContentEditable || active.matches("input, textarea, select")));
    return refreshAllowed({
      pointersDown: pointers.current.size,
      pendingInk: pendingInk.current.size,
      dirtyBoxes: el?.querySelectorAll('[data-pdf-text-dirty="true"]').length ?? 0,
      focusInEditor,
    });
  }, []);

  const tryRefresh = useCallback(() => {
    const next = pendingRefresh.current;
    if (!next || !gateOpen()) return;
    holdRefresh(null);
    apply(next);
  }, [apply, gateOpen, holdRefresh]);

  const onPendingInk = useCallback(
    (layerId: string, pending: boolean) => {
      if (pending) pendingInk.current.add(layerId);
      else if (pendingInk.current.delete(layerId) && pendingInk.current.size === 0) tryRefresh();
    },
    [tryRefresh],
  );

  const load = useCallback(async () => {
    const n = ++loadNumber.current;
    const first = !loadedRef.current;
    if (first) {
      readPdfBytesEarly(pageId);
      warmPdfWorker();
    }
    try {
      const [document, annotations] = await Promise.all([getPdfDocument(pageId), listPdfAnnotations(pageId)]);
      if (n !== loadNumber.current) {
        if (first) dropEarlyPdfBytes(pageId);
        return;
      }
      setLoadError(null);
      if (!loadedRef.current) apply({ document, annotations });
      else {
        holdRefresh({ document, annotations });
        tryRefresh();
      }
    } catch (failure) {
      if (first) dropEarlyPdfBytes(pageId);
      if (n !== loadNumber.current) return;
      if (!loadedRef.current) setLoadError(errorText(failure));
      else feedback.report(t("errors.refresh"), failure);
    } finally {
      if (n === loadNumber.current) setFirstDone(true);
    }
  }, [pageId, apply, tryRefresh, feedback, t]);

  useEffect(() => {
    loadedRef.current = null;
    setLoaded(null);
    setLoadError(null);
    setFirstDone(false);
    holdRefresh(null);
    setCurrentPage(1);
    setHistoryOpen(false);
    void load();
    return () => {
      loadNumber.current++;
      dropEarlyPdfBytes(pageId);
    };
  }, [load, pageId]);

  useEffect(
    () =>
      onDocumentChanged((c) => {
        if (c.pageId === pageId && c.kind === "pdf" && c.source !== source) void load();
      }),
    [pageId, source, load],
  );

  // The gate opens again when a pointer is released or the focus leaves.
  useEffect(() => {
    const up = (e: PointerEvent) => {
      if (!pointers.current.delete(e.pointerId)) return;
      tryRefresh();
    };
    window.addEventListener("pointerup", up, true);
    window.addEventListener("pointercancel", up, true);
    return () => {
      window.removeEventListener("pointerup", up, true);
      window.removeEventListener("pointercancel", up, true);
    };
  }, [tryRefresh]);

  const focusTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => {
    if (focusTimer.current) clearTimeout(focusTimer.current);
  }, []);
  const onViewerBlur = () => {
    if (focusTimer.current) clearTimeout(focusTimer.current);
    focusTimer.current = setTimeout(tryRefresh, FOCUS_LEAVE_RETRY_MS);
  };

  const announce = useCallback(() => notifyDocumentChanged(pageId, "pdf", source), [pageId, source]);

  const onAnnotationChange = useCallback(
    (annotation: PdfAnnotation | null, deletedId: string | null, final: boolean) => {
      const now = loadedRef.current;
      if (!now) return;
      let list = now.annotations;
      if (deletedId) list = list.filter((a) => a.id !== deletedId);
      if (annotation) {
        const i = list.findIndex((a) => a.id === annotation.id);
        list = i >= 0 ? list.map((a, k) => (k === i ? annotation : a)) : [...list, annotation];
      }
      const next = { document: now.document, annotations: list };
      loadedRef.current = next;
      setLoaded(next);
      if (final) {
        holdRefresh(null);
        announce();
        void load();
      }
    },
    [announce, load],
  );

  const doc = loaded?.document ?? null;
  const count = doc?.pageSizes.length ?? 0;

  /** Runs one page operation: one at a time, never over unsaved ink or text. */
  const runOperation = useCallback(
    async (kind: PdfOperation, work: () => Promise<void>) => {
      if (operationRef.current) return false;
      const el = root.current;
      const dirty = el?.querySelectorAll('[data-pdf-text-dirty="true"]').length ?? 0;
      if (pointers.current.size > 0 || pendingInk.current.size > 0 || dirty > 0) {
        setErrorLine(t(`busy.${kind}`));
        return false;
      }
      operationRef.current = kind;
      setOperation(kind);
      try {
        await work();
        return true;
      } finally {
        operationRef.current = null;
        setOperation(null);
      }
    },
    [t],
  );

  /** A document returned by an operation: shown at once, with fresh annotations. */
  const applyReturned = useCallback(
    async (document: PdfDocumentView, annotationsFailure: string) => {
      holdRefresh(null);
      const before = loadedRef.current;
      forgetSheetLayers(pageId);
      apply({ document, annotations: before?.annotations ?? [] });
      setRemount((n) => n + 1);
      announce();
      try {
        const annotations = await listPdfAnnotations(pageId);
        const now = loadedRef.current;
        if (now && now.document.documentHash === document.documentHash) {
          const next = { document, annotations };
          loadedRef.current = next;
          setLoaded(next);
        }
      } catch (failure) {
        feedback.report(t(annotationsFailure), failure);
      }
    },
    [apply, announce, pageId, feedback, t],
  );

  const moveTo = useCallback(
    (page: number) => {
      saveReadingPosition(pageId, { page, offset: 0 });
      setCurrentPage(page + 1);
    },
    [pageId],
  );

  const requestInsert = useCallback(
    (index: number, side: DropSide) => {
      const d = loadedRef.current?.document;
      if (operationRef.current || !d) return;
      setInsertRequest({ index, side, hash: d.documentHash });
    },
    [],
  );

  const confirmInsert = async (paper: PaperStyle) => {
    const request = insertRequest;
    if (!request) return;
    await runOperation("insert", async () => {
      const after = insertionIndex(request);
      try {
        const document = await insertPdfPage(pageId, after, paper, request.hash);
        setInsertRequest(null);
        moveTo(after + 1);
        await applyReturned(document, "errors.loadUpdatedAnnotations");
      } catch (failure) {
        setErrorLine(errorText(failure));
        void load();
      }
    });
  };

  const move = useCallback(
    (from: number, to: number) => {
      if (from === to) return;
      void runOperation("move", async () => {
        const d = loadedRef.current?.document;
        if (!d) return;
        try {
          const document = await movePdfPage(pageId, from, to, d.documentHash);
          moveTo(to);
          await applyReturned(document, "errors.loadUpdatedAnnotations");
        } catch (failure) {
          feedback.report(t("errors.movePage"), failure);
          void load();
        }
      });
    },
    [runOperation, pageId, moveTo, applyReturned, feedback, t, load],
  );

  const undoDeletion = useCallback(
    (deletionId: string, hash: string, index: number) => {
      void runOperation("delete", async () => {
        try {
          const document = await restorePdfPage(deletionId, hash);
          moveTo(index);
          await applyReturned(document, "errors.loadRestoredAnnotations");
        } catch (failure) {
          feedback.report(t("errors.restorePage"), failure);
          void load();
        }
      });
    },
    [runOperation, moveTo, applyReturned, feedback, t, load],
  );

  const remove = useCallback(
    async (index: number) => {
      const d = loadedRef.current?.document;
      if (!d || operationRef.current || index < 0 || index >= d.pageSizes.length || d.pageSizes.length <= 1) return;
      const pageCount = d.pageSizes.length;
      setDeletionPending(index);
      const ok = await feedback.confirm({
        title: t("delete.title", { page: index + 1, count: pageCount }),
        body: t("delete.body"),
        confirmLabel: t("delete.confirm", { page: index + 1 }),
        destructive: true,
      });
      setDeletionPending(null);
      if (!ok) return;
      await runOperation("delete", async () => {
        const now = loadedRef.current?.document;
        if (!now) return;
        try {
          const deletion = await deletePdfPage(pageId, index, now.documentHash);
          const last = deletion.document.pageSizes.length - 1;
          moveTo(Math.max(0, Math.min(index, last)));
          await applyReturned(deletion.document, "errors.loadUpdatedAnnotations");
          feedback.notify(t("delete.done", { page: index + 1 }), "success", {
            label: t("delete.undo"),
            run: () => undoDeletion(deletion.deletionId, deletion.document.documentHash, index),
          });
        } catch (failure) {
          feedback.report(t("errors.deletePage"), failure);
          void load();
        }
      });
    },
    [feedback, t, runOperation, pageId, moveTo, applyReturned, undoDeletion, load],
  );

  // History: the shell's open-history in the primary view, else the button.
  useEffect(() => {
    if (!pane.primary) return;
    return onWindowEvent("open-history", () => setHistoryOpen(true));
  }, [pane.primary]);

  const hash = doc?.documentHash;
  useEffect(() => {
    if (!historyOpen) return;
    let alive = true;
    listPdfVersions(pageId).then(
      (list) => alive && setVersions(list),
      (failure) => alive && feedback.report(t("errors.loadHistory"), failure),
    );
    return () => {
      alive = false;
    };
  }, [historyOpen, pageId, hash, feedback, t]);

  const restoreVersion = async (version: PdfVersion) => {
    const ok = await feedback.confirm({
      title: t("restore.title"),
      body: t("restore.body", { date: formatDateTime(version.createdAt) }),
      confirmLabel: t("restore.confirm"),
    });
    if (!ok) return;
    await runOperation("restore", async () => {
      const d = loadedRef.current?.document;
      if (!d) return;
      try {
        const document = await restorePdfVersion(version.id, d.documentHash);
        setHistoryOpen(false);
        setCurrentPage((c) => Math.min(c, Math.max(1, document.pageSizes.length)));
        await applyReturned(document, "errors.loadRestoredAnnotations");
      } catch (failure) {
        feedback.report(t("errors.restoreVersion"), failure);
        void load();
      }
    });
  };

  const runImport = importPdf
    ? async () => {
        setImporting(true);
        try {
          const imported = await importPdf();
          if (imported && !loadedRef.current) {
            await deletePage(pageId);
            announcePagesChanged(workspaceId);
          }
        } catch (failure) {
          setLoadError(errorText(failure));
        } finally {
          setImporting(false);
        }
      }
    : undefined;

  // A focused task link: its sheet or area is brought into view.
  const focus = tasks.focus;
  useEffect(() => {
    if (!focus) return;
    const link = tasks.links.find((l) => l.id === focus.linkId);
    if (link && link.pdfPageIndex !== null) viewer.current?.centre(link.pdfPageIndex, link.rect);
  }, [focus]); // eslint-disable-line react-hooks/exhaustive-deps

  // In the primary view a route naming a task link focuses it once per
  // route text; so does the shell's open-task-document for this page.
  const wantFocus = useRef<string | null>(null);
  const actedRoute = useRef<string | null>(null);
  const { focusLink, loaded: tasksLoaded, links: taskLinks } = tasks;
  useEffect(() => {
    if (!pane.primary) return;
    const fromRoute = () => {
      const text = window.location.hash;
      if (text === actedRoute.current) return;
      const r = parseRoute(text);
      if (r.pageId !== pageId || !r.taskLinkId) return;
      actedRoute.current = text;
      wantFocus.current = r.taskLinkId;
    };
    fromRoute();
    const stopEvent = onWindowEvent<{ pageId?: string; linkId?: string }>("open-task-document", (d) => {
      if (d?.pageId !== pageId || !d.linkId) return;
      actedRoute.current = window.location.hash;
      wantFocus.current = d.linkId;
      if (focusLink(d.linkId)) wantFocus.current = null;
    });
    const onHash = () => {
      fromRoute();
      if (wantFocus.current && focusLink(wantFocus.current)) wantFocus.current = null;
    };
    window.addEventListener("hashchange", onHash);
    return () => {
      stopEvent();
      window.removeEventListener("hashchange", onHash);
    };
  }, [pane.primary, pageId, focusLink]);
  useEffect(() => {
    if (!tasksLoaded || !wantFocus.current || !loaded) return;
    focusLink(wantFocus.current);
    wantFocus.current = null;
  }, [tasksLoaded, taskLinks, focusLink, loaded]);

  const linksByPage = useMemo(() => {
    const map = new Map<number, TaskDocument[]>();
    for (const l of tasks.links) {
      if (l.pdfPageIndex === null) continue;
      const list = map.get(l.pdfPageIndex) ?? [];
      list.push(l);
      map.set(l.pdfPageIndex, list);
    }
    return map;
  }, [tasks.links]);
  const openLink = useCallback(
    (link: TaskDocument) => {
      if (pane.primary) openTaskDocument(link, pageId);
      else focusLink(link.id);
    },
    [pane.primary, pageId, focusLink],
  );
  const reading = !drawing && !textMode;
  const overlayDisabled = operation !== null || tasks.busy;
  const { areaMode, chooseAnchor, toggle: toggleTask, tasks: taskMap } = tasks;
  const focusedLinkId = tasks.focus?.linkId ?? null;
  const taskOverlay = useCallback(
    (index: number) => (
      <TaskAreaOverlay
        pageIndex={index}
        links={linksByPage.get(index) ?? []}
        tasks={taskMap}
        choosing={areaMode}
        disabled={overlayDisabled}
        reading={reading}
        focusedLinkId={focusedLinkId}
        onChoose={(a) => chooseAnchor(a.pdfPageIndex, a.rect)}
        onOpen={openLink}
        onToggle={(task) => void toggleTask(task)}
      />
    ),
    [linksByPage, taskMap, areaMode, overlayDisabled, reading, focusedLinkId, chooseAnchor, openLink, toggleTask],
  );

  const onProminent = useCallback((page: number) => setCurrentPage(page + 1), []);
  const handleRef = useCallback((h: PdfViewerHandle | null) => {
    viewer.current = h;
  }, []);
  const onError = useCallback((text: string) => feedback.notify(text, "error"), [feedback]);

  if (!loaded) {
    if (!firstDone) return <div data-pdf-page={pageId} className="flex-1" />;
    return (
      <div data-pdf-page={pageId} className="flex flex-1 items-center justify-center p-6">
        <div data-pdf-empty="" className="flex max-w-sm flex-col items-center gap-3 rounded-lg border p-6 text-center">
          <h2 className="text-lg font-semibold">{t("workspace.noPdf")}</h2>
          <p className="text-sm text-muted-foreground">{loadError ?? t("workspace.noDocument")}</p>
          <Button disabled={!runImport || importing} onClick={runImport}>
            {importing ? t("toolbar.importing") : t("workspace.choose")}
          </Button>
        </div>
      </div>
    );
  }

  const busy = operation !== null;
  return (
    // The ink row's undo and redo step through the same history as Ctrl+Z on the sheets.
    <InkHistoryProvider enabled={drawing}>
    <div ref={root} data-pdf-page={pageId} data-pdf-hash={loaded.document.documentHash} data-pdf-refresh-waiting={refreshWaiting ? "true" : undefined} className="flex h-full min-h-0 flex-1 flex-col">
      <PdfToolbar
        pageId={pageId}
        pageCount={count}
        currentPage={currentPage}
        zoom={zoom}
        onZoom={setZoom}
        drawing={drawing}
        onDrawing={(on) => {
          setDrawing(on);
          if (on) {
            setTextMode(false);
            tasks.cancelAnchor();
          }
        }}
        textMode={textMode}
        onTextMode={(on) => {
          setTextMode(on);
          if (on) {
            setDrawing(false);
            tasks.cancelAnchor();
          }
        }}
        tool={tool}
        onTool={setTool}
        colour={colour}
        onColour={setColour}
        thumbnails={thumbnails}
        onThumbnails={setThumbnails}
        busy={busy}
        onInsert={() => requestInsert(Math.max(0, Math.min(currentPage, count) - 1), "after")}
        inserting={operation === "insert"}
        onDelete={() => void remove(Math.max(0, Math.min(currentPage, count) - 1))}
        deletionPending={deletionPending}
        deleting={operation === "delete"}
        importing={importing}
        onImport={runImport}
        onHistory={pane.primary ? undefined : () => setHistoryOpen((o) => !o)}
      />
      <div data-pdf-task-row="" data-export-ignore="" className="flex items-center gap-2 border-b px-2 py-1 text-sm">
        <Button size="sm" variant={tasks.open ? "secondary" : "ghost"} aria-pressed={tasks.open} data-pdf-action="tasks" onClick={() => tasks.setOpen(!tasks.open)}>
          {t("tasks.button", { count: tasks.linkedTaskCount })}
        </Button>
        {tasks.areaMode && <span className="text-muted-foreground">{t("workspace.areaHint")}</span>}
      </div>
      {errorLine && (
        <div role="alert" data-pdf-error-line="" className="flex items-center gap-2 border-b bg-destructive/10 px-3 py-1 text-sm text-destructive">
          <span className="flex-1">{errorLine}</span>
          <Button size="sm" variant="ghost" aria-label={t("workspace.dismissError")} onClick={() => setErrorLine(null)}>
            ×
          </Button>
        </div>
      )}
      <div
        className="flex min-h-0 flex-1"
        onPointerDownCapture={(e) => {
          if ((e.target as Element).closest("[data-pdf-thumbnails]")) return;
          pointers.current.add(e.pointerId);
        }}
        onBlur={onViewerBlur}
      >
        <PdfViewer
          key={remount}
          pageId={pageId}
          assetId={loaded.document.assetId}
          documentHash={loaded.document.documentHash}
          pageSizes={loaded.document.pageSizes}
          zoom={zoom}
          drawing={drawing}
          textMode={textMode}
          annotations={loaded.annotations}
          onAnnotationChange={onAnnotationChange}
          tool={tool}
          colour={colour}
          strokeWidth={strokeWidth}
          onProminent={onProminent}
          thumbnails={thumbnails}
          onMove={move}
          onInsertRequest={requestInsert}
          onDeleteRequest={(i) => void remove(i)}
          busy={busy}
          deletionPending={deletionPending}
          deleting={operation === "delete"}
          onError={onError}
          handleRef={handleRef}
          taskOverlay={taskOverlay}
          onLinkSheet={(i) => chooseAnchor(i, null)}
          onPendingInk={onPendingInk}
        />
        {tasks.open && <PdfTasksPanel links={tasks} currentSheet={Math.max(0, Math.min(currentPage, count) - 1)} containerBusy={busy} itemEditor={taskEditor} />}
        {historyOpen && (
          <aside data-pdf-history="" data-export-ignore="" className="flex w-80 shrink-0 flex-col gap-2 overflow-y-auto border-l p-3">
            <div className="flex items-center justify-between">
              <h2 className="text-sm font-medium">{t("toolbar.history")}</h2>
              <Button size="sm" variant="ghost" aria-label={t("history.close")} onClick={() => setHistoryOpen(false)}>
                ×
              </Button>
            </div>
            {versions && versions.length === 0 && <p className="text-sm text-muted-foreground">{t("historyEmpty")}</p>}
            {(versions ?? []).map((v) => (
              <button
                key={v.id}
                type="button"
                data-pdf-version={v.id}
                disabled={busy}
                className="flex flex-col rounded-md border px-2 py-1 text-left text-sm hover:bg-accent disabled:opacity-50"
                onClick={() => void restoreVersion(v)}
              >
                <span>{v.pageCount === null || v.pageCount === undefined ? t("history.earlier") : t("history.pages", { count: v.pageCount })}</span>
                <span className="text-xs text-muted-foreground">{formatDateTime(v.createdAt)}</span>
              </button>
            ))}
          </aside>
        )}
      </div>
      {insertRequest && (
        <InsertDialog
          request={insertRequest}
          inserting={operation === "insert"}
          onCancel={() => setInsertRequest(null)}
          onConfirm={(paper) => void confirmInsert(paper)}
          onSide={(side) => setInsertRequest((r) => (r ? { ...r, side } : r))}
        />
      )}
    </div>
    </InkHistoryProvider>
  );
}

function InsertDialog(p: { request: PdfInsertRequest; inserting: boolean; onCancel: () => void; onConfirm: (paper: PaperStyle) => void; onSide: (side: DropSide) => void }) {
  const { t } = useTranslation("pdf");
  const { t: tc } = useTranslation("common");
  const [paper, setPaper] = useState<PaperStyle>("grid");
  const page = p.request.index + 1;
  const styles: PaperStyle[] = ["grid", "blank", "lined", "dotted"];
  return (
    <Dialog open onOpenChange={(open) => !open && !p.inserting && p.onCancel()}>
      <DialogContent data-pdf-insert-dialog="">
        <DialogHeader>
          <DialogTitle>{t("insert.title")}</DialogTitle>
          <DialogDescription>{t("insert.description")}</DialogDescription>
        </DialogHeader>
        <fieldset className="flex flex-col gap-1 text-sm">
          <legend className="mb-1 font-medium">{t("insert.position")}</legend>
          {(["before", "after"] as const).map((side) => (
            <label key={side} className="flex items-center gap-2">
              <input type="radio" name="pdf-insert-side" value={side} checked={p.request.side === side} onChange={() => p.onSide(side)} />
              {t(`insert.${side}`, { page })}
            </label>
          ))}
        </fieldset>
        <fieldset className="flex flex-col gap-1 text-sm">
          <legend className="mb-1 font-medium">{t("insert.paper")}</legend>
          {styles.map((s) => (
            <label key={s} className="flex items-center gap-2">
              <input type="radio" name="pdf-insert-paper" value={s} checked={paper === s} onChange={() => setPaper(s)} />
              {t(`insert.styles.${s}`)}
            </label>
          ))}
        </fieldset>
        <DialogFooter>
          <Button variant="outline" disabled={p.inserting} onClick={p.onCancel}>
            {tc("actions.cancel")}
          </Button>
          <Button data-pdf-insert-confirm="" disabled={p.inserting} onClick={() => p.onConfirm(paper)}>
            {p.inserting ? t("toolbar.inserting") : t(p.request.side === "before" ? "insert.confirmBefore" : "insert.confirmAfter", { page })}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
