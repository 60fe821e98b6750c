import { act, useState } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { openPdfDocument, pdfLibrary, warmPdfWorker } from "@/features/pdf/client";
import { FeedbackProvider } from "@/lib/feedback/feedback";
import { inkColourRule } from "@/features/ink/colour";
import { InkHistoryProvider } from "@/features/ink/history";
import { PdfInk } from "@/features/pdf/ink-layer";
import { i18n } from "@/lib/i18n";
import { type FakeShell, installFakeShell } from "@/test-kit/fake-shell";
import { type Mounted, mount, settle } from "./render";

const realLoad = pdfLibrary.load;

type FakeWorker = { id: number; destroyed: boolean; destroy: () => void };

function fakeLibrary() {
  const workers: FakeWorker[] = [];
  const opened: { worker: unknown; resolve: () => void }[] = [];
  const lib = {
    GlobalWorkerOptions: { workerSrc: "" },
    PDFWorker: class {
      id = workers.length;
      destroyed = false;
      constructor() {
        workers.push(this as unknown as FakeWorker);
      }
      destroy() {
        this.destroyed = true;
      }
    },
    getDocument: (params: Record<string, unknown>) => {
      let resolve = () => {};
      const promise = new Promise<{ numPages: number; getPage: () => Promise<never> }>((r) => {
        resolve = () => r({ numPages: 1, getPage: () => new Promise(() => {}) });
      });
      opened.push({ worker: params.worker, resolve });
      return { promise, destroy: () => {} };
    },
  };
  pdfLibrary.load = async () => lib as never;
  return { workers, opened };
}

afterEach(() => {
  pdfLibrary.load = realLoad;
});

describe("the shared PDF worker", () => {
  it("serves every document of the window, unless one asks for its own", async () => {
    const { workers, opened } = fakeLibrary();
    warmPdfWorker();
    await settle(1);
    expect(workers).toHaveLength(1);
    await openPdfDocument(new Uint8Array([1]));
    await openPdfDocument(new Uint8Array([2]));
    await openPdfDocument(new Uint8Array([3]), { ownWorker: true });
    expect(workers).toHaveLength(1);
    expect(opened.map((o) => o.worker)).toEqual([workers[0], workers[0], undefined]);
  });

  it("is replaced when a document is left before it opened, and kept when it had opened", async () => {
    const { workers, opened } = fakeLibrary();
    const first = await openPdfDocument(new Uint8Array([1]));
    opened[0].resolve();
    await first.promise;
    await first.destroy();
    expect(workers[0].destroyed).toBe(false);

    const second = await openPdfDocument(new Uint8Array([2]));
    await second.destroy();
    expect(workers[0].destroyed).toBe(true);

    await openPdfDocument(new Uint8Array([3]));
    expect(workers).toHaveLength(2);
    expect(opened[2].worker).toBe(workers[1]);
  });
});

describe("a sheet's ink", () => {
  let shell: FakeShell;
  let view: Mounted | undefined;
  beforeEach(async () => {
    await i18n.changeLanguage("en");
    shell = installFakeShell(["main"])
      .handle("ensure_ink_layer", ({ pdfPageIndex }) => ({ id: `ink-${pdfPageIndex}`, pageId: "p", pdfPageIndex, paperStyle: "blank", width: 100, height: 50 }))
      .handle("list_ink_strokes", () => []);
  });
  afterEach(() => {
    view?.unmount();
    view = undefined;
  });

  it("has no canvas while hidden, gives the pixels back, and is painted on a new one when shown", async () => {
    let show: (visible: boolean) => void = () => {};
    function Sheet() {
      const [visible, setVisible] = useState(true);
      show = setVisible;
      return <PdfInk pageId="p-hidden" index={0} size={{ width: 100, height: 50 }} zoom={1} visible={visible} drawing={false} tool="pen" colour="#000" strokeWidth={2} onError={() => {}} />;
    }
    view = mount(<Sheet />);
    await settle();
    const canvas = () => view!.host.querySelector<HTMLCanvasElement>("[data-ink-layer-id]")!;
    expect([canvas().width, canvas().height]).toEqual([100, 50]);
    const first = canvas();

    act(() => show(false));
    await settle();
    expect(view.host.querySelector("[data-ink-layer-id]")).toBeNull();
    expect([first.width, first.height]).toEqual([0, 0]);

    const listed = shell.callsOf("list_ink_strokes").length;
    act(() => show(true));
    await settle();
    expect(canvas()).not.toBe(first);
    expect([canvas().width, canvas().height]).toEqual([100, 50]);
    expect(shell.callsOf("list_ink_strokes")).toHaveLength(listed + 1);
  });

  it("is drawn in its stored colours while drawing too, whatever the theme", async () => {
    shell.handle("get_settings", () => ({})).handle("tablet_native_start", () => ({ state: "unavailable" })).handle("log_frontend", () => null);
    view = mount(
      <FeedbackProvider>
        <InkHistoryProvider enabled>
          <PdfInk pageId="p-draw" index={0} size={{ width: 100, height: 50 }} zoom={1} visible drawing tool="pen" colour="#18181b" strokeWidth={2} onError={() => {}} />
        </InkHistoryProvider>
      </FeedbackProvider>,
    );
    await settle();
    const live = view.host.querySelector("[data-pdf-ink-surface] [data-ink-live]");
    expect(live).not.toBeNull();
    for (const theme of ["light", "dark"]) expect(inkColourRule(live, theme)).toEqual({ lightPaper: true, invertColors: false });
  });
});
