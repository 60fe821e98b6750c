// Where a caret of a text area is on screen, from an invisible copy of the
// text area with the same box, font and wrapping.

const COPIED = [
  "boxSizing",
  "width",
  "height",
  "overflowX",
  "overflowY",
  "borderTopWidth",
  "borderRightWidth",
  "borderBottomWidth",
  "borderLeftWidth",
  "borderStyle",
  "paddingTop",
  "paddingRight",
  "paddingBottom",
  "paddingLeft",
  "fontStyle",
  "fontVariant",
  "fontWeight",
  "fontStretch",
  "fontSize",
  "fontSizeAdjust",
  "lineHeight",
  "fontFamily",
  "textAlign",
  "textTransform",
  "textIndent",
  "letterSpacing",
  "wordSpacing",
  "tabSize",
] as const;

export type CaretBox = { left: number; top: number; bottom: number };

/** The caret's line box at `position` in window coordinates. */
export function caretBox(area: HTMLTextAreaElement, position: number): CaretBox {
  const doc = area.ownerDocument;
  const style = doc.defaultView!.getComputedStyle(area);
  const mirror = doc.createElement("div");
  mirror.setAttribute("aria-hidden", "true");
  const s = mirror.style;
  for (const name of COPIED) s[name] = style[name];
  s.position = "absolute";
  s.visibility = "hidden";
  s.whiteSpace = "pre-wrap";
  s.overflowWrap = "break-word";
  s.top = "0";
  s.left = "-9999px";
  mirror.textContent = area.value.slice(0, position);
  const marker = doc.createElement("span");
  marker.textContent = area.value.slice(position) || ".";
  mirror.appendChild(marker);
  doc.body.appendChild(mirror);
  const markerTop = marker.offsetTop;
  const markerLeft = marker.offsetLeft;
  const lineHeight = parseFloat(style.lineHeight) || parseFloat(style.fontSize) * 1.4 || 20;
  mirror.remove();
  const rect = area.getBoundingClientRect();
  const top = rect.top + (parseFloat(style.borderTopWidth) || 0) + markerTop - area.scrollTop;
  const left = rect.left + (parseFloat(style.borderLeftWidth) || 0) + markerLeft - area.scrollLeft;
  return { left, top, bottom: top + lineHeight };
}
