// The live copy of a pinned excerpt: the part of the page tree that meets
// the pinned rectangle, laid out absolutely as on screen, and made inert so
// that nothing in it can take focus, act, or be mistaken for the page.

export type ScreenRect = { left: number; top: number; width: number; height: number };

const DROPPED = new Set(["IFRAME", "VIDEO", "AUDIO", "SCRIPT"]);
const FOCUSABLE = new Set(["A", "BUTTON", "INPUT", "SELECT", "TEXTAREA", "IFRAME"]);
// The aria references would name elements of the page, whose ids the copy drops.
const STRIPPED = [
  "id",
  "for",
  "name",
  "tabindex",
  "autofocus",
  "contenteditable",
  "aria-controls",
  "aria-owns",
  "aria-activedescendant",
  "aria-labelledby",
  "aria-describedby",
  "aria-details",
  "aria-errormessage",
  "aria-flowto",
];
const WHOLE = "[data-peek-page-index], [data-block-id], canvas, svg, img, picture, [data-export-title], [data-page-heading]";

/** Strips one copied element of everything that would make it act, take focus or collide with the page. */
export function makeElementInert(el: Element): void {
  for (const name of STRIPPED) el.removeAttribute(name);
  for (const attr of Array.from(el.attributes)) if (attr.name.toLowerCase().startsWith("on")) el.removeAttribute(attr.name);
  const tag = el.tagName.toUpperCase();
  if (tag === "A") el.removeAttribute("href");
  if (FOCUSABLE.has(tag)) el.setAttribute("tabindex", "-1");
}

/** A deep copy of `source` made inert, dropping iframes, video, audio and scripts. */
export function inertCopy(source: Node, canvases?: [HTMLCanvasElement, HTMLCanvasElement][]): Node | null {
  if (source.nodeType === Node.TEXT_NODE) return source.cloneNode(false);
  if (source.nodeType !== Node.ELEMENT_NODE) return null;
  const el = source as Element;
  if (DROPPED.has(el.tagName.toUpperCase())) return null;
  const copy = el.cloneNode(false) as Element;
  makeElementInert(copy);
  copyInputValue(el, copy);
  for (const child of Array.from(el.childNodes)) {
    const c = inertCopy(child, canvases);
    if (c) copy.appendChild(c);
  }
  if (canvases && el instanceof HTMLCanvasElement) canvases.push([el, copy as HTMLCanvasElement]);
  return copy;
}

function copyInputValue(source: Element, copy: Element): void {
  if (source instanceof HTMLInputElement && copy instanceof HTMLInputElement) {
    if (source.type === "checkbox" || source.type === "radio") copy.checked = source.checked;
    else copy.value = source.value;
  } else if (source instanceof HTMLTextAreaElement && copy instanceof HTMLTextAreaElement) {
    copy.value = source.value;
  }
}

function meets(a: DOMRect | ScreenRect, b: ScreenRect): boolean {
  return a.left < b.left + b.width && a.left + a.width > b.left && a.top < b.top + b.height && a.top + a.height > b.top;
}

function holdsCanvas(el: Element): boolean {
  return el.tagName.toUpperCase() === "CANVAS" || el.querySelector("canvas") !== null;
}

/** Whether a node added to or taken from the page is or holds a canvas. */
export function isCanvasNode(node: Node): boolean {
  return node.nodeType === Node.ELEMENT_NODE && holdsCanvas(node as Element);
}

function place(copy: HTMLElement, box: DOMRect, parentBox: DOMRect, scale: number): void {
  copy.style.position = "absolute";
  copy.style.left = `${(box.left - parentBox.left) / scale}px`;
  copy.style.top = `${(box.top - parentBox.top) / scale}px`;
  copy.style.width = `${box.width / scale}px`;
  copy.style.height = `${box.height / scale}px`;
  copy.style.margin = "0";
  copy.style.transform = "none";
  copy.style.translate = "none";
}

const COPY_CONTEXT: CanvasRenderingContext2DSettings = { willReadFrequently: true };

export type ExcerptCopy = { root: HTMLElement; canvases: [HTMLCanvasElement, HTMLCanvasElement][] };

/**
 * Copies `root`, keeping only the children whose box meets `rect` (screen
 * pixels). Pages, blocks, canvases, pictures and the title are copied whole;
 * other elements shallow, searched further. `scale` is the page's zoom.
 */
export function copyExcerpt(root: HTMLElement, rect: ScreenRect, scale: number): ExcerptCopy {
  const canvases: [HTMLCanvasElement, HTMLCanvasElement][] = [];
  const rootBox = root.getBoundingClientRect();
  const top = root.cloneNode(false) as HTMLElement;
  makeElementInert(top);
  top.style.position = "relative";
  top.style.margin = "0";
  top.style.transform = "none";
  top.style.width = `${rootBox.width / scale}px`;
  top.style.height = `${rootBox.height / scale}px`;
  const walk = (source: Element, copy: Element, box: DOMRect) => {
    for (const child of Array.from(source.childNodes)) {
      if (child.nodeType === Node.TEXT_NODE) {
        copy.appendChild(child.cloneNode(false));
        continue;
      }
      if (child.nodeType !== Node.ELEMENT_NODE) continue;
      const el = child as Element;
      if (DROPPED.has(el.tagName.toUpperCase())) continue;
      if (el.hasAttribute("data-export-ignore") && !holdsCanvas(el)) continue;
      const childBox = el.getBoundingClientRect();
      if (!meets(childBox, rect)) continue;
      if (el.matches(WHOLE)) {
        const whole = inertCopy(el, canvases) as HTMLElement;
        place(whole, childBox, box, scale);
        copy.appendChild(whole);
      } else {
        const shallow = el.cloneNode(false) as HTMLElement;
        makeElementInert(shallow);
        copyInputValue(el, shallow);
        place(shallow, childBox, box, scale);
        copy.appendChild(shallow);
        walk(el, shallow, childBox);
      }
    }
  };
  walk(root, top, rootBox);
  return { root: top, canvases };
}

/**
 * Replaces each copied canvas by the visible part of its source inside
 * `rect`, in device pixels (at least 1 × 1), placed at that part.
 */
export function drawCanvasParts(canvases: [HTMLCanvasElement, HTMLCanvasElement][], rect: ScreenRect, scale: number): void {
  for (const pair of canvases) {
    const [source, copy] = pair;
    const box = source.getBoundingClientRect();
    const left = Math.max(box.left, rect.left);
    const top = Math.max(box.top, rect.top);
    const right = Math.min(box.left + box.width, rect.left + rect.width);
    const bottom = Math.min(box.top + box.height, rect.top + rect.height);
    if (right <= left || bottom <= top || box.width <= 0 || box.height <= 0) {
      copy.style.visibility = "hidden";
      continue;
    }
    const ratioX = source.width / box.width;
    const ratioY = source.height / box.height;
    const width = Math.max(1, Math.round((right - left) * ratioX));
    const height = Math.max(1, Math.round((bottom - top) * ratioY));
    if (copy.width !== width) copy.width = width;
    if (copy.height !== height) copy.height = height;
    const parent = copy.parentElement;
    if (parent && parent.style.position === "") parent.style.position = "relative";
    const sourceParent = source.parentElement?.getBoundingClientRect() ?? box;
    copy.style.position = "absolute";
    copy.style.left = `${(left - sourceParent.left) / scale}px`;
    copy.style.top = `${(top - sourceParent.top) / scale}px`;
    copy.style.width = `${(right - left) / scale}px`;
    copy.style.height = `${(bottom - top) / scale}px`;
    copy.style.transform = "none";
    copy.style.visibility = "";
    try {
      // A software canvas: each rebuild makes new copies, and new accelerated
      // canvases hold the web view's frames back for up to a second.
      const ctx = copy.getContext("2d", COPY_CONTEXT);
      ctx?.clearRect(0, 0, width, height);
      ctx?.drawImage(source, (left - box.left) * ratioX, (top - box.top) * ratioY, width, height, 0, 0, width, height);
    } catch {
      /* a tainted or lost canvas leaves its part blank */
    }
  }
}

export type PanelBox = { x: number; y: number; width: number; height: number };

export const PANEL_MIN = { width: 160, height: 120 };
const HEADER = 36;
const PAD = 18;

/** The panel's box right after pinning a rectangle of this size on screen. */
export function defaultPanel(rect: { width: number; height: number }, surface: { width: number; height: number } | null): PanelBox {
  const availW = surface ? surface.width - 16 : 600;
  const availH = surface ? surface.height - 80 : 500;
  const width = Math.min(availW, Math.max(PANEL_MIN.width, rect.width + PAD));
  const height = Math.min(availH, Math.max(PANEL_MIN.height, rect.height + PAD + HEADER));
  return { x: Math.max(8, availW + 16 - width - PAD), y: 62, width, height };
}

/** The panel's box before any size is known: 12 px from the right, 62 from the top. */
export function initialPanel(fullWidth: number): PanelBox {
  const width = Math.min(390, fullWidth - 24);
  return { x: fullWidth - 12 - width, y: 62, width, height: 280 };
}

export function movePanel(panel: PanelBox, x: number, y: number, surface: { width: number; height: number }): PanelBox {
  return {
    ...panel,
    x: Math.min(Math.max(0, x), Math.max(0, surface.width - panel.width)),
    y: Math.min(Math.max(0, y), Math.max(0, surface.height - 40)),
  };
}

export function resizePanel(panel: PanelBox, width: number, height: number, surface: { width: number; height: number }): PanelBox {
  return {
    ...panel,
    width: Math.max(PANEL_MIN.width, Math.min(width, surface.width - panel.x)),
    height: Math.max(PANEL_MIN.height, Math.min(height, surface.height - panel.y)),
  };
}

/** The scale that fits a rectangle into the panel's body with 8 px around it. */
export function fitScale(body: { width: number; height: number }, rect: { width: number; height: number }): number {
  if (rect.width <= 0 || rect.height <= 0) return 1;
  return Math.max(0.01, Math.min((body.width - 16) / rect.width, (body.height - 16) / rect.height));
}
