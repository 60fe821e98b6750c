"use client";

// The drawing surface of one ink layer: its canvases, the pointer routing,
// the cursor ring, and the registries other views reach it through.
import { type CSSProperties, memo, useEffect, useMemo, useRef, useState } from "react";
import { useFeedback } from "@/lib/feedback/feedback";
import { registerFlusher } from "@/lib/pending-writes";
import { documentTheme, subscribeTheme } from "@/lib/theme";
import type { InkStrokeRecord } from "./client";
import { cssToArgb, displayColour, inkColourRule } from "./colour";
import { useInkHistory } from "./history";
import { buttonAction, isEraserEvent, penButtonMapping, penButtonsHeld } from "./input/buttons";
import { nativeTrack } from "./input/native-session";
import { canvasFrame, findScrollContainer, type Frame } from "./input/pointer";
import { LaserLayer } from "./laser";
import { InkLayerModel } from "./layer-model";
import { segmentRadius } from "./outline";
import { StaticPainter, useCanvasRatio } from "./paint";
import { toolStyle, TOOL_STYLES } from "./pens";
import { InkRouter, type RouterEvent } from "./router";
import { SelectionController, selectionOwner, setPastePending } from "./selection/controller";
import { SelectionToolbar, VertexChip } from "./selection/toolbar";
import { librarySurfaces, type LibrarySurface } from "./library/client";
import { SaveInkElementDialog } from "./library/save-dialog";

export type InkCanvasProps = {
  pageId: string;
  layerId: string;
  width: number;
  height: number;
  paperStyle: string;
  tool: string;
  color: string;
  strokeWidth: number;
  enabled: boolean;
  zoom?: number;
  className?: string;
  visible?: boolean;
  transparentBackground?: boolean;
  /** Colours shown as stored, whatever the theme (a PDF sheet is paper). */
  literalColors?: boolean;
  onStrokesChanged?: () => void;
  onPendingWriteChange?: (pending: boolean) => void;
  onPointerOwnerChange?: (pointerId: number | null, pointerType: string | null) => void;
  /** Hands out the canvas's model and router (the test host reads them). */
  onHandle?: (handle: InkCanvasHandle | null) => void;
};

export type PenSurface = {
  canvas: HTMLCanvasElement;
  frame: () => Frame;
  start: (event: RouterEvent, frame: Frame) => boolean;
  move: (event: RouterEvent, frame: Frame) => void;
  finish: (pointerId: number, cancelled: boolean, frame: Frame, terminalEvent: RouterEvent | null) => void;
};

export const penSurfaces = new Set<PenSurface>();

/** The surface whose canvas is topmost under a client point. */
export function penSurfaceAt(point: { x: number; y: number }): PenSurface | null {
  const under = typeof document.elementsFromPoint === "function" ? document.elementsFromPoint(point.x, point.y) : [];
  for (const element of under) for (const s of penSurfaces) if (s.canvas === element) return s;
  return null;
}

/** Keeps a canvas's frame until the next animation frame or anything that could move it. */
class FrameCache {
  private frame: Frame | null = null;
  private frameRequest: number | null = null;
  private stops: Array<() => void> = [];

  constructor(
    private readonly canvas: () => HTMLCanvasElement | null,
    private readonly size: () => { width: number; height: number },
  ) {}

  read(): Frame {
    if (this.frame) return this.frame;
    const c = this.canvas();
    const { width, height } = this.size();
    this.frame = c ? canvasFrame(c, width, height) : { left: 0, top: 0, scaleX: 1, scaleY: 1 };
    if (this.frameRequest === null && typeof requestAnimationFrame === "function")
      this.frameRequest = requestAnimationFrame(() => {
        this.frameRequest = null;
        this.frame = null;
      });
    return this.frame;
  }

  invalidate = (): void => {
    this.frame = null;
  };

  watch(): void {
    const c = this.canvas();
    if (!c) return;
    const opts = { capture: true, passive: true } as const;
    window.addEventListener("scroll", this.invalidate, opts);
    window.addEventListener("resize", this.invalidate);
    const vv = window.visualViewport;
    vv?.addEventListener("scroll", this.invalidate);
    vv?.addEventListener("resize", this.invalidate);
    const ancestors: Element[] = [];
    for (let e: Element | null = c; e; e = e.parentElement) ancestors.push(e);
    const mutations = typeof MutationObserver === "function" ? new MutationObserver(this.invalidate) : null;
    for (const a of ancestors) mutations?.observe(a, { attributes: true, attributeFilter: ["style", "class"] });
    const resizes = typeof ResizeObserver === "function" ? new ResizeObserver(this.invalidate) : null;
    for (const a of ancestors) resizes?.observe(a);
    this.stops.push(() => {
      window.removeEventListener("scroll", this.invalidate, opts);
      window.removeEventListener("resize", this.invalidate);
      vv?.removeEventListener("scroll", this.invalidate);
      vv?.removeEventListener("resize", this.invalidate);
      mutations?.disconnect();
      resizes?.disconnect();
    });
  }

  dispose(): void {
    for (const stop of this.stops.splice(0)) stop();
    if (this.frameRequest !== null) cancelAnimationFrame(this.frameRequest);
    this.frameRequest = null;
    this.frame = null;
  }
}

type RingState = { x: number; y: number; pointerType: string; pressing: boolean; eraser: boolean; scale: number } | null;

/** The round cursor of the stroke size. */
function CursorRing({ state, tool, color, strokeWidth, enabled, literal }: { state: RingState; tool: string; color: string; strokeWidth: number; enabled: boolean; literal: boolean }) {
  if (!state || !enabled || state.pointerType === "touch" || tool === "select") return null;
  const erasing = state.eraser;
  const style = erasing ? TOOL_STYLES.pen : tool === "ribbon" ? TOOL_STYLES.ribbon : toolStyle(tool);
  const d = 2 * segmentRadius(style, strokeWidth, 0.5);
  const hair = state.scale;
  const box = d + 6 * hair;
  const shown = literal ? color : displayColour(cssToArgb(color), tool, inkColourRule(null, documentTheme()));
  const grey = "rgba(128, 128, 128, 0.6)";
  const ring: CSSProperties = {
    position: "absolute",
    left: state.x - box / 2,
    top: state.y - box / 2,
    width: box,
    height: box,
    pointerEvents: "none",
    opacity: erasing ? 1 : Math.max(style.alpha, 0.5),
    borderRadius: "50%",
    boxSizing: "border-box",
    padding: 3 * hair - hair,
  };
  const inner: CSSProperties = { width: "100%", height: "100%", borderRadius: "50%", boxSizing: "border-box" };
  if (erasing) {
    ring.border = `${hair}px solid rgba(0, 0, 0, 0.6)`;
    inner.border = `${hair}px solid rgba(255, 255, 255, 0.9)`;
  } else if (state.pressing) {
    ring.border = `${hair}px solid ${grey}`;
    inner.background = shown;
  } else {
    ring.border = `${hair}px solid ${grey}`;
    inner.border = `${hair}px solid ${shown}`;
  }
  return (
    <div data-ink-cursor={erasing ? "eraser" : state.pressing ? "pressing" : "hover"} data-export-ignore="" style={ring}>
      <div style={inner} />
    </div>
  );
}

function asRouterEvent(e: PointerEvent): RouterEvent {
  return e as unknown as RouterEvent;
}

// Redrawn only when one of its props changes, not with every render of the page around it.
export const InkCanvas = memo(function InkCanvas(props: InkCanvasProps) {
  const { pageId, layerId, width, height, paperStyle, tool, color, strokeWidth, enabled, zoom = 1, className, visible = true, transparentBackground = false, literalColors = false } = props;
  const feedback = useFeedback();
  const history = useInkHistory();
  const staticCanvas = useRef<HTMLCanvasElement>(null);
  const live = useRef<HTMLCanvasElement>(null);
  const previews = useRef<HTMLDivElement>(null);
  const ratio = useCanvasRatio(width, height, zoom);
  const [theme, setTheme] = useState(documentTheme);
  const [ring, setRing] = useState<RingState>(null);
  const drawing = enabled && tool !== "laser";
  const propsRef = useRef(props);
  propsRef.current = props;
  const view = useRef({ width, height, ratio, paperStyle, theme, visible, transparent: transparentBackground, literal: literalColors });
  view.current = { width, height, ratio, paperStyle, theme, visible, transparent: transparentBackground, literal: literalColors };
  const inputs = useRef({ layerWidth: width, layerHeight: height, ratio, enabled: drawing, tool, color, strokeWidth });
  inputs.current = { layerWidth: width, layerHeight: height, ratio, enabled: drawing, tool, color, strokeWidth };

  const [model] = useState(
    () =>
      new InkLayerModel({
        pageId,
        layerId,
        source: `ink-canvas-${globalThis.crypto?.randomUUID?.() ?? Math.random()}`,
        report: (message, error) => feedback.report(message, error),
        history,
        onStrokesChanged: () => propsRef.current.onStrokesChanged?.(),
        onPendingWriteChange: (pending) => propsRef.current.onPendingWriteChange?.(pending),
      }),
  );
  const [painter] = useState(() => new StaticPainter(model, () => staticCanvas.current, () => view.current, () => previews.current, () => live.current));
  const frames = useMemo(() => new FrameCache(() => live.current, () => ({ width: inputs.current.layerWidth, height: inputs.current.layerHeight })), []);
  const ringRequest = useRef<{ handle: number | null; next: RingState }>({ handle: null, next: null });
  const routerRef = useRef<InkRouter | null>(null);
  const [selection] = useState<SelectionController>(
    () =>
      new SelectionController({
        model,
        live: () => live.current,
        size: () => ({ width: inputs.current.layerWidth, height: inputs.current.layerHeight }),
        ratio: () => inputs.current.ratio,
        drawing: (): boolean => routerRef.current?.capture.active != null,
        lightPaper: () => inkColourRule(live.current, documentTheme()).lightPaper,
        report: (message, error) => feedback.report(message, error),
      }),
  );
  const [saveToLibrary, setSaveToLibrary] = useState<InkStrokeRecord[] | null>(null);
  const [router] = useState((): InkRouter => {
    return new InkRouter({
      model,
      painter: () => painter,
      live: () => live.current,
      inputs: () => inputs.current,
      selection,
      frame: () => frames.read(),
      invalidateFrame: () => frames.invalidate(),
      capturePointer: (id) => {
        try {
          live.current?.setPointerCapture(id);
          return true;
        } catch {
          return false;
        }
      },
      releasePointer: (id) => {
        try {
          if (live.current?.hasPointerCapture(id)) live.current.releasePointerCapture(id);
        } catch {
          /* the pointer is gone already */
        }
      },
      hasCapture: (id) => {
        try {
          return !!live.current?.hasPointerCapture(id);
        } catch {
          return false;
        }
      },
      scrollContainer: () => (live.current ? (findScrollContainer(live.current) as HTMLElement) : null),
      ownerChanged: (id, type) => propsRef.current.onPointerOwnerChange?.(id, type),
      cursor: (event, pressing) => {
        const r = ringRequest.current;
        if (!event) r.next = null;
        else {
          const f = frames.read();
          const mapping = penButtonMapping();
          const eraser =
            inputs.current.tool === "eraser" ||
            (mapping.side === "eraser" && (isEraserEvent(event) || nativeTrack()?.near === "eraser")) ||
            buttonAction(penButtonsHeld(event, nativeTrack()), mapping) === "eraser";
          r.next = { x: (event.clientX - f.left) * f.scaleX, y: (event.clientY - f.top) * f.scaleY, pointerType: event.pointerType, pressing, eraser, scale: f.scaleX };
        }
        if (r.handle !== null) return;
        r.handle = requestAnimationFrame(() => {
          r.handle = null;
          setRing(r.next);
        });
      },
      report: (message, error) => feedback.report(message, error),
      scheduleStaticPaint: () => painter.scheduleStaticPaint(),
      cancelStaticPaint: () => painter.cancelStaticPaint(),
      now: () => performance.now(),
      setTimer: (fn, ms) => setTimeout(fn, ms),
      clearTimer: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
    });
  });

  routerRef.current = router;
  useEffect(() => subscribeTheme(setTheme), []);
  useEffect(() => {
    propsRef.current.onHandle?.({ model, router, painter, selection });
    return () => propsRef.current.onHandle?.(null);
  }, [model, router, painter, selection]);
  useEffect(() => () => selection.dispose(), [selection]);

  // The selection stays interactive with the select tool, or under the tool it was lent by.
  useEffect(() => {
    if (tool !== "select") setPastePending(false);
    if (!drawing || (tool !== "select" && selection.lentTool !== tool)) selection.clear();
  }, [selection, tool, drawing]);
  useEffect(() => {
    if (!drawing) return;
    const onKey = (e: KeyboardEvent) => {
      const target = e.target as HTMLElement | null;
      if (target && (target.closest?.("input, textarea, [contenteditable='true'], [contenteditable='']") || target.isContentEditable)) return;
      const current = inputs.current.tool;
      if (current !== "select" && selection.lentTool !== current) return;
      if (selectionOwner() !== layerId && !(e.key === "Escape") && !(e.key.toLowerCase() === "v" && (e.ctrlKey || e.metaKey))) return;
      if (selection.key(e, current)) {
        e.preventDefault();
        e.stopPropagation();
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [selection, drawing, layerId]);
  useEffect(() => {
    painter.onPreviewsGone = () => model.previewsGone();
    const stop = model.subscribe(() => painter.paintStatic());
    model.mount();
    return () => {
      router.dispose();
      stop();
      model.unmount();
      painter.dispose();
    };
  }, [model, painter, router]);
  useEffect(() => {
    painter.invalidate();
    painter.paintStatic();
  }, [painter, ratio, theme, paperStyle, visible, transparentBackground, width, height]);

  // A change of tool or of enabled cancels the gesture (its stroke is kept).
  useEffect(() => () => router.cancelAll(), [router, tool, drawing]);

  useEffect(() => {
    frames.watch();
    return () => frames.dispose();
  }, [frames]);

  useEffect(() => {
    const onBlur = () => router.cancelAll();
    const onVisibility = () => {
      if (document.visibilityState === "hidden") router.cancelAll();
    };
    // Ups and cancels that miss the canvas; the canvas's own come through its handlers.
    const onUp = (e: PointerEvent) => {
      if (e.target !== live.current) router.up(asRouterEvent(e));
    };
    const onCancel = (e: PointerEvent) => {
      if (e.target !== live.current) router.cancel(e.pointerId, (e as PointerEvent & { pinch?: boolean }).pinch === true);
    };
    window.addEventListener("blur", onBlur);
    document.addEventListener("visibilitychange", onVisibility);
    window.addEventListener("pointerup", onUp, true);
    window.addEventListener("pointercancel", onCancel, true);
    const stopFlusher = registerFlusher(async () => router.cancelAll());
    return () => {
      window.removeEventListener("blur", onBlur);
      document.removeEventListener("visibilitychange", onVisibility);
      window.removeEventListener("pointerup", onUp, true);
      window.removeEventListener("pointercancel", onCancel, true);
      stopFlusher();
    };
  }, [router]);

  useEffect(() => {
    const canvas = live.current;
    if (!canvas || !drawing) return;
    const pen: PenSurface = {
      canvas,
      frame: () => {
        frames.invalidate();
        return frames.read();
      },
      start: (event, frame) => router.startThrough(event, frame),
      move: (event, frame) => router.moveThrough(event, frame),
      finish: (pointerId, cancelled, frame, terminal) => router.finishThrough(pointerId, cancelled, frame, terminal),
    };
    const library: LibrarySurface = {
      canvas,
      pageId,
      width,
      height,
      insertInk: (strokes, x, y) => router.host.selection.insert(strokes, x, y),
    };
    penSurfaces.add(pen);
    librarySurfaces.add(library);
    return () => {
      penSurfaces.delete(pen);
      librarySurfaces.delete(library);
    };
  }, [drawing, router, frames, pageId, width, height]);

  const handlers = drawing
    ? {
        onPointerDown: (e: React.PointerEvent) => router.down(asRouterEvent(e.nativeEvent)),
        onPointerMove: (e: React.PointerEvent) => {
          router.move(asRouterEvent(e.nativeEvent));
          if (tool === "select" && live.current) {
            const f = frames.read();
            live.current.style.cursor = selection.cursorAt((e.clientX - f.left) * f.scaleX, (e.clientY - f.top) * f.scaleY);
          }
        },
        onPointerUp: (e: React.PointerEvent) => {
          e.stopPropagation();
          router.up(asRouterEvent(e.nativeEvent));
        },
        onPointerCancel: (e: React.PointerEvent) => {
          e.stopPropagation();
          router.cancel(e.pointerId, (e.nativeEvent as PointerEvent & { pinch?: boolean }).pinch === true);
        },
        onLostPointerCapture: (e: React.PointerEvent) => router.lostCapture(e.pointerId),
        onPointerLeave: (e: React.PointerEvent) => {
          const r = live.current?.getBoundingClientRect();
          const outside = !r || e.clientX < r.left || e.clientX > r.right || e.clientY < r.top || e.clientY > r.bottom;
          router.leave(asRouterEvent(e.nativeEvent), outside);
          if (outside) selection.pointerLeave();
        },
        onContextMenu: (e: React.MouseEvent) => {
          if (router.suppressContextMenu()) e.preventDefault();
        },
      }
    : {};

  return (
    <div
      data-export-ignore=""
      data-ink-surface=""
      data-ink-layer-id={layerId}
      data-ink-colors={literalColors ? "literal" : undefined}
      className={className}
      style={{ position: "relative", width, height, pointerEvents: enabled ? "auto" : "none" }}
    >
      <canvas ref={staticCanvas} data-ink-static="" style={{ position: "absolute", inset: 0, width, height, pointerEvents: "none" }} />
      <div ref={previews} data-ink-previews="" style={{ position: "absolute", inset: 0, pointerEvents: "none" }} />
      <canvas
        ref={live}
        data-ink-live=""
        className={tool === "select" ? "cursor-default" : "cursor-none"}
        style={{ position: "absolute", inset: 0, width, height, touchAction: "none", pointerEvents: drawing ? "auto" : "none" }}
        {...handlers}
      />
      {enabled && tool === "laser" ? <LaserLayer width={width} height={height} ratio={ratio} /> : null}
      {drawing ? <SelectionToolbar controller={selection} tool={tool} onAddToLibrary={() => setSaveToLibrary(selection.selectedStrokes())} /> : null}
      {drawing ? <VertexChip controller={selection} /> : null}
      {saveToLibrary ? <SaveInkElementDialog pageId={pageId} strokes={saveToLibrary} onClose={() => setSaveToLibrary(null)} /> : null}
      <CursorRing state={ring} tool={tool} color={color} strokeWidth={strokeWidth} enabled={drawing} literal={literalColors} />
    </div>
  );
});

/** The surface's router and model, for the test host. */
export type InkCanvasHandle = { model: InkLayerModel; router: InkRouter; painter: StaticPainter; selection: SelectionController };
