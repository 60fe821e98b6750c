// Matching that ignores accents and case while keeping every offset of the
// page text, so that a match found in the folded text is a range of the
// same characters in the page.

export const FIND_LIMIT = 1000;

const MARKS = /\p{M}/gu;

/** Each character without its marks and lower-cased, or unchanged when that would change its length. */
export function foldForFind(text: string): string {
  let out = "";
  for (const char of text) {
    const folded = char.normalize("NFD").replace(MARKS, "").toLowerCase();
    out += folded.length === char.length ? folded : char;
  }
  return out;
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

const SKIPPED_TAGS = new Set(["BUTTON", "SCRIPT", "STYLE"]);

/** Whether find leaves this element and everything inside it out. */
export function ignoredByFind(element: Element): boolean {
  return (
    SKIPPED_TAGS.has(element.tagName.toUpperCase()) ||
    element.hasAttribute("data-find-ignore") ||
    element.hasAttribute("data-export-ignore") ||
    element.getAttribute("aria-hidden") === "true"
  );
}

/** The text nodes under `root` that find reads, in document order. */
export function findableTextNodes(root: Node): Text[] {
  const doc = root.ownerDocument ?? (root as Document);
  const walker = doc.createTreeWalker(root, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT, {
    acceptNode(node) {
      if (node.nodeType === Node.ELEMENT_NODE) {
        return ignoredByFind(node as Element) ? NodeFilter.FILTER_REJECT : NodeFilter.FILTER_SKIP;
      }
      return NodeFilter.FILTER_ACCEPT;
    },
  });
  const nodes: Text[] = [];
  for (let n = walker.nextNode(); n; n = walker.nextNode()) nodes.push(n as Text);
  return nodes;
}

/** DOM ranges of the folded query's occurrences under `root` (a range may span nodes). */
export function findRanges(root: Node, foldedQuery: string, limit = FIND_LIMIT): Range[] {
  if (!foldedQuery) return [];
  const nodes = findableTextNodes(root);
  const starts: number[] = [];
  let joined = "";
  for (const node of nodes) {
    starts.push(joined.length);
    joined += node.data;
  }
  const offsets = findOffsets(foldForFind(joined), foldedQuery, limit);
  const doc = root.ownerDocument ?? (root as Document);
  const ranges: Range[] = [];
  // Offsets rise, so the node search goes on from where the last one ended.
  let index = 0;
  const locate = (offset: number, end: boolean): [Text, number] => {
    while (index + 1 < nodes.length && (end ? starts[index + 1] < offset : starts[index + 1] <= offset)) index++;
    return [nodes[index], offset - starts[index]];
  };
  for (const start of offsets) {
    const [startNode, startOffset] = locate(start, false);
    const [endNode, endOffset] = locate(start + foldedQuery.length, true);
    const range = doc.createRange();
    range.setStart(startNode, startOffset);
    range.setEnd(endNode, endOffset);
    ranges.push(range);
  }
  return ranges;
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
