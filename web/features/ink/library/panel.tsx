"use client";

// The floating element library: pictures and ink that go onto pages by click or drag.
import { ImageIcon, Pencil, Trash2, X } from "lucide-react";
import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { createPortal } from "react-dom";
import { Button } from "@/components/ui/button";
import { useFeedback } from "@/lib/feedback/feedback";
import { t } from "@/lib/i18n";
import { checkImportSize } from "@/lib/import-size";
import { makeInkStroke } from "../client";
import { paintStroke } from "../paint";
import {
  deleteLibraryElement,
  insertLibraryElementAt,
  largestVisibleSurface,
  LIBRARY_ELEMENT_TYPE,
  LIBRARY_IMAGE_LIMIT_BYTES,
  type LibraryElement,
  libraryElements,
  librarySurfaceAt,
  readLibraryImage,
  refreshLibrary,
  renameLibraryElement,
  saveLibraryImage,
  subscribeLibrary,
} from "./client";

/** Light ink shows on dark paper, dark ink on white. */
export function previewPaper(colors: readonly number[]): string {
  if (colors.length === 0) return "#ffffff";
  let sum = 0;
  for (const c of colors) {
    const r = (c >>> 16) & 255;
    const g = (c >>> 8) & 255;
    const b = c & 255;
    sum += (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255;
  }
  return sum / colors.length > 0.5 ? "#0d0d0f" : "#ffffff";
}

function InkPreview({ element }: { element: LibraryElement }) {
  const ref = useRef<HTMLCanvasElement>(null);
  const strokes = element.strokes ?? [];
  const margin = Math.max(2, ...strokes.map((s) => s.width));
  const areaW = element.width + 2 * margin;
  const areaH = element.height + 2 * margin;
  const scale = Math.min(112 / areaW, 64 / areaH, 2);
  useEffect(() => {
    const canvas = ref.current;
    if (!canvas) return;
    const ratio = window.devicePixelRatio || 1;
    canvas.width = Math.max(1, Math.round(areaW * scale * ratio));
    canvas.height = Math.max(1, Math.round(areaH * scale * ratio));
    const ctx = canvas.getContext("2d");
    if (!ctx) return;
    ctx.setTransform(scale * ratio, 0, 0, scale * ratio, margin * scale * ratio, margin * scale * ratio);
    for (const s of strokes) paintStroke(ctx, makeInkStroke("preview", s.tool, s.color, s.width, s.points, s.pen ?? null, s.ribbon ?? null, undefined, s.penModel ?? null, s));
  }, [strokes, areaW, areaH, scale, margin]);
  return (
    <div className="flex h-16 items-center justify-center rounded" style={{ background: previewPaper(strokes.map((s) => s.color)) }}>
      <canvas ref={ref} data-ink-colors="literal" data-library-preview="ink" style={{ width: areaW * scale, height: areaH * scale }} />
    </div>
  );
}

function ImagePreview({ element }: { element: LibraryElement }) {
  const [url, setUrl] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    let made: string | null = null;
    readLibraryImage(element.id).then(
      (bytes) => {
        if (!live) return;
        made = URL.createObjectURL(new Blob([bytes as BlobPart]));
        setUrl(made);
      },
      () => {},
    );
    return () => {
      live = false;
      if (made) URL.revokeObjectURL(made);
    };
  }, [element.id]);
  if (!url)
    return (
      <div className="flex h-16 items-center justify-center" data-library-preview="image">
        <ImageIcon className="size-6 text-muted-foreground" />
      </div>
    );
  return <img src={url} alt="" className="h-16 w-full object-contain" data-library-preview="image" draggable={false} />;
}

function imageSize(file: File): Promise<{ width: number; height: number }> {
  return new Promise((resolve) => {
    let url: string;
    try {
      url = URL.createObjectURL(file);
    } catch {
      // Unknown sizes stay 0.
      return resolve({ width: 0, height: 0 });
    }
    const img = new Image();
    const done = (width: number, height: number) => {
      URL.revokeObjectURL(url);
      resolve({ width, height });
    };
    img.onload = () => done(img.naturalWidth || 0, img.naturalHeight || 0);
    img.onerror = () => done(0, 0);
    img.src = url;
  });
}

function baseName(name: string): string {
  const dot = name.lastIndexOf(".");
  return (dot > 0 ? name.slice(0, dot) : dot === 0 ? "" : name).trim();
}

/** Adds the chosen pictures one by one; a failure is reported by name and the rest go on. */
export async function addLibraryPictures(pageId: string, files: readonly File[], report: (message: string, error: unknown) => void): Promise<void> {
  for (const file of files) {
    const name = baseName(file.name) || t("ink:library.defaultImageName");
    try {
      checkImportSize(file, file.name, LIBRARY_IMAGE_LIMIT_BYTES);
      const { width, height } = await imageSize(file);
      await saveLibraryImage(pageId, file, name, width, height);
    } catch (failure) {
      report(t("ink:library.errors.addImage", { name: file.name }), failure);
    }
  }
}

function Item({ element, onInsert }: { element: LibraryElement; onInsert: (e: LibraryElement) => void }) {
  const feedback = useFeedback();
  const [editing, setEditing] = useState(false);
  const [draft, setDraft] = useState(element.name);
  const commit = async () => {
    setEditing(false);
    const next = draft.trim();
    if (!next || next === element.name) return;
    try {
      await renameLibraryElement(element.id, next);
      await refreshLibrary();
    } catch (failure) {
      feedback.report(t("ink:library.errors.rename"), failure);
    }
  };
  const remove = async () => {
    const yes = await feedback.confirm({ title: t("ink:library.deleteTitle"), body: t("ink:library.deleteBody", { name: element.name }), confirmLabel: t("common:actions.delete"), destructive: true });
    if (!yes) return;
    try {
      await deleteLibraryElement(element.id);
      await refreshLibrary();
    } catch (failure) {
      feedback.report(t("ink:library.errors.delete"), failure);
    }
  };
  return (
    <div className="flex min-w-0 flex-col gap-1" data-library-item={element.id}>
      <button
        type="button"
        draggable
        aria-label={t("ink:library.insert", { name: element.name })}
        title={t("ink:library.insertHint")}
        className="rounded border p-1 hover:bg-accent"
        onClick={() => onInsert(element)}
        onDragStart={(e) => {
          e.dataTransfer.setData(LIBRARY_ELEMENT_TYPE, element.id);
          e.dataTransfer.effectAllowed = "copy";
        }}
      >
        {element.kind === "ink" ? <InkPreview element={element} /> : <ImagePreview element={element} />}
      </button>
      <div className="flex items-center gap-0.5">
        {editing ? (
          <input
            autoFocus
            aria-label={t("ink:library.nameOf", { name: element.name })}
            className="min-w-0 flex-1 rounded border bg-background px-1 text-xs"
            value={draft}
            onChange={(e) => setDraft(e.target.value)}
            onBlur={() => void commit()}
            onKeyDown={(e) => {
              if (e.key === "Enter") void commit();
              if (e.key === "Escape") {
                setDraft(element.name);
                setEditing(false);
              }
            }}
          />
        ) : (
          <span className="min-w-0 flex-1 truncate text-xs" title={element.name}>
            {element.name}
          </span>
        )}
        <Button size="icon-xs" variant="ghost" aria-label={t("ink:library.rename", { name: element.name })} title={t("ink:library.renameTitle")} onClick={() => {
          setDraft(element.name);
          setEditing(true);
        }}>
          <Pencil />
        </Button>
        <Button size="icon-xs" variant="ghost" aria-label={t("ink:library.delete", { name: element.name })} title={t("common:actions.delete")} onClick={() => void remove()}>
          <Trash2 />
        </Button>
      </div>
    </div>
  );
}

export function LibraryPanel({ pageId, onClose }: { pageId: string; onClose: () => void }) {
  const feedback = useFeedback();
  const list = useSyncExternalStore(subscribeLibrary, libraryElements, libraryElements);
  const [adding, setAdding] = useState(false);
  const file = useRef<HTMLInputElement>(null);

  useEffect(() => {
    refreshLibrary().catch((failure) => feedback.report(t("ink:library.errors.load"), failure));
  }, [feedback]);

  const insert = async (element: LibraryElement, at?: { clientX: number; clientY: number }) => {
    const target = at ? (() => {
      const surface = librarySurfaceAt(at.clientX, at.clientY);
      return surface ? { surface, ...at } : null;
    })() : largestVisibleSurface();
    if (!target) {
      feedback.notify(t("ink:library.noSurface"), "info");
      return;
    }
    try {
      await insertLibraryElementAt(element, target);
    } catch (failure) {
      feedback.report(t("ink:library.errors.insert", { name: element.name }), failure);
    }
  };
  const insertRef = useRef(insert);
  insertRef.current = insert;

  // Drops of library elements are taken only above a drawing surface.
  useEffect(() => {
    const carries = (e: DragEvent) => !!e.dataTransfer && Array.from(e.dataTransfer.types).includes(LIBRARY_ELEMENT_TYPE);
    const over = (e: DragEvent) => {
      if (!carries(e) || !librarySurfaceAt(e.clientX, e.clientY)) return;
      e.preventDefault();
      if (e.dataTransfer) e.dataTransfer.dropEffect = "copy";
    };
    const drop = (e: DragEvent) => {
      if (!carries(e)) return;
      e.preventDefault();
      e.stopPropagation();
      const id = e.dataTransfer!.getData(LIBRARY_ELEMENT_TYPE);
      const element = libraryElements()?.find((x) => x.id === id);
      if (element) void insertRef.current(element, { clientX: e.clientX, clientY: e.clientY });
    };
    window.addEventListener("dragenter", over, true);
    window.addEventListener("dragover", over, true);
    window.addEventListener("drop", drop, true);
    return () => {
      window.removeEventListener("dragenter", over, true);
      window.removeEventListener("dragover", over, true);
      window.removeEventListener("drop", drop, true);
    };
  }, []);

  const onFiles = async (files: File[]) => {
    setAdding(true);
    await addLibraryPictures(pageId, files, (m, e) => feedback.report(m, e));
    await refreshLibrary().catch((failure) => feedback.report(t("ink:library.errors.load"), failure));
    setAdding(false);
  };

  return createPortal(
    <section
      data-export-ignore=""
      data-library-panel=""
      aria-label={t("ink:library.region")}
      className="fixed right-2 top-28 z-50 flex w-[264px] flex-col gap-2 overflow-auto rounded-lg border bg-popover p-2 text-popover-foreground shadow-lg"
      style={{ maxHeight: "min(70vh, 560px)" }}
    >
      <header className="flex items-center justify-between">
        <h2 className="text-sm font-semibold">{t("ink:library.name")}</h2>
        <Button size="icon-xs" variant="ghost" aria-label={t("ink:library.close")} onClick={onClose}>
          <X />
        </Button>
      </header>
      <p className="text-xs text-muted-foreground">{t("ink:library.howTo")}</p>
      <Button size="sm" variant="outline" disabled={adding} onClick={() => file.current?.click()} data-library-add-image="">
        {adding ? t("ink:library.addingImage") : t("ink:library.addImage")}
      </Button>
      <input
        ref={file}
        type="file"
        accept="image/*"
        multiple
        hidden
        data-library-file=""
        onChange={(e) => {
          const files = Array.from(e.target.files ?? []);
          e.target.value = "";
          if (files.length) void onFiles(files);
        }}
      />
      {list === null ? null : list.length === 0 ? (
        <p className="text-xs text-muted-foreground">{t("ink:library.empty")}</p>
      ) : (
        <div className="grid grid-cols-2 gap-2">
          {list.map((element) => (
            <Item key={element.id} element={element} onInsert={(el) => void insert(el)} />
          ))}
        </div>
      )}
    </section>,
    document.body,
  );
}

export function LibraryButton({ pageId }: { pageId: string }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <Button size="sm" variant={open ? "secondary" : "ghost"} aria-pressed={open} aria-label={t("ink:library.label")} title={t("ink:library.hint")} onClick={() => setOpen((v) => !v)} data-library-button="">
        {t("ink:library.name")}
      </Button>
      {open ? <LibraryPanel pageId={pageId} onClose={() => setOpen(false)} /> : null}
    </>
  );
}
