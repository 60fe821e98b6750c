// The direction of a text block: that of the first strong character of the
// text it shows (lib/text-direction.ts).
import { firstStrongDirection, type TextDirection } from "@/lib/text-direction";
import { inlineFormulaPattern } from "../markdown/inline";

/**
 * The text a rich block shows, near enough for its direction: without
 * formulas (drawn as pictures), picture links, link addresses and the
 * underline and colour tags.
 */
export function shownText(content: string): string {
  return content
    .replace(inlineFormulaPattern, " ")
    .replace(/!\[[^\]]*\]\([^\s)]+\)/g, " ")
    .replace(/\]\([^\s)]+\)/g, "]")
    .replace(/<\/?(?:u|span)(?:\s[^>]*)?>/g, "");
}

/** The direction a text block is shown in; code stays left to right. */
export function blockDirection(blockType: string, content: string): TextDirection {
  if (blockType === "code") return "ltr";
  return firstStrongDirection(shownText(content)) ?? "ltr";
}
