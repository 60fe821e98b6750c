// Command completion in the equation editor's source: the entries, and the
// suggestions for the word at the caret.
import { ENVIRONMENTS, paletteEntries, paletteTitle, type PaletteTitle, type Translate } from "./palette";

export type TexCompletion = {
  name: string;
  title: PaletteTitle;
  before: string;
  after: string;
  preview: string;
  /** One of the function names (and lim), offered after a bare word too. */
  isFunction?: boolean;
};

const FUNCTION_NAMES: [string, string][] = [
  ["sin", "sine"],
  ["cos", "cosine"],
  ["tan", "tangent"],
  ["cot", "cotangent"],
  ["sec", "secant"],
  ["csc", "cosecant"],
  ["arcsin", "arcsine"],
  ["arccos", "arccosine"],
  ["arctan", "arctangent"],
  ["sinh", "hyperbolicSine"],
  ["cosh", "hyperbolicCosine"],
  ["tanh", "hyperbolicTangent"],
  ["coth", "hyperbolicCotangent"],
  ["exp", "exponential"],
  ["ln", "naturalLogarithm"],
  ["log", "logarithm"],
  ["lg", "base10Logarithm"],
  ["min", "minimum"],
  ["max", "maximum"],
  ["sup", "supremum"],
  ["inf", "infimum"],
  ["det", "determinant"],
  ["gcd", "greatestCommonDivisor"],
  ["arg", "argument"],
  ["deg", "degree"],
  ["dim", "dimension"],
  ["ker", "kernel"],
  ["hom", "homomorphisms"],
  ["Pr", "probability"],
];

// Commands with a braced argument: [name, title, closing after the caret].
const BRACED: [string, string, string?][] = [
  ["mathbb", "blackboardBoldNumberSets"],
  ["mathrm", "uprightText"],
  ["mathit", "italicLetters"],
  ["mathfrak", "frakturLetter"],
  ["mathscr", "scriptLetter"],
  ["boldsymbol", "boldSymbol"],
  ["operatorname", "namedOperator"],
  ["overrightarrow", "arrowOver"],
  ["widehat", "wideHat"],
  ["widetilde", "wideTilde"],
  ["underline", "underline"],
  ["overbrace", "braceOver", "}^{}"],
  ["ddot", "secondTimeDerivative"],
  ["dfrac", "displayFraction", "}{}"],
  ["tfrac", "smallFraction", "}{}"],
  ["cfrac", "continuedFraction", "}{}"],
  ["stackrel", "symbolOverARelation", "}{=}"],
  ["overset", "symbolOver", "}{}"],
  ["underset", "symbolUnder", "}{}"],
  ["boxed", "boxedResult"],
  ["pmod", "moduloParenthesised"],
];

const BLANKED: [string, string][] = [
  ["bmod", "modulo"],
  ["displaystyle", "displayStyle"],
  ["limits", "limitsAboveAndBelow"],
  ["qquad", "doubleWideSpace"],
  ["ldots", "lowDots"],
  ["le", "lessOrEqualShort"],
  ["ge", "greaterOrEqualShort"],
  ["ne", "notEqualShort"],
  ["varnothing", "emptySetRound"],
  ["mid", "dividesSuchThat"],
  ["nmid", "doesNotDivide"],
  ["langle", "leftAngleBracket"],
  ["rangle", "rightAngleBracket"],
  ["Longleftrightarrow", "longEquivalence"],
  ["longmapsto", "longMapsTo"],
  ["hookrightarrow", "injection"],
  ["twoheadrightarrow", "surjection"],
  ["rightleftharpoons", "equilibrium"],
  ["therefore", "therefore"],
  ["because", "because"],
  ["square", "squareEndOfProof"],
  ["checkmark", "checkMark"],
  ["degree", "degreeSign"],
  ["prime", "prime"],
];

// What may follow the command name in a palette entry's `before` for it to
// be offered as that command.
const COMMAND_BEFORE = /^\\([A-Za-z]+)(|\s|\{|_\{|\[n\]\{|\( |\[ |\\\{ |\| |\\\| )$/;

function buildCompletions(): TexCompletion[] {
  const out: TexCompletion[] = [];
  const seen = new Set<string>();
  const add = (item: TexCompletion) => {
    const id = `${item.before}\u0000${item.after}`;
    if (seen.has(id)) return;
    seen.add(id);
    out.push(item);
  };
  for (const [name, title] of FUNCTION_NAMES) {
    add({ name, title: { key: title }, before: `\\${name} `, after: "", preview: `\\${name}`, isFunction: true });
  }
  for (const item of paletteEntries()) {
    const m = COMMAND_BEFORE.exec(item.before);
    if (!m) continue;
    const after = item.after ?? "";
    add({
      name: m[1],
      title: item.title,
      before: item.before,
      after,
      preview: item.preview ?? `${item.before}${after}`.trim(),
    });
  }
  for (const [name, title, closing] of BRACED) {
    const after = closing ?? "}";
    const filled = after.replace("{}", "{b}");
    add({ name, title: { key: title }, before: `\\${name}{`, after, preview: `\\${name}{a${filled}` });
  }
  add({ name: "lim", title: { key: "limit" }, before: "\\lim_{", after: "} ", preview: "\\lim_{x \\to a}", isFunction: true });
  for (const [name, title] of BLANKED) {
    add({ name, title: { key: title }, before: `\\${name} `, after: "", preview: `\\${name}` });
  }
  for (const [env, item] of Object.entries(ENVIRONMENTS)) {
    add({
      name: `begin{${env}}`,
      title: item.title,
      before: item.before,
      after: item.after ?? "",
      preview: item.preview ?? `${item.before}${item.after ?? ""}`,
    });
  }
  return out;
}

export const texCompletions: TexCompletion[] = buildCompletions();

export type SuggestionQuery = {
  /** "command" after a backslash command, "word" after a bare word. */
  kind: "command" | "word";
  query: string;
  /** The replaced range of the source. */
  from: number;
  to: number;
};

const LETTERS_BEFORE = /[A-Za-z]+$/;
const LETTERS_AFTER = /^[A-Za-z]*/;

/** The word at the caret that suggestions are made for, or null. */
export function suggestionQuery(text: string, caret: number): SuggestionQuery | null {
  const before = text.slice(0, caret);
  const letters = LETTERS_BEFORE.exec(before);
  if (!letters) return null;
  const wordStart = caret - letters[0].length;
  let slashes = 0;
  while (wordStart - slashes - 1 >= 0 && text[wordStart - slashes - 1] === "\\") slashes++;
  const following = LETTERS_AFTER.exec(text.slice(caret))![0];
  const query = letters[0] + following;
  const to = caret + following.length;
  if (slashes % 2 === 1) return { kind: "command", query, from: wordStart - 1, to };
  return { kind: "word", query, from: wordStart, to };
}

const NOT_LETTERS = /[^\p{L}]+/u;

function rankClass(item: TexCompletion, query: string, t: Translate): number | null {
  const name = item.name;
  const lowerName = name.toLowerCase();
  const lowerQuery = query.toLowerCase();
  if (name === query) return 0;
  if (lowerName === lowerQuery) return 1;
  if (name.startsWith(query)) return 2;
  if (lowerName.startsWith(lowerQuery)) return 3;
  if (name.startsWith("begin{") && name.slice(6).startsWith(query)) return 3;
  const words = paletteTitle(item.title, t).toLowerCase().split(NOT_LETTERS);
  if (words.some((w) => w && w.startsWith(lowerQuery))) return 4;
  if (query.length >= 3 && name.includes(query)) return 5;
  return null;
}

export const SUGGESTION_LIMIT = 8;

/** The suggestions for the word at the caret, best first, at most eight. */
export function texSuggestions(
  text: string,
  caret: number,
  t: Translate,
  entries: TexCompletion[] = texCompletions,
): { query: SuggestionQuery; items: TexCompletion[] } | null {
  const query = suggestionQuery(text, caret);
  if (!query) return null;
  if (query.kind === "word") {
    const long = query.query.length >= 3;
    const items = entries
      .filter((e) => e.isFunction && (long ? e.name.startsWith(query.query) : e.name === query.query))
      .sort((a, b) => a.name.length - b.name.length)
      .slice(0, SUGGESTION_LIMIT);
    return { query, items };
  }
  const ranked: { item: TexCompletion; score: number }[] = [];
  entries.forEach((item, position) => {
    const rank = rankClass(item, query.query, t);
    if (rank === null) return;
    ranked.push({ item, score: 1_000_000 * rank + 1_000 * item.name.length + position });
  });
  ranked.sort((a, b) => a.score - b.score);
  return { query, items: ranked.slice(0, SUGGESTION_LIMIT).map((r) => r.item) };
}

/** A suggestion put in place of the word: `before` + `after`, caret after `before`. */
export function applySuggestion(text: string, query: SuggestionQuery, item: TexCompletion) {
  const next = text.slice(0, query.from) + item.before + item.after + text.slice(query.to);
  const caret = query.from + item.before.length;
  return { text: next, selectionStart: caret, selectionEnd: caret };
}
