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
    children.set(key, [...(children.get(key) ?? []), p.id]);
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
