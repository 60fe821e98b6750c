// The window as a JPEG for a bug report: at most 1280 px wide and 700,000
// base64 characters, without the report dialog itself.
import { domToCanvas } from "modern-screenshot";

export const CAPTURE_MAX_WIDTH = 1280;
export const CAPTURE_MAX_CHARS = 700_000;

export function captureScale(innerWidth: number): number {
  return innerWidth > 0 ? Math.min(1, CAPTURE_MAX_WIDTH / innerWidth) : 1;
}

type Encodable = Pick<HTMLCanvasElement, "width" | "height" | "toDataURL">;

function base64Of(canvas: Encodable, quality: number): string {
  const url = canvas.toDataURL("image/jpeg", quality);
  return url.slice(url.indexOf(",") + 1);
}

/** The first encoding that fits: quality 0.75, then 0.5, then 60 % of the size at 0.5. */
export function encodeCapture(canvas: Encodable, makeCanvas: (width: number, height: number) => HTMLCanvasElement): string | null {
  for (const quality of [0.75, 0.5]) {
    const text = base64Of(canvas, quality);
    if (text.length <= CAPTURE_MAX_CHARS) return text;
  }
  const smaller = makeCanvas(Math.max(1, Math.floor(canvas.width * 0.6)), Math.max(1, Math.floor(canvas.height * 0.6)));
  const context = smaller.getContext("2d");
  if (!context) return null;
  context.drawImage(canvas as CanvasImageSource, 0, 0, smaller.width, smaller.height);
  const text = base64Of(smaller, 0.5);
  return text.length <= CAPTURE_MAX_CHARS ? text : null;
}

/** Leaves out the dialog and the peeked pages that lie outside the window. */
export function keptInCapture(node: Node): boolean {
  if (!(node instanceof Element)) return true;
  const slot = node.getAttribute("data-slot");
  if (slot === "dialog-overlay" || slot === "dialog-content") return false;
  if (node.hasAttribute("data-peek-page-index")) {
    const box = node.getBoundingClientRect();
    const outside = box.bottom <= 0 || box.right <= 0 || box.top >= window.innerHeight || box.left >= window.innerWidth;
    if (outside) return false;
  }
  return true;
}

function newCanvas(width: number, height: number): HTMLCanvasElement {
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  return canvas;
}

export type CaptureSeams = {
  draw: (scale: number) => Promise<Encodable>;
  makeCanvas: (width: number, height: number) => HTMLCanvasElement;
};

const realSeams: CaptureSeams = {
  draw: (scale) =>
    domToCanvas(document.body, {
      scale,
      backgroundColor: getComputedStyle(document.body).backgroundColor,
      filter: keptInCapture,
      // No worker: the page's policy allows none from a blob address.
      workerNumber: 0,
    }),
  makeCanvas: newCanvas,
};

/** The capture as base64 JPEG text, or null when it failed or never fits. */
export async function captureWindow(seams: CaptureSeams = realSeams): Promise<string | null> {
  try {
    const canvas = await seams.draw(captureScale(window.innerWidth));
    return encodeCapture(canvas, seams.makeCanvas);
  } catch (failure) {
    console.error("Could not capture the window for a bug report", failure);
    return null;
  }
}
