// Turns a text page as the web view laid it out into an export scene: a flat
// list of drawing items in CSS pixels from the page's top-left corner, with
// the soft and forced break positions and the band of every block. The
// native exporters only paint this list, so what is captured here is what
// every drawn export shows.
import { readUnzoomed } from "@/features/editor/page-view/unzoomed";
import { invertLightness, parseCssColor, type Rgba } from "@/features/ink/colour";
import { listInkStrokes, strokeFromStored, type StoredStroke } from "@/features/ink/client";
import { strokeOutlinePasses } from "@/features/ink/outline";
import { currentPressureCurve, type PressureCurve } from "@/features/ink/pressure";
import { t } from "@/lib/i18n";
import { type PageLayout, pageGeometry, paginatedLayoutOf, SHEET_GAP, sheetTop } from "@/lib/page-layout";
import { lineDirectionMark } from "@/lib/text-direction";
import { documentTheme } from "@/lib/theme";
import type { ExportScene, SceneBlock, SceneColor, SceneFont, SceneItem, ScenePath, SceneText } from "./client";

export type ExportTheme = "light" | "dark";
export type CaptureOptions = { theme: ExportTheme; includePaper: boolean; includeRibbons: boolean };
export type CaptureResult = { scene: ExportScene; warnings: string[] };
export type TextMode = "invert" | "keep";
export type ExportThemes = { textMode: TextMode; paperTheme: ExportTheme };

type Box = { left: number; top: number; right: number; bottom: number };
type Context = { opacity: number; underline: boolean; strike: boolean; clip: Box | null };

const LIGHT_PAPER: SceneColor = [255, 255, 255, 1];
const DARK_PAPER: SceneColor = [13, 13, 15, 1];
const DOT_COLOUR = "rgba(148, 163, 184, 0.28)";
const LINE_COLOUR = "rgba(148, 163, 184, 0.16)";
const DEFAULT_ACCENT: Rgba = [35, 131, 226, 1];
const UNTICKED: Rgba = [133, 133, 133, 1];
const FRAME_FILL: Rgba = [128, 128, 128, 0.08];
const FRAME_STROKE: Rgba = [128, 128, 128, 1];
const ICON_SCALE = 4;
const LINKS = new Set(["http:", "https:", "mailto:", "tel:"]);
const ISOLATING = new Set(["inline-block", "inline-flex", "inline-grid", "inline-table"]);
const BOX_ONLY = new Set(["canvas", "select", "textarea", "template", "script", "style"]);
const TEXT_INPUTS = new Set(["text", "search", "url", "email", "tel", "number", "date", "time", "datetime-local", "month", "week"]);
const KEPT_SPACE = new Set(["pre", "pre-wrap", "break-spaces"]);
const EMOJI = /[\p{Extended_Pictographic}\p{Regional_Indicator}\u20E3]/u;
const SVG_NS = "http://www.w3.org/2000/svg";

export const round2 = (v: number) => Math.round(v * 100) / 100;

// ---- Themes and colours ---------------------------------------------------------------

/** The colour handling of an export in `requested` taken from a screen in `screen`. */
export function resolveExportThemes(requested: ExportTheme, screen: ExportTheme = documentTheme()): ExportThemes {
  return {
    textMode: requested === "light" && screen === "dark" ? "invert" : "keep",
    paperTheme: requested === "light" ? "light" : screen,
  };
}

export function applyTextMode(colour: Rgba, mode: TextMode): Rgba {
  return mode === "invert" ? invertLightness(colour) : colour;
}

function withOpacity([r, g, b, a]: Rgba, opacity: number): SceneColor {
  return [r, g, b, a * opacity];
}

function linear(c: number): number {
  const v = c / 255;
  return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
}

/** Black on a light tick box, white on a dark one, at `opacity`. */
export function checkMarkColour([r, g, b]: Rgba, opacity: number): SceneColor {
  const luminance = 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
  return luminance > 0.4 ? [0, 0, 0, opacity] : [255, 255, 255, opacity];
}

/** The outline of the tick in a box of side `s`, from the box's top-left corner. */
export function checkMarkOutline(s: number): number[] {
  const p = [
    [0.22 * s, 0.52 * s],
    [0.42 * s, 0.72 * s],
    [0.8 * s, 0.3 * s],
  ];
  const half = 0.07 * s;
  const normal = (a: number[], b: number[]) => {
    const dx = b[0] - a[0];
    const dy = b[1] - a[1];
    const length = Math.hypot(dx, dy) || 1;
    return [dy / length, -dx / length];
  };
  const n1 = normal(p[0], p[1]);
  const n2 = normal(p[1], p[2]);
  const sum = [n1[0] + n2[0], n1[1] + n2[1]];
  const sumLength = Math.hypot(sum[0], sum[1]) || 1;
  const m = [sum[0] / sumLength, sum[1] / sumLength];
  const miter = 1 / Math.max(0.2, m[0] * n1[0] + m[1] * n1[1]);
  const offsets = [n1, [m[0] * miter, m[1] * miter], n2];
  const out: number[] = [];
  for (let i = 0; i < 3; i++) out.push(p[i][0] + offsets[i][0] * half, p[i][1] + offsets[i][1] * half);
  for (let i = 2; i >= 0; i--) out.push(p[i][0] - offsets[i][0] * half, p[i][1] - offsets[i][1] * half);
  return out;
}

/** The text a failed image's warning names it by. */
export function imageUrlText(source: string): string {
  if (source.startsWith("data:")) return t("export:scene.embeddedData");
  return source.length > 60 ? `${source.slice(0, 57)}…` : source;
}

// ---- Paper ----------------------------------------------------------------------------

function paperColour(paperTheme: ExportTheme): SceneColor {
  return paperTheme === "light" ? LIGHT_PAPER : DARK_PAPER;
}

function patternColour(text: string, paperTheme: ExportTheme): SceneColor {
  const colour = parseCssColor(text);
  return paperTheme === "light" ? invertLightness(colour) : colour;
}

/** The paper of a page: per sheet for a paginated one, none in the gaps between sheets. */
export function paperItems(paperStyle: string, width: number, height: number, layout: PageLayout | null, paperTheme: ExportTheme): SceneItem[] {
  const sheets: [number, number][] = [];
  if (layout) {
    const geometry = pageGeometry(layout);
    for (let i = 0; sheetTop(geometry, i) < height; i++) {
      const top = sheetTop(geometry, i);
      sheets.push([top, Math.min(height, top + geometry.height)]);
    }
  } else {
    sheets.push([0, height]);
  }
  const fill = paperColour(paperTheme);
  const dot = patternColour(DOT_COLOUR, paperTheme);
  const line = patternColour(LINE_COLOUR, paperTheme);
  const items: SceneItem[] = [];
  for (const [top, bottom] of sheets) {
    items.push({ kind: "rect", x: 0, y: round2(top), w: width, h: round2(bottom - top), radius: 0, fill, stroke: null, strokeWidth: 0 });
    if (paperStyle === "dotted") {
      for (let y = top + 24; y < bottom; y += 24) {
        for (let x = 24; x < width; x += 24) {
          items.push({ kind: "rect", x: round2(x - 1), y: round2(y - 1), w: 2, h: 2, radius: 1, fill: dot, stroke: null, strokeWidth: 0 });
        }
      }
    } else if (paperStyle === "lined" || paperStyle === "grid") {
      const spacing = paperStyle === "lined" ? 28 : 24;
      for (let y = top + spacing; y < bottom; y += spacing) {
        items.push({ kind: "line", x1: 0, y1: round2(y + 0.5), x2: width, y2: round2(y + 0.5), color: line, width: 1 });
      }
      if (paperStyle === "grid") {
        for (let x = 24; x < width; x += 24) {
          items.push({ kind: "line", x1: round2(x + 0.5), y1: round2(top), x2: round2(x + 0.5), y2: round2(bottom), color: line, width: 1 });
        }
      }
    }
  }
  return items;
}

// ---- Breaks ---------------------------------------------------------------------------

/** Where a page may be cut without slicing a line of text or a picture. */
export function computeBreaks(solids: readonly (readonly [number, number])[], blocks: readonly SceneBlock[], height: number): number[] {
  const candidates = [...solids.map((s) => round2(s[1])), ...blocks.flatMap((b) => [b.top, b.bottom])];
  const bands: [number, number][] = [];
  for (const [top, bottom] of [...solids].sort((a, b) => a[0] - b[0])) {
    const band = bands.at(-1);
    if (band && top < band[1] - 0.5) band[1] = Math.max(band[1], bottom);
    else bands.push([top, bottom]);
  }
  const inside = (c: number) => {
    // The last band that starts at or above c.
    let lo = 0;
    let hi = bands.length - 1;
    let found = -1;
    while (lo <= hi) {
      const mid = (lo + hi) >> 1;
      if (bands[mid][0] <= c) {
        found = mid;
        lo = mid + 1;
      } else {
        hi = mid - 1;
      }
    }
    return found >= 0 && c > bands[found][0] + 0.5 && c < bands[found][1] - 0.5;
  };
  const kept = new Set<number>();
  for (const c of candidates) if (c > 0 && c < height && !inside(c)) kept.add(c);
  return [...kept].sort((a, b) => a - b);
}

// ---- Ink ------------------------------------------------------------------------------

export type InkPathOptions = { invertColors: boolean; lightPaper: boolean; includeRibbons: boolean; curve?: PressureCurve };

/** The strokes as filled outlines; hidden ribbons last, revealed ones never. */
export function inkToScenePaths(strokes: readonly StoredStroke[], options: InkPathOptions): ScenePath[] {
  const records = strokes.map(strokeFromStored);
  const ordered = [...records.filter((s) => !s.ribbon), ...(options.includeRibbons ? records.filter((s) => s.ribbon === "hidden") : [])];
  const curve = options.curve ?? currentPressureCurve();
  const paths: ScenePath[] = [];
  for (const stroke of ordered) {
    const v = stroke.color >>> 0;
    const stored: Rgba = [(v >>> 16) & 255, (v >>> 8) & 255, v & 255, (v >>> 24) / 255];
    const highlighter = stroke.tool === "highlighter";
    const fill = options.invertColors && !highlighter ? invertLightness(stored) : stored;
    const blend = highlighter ? (options.lightPaper ? "multiply" : "screen") : "normal";
    for (const pass of strokeOutlinePasses(stroke, curve)) {
      if (pass.outline.length < 6) continue;
      paths.push({ kind: "path", points: pass.outline.map(round2), fill, opacity: pass.alpha, blend, smooth: true, ink: true });
    }
  }
  return paths;
}

// ---- Images ---------------------------------------------------------------------------

function canvas2d(width: number, height: number, failure: string): { canvas: HTMLCanvasElement; context: CanvasRenderingContext2D } {
  const canvas = document.createElement("canvas");
  canvas.width = Math.max(1, Math.round(width));
  canvas.height = Math.max(1, Math.round(height));
  let context: CanvasRenderingContext2D | null = null;
  try {
    context = canvas.getContext("2d");
  } catch {
    context = null;
  }
  if (!context) throw new Error(failure);
  return { canvas, context };
}

function pngOf(canvas: HTMLCanvasElement): string {
  const url = canvas.toDataURL("image/png");
  return url.slice(url.indexOf(",") + 1);
}

function rgbaCss([r, g, b, a]: Rgba): string {
  return `rgba(${Math.round(r)}, ${Math.round(g)}, ${Math.round(b)}, ${a})`;
}

/** The picture as shown, at up to 3 times its displayed size, as PNG in Base64. */
export async function rasterizeImageElement(
  image: HTMLImageElement,
  rect: { width: number; height: number },
  radius: number,
  opacity: number,
  background: Rgba | null,
): Promise<string> {
  if (!image.complete) await image.decode().catch(() => {});
  if (!image.complete || !image.naturalWidth) throw new Error("The image is not loaded");
  const factor = Math.min(3, Math.max(1, image.naturalWidth / Math.max(rect.width, 1e-6)));
  const { canvas, context } = canvas2d(rect.width * factor, rect.height * factor, "A 2D canvas is required to embed images");
  context.globalAlpha = opacity;
  if (radius > 0) {
    context.beginPath();
    context.roundRect(0, 0, canvas.width, canvas.height, radius * factor);
    context.clip();
  }
  if (background && background[3] > 0) {
    context.fillStyle = rgbaCss(background);
    context.fillRect(0, 0, canvas.width, canvas.height);
  }
  context.drawImage(image, 0, 0, canvas.width, canvas.height);
  return pngOf(canvas);
}

async function reloadAnonymous(image: HTMLImageElement): Promise<HTMLImageElement> {
  const copy = new Image();
  copy.crossOrigin = "anonymous";
  copy.src = image.currentSrc || image.src;
  await copy.decode();
  return copy;
}

// ---- The capture ----------------------------------------------------------------------

type RunContext = {
  node: Text;
  style: CSSStyleDeclaration;
  base: Omit<SceneText, "kind" | "x" | "y" | "text">;
  paint: Rgba;
  opacity: number;
  baseline: number;
  collapse: boolean;
  spaced: boolean;
  clip: Box | null;
  // The node's line boxes, once asked for, and the one whose first word was
  // the last placed, with that word's start.
  boxes?: DOMRect[];
  line?: { box: DOMRect; start: number };
};

class SceneBuilder {
  readonly items: SceneItem[] = [];
  readonly warnings: string[] = [];
  readonly pending: Promise<void>[] = [];
  readonly dropped = new Set<SceneItem>();
  readonly solids: [number, number][] = [];
  readonly blocks: SceneBlock[] = [];
  readonly breaking: SceneBlock[] = [];
  private readonly baselines = new Map<string, number>();
  private readonly segmenter = new Intl.Segmenter(undefined, { granularity: "grapheme" });
  private readonly range = document.createRange();
  private probe: HTMLElement | null = null;
  private measure: CanvasRenderingContext2D | null | undefined;
  private measureFont = "";
  readonly left: number;
  readonly top: number;
  readonly width: number;
  readonly height: number;

  constructor(
    readonly root: HTMLElement,
    readonly textMode: TextMode,
    readonly paperTheme: ExportTheme,
  ) {
    const box = root.getBoundingClientRect();
    this.left = box.left;
    this.top = box.top;
    this.width = Math.round(box.width);
    this.height = Math.round(box.height);
  }

  dispose(): void {
    this.probe?.remove();
    this.probe = null;
    this.range.detach?.();
  }

  colour(text: string): Rgba {
    return applyTextMode(parseCssColor(text), this.textMode);
  }

  x(v: number): number {
    return round2(v - this.left);
  }

  y(v: number): number {
    return round2(v - this.top);
  }

  // ---- the walk

  children(element: Element, style: CSSStyleDeclaration, context: Context): void {
    for (const node of element.childNodes) {
      if (node.nodeType === Node.TEXT_NODE) {
        if (style.visibility === "visible") this.text(node as Text, style, context);
      } else if (node.nodeType === Node.ELEMENT_NODE) {
        this.element(node as Element, context);
      }
    }
  }

  element(element: Element, context: Context): void {
    if (element.hasAttribute("data-export-ignore")) return;
    const style = getComputedStyle(element);
    if (style.display === "none") return;
    const own = parseFloat(style.opacity);
    const opacity = context.opacity * (Number.isFinite(own) ? own : 1);
    if (opacity < 0.005) return;
    const isolated = ISOLATING.has(style.display) || (style.cssFloat || style.float || "none") !== "none" || style.position === "absolute" || style.position === "fixed";
    const decoration = style.textDecorationLine || style.textDecoration || "";
    const next: Context = {
      opacity,
      underline: (context.underline && !isolated) || decoration.includes("underline"),
      strike: (context.strike && !isolated) || decoration.includes("line-through"),
      clip: context.clip,
    };
    const visible = style.visibility === "visible";
    const tag = element.localName.toLowerCase();
    if (tag === "img") {
      if (visible) this.image(element as HTMLImageElement, style, next);
      return;
    }
    if (visible) this.box(element, style, next);
    if (tag === "svg") {
      if (visible) this.icon(element as SVGSVGElement, style, next);
      return;
    }
    if (tag === "input") {
      if (visible) this.input(element as HTMLInputElement, style, next);
      return;
    }
    if (BOX_ONLY.has(tag)) return;
    if (style.overflowX !== "visible" || style.overflowY !== "visible") next.clip = intersect(next.clip, element.getBoundingClientRect());
    this.children(element, style, next);
  }

  // ---- boxes

  box(element: Element, style: CSSStyleDeclaration, context: Context): void {
    const background = this.colour(style.backgroundColor);
    const fill = background[3] > 0 ? withOpacity(background, context.opacity) : null;
    const sides = (["Top", "Right", "Bottom", "Left"] as const).map((side) => {
      const kind = style.getPropertyValue(`border-${side.toLowerCase()}-style`);
      const width = parseFloat(style.getPropertyValue(`border-${side.toLowerCase()}-width`));
      const colour = this.colour(style.getPropertyValue(`border-${side.toLowerCase()}-color`));
      const counted = kind !== "" && kind !== "none" && kind !== "hidden" && width > 0 && colour[3] > 0;
      return { counted, width, colour: withOpacity(colour, context.opacity) };
    });
    if (!fill && !sides.some((s) => s.counted)) return;
    const collapsed = style.display === "table-cell" && style.borderCollapse === "collapse";
    const uniform =
      !collapsed &&
      sides.every((s) => s.counted && s.width === sides[0].width && s.colour.every((c, i) => c === sides[0].colour[i]));
    const fragments = style.display === "inline" ? [...element.getClientRects()] : [element.getBoundingClientRect()];
    for (const r of fragments) {
      if (r.width <= 0 || r.height <= 0 || outside(r, context.clip)) continue;
      const radius = cornerRadius(style, r.width, r.height);
      const rect = { x: this.x(r.left), y: this.y(r.top), w: round2(r.width), h: round2(r.height), radius: round2(radius) };
      if (uniform) {
        this.items.push({ kind: "rect", ...rect, fill, stroke: sides[0].colour, strokeWidth: sides[0].width });
        continue;
      }
      if (fill) this.items.push({ kind: "rect", ...rect, fill, stroke: null, strokeWidth: 0 });
      const [top, right, bottom, left] = sides;
      const inset = (w: number) => (collapsed ? 0 : w / 2);
      const line = (x1: number, y1: number, x2: number, y2: number, side: (typeof sides)[number]) =>
        this.items.push({ kind: "line", x1: this.x(x1), y1: this.y(y1), x2: this.x(x2), y2: this.y(y2), color: side.colour, width: side.width });
      if (top.counted) line(r.left, r.top + inset(top.width), r.right, r.top + inset(top.width), top);
      if (right.counted) line(r.right - inset(right.width), r.top, r.right - inset(right.width), r.bottom, right);
      if (bottom.counted) line(r.left, r.bottom - inset(bottom.width), r.right, r.bottom - inset(bottom.width), bottom);
      if (left.counted) line(r.left + inset(left.width), r.top, r.left + inset(left.width), r.bottom, left);
    }
  }

  // ---- text

  text(node: Text, style: CSSStyleDeclaration, context: Context): void {
    const data = node.data;
    if (!/[^\s\u200b]/.test(data)) return;
    const paint = this.colour(style.color);
    if (paint[3] === 0) return;
    const weight = parseInt(style.fontWeight, 10);
    const anchor = node.parentElement?.closest("a[href]") as HTMLAnchorElement | null;
    const spacing = parseFloat(style.letterSpacing);
    const run: RunContext = {
      node,
      style,
      base: {
        font: fontOf(style.fontFamily),
        weight: Number.isFinite(weight) ? Math.min(800, Math.max(400, weight)) : 400,
        italic: style.fontStyle !== "normal",
        size: parseFloat(style.fontSize),
        color: withOpacity(paint, context.opacity),
        underline: context.underline,
        strike: context.strike,
        link: linkOf(anchor),
      },
      paint,
      opacity: context.opacity,
      baseline: this.baselineOffset(style),
      collapse: !KEPT_SPACE.has(style.whiteSpace) && !["preserve", "break-spaces"].includes(style.getPropertyValue("white-space-collapse")),
      spaced: Number.isFinite(spacing) && spacing !== 0,
      clip: context.clip,
    };
    for (const m of data.matchAll(/(\S+)(\s*)/g)) {
      const start = m.index;
      this.word(run, start, start + m[1].length, m[2]);
    }
  }

  private rects(node: Text, start: number, end: number): DOMRect[] {
    this.range.setStart(node, start);
    this.range.setEnd(node, end);
    return [...this.range.getClientRects()].filter((r) => r.width > 0);
  }

  private word(run: RunContext, start: number, end: number, blank: string): void {
    let trailing = "";
    if (blank && this.rects(run.node, end, end + 1).length > 0) {
      trailing = run.collapse ? " " : blank.split("\n")[0].replace(/\t/g, " ");
    }
    const word = run.node.data.slice(start, end);
    if (!run.spaced && !EMOJI.test(word)) {
      this.run(run, start, end, trailing);
      return;
    }
    const pieces: { start: number; end: number; emoji: boolean }[] = [];
    for (const s of this.segmenter.segment(word)) {
      const piece = { start: start + s.index, end: start + s.index + s.segment.length, emoji: EMOJI.test(s.segment) };
      const last = pieces.at(-1);
      if (!run.spaced && !piece.emoji && last && !last.emoji) last.end = piece.end;
      else pieces.push(piece);
    }
    pieces.forEach((piece, i) => {
      const tail = i === pieces.length - 1 ? trailing : "";
      if (piece.emoji) this.emoji(run, piece.start, piece.end);
      else this.run(run, piece.start, piece.end, tail);
    });
  }

  private run(run: RunContext, start: number, end: number, trailing: string): void {
    const rects = this.rects(run.node, start, end);
    if (rects.length === 0) return;
    const first = rects[0];
    if (rects.every((r) => Math.abs(r.top - first.top) < 0.5)) {
      this.emitText(run, start, end, trailing, first);
      return;
    }
    // A word broken across lines: one piece per line.
    let pieceStart = start;
    let line: DOMRect | null = null;
    for (const s of this.segmenter.segment(run.node.data.slice(start, end))) {
      const at = start + s.index;
      const r = this.rects(run.node, at, at + s.segment.length)[0];
      if (!r) continue;
      if (!line) {
        line = r;
        continue;
      }
      if (Math.abs(r.top - line.top) >= 0.5) {
        this.emitText(run, pieceStart, at, "", line);
        pieceStart = at;
        line = r;
      }
    }
    this.emitText(run, pieceStart, end, trailing, line ?? first);
  }

  private emitText(run: RunContext, start: number, end: number, trailing: string, rect: DOMRect): void {
    const left = this.wordLeft(run, start, rect);
    if (outside(rect, run.clip)) return;
    const data = run.node.data;
    const text = transformText(data.slice(start, end), run.style.textTransform, start === 0 || /\s/.test(data[start - 1] ?? ""));
    // The exporters lay a word out in the direction of its first strong
    // letter; a word whose letter differs from its line's says the line's.
    const mark = lineDirectionMark(run.style.direction === "rtl" ? "rtl" : "ltr", text);
    this.items.push({ kind: "text", x: this.x(left), y: round2(rect.top - this.top + run.baseline), text: mark + text + trailing, ...run.base });
    this.solids.push([rect.top - this.top, rect.bottom - this.top]);
  }

  // Where a word starts on its line. The rectangle of a range over part of a
  // line box is widened to whole pixels from the box's start (its left
  // rounded down, its right up), which would move words by up to a pixel
  // and change the gaps between them; a range over the node gives each box
  // exactly. A word is then placed at its box's left plus the advance of
  // the text before it on the line, measured in the run's font as the
  // layout shaped it, and only where that falls within the widened pixel;
  // otherwise (text the canvas cannot measure alike: tabs, right-to-left
  // text, letter or word spacing, font features, transformed case) at the
  // rectangle's left.
  private wordLeft(run: RunContext, start: number, rect: DOMRect): number {
    run.boxes ??= this.rects(run.node, 0, run.node.data.length);
    let box: DOMRect | undefined;
    for (const b of run.boxes) {
      if (Math.abs(b.top - rect.top) < 0.5 && b.left <= rect.left + 0.01 && rect.left < b.right && (!box || b.left > box.left)) box = b;
    }
    if (!box) return rect.left;
    if (Math.abs(rect.left - box.left) < 0.01) {
      run.line = { box, start };
      return rect.left;
    }
    if (run.line?.box !== box) return rect.left;
    let before = run.node.data.slice(run.line.start, start);
    if (run.collapse) before = before.replace(/[ \t\n\r\f]+/g, " ");
    if (!this.measurable(run, before)) return rect.left;
    const context = this.measureContext();
    if (!context) return rect.left;
    const font = `${run.style.fontStyle} ${run.style.fontWeight} ${run.style.fontSize} ${run.style.fontFamily}`;
    if (this.measureFont !== font) {
      context.font = font;
      this.measureFont = font;
    }
    const x = box.left + context.measureText(before).width;
    return x >= rect.left - 0.01 && x < rect.left + 1 ? x : rect.left;
  }

  private measurable(run: RunContext, before: string): boolean {
    const style = run.style;
    if (run.spaced || /[\t\u0590-\u08ff\ufb1d-\ufdff\ufe70-\ufeff]/.test(before) || style.direction === "rtl") return false;
    const wordSpacing = parseFloat(style.wordSpacing);
    if (Number.isFinite(wordSpacing) && wordSpacing !== 0) return false;
    return (
      [style.fontFeatureSettings, style.fontVariantLigatures, style.fontVariantCaps].every((v) => !v || v === "normal") &&
      (!style.fontStretch || style.fontStretch === "normal" || style.fontStretch === "100%") &&
      (!style.fontKerning || style.fontKerning === "auto" || style.fontKerning === "normal") &&
      (!style.textTransform || style.textTransform === "none")
    );
  }

  private measureContext(): CanvasRenderingContext2D | null {
    if (this.measure === undefined) {
      try {
        this.measure = canvas2d(1, 1, "").context;
      } catch {
        this.measure = null;
      }
    }
    return this.measure;
  }

  private emoji(run: RunContext, start: number, end: number): void {
    const rect = this.rects(run.node, start, end)[0];
    if (!rect || outside(rect, run.clip)) return;
    let png: string;
    try {
      const { canvas, context } = canvas2d(rect.width * ICON_SCALE, rect.height * ICON_SCALE, "A 2D canvas is required to rasterize icons");
      context.scale(ICON_SCALE, ICON_SCALE);
      context.globalAlpha = run.opacity;
      context.font = `${run.style.fontStyle} ${run.style.fontWeight} ${run.style.fontSize} ${run.style.fontFamily}`;
      context.textBaseline = "alphabetic";
      context.fillStyle = rgbaCss(run.paint);
      context.fillText(run.node.data.slice(start, end), 0, run.baseline);
      png = pngOf(canvas);
    } catch {
      return;
    }
    this.items.push({ kind: "image", x: this.x(rect.left), y: this.y(rect.top), w: round2(rect.width), h: round2(rect.height), png });
    this.solids.push([rect.top - this.top, rect.bottom - this.top]);
  }

  baselineOffset(style: CSSStyleDeclaration): number {
    const key = [style.fontFamily, style.fontWeight, style.fontStyle, style.fontSize].join("|");
    const known = this.baselines.get(key);
    if (known !== undefined) return known;
    if (!this.probe) {
      this.probe = document.createElement("div");
      this.probe.setAttribute("aria-hidden", "true");
      Object.assign(this.probe.style, { position: "fixed", left: "-10000px", top: "0", whiteSpace: "nowrap", lineHeight: "normal", visibility: "hidden", pointerEvents: "none" });
      document.body.appendChild(this.probe);
    }
    const span = document.createElement("span");
    Object.assign(span.style, { fontFamily: style.fontFamily, fontWeight: style.fontWeight, fontStyle: style.fontStyle, fontSize: style.fontSize });
    const letter = document.createTextNode("H");
    const marker = document.createElement("span");
    Object.assign(marker.style, { display: "inline-block", width: "0", height: "0", verticalAlign: "baseline" });
    span.append(letter, marker);
    this.probe.replaceChildren(span);
    const glyph = this.rects(letter, 0, 1)[0];
    const offset = glyph ? marker.getBoundingClientRect().bottom - glyph.top : 0;
    this.baselines.set(key, offset);
    return offset;
  }

  // ---- images and icons

  image(image: HTMLImageElement, style: CSSStyleDeclaration, context: Context): void {
    const r = image.getBoundingClientRect();
    if (r.width <= 0 || r.height <= 0 || outside(r, context.clip)) return;
    const radius = cornerRadius(style, r.width, r.height);
    const place = { x: this.x(r.left), y: this.y(r.top), w: round2(r.width), h: round2(r.height) };
    const item: SceneItem = { kind: "image", ...place, png: "" };
    const index = this.items.push(item) - 1;
    this.solids.push([r.top - this.top, r.bottom - this.top]);
    const background = this.colour(style.backgroundColor);
    const backdrop = background[3] > 0 ? background : null;
    const source = image.currentSrc || image.getAttribute("src") || "";
    this.pending.push(
      (async () => {
        try {
          item.png = await rasterizeImageElement(image, r, radius, context.opacity, backdrop);
          return;
        } catch {
          /* tried again without credentials below */
        }
        try {
          item.png = await rasterizeImageElement(await reloadAnonymous(image), r, radius, context.opacity, backdrop);
        } catch {
          this.items[index] = {
            kind: "rect",
            ...place,
            radius: round2(radius),
            fill: withOpacity(applyTextMode(FRAME_FILL, this.textMode), context.opacity),
            stroke: withOpacity(applyTextMode(FRAME_STROKE, this.textMode), context.opacity),
            strokeWidth: 1,
          };
          this.warnings.push(t("export:scene.imageFailed", { url: imageUrlText(source) }));
        }
      })(),
    );
  }

  icon(svg: SVGSVGElement, style: CSSStyleDeclaration, context: Context): void {
    const r = svg.getBoundingClientRect();
    if (r.width <= 0 || r.height <= 0 || outside(r, context.clip)) return;
    const clone = svg.cloneNode(true) as SVGSVGElement;
    clone.removeAttribute("class");
    clone.removeAttribute("style");
    const cssWidth = parseFloat(style.width);
    const cssHeight = parseFloat(style.height);
    const width = Number.isFinite(cssWidth) && cssWidth > 0 ? cssWidth : r.width;
    const height = Number.isFinite(cssHeight) && cssHeight > 0 ? cssHeight : r.height;
    clone.setAttribute("width", String(width));
    clone.setAttribute("height", String(height));
    const colour = rgbaCss(this.colour(style.color));
    clone.setAttribute("color", colour);
    clone.style.color = colour;
    for (const name of ["fill", "stroke"] as const) {
      const value = style.getPropertyValue(name);
      if (paintable(value)) clone.setAttribute(name, rgbaCss(this.colour(value)));
    }
    const strokeWidth = style.getPropertyValue("stroke-width");
    if (strokeWidth) clone.setAttribute("stroke-width", strokeWidth);
    const wrapper = document.createElementNS(SVG_NS, "svg");
    wrapper.setAttribute("xmlns", SVG_NS);
    wrapper.setAttribute("width", String(r.width));
    wrapper.setAttribute("height", String(r.height));
    wrapper.setAttribute("viewBox", `0 0 ${r.width} ${r.height}`);
    const group = document.createElementNS(SVG_NS, "g");
    const m = linearPart(style.transform);
    group.setAttribute("transform", `translate(${r.width / 2} ${r.height / 2})${m ? ` matrix(${m.join(" ")} 0 0)` : ""} translate(${-width / 2} ${-height / 2})`);
    group.appendChild(clone);
    wrapper.appendChild(group);
    const text = new XMLSerializer().serializeToString(wrapper);
    const item: SceneItem = { kind: "image", x: this.x(r.left), y: this.y(r.top), w: round2(r.width), h: round2(r.height), png: "" };
    this.items.push(item);
    this.pending.push(
      (async () => {
        try {
          const picture = new Image();
          picture.src = `data:image/svg+xml;charset=utf-8,${encodeURIComponent(text)}`;
          await picture.decode();
          const { canvas, context: c } = canvas2d(r.width * ICON_SCALE, r.height * ICON_SCALE, "A 2D canvas is required to rasterize icons");
          c.globalAlpha = context.opacity;
          c.drawImage(picture, 0, 0, canvas.width, canvas.height);
          item.png = pngOf(canvas);
        } catch {
          this.dropped.add(item);
        }
      })(),
    );
  }

  // ---- inputs

  input(input: HTMLInputElement, style: CSSStyleDeclaration, context: Context): void {
    const type = (input.type || "text").toLowerCase();
    const r = input.getBoundingClientRect();
    if (type === "checkbox") {
      if (r.width <= 0 || r.height <= 0 || outside(r, context.clip)) return;
      const s = Math.min(r.width, r.height);
      const place = { x: this.x(r.left), y: this.y(r.top), w: round2(s), h: round2(s), radius: round2(Math.max(1, 0.15 * s)) };
      if (!input.checked) {
        this.items.push({ kind: "rect", ...place, fill: null, stroke: withOpacity(applyTextMode(UNTICKED, this.textMode), context.opacity), strokeWidth: 1 });
        return;
      }
      const accent = style.getPropertyValue("accent-color");
      const fill = applyTextMode(!accent || accent === "auto" ? DEFAULT_ACCENT : parseCssColor(accent), this.textMode);
      this.items.push({ kind: "rect", ...place, fill: withOpacity(fill, context.opacity), stroke: null, strokeWidth: 0 });
      const outline = checkMarkOutline(s);
      const points = outline.map((v, i) => round2(v + (i % 2 === 0 ? r.left - this.left : r.top - this.top)));
      this.items.push({ kind: "path", points, fill: checkMarkColour(fill, context.opacity), opacity: 1, blend: "normal", smooth: false, ink: false });
      return;
    }
    if (!TEXT_INPUTS.has(type) || input.value === "") return;
    const holder = document.createElement("div");
    holder.setAttribute("aria-hidden", "true");
    const num = (v: string) => Math.max(0, parseFloat(v) || 0);
    const vertical = num(style.paddingTop) + num(style.paddingBottom) + num(style.borderTopWidth) + num(style.borderBottomWidth);
    Object.assign(holder.style, {
      position: "fixed",
      left: `${r.left}px`,
      top: `${r.top}px`,
      width: `${r.width}px`,
      height: `${r.height}px`,
      boxSizing: "border-box",
      font: style.font,
      fontFamily: style.fontFamily,
      fontSize: style.fontSize,
      fontWeight: style.fontWeight,
      fontStyle: style.fontStyle,
      letterSpacing: style.letterSpacing,
      wordSpacing: style.wordSpacing,
      textAlign: style.textAlign,
      textIndent: style.textIndent,
      padding: `${style.paddingTop} ${style.paddingRight} ${style.paddingBottom} ${style.paddingLeft}`,
      borderStyle: "solid",
      borderColor: "transparent",
      borderWidth: `${style.borderTopWidth} ${style.borderRightWidth} ${style.borderBottomWidth} ${style.borderLeftWidth}`,
      whiteSpace: "pre",
      overflow: "hidden",
      lineHeight: `${Math.max(0, r.height - vertical)}px`,
      pointerEvents: "none",
      color: "transparent",
    });
    const value = document.createTextNode(input.value);
    holder.appendChild(value);
    document.body.appendChild(holder);
    try {
      this.text(value, style, { ...context, clip: intersect(context.clip, r) });
    } finally {
      holder.remove();
    }
  }

  // ---- the end

  /** The blocks' bands, read with the rest of the layout. */
  measureBlocks(): void {
    const { blocks, breaking } = this;
    for (const el of this.root.querySelectorAll<HTMLElement>("[data-block-id]")) {
      if (el.closest("[data-export-ignore]")) continue;
      const r = el.getBoundingClientRect();
      if (r.height <= 0) continue;
      const block = { id: el.getAttribute("data-block-id") ?? "", top: this.y(r.top), bottom: this.y(r.bottom) };
      blocks.push(block);
      if (el.hasAttribute("data-page-break") || el.querySelector("[data-page-break]")) breaking.push(block);
    }
  }

  async finish(title: string): Promise<ExportScene> {
    const { blocks, breaking } = this;
    const lastTop = blocks.at(-1)?.top ?? 0;
    await Promise.all(this.pending);
    return {
      title,
      width: this.width,
      height: this.height,
      background: paperColour(this.paperTheme),
      items: this.items.filter((item) => !this.dropped.has(item)),
      breaks: computeBreaks(this.solids, blocks, this.height),
      pageBreaks: breaking.filter((b) => b.bottom <= lastTop).map((b) => b.bottom),
      blocks,
    };
  }
}

function fontOf(family: string): SceneFont {
  return /^\s*["']?JetBrains Mono/i.test(family) ? "mono" : "sans";
}

function linkOf(anchor: HTMLAnchorElement | null): string | null {
  if (!anchor) return null;
  try {
    const url = new URL(anchor.href);
    return LINKS.has(url.protocol) ? url.href : null;
  } catch {
    return null;
  }
}

function transformText(text: string, transform: string, startsWord: boolean): string {
  if (transform === "uppercase") return text.toUpperCase();
  if (transform === "lowercase") return text.toLowerCase();
  if (transform === "capitalize" && startsWord && text) {
    const first = String.fromCodePoint(text.codePointAt(0)!);
    return first.toUpperCase() + text.slice(first.length);
  }
  return text;
}

function paintable(value: string): boolean {
  return !!value && value !== "none" && !value.startsWith("url(");
}

function linearPart(transform: string): [number, number, number, number] | null {
  if (!transform || transform === "none") return null;
  const m = /^matrix\(([^)]+)\)$/.exec(transform.trim());
  if (m) {
    const v = m[1].split(",").map(Number);
    return v.length === 6 && v.every(Number.isFinite) ? [v[0], v[1], v[2], v[3]] : null;
  }
  const m3 = /^matrix3d\(([^)]+)\)$/.exec(transform.trim());
  if (m3) {
    const v = m3[1].split(",").map(Number);
    return v.length === 16 && v.every(Number.isFinite) ? [v[0], v[1], v[4], v[5]] : null;
  }
  return null;
}

/** The top-left radius, which stands for all four corners. */
function cornerRadius(style: CSSStyleDeclaration, width: number, height: number): number {
  const first = (style.borderTopLeftRadius || "0").trim().split(/\s+/)[0];
  const value = parseFloat(first);
  if (!Number.isFinite(value) || value <= 0) return 0;
  const radius = first.endsWith("%") ? (value / 100) * Math.min(width, height) : value;
  return Math.min(radius, width / 2, height / 2);
}

function intersect(clip: Box | null, r: Box): Box {
  if (!clip) return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
  return { left: Math.max(clip.left, r.left), top: Math.max(clip.top, r.top), right: Math.min(clip.right, r.right), bottom: Math.min(clip.bottom, r.bottom) };
}

/** Entirely outside the clip, with half a pixel of allowance. */
export function outside(r: Box, clip: Box | null): boolean {
  if (!clip) return false;
  return r.left >= clip.right - 0.5 || r.right <= clip.left + 0.5 || r.top >= clip.bottom - 0.5 || r.bottom <= clip.top + 0.5;
}

/** The page element as the export draws it, as laid out at zoom 1 whatever its zoom. */
export async function captureExportScene(page: HTMLElement, options: CaptureOptions): Promise<CaptureResult> {
  await document.fonts?.ready;
  let builder: SceneBuilder | null = null;
  try {
    const layerId = page.getAttribute("data-ink-layer-id");
    const strokes: Promise<StoredStroke[]> = layerId ? listInkStrokes(layerId) : Promise.resolve([]);
    // A refused listing fails the capture; it is awaited below.
    strokes.catch(() => {});
    const { textMode, paperTheme } = resolveExportThemes(options.theme);
    // Everything is read in one go: the page is back at its zoom before anything else runs.
    builder = readUnzoomed(page, () => {
      const b = new SceneBuilder(page, textMode, paperTheme);
      try {
        if (options.includePaper) {
          b.items.push(...paperItems(page.getAttribute("data-paper-style") ?? "blank", b.width, b.height, paginatedLayoutOf(page), paperTheme));
        }
        b.children(page, getComputedStyle(page), { opacity: 1, underline: false, strike: false, clip: null });
        b.measureBlocks();
        return b;
      } catch (failure) {
        b.dispose();
        throw failure;
      }
    });
    const light = paperTheme === "light";
    builder.items.push(...inkToScenePaths(await strokes, { invertColors: light, lightPaper: light, includeRibbons: options.includeRibbons }));
    const title = page.querySelector("[data-export-title]")?.textContent?.trim() ?? "";
    const scene = await builder.finish(title);
    return { scene, warnings: [...builder.warnings] };
  } finally {
    builder?.dispose();
  }
}
