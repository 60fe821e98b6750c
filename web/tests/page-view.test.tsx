import "vitest-canvas-mock";
import { act } from "react";
import { afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { loadMathRenderer } from "@/features/editor/math/render-tex";
import { ZoomControls } from "@/features/editor/page-view/page-toolbar";
import { forgetPageViewMemories, TextPageView } from "@/features/editor/text-page-view";
import { PageBody } from "@/features/shell/main-shell";
import { FeedbackProvider } from "@/lib/feedback/feedback";
import { resetAppEventsForTests } from "@/lib/app-events";
import { notifyDocumentChanged } from "@/lib/document-changed";
import type { PageRecord } from "@/lib/pages";
import { blockList } from "@/test-kit/blocks";
import { type FakeShell, installFakeShell } from "@/test-kit/fake-shell";
import { type Mounted, mount, settle } from "./render";

const paginated = { mode: "paginated", paperSize: "a4", orientation: "portrait", marginMm: 20 };
const record = (): PageRecord => ({
  id: "p",
  workspaceId: "w",
  parentId: null,
  title: "Lecture notes",
  pageType: "markdown",
  icon: null,
  paperStyle: "blank",
  layout: { ...paginated } as PageRecord["layout"],
  headingNumbering: "none",
  createdAt: 1,
  updatedAt: 1,
  isFavorite: false,
});

let shell: FakeShell;
let view: Mounted | undefined;

beforeAll(() => loadMathRenderer(), 60_000);

beforeEach(() => {
  resetAppEventsForTests();
  forgetPageViewMemories();
  localStorage.clear();
  shell = installFakeShell(["main"])
    .handle("get_page", () => record())
    .handle("load_content_snapshot", () => ({ blocks: blockList("a"), revision: 1 }))
    .handle("list_backlinks", () => [])
    .handle("list_page_versions", () => [])
    .handle("list_pages", () => [])
    .handle("list_collections", () => [])
    .handle("ensure_ink_layer", (a) => ({ id: "L", pageId: "p", pdfPageIndex: null, paperStyle: a.paperStyle, width: a.width, height: a.height }))
    .handle("list_ink_strokes", () => [])
    .handle("report_error", () => null);
});

afterEach(() => {
  view?.unmount();
  view = undefined;
  document.body.innerHTML = "";
});

async function show() {
  view = mount(
    <FeedbackProvider>
      <TextPageView page={record()} />
    </FeedbackProvider>,
  );
  await settle(10);
  return view.host;
}

function click(el: Element | null) {
  expect(el).not.toBeNull();
  act(() => {
    (el as HTMLElement).click();
  });
}

/** Settles until `ready` holds, bounded by a deadline against a hang. */
async function waitUntil(ready: () => boolean, deadlineMs = 3000) {
  const end = Date.now() + deadlineMs;
  while (!ready()) {
    if (Date.now() > end) throw new Error("timed out waiting for the page");
    await settle(1);
    await act(() => new Promise<void>((r) => requestAnimationFrame(() => r())));
  }
}

const q = (s: string) => document.querySelector<HTMLElement>(s);

describe("TextPageView", () => {
  it("shows A4 sheets 794 px wide with the page's marks", async () => {
    const host = await show();
    const root = host.querySelector<HTMLElement>("[data-export-root]")!;
    expect(root.getAttribute("data-export-root")).toBe("p");
    expect(root.style.width).toBe("794px");
    expect(JSON.parse(root.getAttribute("data-export-layout")!)).toMatchObject({ mode: "paginated", paperSize: "a4" });
    expect(host.querySelectorAll("[data-sheet]")).toHaveLength(1);
    expect(shell.callsOf("ensure_ink_layer")[0].args).toMatchObject({ pageId: "p", width: 794, paperStyle: "blank" });
    expect(host.querySelector("[data-page-title]")!.textContent).toBe("Lecture notes");
  });

  // A failed change goes back to the stored value and is reported.
  it.each([
    [
      "icon",
      "set_page_icon",
      async () => {
        click(q("[data-icon-toggle]"));
        await settle();
        click([...document.querySelectorAll("[data-icon-choice]")].find((b) => b.getAttribute("data-icon-choice") === "📚") ?? null);
      },
      () => q("[data-page-icon]"),
      null,
      "Could not change the page icon",
    ],
    [
      "paper",
      "set_page_paper_style",
      async () => click(q('[data-paper-choice="grid"]')),
      () => q('[data-paper-choice][aria-pressed="true"]')?.getAttribute("data-paper-choice"),
      "blank",
      "Could not change the paper style",
    ],
    [
      "layout",
      "set_page_layout",
      async () => {
        click(q("[data-layout-button]"));
        await settle();
        const continuous = [...document.querySelectorAll<HTMLElement>("[data-page-layout-editor] button")].find((b) => b.textContent === "Continuous");
        click(continuous ?? null);
      },
      () => q("[data-export-root]")?.getAttribute("data-export-layout") ? "paginated" : "continuous",
      "paginated",
      "Could not change the page layout",
    ],
    [
      "numbering",
      "set_page_heading_numbering",
      async () => {
        click(q("[data-numbering-button]"));
        await settle();
        click(q('[data-numbering-choice="decimal"]'));
      },
      () => q("[data-numbering-button]")?.textContent,
      "Headings",
      "Could not change the heading numbering",
    ],
  ])("puts a failed %s change back", async (_, command, act_, read, want, message) => {
    shell.handle(command, () => {
      throw { code: "io", message: "disk full" };
    });
    await show();
    await act_();
    await settle(10);
    expect(shell.callsOf(command)).toHaveLength(1);
    expect(read()).toBe(want);
    expect(document.body.textContent).toContain(`${message}: disk full`);
  });

  it("keeps the typed title when a rename fails", async () => {
    shell.handle("rename_page", () => {
      throw { code: "io", message: "disk full" };
    });
    const host = await show();
    const title = host.querySelector<HTMLElement>("[data-page-title]")!;
    act(() => {
      title.focus();
      title.textContent = "New name";
      title.dispatchEvent(new InputEvent("input", { bubbles: true }));
    });
    await act(async () => {
      await new Promise((r) => setTimeout(r, 300));
    });
    await settle();
    expect(shell.callsOf("rename_page")[0].args).toEqual({ pageId: "p", title: "New name" });
    expect(title.textContent).toBe("New name");
    expect(document.body.textContent).toContain("Could not rename the page: disk full");
  });

  it("inserts no picture when one of them fails to store, and says so once for all", async () => {
    let imported = 0;
    shell.handle("import_image_bytes", () => {
      imported += 1;
      if (imported === 2) throw { code: "io", message: "disk full" };
      return { assetId: "a1", path: "blobs/a1.png" };
    });
    shell.handle("save_content_blocks", () => ({ revision: 2 }));
    const host = await show();
    const files = ["one.png", "two.png"].map((name) => new File([new Uint8Array([137, 80, 78, 71])], name, { type: "image/png" }));
    act(() => {
      host.querySelector("[data-page-editor]")!.dispatchEvent(new CustomEvent("quorvane:drop-images", { detail: { files, blockId: null } }));
    });
    await settle(10);
    expect(imported).toBe(2);
    expect(host.querySelectorAll("[data-image-block]")).toHaveLength(0);
    expect(shell.callsOf("save_content_blocks")).toHaveLength(0);
    const text = document.body.textContent ?? "";
    expect(text.split("Could not add the images: disk full")).toHaveLength(2);
  });

  // The layer is drawn by itself: a change of its strokes redraws it, a
  // change of the blocks around it keeps the same canvas and its strokes.
  it("redraws the ink layer when another view changes its strokes, and keeps it when the blocks change", async () => {
    const host = await show();
    const canvas = host.querySelector<HTMLCanvasElement>('[data-ink-layer-id="L"] canvas[data-ink-static]')!;
    expect(canvas).not.toBeNull();
    const strokesDrawn = () => (canvas.getContext("2d") as unknown as { __getDrawCalls(): { type: string }[] }).__getDrawCalls().length;
    const before = strokesDrawn();
    const reads = shell.callsOf("list_ink_strokes").length;
    const stroke = { id: "s1", tool: "pen", pen: "ballpoint", penModel: 2, penSharpness: 50, penPressure: 50, ribbon: null, color: 4278190080, width: 3, points: [10, 10, 0.5, 0, 0, 60, 40, 0.5, 0, 8] };
    shell.handle("list_ink_strokes", () => [stroke]);
    act(() => notifyDocumentChanged("p", "ink", "another-window", "L"));
    await waitUntil(() => strokesDrawn() > before);
    expect(shell.callsOf("list_ink_strokes").length).toBe(reads + 1);
    shell.handle("load_content_snapshot", () => ({ blocks: blockList("a b c"), revision: 2 }));
    act(() => notifyDocumentChanged("p", "blocks", "another-window"));
    await waitUntil(() => host.querySelectorAll("[data-block-text]").length === 3);
    expect(host.querySelector('[data-ink-layer-id="L"] canvas[data-ink-static]')).toBe(canvas);
    expect(shell.callsOf("list_ink_strokes").length).toBe(reads + 1);
  });

  it("takes every Ctrl+wheel in the window", async () => {
    await show();
    const e = new WheelEvent("wheel", { deltaY: -100, ctrlKey: true, cancelable: true, bubbles: true });
    document.body.dispatchEvent(e);
    expect(e.defaultPrevented).toBe(true);
    const plain = new WheelEvent("wheel", { deltaY: -100, cancelable: true, bubbles: true });
    document.body.dispatchEvent(plain);
    expect(plain.defaultPrevented).toBe(false);
  });
});

describe("the page view a page opens in", () => {
  // A page type this version does not know (a newer version's, say) still
  // opens as a text page, in the main window, beside it and in a page window.
  it.each(["markdown", "drawing", ""])("a page of type %j opens in the text page view", async (pageType) => {
    view = mount(
      <FeedbackProvider>
        <PageBody page={{ ...record(), pageType }} />
      </FeedbackProvider>,
    );
    await waitUntil(() => q('[data-text-page-view="p"] [data-page-title]') !== null);
    expect(q("[data-page-title]")!.textContent).toBe("Lecture notes");
    expect(view.host.textContent).not.toContain("opens here");
  });
});

describe("ZoomControls", () => {
  it("zooms in from 3.5 to 4 and then disables the button", () => {
    const seen: number[] = [];
    const m = mount(<ZoomControls zoom={3.5} onZoom={(z) => seen.push(z)} />);
    click(m.host.querySelector("[data-zoom-in]"));
    expect(seen).toEqual([4]);
    act(() => m.root.render(<ZoomControls zoom={4} onZoom={(z) => seen.push(z)} />));
    expect(m.host.querySelector<HTMLButtonElement>("[data-zoom-in]")!.disabled).toBe(true);
    expect(m.host.querySelector("[data-zoom-value]")!.textContent).toBe("400%");
    m.unmount();
  });
});
