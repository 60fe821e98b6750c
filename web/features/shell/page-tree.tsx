"use client";

import { ContextMenu } from "@base-ui/react/context-menu";
import { ChevronDownIcon, ChevronRightIcon, Columns2Icon, ExternalLinkIcon, FileTextIcon, FolderIcon, Trash2Icon } from "lucide-react";
import { type DragEvent, type KeyboardEvent, useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import type { PageRecord } from "@/lib/pages";
import { cn } from "@/lib/utils";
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

/** Whether `draggedId` may be dropped on `target`: only onto another folder. */
export function acceptsDrop(target: PageRecord, draggedId: string | null): boolean {
  return draggedId !== null && target.pageType === "folder" && target.id !== draggedId;
}

/** Whether the root strip moves `dragged`: not when it is already at the root. */
export function rootStripMoves(dragged: PageRecord | undefined): boolean {
  return !!dragged && dragged.parentId !== null;
}

export const TREE_INDENT = 12;
export const TREE_INDENT_BASE = 4;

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
};

/** Where the menu's new pages go: into a folder, beside a page, or at the root. */
export function menuParent(page: PageRecord | undefined): string | null {
  if (!page) return null;
  return page.pageType === "folder" ? page.id : page.parentId;
}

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

export function PageTree(props: PageTreeProps) {
  const { t } = useTranslation("shell");
  const { pages } = props;
  const groups = useMemo(() => groupByParent(pages), [pages]);
  const [collapsed, setCollapsed] = useState(readCollapsedFolders);
  const [dragged, setDragged] = useState<string | null>(null);
  const [dropTarget, setDropTarget] = useState<string | null>(null);

  const toggle = (id: string) => {
    setCollapsed((old) => {
      const next = new Set(old);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      writeCollapsedFolders(next);
      return next;
    });
  };
  const expand = (id: string) => {
    setCollapsed((old) => {
      if (!old.has(id)) return old;
      const next = new Set(old);
      next.delete(id);
      writeCollapsedFolders(next);
      return next;
    });
  };

  const draggedPage = dragged ? pages.find((p) => p.id === dragged) : undefined;
  const [menuPage, setMenuPage] = useState<PageRecord | undefined>(undefined);
  const parents = [...groups.keys()].filter((k) => k !== "");
  const setAll = (ids: string[]) => {
    const next = new Set(ids);
    writeCollapsedFolders(next);
    setCollapsed(next);
  };
  const endDrag = () => {
    setDragged(null);
    setDropTarget(null);
  };

  if (pages.length === 0) {
    return <p className="px-3 py-2 text-xs text-muted-foreground">{t("tree.empty")}</p>;
  }

  const renderLevel = (parent: string, depth: number) => (
    <ul role={depth === 0 ? "tree" : "group"} data-slot={depth === 0 ? "sidebar-menu" : "sidebar-menu-sub"} className="flex flex-col">
      {(groups.get(parent) ?? []).map((page) => {
        const children = groups.get(page.id);
        const open = !collapsed.has(page.id);
        const title = page.title || t("untitled");
        const renaming = props.renamingId === page.id;
        const onDragOver = (e: DragEvent) => {
          if (!acceptsDrop(page, dragged)) return;
          e.preventDefault();
          e.dataTransfer.dropEffect = "move";
          setDropTarget(page.id);
        };
        const onDrop = (e: DragEvent) => {
          const id = dragged ?? e.dataTransfer.getData("text/plain");
          e.preventDefault();
          endDrag();
          if (!acceptsDrop(page, id)) return;
          const moving = pages.find((p) => p.id === id);
          if (!moving) return;
          props.onMove(moving, page.id);
          expand(page.id);
        };
        return (
          <li key={page.id} role="treeitem" aria-expanded={children ? open : undefined} data-slot="sidebar-menu-item">
            <div
              data-page-row={page.id}
              data-page-type={page.pageType}
              data-active={props.activeId === page.id ? "" : undefined}
              draggable={!renaming}
              onDragStart={(e) => {
                e.dataTransfer.setData("text/plain", page.id);
                e.dataTransfer.effectAllowed = "move";
                setDragged(page.id);
              }}
              onDragEnd={endDrag}
              onDragOver={onDragOver}
              onDragLeave={() => setDropTarget((d) => (d === page.id ? null : d))}
              onDrop={onDrop}
              onClick={(e) => {
                if (renaming) return;
                if ((e.ctrlKey || e.metaKey) && page.pageType !== "folder") props.onOpenBeside(page);
                else props.onOpen(page);
              }}
              onDoubleClick={() => props.onStartRename(page)}
              style={{ paddingLeft: depth * TREE_INDENT + TREE_INDENT_BASE }}
              className={cn(
                "group/row flex h-7 cursor-pointer items-center gap-1.5 rounded-md pr-1 text-sm hover:bg-sidebar-accent",
                props.activeId === page.id && "bg-sidebar-accent font-medium text-sidebar-accent-foreground",
                props.sideId === page.id && props.activeId !== page.id && "bg-sidebar-accent/50",
                dropTarget === page.id && "outline outline-1 outline-primary",
                dragged === page.id && "opacity-50",
              )}
            >
              {children ? (
                <button
                  type="button"
                  aria-label={open ? t("tree.collapse") : t("tree.expand")}
                  onClick={(e) => {
                    e.stopPropagation();
                    toggle(page.id);
                  }}
                  className="flex size-4 shrink-0 items-center justify-center rounded hover:bg-accent"
                >
                  {open ? <ChevronDownIcon className="size-3.5" /> : <ChevronRightIcon className="size-3.5" />}
                </button>
              ) : (
                <span className="size-4 shrink-0" />
              )}
              {page.icon ? <span className="w-4 shrink-0 text-center">{page.icon}</span> : <PageTypeIcon type={page.pageType} className="text-muted-foreground" />}
              {renaming ? (
                <RenameField page={page} onRename={props.onRename} />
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
                        label={props.detached.has(page.id) ? t("tree.focusWindowOf", { title }) : t("tree.openInWindowOf", { title })}
                        tip={props.detached.has(page.id) ? t("tree.focusWindow") : t("tree.openInWindowTooltip")}
                        onClick={() => props.onOpenWindow(page)}
                      >
                        <ExternalLinkIcon />
                      </RowButton>
                      <RowButton label={t("tree.openBesideOf", { title })} tip={t("tree.openBesideTooltip")} onClick={() => props.onOpenBeside(page)}>
                        <Columns2Icon />
                      </RowButton>
                    </>
                  )}
                  <RowButton label={t("tree.deleteOf", { title })} tip={t("tree.deleteOf", { title })} onClick={() => props.onDelete(page)}>
                    <Trash2Icon />
                  </RowButton>
                </span>
              )}
            </div>
            {children && open && renderLevel(page.id, depth + 1)}
          </li>
        );
      })}
    </ul>
  );

  const item = (label: string, run: () => void, extra: { disabled?: boolean; destructive?: boolean } = {}) => (
    <ContextMenu.Item
      data-slot="dropdown-menu-item"
      data-variant={extra.destructive ? "destructive" : "default"}
      disabled={extra.disabled}
      onClick={run}
      className="flex cursor-default items-center rounded-sm px-2 py-1.5 text-sm outline-none select-none data-[disabled]:opacity-50 data-[highlighted]:bg-accent data-[variant=destructive]:text-destructive"
    >
      {label}
    </ContextMenu.Item>
  );
  const separator = <ContextMenu.Separator data-slot="dropdown-menu-separator" className="-mx-1 my-1 h-px bg-border" />;
  const mp = menuPage;
  const menuTitle = mp ? mp.title || t("untitled") : "";
  const menu = (
    <ContextMenu.Portal>
      <ContextMenu.Positioner className="z-50">
        <ContextMenu.Popup
          data-slot="dropdown-menu-content"
          data-tree-menu=""
          aria-label={mp ? t("tree.pageMenu", { title: menuTitle }) : t("tree.pagesMenu")}
          className="min-w-48 rounded-md border border-border bg-popover p-1 text-popover-foreground shadow-md outline-none"
        >
          {mp && mp.pageType !== "folder" && (
            <>
              {item(t("tree.open"), () => props.onOpen(mp))}
              {item(t("tree.openBeside"), () => props.onOpenBeside(mp))}
              {item(props.detached.has(mp.id) ? t("tree.focusItsWindow") : t("tree.openInWindow"), () => props.onOpenWindow(mp))}
              {separator}
            </>
          )}
          {mp && groups.has(mp.id) && (
            <>
              {item(collapsed.has(mp.id) ? t("tree.expand") : t("tree.collapse"), () => toggle(mp.id))}
              {separator}
            </>
          )}
          {props.onCreate && (
            <>
              {item(t("tree.newPage"), () => props.onCreate!("markdown", false, menuParent(mp)))}
              {item(t("tree.newDrawing"), () => props.onCreate!("markdown", true, menuParent(mp)))}
              {item(t("tree.newFolder"), () => props.onCreate!("folder", false, menuParent(mp)))}
            </>
          )}
          {parents.length > 0 && (
            <>
              {separator}
              {item(t("tree.expandAll"), () => setAll([]), { disabled: !parents.some((id) => collapsed.has(id)) })}
              {item(t("tree.collapseAll"), () => setAll(parents), { disabled: parents.every((id) => collapsed.has(id)) })}
            </>
          )}
          {mp && (
            <>
              {separator}
              {item(t("tree.rename"), () => props.onStartRename(mp))}
              {mp.pageType !== "folder" &&
                props.onToggleFavourite &&
                item(mp.isFavorite ? t("topbar.removeFavourite") : t("topbar.addFavourite"), () => props.onToggleFavourite!(mp))}
              {item(t("topbar.moveToTrash"), () => props.onDelete(mp), { destructive: true })}
            </>
          )}
        </ContextMenu.Popup>
      </ContextMenu.Positioner>
    </ContextMenu.Portal>
  );

  return (
    <ContextMenu.Root>
      <ContextMenu.Trigger
        data-page-tree=""
        className="min-h-full"
        onContextMenuCapture={(e) => {
          const target = e.target as HTMLElement;
          if (target.closest("input, textarea, [contenteditable=true]")) {
            e.stopPropagation();
            return;
          }
          const id = target.closest("[data-page-row]")?.getAttribute("data-page-row");
          setMenuPage(id ? pages.find((p) => p.id === id) : undefined);
        }}
      >
      {renderLevel("", 0)}
      {dragged && (
        <div
          data-move-to-root=""
          onDragOver={(e) => {
            if (!rootStripMoves(draggedPage)) return;
            e.preventDefault();
            e.dataTransfer.dropEffect = "move";
          }}
          onDrop={(e) => {
            e.preventDefault();
            const moving = draggedPage;
            endDrag();
            if (moving && rootStripMoves(moving)) props.onMove(moving, null);
          }}
          className="mx-1 mt-2 rounded-md border border-dashed border-border px-2 py-2 text-center text-xs text-muted-foreground"
        >
          {t("tree.moveToRoot")}
        </div>
      )}
      </ContextMenu.Trigger>
      {menu}
    </ContextMenu.Root>
  );
}

function RowButton({ label, tip, onClick, children }: { label: string; tip: string; onClick: () => void; children: React.ReactNode }) {
  return (
    <button
      type="button"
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
