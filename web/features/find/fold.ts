// Matching that ignores accents and case while keeping every offset of the
// page text, so that a match found in the folded text is a range of the
// same characters in the page.

export const FIND_LIMIT = 1000;

const MARKS = /\p{M}/gu;
// Upper-case ASCII letters, or any run of other characters: the rest of
// ASCII folds to itself, so most of a page's text is left to the engine.
const FOLDED_RUNS = /[A-Z]+|[^\0-\x7f]+/g;
const CACHE_LIMIT = 4096;
const foldedChars = new Map<string, string>();

function foldChar(char: string): string {
  let folded = foldedChars.get(char);
  if (folded === undefined) {
    const bare = char.normalize("NFD").replace(MARKS, "").toLowerCase();
    folded = bare.length === char.length ? bare : char;
    if (foldedChars.size >= CACHE_LIMIT) foldedChars.clear();
    foldedChars.set(char, folded);
  }
  return folded;
}

function foldRun(run: string): string {
  if (run.charCodeAt(0) < 0x80) return run.toLowerCase();
  let out = "";
  for (const char of run) out += foldChar(char);
  return out;
}

/** Each character without its marks and lower-cased, or unchanged when that would change its length. */
export function foldForFind(text: string): string {
  return text.replace(FOLDED_RUNS, foldRun);
}

/** The starts of `query` in `text`, left to right without overlaps, at most `limit`. */
export function findOffsets(text: string, query: string, limit = FIND_LIMIT): number[] {
  const found: number[] = [];
  if (!query) return found;
  let at = text.indexOf(query);
  while (at >= 0 && found.length < limit) {
    found.push(at);
    at = text.indexOf(query, at + query.length);
  }
  return found;
}

export function countMatches(text: string, query: string, limit: number): number {
  return findOffsets(text, query, limit).length;
}

// Tag names as HTML and SVG give them.
const SKIPPED_TAGS = new Set(["BUTTON", "SCRIPT", "STYLE", "button", "script", "style"]);
const IGNORE_ATTRIBUTES = ["aria-hidden", "data-find-ignore", "data-export-ignore"];

/** Whether find leaves this element and everything inside it out. */
export function ignoredByFind(element: Element): boolean {
  return (
    SKIPPED_TAGS.has(element.tagName) ||
    element.hasAttribute("data-find-ignore") ||
    element.hasAttribute("data-export-ignore") ||
    element.getAttribute("aria-hidden") === "true"
  );
}

/** The text nodes under `root` that find reads, in document order. */
export function findableTextNodes(root: Node): Text[] {
  const doc = root.ownerDocument ?? (root as Document);
  // Text lies a few elements below the root, among many more elements than
  // text nodes: a native walk over the text, each node's few ancestors
  // checked, costs far less than a filter called on every element.
  const walker = doc.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  const nodes: Text[] = [];
  let parent: Node | null = null;
  let ignored = false;
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    if (n.parentNode !== parent) {
      parent = n.parentNode;
      ignored = false;
      for (let el = parent; el && el !== root; el = el.parentNode) {
        if (el.nodeType === Node.ELEMENT_NODE && ignoredByFind(el as Element)) {
          ignored = true;
          break;
        }
      }
    }
    if (!ignored) nodes.push(n as Text);
  }
  return nodes;
}

/** The findable text under a root: its nodes, where each starts in the joined text, and that text folded. */
export type FindText = { nodes: Text[]; starts: number[]; folded: string };

export function readFindText(nodes: Text[]): FindText {
  const starts: number[] = [];
  let joined = "";
  for (const node of nodes) {
    starts.push(joined.length);
    joined += node.data;
  }
  return { nodes, starts, folded: foldForFind(joined) };
}

/**
 * The findable text of one root, read again only as far as the tree under
 * it has changed since: the node list when nodes came or went or an element
 * changed what find ignores, the joined and folded text when text changed.
 */
export class FindTextSource {
  private nodes: Text[] | null = null;
  private text: FindText | null = null;
  private readonly observer: MutationObserver | null;

  constructor(readonly root: Node) {
    this.observer = typeof MutationObserver === "undefined" ? null : new MutationObserver((records) => this.changed(records));
    this.observer?.observe(root, { childList: true, subtree: true, characterData: true, attributes: true, attributeFilter: IGNORE_ATTRIBUTES });
  }

  private changed(records: MutationRecord[]): void {
    if (records.length === 0) return;
    this.text = null;
    if (records.some((r) => r.type !== "characterData")) this.nodes = null;
  }

  read(): FindText {
    // Changes not yet delivered are taken here, so a read right after a change sees it.
    if (this.observer) this.changed(this.observer.takeRecords());
    else this.nodes = this.text = null;
    this.nodes ??= findableTextNodes(this.root);
    this.text ??= readFindText(this.nodes);
    return this.text;
  }

  dispose(): void {
    this.observer?.disconnect();
  }
}

/** One occurrence: where it starts and ends in the text nodes (it may span nodes), and its range once made. */
export type FindMatch = { startNode: Text; startOffset: number; endNode: Text; endOffset: number; range?: Range | null };

/** The folded query's occurrences in `text`, left to right, at most `limit`. */
export function findMatches(text: FindText, foldedQuery: string, limit = FIND_LIMIT): FindMatch[] {
  const { nodes, starts } = text;
  const offsets = findOffsets(text.folded, foldedQuery, limit);
  const matches: FindMatch[] = [];
  // Offsets rise, so the node search goes on from where the last one ended.
  let index = 0;
  const locate = (offset: number, end: boolean): [Text, number] => {
    while (index + 1 < nodes.length && (end ? starts[index + 1] < offset : starts[index + 1] <= offset)) index++;
    return [nodes[index], offset - starts[index]];
  };
  for (const start of offsets) {
    const [startNode, startOffset] = locate(start, false);
    const [endNode, endOffset] = locate(start + foldedQuery.length, true);
    matches.push({ startNode, startOffset, endNode, endOffset });
  }
  return matches;
}

/**
 * The folded query's occurrences, each located in the text nodes only when
 * asked for: a page shows a few dozen of up to a thousand matches, and the
 * count alone needs none of them located. `at` gives the same object for an
 * index each time.
 */
export class MatchList {
  private readonly made: (FindMatch | undefined)[];

  constructor(
    private readonly text: FindText,
    private readonly offsets: number[],
    private readonly queryLength: number,
  ) {
    this.made = new Array(offsets.length);
  }

  get length(): number {
    return this.offsets.length;
  }

  at(index: number): FindMatch | undefined {
    if (index < 0 || index >= this.offsets.length) return undefined;
    let match = this.made[index];
    if (!match) {
      const start = this.offsets[index];
      const [startNode, startOffset] = this.locate(start, false);
      const [endNode, endOffset] = this.locate(start + this.queryLength, true);
      match = this.made[index] = { startNode, startOffset, endNode, endOffset };
    }
    return match;
  }

  // The last node starting at or before `offset`; for an end, the last
  // starting before it, so that a match ending where a node starts ends in
  // the node before.
  private locate(offset: number, end: boolean): [Text, number] {
    const { nodes, starts } = this.text;
    let lo = 0;
    let hi = nodes.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (end ? starts[mid] < offset : starts[mid] <= offset) lo = mid;
      else hi = mid - 1;
    }
    return [nodes[lo], offset - starts[lo]];
  }
}

export function matchList(text: FindText, foldedQuery: string, limit = FIND_LIMIT): MatchList {
  return new MatchList(text, findOffsets(text.folded, foldedQuery, limit), foldedQuery.length);
}

/**
 * The DOM range of a match, made on first use: only the matches drawn need
 * one, and every live range slows each later change of the page. Null when
 * the text has since changed under it and the offsets no longer fit.
 */
export function matchRange(match: FindMatch): Range | null {
  if (match.range === undefined) {
    try {
      const range = match.startNode.ownerDocument.createRange();
      range.setStart(match.startNode, match.startOffset);
      range.setEnd(match.endNode, match.endOffset);
      match.range = range;
    } catch {
      match.range = null;
    }
  }
  return match.range;
}

/** DOM ranges of the folded query's occurrences under `root` (a range may span nodes). */
export function findRanges(root: Node, foldedQuery: string, limit = FIND_LIMIT): Range[] {
  if (!foldedQuery) return [];
  return findMatches(readFindText(findableTextNodes(root)), foldedQuery, limit).flatMap((m) => matchRange(m) ?? []);
}

/**
 * The matches that can show between `top` and `bottom` (screen pixels), as
 * [from, to). Matches come in document order, which on a page runs top to
 * bottom, so the first is found by bisection; half a screen of slack on
 * either side takes in lines that do not keep strictly to that order (the
 * cells of a table row).
 * `boxOf` is null for a match without a box (not rendered).
 */
export function screenSpan(count: number, boxOf: (index: number) => { top: number; bottom: number } | null, top: number, bottom: number): [number, number] {
  const slack = Math.max(0, bottom - top) / 2;
  const from = top - slack;
  const to = bottom + slack;
  let lo = 0;
  let hi = count;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    let at = mid;
    let box = boxOf(at);
    while (!box && at + 1 < hi) box = boxOf(++at);
    if (!box) hi = mid;
    else if (box.bottom < from) lo = at + 1;
    else hi = mid;
  }
  let end = lo;
  for (; end < count; end++) {
    const box = boxOf(end);
    if (box && box.top > to) break;
  }
  return [lo, end];
}

/** The match list of PDF mode: for each page in order, one entry per match, at most `limit` in all. */
export function pageMatchList(texts: readonly string[], foldedQuery: string, limit = FIND_LIMIT): { page: number; nth: number }[] {
  const list: { page: number; nth: number }[] = [];
  if (!foldedQuery) return list;
  for (let page = 0; page < texts.length && list.length < limit; page++) {
    const count = countMatches(foldForFind(texts[page] ?? ""), foldedQuery, limit - list.length);
    for (let nth = 0; nth < count; nth++) list.push({ page, nth });
  }
  return list;
}
