// Formula chips inside editable text (text blocks and table cells): drawing
// them with MathJax, turning a typed "$…$" into one, the keys beside a chip,
// and the inline formula prompt. Every change ends with an input event of
// type insertReplacementText on the editable element, which its owner saves
// as an undo step of its own.
import { cn } from "@/lib/utils";
import { FORMULA_CHIP_CLASS, formulaAtEndPattern, formulaChipHtml } from "../markdown/inline";
import { promptInlineFormula } from "./inline-prompt";
import { renderTex } from "./render-tex";

const ZWSP = "\u200b";
const ERROR_CLASS = "font-mono text-[0.92em] text-destructive";

/** Draws one chip: MathJax's SVG, or the source between dollars with the error as its title. */
export function drawMathChip(chip: HTMLElement): void {
  const source = chip.getAttribute("data-math") ?? "";
  const { svg, error } = renderTex(source, false);
  chip.setAttribute("data-math-drawn", "");
  if (svg) {
    chip.innerHTML = svg;
    chip.className = FORMULA_CHIP_CLASS;
    chip.removeAttribute("title");
    chip.removeAttribute("data-math-error");
    return;
  }
  chip.textContent = `$${source}$`;
  chip.title = error ?? "";
  chip.setAttribute("data-math-error", "");
  chip.className = cn(FORMULA_CHIP_CLASS, ERROR_CLASS);
}

/** Draws every chip inside `root` that is not drawn yet. */
export function hydrateMathChips(root: ParentNode): void {
  root.querySelectorAll<HTMLElement>("[data-math]:not([data-math-drawn])").forEach(drawMathChip);
}

export function createMathChip(doc: Document, source: string): DocumentFragment {
  const template = doc.createElement("template");
  template.innerHTML = formulaChipHtml(source);
  const fragment = template.content;
  hydrateMathChips(fragment);
  return fragment;
}

export function announceChipEdit(el: HTMLElement): void {
  el.dispatchEvent(new InputEvent("input", { bubbles: true, inputType: "insertReplacementText" }));
}

function collapsedCaretIn(el: HTMLElement): Range | null {
  const selection = el.ownerDocument.getSelection();
  if (!selection || selection.rangeCount === 0 || !selection.isCollapsed) return null;
  const range = selection.getRangeAt(0);
  return el.contains(range.startContainer) ? range : null;
}

function placeCaret(range: Range): void {
  const selection = range.startContainer.ownerDocument?.getSelection();
  selection?.removeAllRanges();
  selection?.addRange(range);
}

/**
 * After a typed "$": when the text before the caret now ends with a complete
 * formula, it becomes a chip and the caret goes after it. Not inside code.
 */
export function convertTypedFormula(el: HTMLElement): boolean {
  const caret = collapsedCaretIn(el);
  if (!caret) return false;
  let node: Text;
  let offset: number;
  if (caret.startContainer.nodeType === 3) {
    node = caret.startContainer as Text;
    offset = caret.startOffset;
  } else {
    // A caret between elements: the text right before it.
    const before = caret.startContainer.childNodes[caret.startOffset - 1];
    if (!before || before.nodeType !== 3) return false;
    node = before as Text;
    offset = node.length;
  }
  if (node.parentElement?.closest("code, [data-math]")) return false;
  // The web view may have split the text: join the text nodes around the caret.
  while (node.previousSibling?.nodeType === 3) {
    const previous = node.previousSibling as Text;
    offset += previous.length;
    previous.appendData(node.data);
    node.remove();
    node = previous;
  }
  while (node.nextSibling?.nodeType === 3) {
    const next = node.nextSibling as Text;
    node.appendData(next.data);
    next.remove();
  }
  const before = node.data.slice(0, offset);
  const match = formulaAtEndPattern.exec(before);
  const following = node.data.charAt(offset);
  if (!match || /\d/.test(following)) {
    restoreCaret(node, offset);
    return false;
  }
  const start = offset - match[0].length;
  const rest = node.splitText(start);
  rest.deleteData(0, match[0].length);
  const fragment = createMathChip(el.ownerDocument, match[1].replaceAll(ZWSP, ""));
  const space = fragment.lastChild!;
  rest.parentNode!.insertBefore(fragment, rest);
  const range = el.ownerDocument.createRange();
  range.setStartAfter(space);
  range.collapse(true);
  placeCaret(range);
  return true;
}

function restoreCaret(node: Text, offset: number): void {
  const range = node.ownerDocument.createRange();
  range.setStart(node, Math.min(offset, node.length));
  range.collapse(true);
  placeCaret(range);
}

function isChip(node: Node | null): node is HTMLElement {
  return !!node && node.nodeType === 1 && (node as Element).hasAttribute("data-math");
}

/**
 * The chip right before (or after) a collapsed caret, with nothing but
 * zero-width spaces between them.
 */
export function chipBesideCaret(el: HTMLElement, side: "before" | "after"): HTMLElement | null {
  const caret = collapsedCaretIn(el);
  if (!caret) return null;
  const container = caret.startContainer;
  const offset = caret.startOffset;
  let node: Node | null;
  if (container.nodeType === 3) {
    const text = (container as Text).data;
    const between = side === "before" ? text.slice(0, offset) : text.slice(offset);
    if (between.replaceAll(ZWSP, "") !== "") return null;
    node = side === "before" ? container.previousSibling : container.nextSibling;
    if (!node && container.parentNode !== el) node = step(container.parentNode!, side, el);
  } else {
    node = side === "before" ? container.childNodes[offset - 1] ?? null : container.childNodes[offset] ?? null;
    if (!node && container !== el) node = step(container, side, el);
  }
  while (node) {
    if (isChip(node)) return node;
    if (node.nodeType === 3 && (node as Text).data.replaceAll(ZWSP, "") === "") {
      node = side === "before" ? node.previousSibling : node.nextSibling;
      continue;
    }
    return null;
  }
  return null;
}

function step(from: Node, side: "before" | "after", el: HTMLElement): Node | null {
  let at: Node | null = from;
  while (at && at !== el) {
    const next = side === "before" ? at.previousSibling : at.nextSibling;
    if (next) return next;
    at = at.parentNode;
  }
  return null;
}

function caretBefore(node: Node): void {
  const range = node.ownerDocument!.createRange();
  range.setStartBefore(node);
  range.collapse(true);
  placeCaret(range);
}

/** The caret after a chip and the zero-width space that follows it. */
export function caretAfterChip(chip: HTMLElement): void {
  const range = chip.ownerDocument.createRange();
  const next = chip.nextSibling;
  if (next && next.nodeType === 3 && (next as Text).data.startsWith(ZWSP)) range.setStart(next, 1);
  else range.setStartAfter(chip);
  range.collapse(true);
  placeCaret(range);
}

export type ChipKeyEvent = {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  preventDefault(): void;
};

/**
 * The keys at a chip, before any other key handling: Ctrl+M opens the
 * prompt for the selection; arrows step over a chip; Backspace gives its
 * source back as text; Delete removes it. True when the key was taken.
 */
export function handleChipKey(el: HTMLElement, event: ChipKeyEvent): boolean {
  const mod = event.ctrlKey || event.metaKey;
  if (mod && !event.altKey && !event.shiftKey && (event.key === "m" || event.key === "M")) {
    event.preventDefault();
    void promptFormulaAtSelection(el);
    return true;
  }
  if (mod || event.altKey || event.shiftKey) return false;
  const side = event.key === "Backspace" || event.key === "ArrowLeft" ? "before" : "after";
  if (!["Backspace", "ArrowLeft", "Delete", "ArrowRight"].includes(event.key)) return false;
  const chip = chipBesideCaret(el, side);
  if (!chip) return false;
  event.preventDefault();
  switch (event.key) {
    case "ArrowLeft":
      caretBefore(chip);
      return true;
    case "ArrowRight":
      caretAfterChip(chip);
      return true;
    case "Backspace": {
      // The chip's zero-width space goes with it, so that a "$" typed next closes the source.
      const space = chip.nextSibling;
      if (space?.nodeType === 3 && (space as Text).data.startsWith(ZWSP)) (space as Text).deleteData(0, 1);
      const text = el.ownerDocument.createTextNode(`$${chip.getAttribute("data-math") ?? ""}`);
      chip.replaceWith(text);
      const range = el.ownerDocument.createRange();
      range.setStart(text, text.length);
      range.collapse(true);
      placeCaret(range);
      announceChipEdit(el);
      return true;
    }
    default:
      chip.remove();
      announceChipEdit(el);
      return true;
  }
}

function rangeInside(el: HTMLElement): Range | null {
  const selection = el.ownerDocument.getSelection();
  if (!selection || selection.rangeCount === 0) return null;
  const range = selection.getRangeAt(0);
  if (!el.contains(range.startContainer) || !el.contains(range.endContainer)) return null;
  return range.cloneRange();
}

function putChip(el: HTMLElement, range: Range, source: string): void {
  range.deleteContents();
  const fragment = createMathChip(el.ownerDocument, source);
  const space = fragment.lastChild!;
  range.insertNode(fragment);
  const after = el.ownerDocument.createRange();
  after.setStartAfter(space);
  after.collapse(true);
  placeCaret(after);
}

/**
 * A new formula for the selection (Ctrl+M, the format toolbar): the selected
 * text starts the prompt; the answer replaces the selection, or goes at the
 * end of the element when it held none. Cancelling puts the selection back.
 */
export async function promptFormulaAtSelection(el: HTMLElement): Promise<boolean> {
  const saved = rangeInside(el);
  const start = (saved?.toString() ?? "").replaceAll(ZWSP, "").trim();
  const answer = await promptInlineFormula(start);
  el.focus({ preventScroll: true });
  if (answer === null) {
    if (saved) placeCaret(saved);
    return false;
  }
  if (!answer) return false;
  let range = saved;
  if (!range || !el.contains(range.startContainer)) {
    range = el.ownerDocument.createRange();
    range.selectNodeContents(el);
    range.collapse(false);
  }
  putChip(el, range, answer);
  announceChipEdit(el);
  return true;
}

/** A press on a chip: the prompt with its source; the answer keeps, replaces or removes it. */
export async function editChip(el: HTMLElement, chip: HTMLElement): Promise<void> {
  const answer = await promptInlineFormula(chip.getAttribute("data-math") ?? "");
  el.focus({ preventScroll: true });
  if (!chip.isConnected) return;
  if (answer === null || answer === chip.getAttribute("data-math")) {
    caretAfterChip(chip);
    return;
  }
  if (answer === "") {
    const next = chip.nextSibling;
    chip.remove();
    const range = el.ownerDocument.createRange();
    if (next && el.contains(next)) range.setStartBefore(next);
    else {
      range.selectNodeContents(el);
      range.collapse(false);
    }
    placeCaret(range);
    announceChipEdit(el);
    return;
  }
  chip.setAttribute("data-math", answer);
  chip.removeAttribute("data-math-drawn");
  drawMathChip(chip);
  caretAfterChip(chip);
  announceChipEdit(el);
}

/** The chip a primary press landed on inside an editable element, if any. */
export function pressedChip(el: HTMLElement, event: { button: number; target: EventTarget | null }): HTMLElement | null {
  if (event.button !== 0) return null;
  const target = event.target instanceof Element ? event.target : null;
  const chip = target?.closest<HTMLElement>("[data-math]") ?? null;
  return chip && el.contains(chip) ? chip : null;
}
