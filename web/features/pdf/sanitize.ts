// Text-box HTML reduced to what a box may hold: plain text, a few inline
// tags, and colour and background given as colour syntax. It is parsed in an
// inert document, so nothing in it loads or runs while it is cleaned.
import { parseSpanStyle } from "@/features/editor/markdown/inline";

const KEPT = new Set(["B", "STRONG", "I", "EM", "U", "S", "STRIKE", "BR", "DIV", "SPAN"]);

function clean(node: Node, doc: Document): Node[] {
  if (node.nodeType === Node.TEXT_NODE) return [doc.createTextNode(node.textContent ?? "")];
  if (node.nodeType !== Node.ELEMENT_NODE) return [];
  const el = node as Element;
  const tag = el.tagName.toUpperCase();
  if (tag === "SCRIPT" || tag === "STYLE" || tag === "TEMPLATE") return [];
  const children = [...el.childNodes].flatMap((c) => clean(c, doc));
  if (!KEPT.has(tag)) return children;
  const out = doc.createElement(tag.toLowerCase());
  const colours = parseSpanStyle(el.getAttribute("style") ?? "");
  const style = [colours.color ? `color: ${colours.color}` : "", colours.background ? `background-color: ${colours.background}` : ""]
    .filter(Boolean)
    .join("; ");
  if (style) out.setAttribute("style", style);
  for (const c of children) out.appendChild(c);
  return [out];
}

/** The kept HTML of `html`; empty text for nothing. */
export function sanitizeRichText(html: string | null | undefined): string {
  if (!html) return "";
  const parsed = new DOMParser().parseFromString(`<body>${html}</body>`, "text/html");
  const holder = parsed.createElement("div");
  for (const n of [...parsed.body.childNodes].flatMap((c) => clean(c, parsed))) holder.appendChild(n);
  return holder.innerHTML;
}
