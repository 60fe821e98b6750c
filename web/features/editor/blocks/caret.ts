// Caret positions inside an editable block element, counted in characters of
// its text, and the line tests that decide when arrows leave a block.
import { serializeInlineMarkdown, serializePlainText } from "../markdown/inline";

export type CaretSplit = { before: string; after: string };

function selectionIn(el: HTMLElement): Selection | null {
  const selection = el.ownerDocument.getSelection();
  if (!selection || selection.rangeCount === 0) return null;
  const range = selection.getRangeAt(0);
  if (!el.contains(range.startContainer) || !el.contains(range.endContainer)) return null;
  return selection;
}

/** The stored text before and after a collapsed caret inside `el`, or null without one. */
export function splitAtCaret(el: HTMLElement, rich = true): CaretSplit | null {
  const selection = selectionIn(el);
  if (!selection || !selection.isCollapsed) return null;
  const caret = selection.getRangeAt(0);
  const doc = el.ownerDocument;
  const before = doc.createRange();
  before.selectNodeContents(el);
  before.setEnd(caret.startContainer, caret.startOffset);
  const after = doc.createRange();
  after.selectNodeContents(el);
  after.setStart(caret.startContainer, caret.startOffset);
  const serialize = (range: Range) => {
    const holder = doc.createElement("div");
    holder.appendChild(range.cloneContents());
    return rich ? serializeInlineMarkdown(holder) : serializePlainText(holder);
  };
  return { before: serialize(before), after: serialize(after) };
}

function textLength(node: Node): number {
  if (node.nodeType === 3) return (node.nodeValue ?? "").length;
  if (node.nodeType === 1 && (node as Element).tagName === "BR") return 1;
  let n = 0;
  node.childNodes.forEach((c) => (n += textLength(c)));
  return n;
}

/** Characters from the start of `el` to the caret (the start of the selection). */
export function caretOffset(el: HTMLElement): number | null {
  const selection = selectionIn(el);
  if (!selection) return null;
  const range = selection.getRangeAt(0);
  const before = el.ownerDocument.createRange();
  before.selectNodeContents(el);
  before.setEnd(range.startContainer, range.startOffset);
  const holder = el.ownerDocument.createElement("div");
  holder.appendChild(before.cloneContents());
  return textLength(holder);
}

/** Puts the caret `offset` characters from the start, or at the end when the text is shorter. */
export function setCaretOffset(el: HTMLElement, offset: number): void {
  const doc = el.ownerDocument;
  const range = doc.createRange();
  let rest = offset;
  let placed = false;
  const walk = (node: Node): boolean => {
    for (const child of Array.from(node.childNodes)) {
      if (child.nodeType === 3) {
        const len = (child.nodeValue ?? "").length;
        if (rest <= len) {
          range.setStart(child, rest);
          return true;
        }
        rest -= len;
      } else if (child.nodeType === 1) {
        const tag = (child as Element).tagName;
        if (tag === "BR" || (child as Element).getAttribute("contenteditable") === "false") {
          const len = tag === "BR" ? 1 : textLength(child);
          if (rest < len || (rest === 0 && tag === "BR")) {
            range.setStartBefore(child);
            return true;
          }
          rest -= len;
        } else if (walk(child)) return true;
      }
    }
    return false;
  };
  placed = walk(el);
  if (!placed) {
    range.selectNodeContents(el);
    range.collapse(false);
  } else {
    range.collapse(true);
  }
  const selection = doc.getSelection();
  selection?.removeAllRanges();
  selection?.addRange(range);
}

export function placeCaret(el: HTMLElement, at: "start" | "end"): void {
  const range = el.ownerDocument.createRange();
  range.selectNodeContents(el);
  range.collapse(at === "start");
  const selection = el.ownerDocument.getSelection();
  selection?.removeAllRanges();
  selection?.addRange(range);
}

function caretRect(el: HTMLElement): DOMRect | null {
  const selection = selectionIn(el);
  if (!selection) return null;
  const range = selection.getRangeAt(0).cloneRange();
  range.collapse(true);
  const rects = range.getClientRects?.();
  if (rects && rects.length > 0) return rects[0];
  const rect = range.getBoundingClientRect?.();
  if (rect && (rect.height > 0 || rect.top !== 0)) return rect;
  return null;
}

/** Whether the caret is on the element's first ("first") or last ("last") line. */
export function caretOnEdgeLine(el: HTMLElement, edge: "first" | "last"): boolean {
  const box = el.getBoundingClientRect();
  const rect = el.textContent === "" ? box : caretRect(el) ?? box;
  const tolerance = Math.max(4, rect.height / 2);
  return edge === "first" ? rect.top - box.top <= tolerance : box.bottom - rect.bottom <= tolerance;
}

export function caretX(el: HTMLElement): number {
  const rect = caretRect(el);
  return rect ? rect.left : el.getBoundingClientRect().left;
}

type CaretDocument = Document & {
  caretRangeFromPoint?: (x: number, y: number) => Range | null;
  caretPositionFromPoint?: (x: number, y: number) => { offsetNode: Node; offset: number } | null;
};

/** Puts the caret at an x on the element's first or last line; falls back to its start or end. */
export function placeCaretAtX(el: HTMLElement, x: number, line: "first" | "last"): void {
  const box = el.getBoundingClientRect();
  const style = el.ownerDocument.defaultView?.getComputedStyle(el);
  const computed = style ? parseFloat(style.lineHeight) : NaN;
  const lineHeight = Math.max(12, Number.isFinite(computed) ? computed : 20);
  const px = Math.min(Math.max(x, box.left + 1), box.right - 1);
  const py = line === "first" ? box.top + lineHeight / 2 : box.bottom - lineHeight / 2;
  const doc = el.ownerDocument as CaretDocument;
  let range: Range | null = null;
  if (doc.caretRangeFromPoint) range = doc.caretRangeFromPoint(px, py);
  else if (doc.caretPositionFromPoint) {
    const p = doc.caretPositionFromPoint(px, py);
    if (p) {
      range = doc.createRange();
      range.setStart(p.offsetNode, p.offset);
    }
  }
  if (range && el.contains(range.startContainer)) {
    range.collapse(true);
    const selection = doc.getSelection();
    selection?.removeAllRanges();
    selection?.addRange(range);
    return;
  }
  placeCaret(el, line === "first" ? "start" : "end");
}
