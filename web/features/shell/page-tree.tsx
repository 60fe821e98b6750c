"use client";

import { ContextMenu } from "@base-ui/react/context-menu";
import { ChevronDownIcon, ChevronRightIcon, Columns2Icon, ExternalLinkIcon, FileTextIcon, FolderIcon, Trash2Icon } from "lucide-react";
import { type DragEvent, type KeyboardEvent, memo, type RefObject, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import type { PageRecord } from "@/lib/pages";
import { cn } from "@/lib/utils";
import {
  acceptsDrop,
  dragImageGeometry,
  dragScrollStep,
  layoutTree,
  menuParent,
  parentsWithChildren,
  rootStripMoves,
  scrollTopToShow,
  TREE_INDENT,
  TREE_INDENT_BASE,
  TREE_MENU_LABELS,
  TREE_ROW_HEIGHT,
  type TreeLayout,
  type TreeMenuAction,
  treeKeyAction,
  treeMenu,
  virtualRange,
} from "./tree-model";
import { readCollapsedFolders, writeCollapsedFolders } from "./use-sidebar-layout";

export function PdfIcon({ className }: { className?: string }) {
  return (
    <span className={cn("relative inline-flex size-4 shrink-0 items-center justify-center", className)} aria-hidden>
      <FileTextIcon className="size-4" />
      <span className="absolute -bottom-0.5 rounded-[2px] bg-red-600 px-[1px] text-[6px] leading-[8px] font-bold text-white">PDF</span>
    </span>
  );
}

export function PageTypeIcon({ type, className }: { type: string; className?: string }) {
  if (type === "folder") return <FolderIcon className={cn("size-4 shrink-0", className)} aria-hidden />;
  if (type === "pdf") return <PdfIcon className={className} />;
  return <FileTextIcon className={cn("size-4 shrink-0", className)} aria-hidden />;
}

export { acceptsDrop, groupByParent, menuParent, rootStripMoves, TREE_INDENT, TREE_INDENT_BASE, TREE_ROW_HEIGHT } from "./tree-model";

export type PageTreeProps = {
  pages: readonly PageRecord[];
  activeId?: string;
  sideId?: string | null;
  renamingId: string | null;
  detached: ReadonlySet<string>;
  onOpen: (page: PageRecord) => void;
  onOpenBeside: (page: PageRecord) => void;
  onOpenWindow: (page: PageRecord) => void;
  onStartRename: (page: PageRecord) => void;
  /** Resolves true when the rename is done (or nothing changed). */
  onRename: (page: PageRecord, title: string) => Promise<boolean>;
  onMove: (page: PageRecord, parentId: string | null) => void;
  onDelete: (page: PageRecord) => void;
  onCreate?: (pageType: "markdown" | "folder", drawing: boolean, parentId: string | null) => void;
  onToggleFavourite?: (page: PageRecord) => void;
  onImportPdf?: (parentId: string | null) => void;
  onImportPage?: (parentId: string | null) => void;
  onSaveAsTemplate?: (page: PageRecord) => void;
};

export function RenameField({ page, onRename }: { page: PageRecord; onRename: PageTreeProps["onRename"] }) {
  const { t } = useTranslation("shell");
  const [value, setValue] = useState(page.title);
  const [busy, setBusy] = useState(false);
  const field = useRef<HTMLInputElement>(null);
  const committing = useRef(false);

  useEffect(() => {
    field.current?.focus();
    field.current?.select();
  }, []);

  const commit = (title: string) => {
    if (committing.current) return;
    committing.current = true;
    setBusy(true);
    void onRename(page, title.trim()).then((done) => {
      if (done) return;
      committing.current = false;
      setBusy(false);
      field.current?.focus();
    });
  };

  const onKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter") {
      e.preventDefault();
      commit(value);
    } else if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      commit(page.title);
    }
  };

  return (
    <input
      ref={field}
      data-slot="input"
      data-rename-field=""
      aria-label={t("tree.pageName")}
      placeholder={t("untitled")}
      value={value}
      readOnly={busy}
      onChange={(e) => setValue(e.target.value)}
      onKeyDown={onKey}
      onBlur={() => commit(value)}
      onClick={(e) => e.stopPropagation()}
      className="h-6 min-w-0 flex-1 rounded border border-input bg-background px-1 text-sm outline-none focus-visible:ring-2 focus-visible:ring-ring/60"
    />
  );
}

/** What a row calls back; one object for the life of the tree, so rows redraw only when their own data changes. */
type RowActions = {
  click: (page: PageRecord, beside: boolean) => void;
  startRename: (page: PageRecord) => void;
  rename: PageTreeProps["onRename"];
  toggle: (id: string) => void;
  openWindow: (page: PageRecord) => void;
  openBeside: (page: PageRecord) => void;
  remove: (page: PageRecord) => void;
  focus: (id: string) => void;
  dragStart: (page: PageRecord, e: DragEvent<HTMLDivElement>) => void;
  dragEnd: () => void;
  dragOver: (page: PageRecord, e: DragEvent<HTMLDivElement>) => void;
  dragLeave: (page: PageRecord) => void;
  drop: (page: PageRecord, e: DragEvent<HTMLDivElement>) => void;
};

type RowProps = {
  page: PageRecord;
  index: number;
  depth: number;
  hasChildren: boolean;
  open: boolean;
  active: boolean;
  side: boolean;
  renaming: boolean;
  detached: boolean;
  focused: boolean;
  dropTarget: boolean;
  dragging: boolean;
  actions: RowActions;
};

const TreeRowView = memo(function TreeRowView(props: RowProps) {
  const { t } = useTranslation("shell");
  const { page, actions, renaming } = props;
  const title = page.title || t("untitled");
  return (
    <div
      role="treeitem"
      aria-level={props.depth + 1}
      aria-expanded={props.hasChildren ? props.open : undefined}
      aria-selected={props.active}
      aria-label={title}
      tabIndex={props.focused ? 0 : -1}
      data-slot="sidebar-menu-item"
      data-page-row={page.id}
      data-page-type={page.pageType}
      data-row-index={props.index}
      data-active={props.active ? "" : undefined}
      data-file-drop-folder={page.pageType === "folder" ? page.id : (page.parentId ?? "")}
      data-file-drop-row={page.pageType === "folder" ? page.id : undefined}
      data-file-drop-name={page.pageType === "folder" ? title : undefined}
      draggable={!renaming}
      onFocus={(e) => {
        if (e.target === e.currentTarget) actions.focus(page.id);
      }}
      onDragStart={(e) => actions.dragStart(page, e)}
      onDragEnd={actions.dragEnd}
      onDragOver={(e) => actions.dragOver(page, e)}
      onDragLeave={() => actions.dragLeave(page)}
      onDrop={(e) => actions.drop(page, e)}
      onClick={(e) => {
        if (!renaming) actions.click(page, e.ctrlKey || e.metaKey);
      }}
      onDoubleClick={() => actions.startRename(page)}
      style={{ top: props.index * TREE_ROW_HEIGHT, height: TREE_ROW_HEIGHT, paddingLeft: props.depth * TREE_INDENT + TREE_INDENT_BASE }}
      className={cn(
        "group/row absolute right-0 left-0 flex cursor-pointer items-center gap-1.5 rounded-md pr-1 text-sm outline-none hover:bg-sidebar-accent focus-visible:ring-2 focus-visible:ring-ring/60 focus-visible:ring-inset",
        props.active && "bg-sidebar-accent font-medium text-sidebar-accent-foreground",
        props.side && !props.active && "bg-sidebar-accent/50",
        props.dropTarget && "outline outline-1 outline-primary",
        props.dragging && "opacity-50",
        "data-[file-drop=over]:bg-primary/15 data-[file-drop=over]:outline data-[file-drop=over]:outline-1 data-[file-drop=over]:outline-primary",
      )}
    >
      {props.hasChildren ? (
        <button
          type="button"
          tabIndex={-1}
          aria-label={props.open ? t("tree.collapse") : t("tree.expand")}
          onClick={(e) => {
            e.stopPropagation();
            actions.toggle(page.id);
          }}
          onDoubleClick={(e) => e.stopPropagation()}
          className="flex size-4 shrink-0 items-center justify-center rounded hover:bg-accent"
        >
          {props.open ? <ChevronDownIcon className="size-3.5" /> : <ChevronRightIcon className="size-3.5" />}
        </button>
      ) : (
        <span className="size-4 shrink-0" />
      )}
      {page.icon ? <span className="w-4 shrink-0 text-center">{page.icon}</span> : <PageTypeIcon type={page.pageType} className="text-muted-foreground" />}
      {renaming ? (
        <RenameField page={page} onRename={actions.rename} />
      ) : (
        <span data-page-title="" className={cn("min-w-0 flex-1 truncate", !page.title && "text-muted-foreground")}>
          {title}
        </span>
      )}
      {!renaming && (
        <span className="hidden shrink-0 items-center group-hover/row:flex">
          {page.pageType !== "folder" && (
            <>
              <RowButton
                label={props.detached ? t("tree.focusWindowOf", { title }) : t("tree.openInWindowOf", { title })}
                tip={props.detached ? t("tree.focusWindow") : t("tree.openInWindowTooltip")}
                onClick={() => actions.openWindow(page)}
              >
                <ExternalLinkIcon />
              </RowButton>
              <RowButton label={t("tree.openBesideOf", { title })} tip={t("tree.openBesideTooltip")} onClick={() => actions.openBeside(page)}>
                <Columns2Icon />
              </RowButton>
            </>
          )}
          <RowButton label={t("tree.deleteOf", { title })} tip={t("tree.deleteOf", { title })} onClick={() => actions.remove(page)}>
            <Trash2Icon />
          </RowButton>
        </span>
      )}
    </div>
  );
});

/** A copy of the row as the drag image, removed as soon as the drag has started. */
function setRowDragImage(row: HTMLElement, e: DragEvent<HTMLElement>): void {
  if (typeof e.dataTransfer.setDragImage !== "function") return;
  const box = row.getBoundingClientRect();
  const { scale, x, y } = dragImageGeometry(e.clientX - box.left, e.clientY - box.top, window.devicePixelRatio);
  const ghost = row.cloneNode(true) as HTMLElement;
  ghost.removeAttribute("data-page-row");
  ghost.setAttribute("data-drag-image", "");
  ghost.setAttribute("aria-hidden", "true");
  Object.assign(ghost.style, {
    position: "fixed",
    top: "-1000px",
    left: "-1000px",
    width: `${box.width}px`,
    height: `${box.height}px`,
    background: "var(--accent)",
    border: "1px solid var(--input)",
    borderRadius: "6px",
    opacity: "0.9",
    transform: `scale(${scale})`,
    transformOrigin: "top left",
    pointerEvents: "none",
  });
  document.body.appendChild(ghost);
  e.dataTransfer.setDragImage(ghost, x, y);
  window.setTimeout(() => ghost.remove(), 0);
}

/** Pages by id, indexed at the first look. */
function pageLookup(pages: readonly PageRecord[]): { get: (id: string) => PageRecord | undefined } {
  let map: Map<string, PageRecord> | undefined;
  return { get: (id) => (map ??= new Map(pages.map((p) => [p.id, p]))).get(id) };
}

function useViewport(scroller: RefObject<HTMLDivElement | null>): { scrollTop: number; height: number; onScroll: () => void } {
  const [scrollTop, setScrollTop] = useState(0);
  const [height, setHeight] = useState(0);
  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el) return;
    setHeight(el.clientHeight);
    if (typeof ResizeObserver === "undefined") return;
    const watch = new ResizeObserver(() => setHeight(el.clientHeight));
    watch.observe(el);
    return () => watch.disconnect();
  }, [scroller]);
  const onScroll = useCallback(() => {
    const el = scroller.current;
    if (el) setScrollTop(el.scrollTop);
  }, [scroller]);
  // Before layout (or in a document that has none) draw a window's worth.
  return { scrollTop, height: height || window.innerHeight, onScroll };
}

export function PageTree(props: PageTreeProps) {
  const { t } = useTranslation("shell");
  const { pages } = props;
  const [collapsed, setCollapsed] = useState(readCollapsedFolders);
  // Each layout is made from the one before, so a reload that only renamed
  // a page redraws that row without a pass over every page.
  const priorLayout = useRef<TreeLayout | null>(null);
  const treeLayout = useMemo(() => layoutTree(priorLayout.current, pages, collapsed), [pages, collapsed]);
  priorLayout.current = treeLayout;
  const { groups, rows, indexOf } = treeLayout;
  // Only a drag, a drop and the menu look pages up by id.
  const byId = useMemo(() => pageLookup(pages), [pages]);
  const [dragged, setDragged] = useState<string | null>(null);
  const [dropTarget, setDropTarget] = useState<string | null>(null);
  const [focusedId, setFocusedId] = useState<string | null>(null);
  const [menuPage, setMenuPage] = useState<PageRecord | undefined>(undefined);
  const scroller = useRef<HTMLDivElement>(null);
  const viewport = useViewport(scroller);

  const live = useRef({ props, byId, rows, indexOf, dragged });
  live.current = { props, byId, rows, indexOf, dragged };

  const writeCollapsed = useCallback((update: (old: ReadonlySet<string>) => ReadonlySet<string>) => {
    setCollapsed((old) => {
      const next = update(old);
      if (next !== old) writeCollapsedFolders(next);
      return next as Set<string>;
    });
  }, []);
  const toggle = useCallback(
    (id: string) =>
      writeCollapsed((old) => {
        const next = new Set(old);
        if (next.has(id)) next.delete(id);
        else next.add(id);
        return next;
      }),
    [writeCollapsed],
  );
  const expand = useCallback(
    (id: string) =>
      writeCollapsed((old) => {
        if (!old.has(id)) return old;
        const next = new Set(old);
        next.delete(id);
        return next;
      }),
    [writeCollapsed],
  );

  const endDrag = useCallback(() => {
    setDragged(null);
    setDropTarget(null);
  }, []);

  const actions = useMemo<RowActions>(
    () => ({
      click: (page, beside) => {
        const p = live.current.props;
        setFocusedId(page.id);
        if (beside && page.pageType !== "folder") p.onOpenBeside(page);
        else p.onOpen(page);
      },
      startRename: (page) => live.current.props.onStartRename(page),
      rename: (page, title) => live.current.props.onRename(page, title),
      toggle,
      openWindow: (page) => live.current.props.onOpenWindow(page),
      openBeside: (page) => live.current.props.onOpenBeside(page),
      remove: (page) => live.current.props.onDelete(page),
      focus: (id) => setFocusedId(id),
      dragStart: (page, e) => {
        e.dataTransfer.setData("text/plain", page.id);
        e.dataTransfer.effectAllowed = "move";
        setRowDragImage(e.currentTarget, e);
        setDragged(page.id);
      },
      dragEnd: endDrag,
      dragOver: (page, e) => {
        if (!acceptsDrop(page, live.current.dragged)) return;
        e.preventDefault();
        e.dataTransfer.dropEffect = "move";
        setDropTarget(page.id);
      },
      dragLeave: (page) => setDropTarget((d) => (d === page.id ? null : d)),
      drop: (page, e) => {
        const id = live.current.dragged ?? e.dataTransfer.getData("text/plain");
        e.preventDefault();
        endDrag();
        if (!acceptsDrop(page, id)) return;
        const moving = live.current.byId.get(id);
        if (!moving) return;
        live.current.props.onMove(moving, page.id);
        expand(page.id);
      },
    }),
    [toggle, expand, endDrag],
  );

  // Scrolls a row into view (drawing it), then runs `then` once it is drawn.
  const reveal = useCallback((index: number) => {
    const el = scroller.current;
    if (!el || index < 0) return;
    const to = scrollTopToShow(index, el.scrollTop, el.clientHeight || window.innerHeight);
    if (to === null) return;
    el.scrollTop = to;
    viewport.onScroll();
  }, [viewport.onScroll]); // eslint-disable-line react-hooks/exhaustive-deps

  // The open page, the page being renamed: brought into view when they change.
  const activeIndex = props.activeId ? (indexOf.get(props.activeId) ?? -1) : -1;
  useLayoutEffect(() => {
    if (activeIndex >= 0) reveal(activeIndex);
  }, [props.activeId, activeIndex >= 0]); // eslint-disable-line react-hooks/exhaustive-deps
  const renamingIndex = props.renamingId ? (indexOf.get(props.renamingId) ?? -1) : -1;
  useLayoutEffect(() => {
    if (renamingIndex >= 0) reveal(renamingIndex);
  }, [props.renamingId, renamingIndex >= 0]); // eslint-disable-line react-hooks/exhaustive-deps

  // Keyboard focus moves between rows; the row is drawn before it takes focus.
  const pendingFocus = useRef<string | null>(null);
  useLayoutEffect(() => {
    const id = pendingFocus.current;
    if (!id) return;
    const drawnRows = scroller.current?.querySelectorAll<HTMLElement>("[data-page-row]") ?? [];
    const el = [...drawnRows].find((r) => r.getAttribute("data-page-row") === id);
    if (el) {
      pendingFocus.current = null;
      el.focus({ preventScroll: true });
    }
  });
  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    const target = e.target as HTMLElement;
    if (!target.hasAttribute("data-page-row")) return;
    const index = indexOf.get(target.getAttribute("data-page-row") ?? "") ?? -1;
    const action = treeKeyAction(rows, index, e.key);
    if (!action) return;
    e.preventDefault();
    if ("focus" in action) {
      const id = rows[action.focus].page.id;
      pendingFocus.current = id;
      setFocusedId(id);
      reveal(action.focus);
    } else if ("toggle" in action) toggle(action.toggle);
    else if ("open" in action) props.onOpen(action.open);
    else props.onStartRename(action.rename);
  };

  const range = virtualRange(viewport.scrollTop, viewport.height, rows.length);
  // Rows that must stay in the document wherever the scroll is: the one with
  // keyboard focus, the rename field, and the dragged row (whose drag end
  // would otherwise be lost).
  const tabRow = focusedId !== null && indexOf.has(focusedId) ? focusedId : (props.activeId && indexOf.has(props.activeId) ? props.activeId : rows[0]?.page.id);
  const drawn = new Set<number>();
  for (let i = range.start; i < range.end; i++) drawn.add(i);
  for (const id of [tabRow, props.renamingId, dragged]) {
    const i = id ? indexOf.get(id) : undefined;
    if (i !== undefined) drawn.add(i);
  }

  const mp = menuPage;
  const menu = treeMenu({
    page: mp,
    groups,
    collapsed,
    detached: props.detached,
    can: { importPdf: !!props.onImportPdf, importPage: !!props.onImportPage, saveAsTemplate: !!props.onSaveAsTemplate },
  });
  const runMenu = (action: TreeMenuAction) => {
    const parent = menuParent(mp);
    switch (action) {
      case "open":
        return mp && props.onOpen(mp);
      case "openBeside":
        return mp && props.onOpenBeside(mp);
      case "openWindow":
      case "focusWindow":
        return mp && props.onOpenWindow(mp);
      case "expand":
      case "collapse":
        return mp && toggle(mp.id);
      case "newPage":
        return props.onCreate?.("markdown", false, parent);
      case "newDrawing":
        return props.onCreate?.("markdown", true, parent);
      case "newFolder":
        return props.onCreate?.("folder", false, parent);
      case "importPdf":
        return props.onImportPdf?.(parent);
      case "importPage":
        return props.onImportPage?.(parent);
      case "expandAll":
        return writeCollapsed(() => new Set());
      case "collapseAll":
        return writeCollapsed(() => new Set(parentsWithChildren(groups)));
      case "rename":
        return mp && props.onStartRename(mp);
      case "saveAsTemplate":
        return mp && props.onSaveAsTemplate?.(mp);
      case "addFavourite":
      case "removeFavourite":
        return mp && props.onToggleFavourite?.(mp);
      case "trash":
        return mp && props.onDelete(mp);
    }
  };

  return (
    <ContextMenu.Root>
      <ContextMenu.Trigger
        ref={scroller}
        data-page-tree=""
        data-file-drop-explorer=""
        onScroll={viewport.onScroll}
        onDragOver={(e) => {
          // A drag cannot wheel the list: held near an edge, it scrolls it.
          const el = scroller.current;
          if (!dragged || !el) return;
          const box = el.getBoundingClientRect();
          const step = dragScrollStep(e.clientY, box.top, box.bottom);
          if (step !== 0) el.scrollTop += step;
        }}
        className="relative min-h-0 flex-1 overflow-auto rounded-md data-[file-drop=over]:bg-primary/5"
        onContextMenuCapture={(e) => {
          const target = e.target as HTMLElement;
          if (target.closest("input, textarea, [contenteditable=true]")) {
            e.stopPropagation();
            return;
          }
          const id = target.closest("[data-page-row]")?.getAttribute("data-page-row");
          setMenuPage(id ? byId.get(id) : undefined);
        }}
      >
        {pages.length === 0 && <p className="px-3 py-2 text-xs text-muted-foreground">{t("tree.empty")}</p>}
        <div
          role="tree"
          aria-label={t("sidebar.pages")}
          data-slot="sidebar-menu"
          data-row-count={rows.length}
          onKeyDown={onKeyDown}
          style={{ height: rows.length * TREE_ROW_HEIGHT }}
          className="relative"
        >
          {[...drawn].sort((a, b) => a - b).map((i) => {
            const row = rows[i];
            const id = row.page.id;
            return (
              <TreeRowView
                key={id}
                page={row.page}
                index={i}
                depth={row.depth}
                hasChildren={row.hasChildren}
                open={row.open}
                active={props.activeId === id}
                side={props.sideId === id}
                renaming={props.renamingId === id}
                detached={props.detached.has(id)}
                focused={tabRow === id}
                dropTarget={dropTarget === id}
                dragging={dragged === id}
                actions={actions}
              />
            );
          })}
        </div>
      </ContextMenu.Trigger>
      {dragged && (
        <div
          data-move-to-root=""
          onDragOver={(e) => {
            if (!rootStripMoves(byId.get(dragged))) return;
            e.preventDefault();
            e.dataTransfer.dropEffect = "move";
          }}
          onDrop={(e) => {
            e.preventDefault();
            const moving = byId.get(dragged);
            endDrag();
            if (moving && rootStripMoves(moving)) props.onMove(moving, null);
          }}
          className="mx-1 mt-2 shrink-0 rounded-md border border-dashed border-border px-2 py-2 text-center text-xs text-muted-foreground"
        >
          {t("tree.moveToRoot")}
        </div>
      )}
      <ContextMenu.Portal>
        <ContextMenu.Positioner className="z-50">
          <ContextMenu.Popup
            data-slot="dropdown-menu-content"
            data-tree-menu=""
            aria-label={mp ? t("tree.pageMenu", { title: mp.title || t("untitled") }) : t("tree.pagesMenu")}
            className="min-w-48 rounded-md border border-border bg-popover p-1 text-popover-foreground shadow-md outline-none"
          >
            {menu.map((item, i) =>
              item === null ? (
                <ContextMenu.Separator key={`s${i}`} data-slot="dropdown-menu-separator" className="-mx-1 my-1 h-px bg-border" />
              ) : (
                <ContextMenu.Item
                  key={item.action}
                  data-slot="dropdown-menu-item"
                  data-menu-action={item.action}
                  data-variant={item.destructive ? "destructive" : "default"}
                  disabled={item.disabled}
                  onClick={() => runMenu(item.action)}
                  className="flex cursor-default items-center rounded-sm px-2 py-1.5 text-sm outline-none select-none data-[disabled]:opacity-50 data-[highlighted]:bg-accent data-[variant=destructive]:text-destructive"
                >
                  {t(TREE_MENU_LABELS[item.action])}
                </ContextMenu.Item>
              ),
            )}
          </ContextMenu.Popup>
        </ContextMenu.Positioner>
      </ContextMenu.Portal>
    </ContextMenu.Root>
  );
}

function RowButton({ label, tip, onClick, children }: { label: string; tip: string; onClick: () => void; children: React.ReactNode }) {
  return (
    <button
      type="button"
      tabIndex={-1}
      aria-label={label}
      title={tip}
      onClick={(e) => {
        e.stopPropagation();
        onClick();
      }}
      onDoubleClick={(e) => e.stopPropagation()}
      className="flex size-5 items-center justify-center rounded text-muted-foreground hover:bg-accent hover:text-foreground [&_svg]:size-3.5"
    >
      {children}
    </button>
  );
}
