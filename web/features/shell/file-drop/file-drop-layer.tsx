"use client";

// The window-wide drop target for files from the desktop: it finds where a
// file drag is, shows where its files would go, and routes a drop.
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { cn } from "@/lib/utils";
import { PdfIcon } from "../page-tree";
import { carriesFiles, type DropArea, dropArea, fileKind, unsupportedDrag } from "./kinds";
import type { DroppedFile } from "./shell-imports";

/** `parent` is the tree's target (null: the root), or undefined outside the tree. */
export type FileDropLayerProps = {
  enabled: boolean;
  onPdfs: (files: DroppedFile[], parent: string | null | undefined) => void;
  onPages: (files: DroppedFile[], parent: string | null | undefined) => void;
  onRejected: (count: number, overEditor: boolean) => void;
};

type Overlay = {
  area: DropArea["area"];
  unsupported: boolean;
  folderName: string | null;
  rect: { top: number; left: number; width: number; bottom: number } | null;
};

const LEAVE_DELAY_MS = 100;

function sameOverlay(a: Overlay | null, b: Overlay | null): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}

function clearMarks(): void {
  for (const el of document.querySelectorAll("[data-file-drop='over']")) el.removeAttribute("data-file-drop");
}

function dragItems(transfer: DataTransfer | null): { kind: string; type: string }[] {
  if (!transfer?.items) return [];
  return Array.from(transfer.items, (i) => ({ kind: i.kind, type: i.type }));
}

export function FileDropLayer(props: FileDropLayerProps) {
  const { t } = useTranslation("shell");
  const [overlay, setOverlay] = useState<Overlay | null>(null);
  const propsRef = useRef(props);
  propsRef.current = props;

  useEffect(() => {
    let shown: Overlay | null = null;
    let leaveTimer: ReturnType<typeof setTimeout> | undefined;
    // Drags of rows and blocks start in this window; they are never file drops.
    let innerDrag = false;
    const show = (next: Overlay | null) => {
      if (sameOverlay(shown, next)) return;
      shown = next;
      setOverlay(next);
    };
    const hide = () => {
      clearTimeout(leaveTimer);
      leaveTimer = undefined;
      clearMarks();
      show(null);
    };

    const onDragOver = (event: DragEvent) => {
      if (innerDrag || !carriesFiles(event.dataTransfer?.types)) return;
      clearTimeout(leaveTimer);
      leaveTimer = undefined;
      const target = dropArea(event.target instanceof Element ? event.target : null);
      const types = Array.from(event.dataTransfer?.types ?? []);
      event.preventDefault();
      // Over an editor, links and text keep the editor's own handling.
      if (types.includes("Files") || target.area !== "editor") event.stopPropagation();
      const unsupported = unsupportedDrag(dragItems(event.dataTransfer), target.area === "editor");
      const { enabled } = propsRef.current;
      if (event.dataTransfer) event.dataTransfer.dropEffect = enabled && !unsupported ? "copy" : "none";
      if (!enabled) return;
      clearMarks();
      if (target.area === "explorer") {
        if (!unsupported) {
          target.explorer?.setAttribute("data-file-drop", "over");
          target.folderRow?.setAttribute("data-file-drop", "over");
        }
        const box = target.explorer?.getBoundingClientRect();
        show({
          area: "explorer",
          unsupported,
          folderName: target.parentId ? target.folderName ?? "" : null,
          rect: box ? { top: box.top, left: box.left, width: box.width, bottom: box.bottom } : null,
        });
      } else {
        show({ area: target.area, unsupported, folderName: null, rect: null });
      }
    };

    const onDragLeave = (event: DragEvent) => {
      if (!shown) return;
      const to = event.relatedTarget;
      if (to instanceof Node && document.contains(to)) return;
      clearTimeout(leaveTimer);
      leaveTimer = setTimeout(hide, LEAVE_DELAY_MS);
    };

    const onDrop = (event: DragEvent) => {
      if (innerDrag || !Array.from(event.dataTransfer?.types ?? []).includes("Files")) return;
      hide();
      event.preventDefault();
      event.stopPropagation();
      const files: DroppedFile[] = Array.from(event.dataTransfer?.files ?? [], (file) => ({ name: file.name, file }));
      route(files, event.target instanceof Element ? event.target : null);
    };

    const route = (files: DroppedFile[], element: Element | null) => {
      const { enabled, onPdfs, onPages, onRejected } = propsRef.current;
      if (!enabled || files.length === 0) return;
      const target = dropArea(element);
      const parent = target.area === "explorer" ? target.parentId : undefined;
      const kinds = files.map((f) => fileKind(f.name, f.file?.type ?? ""));
      const pdfs = files.filter((_, i) => kinds[i] === "pdf");
      const pages = files.filter((_, i) => kinds[i] === "page");
      let accepted = pdfs.length + pages.length;
      if (target.area === "editor") {
        const images = files.filter((_, i) => kinds[i] === "image");
        if (images.length > 0) {
          accepted += images.length;
          const blockId = element?.closest("[data-block-id]")?.getAttribute("data-block-id") ?? null;
          target.editor.dispatchEvent(
            new CustomEvent("quorvane:drop-images", { detail: { files: images.map((f) => f.file ?? f.uri), blockId } }),
          );
        }
      }
      if (pdfs.length > 0) onPdfs(pdfs, parent);
      if (pages.length > 0) onPages(pages, parent);
      if (accepted < files.length) onRejected(files.length - accepted, target.area === "editor");
    };

    const onDragStart = () => {
      innerDrag = true;
    };
    const onDragEnd = () => {
      innerDrag = false;
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape" && shown) hide();
    };
    const onMouseMove = (event: MouseEvent) => {
      if (event.buttons === 0 && shown) hide();
    };

    const listeners: [string, (event: never) => void][] = [
      ["dragenter", onDragOver],
      ["dragover", onDragOver],
      ["dragleave", onDragLeave],
      ["drop", onDrop],
      ["dragstart", onDragStart],
      ["dragend", onDragEnd],
      ["keydown", onKey],
      ["mousemove", onMouseMove],
    ];
    for (const [name, listener] of listeners) window.addEventListener(name, listener as EventListener, true);
    return () => {
      clearTimeout(leaveTimer);
      clearMarks();
      for (const [name, listener] of listeners) window.removeEventListener(name, listener as EventListener, true);
    };
  }, []);

  useEffect(() => {
    if (!props.enabled) {
      clearMarks();
      setOverlay(null);
    }
  }, [props.enabled]);

  const texts = overlay ? overlayTexts(overlay, t) : null;
  return (
    <>
      <div role="status" aria-live="polite" className="sr-only" data-file-drop-announcer="">
        {texts?.title ?? ""}
      </div>
      {overlay && texts && (overlay.area === "explorer" ? (
        <div
          data-file-drop-overlay="explorer"
          data-unsupported={overlay.unsupported ? "" : undefined}
          className={cn(
            "pointer-events-none fixed z-50 rounded-lg border-2 bg-card/95 px-3 py-2 shadow-lg",
            overlay.unsupported ? "border-destructive" : "border-primary",
          )}
          style={
            overlay.rect
              ? { top: Math.max(overlay.rect.bottom - 72, overlay.rect.top), left: overlay.rect.left, width: overlay.rect.width }
              : { bottom: 16, left: 16, width: 240 }
          }
        >
          <p className="text-sm font-medium">{texts.title}</p>
          <p className="text-xs text-muted-foreground">{texts.hint}</p>
        </div>
      ) : (
        <div
          data-file-drop-overlay={overlay.area}
          data-unsupported={overlay.unsupported ? "" : undefined}
          className="pointer-events-none fixed inset-0 z-50 flex items-center justify-center bg-black/40"
        >
          <div
            className={cn(
              "flex max-w-md flex-col items-center gap-2 rounded-xl border-2 border-dashed bg-card px-8 py-6 text-center shadow-xl",
              overlay.unsupported ? "border-destructive" : "border-primary",
            )}
          >
            <PdfIcon className="size-8 [&_svg]:size-8" />
            <p className="text-base font-medium">{texts.title}</p>
            <p className="text-sm text-muted-foreground">{texts.hint}</p>
          </div>
        </div>
      ))}
    </>
  );
}

function overlayTexts(overlay: Overlay, t: (key: string, values?: Record<string, unknown>) => string) {
  const rule = t(overlay.area === "editor" ? "drop.ruleEditor" : "drop.ruleAnywhere");
  if (overlay.unsupported) return { title: t("drop.unsupported.title"), hint: rule };
  if (overlay.area === "explorer") {
    return {
      title: overlay.folderName !== null ? t("drop.overExplorer.folder", { name: overlay.folderName }) : t("drop.overExplorer.root"),
      hint: t("drop.overExplorer.hint"),
    };
  }
  if (overlay.area === "editor") return { title: t("drop.overEditor.title"), hint: t("drop.overEditor.hint") };
  return { title: t("drop.overPage.title"), hint: t("drop.overPage.hint") };
}
