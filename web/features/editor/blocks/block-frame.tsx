"use client";
// The frame around every block: the insert button, the drag handle, the
// selection tint and the drop line.
import { GripVerticalIcon, PlusIcon } from "lucide-react";
import { memo, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { cn } from "@/lib/utils";
import { BLOCKS_MIME } from "../selection/clipboard";
import type { AnchorRect } from "./place-menu";

export type DropPosition = "before" | "after";

export type BlockFrameCallbacks = {
  onInsert(id: string): void;
  onMore(id: string, anchor: AnchorRect): void;
  onDragStart(id: string, event: React.DragEvent): void;
  onDragEnd(id: string): void;
  onDragOverBlock(id: string, position: DropPosition): void;
  onDragLeaveBlock(id: string): void;
  onDrop(id: string, position: DropPosition, text: string, files: File[], blocksData: string): void;
};

type Props = {
  id: string;
  /** Marked on the frame, so that the page view tells a page break without searching the block. */
  blockType?: string;
  dragged: boolean;
  selected: boolean;
  dropPosition: DropPosition | null;
  editable: boolean;
  spacing?: number;
  callbacks: BlockFrameCallbacks;
  children: ReactNode;
};

function positionOf(event: React.DragEvent<HTMLElement>): DropPosition {
  const rect = event.currentTarget.getBoundingClientRect();
  return event.clientY < rect.top + rect.height / 2 ? "before" : "after";
}

// Blocks and files are the frame's; dragged text is left to the editable text under it.
function acceptsDrop(event: React.DragEvent): boolean {
  const types = Array.from(event.dataTransfer?.types ?? []);
  return types.includes(BLOCKS_MIME) || types.includes("Files");
}

/** A copy of the block, tinted and scaled, shown under the pointer while dragging. */
export function setBlockDragImage(event: React.DragEvent, blockEl: HTMLElement): void {
  if (typeof event.dataTransfer.setDragImage !== "function") return;
  const rect = blockEl.getBoundingClientRect();
  const ratio = Math.max(1, window.devicePixelRatio || 1);
  const copy = blockEl.cloneNode(true) as HTMLElement;
  copy.removeAttribute("data-block-id");
  copy.querySelectorAll("[data-block-id]").forEach((n) => n.removeAttribute("data-block-id"));
  Object.assign(copy.style, {
    position: "fixed",
    top: "-10000px",
    left: "0px",
    width: `${rect.width}px`,
    height: `${rect.height}px`,
    transform: `scale(${1 / ratio})`,
    transformOrigin: "top left",
    background: "var(--accent)",
    borderRadius: "6px",
    opacity: "0.9",
    pointerEvents: "none",
  });
  document.body.appendChild(copy);
  event.dataTransfer.setDragImage(copy, 24 / ratio, rect.height / 2 / ratio);
  setTimeout(() => copy.remove(), 0);
}

export const BlockFrame = memo(function BlockFrame({
  id,
  blockType,
  dragged,
  selected,
  dropPosition,
  editable,
  spacing,
  callbacks,
  children,
}: Props) {
  const { t } = useTranslation();
  return (
    <div
      data-block-id={id}
      data-block-type={blockType}
      data-block-selected={selected ? "true" : undefined}
      className={cn("group/block relative rounded-md py-0.5 pl-1", selected && "bg-primary/10")}
      style={{ opacity: dragged ? 0.35 : undefined, marginTop: spacing || undefined }}
      onDragOver={(event) => {
        if (!editable || !acceptsDrop(event)) return;
        event.preventDefault();
        event.dataTransfer.dropEffect = "move";
        callbacks.onDragOverBlock(id, positionOf(event));
      }}
      onDragLeave={(event) => {
        if (event.currentTarget.contains(event.relatedTarget as Node | null)) return;
        callbacks.onDragLeaveBlock(id);
      }}
      onDrop={(event) => {
        if (!editable || !acceptsDrop(event)) return;
        event.preventDefault();
        event.stopPropagation();
        const transfer = event.dataTransfer;
        const files = Array.from(transfer.files ?? []).filter((f) => f.type.startsWith("image/"));
        callbacks.onDrop(id, positionOf(event), transfer.getData("text/plain"), files, transfer.getData(BLOCKS_MIME));
      }}
    >
      {editable && (
        <div
          data-export-ignore=""
          className="invisible absolute -left-14 top-0.5 flex items-center group-hover/block:visible"
        >
          <button
            type="button"
            title={t("editor:frame.insertBelow")}
            aria-label={t("editor:frame.insertBelow")}
            className="rounded p-1 text-muted-foreground hover:bg-accent"
            onClick={() => callbacks.onInsert(id)}
          >
            <PlusIcon className="size-4" />
          </button>
          <button
            type="button"
            draggable
            data-drag-handle=""
            title={t("editor:frame.handle")}
            aria-label={t("editor:frame.handle")}
            className="cursor-grab rounded p-1 text-muted-foreground hover:bg-accent"
            onClick={(event) => {
              const rect = event.currentTarget.getBoundingClientRect();
              callbacks.onMore(id, { left: rect.left, top: rect.top, bottom: rect.bottom });
            }}
            onDragStart={(event) => {
              event.dataTransfer.setData("text/plain", id);
              event.dataTransfer.effectAllowed = "move";
              const blockEl = event.currentTarget.closest("[data-block-id]") as HTMLElement | null;
              if (blockEl) setBlockDragImage(event, blockEl);
              callbacks.onDragStart(id, event);
            }}
            onDragEnd={() => callbacks.onDragEnd(id)}
          >
            <GripVerticalIcon className="size-4" />
          </button>
        </div>
      )}
      {children}
      {dropPosition && (
        <div
          data-export-ignore=""
          data-drop-line={dropPosition}
          className={cn("pointer-events-none absolute inset-x-0 h-0.5 bg-primary", dropPosition === "before" ? "top-0" : "bottom-0")}
        />
      )}
    </div>
  );
});
