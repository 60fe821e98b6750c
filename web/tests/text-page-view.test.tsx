import { act } from "react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { loadMathRenderer } from "@/features/editor/math/render-tex";
import { TextPageView } from "@/features/editor/text-page-view";
import { FeedbackProvider } from "@/lib/feedback/feedback";
import { resetAppEventsForTests } from "@/lib/app-events";
import type { PageRecord } from "@/lib/pages";
import { flushPendingWrites } from "@/lib/pending-writes";
import { blockList, blockText } from "@/test-kit/blocks";
import { type FakeShell, installFakeShell } from "@/test-kit/fake-shell";
import { type Mounted, mount } from "./render";

const page: PageRecord = {
  id: "p",
  workspaceId: "w",
  parentId: null,
  title: "Lecture notes",
  pageType: "markdown",
  icon: null,
  createdAt: 1,
  updatedAt: 1,
  isFavorite: false,
};

let shell: FakeShell;
let view: Mounted | undefined;
let stored: { blocks: ReturnType<typeof blockList>; revision: number };

// The page waits for the formula renderer; it is loaded once for the file.
beforeAll(() => loadMathRenderer(), 60_000);

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  resetAppEventsForTests();
  localStorage.clear();
  stored = { blocks: blockList("a b"), revision: 1 };
  shell = installFakeShell(["main"])
    .handle("load_content_snapshot", () => structuredClone(stored))
    .handle("save_content_blocks", ({ blocks, expectedRevision }) => {
      if (expectedRevision !== stored.revision) throw { code: "invalid", message: "CONTENT_REVISION_CONFLICT: expected an older revision" };
      stored = { blocks: blocks.map((b: object) => ({ ...b, pageId: "p" })), revision: stored.revision + 1 };
      return structuredClone(stored);
    });
});

afterEach(() => {
  view?.unmount();
  view = undefined;
});

async function wait(ms = 0) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
  for (let i = 0; i < 4; i++) {
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
  }
}

async function show() {
  view = mount(
    <FeedbackProvider>
      <TextPageView page={page} />
    </FeedbackProvider>,
  );
  await wait();
  return view.host;
}

const field = (host: HTMLElement, id: string) => host.querySelector<HTMLElement>(`[data-block-text="${id}"]`)!;
const texts = (host: HTMLElement) => [...host.querySelectorAll<HTMLElement>("[data-block-text]")];

function caretAt(el: HTMLElement, offset: number) {
  el.focus();
  const range = document.createRange();
  range.setStart(el.firstChild ?? el, offset);
  document.getSelection()!.removeAllRanges();
  document.getSelection()!.addRange(range);
}
const statusText = (host: HTMLElement) => host.querySelector("[data-save-status]")?.textContent;

function typeInto(el: HTMLElement, value: string) {
  act(() => {
    el.textContent = value;
    el.dispatchEvent(new InputEvent("input", { bubbles: true, inputType: "insertText" }));
  });
}

describe("TextPageView", () => {
  it("shows the blocks, saves what is typed and splits a paragraph on Enter", async () => {
    const host = await show();
    expect(host.querySelector("h1")?.textContent).toBe("Lecture notes");
    expect(field(host, "a").textContent).toBe("a");
    typeInto(field(host, "a"), "alpha beta");
    expect(statusText(host)).toBe("Unsaved");
    const box = field(host, "a");
    act(() => caretAt(box, 5));
    act(() => {
      box.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true }));
    });
    const fields = texts(host);
    expect(fields.map((f) => f.textContent)).toEqual(["alpha", " beta", "b"]);
    expect(document.activeElement).toBe(fields[1]);
    await wait(600);
    expect(statusText(host)).toBe("Saved");
    expect(stored.blocks.map((b) => b.content)).toEqual(["alpha", " beta", "b"]);
  });

  it("undoes with Ctrl+Z and shows the earlier text in the field", async () => {
    const host = await show();
    typeInto(field(host, "b"), "bravo");
    act(() => {
      field(host, "b").dispatchEvent(new KeyboardEvent("keydown", { key: "z", ctrlKey: true, bubbles: true }));
    });
    expect(field(host, "b").textContent).toBe("b");
  });

  it("shows the banner on a conflict and keeps my edits on request", async () => {
    const host = await show();
    typeInto(field(host, "a"), "mine");
    stored = { blocks: blockList("a=theirs b"), revision: 2 };
    await wait(600);
    const banner = host.querySelector('[role="alert"]')!;
    expect(banner.textContent).toContain(
      "Another window changed 1 of the same blocks while you were editing. Your unsaved version is still visible; autosave is paused.",
    );
    expect(statusText(host)).toBe("Edit conflict");
    const buttons = [...banner.querySelectorAll("button")].map((b) => b.textContent);
    expect(buttons).toEqual(["Keep my edits", "Use saved edits for conflicts"]);
    // The close is refused while the conflict stands.
    await expect(flushPendingWrites()).rejects.toThrow("Save or resolve the unsaved page edits before closing.");
    act(() => banner.querySelector<HTMLButtonElement>('[data-conflict-choice="mine"]')!.click());
    expect(host.querySelector('[role="alert"]')).toBeNull();
    await wait(600);
    expect(blockText(stored.blocks)).toBe("a=mine b");
    expect(statusText(host)).toBe("Saved");
  });

  it("turns ## and Space after the marks into a heading, and one undo gives the typed marks back", async () => {
    stored = { blocks: [{ ...blockList("a")[0], content: "## Title" }], revision: 1 };
    const host = await show();
    const el = field(host, "a");
    act(() => caretAt(el, 2));
    act(() => {
      el.dispatchEvent(new KeyboardEvent("keydown", { key: " ", bubbles: true, cancelable: true }));
    });
    expect(host.querySelector('[data-block-id="a"] [data-block-text]')!.className).toContain("text-2xl");
    expect(field(host, "a").textContent).toBe("Title");
    act(() => {
      window.dispatchEvent(new KeyboardEvent("keydown", { key: "z", ctrlKey: true, bubbles: true, cancelable: true }));
    });
    expect(field(host, "a").textContent).toBe("## Title");
    await wait(600);
    expect(stored.blocks.map((b) => [b.blockType, b.content])).toEqual([["paragraph", "## Title"]]);
  });
});
