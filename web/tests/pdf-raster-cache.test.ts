import { describe, expect, it } from "vitest";
import { DOCUMENT_BUDGET, MAX_SIDE, PdfRasterCache, planRaster } from "@/features/pdf/raster-cache";
import { A4, FakePdf, FakeRasterHost, type FakeCanvas } from "@/test-kit/fake-pdf";

async function idle(rounds = 20): Promise<void> {
  for (let i = 0; i < rounds; i++) await new Promise((r) => setTimeout(r, 0));
}

function setup(sizes: { width: number; height: number }[]) {
  const pdf = new FakePdf(sizes);
  const host = new FakeRasterHost();
  const cache = new PdfRasterCache(pdf, sizes, host);
  const errors: unknown[] = [];
  const plan = (visible: number[], prefetch: number[] = [], pinned: number | null = null, zoom = 1, ratio = 1) =>
    cache.planRasters(visible, prefetch, pinned, zoom, ratio, (_p, e) => errors.push(e));
  // What is on screen stays attached; everything else is detached.
  const attach = (pages: number[]) => {
    for (const c of host.canvases) c.attached = false;
    for (const p of pages) {
      const r = cache.getSnapshot(p);
      if (r) (r.canvas as FakeCanvas).attached = true;
    }
  };
  return { pdf, host, cache, plan, attach, errors };
}

describe("the raster plan", () => {
  it("keeps a very wide page within the side limit", () => {
    const p = planRaster({ width: 20_000, height: 100 }, 1, 2, 16_000_000);
    expect(p.width).toBeLessThanOrEqual(MAX_SIDE);
    expect(p.height).toBeGreaterThanOrEqual(1);
  });

  it("refuses sizes and scales that are not finite and above zero", () => {
    for (const [w, h, z] of [
      [0, 10, 1],
      [10, 10, Number.NaN],
      [10, Number.POSITIVE_INFINITY, 1],
      [10, 10, -1],
    ]) {
      expect(() => planRaster({ width: w, height: h }, z, 1, 1000)).toThrow("Invalid PDF raster dimensions or scale");
    }
  });
});

describe("PdfRasterCache", () => {
  it("keeps 200 pages at zoom 3 within the document budget through a scroll and back", async () => {
    const { cache, plan, attach, host, errors } = setup(Array.from({ length: 200 }, () => A4));
    let peak = 0;
    const step = async (first: number) => {
      const visible = [first, first + 1].filter((p) => p < 200);
      const prefetch = [first + 2, first + 3, first + 4, first + 5, first - 1].filter((p) => p >= 0 && p < 200);
      plan(visible, prefetch, null, 3, 1);
      for (let i = 0; i < 10; i++) {
        await idle(2);
        attach(visible);
        host.runFrames();
        peak = Math.max(peak, cache.pixelsInUse, host.livePixels());
      }
    };
    for (let first = 0; first < 200; first += 7) await step(first);
    for (let first = 196; first >= 0; first -= 13) await step(first);
    expect(peak).toBeGreaterThan(0);
    expect(peak).toBeLessThanOrEqual(DOCUMENT_BUDGET);
    expect(errors).toEqual([]);
    expect(cache.getSnapshot(0)).toBeDefined();
    expect(cache.getSnapshot(1)).toBeDefined();
  });

  it("lets the library drop its drawing data of evicted pages only", async () => {
    const { pdf, cache, plan, attach, host } = setup(Array.from({ length: 40 }, () => A4));
    const held = new Set<number>();
    for (let first = 0; first < 40; first += 2) {
      plan([first, first + 1].filter((p) => p < 40), [first + 2, first + 3].filter((p) => p < 40), null, 3, 1);
      await idle(10);
      attach([first, first + 1]);
      host.runFrames();
      for (let p = 0; p < 40; p++) if (cache.getSnapshot(p)) held.add(p);
    }
    const cleanedSinceRender = new Set<number>();
    for (const { page, step } of pdf.log) {
      if (step === "render") cleanedSinceRender.delete(page);
      else cleanedSinceRender.add(page);
    }
    const evicted = [...held].filter((p) => !cache.getSnapshot(p));
    expect(evicted.length).toBeGreaterThan(0);
    for (const p of evicted) expect(cleanedSinceRender.has(p), `page ${p} was evicted`).toBe(true);
    for (let p = 0; p < 40; p++) if (cache.getSnapshot(p)) expect(cleanedSinceRender.has(p), `page ${p} holds a raster`).toBe(false);
  });

  it("renders a 20,000 × 100 pt page at most 8192 pixels wide", async () => {
    const { cache, plan } = setup([{ width: 20_000, height: 100 }]);
    plan([0], [], null, 1, 2);
    await idle();
    expect(cache.getSnapshot(0)!.canvas.width).toBeLessThanOrEqual(8192);
  });

  it.each([
    [3, 16_000_000],
    [7, 8_000_000],
  ])("gives each of %i visible pages up to %i pixels", async (count, limit) => {
    const { cache, plan } = setup(Array.from({ length: count }, () => A4));
    plan(
      Array.from({ length: count }, (_, i) => i),
      [],
      null,
      20,
      1,
    );
    await idle(40);
    for (let i = 0; i < count; i++) {
      const c = cache.getSnapshot(i)!.canvas;
      expect(c.width * c.height).toBeLessThanOrEqual(limit);
      expect(c.width * c.height).toBeGreaterThan(limit * 0.99);
    }
    expect(cache.pixelsInUse).toBeLessThanOrEqual(DOCUMENT_BUDGET);
  });

  it("does not retry a failed render at the same zoom, but does at another", async () => {
    const { pdf, plan, cache, errors } = setup([A4]);
    pdf.failNext.add(0);
    plan([0], [], null, 1);
    await idle();
    expect(errors).toHaveLength(1);
    plan([0], [], null, 1);
    await idle();
    expect(pdf.renders).toHaveLength(1);
    plan([0], [], null, 1.25);
    await idle();
    expect(pdf.renders).toHaveLength(2);
    expect(cache.getSnapshot(0)).toBeDefined();
  });

  it("keeps a zoom-2 raster when the zoom goes down to 1.5", async () => {
    const { pdf, plan, cache } = setup([A4]);
    plan([0], [], null, 2);
    await idle();
    const first = cache.getSnapshot(0);
    plan([0], [], null, 1.5);
    await idle();
    expect(pdf.renders).toHaveLength(1);
    expect(cache.getSnapshot(0)).toBe(first);
  });

  it("leaves a prefetch blocked that would evict a visible page, until the visible pages change", async () => {
    const { pdf, plan, cache, attach } = setup(Array.from({ length: 6 }, () => A4));
    // Three visible pages at 16 M each, then a prefetch of 16 M: the budget is full.
    plan([0, 1, 2], [3, 4], null, 20);
    await idle(40);
    attach([0, 1, 2, 3]);
    expect(cache.getSnapshot(3)).toBeDefined();
    expect(cache.getSnapshot(4)).toBeUndefined();
    const before = pdf.renders.length;
    plan([0, 1, 2], [3, 4], null, 20);
    await idle();
    expect(pdf.renders.length).toBe(before);
    expect(cache.getSnapshot(4)).toBeUndefined();
    // Page 0 leaves the view: it is no longer protected, and page 4 gets its room.
    plan([1, 2], [4, 3], null, 20);
    attach([1, 2]);
    await idle(40);
    expect(cache.getSnapshot(4)).toBeDefined();
    for (const p of [1, 2]) expect(cache.getSnapshot(p)).toBeDefined();
    expect(cache.pixelsInUse).toBeLessThanOrEqual(DOCUMENT_BUDGET);
  });

  it("never evicts visible or pinned pages, and tells every listener on destroy", async () => {
    const { plan, cache, attach } = setup(Array.from({ length: 12 }, () => A4));
    plan([0, 1], [2, 3, 4, 5, 6, 7, 8, 9, 10, 11], 11, 20);
    await idle(80);
    attach([0, 1, 11]);
    for (const p of [0, 1, 11]) expect(cache.getSnapshot(p)).toBeDefined();
    const told: number[] = [];
    for (const p of [0, 1, 11]) cache.subscribe(p, () => told.push(p));
    cache.destroy();
    expect(told.sort((a, b) => a - b)).toEqual([0, 1, 11]);
    expect(cache.getSnapshot(0)).toBeUndefined();
    expect(cache.pixelsInUse).toBe(0);
  });
});

describe("PdfRasterCache with a host that reports paints", () => {
  it("starts the next page only after a stored raster had a frame painted", async () => {
    const sizes = [A4, A4, A4];
    const pdf = new FakePdf(sizes);
    const painted: (() => void)[] = [];
    const host = Object.assign(new FakeRasterHost(), {
      afterPaint: (fn: () => void) => {
        painted.push(fn);
        return () => painted.splice(painted.indexOf(fn), 1);
      },
    });
    const cache = new PdfRasterCache(pdf, sizes, host);
    cache.planRasters([0], [1, 2], null, 1, 1, () => {});
    await idle();
    expect(cache.getSnapshot(0)).toBeDefined();
    expect(pdf.renders.map((r) => r.page)).toEqual([0]);
    painted.shift()!();
    await idle();
    expect(pdf.renders.map((r) => r.page)).toEqual([0, 1]);

    // Destroying cancels the wait: nothing more is drawn.
    cache.destroy();
    expect(painted).toEqual([]);
  });
});
