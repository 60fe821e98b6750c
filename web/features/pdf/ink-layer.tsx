"use client";

// The handwriting of one sheet, painted with its literal colours: a sheet
// is paper whatever the theme. While drawing, the ink surface takes over.
import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { ensureInkLayer, type InkLayer, type InkStrokeRecord, listInkStrokes, strokeFromStored } from "@/features/ink/client";
import { paintStroke, releaseCanvas } from "@/features/ink/paint";
import { InkCanvas } from "@/features/ink/surface";
import { onDocumentChanged } from "@/lib/document-changed";
import { errorText, type PdfPageSize } from "./client";

export const LITERAL_INK = { lightPaper: true, invertColors: false } as const;

/** Paints `strokes` (layer coordinates) into `canvas` at `scale` device pixels per point. */
export function paintInk(canvas: HTMLCanvasElement, strokes: readonly InkStrokeRecord[], width: number, height: number, scale: number): void {
  canvas.width = Math.max(1, Math.round(width * scale));
  canvas.height = Math.max(1, Math.round(height * scale));
  const context = canvas.getContext("2d");
  if (!context) return;
  context.setTransform(1, 0, 0, 1, 0, 0);
  context.clearRect(0, 0, canvas.width, canvas.height);
  context.setTransform(scale, 0, 0, scale, 0, 0);
  for (const s of strokes) paintStroke(context, s, { rule: LITERAL_INK });
}

// One ensure per sheet and window: its layer never changes once made.
const ensured = new Map<string, Promise<InkLayer>>();

export function ensureSheetLayer(pageId: string, index: number, size: PdfPageSize): Promise<InkLayer> {
  const key = `${pageId}:${index}`;
  let p = ensured.get(key);
  if (!p) {
    p = ensureInkLayer(pageId, index, "blank", size.width, size.height);
    ensured.set(key, p);
    p.catch(() => ensured.delete(key));
  }
  return p;
}

export function forgetSheetLayers(pageId: string): void {
  for (const key of [...ensured.keys()]) if (key.startsWith(`${pageId}:`)) ensured.delete(key);
}

export type PdfInkProps = {
  pageId: string;
  index: number;
  size: PdfPageSize;
  zoom: number;
  visible: boolean;
  drawing: boolean;
  tool: string;
  colour: string;
  strokeWidth: number;
  onPendingInk?: (layerId: string, pending: boolean) => void;
  onError: (text: string) => void;
};

export function PdfInk(p: PdfInkProps) {
  const { t } = useTranslation("pdf");
  const canvas = useRef<HTMLCanvasElement>(null);
  const [layer, setLayer] = useState<InkLayer | null>(null);
  const [revision, setRevision] = useState(0);
  const errorRef = useRef(p.onError);
  errorRef.current = p.onError;
  const { pageId, index } = p;
  const { width, height } = p.size;

  useEffect(() => {
    let alive = true;
    setLayer(null);
    ensureSheetLayer(pageId, index, { width, height }).then(
      (l) => alive && setLayer(l),
      (failure) => alive && errorRef.current(t("errors.inkLayer", { message: errorText(failure) })),
    );
    return () => {
      alive = false;
    };
  }, [pageId, index, width, height, t]);

  useEffect(
    () =>
      onDocumentChanged((c) => {
        if (c.pageId !== pageId || (c.kind !== "ink" && c.kind !== "pdf")) return;
        if (!c.layerId || c.layerId === layer?.id) setRevision((r) => r + 1);
      }),
    [pageId, layer?.id],
  );

  // Hidden ink has no canvas: it is painted on a new one when its sheet comes
  // back into view. The web engine keeps a composited copy of a canvas it has
  // shown for as long as that canvas stays in place, even emptied. A canvas
  // that goes gives its pixels back at once, not at the next collection, or a
  // long scroll piles up a canvas per sheet.
  const canvasRef = useCallback((el: HTMLCanvasElement | null) => {
    canvas.current = el;
    if (!el) return;
    return () => {
      canvas.current = null;
      releaseCanvas(el);
    };
  }, []);

  useEffect(() => {
    if (!layer || !p.visible) return;
    let alive = true;
    listInkStrokes(layer.id).then(
      (list) => {
        const el = canvas.current;
        if (!alive || !el) return;
        const ratio = Math.min(2, window.devicePixelRatio || 1);
        paintInk(el, list.map(strokeFromStored), width, height, ratio);
      },
      (failure) => alive && errorRef.current(t("errors.inkLayer", { message: errorText(failure) })),
    );
    return () => {
      alive = false;
    };
  }, [layer, p.visible, revision, width, height, t]);

  // Whatever the surface left pending is the queue's now; the gate must not wait on a gone surface.
  const pendingRef = useRef(p.onPendingInk);
  pendingRef.current = p.onPendingInk;
  const layerId = layer?.id;
  const drawing = p.drawing;
  useEffect(() => {
    if (!layerId || !drawing) return;
    return () => {
      pendingRef.current?.(layerId, false);
      setRevision((r) => r + 1);
    };
  }, [layerId, drawing]);

  if (!layer) return null;
  if (p.drawing)
    return (
      <div data-pdf-ink-surface={layer.id} className="absolute left-0 top-0" style={{ width, height }}>
        <InkCanvas
          pageId={pageId}
          layerId={layer.id}
          width={width}
          height={height}
          paperStyle="blank"
          tool={p.tool}
          color={p.colour}
          strokeWidth={p.strokeWidth}
          enabled
          zoom={p.zoom}
          transparentBackground
          literalColors
          onPendingWriteChange={(pending) => pendingRef.current?.(layer.id, pending)}
        />
      </div>
    );
  if (!p.visible) return null;
  return <canvas ref={canvasRef} data-ink-layer-id={layer.id} className="pointer-events-none absolute left-0 top-0" style={{ width, height }} />;
}
