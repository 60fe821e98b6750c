// A table cell's editable element: its text drawn as escaped text with
// formula chips, and read back into text.
import { escapeHtml, formulaChipHtml, inlineFormulaPattern } from "../markdown/inline";
import { hydrateMathChips } from "../math/inline-chips";

/** The HTML of a cell's text: escaped text, line breaks, and a chip for each formula. */
export function cellHtml(text: string): string {
  let out = "";
  let at = 0;
  for (const m of text.matchAll(inlineFormulaPattern)) {
    out += escapeHtml(text.slice(at, m.index)).replace(/\n/g, "<br>");
    out += formulaChipHtml(m[1]);
    at = m.index! + m[0].length;
  }
  out += escapeHtml(text.slice(at)).replace(/\n/g, "<br>");
  return out;
}

const BLOCKS = new Set(["DIV", "P", "LI", "TR", "H1", "H2", "H3", "H4", "H5", "H6", "BLOCKQUOTE", "PRE"]);

/** A cell's text: chips as "$source$", line breaks and the starts of blocks as line feeds, no zero-width spaces. */
export function readCellText(el: Element): string {
  let out = "";
  const walk = (node: Node) => {
    node.childNodes.forEach((child) => {
      if (child.nodeType === 3) {
        out += (child.nodeValue ?? "").replace(/\u200b/g, "");
        return;
      }
      if (child.nodeType !== 1) return;
      const element = child as Element;
      if (element.hasAttribute("data-math")) {
        out += `$${element.getAttribute("data-math")}$`;
        return;
      }
      if (element.tagName === "BR") {
        out += "\n";
        return;
      }
      if (BLOCKS.has(element.tagName) && out !== "" && !out.endsWith("\n")) out += "\n";
      walk(element);
    });
  };
  walk(el);
  return out;
}

/** What typing leaves in a cell: its text without one trailing line feed. */
export function typedCellText(el: Element): string {
  return readCellText(el).replace(/\n$/, "");
}

type DrawnCell = HTMLElement & { qvShown?: string };

/** The text a cell shows, as last drawn or typed. */
export function shownText(el: HTMLElement): string | undefined {
  return (el as DrawnCell).qvShown;
}

export function noteShown(el: HTMLElement, text: string): void {
  (el as DrawnCell).qvShown = text;
}

export function drawCell(el: HTMLElement, text: string): void {
  el.innerHTML = cellHtml(text);
  hydrateMathChips(el);
  noteShown(el, text);
}
