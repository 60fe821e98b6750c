"use client";
// The modal editor of equation blocks and inline formulas: the symbol
// palette, the source with its own undo and command completion, the live
// preview, and for blocks the size and "Align on =".
import { Dialog as Primitive } from "@base-ui/react/dialog";
import { memo, useLayoutEffect, useMemo, useRef, useState } from "react";
import { Trans, useTranslation } from "react-i18next";
import { Button } from "@/components/ui/button";
import { cn } from "@/lib/utils";
import { caretBox } from "./caret-position";
import { applySuggestion, texSuggestions, type TexCompletion } from "./completions";
import { EQUATION_SIZES, MathSvg, SIZE_LABEL, SIZE_SCALE, type EquationSize } from "./math-svg";
import { insertPaletteEntry, MATH_PALETTE, paletteTitle, previewOf, type PaletteEntry, type SourceEdit } from "./palette";
import { renderTex } from "./render-tex";
import { backTabTarget, lineBreakInsertion, SourceHistory, tabTarget, type SourceState } from "./source-editing";
import { alignEquationLines, equationLines } from "./tex-source";

export type EquationEditorProps = {
  source: string;
  size: EquationSize;
  inline?: boolean;
  onCancel: () => void;
  onSave: (source: string, size: EquationSize) => void;
};

// The last chosen category of this window; windows share no memory.
let chosenCategory = MATH_PALETTE[0].id;

const INSERTED_INPUT = new Set(["insertFromPaste", "insertFromDrop", "insertReplacementText", "insertFromYank"]);

// Nothing inside the editor reaches the page's handlers.
const stop = (event: React.SyntheticEvent) => event.stopPropagation();
const ISOLATED = {
  onPointerDown: stop,
  onPointerUp: stop,
  onPointerMove: stop,
  onMouseDown: stop,
  onMouseUp: stop,
  onClick: stop,
  onDoubleClick: stop,
  onContextMenu: stop,
  onCopy: stop,
  onCut: stop,
  onPaste: stop,
  onInput: stop,
  onBeforeInput: stop,
  onFocus: stop,
  onBlur: stop,
  onKeyUp: stop,
  onDragStart: stop,
  onDragOver: stop,
  onDrop: stop,
};

// Every preview is rendered when the editor opens, so that switching tabs
// is instant; only the shown category's previews are put in the document.
const PaletteButton = memo(function PaletteButton({
  item,
  title,
  shown,
  onInsert,
}: {
  item: PaletteEntry;
  title: string;
  shown: boolean;
  onInsert: (item: PaletteEntry) => void;
}) {
  const { svg } = renderTex(previewOf(item), false);
  const inserted = `${item.before}${item.after ?? ""}`.trim();
  return (
    <button
      type="button"
      data-palette-entry={inserted}
      title={`${title}   ${inserted}`}
      aria-label={title}
      className="flex h-9 min-w-9 items-center justify-center rounded border border-transparent px-1.5 text-sm hover:border-border hover:bg-accent"
      onMouseDown={(e) => e.preventDefault()}
      onClick={() => onInsert(item)}
    >
      {!shown ? null : svg ? (
        <span className="pointer-events-none" dangerouslySetInnerHTML={{ __html: svg }} />
      ) : (
        <span>{title}</span>
      )}
    </button>
  );
});

function Palette({ onInsert }: { onInsert: (item: PaletteEntry) => void }) {
  const { t } = useTranslation();
  const [category, setCategory] = useState(chosenCategory);
  const choose = (id: string) => {
    chosenCategory = id;
    setCategory(id);
  };
  return (
    <div data-math-palette="" className="flex flex-col gap-2">
      <div role="tablist" aria-label={t("editor:math.editor.categories")} className="flex flex-wrap gap-1">
        {MATH_PALETTE.map((c) => (
          <button
            key={c.id}
            type="button"
            role="tab"
            data-palette-category={c.id}
            aria-selected={c.id === category}
            className={cn(
              "rounded-md px-2 py-1 text-xs font-medium text-muted-foreground hover:bg-accent",
              c.id === category && "bg-accent text-accent-foreground",
            )}
            onMouseDown={(e) => e.preventDefault()}
            onClick={() => choose(c.id)}
          >
            {t(`editor:math.categories.${c.id}`)}
          </button>
        ))}
      </div>
      {MATH_PALETTE.map((c) => (
        <div
          key={c.id}
          role="tabpanel"
          hidden={c.id !== category}
          className="flex max-h-48 flex-col gap-2 overflow-y-auto rounded-md border border-border p-2"
        >
          {c.groups.map((group) => (
            <div key={group.id} className="flex flex-col gap-1">
              <div className="text-[11px] font-semibold uppercase tracking-wide text-muted-foreground">
                {t(`editor:math.groups.${group.id}`)}
              </div>
              <div className="flex flex-wrap gap-0.5">
                {group.entries.map((item, i) => (
                  <PaletteButton
                    key={i}
                    item={item}
                    title={paletteTitle(item.title, t)}
                    shown={c.id === category}
                    onInsert={onInsert}
                  />
                ))}
              </div>
            </div>
          ))}
        </div>
      ))}
    </div>
  );
}

type Place = { left: number; top?: number; bottom?: number };

function Suggestions({
  items,
  highlighted,
  place,
  command,
  onHighlight,
  onPick,
}: {
  items: TexCompletion[];
  highlighted: number;
  place: Place;
  command: boolean;
  onHighlight: (index: number) => void;
  onPick: (item: TexCompletion) => void;
}) {
  const { t } = useTranslation();
  return (
    <div
      role="listbox"
      aria-label={t("editor:math.editor.suggestions")}
      data-math-suggestions=""
      className="fixed z-[60] flex w-80 flex-col rounded-lg border border-border bg-popover p-1 text-popover-foreground shadow-lg"
      style={{ left: place.left, top: place.top, bottom: place.bottom }}
      onMouseDown={(e) => e.preventDefault()}
    >
      {items.map((item, index) => (
        <button
          key={`${item.before}|${item.after}`}
          type="button"
          role="option"
          aria-selected={index === highlighted}
          data-suggestion={item.name}
          className={cn("flex items-center gap-2 rounded px-2 py-1 text-left text-sm", index === highlighted && "bg-accent")}
          onMouseEnter={() => onHighlight(index)}
          onClick={() => onPick(item)}
        >
          <MathSvg source={item.preview} display={false} className="w-14 shrink-0 overflow-hidden text-center" fallback="" />
          <span className="font-mono text-xs">{item.before.trim()}</span>
          <span className="ml-auto truncate text-xs text-muted-foreground">{paletteTitle(item.title, t)}</span>
        </button>
      ))}
      <div className="border-t border-border px-2 pt-1 text-[11px] text-muted-foreground">
        {t(command ? "editor:math.editor.suggestionsCommandHint" : "editor:math.editor.suggestionsWordHint")}
      </div>
    </div>
  );
}

function Kbd({ children }: { children?: React.ReactNode }) {
  return <kbd className="rounded border border-border bg-muted px-1 font-mono text-[0.85em]">{children}</kbd>;
}

export function EquationEditor({ source, size: initialSize, inline = false, onCancel, onSave }: EquationEditorProps) {
  const { t } = useTranslation();
  const area = useRef<HTMLTextAreaElement>(null);
  const [text, setText] = useState(source);
  const [size, setSize] = useState<EquationSize>(inline ? "medium" : initialSize);
  const [selection, setSelection] = useState({ start: source.length, end: source.length });
  const selectionRef = useRef(selection);
  const pendingSelection = useRef<{ start: number; end: number } | null>({ start: source.length, end: source.length });
  const history = useRef(new SourceHistory());
  const [highlighted, setHighlighted] = useState(0);
  const [dismissedFrom, setDismissedFrom] = useState<number | null>(null);
  const [place, setPlace] = useState<Place | null>(null);
  const composing = useRef(false);

  // The live text and selection (the noted ones for the state before a change).
  const current = (): SourceState => {
    const el = area.current;
    if (el) return { text: el.value, selectionStart: el.selectionStart, selectionEnd: el.selectionEnd };
    return { text, selectionStart: selectionRef.current.start, selectionEnd: selectionRef.current.end };
  };

  const noteSelection = () => {
    const el = area.current;
    if (!el) return;
    const next = { start: el.selectionStart, end: el.selectionEnd };
    selectionRef.current = next;
    setSelection((s) => (s.start === next.start && s.end === next.end ? s : next));
  };

  const show = (state: SourceState) => {
    setText(state.text);
    const next = { start: state.selectionStart, end: state.selectionEnd };
    selectionRef.current = next;
    pendingSelection.current = next;
    setSelection(next);
  };

  const edit = (next: SourceEdit) => {
    history.current.record(current(), "inserted", Date.now());
    show(next);
  };

  // A caret set by the editor itself (opening, insertions, undo); the text
  // area may come a render later, inside the dialog's portal.
  useLayoutEffect(() => {
    const el = area.current;
    const wanted = pendingSelection.current;
    if (!el || !wanted) return;
    pendingSelection.current = null;
    if (el.ownerDocument.activeElement !== el) el.focus({ preventScroll: true });
    el.setSelectionRange(wanted.start, wanted.end);
  });

  // The text area grows with its text, up to 15rem.
  useLayoutEffect(() => {
    const el = area.current;
    if (!el) return;
    el.style.height = "auto";
    el.style.height = `${el.scrollHeight + 2}px`;
  }, [text]);

  const caret = selection.start === selection.end ? selection.start : -1;
  const found = useMemo(() => (caret >= 0 ? texSuggestions(text, caret, t) : null), [text, caret, t]);
  const shown = !!found && found.items.length > 0 && found.query.from !== dismissedFrom;
  const queryKey = found ? `${found.query.from}:${found.query.query}` : "";
  const lastQuery = useRef(queryKey);
  if (lastQuery.current !== queryKey) {
    lastQuery.current = queryKey;
    if (highlighted !== 0) setHighlighted(0);
  }
  if (dismissedFrom !== null && (!found || found.query.from !== dismissedFrom)) setDismissedFrom(null);

  useLayoutEffect(() => {
    const el = area.current;
    if (!shown || !el || caret < 0) {
      setPlace(null);
      return;
    }
    const box = caretBox(el, caret);
    const width = 320;
    const left = Math.max(8, Math.min(box.left, window.innerWidth - width - 8));
    const below = box.top < window.innerHeight * 0.6;
    const next: Place = below ? { left, top: box.bottom + 4 } : { left, bottom: window.innerHeight - box.top + 4 };
    setPlace((p) => (p && p.left === next.left && p.top === next.top && p.bottom === next.bottom ? p : next));
  }, [shown, caret, text]);

  const pick = (item: TexCompletion) => {
    if (!found) return;
    edit(applySuggestion(text, found.query, item));
  };

  const insertEntry = (item: PaletteEntry) => {
    const s = current();
    edit(insertPaletteEntry(s.text, s.selectionStart, s.selectionEnd, item));
  };

  const lines = useMemo(() => (inline ? [] : equationLines(text)), [inline, text]);
  const canAlign = lines.length >= 2;

  const onSourceKeyDown = (event: React.KeyboardEvent<HTMLTextAreaElement>) => {
    if (composing.current || event.nativeEvent.isComposing) return;
    const key = event.key;
    const mod = event.ctrlKey || event.metaKey;
    if (mod && !event.altKey && (key === "z" || key === "Z") && !event.shiftKey) {
      event.preventDefault();
      const back = history.current.undo(current());
      if (back) show(back);
      return;
    }
    if (mod && !event.altKey && (key === "y" || key === "Y" || ((key === "z" || key === "Z") && event.shiftKey))) {
      event.preventDefault();
      const again = history.current.redo(current());
      if (again) show(again);
      return;
    }
    if (shown && found) {
      const command = found.query.kind === "command";
      const count = found.items.length;
      if (command && (key === "ArrowDown" || key === "ArrowUp")) {
        event.preventDefault();
        setHighlighted((h) => (h + (key === "ArrowDown" ? 1 : -1) + count) % count);
        return;
      }
      if ((key === "Enter" && !event.shiftKey && command) || (key === "Tab" && !event.shiftKey)) {
        event.preventDefault();
        pick(found.items[Math.min(highlighted, count - 1)]);
        return;
      }
      if (key === "Escape") {
        event.preventDefault();
        setDismissedFrom(found.query.from);
        return;
      }
    }
    if (key === "Tab" && !mod && !event.altKey) {
      const el = event.currentTarget;
      const target = event.shiftKey ? backTabTarget(el.value, el.selectionStart) : tabTarget(el.value, el.selectionEnd);
      if (target === null) return;
      event.preventDefault();
      el.setSelectionRange(target, target);
      noteSelection();
      return;
    }
    if (key === "Enter" && event.shiftKey) {
      event.preventDefault();
      if (inline) return;
      const s = current();
      const insertion = lineBreakInsertion(s.text.slice(0, s.selectionStart));
      const caretAt = s.selectionStart + insertion.length;
      edit({
        text: s.text.slice(0, s.selectionStart) + insertion + s.text.slice(s.selectionEnd),
        selectionStart: caretAt,
        selectionEnd: caretAt,
      });
    }
  };

  const save = () => onSave(text, inline ? "medium" : size);

  const onDialogKeyDown = (event: React.KeyboardEvent) => {
    event.stopPropagation();
    if (event.defaultPrevented || composing.current || event.nativeEvent.isComposing) return;
    if (event.key === "Escape") {
      event.preventDefault();
      onCancel();
    } else if (event.key === "Enter" && !event.shiftKey && event.target === area.current) {
      event.preventDefault();
      save();
    }
  };

  const rendering = renderTex(text, !inline);
  const blank = text.trim() === "";

  return (
    <Primitive.Root
      open
      disablePointerDismissal
      onOpenChange={(open, details) => {
        // Only Cancel, Save and the keys above close the editor.
        if (!open) details.cancel();
      }}
    >
      <Primitive.Portal>
        <Primitive.Backdrop className="fixed inset-0 z-50 bg-black/40" data-export-ignore="" />
        <Primitive.Popup
          data-equation-editor={inline ? "inline" : "block"}
          data-export-ignore=""
          className="fixed inset-x-0 top-[6vh] z-50 mx-auto flex max-h-[80vh] w-[calc(100%-2rem)] max-w-[760px] flex-col gap-3 overflow-y-auto rounded-lg border border-border bg-popover p-5 text-popover-foreground shadow-lg outline-none"
          initialFocus={area}
          onKeyDown={onDialogKeyDown}
          {...ISOLATED}
        >
          <div className="flex items-center gap-3">
            <Primitive.Title className="flex-1 text-lg font-semibold">
              {t(inline ? "editor:math.editor.titleInline" : "editor:math.editor.titleBlock")}
            </Primitive.Title>
            {!inline && (
              <div role="radiogroup" aria-label={t("editor:math.editor.size")} className="flex gap-0.5 rounded-md border border-border p-0.5">
                {EQUATION_SIZES.map((s) => (
                  <button
                    key={s}
                    type="button"
                    role="radio"
                    aria-checked={s === size}
                    data-equation-size={s}
                    title={t("editor:math.editor.sizeTitle", { size: t(`editor:math.sizes.${s}`) })}
                    className={cn("rounded px-2 py-0.5 text-xs font-medium hover:bg-accent", s === size && "bg-accent")}
                    onMouseDown={(e) => e.preventDefault()}
                    onClick={() => setSize(s)}
                  >
                    {SIZE_LABEL[s]}
                  </button>
                ))}
              </div>
            )}
          </div>
          <Palette onInsert={insertEntry} />
          <label className="flex flex-col gap-1 text-sm font-medium">
            {t("editor:math.editor.source")}
            <textarea
              ref={area}
              data-math-source=""
              rows={2}
              spellCheck={false}
              autoCapitalize="off"
              autoCorrect="off"
              value={text}
              placeholder={t("editor:math.editor.placeholder")}
              className="max-h-60 min-h-14 resize-none rounded-md border border-border bg-background px-2 py-1.5 font-mono text-sm font-normal outline-none focus:ring-1 focus:ring-ring"
              onChange={(event) => {
                // The caret of the user's own input is the one to keep.
                pendingSelection.current = null;
                const inputType = (event.nativeEvent as InputEvent).inputType ?? "";
                history.current.record(
                  { text, selectionStart: selectionRef.current.start, selectionEnd: selectionRef.current.end },
                  INSERTED_INPUT.has(inputType) ? "inserted" : "typed",
                  Date.now(),
                );
                setText(event.target.value);
                noteSelection();
              }}
              onSelect={noteSelection}
              onKeyDown={onSourceKeyDown}
              onCompositionStart={() => {
                composing.current = true;
              }}
              onCompositionEnd={() => {
                composing.current = false;
              }}
            />
          </label>
          <p className="-mt-2 text-xs text-muted-foreground">
            <Trans i18nKey="editor:math.editor.hint" components={{ key: <Kbd /> }} />
            {!inline && t("editor:math.editor.hintBlock")}
          </p>
          <div
            role="group"
            aria-label={t("editor:math.editor.preview")}
            data-math-preview=""
            className="flex min-h-16 items-center justify-center overflow-x-auto rounded-md border border-dashed border-border px-3 py-2"
            style={{ fontSize: SIZE_SCALE[size] }}
          >
            {rendering.svg ? (
              <span data-math-svg="" dangerouslySetInnerHTML={{ __html: rendering.svg }} />
            ) : (
              <span className="text-sm text-muted-foreground">
                {t(blank ? "editor:math.editor.preview" : "editor:math.editor.nothingToPreview")}
              </span>
            )}
          </div>
          {rendering.error && !blank && (
            <p data-math-editor-error="" className="-mt-2 text-xs text-destructive">
              {rendering.error}
            </p>
          )}
          <div className="flex flex-wrap items-center gap-2">
            <span className="mr-auto text-xs text-muted-foreground">{t("editor:math.editor.footer")}</span>
            {!inline && (
              <Button
                variant="outline"
                size="sm"
                data-align-equation=""
                disabled={!canAlign}
                title={t(canAlign ? "editor:math.editor.alignTitle" : "editor:math.editor.alignDisabled")}
                onMouseDown={(e) => e.preventDefault()}
                onClick={() => {
                  const aligned = alignEquationLines(text);
                  edit({ text: aligned, selectionStart: aligned.length, selectionEnd: aligned.length });
                }}
              >
                {t("editor:math.editor.align")}
              </Button>
            )}
            <Button variant="outline" size="sm" data-math-cancel="" onClick={onCancel}>
              {t("common:actions.cancel")}
            </Button>
            <Button size="sm" data-math-save="" onClick={save}>
              {t("editor:math.editor.save")}
            </Button>
          </div>
          {/* Fixed to the window: the dialog has no transform, so the list is not clipped by it. */}
          {shown && found && place && (
            <Suggestions
              items={found.items}
              highlighted={Math.min(highlighted, found.items.length - 1)}
              place={place}
              command={found.query.kind === "command"}
              onHighlight={setHighlighted}
              onPick={pick}
            />
          )}
        </Primitive.Popup>
      </Primitive.Portal>
    </Primitive.Root>
  );
}
