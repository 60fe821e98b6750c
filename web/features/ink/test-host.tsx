"use client";

// A bare ink surface for end-to-end tests: the page's own layer with its
// model, static canvas and laser, and the client operations on
// window.__quorvaneTest.ink. Only a test build's bridge reaches it.
import { useEffect, useRef, useState } from "react";
import { useFeedback } from "@/features/feedback/feedback";
import { getPage } from "@/lib/pages";
import { documentTheme, subscribeTheme } from "@/lib/theme";
import * as client from "./client";
import { cssToArgb } from "./colour";
import { InkHistoryProvider, useInkHistory } from "./history";
import { LaserLayer } from "./laser";
import { InkLayerModel } from "./layer-model";
import { StaticPainter, useCanvasRatio } from "./paint";
import { CURRENT_PEN_MODEL } from "./pens";

const TEST_ROUTE = /^#\/__test\/ink(?:\?(.*))?$/;
export const TEST_LAYER_SIZE = { width: 800, height: 1000 };

/** The page id of an ink test route, or null for any other address. */
export function inkTestPage(hash: string = typeof window === "undefined" ? "" : window.location.hash): string | null {
  const match = TEST_ROUTE.exec(hash);
  if (!match) return null;
  try {
    return new URLSearchParams(match[1] ?? "").get("page") ?? "";
  } catch {
    return "";
  }
}

type Layer = { id: string; paperStyle: string; width: number; height: number };

async function ownLayer(pageId: string): Promise<Layer> {
  const page = await getPage(pageId);
  const layers = await client.listInkLayers(pageId);
  const own = layers.find((l) => l.pdfPageIndex === null || l.pdfPageIndex === undefined);
  if (own) return own;
  return client.ensureInkLayer(pageId, null, page.paperStyle ?? "blank", TEST_LAYER_SIZE.width, TEST_LAYER_SIZE.height);
}

function testHooks(): Record<string, unknown> {
  window.__quorvaneTest ??= {};
  return window.__quorvaneTest;
}

function Surface({ pageId, layer }: { pageId: string; layer: Layer }) {
  const feedback = useFeedback();
  const history = useInkHistory();
  const canvas = useRef<HTMLCanvasElement>(null);
  const previews = useRef<HTMLDivElement>(null);
  const ratio = useCanvasRatio(layer.width, layer.height, 1);
  const [theme, setTheme] = useState(documentTheme);
  const view = useRef({ width: layer.width, height: layer.height, ratio, paperStyle: layer.paperStyle, theme, visible: true, transparent: false });
  view.current = { width: layer.width, height: layer.height, ratio, paperStyle: layer.paperStyle, theme, visible: true, transparent: false };
  const [model] = useState(
    () =>
      new InkLayerModel({
        pageId,
        layerId: layer.id,
        source: `ink-test-${crypto.randomUUID?.() ?? Math.random()}`,
        report: (message, error) => feedback.report(message, error),
        history,
      }),
  );
  const [painter] = useState(() => new StaticPainter(model, () => canvas.current, () => view.current, () => previews.current));

  useEffect(() => subscribeTheme(setTheme), []);
  useEffect(() => {
    painter.onPreviewsGone = () => model.previewsGone();
    const stop = model.subscribe(() => painter.paintStatic());
    model.mount();
    return () => {
      stop();
      model.unmount();
      painter.dispose();
    };
  }, [model, painter]);
  useEffect(() => {
    painter.invalidate();
    painter.paintStatic();
  }, [painter, ratio, theme]);

  useEffect(() => {
    const hooks = testHooks();
    hooks.ink = {
      ...client,
      cssToArgb,
      model,
      history,
      painter,
      layer,
      /** Draws a stroke the way the capture commits one. */
      draw(points: number[], options: { tool?: string; color?: string | number; width?: number; pen?: string } = {}) {
        const tool = options.tool ?? "pen";
        const color = typeof options.color === "string" ? cssToArgb(options.color) : (options.color ?? cssToArgb("#e5e5e5"));
        const stroke = client.makeInkStroke(
          client.newPendingStrokeId(),
          tool,
          color,
          options.width ?? 2,
          points,
          tool === "pen" ? (options.pen ?? "fountain") : null,
          null,
          undefined,
          CURRENT_PEN_MODEL,
          { penSharpness: 50, penPressure: 50 },
        );
        return model.commitStroke(stroke);
      },
      undo: () => history.step("undo"),
      redo: () => history.step("redo"),
      strokeIds: () => model.strokes.map((s) => s.id),
      revision: () => model.revision,
    };
    return () => {
      delete hooks.ink;
    };
  }, [model, history, painter, layer]);

  return (
    <div data-ink-test-surface="" data-ink-layer-id={layer.id} style={{ position: "relative", width: layer.width, height: layer.height }}>
      <canvas ref={canvas} data-ink-static="" style={{ position: "absolute", inset: 0, width: layer.width, height: layer.height }} />
      <div ref={previews} data-ink-previews="" style={{ position: "absolute", inset: 0, pointerEvents: "none" }} />
      <LaserLayer width={layer.width} height={layer.height} ratio={ratio} />
    </div>
  );
}

export function InkTestHost({ pageId }: { pageId: string }) {
  const feedback = useFeedback();
  const [layer, setLayer] = useState<Layer | null>(null);
  useEffect(() => {
    let live = true;
    setLayer(null);
    ownLayer(pageId).then(
      (l) => live && setLayer(l),
      (failure) => live && feedback.report("Could not open the ink test layer", failure),
    );
    return () => {
      live = false;
    };
  }, [pageId, feedback]);
  return (
    <div data-ink-test-host={pageId} style={{ overflow: "auto", height: "100vh" }}>
      <InkHistoryProvider enabled>{layer ? <Surface key={layer.id} pageId={pageId} layer={layer} /> : <p data-ink-test-loading="">…</p>}</InkHistoryProvider>
    </div>
  );
}
