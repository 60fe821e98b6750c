// The stored inline Markdown of text blocks and its two conversions: to the
// HTML of an editable element, and from that element back to stored text.
// Stored text is data: every address is sanitised, every declaration of a
// colour span is checked, and pictures never fetch anything remote.

const LINK_SCHEMES = new Set(["http", "https", "mailto", "tel"]);
const SCHEME = /^([A-Za-z][A-Za-z0-9+.-]*):/;
const CONTROL_OR_BLANK = /[\u0000-\u0020\u007f]/;

/** "#" for an address that holds a blank or control character, or whose scheme is not http, https, mailto or tel. */
export function sanitizeLinkUrl(address: string): string {
  if (CONTROL_OR_BLANK.test(address)) return "#";
  const scheme = SCHEME.exec(address);
  if (scheme && !LINK_SCHEMES.has(scheme[1].toLowerCase())) return "#";
  return address;
}

/**
 * An address that may be opened from a card (bookmarks, embeds): it must name
 * one of the allowed schemes itself; anything else is shown without a link.
 */
export function externalLinkUrl(address: string): string | null {
  const trimmed = address.trim();
  if (!trimmed || sanitizeLinkUrl(trimmed) === "#") return null;
  const scheme = SCHEME.exec(trimmed);
  return scheme ? trimmed : null;
}

/** Whether a picture address may be given to the image element: only local, relative paths load. */
function loadablePictureUrl(address: string): boolean {
  if (address === "#" || SCHEME.test(address)) return false;
  return !address.startsWith("//") && !address.startsWith("\\");
}

const NAMED_COLOUR = /^[a-z]+$/i;
const HEX_COLOUR = /^#(?:[0-9a-f]{3,4}|[0-9a-f]{6}|[0-9a-f]{8})$/i;
const NUMBER = String.raw`[+-]?(?:\d+(?:\.\d*)?|\.\d+)%?`;
const COLOUR_FUNCTION = new RegExp(
  String.raw`^(?:rgba?|hsla?)\(\s*${NUMBER}(?:\s*,\s*${NUMBER}){2,3}\s*\)$`,
  "i",
);

/** A colour value as the colour spans accept it: a hex colour, rgb/rgba/hsl/hsla with numbers, or a named colour. */
export function isColourValue(value: string): boolean {
  const v = value.trim();
  if (!v || !/^[A-Za-z0-9#(),.%\s+-]+$/.test(v)) return false;
  return HEX_COLOUR.test(v) || COLOUR_FUNCTION.test(v) || NAMED_COLOUR.test(v);
}

export type SpanColours = { color?: string; background?: string };

/** The colour and background of a style text, keeping only declarations that pass `isColourValue`. */
export function parseSpanStyle(style: string): SpanColours {
  const out: SpanColours = {};
  for (const declaration of style.split(";")) {
    const colon = declaration.indexOf(":");
    if (colon < 0) continue;
    const name = declaration.slice(0, colon).trim().toLowerCase();
    const value = declaration.slice(colon + 1).trim();
    if (!isColourValue(value)) continue;
    if (name === "color") out.color = value;
    else if (name === "background" || name === "background-color") out.background = value;
  }
  return out;
}

function spanOpening(colours: SpanColours): string {
  let style = "";
  if (colours.color) style += `color: ${colours.color};`;
  if (colours.background) style += `${style ? " " : ""}background: ${colours.background};`;
  return `<span style="${style}">`;
}

// TeX between dollars: no blank inside either dollar, no digit after the
// closing one, a backslash escapes the next character.
const FORMULA = String.raw`(?<![\\$])\$(?!\s)((?:[^$\\\n]|\\.)+?)(?<!\s)\$`;
export const inlineFormulaPattern = new RegExp(`${FORMULA}(?!\\d)`, "g");
/** A formula that ends the text (the text before a caret); the digit check is the caller's. */
export const formulaAtEndPattern = new RegExp(`${FORMULA}$`);

export function escapeHtml(text: string): string {
  return text
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/"/g, "&quot;")
    .replace(/'/g, "&#39;");
}

function unescapeHtml(text: string): string {
  return text
    .replace(/&lt;/g, "<")
    .replace(/&gt;/g, ">")
    .replace(/&quot;/g, '"')
    .replace(/&#39;/g, "'")
    .replace(/&amp;/g, "&");
}

// Pieces of finished HTML are held aside as private-use tokens, so that the
// mark patterns never look inside a tag, an address or a code span.
const OPEN = "\uE000";
const CLOSE = "\uE001";
const FORMULA_OPEN = "\uE002";
const FORMULA_CLOSE = "\uE003";

class Aside {
  readonly pieces: string[] = [];
  put(html: string): string {
    this.pieces.push(html);
    return `${OPEN}${this.pieces.length - 1}${CLOSE}`;
  }
  restore(text: string): string {
    let out = text;
    // Pieces may hold tokens of earlier pieces (a link around a code span).
    for (let round = 0; round < 4 && out.includes(OPEN); round++) {
      out = out.replace(new RegExp(`${OPEN}(\\d+)${CLOSE}`, "g"), (_, n) => this.pieces[Number(n)] ?? "");
    }
    return out;
  }
}

export const WIKI_CHIP_CLASS = "rounded bg-accent px-1 text-accent-foreground";
export const FORMULA_CHIP_CLASS = "cursor-pointer rounded px-0.5 hover:bg-accent";

/**
 * A formula chip: the source escaped in `data-math` and, until MathJax draws
 * it (`hydrateMathChips`), as escaped text; a zero-width space after it gives
 * the caret a place.
 */
export function formulaChipHtml(source: string): string {
  const escaped = escapeHtml(source);
  return `<span data-math="${escaped}" contenteditable="false" class="${FORMULA_CHIP_CLASS}">$${escaped}$</span>\u200b`;
}

/** The HTML of an editable element for a stored text; `rich` false (code blocks) only escapes. */
export function renderInlineMarkdown(text: string, rich = true): string {
  if (!rich) return escapeHtml(text).replace(/\n/g, "<br>");
  const formulas: string[] = [];
  let html = text.replace(inlineFormulaPattern, (_, source: string) => {
    formulas.push(source);
    return `${FORMULA_OPEN}${formulas.length - 1}${FORMULA_CLOSE}`;
  });
  html = escapeHtml(html);
  const aside = new Aside();

  html = html.replace(/`([^`]+)`/g, (_, code: string) => aside.put(`<code>${code}</code>`));
  html = html.replace(/\[\[([^\]\n]+)\]\]/g, (_, title: string) =>
    aside.put(
      `<span data-wiki-link="${title}" contenteditable="false" class="${WIKI_CHIP_CLASS}">@${title}</span>`,
    ),
  );
  html = html.replace(/!\[([^\]]*)\]\(([^\s)]+)\)/g, (_, alt: string, address: string) => {
    const safe = sanitizeLinkUrl(unescapeHtml(address));
    const src = loadablePictureUrl(safe) ? ` src="${escapeHtml(safe)}"` : "";
    return aside.put(
      `<img${src} data-markdown-src="${escapeHtml(safe)}" alt="${alt}" contenteditable="false" data-inline-markdown-image="">`,
    );
  });
  html = html.replace(/\[([^\]]*)\]\(([^\s)]+)\)/g, (_, label: string, address: string) => {
    const safe = escapeHtml(sanitizeLinkUrl(unescapeHtml(address)));
    return `${aside.put(`<a href="${safe}" target="_blank" rel="noreferrer">`)}${label}${aside.put("</a>")}`;
  });
  html = html.replace(/\*\*(.+?)\*\*/g, "<strong>$1</strong>");
  html = html.replace(/__(.+?)__/g, '<strong data-mark="__">$1</strong>');
  html = html.replace(/(?<!\*)\*(?![\s*])(.+?)\*/g, "<em>$1</em>");
  html = html.replace(/(?<![\p{L}\p{N}_])_(.+?)_/gu, '<em data-mark="_">$1</em>');
  html = html.replace(/~~(.+?)~~/g, "<del>$1</del>");
  html = pairUnderlineAndSpans(html);
  html = aside.restore(html);
  html = html.replace(/\n/g, "<br>");
  html = html.replace(
    new RegExp(`${FORMULA_OPEN}(\\d+)${FORMULA_CLOSE}`, "g"),
    (_, n) => formulaChipHtml(formulas[Number(n)] ?? ""),
  );
  return html;
}

const ESCAPED_TAG =
  /&lt;(\/?)(u|span)((?:\s+style=(?:&quot;(?:(?!&quot;).)*&quot;|&#39;(?:(?!&#39;).)*&#39;))?)\s*&gt;/g;

// Escaped <u> and colour spans become elements only when they pair up; a
// closing tag takes the latest unclosed opening of its kind.
function pairUnderlineAndSpans(html: string): string {
  type Tag = { start: number; end: number; kind: "u" | "span"; closing: boolean; html?: string };
  const tags: Tag[] = [];
  for (const m of html.matchAll(ESCAPED_TAG)) {
    const closing = m[1] === "/";
    const kind = m[2] as "u" | "span";
    const attribute = m[3];
    const tag: Tag = { start: m.index!, end: m.index! + m[0].length, kind, closing };
    if (closing) {
      if (attribute) continue;
    } else if (kind === "u") {
      if (attribute) continue;
      tag.html = "<u>";
    } else {
      const style = /style=(?:&quot;(.*)&quot;|&#39;(.*)&#39;)/.exec(attribute);
      if (!style) continue;
      const colours = parseSpanStyle(unescapeHtml(style[1] ?? style[2] ?? ""));
      if (!colours.color && !colours.background) continue;
      tag.html = spanOpening(colours);
    }
    tags.push(tag);
  }
  const open: Record<"u" | "span", Tag[]> = { u: [], span: [] };
  const paired: Tag[] = [];
  for (const tag of tags) {
    if (!tag.closing) {
      open[tag.kind].push(tag);
      continue;
    }
    const opening = open[tag.kind].pop();
    if (!opening) continue;
    tag.html = `</${tag.kind}>`;
    paired.push(opening, tag);
  }
  paired.sort((a, b) => a.start - b.start);
  let out = "";
  let at = 0;
  for (const tag of paired) {
    out += html.slice(at, tag.start) + tag.html;
    at = tag.end;
  }
  return out + html.slice(at);
}

function attributeOf(el: Element, name: string): string | null {
  return el.getAttribute(name);
}

function serializeChildren(node: Node): string {
  let out = "";
  node.childNodes.forEach((child) => {
    out += serializeNode(child);
  });
  return out;
}

function spanColours(el: HTMLElement): SpanColours {
  const colours = parseSpanStyle(attributeOf(el, "style") ?? "");
  if (el.tagName === "FONT") {
    const colour = attributeOf(el, "color");
    if (colour && isColourValue(colour)) colours.color = colour;
  }
  return colours;
}

function serializeNode(node: Node): string {
  if (node.nodeType === 3) return (node.nodeValue ?? "").replace(/\u200b/g, "");
  if (node.nodeType !== 1) return "";
  const el = node as HTMLElement;
  if (el.hasAttribute("data-math")) return `$${el.getAttribute("data-math")}$`;
  if (el.hasAttribute("data-wiki-link")) return `[[${el.getAttribute("data-wiki-link")}]]`;
  switch (el.tagName) {
    case "B":
    case "STRONG":
      return wrap(el.getAttribute("data-mark") === "__" ? "__" : "**", serializeChildren(el));
    case "I":
    case "EM":
      return wrap(el.getAttribute("data-mark") === "_" ? "_" : "*", serializeChildren(el));
    case "DEL":
    case "S":
    case "STRIKE":
      return wrap("~~", serializeChildren(el));
    case "U":
      return `<u>${serializeChildren(el)}</u>`;
    case "CODE":
      return codeSpan(el.textContent ?? "");
    case "A":
      return `[${serializeChildren(el)}](${sanitizeLinkUrl(attributeOf(el, "href") ?? "#")})`;
    case "IMG": {
      const src = attributeOf(el, "data-markdown-src") ?? attributeOf(el, "src") ?? "#";
      return `![${attributeOf(el, "alt") ?? ""}](${sanitizeLinkUrl(src)})`;
    }
    case "BR":
      return "\n";
    case "SPAN":
    case "FONT": {
      const colours = spanColours(el);
      const inner = serializeChildren(el);
      if (!colours.color && !colours.background) return inner;
      return inner ? `${spanOpening(colours)}${inner}</span>` : "";
    }
    case "DIV":
    case "P": {
      // The web view wraps new lines in blocks of their own.
      const inner = serializeChildren(el);
      const previous = el.previousSibling;
      const startsLine = previous && !(previous.nodeType === 1 && (previous as Element).tagName === "BR");
      return (startsLine ? "\n" : "") + (inner === "\n" ? "" : inner);
    }
    default:
      return serializeChildren(el);
  }
}

// Blanks at the edges of a mark go outside it, where the patterns expect them.
function wrap(mark: string, inner: string): string {
  const m = /^(\s*)([\s\S]*?)(\s*)$/.exec(inner)!;
  return m[2] ? `${m[1]}${mark}${m[2]}${mark}${m[3]}` : inner;
}

function codeSpan(text: string): string {
  const clean = text.replace(/\u200b/g, "").replace(/`/g, "");
  return clean ? `\`${clean}\`` : "";
}

/** The stored text of an editable element (or of an HTML text). */
export function serializeInlineMarkdown(source: Element | string): string {
  if (typeof source === "string") {
    const template = document.createElement("template");
    template.innerHTML = source;
    return serializeChildren(template.content);
  }
  return serializeChildren(source);
}

/** The stored text of a code block's element: its text, line breaks kept. */
export function serializePlainText(el: Element): string {
  let out = "";
  const walk = (node: Node) => {
    node.childNodes.forEach((child) => {
      if (child.nodeType === 3) out += (child.nodeValue ?? "").replace(/\u200b/g, "");
      else if (child.nodeType === 1) {
        const tag = (child as Element).tagName;
        if (tag === "BR") out += "\n";
        else {
          if ((tag === "DIV" || tag === "P") && child.previousSibling) out += "\n";
          walk(child);
        }
      }
    });
  };
  walk(el);
  return out;
}
