"use client";

// The bar of actions over a canvas's selection, and the chip of a picked shape vertex.
import { useSyncExternalStore } from "react";
import { Button } from "@/components/ui/button";
import { t } from "@/lib/i18n";
import { isPastePending, type SelectionController } from "./controller";

export function useSelectionVersion(controller: SelectionController): number {
  return useSyncExternalStore(controller.subscribe, controller.snapshotVersion, controller.snapshotVersion);
}

export function SelectionToolbar({ controller, tool, onAddToLibrary }: { controller: SelectionController; tool: string; onAddToLibrary: () => void }) {
  useSelectionVersion(controller);
  const selected = controller.model.selection.size > 0;
  const pending = isPastePending();
  const canPaste = controller.canPaste();
  if (!selected && !(tool === "select" && (canPaste || pending))) return null;
  const box = controller.selectedBox();
  // Below the box, clear of the rotate handle above it (above the box when the handle is below).
  const below = box ? box.y - 28 >= 7 : true;
  const top = box ? (below ? box.y + box.height + 8 : Math.max(0, box.y - 44)) : 8;
  const left = box ? Math.max(0, box.x) : 8;
  const item = (label: string, action: () => void, title?: string, disabled = false) => (
    <Button key={label} size="sm" variant="ghost" title={title ?? label} disabled={disabled} onPointerDown={(e) => e.stopPropagation()} onClick={action}>
      {label}
    </Button>
  );
  return (
    <div
      role="toolbar"
      aria-label={t("ink:selection.label")}
      data-export-ignore=""
      data-ink-selection-toolbar=""
      className="absolute z-10 flex flex-wrap items-center gap-0.5 rounded-md border bg-popover p-0.5 text-popover-foreground shadow"
      style={{ left, top }}
    >
      {selected
        ? [
            item(t("ink:selection.tidy"), () => controller.tidySelection(), t("ink:selection.tidyHint")),
            item(t("ink:selection.horizontal"), () => controller.alignSelection("horizontal")),
            item(t("ink:selection.vertical"), () => controller.alignSelection("vertical")),
            item(t("ink:selection.copy"), () => controller.copySelection()),
            item(t("ink:selection.cut"), () => controller.cutSelection()),
            item(t("ink:selection.addToLibrary"), onAddToLibrary, t("ink:selection.addToLibraryHint")),
          ]
        : null}
      {item(pending ? t("ink:selection.cancelPaste") : t("ink:selection.paste"), () => controller.togglePaste(), t("ink:selection.pasteHint"), !canPaste && !pending)}
      {pending ? <span className="px-2 text-xs text-muted-foreground">{t("ink:selection.tapToPaste")}</span> : null}
    </div>
  );
}

export function VertexChip({ controller }: { controller: SelectionController }) {
  useSelectionVersion(controller);
  const picked = controller.picked;
  if (!picked) return null;
  return (
    <div data-export-ignore="" data-ink-vertex-chip="" className="absolute z-10" style={{ left: picked.x + 12, top: picked.y - 14 }}>
      <Button size="sm" variant="secondary" disabled={!picked.removable} onPointerDown={(e) => e.stopPropagation()} onClick={() => controller.removePickedVertex()}>
        {picked.removable ? t("ink:selection.deletePoint") : t("ink:selection.keepThreeVertices")}
      </Button>
    </div>
  );
}
