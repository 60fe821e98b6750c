"use client";

// The find bar of a page: Ctrl+F opens it, every match is highlighted over
// the scroll surface, Enter and Shift+Enter step through them.
import { ChevronDownIcon, ChevronUpIcon, XIcon } from "lucide-react";
import { type Ref, type RefObject, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { usePane } from "@/lib/navigation";
import { FIND_LIMIT, type FindMatch, FindTextSource, type MatchList, findableTextNodes, foldForFind, matchList, matchRange, pageMatchList, readFindText, screenSpan } from "./fold";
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
type PageMatches = { page: number | null; element: Element | null; matches: MatchList };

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
  if (source) return [{ page: null, element: null, matches: matchList(source.read(), folded) }];
  const out: PageMatches[] = [];
  for (const page of Array.from(root.querySelectorAll<HTMLElement>("[data-peek-page-index]"))) {
    const layer = page.querySelector(".textLayer");
    if (!layer) continue;
    const matches = matchList(readFindText(findableTextNodes(layer)), folded);
    out.push({ page: Number(page.getAttribute("data-peek-page-index")), element: page, matches });
  }
  return out;
}

/** A match's boxes on screen and how far they reach; null when it has none (not rendered, or its text has changed). */
type Measured = { top: number; bottom: number; rects: DOMRect[] } | null;

function measure(match: FindMatch): Measured {
  const list = matchRange(match)?.getClientRects();
  if (!list) return null;
  const rects: DOMRect[] = [];
  let top = Infinity;
  let bottom = -Infinity;
  for (let i = 0; i < list.length; i++) {
    const r = list[i];
    if (r.width <= 0) continue;
    rects.push(r);
    top = Math.min(top, r.top);
    bottom = Math.max(bottom, r.bottom);
  }
  return rects.length === 0 ? null : { top, bottom, rects };
}

// The boxes' look lives in classes: only their place is set per box, which
// the style parser takes much faster than a full declaration list.
const MATCH_BOX = "absolute rounded-[2px] bg-[color-mix(in_srgb,var(--warning)_25%,transparent)]";
const CURRENT_BOX = "absolute rounded-[2px] bg-[color-mix(in_srgb,var(--warning)_55%,transparent)] shadow-[0_0_0_2px_var(--warning)]";

/** The outermost block holding a node: blocks stack down the page, the text inside them need not (columns). */
function outerBlock(node: Node, root: Element | null): Element | null {
  let found: Element | null = null;
  // Block to block rather than element to element: most text has one block above it.
  for (let el = node.parentElement?.closest("[data-block-id]") ?? null; el && el !== root && (!root || root.contains(el)); el = el.parentElement?.closest("[data-block-id]") ?? null)
    found = el;
  return found;
}

// What the bar shows for the query: the matches, the current one, and in PDF
// mode the list over every page.
type FindState = {
  folded: string;
  groups: PageMatches[];
  pdfList: { page: number; nth: number }[] | null;
  // What `pdfList` was counted over.
  listedTexts: string[] | null;
  listedFolded: string;
  current: number;
  total: number;
  index: number;
  match: FindMatch | null;
  page: number | null;
};

export function FindInPage({ rootRef, scrollRef, pages }: FindInPageProps) {
  const { t, i18n } = useTranslation("editor");
  const pane = usePane();
  const [open, setOpen] = useState(false);
  const [texts, setTexts] = useState<string[] | null>(null);
  // Bumped when the page changed under an open bar, to find again.
  const [pageVersion, setPageVersion] = useState(0);
  const inputRef = useRef<HTMLInputElement>(null);
  const overlayRef = useRef<HTMLDivElement>(null);
  const statusRef = useRef<HTMLSpanElement>(null);
  const previousRef = useRef<HTMLButtonElement>(null);
  const nextRef = useRef<HTMLButtonElement>(null);
  const box = useSurfaceBox(scrollRef);

  // Typing a query changes no React state: each key would cost a render and
  // a commit of the bar, more than finding itself. The query and what it
  // found live here, and the status, buttons and boxes are set from them.
  const query = useRef("");
  const state = useRef<FindState>({
    folded: "",
    groups: [],
    pdfList: null,
    listedTexts: null,
    listedFolded: "",
    current: 0,
    total: 0,
    index: 0,
    match: null,
    page: null,
  });
  const wantsScroll = useRef(false);
  const schedule = useRef<() => void>(() => {});

  const latest = useRef({ active: pane.isActive, open, pages, texts });
  latest.current = { active: pane.isActive, open, pages, texts };

  // Translated once per language: a lookup costs more than the rest of a
  // render. The position's counts go into templates read with marks.
  const labels = useMemo(() => {
    const marks = { current: "\u0001", total: "\u0002" };
    return {
      find: t("find.label"),
      previous: t("find.previous"),
      next: t("find.next"),
      close: t("find.close"),
      none: t("find.noResults"),
      position: t("find.position", marks),
      positionMore: t("find.positionMore", marks),
      numbers: new Intl.NumberFormat(i18n.language),
    };
  }, [t, i18n.language]);
  const labelsRef = useRef(labels);
  labelsRef.current = labels;

  // The text page's text is kept while the bar is open, read again only where the page changed.
  const source = useRef<FindTextSource | null>(null);

  /** Shows the current match of the state: its place, the buttons, the page it is on, and its boxes. */
  const present = useCallback(() => {
    const s = state.current;
    s.total = s.pdfList ? s.pdfList.length : s.groups.reduce((n, g) => n + g.matches.length, 0);
    s.index = s.total === 0 ? 0 : Math.min(s.current, s.total - 1);
    s.match = null;
    s.page = null;
    if (s.total > 0 && s.pdfList) {
      const entry = s.pdfList[s.index];
      s.match = s.groups.find((g) => g.page === entry.page)?.matches.at(entry.nth) ?? null;
      s.page = entry.page;
    } else if (s.total > 0) {
      // Without the list over every page (a PDF's not read yet), the drawn pages' groups in order.
      let at = s.index;
      for (const group of s.groups) {
        if (at < group.matches.length) {
          s.match = group.matches.at(at) ?? null;
          break;
        }
        at -= group.matches.length;
      }
    }
    const l = labelsRef.current;
    let status = "";
    if (s.folded && s.total === 0) status = l.none;
    else if (s.folded) {
      const template = s.total >= FIND_LIMIT ? l.positionMore : l.position;
      status = template.replace("\u0001", l.numbers.format(s.index + 1)).replace("\u0002", l.numbers.format(s.total));
    }
    if (statusRef.current && statusRef.current.textContent !== status) statusRef.current.textContent = status;
    for (const button of [previousRef.current, nextRef.current]) if (button) button.disabled = s.total === 0;
    const { open: isOpen, pages: pdfPages } = latest.current;
    if (isOpen && pdfPages && s.page !== null && !s.match) pdfPages.reveal(s.page);
    schedule.current();
  }, []);

  /** Finds the query again over the page as it is now, then shows the result. */
  const find = useCallback(() => {
    const s = state.current;
    const { open: isOpen, pages: pdfPages, texts: pageTexts } = latest.current;
    const root = rootRef.current;
    s.groups = [];
    if (isOpen && root) {
      if (!pdfPages && source.current?.root !== root) {
        source.current?.dispose();
        source.current = new FindTextSource(root);
      }
      if (s.folded) s.groups = collectMatches(root, s.folded, pdfPages ? null : source.current);
    }
    // The list over every page's text is read again only for new texts or a new query, not for each page drawn.
    const texts = pdfPages ? pageTexts : null;
    if (texts !== s.listedTexts || s.folded !== s.listedFolded) {
      s.pdfList = texts ? pageMatchList(texts, s.folded) : null;
      s.listedTexts = texts;
      s.listedFolded = s.folded;
    }
    present();
  }, [rootRef, present]);

  // A query that folds differently returns to the first match.
  const changeQuery = useCallback(
    (next: string) => {
      query.current = next;
      const folded = foldForFind(next);
      const s = state.current;
      if (folded === s.folded) return;
      s.folded = folded;
      s.current = 0;
      wantsScroll.current = true;
      find();
    },
    [find],
  );

  // Ctrl+F in this pane opens the bar, taking a short selection as the query.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (!isFindKey(event) || !latest.current.active) return;
      event.preventDefault();
      const picked = selectionQuery(rootRef.current, window.getSelection());
      if (picked !== null) {
        if (inputRef.current) inputRef.current.value = picked;
        changeQuery(picked);
      }
      setOpen(true);
      requestAnimationFrame(() => {
        inputRef.current?.focus();
        inputRef.current?.select();
      });
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [rootRef, changeQuery]);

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

  useEffect(() => {
    if (!open) return;
    return () => {
      source.current?.dispose();
      source.current = null;
    };
  }, [open]);

  // Opening, a change of the page or of its texts, and a new language find again, before paint.
  useLayoutEffect(() => {
    find();
  }, [open, pages, texts, pageVersion, labels, find]);

  useEffect(() => {
    if (!open) return;
    const root = rootRef.current;
    if (!root || typeof MutationObserver === "undefined") return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const observer = new MutationObserver(() => {
      clearTimeout(timer);
      timer = setTimeout(() => setPageVersion((v) => v + 1), RECOMPUTE_MS);
    });
    observer.observe(root, { childList: true, subtree: true, characterData: true });
    return () => {
      clearTimeout(timer);
      observer.disconnect();
    };
  }, [open, rootRef, pages]);

  const draw = useCallback(() => {
    const overlay = overlayRef.current;
    const surface = scrollRef.current;
    // Layout-free documents have ranges without boxes.
    if (!overlay || !surface || typeof document.createRange().getClientRects !== "function") return;
    const { groups, match: mine } = state.current;
    const area = overlay.getBoundingClientRect();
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
        el.className = isCurrent ? CURRENT_BOX : MATCH_BOX;
        el.style.cssText = `left:${rect.left - area.left}px;top:${rect.top - area.top}px;width:${rect.width}px;height:${rect.height}px`;
        boxes.push(el);
      }
    };
    // Only the matches on screen are measured: a PDF page's when the page is, a text page's by their order.
    for (const group of groups) {
      if (group.element) {
        const page = group.element.getBoundingClientRect();
        if (page.bottom >= area.top && page.top <= area.bottom)
          for (let i = 0; i < group.matches.length; i++) {
            const match = group.matches.at(i)!;
            if (match !== mine) add(measure(match), false);
          }
        continue;
      }
      const seen: Measured[] = [];
      const measured = (i: number) => (seen[i] === undefined ? (seen[i] = measure(group.matches.at(i)!)) : seen[i]);
      // The span is found over the matches' outermost blocks, which keep to
      // the page's order, and every match of a block in it is drawn.
      const root = rootRef.current;
      const blockBoxes = new Map<Element, DOMRect | null>();
      const outer: (Element | null)[] = [];
      const placed = (i: number) => {
        const block = outer[i] === undefined ? (outer[i] = outerBlock(group.matches.at(i)!.startNode, root)) : outer[i];
        if (!block) return measured(i);
        if (!blockBoxes.has(block)) {
          const r = block.getBoundingClientRect();
          blockBoxes.set(block, r.width > 0 || r.height > 0 ? r : null);
        }
        return blockBoxes.get(block) ?? null;
      };
      const [from, to] = screenSpan(group.matches.length, placed, area.top, area.bottom);
      for (let i = from; i < to; i++) {
        if (group.matches.at(i) === mine) continue;
        // A match lies inside its block, so a block off screen rules it out unmeasured.
        const blockBox = placed(i);
        if (blockBox && (blockBox.bottom < area.top || blockBox.top > area.bottom)) continue;
        add(measured(i), false);
      }
    }
    if (mine) add(measure(mine), true);
    overlay.replaceChildren(...boxes);
  }, [scrollRef, rootRef]);

  // At most one redraw a frame: on scroll, resize and every change of the matches.
  useLayoutEffect(() => {
    if (!open) return;
    let frame = 0;
    const later = () => {
      if (frame) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        draw();
      });
    };
    schedule.current = later;
    const surface = scrollRef.current;
    surface?.addEventListener("scroll", later, { passive: true });
    window.addEventListener("resize", later);
    const observer = typeof ResizeObserver === "undefined" || !rootRef.current ? null : new ResizeObserver(later);
    if (rootRef.current) observer?.observe(rootRef.current);
    later();
    return () => {
      cancelAnimationFrame(frame);
      schedule.current = () => {};
      surface?.removeEventListener("scroll", later);
      window.removeEventListener("resize", later);
      observer?.disconnect();
    };
  }, [open, scrollRef, rootRef, draw]);
  useLayoutEffect(() => schedule.current(), [box]);

  const step = (by: number) => {
    const s = state.current;
    if (s.total === 0) return;
    wantsScroll.current = true;
    s.current = (s.index + by + s.total) % s.total;
    present();
  };

  const close = () => {
    setOpen(false);
    overlayRef.current?.replaceChildren();
  };

  if (!open) return null;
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
          aria-label={labels.find}
          placeholder={labels.find}
          spellCheck={false}
          defaultValue={query.current}
          onChange={(e) => changeQuery(e.target.value)}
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
        {/* Its text and the buttons' state are set by `present`. */}
        <span ref={statusRef} role="status" data-find-status="" className="min-w-16 text-xs text-muted-foreground tabular-nums" />
        <FindButton ref={previousRef} label={labels.previous} onClick={() => step(-1)} data="previous">
          <ChevronUpIcon />
        </FindButton>
        <FindButton ref={nextRef} label={labels.next} onClick={() => step(1)} data="next">
          <ChevronDownIcon />
        </FindButton>
        <FindButton label={labels.close} onClick={close} data="close">
          <XIcon />
        </FindButton>
      </div>
    </SurfaceLayer>
  );
}

function FindButton(props: { ref?: Ref<HTMLButtonElement>; label: string; onClick: () => void; data: string; children: React.ReactNode }) {
  return (
    <button
      ref={props.ref}
      type="button"
      aria-label={props.label}
      title={props.label}
      data-find-step={props.data}
      onClick={props.onClick}
      className="rounded-sm p-1 hover:bg-accent disabled:pointer-events-none disabled:opacity-50 [&_svg]:size-4"
    >
      {props.children}
    </button>
  );
}
