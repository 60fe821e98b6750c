// Which pages of an opened document are rendered, at which sharpness, and
// which rendered pages are given up, under one pixel budget per document.
import { isRenderCancelled, type PdfPageSize } from "./client";

export const DOCUMENT_BUDGET = 64_000_000;
export const MAX_SIDE = 8192;
export const MIN_RENDER_PIXELS = 45_000;
export const PAGE_LIMIT = 16_000_000;
const SHRINK = 0.999999;

/** The little of PDF.js and the DOM the cache needs; tests give a fake. */
export type RasterPage = {
  getViewport: (p: { scale: number }) => { width: number; height: number };
  render: (p: { canvasContext: CanvasRenderingContext2D; canvas: HTMLCanvasElement; viewport: { width: number; height: number } }) => {
    promise: Promise<unknown>;
    cancel: () => void;
  };
  /** Drops what the library keeps of the page's last drawing; false while it still draws. */
  cleanup?: () => boolean;
};
export type RasterSource = { numPages: number; getPage: (pageNumber: number) => Promise<RasterPage> };
export type RasterHost = {
  createCanvas: (width: number, height: number) => HTMLCanvasElement;
  isAttached: (canvas: HTMLCanvasElement) => boolean;
  requestFrame: (fn: () => void) => number;
  cancelFrame: (handle: number) => void;
  /** Runs `fn` once the next frame has been painted; answers a cancel. Without it the next job starts at once. */
  afterPaint?: (fn: () => void) => () => void;
};

export type PdfRaster = Readonly<{ canvas: HTMLCanvasElement; zoom: number; pixelRatio: number }>;

type Entry = {
  raster: PdfRaster;
  key: string;
  scale: number;
  pixels: number;
  limit: number;
  epoch: number;
  lastUse: number;
};

type Job = {
  page: number;
  key: string;
  zoom: number;
  ratio: number;
  cancelled: boolean;
  task: { cancel: () => void } | null;
  canvas: HTMLCanvasElement | null;
  pixels: number;
};

export type RasterPlan = { scale: number; width: number; height: number; pixels: number };

/** The render plan of a page of `size` (points at scale 1) within `limit` pixels. */
export function planRaster(size: PdfPageSize, zoom: number, ratio: number, limit: number, viewport?: (scale: number) => { width: number; height: number }): RasterPlan {
  const w = size.width;
  const h = size.height;
  if (!(Number.isFinite(zoom) && Number.isFinite(ratio) && Number.isFinite(w) && Number.isFinite(h)) || zoom <= 0 || ratio <= 0 || w <= 0 || h <= 0 || limit <= 0) {
    throw new Error("Invalid PDF raster dimensions or scale");
  }
  const view = viewport ?? ((s: number) => ({ width: w * s, height: h * s }));
  let scale = Math.min(zoom * ratio, Math.sqrt(limit) / Math.sqrt(w) / Math.sqrt(h), MAX_SIDE / w, MAX_SIDE / h, limit / w, limit / h);
  for (let i = 0; i < 64; i++) {
    const v = view(scale);
    const width = Math.max(1, Math.floor(v.width));
    const height = Math.max(1, Math.floor(v.height));
    const pixels = width * height;
    if (pixels <= limit && width <= MAX_SIDE && height <= MAX_SIDE) return { scale, width, height, pixels };
    scale *= SHRINK * Math.min(Math.sqrt(limit / pixels), MAX_SIDE / width, MAX_SIDE / height);
  }
  throw new Error("Invalid PDF raster dimensions or scale");
}

export function browserRasterHost(): RasterHost {
  return {
    createCanvas: (width, height) => {
      const c = document.createElement("canvas");
      c.width = width;
      c.height = height;
      return c;
    },
    isAttached: (canvas) => canvas.isConnected,
    requestFrame: (fn) => requestAnimationFrame(fn),
    cancelFrame: (h) => cancelAnimationFrame(h),
    afterPaint: (fn) => {
      let timer: ReturnType<typeof setTimeout> | undefined;
      const frame = requestAnimationFrame(() => {
        timer = setTimeout(fn, 0);
      });
      return () => {
        cancelAnimationFrame(frame);
        clearTimeout(timer);
      };
    },
  };
}

export class PdfRasterCache {
  private entries = new Map<number, Entry>();
  private failed = new Map<number, string>();
  private blocked = new Map<number, { key: string; epoch: number }>();
  private retired: { canvas: HTMLCanvasElement; pixels: number }[] = [];
  private visible = new Set<number>();
  private protectedSet = new Set<number>();
  private active = new Set<number>();
  private priority: number[] = [];
  private rank = new Map<number, number>();
  private zoom = 1;
  private ratio = 1;
  private key = "1:1";
  private job: Job | null = null;
  private inUse = 0;
  private useCounter = 0;
  private epoch = 0;
  private destroyed = false;
  private listeners = new Map<number, Set<() => void>>();
  private frame: number | null = null;
  private nextJob: (() => void) | null = null;
  private pages = new Map<number, Promise<RasterPage>>();
  private onError: (page: number, failure: unknown) => void = () => {};
  private readonly pageCount: number;

  constructor(
    private readonly source: RasterSource,
    private readonly sizes: readonly PdfPageSize[],
    private readonly host: RasterHost = browserRasterHost(),
  ) {
    this.pageCount = Math.min(source.numPages, sizes.length);
  }

  /** The pixels the document holds now, retired canvases included. */
  get pixelsInUse(): number {
    return this.inUse;
  }

  getSnapshot(page: number): PdfRaster | undefined {
    if (this.destroyed) return undefined;
    return this.entries.get(page)?.raster;
  }

  subscribe(page: number, listener: () => void): () => void {
    let set = this.listeners.get(page);
    if (!set) this.listeners.set(page, (set = new Set()));
    set.add(listener);
    return () => {
      set.delete(listener);
    };
  }

  private tell(page: number): void {
    for (const l of [...(this.listeners.get(page) ?? [])]) l();
  }

  private valid(page: number): boolean {
    return Number.isInteger(page) && page >= 0 && page < this.pageCount;
  }

  planRasters(visible: readonly number[], prefetch: readonly number[], pinned: number | null, zoom: number, ratio: number, onError: (page: number, failure: unknown) => void): void {
    if (this.destroyed) return;
    this.onError = onError;
    const list: number[] = [];
    const seen = new Set<number>();
    const add = (p: number) => {
      if (this.valid(p) && !seen.has(p)) {
        seen.add(p);
        list.push(p);
      }
    };
    visible.forEach(add);
    if (pinned !== null) add(pinned);
    prefetch.forEach(add);
    const vis = new Set(visible.filter((p) => this.valid(p)));
    const prot = new Set(vis);
    if (pinned !== null && this.valid(pinned)) prot.add(pinned);
    if (!sameSet(prot, this.protectedSet)) this.epoch++;
    if (!sameList(list, this.priority)) this.epoch++;
    this.visible = vis;
    this.protectedSet = prot;
    this.priority = list;
    this.active = seen;
    this.rank = new Map(list.map((p, i) => [p, i]));
    this.zoom = zoom;
    this.ratio = ratio;
    this.key = `${zoom}:${ratio}`;
    for (let i = list.length - 1; i >= 0; i--) {
      const e = this.entries.get(list[i]);
      if (e) e.lastUse = ++this.useCounter;
    }
    const job = this.job;
    if (job) {
      const someVisibleNeedsWork = [...this.visible].some((p) => this.needsWork(p, false));
      if (job.key !== this.key || !this.active.has(job.page) || (!this.visible.has(job.page) && someVisibleNeedsWork)) this.cancelJob();
    }
    this.reclaim();
    this.pump();
  }

  private limitOf(page: number): number {
    if (!this.protectedSet.has(page)) return PAGE_LIMIT;
    return Math.min(PAGE_LIMIT, Math.max(1, Math.floor(DOCUMENT_BUDGET / (this.protectedSet.size + 1))));
  }

  private needsWork(page: number, forQueue: boolean): boolean {
    const e = this.entries.get(page);
    if (e && e.scale >= this.zoom * this.ratio) return false;
    if (e && e.key === this.key && (e.limit >= this.limitOf(page) || e.epoch === this.epoch)) return false;
    if (this.failed.get(page) === this.key) return false;
    if (forQueue) {
      const b = this.blocked.get(page);
      if (b && b.key === this.key && b.epoch === this.epoch) return false;
    }
    return true;
  }

  private pump(): void {
    if (this.destroyed || this.job) return;
    const page = this.priority.find((p) => this.needsWork(p, true));
    if (page === undefined) return;
    const job: Job = { page, key: this.key, zoom: this.zoom, ratio: this.ratio, cancelled: false, task: null, canvas: null, pixels: 0 };
    this.job = job;
    void this.render(job);
  }

  private current(job: Job): boolean {
    return !this.destroyed && !job.cancelled && this.job === job && job.key === this.key && this.active.has(job.page);
  }

  private fetchPage(page: number): Promise<RasterPage> {
    let p = this.pages.get(page);
    if (!p) {
      p = this.source.getPage(page + 1);
      this.pages.set(page, p);
      p.catch(() => this.pages.delete(page));
    }
    return p;
  }

  private async render(job: Job): Promise<void> {
    const page = job.page;
    let stored = false;
    try {
      const proxy = await this.fetchPage(page);
      if (!this.current(job)) return;
      const size = this.sizes[page];
      const view = (s: number) => proxy.getViewport({ scale: s });
      const limit = this.limitOf(page);
      let plan = planRaster(size, job.zoom, job.ratio, limit, view);
      const existing = this.entries.get(page);
      const admit = (lim: number) => {
        if (existing) Object.assign(existing, { key: job.key, limit: lim, epoch: this.epoch });
      };
      if (existing && existing.raster.canvas.width >= plan.width && existing.raster.canvas.height >= plan.height) {
        admit(limit);
        return;
      }
      const need = Math.max(plan.pixels, MIN_RENDER_PIXELS);
      const room = this.makeRoom(job, need);
      if (!this.current(job)) return;
      const free = DOCUMENT_BUDGET - this.inUse;
      if (free < MIN_RENDER_PIXELS || free < Math.min(need, room) || (!this.protectedSet.has(page) && room < need)) {
        this.blocked.set(page, { key: job.key, epoch: this.epoch });
        return;
      }
      const admitted = Math.min(limit, free);
      if (plan.pixels > free) {
        plan = planRaster(size, job.zoom, job.ratio, admitted, view);
        if (existing && existing.raster.canvas.width >= plan.width && existing.raster.canvas.height >= plan.height) {
          admit(admitted);
          return;
        }
      }
      this.inUse += need;
      job.pixels = need;
      const canvas = this.host.createCanvas(plan.width, plan.height);
      job.canvas = canvas;
      this.inUse += plan.pixels - need;
      job.pixels = plan.pixels;
      const context = canvas.getContext("2d") as CanvasRenderingContext2D;
      const epochBefore = this.epoch;
      const task = proxy.render({ canvasContext: context, canvas, viewport: view(plan.scale) });
      job.task = task;
      if (job.cancelled) task.cancel();
      await task.promise;
      if (!this.current(job)) return;
      const old = this.entries.get(page);
      this.entries.set(page, {
        raster: Object.freeze({ canvas, zoom: job.zoom, pixelRatio: plan.scale / job.zoom }),
        key: job.key,
        scale: plan.scale,
        pixels: plan.pixels,
        limit: admitted,
        epoch: epochBefore,
        lastUse: ++this.useCounter,
      });
      stored = true;
      this.failed.delete(page);
      this.blocked.delete(page);
      if (old) this.retired.push({ canvas: old.raster.canvas, pixels: old.pixels });
      this.tell(page);
    } catch (failure) {
      if (this.current(job)) {
        this.failed.set(page, job.key);
        if (!isRenderCancelled(failure)) this.onError(page, failure);
      }
    } finally {
      if (!stored && job.canvas) this.release(job.canvas, job.pixels);
      if (this.job === job) this.job = null;
      if (!this.destroyed) {
        this.reclaim();
        // A stored raster is shown before the next page's drawing takes the
        // main thread.
        if (stored && this.host.afterPaint) this.pumpAfterPaint();
        else this.pump();
      }
    }
  }

  private pumpAfterPaint(): void {
    if (this.nextJob || !this.host.afterPaint) return;
    this.nextJob = this.host.afterPaint(() => {
      this.nextJob = null;
      if (!this.destroyed) this.pump();
    });
  }

  private makeRoom(job: Job, need: number): number {
    const page = job.page;
    let room = DOCUMENT_BUDGET - this.inUse + this.retired.reduce((s, r) => s + r.pixels, 0);
    const myRank = this.rank.get(page) ?? Infinity;
    const candidates = () =>
      [...this.entries.entries()].filter(([p]) => p !== page && !this.protectedSet.has(p) && (this.rank.get(p) ?? Infinity) > myRank);
    const reclaimable = room + candidates().reduce((s, [, e]) => s + e.pixels, 0);
    if (!this.protectedSet.has(page) && need > reclaimable) return room;
    const order = candidates().sort((a, b) => a[1].lastUse - b[1].lastUse);
    for (const [p, e] of order) {
      if (room >= Math.min(need, reclaimable) || !this.current(job)) break;
      this.entries.delete(p);
      this.retired.push({ canvas: e.raster.canvas, pixels: e.pixels });
      void this.pages.get(p)?.then((proxy) => proxy.cleanup?.());
      room += e.pixels;
      this.tell(p);
      this.reclaim();
    }
    return room;
  }

  private cancelJob(): void {
    const job = this.job;
    if (!job) return;
    job.cancelled = true;
    if (job.task) job.task.cancel();
    else this.job = null;
  }

  private release(canvas: HTMLCanvasElement, pixels: number): void {
    canvas.width = 0;
    canvas.height = 0;
    this.inUse -= pixels;
    this.epoch++;
  }

  private reclaim(): void {
    if (this.retired.length === 0) return;
    const still: typeof this.retired = [];
    for (const r of this.retired) {
      if (this.host.isAttached(r.canvas)) still.push(r);
      else this.release(r.canvas, r.pixels);
    }
    this.retired = still;
    if (still.length > 0 && this.frame === null && !this.destroyed) {
      this.frame = this.host.requestFrame(() => {
        this.frame = null;
        this.reclaim();
        this.pump();
      });
    }
  }

  destroy(): void {
    if (this.destroyed) return;
    this.destroyed = true;
    this.cancelJob();
    if (this.frame !== null) this.host.cancelFrame(this.frame);
    this.frame = null;
    this.nextJob?.();
    this.nextJob = null;
    const had = [...this.entries.keys()];
    for (const p of had) this.tell(p);
    for (const e of this.entries.values()) this.release(e.raster.canvas, e.pixels);
    for (const r of this.retired) this.release(r.canvas, r.pixels);
    this.entries.clear();
    this.retired = [];
    this.failed.clear();
    this.blocked.clear();
    this.listeners.clear();
    this.pages.clear();
    this.job = null;
  }
}

function sameSet(a: Set<number>, b: Set<number>): boolean {
  if (a.size !== b.size) return false;
  for (const x of a) if (!b.has(x)) return false;
  return true;
}

function sameList(a: readonly number[], b: readonly number[]): boolean {
  return a.length === b.length && a.every((x, i) => x === b[i]);
}
