import { act, useState } from "react";
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { BlockEditor } from "@/features/editor/block-editor";
import type { ContentBlock } from "@/features/editor/blocks/editor-document";
import { loadMathRenderer } from "@/features/editor/math/render-tex";
import { decodeTable } from "@/features/editor/table/model";
import { TableBlockEditor, type TableChange } from "@/features/editor/table/table-editor";
import { type MemoryDocument, useMemoryDocument } from "@/test-kit/memory-document";
import { mount, type Mounted } from "./render";

beforeAll(() => loadMathRenderer(), 60_000);

const mounted: Mounted[] = [];
afterEach(() => {
  mounted.splice(0).forEach((m) => m.unmount());
  document.body.innerHTML = "";
});

type Host = { changes: TableChange[]; content: () => string; attributes: () => Record<string, unknown> };

/** A host that applies every change, as the page editor does. */
function show(content: string, attributes: Record<string, unknown> = {}, editable = true): { host: HTMLElement } & Host {
  const changes: TableChange[] = [];
  const state = { content, attributes };
  function Harness() {
    const [shown, setShown] = useState(state);
    return (
      <TableBlockEditor
        content={shown.content}
        attributes={shown.attributes}
        editable={editable}
        onChange={(change) => {
          changes.push(change);
          state.content = change.content;
          if (change.kind === "table") {
            state.attributes = JSON.parse(change.attributes);
            setShown({ ...state });
          }
        }}
      />
    );
  }
  const m = mount(<Harness />);
  mounted.push(m);
  return { host: m.host, changes, content: () => state.content, attributes: () => state.attributes };
}

const cell = (host: HTMLElement, row: number, column: number) => host.querySelector<HTMLElement>(`[data-cell="${row}:${column}"]`)!;
const rows = (host: Host) => decodeTable(host.content());
const selectedCount = (host: HTMLElement) => host.querySelectorAll("[data-selected]").length;

function caret(el: HTMLElement, at: "start" | "end") {
  el.focus();
  const range = document.createRange();
  range.selectNodeContents(el);
  range.collapse(at === "start");
  document.getSelection()!.removeAllRanges();
  document.getSelection()!.addRange(range);
}

function key(el: Element, name: string, init: KeyboardEventInit = {}) {
  act(() => {
    el.dispatchEvent(new KeyboardEvent("keydown", { key: name, bubbles: true, cancelable: true, ...init }));
  });
}

function typeInto(el: HTMLElement, text: string) {
  act(() => {
    caret(el, "end");
    el.append(text);
    caret(el, "end");
    el.dispatchEvent(new InputEvent("input", { bubbles: true, inputType: "insertText", data: text.slice(-1) }));
  });
}

function clipboard(type: string, data: Record<string, string>) {
  const store = new Map(Object.entries(data));
  const event = new Event(type, { bubbles: true, cancelable: true }) as ClipboardEvent;
  Object.defineProperty(event, "clipboardData", {
    value: { getData: (t: string) => store.get(t) ?? "", setData: (t: string, v: string) => store.set(t, v), files: [] },
  });
  return { event, store };
}

function pointer(el: Element, type: string, init: PointerEventInit = {}) {
  act(() => {
    el.dispatchEvent(new PointerEvent(type, { bubbles: true, cancelable: true, button: 0, buttons: 1, ...init }));
  });
}

describe("TableBlockEditor", () => {
  it("draws cells as escaped text with formula chips and header cells, and writes nothing on its own", () => {
    const t = show("<b>h</b>|&lt;img src=x&gt;\na $x^2$ b|c", { headerColumn: true });
    expect(cell(t.host, 0, 0).textContent).toBe("<b>h</b>");
    expect(cell(t.host, 0, 1).textContent).toBe("<img src=x>");
    expect(t.host.querySelector("img, b")).toBeNull();
    expect(cell(t.host, 1, 0).querySelector("[data-math] svg")).not.toBeNull();
    const scopes = [...t.host.querySelectorAll("th")].map((th) => th.getAttribute("scope"));
    expect(scopes).toEqual(["col", "col", "row"]);
    expect(t.changes).toEqual([]);
  });

  it("sends typing alone, and the closing $ of a formula as a step of its own", () => {
    const t = show("a|b");
    typeInto(cell(t.host, 0, 1), "x");
    expect(t.changes.at(-1)).toEqual({ kind: "typing", content: "a|bx", forcedStep: false });
    typeInto(cell(t.host, 0, 0), " $y$");
    expect(cell(t.host, 0, 0).querySelector("[data-math]")?.getAttribute("data-math")).toBe("y");
    expect(t.changes.at(-1)).toEqual({ kind: "typing", content: "a $y$|bx", forcedStep: true });
  });

  it("moves with Tab, appends a row from the last cell, and does nothing on Shift+Tab in the first", () => {
    const t = show("a|b\nc|d");
    caret(cell(t.host, 0, 1), "end");
    key(cell(t.host, 0, 1), "Tab");
    expect(document.activeElement).toBe(cell(t.host, 1, 0));
    key(cell(t.host, 1, 1), "Tab");
    expect(rows(t)).toEqual([["a", "b"], ["c", "d"], ["", ""]]);
    expect(document.activeElement).toBe(cell(t.host, 2, 0));
    caret(cell(t.host, 0, 0), "start");
    key(cell(t.host, 0, 0), "Tab", { shiftKey: true });
    expect(document.activeElement).toBe(cell(t.host, 0, 0));
    key(cell(t.host, 2, 1), "Enter");
    expect(rows(t)).toHaveLength(4);
    expect(document.activeElement).toBe(cell(t.host, 3, 1));
  });

  it("selects a range with Shift and an arrow at the cell's end, copies it as TSV and HTML, and clears it", () => {
    const t = show("a|b|c\nd|e\tf|g");
    caret(cell(t.host, 0, 0), "end");
    key(cell(t.host, 0, 0), "ArrowRight", { shiftKey: true });
    key(t.host.querySelector("table")!, "ArrowDown", { shiftKey: true });
    expect(document.activeElement).toBe(t.host.querySelector("table"));
    expect(selectedCount(t.host)).toBe(4);
    const { event, store } = clipboard("copy", {});
    act(() => {
      t.host.querySelector("table")!.dispatchEvent(event);
    });
    expect(store.get("text/plain")).toBe('a\tb\nd\t"e\tf"');
    expect(store.get("text/html")).toBe("<table><tr><td>a</td><td>b</td></tr><tr><td>d</td><td>e\tf</td></tr></table>");
    key(t.host.querySelector("table")!, "Delete");
    expect(rows(t)).toEqual([["", "", "c"], ["", "", "g"]]);
    key(t.host.querySelector("table")!, "Escape");
    expect(selectedCount(t.host)).toBe(0);
    expect(document.activeElement).toBe(cell(t.host, 0, 0));
  });

  it("grows 3 × 3 to 4 × 4 for a 2 × 2 grid pasted at the last cell, and selects it", () => {
    const t = show("a|b|c\nd|e|f\ng|h|i");
    caret(cell(t.host, 2, 2), "end");
    const { event } = clipboard("paste", { "text/plain": "1\t2\n3\t4\n" });
    act(() => {
      cell(t.host, 2, 2).dispatchEvent(event);
    });
    expect(rows(t)).toEqual([
      ["a", "b", "c", ""],
      ["d", "e", "f", ""],
      ["g", "h", "1", "2"],
      ["", "", "3", "4"],
    ]);
    expect(t.changes.at(-1)?.kind).toBe("table");
    expect(selectedCount(t.host)).toBe(4);
  });

  it("pastes one value into every cell of a selected range, from an HTML table first", () => {
    const t = show("a|b|c\nd|e|f\ng|h|i");
    caret(cell(t.host, 0, 0), "end");
    pointer(cell(t.host, 1, 2), "pointerdown", { shiftKey: true });
    expect(selectedCount(t.host)).toBe(6);
    const { event } = clipboard("paste", { "text/html": "<table><tr><td>v</td></tr></table>", "text/plain": "ignored\tx" });
    act(() => {
      t.host.querySelector("table")!.dispatchEvent(event);
    });
    expect(rows(t)).toEqual([["v", "v", "v"], ["v", "v", "v"], ["g", "h", "i"]]);
  });

  it("offers the cell range's menu in its order, with Delete rows off when the range covers every row", () => {
    const t = show("a|b\nc|d");
    caret(cell(t.host, 0, 0), "end");
    key(cell(t.host, 0, 0), "ArrowDown", { shiftKey: true });
    act(() => {
      cell(t.host, 1, 0).dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: 5, clientY: 5 }));
    });
    const menu = document.querySelector("[data-table-menu]")!;
    const items = [...menu.children].map((c) =>
      c.getAttribute("role") === "separator" ? "|" : `${c.textContent}${(c as HTMLButtonElement).disabled ? " (off)" : ""}`,
    );
    expect(items).toEqual([
      "CutCtrl+X",
      "CopyCtrl+C",
      "PasteCtrl+V",
      "|",
      "Insert row above",
      "Insert row below",
      "Insert column left",
      "Insert column right",
      "|",
      "Fit column to content",
      "Align left",
      "Align center",
      "Align right",
      "|",
      "Clear cells",
      "Delete 2 rows (off)",
      "Delete column",
    ]);
    expect(menu.closest("[data-export-ignore]")).not.toBeNull();
    act(() => {
      menu.querySelector<HTMLButtonElement>('[data-table-action="delete-columns"]')!.click();
    });
    expect(rows(t)).toEqual([["b"], ["d"]]);
  });

  it("stores the header row only when off and removes the key when on again", () => {
    const t = show("a|b", { audioAnchor: 3 });
    act(() => t.host.querySelector<HTMLButtonElement>('[data-table-toggle="headerRow"]')!.click());
    expect(t.attributes()).toEqual({ audioAnchor: 3, headerRow: false });
    act(() => t.host.querySelector<HTMLButtonElement>('[data-table-toggle="headerRow"]')!.click());
    expect(t.attributes()).toEqual({ audioAnchor: 3 });
    expect(t.host.querySelectorAll("[data-export-ignore] [data-table-toggle]")).toHaveLength(2);
  });

  it("resizes a column by the pointer's movement and commits on release", () => {
    const t = show("a|b");
    const handle = t.host.querySelector("[data-resize-column='0']")!;
    pointer(handle, "pointerdown", { clientX: 100 });
    pointer(handle, "pointermove", { clientX: 180 });
    expect(t.host.querySelector("col")!.style.width).toBe("240px");
    expect(t.changes).toEqual([]);
    pointer(handle, "pointerup", { clientX: 180 });
    expect(t.attributes()).toEqual({ widths: [240, null] });
  });

  it("shows no controls and edits nothing when not editable", () => {
    const t = show("a|b", {}, false);
    expect(cell(t.host, 0, 0).getAttribute("contenteditable")).toBe("false");
    expect(t.host.querySelector("[data-add-row], [data-add-column], [data-table-toggle], [data-resize-column]")).toBeNull();
  });
});

describe("a table block in the page editor", () => {
  let doc: MemoryDocument;
  function Harness({ initial }: { initial: ContentBlock[] }) {
    doc = useMemoryDocument(initial);
    return <BlockEditor page={{ id: "p", workspaceId: "w" }} document={doc} pages={[]} />;
  }
  const block = (id: string, blockType: string, content: string): ContentBlock => ({
    id,
    pageId: "p",
    parentBlockId: null,
    blockType,
    content,
    attributes: "{}",
    sortOrder: 0,
  });

  it("stores committed changes as one undoable step and follows an undo from outside", () => {
    const m = mount(<Harness initial={[block("t", "table", "a|b")]} />);
    mounted.push(m);
    act(() => m.host.querySelector<HTMLButtonElement>("[data-add-row]")!.click());
    expect(doc.updates.at(-1)).toEqual({ id: "t", patch: { content: "a|b\n|", attributes: "{}" }, render: true, separateStep: true });
    typeInto(cell(m.host, 1, 0), "z");
    expect(doc.updates.at(-1)).toEqual({ id: "t", patch: { content: "a|b\nz|" }, render: false, separateStep: false });
    act(() => doc.replace([block("t", "table", "a|b\n|")]));
    expect(cell(m.host, 1, 0).textContent).toBe("");
  });

  it("keeps the block selection's keys and clipboard away from a cell range", () => {
    const m = mount(<Harness initial={[block("p1", "paragraph", "text"), block("t", "table", "a|b")]} />);
    mounted.push(m);
    const text = m.host.querySelector<HTMLElement>('[data-block-text="p1"]')!;
    caret(text, "end");
    key(text, "Escape");
    expect(m.host.querySelectorAll('[data-block-selected="true"]')).toHaveLength(1);
    const table = m.host.querySelector("table")!;
    key(table, "Delete");
    const { event } = clipboard("copy", {});
    act(() => {
      table.dispatchEvent(event);
    });
    expect(event.defaultPrevented).toBe(false);
    expect(doc.blocksRef.current.map((b) => b.id)).toEqual(["p1", "t"]);
  });
});
