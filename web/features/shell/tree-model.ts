// The page tree as a flat list of visible rows, and the rules of its window
// of drawn rows, its keys and its menu. Kept apart from the view so that a
// workspace of thousands of pages costs one pass per change, not one per row.
import type { PageRecord } from "@/lib/pages";

/** Every row is this high, so a row's place follows from its index. */
export const TREE_ROW_HEIGHT = 28;
export const TREE_INDENT = 12;
export const TREE_INDENT_BASE = 4;
/** Rows drawn beyond each edge of the visible part, for smooth scrolling. */
export const TREE_OVERSCAN = 8;

/** Pages grouped by parent, the root under "". */
export function groupByParent(pages: readonly PageRecord[]): Map<string, PageRecord[]> {
  const groups = new Map<string, PageRecord[]>();
  for (const page of pages) {
    const key = page.parentId ?? "";
    const list = groups.get(key);
    if (list) list.push(page);
    else groups.set(key, [page]);
  }
  return groups;
}

export type TreeRow = {
  page: PageRecord;
  depth: number;
  hasChildren: boolean;
  open: boolean;
  /** Index of the parent's row, -1 at the top level. */
  parent: number;
};

/**
 * The rows shown, in order: each page followed by its children while it is
 * open. A page whose parent is not in the list is shown at the top level, so
 * it cannot vanish from the tree; a loop of parent links is cut.
 */
export function flattenTree(pages: readonly PageRecord[], groups: Map<string, PageRecord[]>, collapsed: ReadonlySet<string>): TreeRow[] {
  const known = new Set<string>();
  for (const p of pages) known.add(p.id);
  const roots = pages.filter((p) => p.parentId === null || !known.has(p.parentId));
  const rows: TreeRow[] = [];
  const seen = new Set<string>();
  // An explicit stack: deep trees must not run out of call stack.
  const stack: { list: readonly PageRecord[]; at: number; depth: number; parent: number }[] = [{ list: roots, at: 0, depth: 0, parent: -1 }];
  while (stack.length > 0) {
    const top = stack[stack.length - 1];
    if (top.at >= top.list.length) {
      stack.pop();
      continue;
    }
    const page = top.list[top.at++];
    if (seen.has(page.id)) continue;
    seen.add(page.id);
    const children = groups.get(page.id);
    const hasChildren = !!children && children.length > 0;
    const open = !collapsed.has(page.id);
    rows.push({ page, depth: top.depth, hasChildren, open, parent: top.parent });
    if (hasChildren && open) stack.push({ list: children, at: 0, depth: top.depth + 1, parent: rows.length - 1 });
  }
  return rows;
}

/** The tree's rows and where each page's row is, for one list and one set of closed folders. */
export type TreeLayout = {
  pages: readonly PageRecord[];
  collapsed: ReadonlySet<string>;
  groups: Map<string, PageRecord[]>;
  rows: TreeRow[];
  indexOf: Map<string, number>;
};

/** The same pages under the same parents in the same order, whatever else changed in them. */
function sameShape(a: readonly PageRecord[], b: readonly PageRecord[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) {
    const x = a[i];
    const y = b[i];
    if (x !== y && (x.id !== y.id || x.parentId !== y.parentId)) return false;
  }
  return true;
}

/**
 * The layout of `pages`, made from `prior` when only some records changed
 * in place (a rename, an icon): those rows are replaced and the rest is kept,
 * so a reload of thousands of pages does not rebuild the whole tree.
 */
export function layoutTree(prior: TreeLayout | null, pages: readonly PageRecord[], collapsed: ReadonlySet<string>): TreeLayout {
  if (prior && prior.pages === pages && prior.collapsed === collapsed) return prior;
  if (prior && prior.collapsed === collapsed && sameShape(prior.pages, pages)) {
    const changed: PageRecord[] = [];
    for (let i = 0; i < pages.length && changed.length <= 64; i++) if (pages[i] !== prior.pages[i]) changed.push(pages[i]);
    if (changed.length <= 64) {
      const groups = new Map(prior.groups);
      const rows = prior.rows.slice();
      for (const page of changed) {
        const key = page.parentId ?? "";
        const siblings = groups.get(key);
        if (siblings) groups.set(key, siblings.map((p) => (p.id === page.id ? page : p)));
        const at = prior.indexOf.get(page.id);
        if (at !== undefined && rows[at].page.id === page.id) rows[at] = { ...rows[at], page };
      }
      return { pages, collapsed, groups, rows, indexOf: prior.indexOf };
    }
  }
  const groups = groupByParent(pages);
  const rows = flattenTree(pages, groups, collapsed);
  const indexOf = new Map<string, number>();
  rows.forEach((r, i) => indexOf.set(r.page.id, i));
  return { pages, collapsed, groups, rows, indexOf };
}

/** The rows [start, end) to draw for a scroll position. */
export function virtualRange(scrollTop: number, viewport: number, count: number, rowHeight = TREE_ROW_HEIGHT, overscan = TREE_OVERSCAN): { start: number; end: number } {
  if (count <= 0) return { start: 0, end: 0 };
  const top = Math.max(0, scrollTop);
  const first = Math.floor(top / rowHeight);
  const last = Math.ceil((top + Math.max(0, viewport)) / rowHeight);
  return { start: Math.max(0, Math.min(count, first - overscan)), end: Math.min(count, last + overscan) };
}

/** The scroll position that brings row `index` fully into view, or null when it is in view already. */
export function scrollTopToShow(index: number, scrollTop: number, viewport: number, rowHeight = TREE_ROW_HEIGHT): number | null {
  if (index < 0) return null;
  const top = index * rowHeight;
  const bottom = top + rowHeight;
  if (top < scrollTop) return top;
  if (bottom > scrollTop + viewport) return Math.max(0, bottom - viewport);
  return null;
}

export type TreeKeyAction = { focus: number } | { toggle: string } | { open: PageRecord } | { rename: PageRecord } | null;

/** What a key does on the focused row (the tree pattern of assistive technology). */
export function treeKeyAction(rows: readonly TreeRow[], index: number, key: string): TreeKeyAction {
  const row = rows[index];
  if (!row) return rows.length > 0 && (key === "ArrowDown" || key === "Home") ? { focus: 0 } : null;
  switch (key) {
    case "ArrowDown":
      return index + 1 < rows.length ? { focus: index + 1 } : null;
    case "ArrowUp":
      return index > 0 ? { focus: index - 1 } : null;
    case "Home":
      return { focus: 0 };
    case "End":
      return { focus: rows.length - 1 };
    case "ArrowRight":
      if (!row.hasChildren) return null;
      return row.open ? { focus: index + 1 } : { toggle: row.page.id };
    case "ArrowLeft":
      if (row.hasChildren && row.open) return { toggle: row.page.id };
      return row.parent >= 0 ? { focus: row.parent } : null;
    case "Enter":
      return { open: row.page };
    case "F2":
      return { rename: row.page };
    default:
      return null;
  }
}

/** Whether `draggedId` may be dropped on `target`: only onto another folder. */
export function acceptsDrop(target: PageRecord, draggedId: string | null): boolean {
  return draggedId !== null && target.pageType === "folder" && target.id !== draggedId;
}

/** Whether the root strip moves `dragged`: not when it is already at the root. */
export function rootStripMoves(dragged: PageRecord | undefined): boolean {
  return !!dragged && dragged.parentId !== null;
}

/** Where the menu's new pages go: into a folder, beside a page, or at the root. */
export function menuParent(page: PageRecord | undefined): string | null {
  if (!page) return null;
  return page.pageType === "folder" ? page.id : page.parentId;
}

export type TreeMenuAction =
  | "open"
  | "openBeside"
  | "openWindow"
  | "focusWindow"
  | "expand"
  | "collapse"
  | "newPage"
  | "newDrawing"
  | "newFolder"
  | "importPdf"
  | "importPage"
  | "expandAll"
  | "collapseAll"
  | "rename"
  | "saveAsTemplate"
  | "addFavourite"
  | "removeFavourite"
  | "trash";

export type TreeMenuItem = { action: TreeMenuAction; disabled?: boolean; destructive?: boolean };
/** Menu entries in order; null stands for a separator between groups. */
export type TreeMenu = (TreeMenuItem | null)[];

export type TreeMenuState = {
  /** The right-clicked page, none on the empty tree. */
  page?: PageRecord;
  groups: Map<string, PageRecord[]>;
  collapsed: ReadonlySet<string>;
  detached: ReadonlySet<string>;
  /** Which of the actions of other areas are there. */
  can: { importPdf: boolean; importPage: boolean; saveAsTemplate: boolean };
};

/** Pages that have children, the folders that expand all and collapse all act on. */
export function parentsWithChildren(groups: Map<string, PageRecord[]>): string[] {
  const ids: string[] = [];
  for (const [key, list] of groups) if (key !== "" && list.length > 0) ids.push(key);
  return ids;
}

export function treeMenu(state: TreeMenuState): TreeMenu {
  const { page, groups, collapsed } = state;
  const menu: TreeMenu = [];
  const group = (items: TreeMenuItem[]) => {
    if (items.length === 0) return;
    if (menu.length > 0) menu.push(null);
    menu.push(...items);
  };
  if (page && page.pageType !== "folder") {
    group([{ action: "open" }, { action: "openBeside" }, { action: state.detached.has(page.id) ? "focusWindow" : "openWindow" }]);
  }
  if (page && groups.get(page.id)?.length) group([{ action: collapsed.has(page.id) ? "expand" : "collapse" }]);
  group([
    { action: "newPage" },
    { action: "newDrawing" },
    { action: "newFolder" },
    { action: "importPdf", disabled: !state.can.importPdf },
    { action: "importPage", disabled: !state.can.importPage },
  ]);
  const parents = parentsWithChildren(groups);
  if (parents.length > 0) {
    group([
      { action: "expandAll", disabled: !parents.some((id) => collapsed.has(id)) },
      { action: "collapseAll", disabled: parents.every((id) => collapsed.has(id)) },
    ]);
  }
  if (page) {
    const items: TreeMenuItem[] = [{ action: "rename" }];
    if (page.pageType !== "pdf") items.push({ action: "saveAsTemplate", disabled: !state.can.saveAsTemplate });
    if (page.pageType !== "folder") items.push({ action: page.isFavorite ? "removeFavourite" : "addFavourite" });
    items.push({ action: "trash", destructive: true });
    group(items);
  }
  return menu;
}

/** The catalogue key of each menu entry. */
export const TREE_MENU_LABELS: Record<TreeMenuAction, string> = {
  open: "tree.open",
  openBeside: "tree.openBeside",
  openWindow: "tree.openInWindow",
  focusWindow: "tree.focusItsWindow",
  expand: "tree.expand",
  collapse: "tree.collapse",
  newPage: "tree.newPage",
  newDrawing: "tree.newDrawing",
  newFolder: "tree.newFolder",
  importPdf: "tree.importPdf",
  importPage: "tree.importPage",
  expandAll: "tree.expandAll",
  collapseAll: "tree.collapseAll",
  rename: "tree.rename",
  saveAsTemplate: "tree.saveAsTemplate",
  addFavourite: "topbar.addFavourite",
  removeFavourite: "topbar.removeFavourite",
  trash: "topbar.moveToTrash",
};

/** How near an edge a drag scrolls the tree, and its fastest step per drag-over event. */
export const DRAG_SCROLL_EDGE = 32;
export const DRAG_SCROLL_MAX_STEP = 40;

/**
 * How far a drag held near the tree's top or bottom edge scrolls it at each
 * drag-over event: faster the nearer the edge, nothing away from the edges.
 */
export function dragScrollStep(y: number, top: number, bottom: number): number {
  const ramp = (depth: number) => Math.ceil((Math.min(DRAG_SCROLL_EDGE, Math.max(0, depth)) / DRAG_SCROLL_EDGE) * DRAG_SCROLL_MAX_STEP);
  if (bottom - top < 3 * DRAG_SCROLL_EDGE) return 0;
  if (y < top + DRAG_SCROLL_EDGE) return -ramp(top + DRAG_SCROLL_EDGE - y);
  if (y > bottom - DRAG_SCROLL_EDGE) return ramp(y - (bottom - DRAG_SCROLL_EDGE));
  return 0;
}

/**
 * The drag image's scale and grab point: the copy of the row is drawn at the
 * device's pixel ratio by the web view, so it is shrunk by its inverse.
 */
export function dragImageGeometry(grabX: number, grabY: number, devicePixelRatio: number): { scale: number; x: number; y: number } {
  const ratio = Number.isFinite(devicePixelRatio) && devicePixelRatio > 0 ? devicePixelRatio : 1;
  return { scale: 1 / ratio, x: grabX / ratio, y: grabY / ratio };
}
