import "vitest-canvas-mock";
import { afterEach, describe, expect, it } from "vitest";
import { renderOffView, type PdfPageProxy } from "@/features/pdf/client";

// A one-page PDF of small filled squares.
function tinyPdf(): Uint8Array {
  const ops = Array.from({ length: 60 }, (_, i) => `0 0 1 rg ${20 + i * 4} ${20 + i * 12} 5 5 re f`).join("\n");
  const objects = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 800] /Contents 4 0 R >>",
    `<< /Length ${ops.length} >>\nstream\n${ops}\nendstream`,
  ];
  let out = "%PDF-1.4\n";
  const offsets: number[] = [];
  objects.forEach((o, i) => {
    offsets.push(out.length);
    out += `${i + 1} 0 obj\n${o}\nendobj\n`;
  });
  const xref = out.length;
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n${offsets.map((o) => `${String(o).padStart(10, "0")} 00000 n \n`).join("")}`;
  out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return new TextEncoder().encode(out);
}

const windowFrame = window.requestAnimationFrame;
afterEach(() => {
  window.requestAnimationFrame = windowFrame;
});

async function openTiny() {
  const lib = await import("pdfjs-dist/legacy/build/pdf.mjs");
  // PDF.js parses on this thread when its worker code is already loaded here.
  // @ts-expect-error The worker's build comes without types.
  (globalThis as { pdfjsWorker?: unknown }).pdfjsWorker = await import("pdfjs-dist/legacy/build/pdf.worker.mjs");
  const task = lib.getDocument({ data: tinyPdf(), isEvalSupported: false });
  const page = (await (await task.promise).getPage(1)) as unknown as PdfPageProxy;
  const viewport = page.getViewport({ scale: 1 });
  const canvas = document.createElement("canvas");
  canvas.width = viewport.width;
  canvas.height = viewport.height;
  return { task, page, params: { canvasContext: canvas.getContext("2d")!, canvas, viewport } };
}

describe("renderOffView", () => {
  it("draws a page to its end without waiting for a frame of the view", async () => {
    const { task, page, params } = await openTiny();
    // Frames that come, late, as on the software renderer: a render that waited for them counts here.
    let frames = 0;
    window.requestAnimationFrame = (run) => {
      frames += 1;
      return setTimeout(() => run(performance.now()), 0) as unknown as number;
    };
    await renderOffView(page, params).promise;
    expect(frames).toBe(0);
    await task.destroy();
  });

  it("ends as cancelled when cancelled before its first slice", async () => {
    const { task, page, params } = await openTiny();
    const render = renderOffView(page, params);
    render.cancel();
    await expect(render.promise).rejects.toMatchObject({ name: "RenderingCancelledException" });
    await task.destroy();
  });
});
