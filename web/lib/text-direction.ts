// The direction of a text from its first strong character, as the Unicode
// bidirectional algorithm decides a paragraph's (and `dir="auto"`). Letters
// of the right-to-left scripts (Hebrew, Arabic with its presentation forms,
// Syriac, Thaana, N'Ko and the others of those ranges) and their few strong
// punctuation marks make it right to left; any other letter left to right;
// digits, marks, spaces and punctuation do not count. The exporters read
// exported text by the same rule.

export type TextDirection = "ltr" | "rtl";

const RTL_RANGES = /[\u0590-\u08ff\ufb1d-\ufdff\ufe70-\ufeff\u{10800}-\u{10fff}\u{1e800}-\u{1efff}]/u;
const RTL_PUNCTUATION = /[\u05be\u05c0\u05c3\u05c6\u05f3\u05f4\u0608\u060b\u060d\u061b-\u061f\u066d\u06d4\u200f]/u;
const LETTER = /\p{L}/u;
// Modifier letters that the algorithm counts as neutral.
const NEUTRAL_LETTER = /[\u02b9\u02ba\u02c6-\u02cf\u02ec\u0374\u2e2f\ua67f\ua717-\ua71f\ua788]/u;

/** The direction of the first strong character of `text`; null when it has none. */
export function firstStrongDirection(text: string): TextDirection | null {
  for (const c of text) {
    if (c === "\u200e") return "ltr";
    if (RTL_PUNCTUATION.test(c)) return "rtl";
    if (!LETTER.test(c) || NEUTRAL_LETTER.test(c)) continue;
    return RTL_RANGES.test(c) ? "rtl" : "ltr";
  }
  return null;
}

/**
 * The invisible mark that makes a piece of a line of direction `line` read
 * in that direction by the rule above: none when its own first strong
 * character already gives it (or, on a left-to-right line, when it has none).
 */
export function lineDirectionMark(line: TextDirection, text: string): string {
  const own = firstStrongDirection(text) ?? "ltr";
  if (own === line) return "";
  return line === "rtl" ? "\u200f" : "\u200e";
}
