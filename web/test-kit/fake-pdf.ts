// A stand-in for PDF.js and the canvases it draws into: pages of given
// sizes whose renders finish when the test lets them, and canvases that
// count their pixels. Nothing is drawn.
import type { RasterHost, RasterPage, RasterSource } from "@/features/pdf/raster-cache";
import type { PdfDocumentProxy, PdfLoadingTask, PdfPageProxy } from "@/features/pdf/client";

export type FakeCanvas = HTMLCanvasElement & { attached: boolean };

export class FakeRasterHost implements RasterHost {
  canvases: FakeCanvas[] = [];
  frames: (() => void)[] = [];

  createCanvas(width: number, height: number): HTMLCanvasElement {
    const c = { width, height, attached: false, getContext: () => ({}), style: {} } as unknown as FakeCanvas;
    this.canvases.push(c);
    return c;
  }
  isAttached(canvas: HTMLCanvasElement): boolean {
    return (canvas as FakeCanvas).attached;
  }
  requestFrame(fn: () => void): number {
    this.frames.push(fn);
    return this.frames.length;
  }
  cancelFrame(): void {
    this.frames = [];
  }
  runFrames(): void {
    const list = this.frames;
    this.frames = [];
    for (const f of list) f();
  }
  /** Pixels of canvases not released. */
  livePixels(): number {
    return this.canvases.reduce((s, c) => s + c.width * c.height, 0);
  }
}

export type RenderCall = { page: number; width: number; height: number; cancelled: boolean };

export class FakePdf implements RasterSource, PdfDocumentProxy {
  renders: RenderCall[] = [];
  /** Renders and clean-ups of pages (0-based), in order. */
  log: { page: number; step: "render" | "cleanup" }[] = [];
  /** Pages (0-based) whose next render fails. */
  failNext = new Set<number>();
  /** Renders wait for `release()` when set. */
  hold = false;
  private waiting: (() => void)[] = [];

  constructor(public sizes: { width: number; height: number }[]) {}

  get numPages(): number {
    return this.sizes.length;
  }

  release(): void {
    const w = this.waiting;
    this.waiting = [];
    for (const f of w) f();
  }

  async getPage(pageNumber: number): Promise<RasterPage & PdfPageProxy> {
    const index = pageNumber - 1;
    const size = this.sizes[index];
    const fake = this;
    return {
      getViewport: ({ scale }: { scale: number }) => ({ width: size.width * scale, height: size.height * scale }),
      getTextContent: async () => ({ items: [] }),
      cleanup: () => {
        fake.log.push({ page: index, step: "cleanup" });
        return true;
      },
      render: ({ viewport }: { viewport: { width: number; height: number } }) => {
        const call: RenderCall = { page: index, width: Math.floor(viewport.width), height: Math.floor(viewport.height), cancelled: false };
        fake.renders.push(call);
        fake.log.push({ page: index, step: "render" });
        const fail = fake.failNext.delete(index);
        let reject: (e: unknown) => void = () => {};
        const promise = new Promise<void>((resolve, rej) => {
          reject = rej;
          const finish = () => (fail ? rej(new Error("broken page")) : resolve());
          if (fake.hold) fake.waiting.push(finish);
          else queueMicrotask(finish);
        });
        return {
          promise,
          cancel: () => {
            call.cancelled = true;
            const e = new Error("cancelled");
            e.name = "RenderingCancelledException";
            reject(e);
          },
        };
      },
    } as unknown as RasterPage & PdfPageProxy;
  }

  loadingTask(): PdfLoadingTask & { destroyed: boolean } {
    const task = { promise: Promise.resolve(this as PdfDocumentProxy), destroyed: false, destroy: () => void (task.destroyed = true) };
    return task;
  }
}

export const A4 = { width: 595, height: 842 };
