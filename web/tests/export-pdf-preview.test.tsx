import "vitest-canvas-mock";
import { act } from "react";
import { I18nextProvider } from "react-i18next";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { ExportPreview } from "@/features/export/preview";
import { dropAhead, openAhead } from "@/features/export/preview-ahead";
import { pdfLibrary } from "@/features/pdf/client";
import { i18n } from "@/lib/i18n";
import { type Mounted, mount, settle, settleUntil } from "./render";

const realLoad = pdfLibrary.load;

// A PDF of `pages` pages; with `held`, each render after the first waits until the test finishes it.
function fakePdf(pages: number, sizes: Record<number, { width: number; height: number }> = {}, held = false) {
  const rendered: number[] = [];
  const waiting: (() => void)[] = [];
  const size = (n: number) => sizes[n] ?? { width: 600, height: 800 };
  const doc = {
    numPages: pages,
    getPage: async (n: number) => ({
      getViewport: ({ scale }: { scale: number }) => ({ width: size(n).width * scale, height: size(n).height * scale }),
      render: () => {
        rendered.push(n);
        const promise = new Promise<void>((resolve) => (held && n !== 1 ? waiting.push(resolve) : resolve()));
        return { promise, cancel: () => {} };
      },
    }),
  };
  let destroyed = false;
  let opens = 0;
  let closes = 0;
  pdfLibrary.load = async () =>
    ({
      GlobalWorkerOptions: { workerSrc: "" },
      PDFWorker: class {
        destroy() {}
      },
      getDocument: () => {
        opens += 1;
        return {
          promise: Promise.resolve(doc),
          destroy: async () => {
            destroyed = true;
            closes += 1;
          },
        };
      },
    }) as never;
  return { rendered, finish: () => waiting.shift()?.(), destroyed: () => destroyed, opens: () => opens, closes: () => closes };
}

// The intersection observer of the test document: the test says which figures are near the view.
type Watcher = { callback: IntersectionObserverCallback; watched: Set<Element>; options?: IntersectionObserverInit };
let watchers: Watcher[] = [];

class FakeIntersectionObserver {
  private readonly watcher: Watcher;
  constructor(callback: IntersectionObserverCallback, options?: IntersectionObserverInit) {
    this.watcher = { callback, watched: new Set(), options };
    watchers.push(this.watcher);
  }
  observe(el: Element) {
    this.watcher.watched.add(el);
  }
  unobserve(el: Element) {
    this.watcher.watched.delete(el);
  }
  disconnect() {
    this.watcher.watched.clear();
  }
}

async function scrollTo(view: Mounted, pages: number[], leaving: number[] = []) {
  const figure = (n: number) => view.host.querySelector(`figure[data-preview-page="${n}"]`)!;
  for (const w of watchers) {
    const entries = [...pages.map((n) => [n, true] as const), ...leaving.map((n) => [n, false] as const)]
      .filter(([n]) => w.watched.has(figure(n)))
      .map(([n, isIntersecting]) => ({ target: figure(n), isIntersecting }) as unknown as IntersectionObserverEntry);
    if (entries.length) w.callback(entries, w as unknown as IntersectionObserver);
  }
  await settle();
}

function drawnPages(view: Mounted): number[] {
  return [...view.host.querySelectorAll("figure[data-preview-drawn]")].map((f) => Number(f.getAttribute("data-preview-page")));
}

// A new render's preview, given to the mounted tree in place of the former one.
const show = (bytes: Uint8Array) => (
  <I18nextProvider i18n={i18n}>
    <ExportPreview source={{ kind: "pdf", bytes }} />
  </I18nextProvider>
);

let view: Mounted | null = null;

beforeEach(() => {
  watchers = [];
  (globalThis as { IntersectionObserver?: unknown }).IntersectionObserver = FakeIntersectionObserver;
});

afterEach(() => {
  view?.unmount();
  view = null;
  pdfLibrary.load = realLoad;
  delete (globalThis as { IntersectionObserver?: unknown }).IntersectionObserver;
});

describe("the PDF preview", () => {
  it("shows a figure for every page at once, draws the first, then those in view, then the others in order", async () => {
    const pdf = fakePdf(6);
    view = mount(<ExportPreview source={{ kind: "pdf", bytes: new Uint8Array([1, 2, 3]) }} />);
    await settle();
    const figures = [...view.host.querySelectorAll("figure[data-preview-page]")];
    expect(figures.map((f) => f.querySelector("figcaption")?.textContent)).toEqual([1, 2, 3, 4, 5, 6].map((n) => `Page ${n} of 6`));
    // Until the observer tells what is in view, only the first page.
    expect(drawnPages(view)).toEqual([1]);
    // The root of the watch is the preview's own scrolling area.
    expect(watchers[0].options?.root).toBe(view.host.querySelector('[data-preview-kind="pdf"]'));
    await scrollTo(view, [4, 5], [2, 3, 6]);
    expect(pdf.rendered).toEqual([1, 4, 5, 2, 3, 6]);
    expect(drawnPages(view)).toEqual([1, 2, 3, 4, 5, 6]);
    // Scrolling back draws nothing again.
    await scrollTo(view, [1, 2, 3]);
    expect(pdf.rendered).toHaveLength(6);
  });

  it("draws a page scrolled into view before the pages still waiting", async () => {
    const pdf = fakePdf(8, {}, true);
    view = mount(<ExportPreview source={{ kind: "pdf", bytes: new Uint8Array([1]) }} />);
    await settle();
    await scrollTo(view, [2], [3, 4, 5, 6, 7, 8]);
    expect(pdf.rendered).toEqual([1, 2]);
    pdf.finish();
    await settle();
    expect(pdf.rendered).toEqual([1, 2, 3]);
    // The reader jumps to page 7 while page 3 is drawn.
    await scrollTo(view, [7], [2]);
    pdf.finish();
    await settle();
    expect(pdf.rendered).toEqual([1, 2, 3, 7]);
    for (let i = 0; i < 5; i++) {
      pdf.finish();
      await settle();
    }
    expect(pdf.rendered).toEqual([1, 2, 3, 7, 4, 5, 6, 8]);
    expect(drawnPages(view)).toEqual([1, 2, 3, 4, 5, 6, 7, 8]);
  });

  it("keeps a page that was drawn at its own size, and an undrawn one at the first page's", async () => {
    fakePdf(3, { 3: { width: 800, height: 600 } });
    view = mount(<ExportPreview source={{ kind: "pdf", bytes: new Uint8Array([1]) }} />);
    await settle();
    const canvas = (n: number) => view!.host.querySelector<HTMLElement>(`figure[data-preview-page="${n}"] > :first-child`)!;
    const ratio = (c: HTMLElement) => parseFloat(c.style.width) / parseFloat(c.style.height);
    expect(ratio(canvas(3))).toBeCloseTo(600 / 800);
    // Only drawn pages hold a canvas.
    expect(view.host.querySelectorAll("canvas")).toHaveLength(1);
    await scrollTo(view, [3]);
    expect(canvas(3).tagName).toBe("CANVAS");
    expect(ratio(canvas(3))).toBeCloseTo(800 / 600);
    expect(ratio(canvas(2))).toBeCloseTo(600 / 800);
  });

  it("draws every page without an intersection observer", async () => {
    delete (globalThis as { IntersectionObserver?: unknown }).IntersectionObserver;
    const pdf = fakePdf(4);
    view = mount(<ExportPreview source={{ kind: "pdf", bytes: new Uint8Array([1]) }} />);
    await settle(10);
    expect(drawnPages(view)).toEqual([1, 2, 3, 4]);
    expect(pdf.rendered).toEqual([1, 2, 3, 4]);
  });

  it("stops watching and lets the document go when it is replaced", async () => {
    const pdf = fakePdf(3);
    view = mount(<ExportPreview source={{ kind: "pdf", bytes: new Uint8Array([1]) }} />);
    await settle();
    view.unmount();
    view = null;
    expect(pdf.destroyed()).toBe(true);
    expect(watchers.every((w) => w.watched.size === 0)).toBe(true);
  });

  it.each([
    ["read down to its last page", 900],
    ["read from its start", 0],
  ])("reads a new render from its start when the former one was %s", async (_, offset) => {
    fakePdf(3);
    view = mount(<ExportPreview source={{ kind: "pdf", bytes: new Uint8Array([1]) }} />);
    await settle();
    const scroller = view.host.querySelector<HTMLElement>('[data-preview-kind="pdf"]')!;
    await settleUntil(() => scroller.scrollTop === 0);
    scroller.scrollTop = offset;
    const former = view.host.querySelector("figure[data-preview-page]");
    act(() => view!.root.render(show(new Uint8Array([2]))));
    await settleUntil(() => view!.host.querySelector("figure[data-preview-page]") !== former && scroller.scrollTop === 0);
    expect(view.host.querySelector("figure[data-preview-page]")).not.toBe(former);
    expect(scroller.scrollTop).toBe(0);
    expect([...view.host.querySelectorAll("figcaption")].map((c) => c.textContent)).toEqual(["Page 1 of 3", "Page 2 of 3", "Page 3 of 3"]);
  });

  it("keeps the former render's document open until the new first page replaces its pages", async () => {
    // Two documents of two pages; the second one's first page waits until the test lets it finish.
    const documents: { destroyed: boolean; finish: () => void }[] = [];
    pdfLibrary.load = async () =>
      ({
        GlobalWorkerOptions: { workerSrc: "" },
        PDFWorker: class {
          destroy() {}
        },
        getDocument: () => {
          const entry = { destroyed: false, finish: () => {} };
          const held = documents.length > 0;
          documents.push(entry);
          const doc = {
            numPages: 2,
            getPage: async () => ({
              getViewport: ({ scale }: { scale: number }) => ({ width: 600 * scale, height: 800 * scale }),
              render: () => ({
                promise: new Promise<void>((resolve) => (held ? (entry.finish = resolve) : resolve())),
                cancel: () => {},
              }),
            }),
          };
          return {
            promise: Promise.resolve(doc),
            destroy: async () => {
              entry.destroyed = true;
            },
          };
        },
      }) as never;
    view = mount(<ExportPreview source={{ kind: "pdf", bytes: new Uint8Array([1]) }} />);
    await settle();
    const former = [...view.host.querySelectorAll("figure[data-preview-page]")];
    expect(former).toHaveLength(2);
    act(() => view!.root.render(show(new Uint8Array([2]))));
    await settle();
    expect(documents).toHaveLength(2);
    // The former pages are still shown, and their document still open.
    expect([...view.host.querySelectorAll("figure[data-preview-page]")]).toEqual(former);
    expect(documents.map((d) => d.destroyed)).toEqual([false, false]);
    documents[1].finish();
    await settle();
    expect(view.host.querySelectorAll("figure[data-preview-page]")[0]).not.toBe(former[0]);
    expect(documents.map((d) => d.destroyed)).toEqual([true, false]);
    view.unmount();
    view = null;
    expect(documents.map((d) => d.destroyed)).toEqual([true, true]);
  });

  // What the reader sees of one render: the captions, the pages drawn in
  // their order, and each page's size.
  async function seen(pages: number, sizes: Record<number, { width: number; height: number }>, ahead: boolean) {
    const pdf = fakePdf(pages, sizes);
    const bytes = new Uint8Array([pages]);
    if (ahead) openAhead(bytes);
    view = mount(<ExportPreview source={{ kind: "pdf", bytes }} />);
    await settle();
    await scrollTo(view, [pages], []);
    await scrollTo(view, [2]);
    const figures = [...view.host.querySelectorAll("figure[data-preview-page]")];
    const out = {
      captions: figures.map((f) => f.querySelector("figcaption")?.textContent),
      order: [...pdf.rendered],
      sizes: figures.map((f) => `${(f.firstElementChild as HTMLElement).style.width}×${(f.firstElementChild as HTMLElement).style.height}`),
      opens: pdf.opens(),
    };
    view.unmount();
    view = null;
    return out;
  }

  it.each([
    ["one page", 1, {}],
    ["four pages", 4, {}],
    ["seven pages, one of them landscape", 7, { 5: { width: 800, height: 600 } }],
    ["three pages, the first one small", 3, { 1: { width: 300, height: 400 } }],
  ])("shows %s the same when its document was opened ahead, and opens it once", async (_, pages, sizes) => {
    const plain = await seen(pages, sizes, false);
    const ahead = await seen(pages, sizes, true);
    expect({ ...ahead, opens: 0 }).toEqual({ ...plain, opens: 0 });
    expect(plain.opens).toBe(1);
    expect(ahead.opens).toBe(1);
  });

  it("opens its own document when the one opened ahead is of other bytes, and that one is closed when not taken", async () => {
    const pdf = fakePdf(2);
    openAhead(new Uint8Array([9]));
    view = mount(<ExportPreview source={{ kind: "pdf", bytes: new Uint8Array([1]) }} />);
    await settle();
    expect(pdf.opens()).toBe(2);
    expect(drawnPages(view)).toEqual([1]);
    expect(pdf.closes()).toBe(0);
    // A newer render opened ahead closes the one no preview took.
    openAhead(new Uint8Array([10]));
    await settle();
    expect(pdf.closes()).toBe(1);
    // Leaving the dialog closes the last one.
    dropAhead();
    await settle();
    expect(pdf.closes()).toBe(2);
    view.unmount();
    view = null;
    expect(pdf.closes()).toBe(3);
  });
});
