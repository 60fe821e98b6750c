// What an annotated PDF lays over each page of the stored PDF: the
// handwriting of that page's ink layer and its text boxes as scene items.
import { argbToCss } from "@/features/ink/colour";
import { listInkLayers, listInkStrokes } from "@/features/ink/client";
import { listPdfAnnotations, type PdfAnnotation } from "@/features/pdf/client";
import { BOX_MIN } from "@/features/pdf/geometry";
import { sanitizeRichText } from "@/features/pdf/sanitize";
import type { AnnotatedPage, SceneItem } from "./client";
import { captureExportScene, inkToScenePaths } from "./scene";

/** The text boxes of one PDF page as scene items, laid out at the layer's size. */
export async function captureTextBoxes(annotations: readonly PdfAnnotation[], width: number, height: number): Promise<SceneItem[]> {
  if (annotations.length === 0) return [];
  const container = document.createElement("div");
  container.setAttribute("aria-hidden", "true");
  Object.assign(container.style, { position: "fixed", left: "-10000px", top: "0", width: `${width}px`, height: `${height}px`, fontFamily: "Inter,sans-serif" });
  for (const a of annotations) {
    const box = document.createElement("div");
    // Sized as the page shows it: as wide as its text between the stored
    // width (a rounded measure of it) and the room to the page's right edge,
    // so that its lines break where they do on screen.
    Object.assign(box.style, {
      position: "absolute",
      left: `${a.rectX}px`,
      top: `${a.rectY}px`,
      minWidth: `${Math.max(BOX_MIN.width, a.rectWidth)}px`,
      maxWidth: `${Math.max(BOX_MIN.width, width - a.rectX)}px`,
      minHeight: `${Math.max(BOX_MIN.height, a.rectHeight)}px`,
      boxSizing: "border-box",
      padding: "4px",
      overflow: "hidden",
      whiteSpace: "pre-wrap",
      lineHeight: "1.25",
      fontSize: `${a.fontSize ?? 16}px`,
      color: argbToCss(a.color),
      background: a.background === null || a.background === undefined ? "transparent" : argbToCss(a.background),
    });
    box.innerHTML = sanitizeRichText(a.richContent);
    container.appendChild(box);
  }
  document.body.appendChild(container);
  try {
    const { scene } = await captureExportScene(container, { theme: "dark", includePaper: false, includeRibbons: true });
    return scene.items;
  } finally {
    container.remove();
  }
}

export async function buildAnnotatedPages(pageId: string, includeRibbons: boolean): Promise<AnnotatedPage[]> {
  const [layers, annotations] = await Promise.all([listInkLayers(pageId), listPdfAnnotations(pageId)]);
  const boxes = new Map<number, PdfAnnotation[]>();
  for (const a of annotations) {
    if (a.annotationType !== "text") continue;
    boxes.set(a.pdfPageIndex, [...(boxes.get(a.pdfPageIndex) ?? []), a]);
  }
  const kept = layers.filter((l) => typeof l.pdfPageIndex === "number");
  const pages = await Promise.all(
    kept.map(async (layer): Promise<AnnotatedPage> => {
      const index = layer.pdfPageIndex as number;
      const [strokes, items] = await Promise.all([listInkStrokes(layer.id), captureTextBoxes(boxes.get(index) ?? [], layer.width, layer.height)]);
      return {
        pageIndex: index,
        width: layer.width,
        height: layer.height,
        paths: inkToScenePaths(strokes, { invertColors: false, lightPaper: true, includeRibbons }),
        items,
      };
    }),
  );
  return pages.filter((p) => p.paths.length > 0 || p.items.length > 0).sort((a, b) => a.pageIndex - b.pageIndex);
}
