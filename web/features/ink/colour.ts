// Stored ink colours are ARGB as they look on dark paper; on light paper they
// are shown with their lightness mirrored.
import { argbChannels, type Rgba } from "@/lib/argb";

export { argbChannels, type Rgba };

/** Mirrors lightness, keeping hue and saturation; alpha stays. */
export function invertLightness([r, g, b, a]: Rgba): Rgba {
  const shift = 255 - Math.max(r, g, b) - Math.min(r, g, b);
  return [r + shift, g + shift, b + shift, a];
}

/** A colour read back from storage may be signed; it always means the unsigned value. */
export function unsignedArgb(value: unknown): number {
  const n = typeof value === "number" && Number.isFinite(value) ? value : 0;
  return Math.trunc(n) >>> 0;
}

export function argbToCss(argb: number): string {
  const v = argb >>> 0;
  const alpha = v >>> 24;
  const [r, g, b] = argbChannels(v);
  if (alpha === 255) return `#${(v & 0xffffff).toString(16).padStart(6, "0")}`;
  return `rgba(${r}, ${g}, ${b}, ${(alpha / 255).toFixed(3)})`;
}

export function rgbaText([r, g, b, a]: Rgba): string {
  return `rgba(${Math.round(r)}, ${Math.round(g)}, ${Math.round(b)}, ${a})`;
}

const byte = (v: number) => Math.min(255, Math.max(0, Math.round(v)));

function pack(r: number, g: number, b: number, a: number): number {
  return ((byte(a) << 24) | (byte(r) << 16) | (byte(g) << 8) | byte(b)) >>> 0;
}

let scratch: CanvasRenderingContext2D | null | undefined;
function scratchContext(): CanvasRenderingContext2D | null {
  if (scratch === undefined) {
    try {
      const canvas = document.createElement("canvas");
      canvas.width = canvas.height = 1;
      scratch = canvas.getContext("2d", { willReadFrequently: true });
    } catch {
      scratch = null;
    }
  }
  return scratch ?? null;
}

const FUNCTIONAL = /^rgba?\(\s*([\d.]+%?)\s*[,\s]\s*([\d.]+%?)\s*[,\s]\s*([\d.]+%?)\s*(?:[,/]\s*([\d.]+%?)\s*)?\)$/i;

function channel(text: string): number {
  return text.endsWith("%") ? (parseFloat(text) / 100) * 255 : parseFloat(text);
}

function fraction(text: string | undefined): number {
  if (text === undefined) return 1;
  return text.endsWith("%") ? parseFloat(text) / 100 : parseFloat(text);
}

/** A CSS colour as stored ARGB; text the canvas rejects is opaque black. */
export function cssToArgb(text: string): number {
  let normal = text.trim();
  const context = scratchContext();
  if (context) {
    context.fillStyle = "#000000";
    context.fillStyle = text;
    normal = String(context.fillStyle).trim();
  }
  const hex = /^#([0-9a-f]+)$/i.exec(normal);
  if (hex) {
    let digits = hex[1];
    if (digits.length === 3 || digits.length === 4) digits = [...digits].map((d) => d + d).join("");
    if (digits.length === 6) digits += "ff";
    if (digits.length === 8) {
      const n = parseInt(digits, 16) >>> 0;
      return pack((n >>> 24) & 255, (n >>> 16) & 255, (n >>> 8) & 255, n & 255);
    }
  }
  const fn = FUNCTIONAL.exec(normal);
  if (fn) return pack(channel(fn[1]), channel(fn[2]), channel(fn[3]), fraction(fn[4]) * 255);
  return pack(229, 229, 229, 255);
}

const parsed = new Map<string, Rgba>();

/** [r, g, b, alpha 0..1] of a CSS colour text. */
export function parseCssColor(text: string): Rgba {
  const known = parsed.get(text);
  if (known) return known;
  const value = readCssColor(text.trim());
  parsed.set(text, value);
  return value;
}

function readCssColor(text: string): Rgba {
  if (text === "" || text.toLowerCase() === "transparent") return [0, 0, 0, 0];
  const fn = FUNCTIONAL.exec(text);
  if (fn) return [channel(fn[1]), channel(fn[2]), channel(fn[3]), fraction(fn[4])];
  let colour = text;
  let alpha: number | null = null;
  const slash = /^(.*)\/\s*([\d.]+%?)\s*\)?$/.exec(text);
  if (slash) {
    colour = slash[1].trim().replace(/\s+$/, "");
    if (text.endsWith(")") && !colour.endsWith(")")) colour += ")";
    alpha = fraction(slash[2]);
  }
  const context = scratchContext();
  if (!context) throw new Error("A 2D canvas is required to resolve colours");
  context.clearRect(0, 0, 1, 1);
  context.fillStyle = "#000000";
  context.fillStyle = colour;
  context.fillRect(0, 0, 1, 1);
  const d = context.getImageData(0, 0, 1, 1).data;
  return [d[0], d[1], d[2], alpha ?? d[3] / 255];
}

export type InkColourRule = { lightPaper: boolean; invertColors: boolean };

export function inkColourRule(element: Element | null | undefined, theme: string): InkColourRule {
  const literal = !!element?.closest?.('[data-ink-colors="literal"]');
  return { lightPaper: literal || theme === "light", invertColors: !literal && theme === "light" };
}

/** The colour a stroke is filled with under the rule. */
export function displayColour(argb: number, tool: string, rule: InkColourRule): string {
  if (!rule.invertColors || tool === "highlighter") return argbToCss(argb);
  return rgbaText(invertLightness(argbChannels(argb)));
}

export function resetColourCache(): void {
  parsed.clear();
  scratch = undefined;
}
