"use client";
// The block picker ("/"), the page picker ("@") and a block's actions menu.
import { useEffect, useLayoutEffect, useRef } from "react";
import { useTranslation } from "react-i18next";
import { cn } from "@/lib/utils";
import { blockIcons } from "./block-view";
import { menuKeyDown, placeMenu, type AnchorRect } from "./place-menu";
import type { BlockDefinition } from "./registry";

export type MenuMode = "slash" | "mention" | "more";
/** `typed`: the picker was opened by typing "/" in the block (not by Turn into). */
export type MenuState = { blockId: string; mode: MenuMode; query: string; anchor: AnchorRect; typed?: boolean };

export type PickablePage = { id: string; title: string; workspaceId: string };

export function filterMentionPages(pages: readonly PickablePage[], query: string, selfId: string, untitled: string): PickablePage[] {
  const q = query.toLowerCase();
  return pages.filter((p) => p.id !== selfId && (p.title || untitled).toLowerCase().includes(q));
}

function useScrollHighlight(list: React.RefObject<HTMLDivElement | null>, highlighted: number) {
  useEffect(() => {
    list.current?.querySelector(`[data-menu-index="${highlighted}"]`)?.scrollIntoView?.({ block: "nearest" });
  }, [list, highlighted]);
}

type Place = { left: number; top: number; height: number };

function useMenuPlace(anchor: AnchorRect, width: number, maxHeight: number): Place {
  return placeMenu(anchor, width, maxHeight);
}

export function BlockPicker({
  anchor,
  query,
  definitions,
  highlighted,
  onPick,
  onHighlight,
}: {
  anchor: AnchorRect;
  query: string;
  definitions: BlockDefinition[];
  highlighted: number;
  onPick: (definition: BlockDefinition) => void;
  onHighlight: (index: number) => void;
}) {
  const { t } = useTranslation();
  const list = useRef<HTMLDivElement>(null);
  const place = useMenuPlace(anchor, 288, 460);
  useScrollHighlight(list, highlighted);
  return (
    <div
      data-editor-menu="slash"
      data-export-ignore=""
      role="listbox"
      className="fixed z-50 flex w-72 flex-col overflow-hidden rounded-lg border border-border bg-popover text-popover-foreground shadow-lg"
      style={{ left: place.left, top: place.top, maxHeight: place.height }}
      onMouseDown={(e) => e.preventDefault()}
    >
      <div className="px-3 pb-1 pt-2 text-[11px] font-semibold tracking-wide text-muted-foreground">
        {query ? t("editor:menu.blocksQuery", { query }) : t("editor:menu.blocks")}
      </div>
      <div ref={list} className="overflow-y-auto p-1">
        {definitions.length === 0 && (
          <div className="px-2 py-2 text-sm text-muted-foreground">{t("editor:menu.noBlock", { query })}</div>
        )}
        {definitions.map((definition, index) => {
          const Icon = blockIcons[definition.id];
          return (
            <button
              key={definition.id}
              type="button"
              role="option"
              aria-selected={index === highlighted}
              data-menu-index={index}
              data-block-definition={definition.id}
              className={cn("flex w-full items-center gap-3 rounded px-2 py-1.5 text-left", index === highlighted && "bg-accent")}
              onMouseEnter={() => onHighlight(index)}
              onClick={() => onPick(definition)}
            >
              <span className="flex size-8 shrink-0 items-center justify-center rounded border border-border bg-background">
                {Icon && <Icon className="size-4" />}
              </span>
              <span className="min-w-0">
                <span className="block text-sm">{t(`editor:blocks.${definition.id}.label`)}</span>
                <span className="block truncate text-xs text-muted-foreground">{t(`editor:blocks.${definition.id}.description`)}</span>
              </span>
            </button>
          );
        })}
      </div>
    </div>
  );
}

export function MentionPicker({
  anchor,
  pages,
  highlighted,
  onPick,
  onHighlight,
}: {
  anchor: AnchorRect;
  pages: PickablePage[];
  highlighted: number;
  onPick: (page: PickablePage) => void;
  onHighlight: (index: number) => void;
}) {
  const { t } = useTranslation();
  const list = useRef<HTMLDivElement>(null);
  const place = useMenuPlace(anchor, 256, 320);
  useScrollHighlight(list, highlighted);
  return (
    <div
      data-editor-menu="mention"
      data-export-ignore=""
      role="listbox"
      className="fixed z-50 flex w-64 flex-col overflow-hidden rounded-lg border border-border bg-popover text-popover-foreground shadow-lg"
      style={{ left: place.left, top: place.top, maxHeight: place.height }}
      onMouseDown={(e) => e.preventDefault()}
    >
      <div className="px-3 pb-1 pt-2 text-[11px] font-semibold tracking-wide text-muted-foreground">{t("editor:menu.mention")}</div>
      <div ref={list} className="overflow-y-auto p-1">
        {pages.length === 0 && <div className="px-2 py-2 text-sm text-muted-foreground">{t("editor:menu.noPage")}</div>}
        {pages.map((page, index) => (
          <button
            key={page.id}
            type="button"
            role="option"
            aria-selected={index === highlighted}
            data-menu-index={index}
            className={cn("block w-full truncate rounded px-2 py-1.5 text-left text-sm", index === highlighted && "bg-accent")}
            onMouseEnter={() => onHighlight(index)}
            onClick={() => onPick(page)}
          >
            {page.title || t("editor:menu.untitled")}
          </button>
        ))}
      </div>
    </div>
  );
}

export type BlockAction = { id: string; label: string; hint?: string; run: () => void };

export function BlockActionsMenu({
  anchor,
  actions,
  onClose,
}: {
  anchor: AnchorRect;
  actions: BlockAction[];
  onClose: () => void;
}) {
  const box = useRef<HTMLDivElement>(null);
  const place = useMenuPlace(anchor, 240, 360);
  useLayoutEffect(() => {
    box.current?.querySelector<HTMLButtonElement>("button")?.focus({ preventScroll: true });
  }, []);
  const onKeyDown = (e: React.KeyboardEvent) => menuKeyDown(box.current, e, onClose);
  return (
    <div
      ref={box}
      role="menu"
      data-editor-menu="more"
      data-export-ignore=""
      className="fixed z-50 w-60 overflow-y-auto rounded-lg border border-border bg-popover p-1 text-popover-foreground shadow-lg"
      style={{ left: place.left, top: place.top, maxHeight: place.height }}
      onKeyDown={onKeyDown}
    >
      {actions.map((action) => (
        <button
          key={action.id}
          type="button"
          role="menuitem"
          data-action={action.id}
          className="flex w-full items-center justify-between rounded px-2 py-1.5 text-left text-sm hover:bg-accent focus:bg-accent focus:outline-none"
          onClick={action.run}
        >
          <span>{action.label}</span>
          {action.hint && <span className="text-xs text-muted-foreground">{action.hint}</span>}
        </button>
      ))}
    </div>
  );
}
