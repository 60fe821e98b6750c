"use client";

// Free text boxes on a sheet: placed by a click in text mode, saved while
// typing, moved by their handle, and deleted when left empty.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { argbToCss, cssToArgb } from "@/features/ink/colour";
import type { PdfAnnotation, PdfPageSize } from "./client";
import { updatePdfAnnotation, errorText } from "./client";
import { BOX_MIN, placeNewBox } from "./geometry";
import { sanitizeRichText } from "./sanitize";
import { isDraftId, newDraftId, TextBoxSaver } from "./text-box-saver";

export const BOX_BACKGROUNDS = ["#ffffffcc", "#fef08acc", "#bfdbfecc", "#fecdd3cc"] as const;
const DEFAULT_COLOUR = 0xff18181b;

export type TextBoxLayerProps = {
  pageId: string;
  assetId: string;
  pageIndex: number;
  documentHash: string;
  pageSize: PdfPageSize;
  zoom: number;
  annotations: PdfAnnotation[];
  textMode: boolean;
  onChange: (annotation: PdfAnnotation | null, deletedId: string | null, fromNative: boolean) => void;
  onError: (text: string) => void;
};

type Draft = { id: string; x: number; y: number };

function draftAnnotation(d: Draft, p: TextBoxLayerProps): PdfAnnotation {
  return {
    id: d.id,
    pageId: p.pageId,
    assetId: p.assetId,
    pdfPageIndex: p.pageIndex,
    annotationType: "text",
    rectX: d.x,
    rectY: d.y,
    rectWidth: Math.min(BOX_MIN.width, p.pageSize.width),
    rectHeight: BOX_MIN.height,
    color: DEFAULT_COLOUR,
    content: null,
    richContent: null,
    fontSize: 16,
    background: null,
    createdAt: 0,
    updatedAt: 0,
  };
}

export function PdfTextBoxLayer(p: TextBoxLayerProps) {
  const layer = useRef<HTMLDivElement>(null);
  const [draft, setDraft] = useState<Draft | null>(null);
  const [selected, setSelected] = useState<string | null>(null);
  // A new box that became stored keeps its element: stored id → draft key.
  const keys = useRef(new Map<string, string>());
  const barPressed = useRef(false);

  useEffect(() => {
    if (!p.textMode) setDraft(null);
  }, [p.textMode]);

  useEffect(() => {
    if (selected === null) return;
    const onDown = (e: PointerEvent) => {
      const target = e.target as Element | null;
      if (!target || layer.current?.contains(target) || target.closest("[role='listbox'], [role='option']")) return;
      (document.activeElement as HTMLElement | null)?.blur?.();
      setSelected(null);
    };
    window.addEventListener("pointerdown", onDown, true);
    return () => window.removeEventListener("pointerdown", onDown, true);
  }, [selected]);

  const scale = () => {
    const el = layer.current;
    const w = el?.getBoundingClientRect().width ?? 0;
    return w > 0 ? w / p.pageSize.width : p.zoom;
  };

  const onLayerClick = (e: React.MouseEvent) => {
    if (!p.textMode || e.target !== layer.current) return;
    const rect = layer.current.getBoundingClientRect();
    const s = scale();
    const at = placeNewBox((e.clientX - rect.left) / s, (e.clientY - rect.top) / s, p.pageSize);
    const id = newDraftId();
    setDraft({ id, ...at });
    setSelected(id);
  };

  const boxes: { annotation: PdfAnnotation; key: string }[] = p.annotations.map((a) => ({ annotation: a, key: keys.current.get(a.id) ?? a.id }));
  if (draft && !boxes.some((b) => b.key === draft.id)) boxes.push({ annotation: draftAnnotation(draft, p), key: draft.id });

  const onChange = p.onChange;
  const stored = useCallback(
    (a: PdfAnnotation, draftId: string | null) => {
      if (draftId) {
        keys.current.set(a.id, draftId);
        setDraft((d) => (d && d.id === draftId ? null : d));
        setSelected((s) => (s === draftId ? a.id : s));
      }
      onChange(a, null, true);
    },
    [onChange],
  );

  return (
    <div
      ref={layer}
      data-pdf-text-layer={p.pageIndex}
      className="absolute inset-0"
      style={{ pointerEvents: p.textMode ? "auto" : "none", cursor: p.textMode ? "text" : undefined }}
      onClick={onLayerClick}
      onKeyDown={(e) => {
        if (e.key === "Escape" && selected !== null && !e.defaultPrevented) {
          (document.activeElement as HTMLElement | null)?.blur?.();
          setSelected(null);
        }
      }}
    >
      {boxes.map(({ annotation, key }) => (
        <TextBox
          key={key}
          annotation={annotation}
          layer={p}
          editable={p.textMode}
          selected={selected === annotation.id || selected === key}
          autoFocus={key === draft?.id && !annotation.createdAt}
          onSelect={() => setSelected(annotation.id)}
          onUnselect={() => setSelected((s) => (s === annotation.id || s === key ? null : s))}
          onStored={stored}
          onDropped={() => {
            setDraft((d) => (d && d.id === key ? null : d));
            setSelected((s) => (s === key ? null : s));
          }}
          barPressed={barPressed}
          scale={scale}
        />
      ))}
    </div>
  );
}

type TextBoxProps = {
  annotation: PdfAnnotation;
  layer: TextBoxLayerProps;
  editable: boolean;
  selected: boolean;
  autoFocus: boolean;
  onSelect: () => void;
  onUnselect: () => void;
  onStored: (a: PdfAnnotation, draftId: string | null) => void;
  onDropped: () => void;
  barPressed: React.MutableRefObject<boolean>;
  scale: () => number;
};

function TextBox(p: TextBoxProps) {
  const { t } = useTranslation("pdf");
  const a = p.annotation;
  const editor = useRef<HTMLDivElement>(null);
  const mounted = useRef(true);
  const [pos, setPos] = useState({ x: a.rectX, y: a.rectY });
  const [editable, setEditable] = useState(true);
  const layerRef = useRef(p.layer);
  layerRef.current = p.layer;
  const saverRef = useRef<TextBoxSaver | null>(null);
  const pRef = useRef(p);
  pRef.current = p;

  if (!saverRef.current) {
    saverRef.current = new TextBoxSaver(
      isDraftId(a.id) ? null : a,
      isDraftId(a.id) ? a.id : null,
      () => ({ pageId: layerRef.current.pageId, assetId: layerRef.current.assetId, pdfPageIndex: layerRef.current.pageIndex, documentHash: layerRef.current.documentHash }),
      { rectX: a.rectX, rectY: a.rectY, color: a.color, fontSize: a.fontSize, background: a.background },
      {
        text: () => editor.current?.innerText ?? editor.current?.textContent ?? "",
        html: () => editor.current?.innerHTML ?? "",
        size: () => {
          const el = editor.current;
          const s = pRef.current.scale();
          const r = el?.getBoundingClientRect();
          const w = r && r.width > 0 ? r.width / s : a.rectWidth;
          const h = r && r.height > 0 ? r.height / s : a.rectHeight;
          return { width: Math.max(BOX_MIN.width, Math.round(w)), height: Math.max(BOX_MIN.height, Math.round(h)) };
        },
        mounted: () => mounted.current,
        setDirty: (d) => {
          if (editor.current) editor.current.dataset.pdfTextDirty = d ? "true" : "false";
        },
        setEditable: (e) => setEditable(e),
      },
      {
        onStored: (s, draftId) => pRef.current.onStored(s, draftId),
        onDeleted: (id) => layerRef.current.onChange(null, id, true),
        onDropped: () => pRef.current.onDropped(),
        onError: (text) => layerRef.current.onError(text),
      },
    );
  }
  const saver = saverRef.current;

  useLayoutEffect(() => {
    mounted.current = true;
    const el = editor.current;
    if (el) el.innerHTML = sanitizeRichText(a.richContent ?? (a.content ? escapeText(a.content) : ""));
    return () => {
      mounted.current = false;
      // A new box leaving while dirty saves at once.
      if (saver.dirty) void saver.saveNow();
      saver.dispose();
    };
    // Mount only: later values come through the outside-change effect.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // Outside changes replace the text of a box that is neither dirty nor focused.
  useEffect(() => {
    if (isDraftId(a.id)) return;
    saver.seen(a);
    saver.style = { ...saver.style, color: a.color, fontSize: a.fontSize, background: a.background };
    const el = editor.current;
    if (!el || saver.dirty || document.activeElement === el) return;
    const next = sanitizeRichText(a.richContent ?? (a.content ? escapeText(a.content) : ""));
    if (el.innerHTML !== next) el.innerHTML = next;
  }, [a, saver]);

  useEffect(() => {
    if (!isDraftId(a.id)) setPos({ x: a.rectX, y: a.rectY });
  }, [a.id, a.rectX, a.rectY]);

  useEffect(() => {
    if (!p.autoFocus) return;
    const f = requestAnimationFrame(() => editor.current?.focus());
    return () => cancelAnimationFrame(f);
  }, [p.autoFocus]);

  const leave = () => {
    if (p.barPressed.current) return;
    const text = editor.current?.innerText ?? editor.current?.textContent ?? "";
    if (text.trim() === "") void saver.deleteEmptied();
  };

  const drag = useRef<{ x: number; y: number; startX: number; startY: number; id: number } | null>(null);
  const onHandleDown = (e: React.PointerEvent) => {
    if (!p.editable) return;
    e.preventDefault();
    e.stopPropagation();
    (e.currentTarget as Element).setPointerCapture?.(e.pointerId);
    drag.current = { x: e.clientX, y: e.clientY, startX: pos.x, startY: pos.y, id: e.pointerId };
  };
  const onHandleMove = (e: React.PointerEvent) => {
    const d = drag.current;
    if (!d) return;
    const s = p.scale();
    const el = editor.current;
    const w = el ? el.getBoundingClientRect().width / s : BOX_MIN.width;
    const h = el ? el.getBoundingClientRect().height / s : BOX_MIN.height;
    const size = p.layer.pageSize;
    setPos({
      x: Math.min(Math.max(0, d.startX + (e.clientX - d.x) / s), Math.max(0, size.width - w)),
      y: Math.min(Math.max(0, d.startY + (e.clientY - d.y) / s), Math.max(0, size.height - h)),
    });
  };
  const onHandleUp = () => {
    if (!drag.current) return;
    drag.current = null;
    setPos((now) => {
      saver.style = { ...saver.style, rectX: now.x, rectY: now.y };
      saver.schedule(true);
      return now;
    });
  };

  const size = p.layer.pageSize;
  const canEdit = p.editable && editable;
  return (
    <>
      <div
        data-pdf-text-box={a.id}
        className={`group absolute ${p.selected ? "outline outline-2 outline-primary" : p.editable ? "hover:outline hover:outline-1 hover:outline-primary/60" : ""}`}
        style={{ left: pos.x, top: pos.y, pointerEvents: "auto" }}
      >
        {p.editable && (
          <button
            type="button"
            aria-label={t("textBox.move")}
            title={t("textBox.moveHint")}
            className={`absolute -top-4 left-0 h-4 w-6 cursor-move rounded-t bg-primary/70 ${p.selected ? "opacity-100" : "opacity-0 group-hover:opacity-100"}`}
            onPointerDown={onHandleDown}
            onPointerMove={onHandleMove}
            onPointerUp={onHandleUp}
            onPointerCancel={onHandleUp}
          />
        )}
        <div
          ref={editor}
          role="textbox"
          aria-multiline="true"
          contentEditable={canEdit}
          suppressContentEditableWarning
          data-pdf-text-dirty="false"
          className={`overflow-hidden whitespace-pre-wrap p-1 outline-none ${p.selected && canEdit ? "resize" : ""}`}
          style={{
            minWidth: Math.max(BOX_MIN.width, a.rectWidth),
            minHeight: Math.max(BOX_MIN.height, a.rectHeight),
            maxWidth: Math.max(BOX_MIN.width, size.width - pos.x),
            color: argbToCss(a.color),
            background: a.background === null ? "transparent" : argbToCss(a.background),
            fontSize: a.fontSize ?? 16,
            lineHeight: 1.25,
          }}
          onFocus={() => {
            saver.touch();
            p.onSelect();
          }}
          onClick={p.onSelect}
          onInput={() => {
            saver.touch();
            saver.schedule();
          }}
          onPointerUp={() => saver.schedule()}
          onBlur={() => {
            leave();
          }}
        />
      </div>
      {p.selected && p.editable && !isDraftId(a.id) && (
        <PdfTextBoxBar annotation={a} x={pos.x} y={pos.y} editor={editor} saver={saver} layer={p.layer} barPressed={p.barPressed} onDeleted={p.onUnselect} />
      )}
    </>
  );
}

function escapeText(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/\n/g, "<br>");
}

export function PdfTextBoxBar(p: {
  annotation: PdfAnnotation;
  x: number;
  y: number;
  editor: React.RefObject<HTMLDivElement | null>;
  saver: TextBoxSaver;
  layer: TextBoxLayerProps;
  barPressed: React.MutableRefObject<boolean>;
  onDeleted: () => void;
}) {
  const { t } = useTranslation("pdf");
  const a = p.saver.stored ?? p.annotation;
  const send = async (change: Partial<PdfAnnotation>) => {
    const el = p.editor.current;
    const text = (el?.innerText ?? "").replace(/\s+$/, "");
    if (text === "") return;
    const rich = sanitizeRichText(el?.innerHTML ?? "");
    const next = { ...a, content: text, richContent: rich || null, ...change };
    try {
      const answer = await updatePdfAnnotation(a.id, next, a.updatedAt);
      p.saver.seen(answer);
      p.saver.style = { rectX: answer.rectX, rectY: answer.rectY, color: answer.color, fontSize: answer.fontSize, background: answer.background };
      p.layer.onChange(answer, null, true);
    } catch (failure) {
      p.layer.onError(errorText(failure));
    }
  };
  const format = (command: string) => {
    document.execCommand(command);
    void send({});
  };
  const bg = a.background === null ? "" : BOX_BACKGROUNDS.find((b) => cssToArgb(b) === a.background) ?? "";
  return (
    <div
      data-pdf-text-box-bar={a.id}
      className="absolute z-10 flex items-center gap-1 rounded-md border bg-popover p-1 text-xs shadow-md"
      style={{ left: Math.max(0, p.x), top: Math.max(0, p.y - 54), pointerEvents: "auto" }}
      onPointerDown={() => {
        p.barPressed.current = true;
      }}
      onPointerUp={() => {
        p.barPressed.current = false;
      }}
      onMouseDown={(e) => {
        if (!(e.target instanceof HTMLInputElement || e.target instanceof HTMLSelectElement)) e.preventDefault();
      }}
    >
      <button type="button" className="px-1 font-bold" aria-label={t("textBox.bold")} onClick={() => format("bold")}>
        B
      </button>
      <button type="button" className="px-1 italic" aria-label={t("textBox.italic")} onClick={() => format("italic")}>
        I
      </button>
      <button type="button" className="px-1 underline" aria-label={t("textBox.underline")} onClick={() => format("underline")}>
        U
      </button>
      <button type="button" className="px-1 line-through" aria-label={t("textBox.strikethrough")} onClick={() => format("strikeThrough")}>
        S
      </button>
      <input
        type="number"
        min={8}
        max={96}
        aria-label={t("textBox.size")}
        className="w-12 rounded border px-1"
        defaultValue={a.fontSize ?? 16}
        onChange={(e) => {
          const n = Number(e.target.value);
          if (Number.isFinite(n) && n >= 8 && n <= 96) void send({ fontSize: n });
        }}
      />
      <input
        type="color"
        aria-label={t("textBox.color")}
        defaultValue={`#${((a.color >>> 0) & 0xffffff).toString(16).padStart(6, "0")}`}
        onChange={(e) => void send({ color: (cssToArgb(e.target.value) | 0xff000000) >>> 0 })}
      />
      <select
        aria-label={t("textBox.background")}
        className="rounded border"
        value={bg}
        onChange={(e) => void send({ background: e.target.value === "" ? null : cssToArgb(e.target.value) })}
      >
        <option value="">{t("textBox.noFill")}</option>
        {BOX_BACKGROUNDS.map((b) => (
          <option key={b} value={b}>
            {b.slice(0, 7)}
          </option>
        ))}
      </select>
      <button
        type="button"
        className="px-1 text-destructive"
        aria-label={t("textBox.delete")}
        onClick={() => {
          const el = p.editor.current;
          if (el) el.textContent = "";
          p.barPressed.current = false;
          void p.saver.deleteEmptied().then(p.onDeleted);
        }}
      >
        ✕
      </button>
    </div>
  );
}
