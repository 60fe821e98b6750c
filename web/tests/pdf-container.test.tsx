import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FeedbackProvider } from "@/lib/feedback/feedback";
import { InkHistoryProvider } from "@/features/ink/history";
import { pdfLibrary, resetReadingPositionsForTests } from "@/features/pdf/client";
import { insertionIndex, PdfPageContainer, refreshAllowed } from "@/features/pdf/container";
import { PdfToolbar, type PdfToolbarProps } from "@/features/pdf/toolbar";
import { resetAppEventsForTests } from "@/lib/app-events";
import { notifyDocumentChanged } from "@/lib/document-changed";
import { i18n } from "@/lib/i18n";
import { type FakeShell, installFakeShell } from "@/test-kit/fake-shell";
import { A4, FakePdf } from "@/test-kit/fake-pdf";
import { type Mounted, mount, settle } from "./render";

// Each case mounts a whole PDF page; a loaded machine takes its time.
vi.setConfig({ testTimeout: 30_000 });

const realLoad = pdfLibrary.load;
let shell: FakeShell;
let view: Mounted | undefined;
let doc: { assetId: string; pageCount: number; pageSizes: { width: number; height: number }[]; insertedPages: []; documentHash: string };

function button(text: string): HTMLButtonElement {
  const found = [...document.querySelectorAll("button")].find((b) => b.textContent?.trim() === text);
  if (!found) throw new Error(`no button ${text}`);
  return found as HTMLButtonElement;
}

beforeEach(async () => {
  await i18n.changeLanguage("en");
  resetAppEventsForTests();
  resetReadingPositionsForTests();
  doc = { assetId: "a", pageCount: 3, pageSizes: [A4, A4, A4], insertedPages: [], documentHash: "h1" };
  pdfLibrary.load = async () =>
    ({
      GlobalWorkerOptions: { workerSrc: "" },
      getDocument: () => new FakePdf(doc.pageSizes).loadingTask(),
    }) as never;
  shell = installFakeShell(["main"])
    .handle("get_pdf_document", () => structuredClone(doc))
    .handle("list_pdf_annotations", () => [])
    .handle("read_pdf_bytes", () => new Uint8Array([37, 80, 68, 70]))
    .handle("get_settings", () => ({}))
    .handle("set_setting", () => null)
    .handle("ensure_ink_layer", ({ pdfPageIndex }) => ({ id: `l${pdfPageIndex}`, pageId: "p", pdfPageIndex, paperStyle: "blank", width: 595, height: 842 }))
    .handle("list_ink_strokes", () => [])
    .handle("list_ink_layers", () => [])
    .handle("insert_pdf_page", ({ afterPageIndex }) => {
      doc = { ...doc, pageCount: 4, pageSizes: [...doc.pageSizes, A4], documentHash: `h-ins-${afterPageIndex}` };
      return structuredClone(doc);
    });
});

afterEach(() => {
  view?.unmount();
  view = undefined;
  pdfLibrary.load = realLoad;
});

async function open() {
  view = mount(
    <FeedbackProvider>
      <PdfPageContainer pageId="p" workspaceId="w" />
    </FeedbackProvider>,
  );
  await settle(10);
}

describe("the refresh gate and the page operations", () => {
  it.each([
    [{ pointersDown: 0, pendingInk: 0, dirtyBoxes: 0, focusInEditor: false }, true],
    [{ pointersDown: 1, pendingInk: 0, dirtyBoxes: 0, focusInEditor: false }, false],
    [{ pointersDown: 0, pendingInk: 1, dirtyBoxes: 0, focusInEditor: false }, false],
    [{ pointersDown: 0, pendingInk: 0, dirtyBoxes: 1, focusInEditor: false }, false],
    [{ pointersDown: 0, pendingInk: 0, dirtyBoxes: 0, focusInEditor: true }, false],
  ])("lets a refresh through for %j: %s", (state, allowed) => {
    expect(refreshAllowed(state)).toBe(allowed);
  });

  it("inserts before page 1 after page index -1", () => {
    expect(insertionIndex({ index: 0, side: "before" })).toBe(-1);
    expect(insertionIndex({ index: 2, side: "after" })).toBe(2);
  });

  it("applies a change announced while a pointer is down only once it is released", async () => {
    await open();
    const page = view!.host.querySelector("[data-pdf-page]") as HTMLElement;
    expect(page.dataset.pdfHash).toBe("h1");
    const area = view!.host.querySelector("[data-pdf-viewer]")!.parentElement!.parentElement!;
    act(() => {
      area.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, pointerId: 7 }));
    });
    doc = { ...doc, documentHash: "h2" };
    act(() => notifyDocumentChanged("p", "pdf", "another-view"));
    await settle(10);
    expect(shell.callsOf("get_pdf_document").length).toBeGreaterThan(1);
    expect((view!.host.querySelector("[data-pdf-page]") as HTMLElement).dataset.pdfHash).toBe("h1");
    act(() => {
      window.dispatchEvent(new PointerEvent("pointerup", { pointerId: 7 }));
    });
    await settle(5);
    expect((view!.host.querySelector("[data-pdf-page]") as HTMLElement).dataset.pdfHash).toBe("h2");
  });

  it("refuses an insertion while a pointer is down, with its busy text, then inserts with the known hash", async () => {
    await open();
    act(() => button("Insert after page 1").click());
    await settle();
    const area = view!.host.querySelector("[data-pdf-viewer]")!.parentElement!.parentElement!;
    act(() => {
      area.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, pointerId: 3 }));
    });
    act(() => (document.querySelector("[data-pdf-insert-confirm]") as HTMLButtonElement).click());
    await settle();
    expect(document.querySelector("[data-pdf-error-line]")?.textContent).toContain("Finish the current ink or text edit before inserting a page.");
    expect(shell.callsOf("insert_pdf_page")).toHaveLength(0);
    act(() => {
      window.dispatchEvent(new PointerEvent("pointerup", { pointerId: 3 }));
    });
    const before = [...document.querySelectorAll("input[name='pdf-insert-side']")].find((i) => (i as HTMLInputElement).value === "before") as HTMLInputElement;
    act(() => before.click());
    act(() => button("Insert before page 1").click());
    await settle(10);
    expect(shell.callsOf("insert_pdf_page").map((c) => c.args)).toEqual([{ pageId: "p", afterPageIndex: -1, paperStyle: "grid", expectedHash: "h1" }]);
    expect((view!.host.querySelector("[data-pdf-page]") as HTMLElement).dataset.pdfHash).toBe("h-ins--1");
  });
});

describe("PdfToolbar", () => {
  const base: PdfToolbarProps = {
    pageId: "p",
    pageCount: 3,
    currentPage: 1,
    zoom: 1,
    onZoom: () => {},
    drawing: false,
    onDrawing: () => {},
    textMode: false,
    onTextMode: () => {},
    tool: "pen",
    onTool: () => {},
    colour: "#18181b",
    onColour: () => {},
    thumbnails: false,
    onThumbnails: () => {},
    busy: false,
    onInsert: () => {},
    inserting: false,
    onDelete: () => {},
    deletionPending: null,
    deleting: false,
    importing: false,
  };

  it.each([
    [{ pageCount: 1, currentPage: 1 }, "Page 1 / 1", true, "The last page cannot be deleted"],
    [{ pageCount: 3, currentPage: 5 }, "Page 3 / 3", false, "Delete page 3 of 3"],
    [{ pageCount: 0, currentPage: 1 }, "Page 1 / 1", true, "The last page cannot be deleted"],
  ])("with %j shows %s", (props, shown, deleteDisabled, tooltip) => {
    view = mount(<PdfToolbar {...base} {...props} />);
    expect(view.host.querySelector("[data-pdf-page-of]")!.textContent).toBe(shown);
    const del = view.host.querySelector("[data-pdf-action='delete']") as HTMLButtonElement;
    expect(del.disabled).toBe(deleteDisabled);
    expect(del.title).toBe(tooltip);
  });

  it("draws with the ink toolbar of text pages: tools, history, the five literal colours, width, favourites and the library", () => {
    const chosen: string[] = [];
    view = mount(
      <FeedbackProvider>
        <InkHistoryProvider enabled>
          <PdfToolbar {...base} drawing onTool={(tool) => chosen.push(tool)} />
        </InkHistoryProvider>
      </FeedbackProvider>,
    );
    const row = view.host.querySelector("[data-toolbar-row='ink']")!;
    const tools = [...row.querySelectorAll("[data-ink-tool]")].map((b) => b.getAttribute("data-ink-tool"));
    expect(tools).toEqual(["pen", "marker", "highlighter", "ribbon", "eraser", "select", "laser"]);
    expect([...row.querySelectorAll("[data-ink-history]")].map((b) => b.getAttribute("aria-label"))).toEqual(["Undo", "Redo"]);
    const swatches = [...row.querySelectorAll<HTMLElement>("button[aria-label^='Ink color']")].map((b) => [b.getAttribute("aria-label"), b.style.background]);
    expect(swatches).toEqual([
      ["Ink color #18181b", "rgb(24, 24, 27)"],
      ["Ink color #dc2626", "rgb(220, 38, 38)"],
      ["Ink color #2563eb", "rgb(37, 99, 235)"],
      ["Ink color #16a34a", "rgb(22, 163, 74)"],
      ["Ink color #eab308", "rgb(234, 179, 8)"],
    ]);
    expect(row.querySelector("input[type='range'][aria-label='Stroke width']")).not.toBeNull();
    expect(row.querySelector("[role='group'][aria-label='Favourite pens']")).not.toBeNull();
    expect(row.querySelector("[data-library-button]")).not.toBeNull();
    act(() => (row.querySelector("[data-ink-tool='eraser']") as HTMLButtonElement).click());
    expect(chosen).toEqual(["eraser"]);
  });
});
