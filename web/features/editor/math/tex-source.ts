// Pure rewritings of TeX sources: accented letters that MathJax's fonts do
// not hold, the lines of a displayed equation, and their alignment.

const TEXT_COMMANDS = new Set([
  "text",
  "textrm",
  "textit",
  "textbf",
  "textsf",
  "texttt",
  "textup",
  "textnormal",
  "mbox",
  "hbox",
]);

const GRAVE_MATH = (x: string) => `\\overset{\\raise{-0.35em}{\\scriptscriptstyle\\backprime}}{${x}}`;

// Combining mark → [math form, text form].
const ACCENTS: Record<string, [(x: string) => string, (x: string) => string]> = {
  "\u0301": [(x) => `\\acute{${x}}`, (x) => `\\'{${x}}`],
  "\u0300": [GRAVE_MATH, (x) => `$${GRAVE_MATH(`\\text{${x}}`)}$`],
  "\u0302": [(x) => `\\hat{${x}}`, (x) => `\\^{${x}}`],
  "\u0308": [(x) => `\\ddot{${x}}`, (x) => `\\"{${x}}`],
  "\u0303": [(x) => `\\tilde{${x}}`, (x) => `\\~{${x}}`],
  "\u030C": [(x) => `\\check{${x}}`, (x) => `\\v{${x}}`],
  "\u0306": [(x) => `\\breve{${x}}`, (x) => `\\u{${x}}`],
  "\u0304": [(x) => `\\bar{${x}}`, (x) => `\\={${x}}`],
  "\u0307": [(x) => `\\dot{${x}}`, (x) => `\\.{${x}}`],
};

const LETTER = /[A-Za-z]/;

function accented(char: string, text: boolean): string | null {
  const parts = Array.from(char.normalize("NFD"));
  const base = parts[0];
  if (parts.length < 2 || !LETTER.test(base) || base.length !== 1) return null;
  const marks = parts.slice(1);
  if (!marks.every((m) => m in ACCENTS)) return null;
  let out = base;
  if (base === "i" || base === "j") out = text ? (base === "i" ? "ı" : "ȷ") : base === "i" ? "\\imath" : "\\jmath";
  for (const mark of marks) out = ACCENTS[mark][text ? 1 : 0](out);
  return text ? out : `{${out}}`;
}

type Mode = "math" | "text" | "textmath";

/** Accented letters as accent commands, in their math or text form; a source of ASCII only is left alone. */
export function rewriteNonAscii(source: string): string {
  if (!/[^\u0000-\u007f]/.test(source)) return source;
  const stack: Mode[] = ["math"];
  let pendingText = false;
  let out = "";
  const chars = Array.from(source);
  for (let i = 0; i < chars.length; i++) {
    const c = chars[i];
    const top = stack[stack.length - 1];
    if (c === "\\") {
      let j = i + 1;
      if (j < chars.length && LETTER.test(chars[j])) {
        while (j < chars.length && LETTER.test(chars[j])) j++;
        const name = chars.slice(i + 1, j).join("");
        pendingText = TEXT_COMMANDS.has(name);
        out += `\\${name}`;
        i = j - 1;
      } else {
        // An escaped character (\$, \{, \\) stays as it is.
        out += c + (chars[j] ?? "");
        i = j;
        pendingText = false;
      }
      continue;
    }
    if (c === "{") {
      stack.push(pendingText ? "text" : top === "text" ? "text" : "math");
      pendingText = false;
      out += c;
      continue;
    }
    if (pendingText && !/\s/.test(c)) pendingText = false;
    if (c === "}") {
      if (stack.length > 1) stack.pop();
      out += c;
      continue;
    }
    if (c === "$" && (top === "text" || top === "textmath")) {
      stack[stack.length - 1] = top === "text" ? "textmath" : "text";
      out += c;
      continue;
    }
    if (c.codePointAt(0)! > 0x7f) {
      const rewritten = accented(c, top === "text");
      out += rewritten ?? c;
      continue;
    }
    out += c;
  }
  return out;
}

type Break = { text: string; spacing: string };
type Split = { lines: string[]; breaks: Break[] };

const BLANK = /[ \t\r\n]/;

/**
 * The lines of a source, split at "\\" and \newline outside braces and
 * environments; a spacing in brackets right after a break stays with it.
 */
export function splitTexLines(source: string): Split {
  const lines: string[] = [];
  const breaks: Break[] = [];
  let depth = 0;
  let environments = 0;
  let start = 0;
  let i = 0;
  const cut = (at: number, length: number) => {
    let end = at + length;
    let spacing = "";
    let j = end;
    while (j < source.length && BLANK.test(source[j])) j++;
    if (source[j] === "[") {
      const close = source.indexOf("]", j);
      if (close > 0) {
        spacing = source.slice(j, close + 1);
        end = close + 1;
      }
    }
    lines.push(source.slice(start, at));
    breaks.push({ text: source.slice(at, end), spacing });
    start = end;
    return end;
  };
  while (i < source.length) {
    const c = source[i];
    if (c === "\\") {
      const next = source[i + 1];
      if (next === "\\") {
        i = depth === 0 && environments === 0 ? cut(i, 2) : i + 2;
        continue;
      }
      if (next && LETTER.test(next)) {
        let j = i + 1;
        while (j < source.length && LETTER.test(source[j])) j++;
        const name = source.slice(i + 1, j);
        if (name === "begin") environments++;
        else if (name === "end") environments = Math.max(0, environments - 1);
        if (name === "newline" && depth === 0 && environments === 0) {
          i = cut(i, j - i);
          continue;
        }
        i = j;
        continue;
      }
      i += 2;
      continue;
    }
    if (c === "{") depth++;
    else if (c === "}") depth = Math.max(0, depth - 1);
    i++;
  }
  lines.push(source.slice(start));
  return { lines, breaks };
}

/** Top-level positions of a line: its "&" signs and its relations. */
type Scan = { ampersands: number[]; relations: number[] };

const RELATION_COMMANDS = new Set([
  "leq",
  "le",
  "geq",
  "ge",
  "neq",
  "ne",
  "approx",
  "equiv",
  "sim",
  "simeq",
  "cong",
  "propto",
  "ll",
  "gg",
  "iff",
  "implies",
  "impliedby",
  "Rightarrow",
  "Leftarrow",
  "Leftrightarrow",
  "Longrightarrow",
  "Longleftrightarrow",
  "not",
]);

function scanLine(line: string): Scan {
  const ampersands: number[] = [];
  const relations: number[] = [];
  let depth = 0;
  let environments = 0;
  // After \not, the relation it negates (across blanks only) is not counted again.
  let negating = false;
  let i = 0;
  while (i < line.length) {
    const c = line[i];
    const top = depth === 0 && environments === 0;
    if (c === "\\") {
      const next = line[i + 1];
      if (next && LETTER.test(next)) {
        let j = i + 1;
        while (j < line.length && LETTER.test(line[j])) j++;
        const name = line.slice(i + 1, j);
        if (name === "begin") environments++;
        else if (name === "end") environments = Math.max(0, environments - 1);
        else if (top && RELATION_COMMANDS.has(name)) {
          if (!negating) relations.push(i);
          negating = name === "not";
          i = j;
          continue;
        }
        negating = false;
        i = j;
        continue;
      }
      negating = false;
      i += 2;
      continue;
    }
    if (c === "{") depth++;
    else if (c === "}") depth = Math.max(0, depth - 1);
    else if (top && c === "&") ampersands.push(i);
    else if (top && (c === "=" || c === "<" || c === ">")) {
      if (!negating) relations.push(i);
    } else if (top && c === ":" && line[i + 1] === "=") {
      if (!negating) relations.push(i);
      i += 2;
      negating = false;
      continue;
    }
    if (!BLANK.test(c)) negating = false;
    i++;
  }
  return { ampersands, relations };
}

export type EquationLine = { index: number; text: string } & Scan;

/** The lines of an equation with their "&" signs and relations; blank lines after the first are left out. */
export function equationLines(source: string): EquationLine[] {
  const { lines } = splitTexLines(source);
  return lines
    .map((text, index) => ({ index, text, ...scanLine(text) }))
    .filter((line) => line.index === 0 || line.text.trim() !== "");
}

/** A displayed source of several lines, wrapped so that MathJax aligns them. */
export function wrapDisplayLines(source: string): string {
  const split = splitTexLines(source);
  if (split.breaks.length === 0) return source;
  const lines = split.lines.map((l) => l.trim());
  const breaks = [...split.breaks];
  if (lines[lines.length - 1] === "") {
    lines.pop();
    breaks.pop();
  }
  if (lines.length === 1) return lines[0];
  const counts = lines.map((l) => scanLine(l).ampersands.length);
  const aligned = counts.every((n) => n === 0);
  let joined = "";
  lines.forEach((line, i) => {
    joined += aligned ? `&${line}` : line;
    if (i < lines.length - 1) joined += ` \\\\${breaks[i].spacing} `;
  });
  const most = Math.max(...counts);
  if (most > 1) {
    const columns = Math.ceil((most + 1) / 2);
    return `\\begin{alignedat}{${columns}}${joined}\\end{alignedat}`;
  }
  return `\\begin{aligned}${joined}\\end{aligned}`;
}

function joinSplit(lines: string[], breaks: Break[]): string {
  let out = "";
  lines.forEach((line, i) => {
    out += line;
    if (i < breaks.length) out += breaks[i].text;
  });
  return out;
}

// Removes the alignment an earlier run made: every top-level "&", with the
// "\quad " or the blank that came with it.
function withoutAmpersands(line: string): string {
  const { ampersands } = scanLine(line);
  let text = line;
  for (let k = ampersands.length - 1; k >= 0; k--) {
    const at = ampersands[k];
    let before = text.slice(0, at);
    let after = text.slice(at + 1);
    if (before.trim() === "" && after.startsWith("\\quad ")) after = after.slice("\\quad ".length);
    if (after.trim() === "" && / $/.test(before)) before = before.slice(0, -1);
    text = before + after;
  }
  return text;
}

/** Puts "&" before the relations of every line so that they line up; runs again without adding more. */
export function alignEquationLines(source: string): string {
  const first = splitTexLines(source);
  const cleared = joinSplit(first.lines.map(withoutAmpersands), first.breaks);
  const split = splitTexLines(cleared);
  const counted = equationLines(cleared);
  if (counted.length < 2) return source;
  const keep = new Set(counted.map((l) => l.index));
  const lines = split.lines.map((line, index) => {
    if (!keep.has(index) || line.trim() === "") return line;
    const { relations } = scanLine(line);
    if (relations.length > 0) {
      let text = line;
      for (let k = relations.length - 1; k >= 0; k--) {
        const at = relations[k];
        text = text.slice(0, at) + (k === 0 ? "&" : "&&") + text.slice(at);
      }
      return text;
    }
    if (index === counted[0].index) {
      const end = line.replace(/[ \t\r\n]+$/, "").length;
      return `${line.slice(0, end)} &${line.slice(end)}`;
    }
    const start = line.length - line.replace(/^[ \t\r\n]+/, "").length;
    return `${line.slice(0, start)}&\\quad ${line.slice(start)}`;
  });
  return joinSplit(lines, split.breaks);
}
