"use client";

// The find bar of a page: Ctrl+F opens it, every match is highlighted over
// the scroll surface, Enter and Shift+Enter step through them.
import { ChevronDownIcon, ChevronUpIcon, XIcon } from "lucide-react";
import { type RefObject, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { usePane } from "@/features/shell/navigation";
import { FIND_LIMIT, type FindMatch, FindTextSource, findMatches, findableTextNodes, foldForFind, matchRange, pageMatchList, readFindText, screenSpan } from "./fold";
import { SurfaceLayer, useSurfaceBox } from "./surface-layer";

export type FindPages = {
  /** Every page's plain text, in page order. */
  texts: Promise<string[]>;
  /** Renders and shows the page at this index. */
  reveal: (pageIndex: number) => void;
};

export type FindInPageProps = {
  rootRef: RefObject<HTMLElement | null>;
  scrollRef: RefObject<HTMLElement | null>;
  pages?: FindPages;
};

const RECOMPUTE_MS = 150;
const EDGE_PX = 40;

// In PDF mode each group is one page's, with the page element its boxes are culled by.
type PageMatches = { page: number | null; element: Element | null; matches: FindMatch[] };

/** The query a selection gives when find opens: inside the root, one line, at most 200 characters. */
export function selectionQuery(root: Element | null, selection: Selection | null): string | null {
  if (!root || !selection || selection.rangeCount === 0 || selection.isCollapsed) return null;
  const range = selection.getRangeAt(0);
  if (!root.contains(range.commonAncestorContainer)) return null;
  const text = selection.toString().trim();
  if (!text || text.length > 200 || /[\r\n]/.test(text)) return null;
  return text;
}

export function isFindKey(event: KeyboardEvent): boolean {
  return (event.ctrlKey || event.metaKey) && !event.altKey && !event.shiftKey && (event.key === "f" || event.key === "F");
}

function collectMatches(root: HTMLElement, folded: string, source: FindTextSource | null): PageMatches[] {
  if (source) return [{ page: null, element: null, matches: findMatches(source.read(), folded) }];
  const out: PageMatches[] = [];
  for (const page of Array.from(root.querySelectorAll<HTMLElement>("[data-peek-page-index]"))) {
    const layer = page.querySelector(".textLayer");
    if (!layer) continue;
    const matches = findMatches(readFindText(findableTextNodes(layer)), folded);
    out.push({ page: Number(page.getAttribute("data-peek-page-index")), element: page, matches });
  }
  return out;
}

/** A match's boxes on screen and how far they reach; null when it has none (not rendered, or its text has changed). */
type Measured = { top: number; bottom: number; rects: DOMRect[] } | null;

function measure(match: FindMatch): Measured {
  const rects = Array.from(matchRange(match)?.getClientRects() ?? []).filter((r) => r.width > 0);
  if (rects.length === 0) return null;
  return { top: Math.min(...rects.map((r) => r.top)), bottom: Math.max(...rects.map((r) => r.bottom)), rects };
}

/** The outermost block holding a node: blocks stack down the page, the text inside them need not (columns). */
function outerBlock(node: Node, root: Element | null): Element | null {
  let found: Element | null = null;
  for (let el = node.parentElement; el && el !== root; el = el.parentElement) if (el.hasAttribute("data-block-id")) found = el;
  return found;
}

export function FindInPage({ rootRef, scrollRef, pages }: FindInPageProps) {
  const { t } = useTranslation("editor");
  const pane = usePane();
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState("");
  const [current, setCurrent] = useState(0);
  const [groups, setGroups] = useState<PageMatches[]>([]);
  const [texts, setTexts] = useState<string[] | null>(null);
  const [rangeVersion, setRangeVersion] = useState(0);
  const inputRef = useRef<HTMLInputElement>(null);
  const overlayRef = useRef<HTMLDivElement>(null);
  const box = useSurfaceBox(scrollRef);
  const folded = useMemo(() => foldForFind(query), [query]);
  const pdf = !!pages;

  const latest = useRef({ active: pane.isActive, open });
  latest.current = { active: pane.isActive, open };

  // Ctrl+F in this pane opens the bar, taking a short selection as the query.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (!isFindKey(event) || !latest.current.active) return;
      event.preventDefault();
      const picked = selectionQuery(rootRef.current, window.getSelection());
      if (picked !== null) setQuery(picked);
      setOpen(true);
      requestAnimationFrame(() => {
        inputRef.current?.focus();
        inputRef.current?.select();
      });
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [rootRef]);

  // The PDF match list counts over every page's text, read once per `pages`
  // when the bar first opens.
  const wanted = open || texts !== null;
  useEffect(() => {
    setTexts(null);
    if (!pages || !wanted) return;
    let live = true;
    pages.texts.then(
      (list) => live && setTexts(list),
      () => live && setTexts([]),
    );
    return () => {
      live = false;
    };
  }, [pages, wanted]);

  // The text page's text is kept while the bar is open, read again only where the page changed.
  const source = useRef<FindTextSource | null>(null);
  useEffect(() => {
    if (!open) return;
    return () => {
      source.current?.dispose();
      source.current = null;
    };
  }, [open]);

  const recompute = useCallback(() => {
    const root = rootRef.current;
    if (!pdf && root && source.current?.root !== root) {
      source.current?.dispose();
      source.current = new FindTextSource(root);
    }
    setGroups(root && folded ? collectMatches(root, folded, pdf ? null : source.current) : []);
    setRangeVersion((v) => v + 1);
  }, [rootRef, folded, pdf]);

  // Before paint, so that the status and the boxes follow the query in the same frame.
  useLayoutEffect(() => {
    if (!open) {
      setGroups([]);
      return;
    }
    recompute();
  }, [open, recompute, pages]);

  useEffect(() => {
    if (!open) return;
    const root = rootRef.current;
    if (!root || typeof MutationObserver === "undefined") return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const observer = new MutationObserver(() => {
      clearTimeout(timer);
      timer = setTimeout(recompute, RECOMPUTE_MS);
    });
    observer.observe(root, { childList: true, subtree: true, characterData: true });
    return () => {
      clearTimeout(timer);
      observer.disconnect();
    };
  }, [open, recompute, rootRef, pages]);

  // The folded query changing returns to the first match, before the boxes are drawn.
  useLayoutEffect(() => setCurrent(0), [folded]);

  const pdfList = useMemo(() => (pdf && texts ? pageMatchList(texts, folded) : null), [pdf, texts, folded]);
  const total = pdfList ? pdfList.length : groups.reduce((n, g) => n + g.matches.length, 0);
  const index = total === 0 ? 0 : Math.min(current, total - 1);

  // The current match, and in PDF mode its page when that has no text yet.
  const currentMatch = useMemo((): { match: FindMatch | null; page: number | null } => {
    if (total === 0) return { match: null, page: null };
    if (pdfList) {
      const entry = pdfList[index];
      const onPage = groups.find((g) => g.page === entry.page);
      return { match: onPage?.matches[entry.nth] ?? null, page: entry.page };
    }
    return { match: groups[0]?.matches[index] ?? null, page: null };
  }, [groups, pdfList, index, total]);

  const wantsScroll = useRef(false);
  useLayoutEffect(() => {
    wantsScroll.current = true;
  }, [folded, index]);

  useEffect(() => {
    if (!open || !pages || currentMatch.page === null || currentMatch.match) return;
    pages.reveal(currentMatch.page);
  }, [open, pages, currentMatch]);

  const draw = useCallback(() => {
    const overlay = overlayRef.current;
    const surface = scrollRef.current;
    // Layout-free documents have ranges without boxes.
    if (!overlay || !surface || typeof document.createRange().getClientRects !== "function") return;
    const area = overlay.getBoundingClientRect();
    const mine = currentMatch.match;
    const mineRange = mine ? matchRange(mine) : null;
    if (mineRange && wantsScroll.current) {
      wantsScroll.current = false;
      const r = mineRange.getBoundingClientRect();
      const s = surface.getBoundingClientRect();
      if (r.top < s.top + EDGE_PX || r.bottom > s.bottom - EDGE_PX) surface.scrollTop += r.top - s.top - s.height / 2;
      if (r.left < s.left || r.right > s.right) surface.scrollLeft += r.left - s.left - s.width / 2;
    }
    const boxes: HTMLElement[] = [];
    const add = (measured: Measured, isCurrent: boolean) => {
      for (const rect of measured?.rects ?? []) {
        if (rect.bottom < area.top || rect.top > area.bottom) continue;
        const el = document.createElement("div");
        el.setAttribute(isCurrent ? "data-find-current" : "data-find-match", "");
        el.style.cssText =
          `position:absolute;left:${rect.left - area.left}px;top:${rect.top - area.top}px;width:${rect.width}px;height:${rect.height}px;` +
          `border-radius:2px;background:color-mix(in srgb, var(--warning) ${isCurrent ? 55 : 25}%, transparent);` +
          (isCurrent ? "box-shadow:0 0 0 2px var(--warning);" : "");
        boxes.push(el);
      }
    };
    // Only the matches on screen are measured: a PDF page's when the page is, a text page's by their order.
    for (const group of groups) {
      if (group.element) {
        const page = group.element.getBoundingClientRect();
        if (page.bottom >= area.top && page.top <= area.bottom) for (const match of group.matches) if (match !== mine) add(measure(match), false);
        continue;
      }
      const seen: Measured[] = [];
      const measured = (i: number) => (seen[i] === undefined ? (seen[i] = measure(group.matches[i])) : seen[i]);
      // The span is found over the matches' outermost blocks, which keep to
      // the page's order, and every match of a block in it is drawn.
      const root = rootRef.current;
      const blockBoxes = new Map<Element, DOMRect | null>();
      const placed = (i: number) => {
        const block = outerBlock(group.matches[i].startNode, root);
        if (!block) return measured(i);
        if (!blockBoxes.has(block)) {
          const r = block.getBoundingClientRect();
          blockBoxes.set(block, r.width > 0 || r.height > 0 ? r : null);
        }
        return blockBoxes.get(block) ?? null;
      };
      const [from, to] = screenSpan(group.matches.length, placed, area.top, area.bottom);
      for (let i = from; i < to; i++) if (group.matches[i] !== mine) add(measured(i), false);
    }
    if (mine) add(measure(mine), true);
    overlay.replaceChildren(...boxes);
  }, [groups, currentMatch, scrollRef, rootRef]);

  // At most one redraw a frame: on scroll, resize and every change of the matches.
  const drawRef = useRef(draw);
  const schedule = useRef<() => void>(() => {});
  useLayoutEffect(() => {
    drawRef.current = draw;
  }, [draw]);
  useLayoutEffect(() => {
    if (!open) return;
    let frame = 0;
    const later = () => {
      if (frame) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        drawRef.current();
      });
    };
    schedule.current = later;
    const surface = scrollRef.current;
    surface?.addEventListener("scroll", later, { passive: true });
    window.addEventListener("resize", later);
    const observer = typeof ResizeObserver === "undefined" || !rootRef.current ? null : new ResizeObserver(later);
    if (rootRef.current) observer?.observe(rootRef.current);
    return () => {
      cancelAnimationFrame(frame);
      schedule.current = () => {};
      surface?.removeEventListener("scroll", later);
      window.removeEventListener("resize", later);
      observer?.disconnect();
    };
  }, [open, scrollRef, rootRef]);
  useLayoutEffect(() => schedule.current(), [open, draw, rangeVersion, box]);

  const step = (by: number) => {
    if (total === 0) return;
    wantsScroll.current = true;
    setCurrent((index + by + total) % total);
  };

  const close = () => {
    setOpen(false);
    overlayRef.current?.replaceChildren();
  };

  if (!open) return null;
  const status = !folded ? "" : total === 0 ? t("find.noResults") : t(total >= FIND_LIMIT ? "find.positionMore" : "find.position", { current: index + 1, total });
  return (
    <SurfaceLayer box={box} data-find-layer="">
      <div ref={overlayRef} data-find-overlay="" aria-hidden="true" className="absolute inset-0 overflow-hidden" />
      <div
        role="search"
        data-find-bar=""
        className="pointer-events-auto absolute top-12 right-3 flex items-center gap-1 rounded-md border border-border bg-popover p-1 text-sm shadow-md"
      >
        <input
          ref={inputRef}
          data-find-input=""
          aria-label={t("find.label")}
          placeholder={t("find.label")}
          spellCheck={false}
          value={query}
          onChange={(e) => setQuery(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") {
              e.preventDefault();
              step(e.shiftKey ? -1 : 1);
            } else if (e.key === "Escape") {
              e.preventDefault();
              e.stopPropagation();
              e.nativeEvent.stopImmediatePropagation();
              close();
            }
          }}
          className="h-7 w-48 rounded-sm bg-transparent px-2 outline-none"
        />
        <span role="status" data-find-status="" className="min-w-16 text-xs text-muted-foreground tabular-nums">
          {status}
        </span>
        <FindButton label={t("find.previous")} disabled={total === 0} onClick={() => step(-1)} data="previous">
          <ChevronUpIcon />
        </FindButton>
        <FindButton label={t("find.next")} disabled={total === 0} onClick={() => step(1)} data="next">
          <ChevronDownIcon />
        </FindButton>
        <FindButton label={t("find.close")} onClick={close} data="close">
          <XIcon />
        </FindButton>
      </div>
    </SurfaceLayer>
  );
}

function FindButton(props: { label: string; disabled?: boolean; onClick: () => void; data: string; children: React.ReactNode }) {
  return (
    <button
      type="button"
      aria-label={props.label}
      title={props.label}
      data-find-step={props.data}
      disabled={props.disabled}
      onClick={props.onClick}
      className="rounded-sm p-1 hover:bg-accent disabled:pointer-events-none disabled:opacity-50 [&_svg]:size-4"
    >
      {props.children}
    </button>
  );
}
