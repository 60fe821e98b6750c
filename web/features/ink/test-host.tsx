"use client";

// An ink surface for end-to-end tests: the page's own layer on a full ink
// canvas at the window's top left, the pen test dialog, and the client
// operations on window.__quorvaneTest.ink. Only a test build's bridge reaches it.
import { useEffect, useState } from "react";
import { useFeedback } from "@/lib/feedback/feedback";
import { getPage } from "@/lib/pages";
import * as client from "./client";
import { cssToArgb } from "./colour";
import { InkHistoryProvider, useInkHistory } from "./history";
import { nativePenSession, nativeTrack, setNativePen, stallLimit } from "./input/native-session";
import { paintPad } from "./aids/zoom-pad";
import { strokeOutlinePasses } from "./outline";
import { paintCounters, paintStroke } from "./paint";
import { PenTestDialog } from "./pen-test/pen-test-dialog";
import { CURRENT_PEN_MODEL } from "./pens";
import { currentPressureCurve } from "./pressure";
import { updateRuler } from "./ruler-state";
import { recogniseShape, ZONES } from "./shapes/recognise";
import { InkCanvas, type InkCanvasHandle } from "./surface";
import { InkToolbarRow } from "./toolbar/ink-toolbar";
import { setStrokeWidth as setWindowStrokeWidth, useStrokeWidth } from "./toolbar/state";
import { INK_TEST_ROUTE } from "@/features/shell/test-routes";

export { inkTestPage } from "@/features/shell/test-routes";

export const TEST_LAYER_SIZE = { width: 800, height: 1000 };

function routeParam(name: string): string | null {
  const match = INK_TEST_ROUTE.exec(typeof window === "undefined" ? "" : window.location.hash);
  try {
    return new URLSearchParams(match?.[1] ?? "").get(name);
  } catch {
    return null;
  }
}

/** The tool the host starts with (`tool` in the route), the pen by default. */
function inkTestTool(): string {
  return routeParam("tool") ?? "pen";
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

function Surface({ pageId, layer, initialTool }: { pageId: string; layer: Layer; initialTool: string }) {
  const history = useInkHistory();
  const [handle, setHandle] = useState<InkCanvasHandle | null>(null);
  const [tool, setTool] = useState(initialTool);
  const [color, setColor] = useState("#e5e5e5");
  const [strokeWidth, setStrokeWidth] = useState(2);
  const [enabled, setEnabled] = useState(true);
  const [penTestOpen, setPenTestOpen] = useState(false);
  // With `toolbar=1` the draw-mode row floats at the bottom and sets the width window-wide.
  const withToolbar = routeParam("toolbar") === "1";
  const [windowWidth] = useStrokeWidth();
  useEffect(() => {
    if (withToolbar) setStrokeWidth(windowWidth);
  }, [withToolbar, windowWidth]);

  useEffect(() => {
    if (!handle) return;
    const { model, painter, router } = handle;
    const hooks = testHooks();
    hooks.ink = {
      ...client,
      cssToArgb,
      model,
      history,
      painter,
      router,
      layer,
      setTool,
      setColor,
      setStrokeWidth,
      setWindowStrokeWidth,
      selection: handle.selection,
      setEnabled,
      openPenTest: (open = true) => setPenTestOpen(open),
      setNativePen,
      nativePenSession,
      nativeTrack,
      setNativeStallLimit: (ms: number) => {
        stallLimit.ms = ms;
      },
      updateRuler,
      // The pieces the drawing-tools benchmark times.
      tools: { recogniseShape, ZONES, strokeOutlinePasses, currentPressureCurve, paintStroke, paintCounters, paintPad },
      /** Draws a stroke the way the capture commits one. */
      draw(points: number[], options: { tool?: string; color?: string | number; width?: number; pen?: string } = {}) {
        const drawnTool = options.tool ?? "pen";
        const drawnColor = typeof options.color === "string" ? cssToArgb(options.color) : (options.color ?? cssToArgb("#e5e5e5"));
        const stroke = client.makeInkStroke(
          client.newPendingStrokeId(),
          drawnTool,
          drawnColor,
          options.width ?? 2,
          points,
          drawnTool === "pen" ? (options.pen ?? "fountain") : null,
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
      writesInFlight: () => model.writesInFlight(),
      drawing: () => router.owner !== null,
    };
    return () => {
      delete hooks.ink;
    };
  }, [handle, history, layer]);

  return (
    <div data-ink-test-surface="" style={{ position: "relative", width: layer.width, height: layer.height }}>
      <InkCanvas
        pageId={pageId}
        layerId={layer.id}
        width={layer.width}
        height={layer.height}
        paperStyle={layer.paperStyle}
        tool={tool}
        color={color}
        strokeWidth={strokeWidth}
        enabled={enabled}
        onHandle={setHandle}
      />
      <PenTestDialog open={penTestOpen} onOpenChange={setPenTestOpen} />
      {withToolbar ? (
        <div className="fixed bottom-2 left-2 right-2 z-30">
          <InkToolbarRow pageId={pageId} tool={tool} onToolChange={setTool} color={color} onColorChange={setColor} colors={["#e5e5e5", "#3b82f6", "#ef4444", "#22c55e"]} />
        </div>
      ) : null}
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
    <div data-ink-test-host={pageId} data-presentation-surface="" style={{ position: "fixed", left: 0, top: 0, right: 0, bottom: 0, overflow: "auto" }}>
      <InkHistoryProvider enabled>{layer ? <Surface key={layer.id} pageId={pageId} layer={layer} initialTool={inkTestTool()} /> : <p data-ink-test-loading="">…</p>}</InkHistoryProvider>
    </div>
  );
}
