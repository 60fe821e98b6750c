"use client";
// The menu of a cell range, a row or a column, placed at a point.
import { CheckIcon } from "lucide-react";
import { useEffect, useLayoutEffect, useRef } from "react";
import { cn } from "@/lib/utils";
import { menuKeyDown, placeMenu } from "../blocks/place-menu";

export type TableMenuItem =
  | { id: string; label: string; hint?: string; disabled?: boolean; checked?: boolean; run: () => void }
  | "separator";

export function TableMenu({
  x,
  y,
  items,
  onClose,
}: {
  x: number;
  y: number;
  items: TableMenuItem[];
  onClose: () => void;
}) {
  const box = useRef<HTMLDivElement>(null);
  // Below the point when it fits (placeMenu leaves 8 px under its anchor).
  const place = placeMenu({ left: x, top: y + 8, bottom: y - 8 }, 240, 480);
  useLayoutEffect(() => {
    box.current?.querySelector<HTMLButtonElement>("button:not(:disabled)")?.focus({ preventScroll: true });
  }, []);
  useEffect(() => {
    const away = (event: PointerEvent) => {
      if (!box.current?.contains(event.target as Node)) onClose();
    };
    window.addEventListener("pointerdown", away, true);
    return () => window.removeEventListener("pointerdown", away, true);
  }, [onClose]);
  const onKeyDown = (event: React.KeyboardEvent) => {
    event.stopPropagation();
    menuKeyDown(box.current, event, onClose);
  };
  return (
    <div
      ref={box}
      role="menu"
      data-table-menu=""
      data-export-ignore=""
      className="fixed z-50 w-60 overflow-y-auto rounded-lg border border-border bg-popover p-1 text-popover-foreground shadow-lg"
      style={{ left: place.left, top: place.top, maxHeight: place.height }}
      onKeyDown={onKeyDown}
      onContextMenu={(e) => {
        e.preventDefault();
        e.stopPropagation();
      }}
    >
      {items.map((item, i) =>
        item === "separator" ? (
          <div key={`s${i}`} role="separator" className="my-1 h-px bg-border" />
        ) : (
          <button
            key={item.id}
            type="button"
            role={item.checked === undefined ? "menuitem" : "menuitemcheckbox"}
            aria-checked={item.checked}
            data-table-action={item.id}
            disabled={item.disabled}
            className={cn(
              "flex w-full items-center gap-2 rounded px-2 py-1.5 text-left text-sm hover:bg-accent focus:bg-accent focus:outline-none",
              "disabled:pointer-events-none disabled:opacity-50",
            )}
            onMouseDown={(e) => e.preventDefault()}
            onClick={() => {
              onClose();
              item.run();
            }}
          >
            <span className="flex size-4 shrink-0 items-center justify-center">
              {item.checked && <CheckIcon className="size-3.5" />}
            </span>
            <span className="flex-1">{item.label}</span>
            {item.hint && <span className="text-xs text-muted-foreground">{item.hint}</span>}
          </button>
        ),
      )}
    </div>
  );
}
