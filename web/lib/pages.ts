// The page commands, one wrapper each, and the shared pages-changed rule.
import { emitWindowEvent, onWindowEvent } from "./app-events";
import { invokeCommand } from "./invoke";
import type { PageLayout, PaperStyle } from "./page-layout";
import { trackWrite } from "./pending-writes";

export type PageType = "folder" | "markdown" | "pdf";
export type HeadingNumbering = "none" | "decimal" | "outline";

export type PageRecord = {
  id: string;
  workspaceId: string;
  parentId: string | null;
  title: string;
  pageType: PageType | string;
  filePath?: string;
  paperStyle?: string;
  icon: string | null;
  sortOrder?: number;
  createdAt: number;
  updatedAt: number;
  headingNumbering?: HeadingNumbering;
  layout?: PageLayout;
  isFavorite: boolean;
};

export type NewPage = {
  workspaceId: string;
  parentId: string | null;
  title: string;
  pageType: PageType;
  paperStyle?: PaperStyle | null;
  layout?: PageLayout | null;
};

export function listPages(workspaceId: string): Promise<PageRecord[]> {
  return invokeCommand<PageRecord[]>("list_pages", { workspaceId });
}

export function createPage(page: NewPage): Promise<PageRecord> {
  const { workspaceId, parentId, title, pageType } = page;
  return trackWrite(
    invokeCommand<PageRecord>("create_page", {
      workspaceId,
      parentId,
      title,
      pageType,
      paperStyle: page.paperStyle ?? null,
      layout: page.layout ?? null,
    }),
  );
}

export function getPage(pageId: string): Promise<PageRecord> {
  return invokeCommand<PageRecord>("get_page", { pageId });
}

export function renamePage(pageId: string, title: string): Promise<void> {
  return trackWrite(invokeCommand<void>("rename_page", { pageId, title }));
}

export function movePage(pageId: string, parentId: string | null): Promise<void> {
  return trackWrite(invokeCommand<void>("move_page", { pageId, parentId }));
}

export function setPageFavorite(pageId: string, favorite: boolean): Promise<void> {
  return trackWrite(invokeCommand<void>("set_page_favorite", { pageId, favorite }));
}

export function setPageIcon(pageId: string, icon: string | null): Promise<void> {
  return trackWrite(invokeCommand<void>("set_page_icon", { pageId, icon }));
}

export function setPagePaperStyle(pageId: string, paperStyle: PaperStyle): Promise<void> {
  return trackWrite(invokeCommand<void>("set_page_paper_style", { pageId, paperStyle }));
}

export function setPageLayout(pageId: string, layout: PageLayout): Promise<void> {
  return trackWrite(invokeCommand<void>("set_page_layout", { pageId, layout }));
}

export function setPageHeadingNumbering(pageId: string, numbering: HeadingNumbering): Promise<void> {
  return trackWrite(invokeCommand<void>("set_page_heading_numbering", { pageId, numbering }));
}

export function deletePage(pageId: string): Promise<void> {
  return trackWrite(invokeCommand<void>("delete_page", { pageId }));
}

export type PagesChanged = { workspaceId: string; remote?: boolean };

export function announcePagesChanged(workspaceId: string): void {
  emitWindowEvent<PagesChanged>("pages-changed", { workspaceId });
}

export function onPagesChanged(handler: (detail: PagesChanged) => void): () => void {
  return onWindowEvent<PagesChanged>("pages-changed", (d) => {
    if (d && typeof d.workspaceId === "string") handler(d);
  });
}

/** Numbers its calls; only the newest call's answer is applied. */
export function newestCallWins() {
  let counter = 0;
  return {
    invalidate() {
      counter++;
    },
    async run<T>(call: () => Promise<T>, apply: (value: T) => void, still: () => boolean = () => true): Promise<void> {
      const mine = ++counter;
      const value = await call();
      if (mine === counter && still()) apply(value);
    },
    current: () => counter,
  };
}

/** The page and every page below it in `pages`. */
export function subtreeIds(pages: readonly PageRecord[], rootId: string): Set<string> {
  const children = new Map<string, string[]>();
  for (const p of pages) {
    const key = p.parentId ?? "";
    const list = children.get(key);
    if (list) list.push(p.id);
    else children.set(key, [p.id]);
  }
  const found = new Set<string>([rootId]);
  const stack = [rootId];
  while (stack.length) {
    for (const child of children.get(stack.pop()!) ?? []) {
      if (!found.has(child)) {
        found.add(child);
        stack.push(child);
      }
    }
  }
  return found;
}

// Every field of `PageRecord`: a field added there must be added here, or a
// change of it alone would not reach the views.
const RECORD_FIELDS = [
  "id",
  "workspaceId",
  "parentId",
  "title",
  "pageType",
  "filePath",
  "paperStyle",
  "icon",
  "sortOrder",
  "createdAt",
  "updatedAt",
  "headingNumbering",
  "isFavorite",
] as const satisfies readonly (keyof PageRecord)[];
type Uncompared = Exclude<keyof PageRecord, (typeof RECORD_FIELDS)[number] | "layout">;
const everyFieldCompared: [Uncompared] extends [never] ? true : never = true;
void everyFieldCompared;

function sameLayout(a: PageLayout | undefined, b: PageLayout | undefined): boolean {
  if (a === b) return true;
  if (!a || !b) return false;
  return a.mode === b.mode && a.paperSize === b.paperSize && a.orientation === b.orientation && a.marginMm === b.marginMm;
}

function sameRecord(a: PageRecord, b: PageRecord): boolean {
  for (const k of RECORD_FIELDS) if (a[k] !== b[k]) return false;
  return sameLayout(a.layout, b.layout);
}

/**
 * A freshly read list that keeps the record objects of `old` that did not
 * change, and `old` itself when nothing did: a reload after a rename then
 * redraws one row, not every view of every page.
 */
export function reusePageRecords(old: readonly PageRecord[], next: readonly PageRecord[]): PageRecord[] {
  // A reread list mostly holds the same pages in the same places: the old
  // record is looked for there first, and by id only when it is not.
  let before: Map<string, PageRecord> | undefined;
  const priorOf = (p: PageRecord, i: number): PageRecord | undefined => {
    const there = old[i];
    if (there && there.id === p.id) return there;
    if (!before) {
      before = new Map<string, PageRecord>();
      for (const o of old) before.set(o.id, o);
    }
    return before.get(p.id);
  };
  let unchanged = old.length === next.length;
  const out = next.map((p, i) => {
    const prior = priorOf(p, i);
    const kept = prior && sameRecord(prior, p) ? prior : p;
    if (unchanged && old[i] !== kept) unchanged = false;
    return kept;
  });
  return unchanged ? (old as PageRecord[]) : out;
}

/** The `count` pages changed last, newest first (ties keep list order), in one pass over the list. */
export function recentPages(pages: readonly PageRecord[], count: number): PageRecord[] {
  const top: PageRecord[] = [];
  if (count <= 0) return top;
  for (const page of pages) {
    if (top.length === count && page.updatedAt <= top[count - 1].updatedAt) continue;
    let at = top.length;
    while (at > 0 && top[at - 1].updatedAt < page.updatedAt) at--;
    top.splice(at, 0, page);
    if (top.length > count) top.pop();
  }
  return top;
}
