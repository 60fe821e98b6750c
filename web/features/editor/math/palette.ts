// The symbol palette of the equation editor and how an entry goes into the
// source. Titles are catalogue keys (`editor:math.titles.<key>`), except the
// entries titled by their TeX name and the number sets.

export type PaletteTitle = { key: string } | { name: string } | { set: string };

export type PaletteEntry = {
  title: PaletteTitle;
  before: string;
  after?: string;
  preview?: string;
};

export type PaletteGroup = { id: string; entries: PaletteEntry[] };
export type PaletteCategory = { id: string; groups: PaletteGroup[] };

const key = (k: string): PaletteTitle => ({ key: k });

function entry(title: string, before: string, after = "", preview?: string): PaletteEntry {
  return { title: key(title), before, after, preview };
}

/** A command inserted with a blank after it and previewed alone. */
function simple(command: string, title: string): PaletteEntry {
  return { title: key(title), before: `\\${command} `, preview: `\\${command}` };
}

function named(command: string): PaletteEntry {
  return { title: { name: command }, before: `\\${command} `, preview: `\\${command}` };
}

function simples(commands: string, titles: string): PaletteEntry[] {
  const c = commands.split(" ");
  const t = titles.split(" ");
  if (c.length !== t.length) throw new Error(`palette: ${commands}`);
  return c.map((command, i) => simple(command, t[i]));
}

/** An environment as the palette and the completions insert it. */
export function environmentEntry(env: string, title: string, filling: string, preview?: string): PaletteEntry {
  return { title: key(title), before: `\\begin{${env}} `, after: `${filling} \\end{${env}}`, preview };
}

export const ENVIRONMENTS = {
  aligned: environmentEntry("aligned", "alignedLines", " &= \\\\  &=", "\\begin{aligned} a &= b \\\\ &= x \\end{aligned}"),
  cases: environmentEntry(
    "cases",
    "cases",
    " & \\text{if } \\\\  & \\text{otherwise}",
    "\\begin{cases} a & \\text{if } x \\\\ b & \\text{otherwise} \\end{cases}",
  ),
  pmatrix: environmentEntry("pmatrix", "matrixParentheses", " & \\\\  &", "\\begin{pmatrix} a & b \\\\ x & n \\end{pmatrix}"),
  bmatrix: environmentEntry("bmatrix", "matrixBrackets", " & \\\\  &", "\\begin{bmatrix} a & b \\\\ x & n \\end{bmatrix}"),
  vmatrix: environmentEntry("vmatrix", "determinant", " & \\\\  &", "\\begin{vmatrix} a & b \\\\ x & n \\end{vmatrix}"),
  matrix: environmentEntry("matrix", "matrixWithoutDelimiters", " & \\\\  &", "\\begin{matrix} a & b \\\\ x & n \\end{matrix}"),
  gathered: environmentEntry("gathered", "centredLines", " \\\\ ", "\\begin{gathered} a \\\\ x \\end{gathered}"),
  array: environmentEntry("array", "array", "", "\\begin{array}{cc} a & b \\end{array}"),
};

const FUNCTIONS = "sin cos tan arcsin arccos arctan sinh cosh ln log exp min max sup inf det gcd";
const LOWER_GREEK =
  "alpha beta gamma delta epsilon varepsilon zeta eta theta vartheta iota kappa lambda mu nu xi pi varpi rho varrho sigma varsigma tau upsilon phi varphi chi psi omega";
const UPPER_GREEK = "Gamma Delta Theta Lambda Xi Pi Sigma Upsilon Phi Psi Omega";

export const MATH_PALETTE: PaletteCategory[] = [
  {
    id: "structures",
    groups: [
      {
        id: "fractionsScripts",
        entries: [
          entry("fraction", "\\frac{", "}{}", "\\frac{a}{b}"),
          entry("power", "^{", "}", "x^{n}"),
          entry("index", "_{", "}", "x_{i}"),
          entry("indexAndPower", "_{", "}^{}", "x_{i}^{n}"),
          entry("binomialCoefficient", "\\binom{", "}{}", "\\binom{n}{i}"),
        ],
      },
      {
        id: "roots",
        entries: [entry("squareRoot", "\\sqrt{", "}", "\\sqrt{x}"), entry("nthRoot", "\\sqrt[n]{", "}", "\\sqrt[n]{x}")],
      },
      {
        id: "delimiters",
        entries: [
          entry("growingParentheses", "\\left( ", " \\right)", "\\left( x \\right)"),
          entry("growingBrackets", "\\left[ ", " \\right]", "\\left[ x \\right]"),
          entry("growingBraces", "\\left\\{ ", " \\right\\}", "\\left\\{ x \\right\\}"),
          entry("absoluteValue", "\\left| ", " \\right|", "\\left| x \\right|"),
          entry("norm", "\\left\\| ", " \\right\\|", "\\left\\| x \\right\\|"),
          entry("floor", "\\lfloor ", " \\rfloor", "\\lfloor x \\rfloor"),
          entry("ceiling", "\\lceil ", " \\rceil", "\\lceil x \\rceil"),
        ],
      },
      {
        id: "accents",
        entries: [
          entry("vector", "\\vec{", "}", "\\vec{x}"),
          entry("hat", "\\hat{", "}", "\\hat{x}"),
          entry("bar", "\\overline{", "}", "\\overline{x}"),
          entry("tilde", "\\tilde{", "}", "\\tilde{x}"),
          entry("dotTimeDerivative", "\\dot{", "}", "\\dot{x}"),
          entry("braceUnder", "\\underbrace{", "}_{}", "\\underbrace{a+b}_{n}"),
        ],
      },
      {
        id: "layouts",
        entries: [
          entry("textInsideMath", "\\text{", "}", "\\text{a}"),
          ENVIRONMENTS.cases,
          { ...ENVIRONMENTS.pmatrix, title: key("matrix") },
          ENVIRONMENTS.vmatrix,
          ENVIRONMENTS.aligned,
        ],
      },
    ],
  },
  {
    id: "operators",
    groups: [
      {
        id: "arithmetic",
        entries: simples(
          "pm mp times div cdot ast circ bullet",
          "plusOrMinus minusOrPlus times dividedBy dotProduct asterisk composition bullet",
        ),
      },
      {
        id: "otherOperators",
        entries: simples("oplus otimes wedge vee star dagger", "directSum tensorProduct wedge vee star dagger"),
      },
      { id: "functions", entries: FUNCTIONS.split(" ").map(named) },
    ],
  },
  {
    id: "calculus",
    groups: [
      {
        id: "sumsProducts",
        entries: [
          entry("sum", "\\sum_{", "}^{} ", "\\sum_{i=1}^{n}"),
          entry("product", "\\prod_{", "}^{} ", "\\prod_{i=1}^{n}"),
          entry("unionOver", "\\bigcup_{", "} ", "\\bigcup_{i}"),
          entry("intersectionOver", "\\bigcap_{", "} ", "\\bigcap_{i}"),
        ],
      },
      {
        id: "integrals",
        entries: [
          entry("integral", "\\int_{", "}^{} \\,dx", "\\int_{a}^{b}"),
          entry("doubleIntegral", "\\iint_{", "} \\,dA", "\\iint_{a} \\,dA"),
          entry("tripleIntegral", "\\iiint_{", "} \\,dV", "\\iiint_{a} \\,dV"),
          entry("contourIntegral", "\\oint_{", "} ", "\\oint_{a}"),
        ],
      },
      {
        id: "limitsDerivatives",
        entries: [
          entry("limit", "\\lim_{x \\to ", "} ", "\\lim_{x \\to a}"),
          entry("derivative", "\\frac{d", "}{dx}", "\\frac{d}{dx}"),
          entry("partialDerivative", "\\frac{\\partial ", "}{\\partial x}", "\\frac{\\partial}{\\partial x}"),
          ...simples("partial nabla infty", "partial nablaGradient infinity"),
          entry("prime", "'", "", "x'"),
        ],
      },
    ],
  },
  {
    id: "relations",
    groups: [
      {
        id: "equality",
        entries: [
          entry("equals", "= ", "", "="),
          ...simples(
            "neq approx equiv sim simeq cong propto",
            "notEqual approximately equivalentCongruent similar asymptoticallyEqual isomorphic proportional",
          ),
          entry("definedAs", ":= ", "", ":="),
        ],
      },
      {
        id: "order",
        entries: [
          entry("lessThan", "< ", "", "<"),
          entry("greaterThan", "> ", "", ">"),
          ...simples("leq geq ll gg prec succ", "lessOrEqual greaterOrEqual muchLess muchGreater precedes succeeds"),
        ],
      },
      {
        id: "geometry",
        entries: [
          ...simples("perp parallel angle triangle", "perpendicular parallel angle triangle"),
          entry("degree", "^{\\circ}", "", "90^{\\circ}"),
        ],
      },
    ],
  },
  {
    id: "sets",
    groups: [
      {
        id: "numberSets",
        entries: ["N", "Z", "Q", "R", "C"].map((letter) => ({
          title: { set: letter },
          before: `\\mathbb{${letter}} `,
          preview: `\\mathbb{${letter}}`,
        })),
      },
      {
        id: "membershipInclusion",
        entries: [
          ...simples("in notin ni subset subseteq", "elementOf notAnElementOf containsAsElement subset subsetOrEqual"),
          { title: key("notASubset"), before: "\\not\\subset ", preview: "\\not\\subset" },
          ...simples("supset supseteq", "superset supersetOrEqual"),
        ],
      },
      {
        id: "operations",
        entries: [
          ...simples("cup cap setminus emptyset", "union intersection setDifference emptySet"),
          entry("complement", "\\overline{", "}", "\\overline{a}"),
          entry("setBraces", "\\{ ", " \\}", "\\{ a \\}"),
          entry("setBuilder", "\\{ x \\in ", " \\mid  \\}", "\\{ x \\mid P(x) \\}"),
          simple("times", "cartesianProduct"),
        ],
      },
      {
        id: "logic",
        entries: simples(
          "forall exists nexists neg land lor implies iff top bot",
          "forAll thereExists thereIsNo not and or implies ifAndOnlyIf true false",
        ),
      },
    ],
  },
  {
    id: "arrows",
    groups: [
      {
        id: "simple",
        entries: simples(
          "to leftarrow leftrightarrow mapsto uparrow downarrow longrightarrow",
          "to leftArrow bothWays mapsTo up down longArrow",
        ),
      },
      {
        id: "double",
        entries: simples("Rightarrow Leftarrow Leftrightarrow Longrightarrow", "implies isImpliedBy equivalent longImplies"),
      },
      {
        id: "labelled",
        entries: [
          entry("arrowWithLabel", "\\xrightarrow{", "}", "\\xrightarrow{a}"),
          entry("tendsTo", "\\xrightarrow[n \\to ", "]{}", "\\xrightarrow[n\\to\\infty]{}"),
        ],
      },
    ],
  },
  {
    id: "greek",
    groups: [
      { id: "lowercase", entries: LOWER_GREEK.split(" ").map(named) },
      { id: "uppercase", entries: UPPER_GREEK.split(" ").map(named) },
    ],
  },
  {
    id: "misc",
    groups: [
      { id: "dots", entries: simples("dots cdots vdots ddots", "dots centredDots verticalDots diagonalDots") },
      {
        id: "lettersConstants",
        entries: [
          ...simples("ell hbar Re Im aleph", "scriptL hBar realPart imaginaryPart aleph"),
          entry("calligraphicLetter", "\\mathcal{", "}", "\\mathcal{a}"),
          entry("boldLetter", "\\mathbf{", "}", "\\mathbf{a}"),
        ],
      },
      {
        id: "spacing",
        entries: [
          entry("thinSpace", "\\, ", "", "a\\,b"),
          entry("wideSpace", "\\quad ", "", "a\\quad b"),
          entry("newLineInsideAlignedCases", " \\\\ ", "", "\\hookleftarrow"),
        ],
      },
    ],
  },
];

export function paletteEntries(): PaletteEntry[] {
  return MATH_PALETTE.flatMap((c) => c.groups.flatMap((g) => g.entries));
}

/** The text an entry previews: its preview, or what it inserts. */
export function previewOf(item: { before: string; after?: string; preview?: string }): string {
  return item.preview ?? `${item.before}${item.after ?? ""}`.trim();
}

export type Translate = (key: string, values?: Record<string, unknown>) => string;

export function paletteTitle(title: PaletteTitle, t: Translate): string {
  if ("name" in title) return title.name;
  if ("set" in title) return t("editor:math.titles.numberSet", { letter: title.set });
  return t(`editor:math.titles.${title.key}`);
}

export type SourceEdit = { text: string; selectionStart: number; selectionEnd: number };

/**
 * An entry put at the selection: the selection is wrapped, the caret goes
 * after `before` and the selection, and past `after` too when there was a
 * selection (so that an empty pair of braces after it gets the caret).
 */
export function insertPaletteEntry(
  text: string,
  selectionStart: number,
  selectionEnd: number,
  item: { before: string; after?: string },
): SourceEdit {
  const start = Math.min(selectionStart, selectionEnd);
  const end = Math.max(selectionStart, selectionEnd);
  const selected = text.slice(start, end);
  const after = item.after ?? "";
  const next = text.slice(0, start) + item.before + selected + after + text.slice(end);
  let caret = start + item.before.length + selected.length;
  if (selected && after) caret += after.length;
  return { text: next, selectionStart: caret, selectionEnd: caret };
}
