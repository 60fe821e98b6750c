import { act, useState } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { BlockEditor } from "@/features/editor/block-editor";
import type { ContentBlock, EditorDocument } from "@/features/editor/blocks/editor-document";
import { setContentAudioSeams } from "@/features/editor/document/audio-seams";
import { BLOCK_CLIPBOARD_KEY, BLOCKS_MIME } from "@/features/editor/selection/clipboard";
import { installFakeShell } from "@/test-kit/fake-shell";
import { useMemoryDocument } from "@/test-kit/memory-document";
import { mount, settle, settleUntil, type Mounted } from "./render";

const docs = new Map<string, EditorDocument>();
const pages = [
  { id: "p", title: "This page", workspaceId: "w" },
  { id: "p2", title: "Linear algebra", workspaceId: "w" },
  { id: "p3", title: "", workspaceId: "w" },
];

function Harness({ pageId, initial }: { pageId: string; initial: ContentBlock[] }) {
  const doc = useMemoryDocument(initial);
  docs.set(pageId, doc);
  return <BlockEditor page={{ id: pageId, workspaceId: "w", headingNumbering: "decimal" }} document={doc} pages={pages} />;
}

let n = 0;
function block(blockType: string, content = "", attributes: object = {}, pageId = "p"): ContentBlock {
  n += 1;
  return { id: `id-${n}`, pageId, parentBlockId: null, blockType, content, attributes: JSON.stringify(attributes), sortOrder: 0 };
}

const mounted: Mounted[] = [];
function open(pageId: string, initial: ContentBlock[]): HTMLElement {
  const m = mount(<Harness pageId={pageId} initial={initial} />);
  mounted.push(m);
  return m.host;
}

afterEach(() => {
  setContentAudioSeams(null);
  mounted.splice(0).forEach((m) => m.unmount());
  docs.clear();
  localStorage.clear();
});

const textOf = (host: HTMLElement, id: string) => host.querySelector<HTMLElement>(`[data-block-text="${id}"]`)!;
const stored = (pageId: string) => docs.get(pageId)!.blocksRef.current.map((b) => [b.blockType, b.content, JSON.parse(b.attributes)]);

function caretAt(el: HTMLElement, offset: number | "end") {
  el.focus();
  const range = document.createRange();
  const node = el.firstChild ?? el;
  if (offset === "end") {
    range.selectNodeContents(el);
    range.collapse(false);
  } else range.setStart(node, offset);
  const selection = document.getSelection()!;
  selection.removeAllRanges();
  selection.addRange(range);
}

function key(el: Element, keyName: string, init: KeyboardEventInit = {}) {
  act(() => {
    el.dispatchEvent(new KeyboardEvent("keydown", { key: keyName, bubbles: true, cancelable: true, ...init }));
  });
}

function type(el: HTMLElement, text: string) {
  act(() => {
    el.textContent = text;
    caretAt(el, "end");
    el.dispatchEvent(new InputEvent("input", { bubbles: true, inputType: "insertText" }));
  });
}

function clipboardEvent(name: string, data: Record<string, string>) {
  const store = new Map(Object.entries(data));
  const event = new Event(name, { bubbles: true, cancelable: true }) as ClipboardEvent;
  Object.defineProperty(event, "clipboardData", {
    value: { getData: (t: string) => store.get(t) ?? "", setData: (t: string, v: string) => store.set(t, v), files: [] },
  });
  return { event, store };
}

describe("BlockEditor", () => {
  // The page around it keeps its handlers across renders: the spacing that
  // keeps blocks off a sheet's margin still reaches the blocks by itself.
  it("moves a block by the spacing it is given, with every other prop unchanged", () => {
    const initial = [block("paragraph", "one"), block("paragraph", "two")];
    const onReport = () => {};
    let setSpacing: (spacing: ReadonlyMap<string, number>) => void = () => {};
    function Spaced() {
      const doc = useMemoryDocument(initial);
      const [spacing, set] = useState<ReadonlyMap<string, number>>(new Map());
      setSpacing = set;
      return <BlockEditor page={{ id: "p", workspaceId: "w" }} document={doc} pages={pages} onReport={onReport} blockSpacing={spacing} />;
    }
    const m = mount(<Spaced />);
    mounted.push(m);
    const frame = () => m.host.querySelector<HTMLElement>(`[data-block-id="${initial[1].id}"]`)!;
    const drawn = frame();
    expect(drawn.style.marginTop).toBe("");
    act(() => setSpacing(new Map([[initial[1].id, 120]])));
    expect(frame().style.marginTop).toBe("120px");
    act(() => setSpacing(new Map()));
    expect(frame().style.marginTop).toBe("");
    expect(frame()).toBe(drawn);
  });

  it("draws every block type in its frame and leaves the types built elsewhere as stored", () => {
    const blocks = [
      block("heading", "Intro", { level: 2 }),
      block("paragraph", "**bold** and [[Other]]"),
      block("list_item", "one", { ordered: true }),
      block("list_item", "two", { ordered: true }),
      block("todo", "task", { checked: true }),
      block("toggle", "T", { collapsed: true }),
      block("paragraph", "hidden under the toggle"),
      block("heading", "Next", { level: 4 }),
      block("quote", "q"),
      block("callout", "c", { icon: "⚠️" }),
      block("code", "<b>x</b>"),
      block("equation", "\\frac{a}{b}", { size: "large" }),
      block("divider"),
      block("page_break"),
      block("toc"),
      block("table", "a|b"),
      block("columns", "left only"),
      block("bookmark", "", { url: "javascript:alert(1)" }),
      block("embed", "", { url: "https://" }),
      block("image", "alt", { url: "https://example.org/p.png" }),
      block("mention", "Other", { pageId: "p2", workspaceId: "w" }),
      block("database", ""),
      block("audio", "", { url: "rec.ogg" }),
    ];
    const host = open("p", blocks);
    const frames = [...host.querySelectorAll("[data-block-id]")].map((f) => f.getAttribute("data-block-id"));
    expect(frames).toEqual(blocks.filter((b) => b.content !== "hidden under the toggle").map((b) => b.id));
    expect([...host.querySelectorAll("[data-heading-number]")].map((e) => e.textContent)).toEqual(["1.", "1.1"]);
    expect(textOf(host, blocks[1].id).innerHTML).toContain("<strong>bold</strong>");
    expect(textOf(host, blocks[10].id).textContent).toBe("<b>x</b>");
    expect(host.querySelector("[data-page-break] [data-export-ignore]")).not.toBeNull();
    // The bookmark's address is not an allowed link: the card shows it without a link.
    expect(host.querySelector(`[data-block-id="${blocks[17].id}"] a`)).toBeNull();
    expect(host.querySelector(`[data-block-id="${blocks[18].id}"] input`)).not.toBeNull();
    // Pictures are drawn by their own view; the alternative text is the block's.
    expect(host.querySelector("[data-image-block] img")!.getAttribute("alt")).toBe("alt");
    expect(host.querySelector("nav")!.textContent).toContain("1.Intro");
    expect(docs.get("p")!.blocksRef.current).toEqual(blocks);
  });

  it("turns ## and Space into a level 2 heading and leaves --- before text as typed", () => {
    const a = block("paragraph", "");
    const b = block("paragraph", "");
    const host = open("p", [a, b]);
    const el = textOf(host, a.id);
    type(el, "##");
    key(el, " ");
    expect(stored("p")[0]).toEqual(["heading", "", { level: 2 }]);

    const other = textOf(host, b.id);
    type(other, "---text");
    const range = document.createRange();
    range.setStart(other.firstChild!, 3);
    document.getSelection()!.removeAllRanges();
    document.getSelection()!.addRange(range);
    const space = new KeyboardEvent("keydown", { key: " ", bubbles: true, cancelable: true });
    act(() => {
      other.dispatchEvent(space);
    });
    expect(space.defaultPrevented).toBe(false);
    expect(stored("p")[1]).toEqual(["paragraph", "---text", {}]);
  });

  it("offers Quote first for /quo and Enter turns the block into an empty quote", () => {
    const a = block("paragraph", "");
    const host = open("p", [a]);
    const el = textOf(host, a.id);
    type(el, "/quo");
    const rows = [...document.querySelectorAll("[data-block-definition]")].map((r) => r.getAttribute("data-block-definition"));
    expect(rows[0]).toBe("quote");
    key(el, "Enter");
    expect(stored("p")).toEqual([["quote", "", {}]]);
    expect(document.querySelector("[data-editor-menu]")).toBeNull();
  });

  it("offers Table first for /table and Enter leaves the caret in the new table's first cell", () => {
    const a = block("paragraph", "");
    const host = open("p", [a]);
    const el = textOf(host, a.id);
    type(el, "/table");
    const rows = [...document.querySelectorAll("[data-block-definition]")].map((r) => r.getAttribute("data-block-definition"));
    expect(rows.slice(0, 2)).toEqual(["table", "toc"]);
    key(el, "Enter");
    expect(stored("p")[0][0]).toBe("table");
    const first = host.querySelector(`[data-block-id="${a.id}"] [data-cell="0:0"]`);
    expect(first).not.toBeNull();
    expect(document.activeElement).toBe(first);
    expect(first!.contains(document.getSelection()!.anchorNode)).toBe(true);
  });

  it("selects everything with Ctrl+A in an empty block and Delete leaves one paragraph", () => {
    const blocks = [block("heading", "h", { level: 1 }), block("paragraph", ""), block("divider")];
    const host = open("p", blocks);
    const el = textOf(host, blocks[1].id);
    act(() => caretAt(el, "end"));
    key(el, "a", { ctrlKey: true });
    expect(host.querySelectorAll('[data-block-selected="true"]')).toHaveLength(3);
    key(window.document.body, "Delete");
    expect(stored("p")).toEqual([["paragraph", "", {}]]);
  });

  it("copies a selection with its types and pastes it into another page's selection", () => {
    const source = [block("heading", "Title", { level: 1 }), block("todo", "task", { checked: false }), block("code", "x")];
    const host = open("p", source);
    const el = textOf(host, source[0].id);
    act(() => caretAt(el, "end"));
    key(el, "Escape");
    key(document.body, "ArrowDown", { shiftKey: true });
    key(document.body, "ArrowDown", { shiftKey: true });
    const copy = clipboardEvent("copy", {});
    act(() => {
      document.body.dispatchEvent(copy.event);
    });
    expect(copy.event.defaultPrevented).toBe(true);
    expect(copy.store.get("text/plain")).toBe("# Title\n\n- [ ] task\n\n```\nx\n```");
    expect(copy.store.get("text/html")).toContain("<h1>Title</h1>");
    expect(JSON.parse(localStorage.getItem(BLOCK_CLIPBOARD_KEY)!).entries).toHaveLength(3);
    mounted.splice(0).forEach((m) => m.unmount());

    const target = [block("paragraph", "old", {}, "q")];
    const other = open("q", target);
    const field = textOf(other, target[0].id);
    act(() => caretAt(field, "end"));
    key(field, "Escape");
    const paste = clipboardEvent("paste", { "text/plain": copy.store.get("text/plain")! });
    act(() => {
      document.body.dispatchEvent(paste.event);
    });
    expect(stored("q")).toEqual([
      ["heading", "Title", { level: 1 }],
      ["todo", "task", { checked: false }],
      ["code", "x", {}],
    ]);
    expect(other.querySelectorAll('[data-block-selected="true"]')).toHaveLength(3);
  });

  it("moves dropped blocks from the other pane's page and removes them there", async () => {
    const left = [block("paragraph", "stay", {}, "L"), block("heading", "go", { level: 1 }, "L"), block("quote", "too", {}, "L")];
    const right = [block("paragraph", "target", {}, "R")];
    const leftHost = open("L", left);
    const rightHost = open("R", right);
    const handle = leftHost.querySelector(`[data-block-id="${left[1].id}"] [data-drag-handle]`)!;
    const data = new Map<string, string>();
    const transfer = {
      setData: (t: string, v: string) => data.set(t, v),
      getData: (t: string) => data.get(t) ?? "",
      get types() {
        return [...data.keys()];
      },
      files: [],
      effectAllowed: "",
      dropEffect: "",
    };
    // Select the two blocks, then drag by one of their handles.
    const el = textOf(leftHost, left[1].id);
    act(() => caretAt(el, "end"));
    key(el, "ArrowDown", { shiftKey: true });
    const dragEvent = (name: string) => {
      const e = new Event(name, { bubbles: true, cancelable: true });
      Object.defineProperty(e, "dataTransfer", { value: transfer });
      Object.defineProperty(e, "clientY", { value: 1000 });
      return e;
    };
    act(() => {
      handle.dispatchEvent(dragEvent("dragstart"));
    });
    expect(JSON.parse(data.get(BLOCKS_MIME)!).ids).toEqual([left[1].id, left[2].id]);
    const frame = rightHost.querySelector(`[data-block-id="${right[0].id}"]`)!;
    act(() => {
      frame.dispatchEvent(dragEvent("dragover"));
      frame.dispatchEvent(dragEvent("drop"));
    });
    await settle(1);
    expect(stored("R")).toEqual([
      ["paragraph", "target", {}],
      ["heading", "go", { level: 1 }],
      ["quote", "too", {}],
    ]);
    expect(stored("L")).toEqual([["paragraph", "stay", {}]]);
    expect(rightHost.querySelectorAll('[data-block-selected="true"]')).toHaveLength(2);
  });

  it("pastes Markdown into the middle of a paragraph as blocks, the rest in a block of the paragraph's type", () => {
    const a = block("quote", "beforeafter");
    const host = open("p", [a]);
    const el = textOf(host, a.id);
    act(() => caretAt(el, 6));
    const paste = clipboardEvent("paste", { "text/plain": "## Heading\n\nplain line\n- bullet" });
    act(() => {
      el.dispatchEvent(paste.event);
    });
    expect(paste.event.defaultPrevented).toBe(true);
    expect(stored("p")).toEqual([
      ["quote", "before", {}],
      ["heading", "Heading", { level: 2 }],
      ["paragraph", "plain line", {}],
      ["list_item", "bullet", { ordered: false, indent: 0 }],
      ["quote", "after", {}],
    ]);
    expect(document.activeElement).toBe(textOf(host, docs.get("p")!.blocksRef.current[4].id));
  });

  it("indents a list item with Tab under the item above and joins the next block with Delete at the end", () => {
    const blocks = [block("list_item", "one"), block("list_item", "two"), block("paragraph", "three")];
    const host = open("p", blocks);
    const two = textOf(host, blocks[1].id);
    act(() => caretAt(two, "end"));
    key(two, "Tab");
    key(two, "Tab");
    expect(JSON.parse(docs.get("p")!.blocksRef.current[1].attributes).indent).toBe(1);
    expect(host.querySelector(`[data-block-id="${blocks[1].id}"] [data-list-marker]`)!.textContent).toBe("◦");
    act(() => caretAt(two, "end"));
    key(two, "Delete");
    expect(stored("p").map((b) => b[1])).toEqual(["one", "two\nthree"]);
    expect(textOf(host, blocks[1].id).innerHTML).toBe("two<br>three");
  });

  it("shows a block whose first letter is Hebrew or Arabic right to left and turns it when typing changes that letter", () => {
    const blocks = [
      block("paragraph", "שלום עולם."),
      block("heading", "مقدمة", { level: 2 }),
      block("list_item", "2024 פריט", { ordered: true, indent: 1 }),
      block("paragraph", "Notes on שלום"),
      block("code", "// שלום"),
      block("paragraph", "Later"),
    ];
    const host = open("p", blocks);
    const row = (b: ContentBlock) => textOf(host, b.id).parentElement!;
    expect(blocks.map((b) => row(b).getAttribute("dir"))).toEqual(["rtl", "rtl", "rtl", null, null, null]);
    // The indent is on the side the text starts from.
    expect(row(blocks[2]).style.paddingLeft).toBe("");
    expect(row(blocks[2]).style.paddingInlineStart).toBe("24px");
    type(textOf(host, blocks[5].id), "עכשיו");
    expect(row(blocks[5]).getAttribute("dir")).toBe("rtl");
    type(textOf(host, blocks[0].id), "Now שלום");
    expect(row(blocks[0]).getAttribute("dir")).toBeNull();
    expect(stored("p").map((b) => b[1])).toEqual(["Now שלום", "مقدمة", "2024 פריט", "Notes on שלום", "// שלום", "עכשיו"]);
  });

  it("turns a block into a mention of the page picked after @", () => {
    const a = block("paragraph", "");
    const host = open("p", [a]);
    const el = textOf(host, a.id);
    type(el, "see @");
    const offered = () => [...document.querySelectorAll('[data-editor-menu="mention"] [role="option"]')].map((o) => o.textContent);
    expect(offered()).toEqual(["Linear algebra", "Untitled"]);
    type(el, "see @lin");
    expect(offered()).toEqual(["Linear algebra"]);
    key(el, "Enter");
    expect(stored("p")).toEqual([["mention", "Linear algebra", { pageId: "p2", workspaceId: "w" }]]);
    expect(host.querySelector('[data-mention-page="p2"]')!.textContent).toBe("@Linear algebra");
  });

  it("hides a heading from the table of contents with its eye button", () => {
    const blocks = [block("toc"), block("heading", "Kept", { level: 1 }), block("heading", "Hidden", { level: 1 })];
    const host = open("p", blocks);
    const entries = () => [...host.querySelectorAll("nav button")].map((b) => b.textContent);
    expect(entries()).toEqual(["1.Kept", "2.Hidden"]);
    const eye = host.querySelector<HTMLButtonElement>(`[data-block-id="${blocks[2].id}"] button[title^="Listed"]`)!;
    act(() => eye.click());
    expect(JSON.parse(docs.get("p")!.blocksRef.current[2].attributes)).toEqual({ level: 1, tocExclude: true });
    expect(entries()).toEqual(["1.Kept"]);
    expect(host.querySelector(`[data-block-id="${blocks[2].id}"] button[title^="Hidden"]`)).not.toBeNull();
  });

  it("reads markup dropped from elsewhere through the stored form", () => {
    const a = block("paragraph", "text ");
    const host = open("p", [a]);
    const el = textOf(host, a.id);
    const data = new Map([
      ["text/html", '<b>bold</b><img src="https://tracker.example/p.gif"><a href="javascript:x()">x</a>'],
      ["text/plain", "boldx"],
    ]);
    const drop = new Event("drop", { bubbles: true, cancelable: true });
    Object.defineProperty(drop, "dataTransfer", {
      value: { types: [...data.keys()], getData: (t: string) => data.get(t) ?? "", files: [] },
    });
    act(() => {
      el.dispatchEvent(drop);
    });
    expect(drop.defaultPrevented).toBe(true);
    expect(el.querySelector("img")).toBeNull();
    expect(docs.get("p")!.blocksRef.current[0].content).toBe("text **bold**[x](#)");
  });

  it("gives new and pasted blocks the running recording's anchor, not the one of the block they came from", () => {
    const anchor = { recordingId: "r", offsetMs: 1200 };
    setContentAudioSeams({ currentAnchor: () => anchor });
    const a = block("list_item", "item", { ordered: false, audioAnchor: { recordingId: "old", offsetMs: 0 } });
    const host = open("p", [a]);
    const el = textOf(host, a.id);
    act(() => caretAt(el, "end"));
    key(el, "Enter");
    const created = docs.get("p")!.blocksRef.current[1];
    expect(JSON.parse(created.attributes)).toEqual({ ordered: false, audioAnchor: anchor });
    const next = textOf(host, created.id);
    act(() => caretAt(next, "end"));
    act(() => {
      next.dispatchEvent(clipboardEvent("paste", { "text/plain": "# Pasted\n\n> quoted" }).event);
    });
    expect(stored("p").slice(1)).toEqual([
      ["heading", "Pasted", { level: 1, audioAnchor: anchor }],
      ["quote", "quoted", { audioAnchor: anchor }],
    ]);
  });

  it("turns a block into another type from its menu, keeping its text, and moves blocks up and down", () => {
    const blocks = [block("paragraph", "see a/b"), block("paragraph", "second")];
    const host = open("p", blocks);
    const handle = (id: string) => host.querySelector<HTMLButtonElement>(`[data-block-id="${id}"] [data-drag-handle]`)!;
    const action = (name: string) => document.querySelector<HTMLButtonElement>(`[data-action="${name}"]`)!;
    act(() => handle(blocks[0].id).click());
    act(() => action("turn-into").click());
    act(() => document.querySelector<HTMLButtonElement>('[data-block-definition="quote"]')!.click());
    expect(stored("p")[0]).toEqual(["quote", "see a/b", {}]);
    act(() => handle(blocks[0].id).click());
    act(() => action("move-up").click());
    expect(stored("p").map((b) => b[1])).toEqual(["see a/b", "second"]);
    act(() => handle(blocks[0].id).click());
    act(() => action("move-down").click());
    expect(stored("p").map((b) => b[1])).toEqual(["second", "see a/b"]);
    expect(document.querySelector("[data-editor-menu]")).toBeNull();
  });

  it.each([
    ["after another block, removes it", 1, [["paragraph", "before", {}]]],
    ["as the first block, empties it", 0, [["paragraph", "", {}], ["paragraph", "after", {}]]],
  ])("draws an audio block with its player; Delete the recording, %s", async (_, index, want) => {
    installFakeShell().handle("read_vault_audio", () => Promise.reject(new Error("gone"))).handle("transcription_status", () => ({ ready: true, job: null }));
    const audio = block("audio", "", { url: "blobs/a.wav", durationMs: 1000 });
    const other = block("paragraph", index === 1 ? "before" : "after");
    const host = open("p", index === 1 ? [other, audio] : [audio, other]);
    await settleUntil(() => host.querySelector("[data-audio-missing]"));
    expect(host.querySelector("[data-audio-block]")).not.toBeNull();
    expect(host.querySelector("[data-audio-missing]")!.textContent).toBe("This recording is missing from the vault.");
    act(() => host.querySelector<HTMLElement>("[data-audio-delete]")!.click());
    expect(stored("p")).toEqual(want);
  });
});
