import { act, useState } from "react";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { BlockEditor } from "@/features/editor/block-editor";
import type { ContentBlock } from "@/features/editor/blocks/editor-document";
import { EquationEditor } from "@/features/editor/math/equation-editor";
import { isInlineFormulaEditing } from "@/features/editor/math/inline-prompt";
import { paletteEntries, previewOf } from "@/features/editor/math/palette";
import { loadMathRenderer, renderTex } from "@/features/editor/math/render-tex";
import { type MemoryDocument, useMemoryDocument } from "@/test-kit/memory-document";
import { mount, settle, type Mounted } from "./render";

// The editor renders its 191 palette previews when it opens; render them once
// here, and let a test of a loaded machine take its time: the deadline only
// bounds a hang.
beforeAll(async () => {
  await loadMathRenderer();
  paletteEntries().forEach((entry) => renderTex(previewOf(entry), false));
}, 60_000);
vi.setConfig({ testTimeout: 30_000 });

// The test document lays nothing out; the format toolbar asks for a selection's box.
beforeAll(() => {
  Range.prototype.getBoundingClientRect ??= () => new DOMRect();
  Range.prototype.getClientRects ??= () => [] as unknown as DOMRectList;
});

let doc: MemoryDocument;
// Draw mode leaves the blocks read-only; Keyboard makes them editable again.
let setEditable: (editable: boolean) => void = () => {};
function Harness({ initial }: { initial: ContentBlock[] }) {
  doc = useMemoryDocument(initial);
  const [editable, set] = useState(true);
  setEditable = set;
  return <BlockEditor page={{ id: "p", workspaceId: "w" }} document={doc} pages={[]} editable={editable} />;
}

let n = 0;
function block(blockType: string, content = "", attributes: object = {}): ContentBlock {
  n += 1;
  return { id: `m-${n}`, pageId: "p", parentBlockId: null, blockType, content, attributes: JSON.stringify(attributes), sortOrder: 0 };
}

const mounted: Mounted[] = [];
function open(initial: ContentBlock[]): HTMLElement {
  const m = mount(<Harness initial={initial} />);
  mounted.push(m);
  return m.host;
}

afterEach(() => {
  mounted.splice(0).forEach((m) => m.unmount());
  document.body.innerHTML = "";
});

const stored = () => doc.blocksRef.current.map((b) => [b.blockType, b.content, JSON.parse(b.attributes)]);
const textOf = (host: HTMLElement, id: string) => host.querySelector<HTMLElement>(`[data-block-text="${id}"]`)!;
const editor = () => document.querySelector<HTMLElement>("[data-equation-editor]");
const source = () => document.querySelector<HTMLTextAreaElement>("[data-math-source]")!;

function caretAtEnd(el: HTMLElement) {
  el.focus();
  const range = document.createRange();
  range.selectNodeContents(el);
  range.collapse(false);
  document.getSelection()!.removeAllRanges();
  document.getSelection()!.addRange(range);
}

/** Types `text` at the end of an editable element, as the web view does: the text, then an input event. */
function typeAtEnd(el: HTMLElement, text: string) {
  act(() => {
    caretAtEnd(el);
    const selection = document.getSelection()!;
    const range = selection.getRangeAt(0);
    let node = range.startContainer;
    let offset = range.startOffset;
    if (node.nodeType !== 3) {
      const t = document.createTextNode("");
      range.insertNode(t);
      node = t;
      offset = 0;
    }
    (node as Text).insertData(offset, text);
    const after = document.createRange();
    after.setStart(node, offset + text.length);
    selection.removeAllRanges();
    selection.addRange(after);
    el.dispatchEvent(new InputEvent("input", { bubbles: true, inputType: "insertText", data: text }));
  });
}

function key(el: Element, name: string, init: KeyboardEventInit = {}) {
  act(() => {
    el.dispatchEvent(new KeyboardEvent("keydown", { key: name, bubbles: true, cancelable: true, ...init }));
  });
}

function placeSourceCaret(start: number, end = start) {
  act(() => {
    source().setSelectionRange(start, end);
    document.dispatchEvent(new Event("selectionchange"));
  });
}

// The test renderer restores a controlled field (and its caret) before it
// applies the change; the caret is put back afterwards, as the web view leaves it.
function typeSource(value: string, caret = value.length) {
  act(() => {
    const area = source();
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!.call(area, value);
    area.setSelectionRange(caret, caret);
    area.dispatchEvent(new InputEvent("input", { bubbles: true, inputType: "insertText" }));
  });
  placeSourceCaret(caret);
}

function click(el: Element) {
  act(() => {
    (el as HTMLElement).click();
  });
}

describe("inline formulas in text blocks", () => {
  it("turn into a chip at the closing $, as a step of their own, and back into text with Backspace", () => {
    const a = block("paragraph", "");
    const host = open([a]);
    const el = textOf(host, a.id);
    typeAtEnd(el, "area $x^2");
    expect(el.querySelector("[data-math]")).toBeNull();
    typeAtEnd(el, "$");
    const chip = el.querySelector<HTMLElement>("[data-math]")!;
    expect(chip.getAttribute("data-math")).toBe("x^2");
    expect(chip.querySelector("svg")).not.toBeNull();
    expect(stored()).toEqual([["paragraph", "area $x^2$", {}]]);
    expect(doc.updates.at(-1)).toMatchObject({ separateStep: true });

    key(el, "Backspace");
    expect(el.querySelector("[data-math]")).toBeNull();
    expect(el.textContent!.replace(/\u200b/g, "")).toBe("area $x^2");
    expect(stored()[0][1]).toBe("area $x^2");
    expect(doc.updates.at(-1)).toMatchObject({ separateStep: true });

    typeAtEnd(el, "$");
    expect(el.querySelector("[data-math]")?.getAttribute("data-math")).toBe("x^2");
    expect(stored()[0][1]).toBe("area $x^2$");
  });

  it("stay text for amounts and for a dollar after a backslash", () => {
    const a = block("paragraph", "");
    const host = open([a]);
    const el = textOf(host, a.id);
    for (const typed of ["costs $5 and $", "\\$x$", "$ x$"]) {
      act(() => {
        el.textContent = "";
      });
      typeAtEnd(el, typed.slice(0, -1));
      typeAtEnd(el, "$");
      expect(el.querySelector("[data-math]"), typed).toBeNull();
    }
  });

  it("are made from the selection with Ctrl+M in the prompt, which holds back the blur", async () => {
    const a = block("paragraph", "sum a+b here");
    const host = open([a]);
    const el = textOf(host, a.id);
    act(() => {
      el.focus();
      const node = el.firstChild!;
      const range = document.createRange();
      range.setStart(node, 4);
      range.setEnd(node, 7);
      document.getSelection()!.removeAllRanges();
      document.getSelection()!.addRange(range);
    });
    key(el, "m", { ctrlKey: true });
    await settle();
    expect(editor()?.getAttribute("data-equation-editor")).toBe("inline");
    expect(document.body.textContent).toContain("Formula in the text");
    expect(source().value).toBe("a+b");
    expect(isInlineFormulaEditing()).toBe(true);
    act(() => {
      el.dispatchEvent(new FocusEvent("blur"));
    });
    click(document.querySelector("[data-math-save]")!);
    await settle();
    expect(editor()).toBeNull();
    expect(isInlineFormulaEditing()).toBe(false);
    expect(el.querySelector("[data-math]")?.getAttribute("data-math")).toBe("a+b");
    expect(stored()[0][1]).toBe("sum $a+b$ here");
  });

  it("are edited by a press on the chip: an empty answer removes it", async () => {
    const a = block("paragraph", "see $y$ now");
    const host = open([a]);
    const el = textOf(host, a.id);
    const chip = el.querySelector<HTMLElement>("[data-math]")!;
    act(() => {
      chip.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, button: 0 }));
    });
    await settle();
    expect(source().value).toBe("y");
    typeSource("y^2");
    click(document.querySelector("[data-math-save]")!);
    await settle();
    expect(stored()[0][1]).toBe("see $y^2$ now");
    act(() => {
      el.querySelector("[data-math]")!.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, button: 0 }));
    });
    await settle();
    typeSource("");
    click(document.querySelector("[data-math-save]")!);
    await settle();
    expect(stored()[0][1]).toBe("see  now");
  });
});

describe("equation blocks", () => {
  it("show the formula at its size, or the placeholder, or the source in the error colour", () => {
    const blocks = [block("equation", "\\frac{a}{b}", { size: "large" }), block("equation", ""), block("equation", "\\frac{a")];
    const host = open(blocks);
    const views = host.querySelectorAll<HTMLElement>("[data-equation-block]");
    expect(views[0].style.fontSize).toBe("1.25em");
    expect(views[0].querySelector("svg")).not.toBeNull();
    expect(views[1].textContent).toBe("Add a LaTeX equation");
    expect(views[1].querySelector("[data-export-ignore]")).not.toBeNull();
    expect(views[2].querySelector("[data-math-error]")?.textContent).toBe("\\frac{a");
    expect(views[2].querySelector("[data-math-error]")?.getAttribute("title")).toMatch(/brace/i);
    expect(stored().map((b) => b[1])).toEqual(["\\frac{a}{b}", "", "\\frac{a"]);
  });

  it("open the editor with Enter, complete \\fr with Tab, align two lines and save source and size as one step", async () => {
    const e = block("equation", "");
    const host = open([e]);
    const view = host.querySelector<HTMLElement>("[data-equation-block]")!;
    act(() => view.focus());
    key(view, "Enter");
    expect(editor()?.getAttribute("data-equation-editor")).toBe("block");
    expect(document.querySelectorAll("[data-palette-entry]")).toHaveLength(191);

    typeSource("a = \\fr");
    const listed = [...document.querySelectorAll("[data-suggestion]")].map((s) => s.getAttribute("data-suggestion"));
    expect(listed[0]).toBe("frac");
    key(source(), "Tab");
    expect(source().value).toBe("a = \\frac{}{}");
    expect(source().selectionStart).toBe(10);
    typeSource("a = \\frac{1}{2}", 15);
    key(source(), "Enter", { shiftKey: true });
    expect(source().value).toBe("a = \\frac{1}{2} \\\\\n");
    typeSource("a = \\frac{1}{2} \\\\\n= 0.5");
    click(document.querySelector("[data-align-equation]")!);
    expect(source().value).toBe("a &= \\frac{1}{2} \\\\\n&= 0.5");
    key(source(), "z", { ctrlKey: true });
    expect(source().value).toBe("a = \\frac{1}{2} \\\\\n= 0.5");
    key(source(), "y", { ctrlKey: true });
    click(document.querySelector('[data-equation-size="large"]')!);
    const before = doc.updates.length;
    key(source(), "Enter");
    await settle();
    expect(editor()).toBeNull();
    expect(stored()).toEqual([["equation", "a &= \\frac{1}{2} \\\\\n&= 0.5", { size: "large" }]]);
    expect(doc.updates.slice(before)).toHaveLength(1);
    expect(doc.updates.at(-1)).toMatchObject({ render: true, separateStep: true });
    expect(document.activeElement).toBe(host.querySelector("[data-equation-block]"));
  });

  it("leave everything as it was on Escape", async () => {
    const e = block("equation", "x", { size: "small" });
    const host = open([e]);
    click(host.querySelector("[data-equation-block]")!);
    typeSource("y + z");
    click(document.querySelector('[data-equation-size="huge"]')!);
    key(source(), "Escape");
    await settle();
    expect(editor()).toBeNull();
    expect(stored()).toEqual([["equation", "x", { size: "small" }]]);
    expect(doc.updates).toHaveLength(0);
  });

  it("open their editor when made from the block picker", async () => {
    const a = block("paragraph", "");
    const host = open([a]);
    const el = textOf(host, a.id);
    typeAtEnd(el, "/equation");
    key(el, "Enter");
    await settle();
    expect(stored()[0][0]).toBe("equation");
    expect(editor()?.getAttribute("data-equation-editor")).toBe("block");
  });

  it("made from the picker and closed, stay closed when Draw is left, until they are activated", async () => {
    const a = block("paragraph", "");
    const host = open([a]);
    typeAtEnd(textOf(host, a.id), "/equation");
    key(textOf(host, a.id), "Enter");
    await settle();
    typeSource("x^2");
    click(document.querySelector("[data-math-save]")!);
    await settle();
    expect(editor()).toBeNull();
    for (const editable of [false, true]) {
      act(() => setEditable(editable));
      await settle();
      expect(editor()).toBeNull();
    }
    click(host.querySelector("[data-equation-block]")!);
    expect(editor()?.getAttribute("data-equation-editor")).toBe("block");
  });
});

describe("EquationEditor", () => {
  function show(props: Partial<Parameters<typeof EquationEditor>[0]> = {}) {
    const saved: [string, string][] = [];
    let cancelled = 0;
    const m = mount(
      <EquationEditor
        source=""
        size="medium"
        onCancel={() => (cancelled += 1)}
        onSave={(s, z) => saved.push([s, z])}
        {...props}
      />,
    );
    mounted.push(m);
    return { saved, cancelled: () => cancelled };
  }

  it("hides the suggestions on Escape until the word starts elsewhere, and cancels on the next Escape", () => {
    const { cancelled } = show();
    typeSource("\\al");
    expect(document.querySelector("[data-math-suggestions]")).not.toBeNull();
    key(source(), "Escape");
    expect(document.querySelector("[data-math-suggestions]")).toBeNull();
    expect(cancelled()).toBe(0);
    typeSource("\\alp");
    expect(document.querySelector("[data-math-suggestions]")).toBeNull();
    typeSource("\\alp \\be");
    expect(document.querySelector("[data-math-suggestions]")).not.toBeNull();
    key(source(), "Escape");
    key(source(), "Escape");
    expect(cancelled()).toBe(1);
  });

  it("moves the highlight with the arrows, wrapping around, and inserts it with Enter", () => {
    const { saved } = show();
    typeSource("\\fr");
    const count = document.querySelectorAll("[data-suggestion]").length;
    key(source(), "ArrowUp");
    const last = document.querySelectorAll("[data-suggestion]")[count - 1];
    expect(last.getAttribute("aria-selected")).toBe("true");
    key(source(), "ArrowDown");
    key(source(), "Enter");
    expect(source().value).toBe("\\frac{}{}");
    expect(saved).toEqual([]);
  });

  it("in inline mode inserts nothing on Shift+Enter, has no size or alignment and saves at medium", () => {
    const { saved } = show({ inline: true, source: "x", size: "huge" });
    key(source(), "Enter", { shiftKey: true });
    expect(source().value).toBe("x");
    expect(document.querySelector("[data-align-equation]")).toBeNull();
    expect(document.querySelector("[data-equation-size]")).toBeNull();
    key(source(), "Enter");
    expect(saved).toEqual([["x", "medium"]]);
  });

  it("inserts palette entries around the selection and remembers the category for the next opening", () => {
    show({ source: "ab" });
    placeSourceCaret(0, 2);
    click(document.querySelector('[data-palette-entry="\\\\sqrt{}"]')!);
    expect(source().value).toBe("\\sqrt{ab}");
    click(document.querySelector('[data-palette-category="greek"]')!);
    mounted.splice(0).forEach((m) => m.unmount());
    show();
    expect(document.querySelector('[data-palette-category="greek"]')?.getAttribute("aria-selected")).toBe("true");
    click(document.querySelector('[data-palette-category="structures"]')!);
  });

  it("enables Align on = from two lines and says why it is off", () => {
    show({ source: "a = b" });
    const align = document.querySelector<HTMLButtonElement>("[data-align-equation]")!;
    expect(align.disabled).toBe(true);
    expect(align.title).toBe("Needs two lines or more: Shift+Enter starts a new line");
    typeSource("a = b \\\\ = c");
    expect(align.disabled).toBe(false);
  });

  it("shows the renderer's error under the preview and still saves", () => {
    const { saved } = show({ source: "\\frac{a" });
    expect(document.querySelector("[data-math-editor-error]")?.textContent).toMatch(/brace/i);
    expect(document.querySelector("[data-math-preview]")?.textContent).toBe("Nothing to preview");
    click(document.querySelector("[data-math-save]")!);
    expect(saved).toEqual([["\\frac{a", "medium"]]);
  });
});

describe("a formula renderer that fails to load", () => {
  it("does not keep the page waiting: formulas show their source with the error", async () => {
    vi.resetModules();
    vi.doMock("@/features/editor/math/tex-engine", () => {
      throw new Error("chunk lost");
    });
    try {
      const fresh = await import("@/features/editor/math/render-tex");
      const { MathSvg } = await import("@/features/editor/math/math-svg");
      function Page() {
        return fresh.useMathRendererReady() ? <MathSvg source="x^2" display /> : <p data-waiting="" />;
      }
      const view = mount(<Page />);
      mounted.push(view);
      for (let round = 0; round < 200 && !view.host.querySelector("[data-math-error]"); round++) await settle(1);
      const shown = view.host.querySelector("[data-math-error]");
      expect(shown?.textContent).toBe("x^2");
      expect(shown?.getAttribute("title")).toBeTruthy();
    } finally {
      vi.doUnmock("@/features/editor/math/tex-engine");
      vi.resetModules();
    }
  });
});
