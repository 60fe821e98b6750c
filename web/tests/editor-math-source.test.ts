import { describe, expect, it } from "vitest";
import { applySuggestion, texCompletions, texSuggestions } from "@/features/editor/math/completions";
import { MATH_PALETTE, insertPaletteEntry, paletteEntries } from "@/features/editor/math/palette";
import { backTabTarget, lineBreakInsertion, SourceHistory, tabTarget, UNDO_LIMIT } from "@/features/editor/math/source-editing";
import { alignEquationLines, equationLines, rewriteNonAscii, wrapDisplayLines } from "@/features/editor/math/tex-source";
import { inlineFormulaPattern } from "@/features/editor/markdown/inline";
import { i18n } from "@/lib/i18n";

const t = (key: string, values?: Record<string, unknown>) => i18n.t(key, values);

describe("inlineFormulaPattern", () => {
  it.each([
    ["$x^2$", ["x^2"]],
    ["a $x$ and $y$.", ["x", "y"]],
    ["$\\$5$", ["\\$5"]],
    ["$5 and $6", []],
    ["\\$x$", []],
    ["$ x$", []],
    ["$x $", []],
    ["$x$5", []],
    ["$$x$$", []],
    ["$a\nb$", []],
  ])("%j holds %j", (text, formulas) => {
    expect([...text.matchAll(inlineFormulaPattern)].map((m) => m[1])).toEqual(formulas);
  });
});

describe("rewriteNonAscii", () => {
  it.each([
    ["x + y", "x + y"],
    ["é", "{\\acute{e}}"],
    ["è", "{\\overset{\\raise{-0.35em}{\\scriptscriptstyle\\backprime}}{e}}"],
    ["ê", "{\\hat{e}}"],
    ["ë", "{\\ddot{e}}"],
    ["ñ", "{\\tilde{n}}"],
    ["ǎ", "{\\check{a}}"],
    ["ă", "{\\breve{a}}"],
    ["ā", "{\\bar{a}}"],
    ["ȧ", "{\\dot{a}}"],
    ["ï", "{\\ddot{\\imath}}"],
    ["ĵ", "{\\hat{\\jmath}}"],
    ["ǖ", "{\\bar{\\ddot{u}}}"],
    ["\\text{é}", "\\text{\\'{e}}"],
    ["\\text{è}", "\\text{$\\overset{\\raise{-0.35em}{\\scriptscriptstyle\\backprime}}{\\text{e}}$}"],
    ["\\text{ê ë ñ ǎ ă ā ȧ}", '\\text{\\^{e} \\"{e} \\~{n} \\v{a} \\u{a} \\={a} \\.{a}}'],
    ["\\textbf {ï}", '\\textbf {\\"{ı}}'],
    ["\\mbox{ĵ}", "\\mbox{\\^{ȷ}}"],
    ["\\text{é $é$ é}", "\\text{\\'{e} ${\\acute{e}}$ \\'{e}}"],
    ["\\text{a {é}}", "\\text{a {\\'{e}}}"],
    ["\\frac{é}{x}", "\\frac{{\\acute{e}}}{x}"],
    ["日本 α ∞ ø", "日本 α ∞ ø"],
    ["\\$é", "\\${\\acute{e}}"],
  ])("%j becomes %j", (source, rewritten) => {
    expect(rewriteNonAscii(source)).toBe(rewritten);
  });
});

describe("wrapDisplayLines", () => {
  it.each([
    ["no break", "a = b", "a = b"],
    ["two lines without &", "a = b \\\\ = c", "\\begin{aligned}&a = b \\\\ &= c\\end{aligned}"],
    ["\\newline", "a \\newline b", "\\begin{aligned}&a \\\\ &b\\end{aligned}"],
    ["a spacing stays with its break", "a \\\\[2pt] b", "\\begin{aligned}&a \\\\[2pt] &b\\end{aligned}"],
    ["one & per line", "a &= b \\\\ &= c", "\\begin{aligned}a &= b \\\\ &= c\\end{aligned}"],
    ["two top-level &", "a &= b &= c \\\\ d &= e", "\\begin{alignedat}{2}a &= b &= c \\\\ d &= e\\end{alignedat}"],
    ["a blank last line is dropped", "a = b \\\\ = c \\\\ ", "\\begin{aligned}&a = b \\\\ &= c\\end{aligned}"],
    ["one line left", "a = b \\\\", "a = b"],
    ["breaks inside braces and environments stay", "\\begin{matrix} a \\\\ b \\end{matrix} {x \\\\ y}", "\\begin{matrix} a \\\\ b \\end{matrix} {x \\\\ y}"],
  ])("%s", (_, source, wrapped) => {
    expect(wrapDisplayLines(source)).toBe(wrapped);
  });
});

describe("equationLines", () => {
  it("finds the top-level & and relations of each line, \\not once, and drops later blank lines", () => {
    const lines = equationLines("a &= b \\leq c \\\\ x \\not\\equiv y {=} \\\\  \\\\ p := q");
    expect(lines.map((l) => [l.text.trim(), l.ampersands.length, l.relations.length])).toEqual([
      ["a &= b \\leq c", 1, 2],
      ["x \\not\\equiv y {=}", 0, 1],
      ["p := q", 0, 1],
    ]);
  });
});

describe("alignEquationLines", () => {
  it.each([
    ["a = b \\\\\n= c", "a &= b \\\\\n&= c"],
    ["x \\leq y < z \\\\ \\iff w", "x &\\leq y &&< z \\\\ &\\iff w"],
    ["x \\not\\equiv y \\\\ = z", "x &\\not\\equiv y \\\\ &= z"],
    ["x + y \\\\ + z", "x + y & \\\\ &\\quad + z"],
    ["a = b", "a = b"],
    ["a = b \\\\", "a = b \\\\"],
  ])("%j gives %j", (source, aligned) => {
    expect(alignEquationLines(source)).toBe(aligned);
  });

  it("gives the same text on every further run", () => {
    for (const source of ["a = b \\\\\n= c", "x + y \\\\ + z", "f(x) = a \\\\ = b \\leq c"]) {
      const once = alignEquationLines(source);
      expect(alignEquationLines(once)).toBe(once);
      expect(alignEquationLines(alignEquationLines(once))).toBe(once);
    }
  });
});

describe("texCompletions and suggestions", () => {
  const names = (text: string, caret = text.length) => texSuggestions(text, caret, t)?.items.map((i) => i.name) ?? null;

  it("are built without repeats, functions first and environments last", () => {
    const ids = texCompletions.map((c) => `${c.before}|${c.after}`);
    expect(new Set(ids).size).toBe(ids.length);
    expect(texCompletions.slice(0, 3).map((c) => c.name)).toEqual(["sin", "cos", "tan"]);
    expect(texCompletions.filter((c) => c.isFunction).map((c) => c.name)).toHaveLength(30);
    expect(texCompletions.slice(-8).map((c) => c.name)).toEqual([
      "begin{aligned}",
      "begin{cases}",
      "begin{pmatrix}",
      "begin{bmatrix}",
      "begin{vmatrix}",
      "begin{matrix}",
      "begin{gathered}",
      "begin{array}",
    ]);
    expect(texCompletions.find((c) => c.name === "sqrt" && c.before === "\\sqrt[n]{")).toBeDefined();
    expect(texCompletions.find((c) => c.name === "left" && c.before === "\\left\\{ ")).toBeDefined();
    expect(texCompletions.some((c) => c.before.startsWith("\\mathbb{N}"))).toBe(false);
  });

  it.each([
    ["after \\fr, \\frac comes first", "\\fr", "frac"],
    ["a word of the title counts", "\\frakt", "mathfrak"],
    ["an environment by its name", "\\cas", "begin{cases}"],
    ["the exact name before longer ones", "\\sum", "sum"],
  ])("%s", (_, text, first) => {
    expect(names(text)![0]).toBe(first);
  });

  it("keep at most eight, ranked by class, name length and position", () => {
    const found = names("\\s")!;
    expect(found).toHaveLength(8);
    expect(found[0]).toBe("sin");
  });

  it("after a bare word offer only functions: none for si, sin for sin", () => {
    expect(names("x + si")).toEqual([]);
    expect(names("x + sin")).toEqual(["sin", "sinh"]);
    expect(names("\\\\ln")).toEqual(["ln"]);
  });

  it("read the letters after the caret and replace the whole word", () => {
    const found = texSuggestions("a \\frxy b", 5, t)!;
    expect(found.query).toMatchObject({ kind: "command", query: "frxy", from: 2, to: 7 });
    const frac = texCompletions.find((c) => c.name === "frac")!;
    expect(applySuggestion("a \\fr b", texSuggestions("a \\fr b", 5, t)!.query, frac)).toEqual({
      text: "a \\frac{}{} b",
      selectionStart: 8,
      selectionEnd: 8,
    });
  });
});

describe("the palette", () => {
  it("holds 191 entries in its eight categories", () => {
    expect(paletteEntries()).toHaveLength(191);
    expect(MATH_PALETTE.map((c) => c.id)).toEqual(["structures", "operators", "calculus", "relations", "sets", "arrows", "greek", "misc"]);
  });

  it.each([
    ["without a selection the caret lands in {}", "x = ", 4, 4, "x = \\frac{}{}", 10],
    ["a selection is wrapped and the caret goes past after", "x = ab", 4, 6, "x = \\frac{ab}{}", 15],
    ["an entry without after", "x", 1, 1, "x\\pm ", 5],
  ])("%s", (_, text, start, end, next, caret) => {
    const fraction = { before: "\\frac{", after: "}{}" };
    const pm = { before: "\\pm " };
    const entry = next.includes("frac") ? fraction : pm;
    expect(insertPaletteEntry(text, start, end, entry)).toEqual({ text: next, selectionStart: caret, selectionEnd: caret });
  });

  it("gives every title a text in both languages", async () => {
    for (const lang of ["en", "fr"]) {
      await i18n.changeLanguage(lang);
      for (const item of [...paletteEntries(), ...texCompletions]) {
        if (!("key" in item.title)) continue;
        const key = `editor:math.titles.${item.title.key}`;
        expect(i18n.exists(key), key).toBe(true);
      }
    }
    await i18n.changeLanguage("en");
  });
});

describe("the source's own undo", () => {
  const state = (text: string) => ({ text, selectionStart: text.length, selectionEnd: text.length });

  it("joins typing less than 800 ms apart, starts a step for each insertion, and empties redo on a change", () => {
    const h = new SourceHistory();
    h.record(state(""), "typed", 0);
    h.record(state("a"), "typed", 500);
    h.record(state("ab"), "typed", 1400);
    expect(h.undoDepth).toBe(2);
    h.record(state("abc"), "inserted", 1500);
    h.record(state("abc\\pm "), "typed", 1600);
    expect(h.undoDepth).toBe(4);
    expect(h.undo(state("abc\\pm x"))).toEqual(state("abc\\pm "));
    expect(h.redoDepth).toBe(1);
    h.record(state("abc\\pm "), "typed", 1700);
    expect(h.redoDepth).toBe(0);
  });

  it("keeps 200 steps, dropping the oldest", () => {
    const h = new SourceHistory();
    for (let i = 0; i <= UNDO_LIMIT; i++) h.record(state(String(i)), "inserted", i);
    expect(h.undoDepth).toBe(UNDO_LIMIT);
    let last = null;
    for (let s = h.undo(state("x")); s; s = h.undo(s)) last = s;
    expect(last).toEqual(state("1"));
  });

  it("restores the text and the selection both ways", () => {
    const h = new SourceHistory();
    h.record({ text: "ab", selectionStart: 0, selectionEnd: 2 }, "inserted", 0);
    expect(h.undo(state("x"))).toEqual({ text: "ab", selectionStart: 0, selectionEnd: 2 });
    expect(h.redo({ text: "ab", selectionStart: 0, selectionEnd: 2 })).toEqual(state("x"));
  });
});

describe("Tab, Shift+Tab and Shift+Enter in the source", () => {
  it.each([
    ["into the next empty pair", "\\frac{a}{}", 7, 9],
    ["after the next closing sign", "\\sqrt{x} + 1", 6, 8],
    ["nowhere", "x + 1", 0, null],
  ])("Tab goes %s", (_, text, caret, target) => {
    expect(tabTarget(text, caret)).toBe(target);
  });

  it("Shift+Tab goes into the nearest empty pair before the caret", () => {
    expect(backTabTarget("\\frac{}{} + x", 12)).toBe(8);
    expect(backTabTarget("\\frac{}{x} + x", 13)).toBe(6);
    expect(backTabTarget("x + 1", 3)).toBeNull();
  });

  it("Shift+Enter adds the break once", () => {
    expect(lineBreakInsertion("a = b")).toBe(" \\\\\n");
    expect(lineBreakInsertion("a = b \\\\  ")).toBe("\n");
  });
});
