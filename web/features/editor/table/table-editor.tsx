"use client";
// The editor of a table block: cells edited in place, ranges selected with
// the pointer and the keyboard, the clipboard in spreadsheet forms, rows and
// columns inserted, moved and deleted, widths dragged and fitted.
//
// Cell elements are drawn by hand (drawCell), never by React, so that
// typing keeps its caret; the model holds the texts.
import { GripHorizontalIcon, GripVerticalIcon, PlusIcon } from "lucide-react";
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useFeedback } from "@/lib/feedback/feedback";
import { cn } from "@/lib/utils";
import { inlineFormulaPattern } from "../markdown/inline";
import { placeCaret as caretAt } from "../blocks/caret";
import { convertTypedFormula, editChip, handleChipKey, pressedChip } from "../math/inline-chips";
import { isInlineFormulaEditing } from "../math/inline-prompt";
import { drawCell, noteShown, shownText, typedCellText } from "./cells";
import { gridToHtml, gridToTsv, parseHtmlGrid, parseTsvGrid } from "./grid-clipboard";
import {
  alignedAll,
  canDeleteColumns,
  canDeleteRows,
  clearRange,
  columnCount,
  columnWidth,
  deleteColumns,
  deleteRows,
  dropTarget,
  duplicateRow,
  encodeTable,
  fittedWidth,
  inRange,
  insertColumn,
  insertRow,
  moveColumn,
  moveRow,
  normalizeRange,
  placeGrid,
  rangeCells,
  readTable,
  resizedWidth,
  setAlign,
  setCell,
  setWidth,
  writeTableAttributes,
  type Align,
  type Cell,
  type CellRange,
  type TableModel,
} from "./model";
import { TableMenu, type TableMenuItem } from "./table-menu";

export type TableChange =
  | { kind: "table"; content: string; attributes: string }
  | { kind: "typing"; content: string; forcedStep: boolean };

export type TableBlockEditorProps = {
  content: string;
  attributes: Record<string, unknown>;
  editable: boolean;
  /** Raised by the host when its list is replaced from outside (undo); rereads content that looks unchanged. */
  historyRevision?: number;
  onChange: (change: TableChange) => void;
};

type Selection = { range: CellRange; anchor: Cell; extent: Cell };
type MenuTarget = { kind: "cell" | "row" | "column"; range: CellRange; x: number; y: number };
type Geometry = { left: number; top: number; width: number; height: number; rows: number[]; columns: number[] };
type Drag = { kind: "row" | "column"; from: number; slot: number | null };

const round1 = (n: number) => Math.round(n * 10) / 10;

function cellOf(target: EventTarget | null): HTMLElement | null {
  return target instanceof Element ? target.closest<HTMLElement>("[data-cell]") : null;
}

function parseCell(el: HTMLElement): Cell {
  const [row, column] = (el.getAttribute("data-cell") ?? "0:0").split(":").map(Number);
  return { row, column };
}

/** Whether a collapsed caret sits at the start or the end of a cell's text. */
function caretAtEdge(el: HTMLElement, edge: "start" | "end"): boolean {
  const selection = el.ownerDocument.getSelection();
  if (!selection || selection.rangeCount === 0 || !selection.isCollapsed) return false;
  const caret = selection.getRangeAt(0);
  if (!el.contains(caret.startContainer)) return false;
  const rest = el.ownerDocument.createRange();
  rest.selectNodeContents(el);
  if (edge === "start") rest.setEnd(caret.startContainer, caret.startOffset);
  else rest.setStart(caret.startContainer, caret.startOffset);
  const holder = el.ownerDocument.createElement("div");
  holder.appendChild(rest.cloneContents());
  return (holder.textContent ?? "").replace(/\u200b/g, "") === "" && !holder.querySelector("[data-math], br, img");
}

function editingCommand(name: string, value?: string): boolean {
  try {
    return typeof document.execCommand === "function" && document.execCommand(name, false, value);
  } catch {
    return false;
  }
}

type ViewScale = {
  /** The view's zoom factor: screen pixels per layout pixel. */
  zoom: number;
  /** Screen pixels per unit of the element's client rectangles. */
  toScreen: number;
};

/**
 * How an element inside a CSS zoom maps to the screen. The zoom factor is
 * its on-screen width over its layout width where the engine reports boxes
 * in screen pixels; WebKit reports boxes inside a zoomed element in that
 * element's own zoomed units, so there the zoom comes from the computed
 * `zoom` of the element and its ancestors.
 */
function viewScale(el: HTMLElement): ViewScale {
  const layout = el.offsetWidth;
  const width = el.getBoundingClientRect().width;
  const rectZoom = layout > 0 && width > 0 ? width / layout : 1;
  if (Math.abs(rectZoom - 1) > 0.01) return { zoom: rectZoom, toScreen: 1 };
  let zoom = 1;
  const view = el.ownerDocument.defaultView;
  for (let at: Element | null = el; at && view; at = at.parentElement) {
    const z = parseFloat(view.getComputedStyle(at).zoom);
    if (Number.isFinite(z) && z > 0) zoom *= z;
  }
  return { zoom, toScreen: zoom };
}

/** A difference of client-rectangle positions in layout pixels. */
function layoutPx(scale: ViewScale, rectDifference: number): number {
  return (rectDifference * scale.toScreen) / scale.zoom;
}

function capture(target: Element, pointerId: number): void {
  try {
    target.setPointerCapture?.(pointerId);
  } catch {
    /* a pointer that is no longer active (or a synthetic one) is not captured */
  }
}

function sameGeometry(a: Geometry | null, b: Geometry): boolean {
  return !!a && JSON.stringify(a) === JSON.stringify(b);
}

type RowProps = {
  cells: number;
  row: number;
  model: TableModel;
  selection: CellRange | null;
  dimmedColumn: number | null;
  dimmed: boolean;
  editable: boolean;
};

// One row of cells; the cells' contents are drawn by the editor, not here.
const TableRow = memo(function TableRow({ cells, row, model, selection, dimmedColumn, dimmed, editable }: RowProps) {
  return (
    <tr data-table-row={row} style={dimmed ? { opacity: 0.4 } : undefined}>
      {Array.from({ length: cells }, (_, column) => {
        const header = (model.headerRow && row === 0) || (model.headerColumn && column === 0);
        const Tag = header ? "th" : "td";
        const align = model.align[column] ?? "left";
        return (
          <Tag
            key={column}
            scope={header ? (model.headerRow && row === 0 ? "col" : "row") : undefined}
            data-selected={inRange(selection, row, column) ? "" : undefined}
            className={cn(
              "border-b border-r border-border p-0 align-top",
              row === 0 && "border-t",
              column === 0 && "border-l",
              header ? "bg-muted/60 font-semibold" : "font-normal",
              inRange(selection, row, column) && "bg-primary/15",
            )}
            style={{ textAlign: align, opacity: dimmedColumn === column ? 0.4 : undefined }}
          >
            <div
              data-cell={`${row}:${column}`}
              contentEditable={editable}
              suppressContentEditableWarning
              spellCheck
              className="min-h-[1.7em] whitespace-pre-wrap break-words px-2 py-1 text-[15px] leading-[1.55] outline-none"
            />
          </Tag>
        );
      })}
    </tr>
  );
}, (a, b) => {
  if (a.cells !== b.cells || a.row !== b.row || a.editable !== b.editable || a.dimmed !== b.dimmed) return false;
  if (a.dimmedColumn !== b.dimmedColumn) return false;
  const m = a.model;
  const n = b.model;
  if (m.headerRow !== n.headerRow || m.headerColumn !== n.headerColumn || m.align !== n.align) return false;
  // Only the rows the selection touches, before or after, change their marks.
  const touches = (s: CellRange | null) => !!s && a.row >= s.top && a.row <= s.bottom;
  if (a.selection === b.selection) return true;
  if (!touches(a.selection) && !touches(b.selection)) return true;
  return JSON.stringify(a.selection) === JSON.stringify(b.selection);
});

function useNotify(): (text: string) => void {
  let feedback: ReturnType<typeof useFeedback> | null = null;
  try {
    feedback = useFeedback();
  } catch {
    feedback = null;
  }
  const latest = useRef(feedback);
  latest.current = feedback;
  return useCallback((text: string) => latest.current?.notify(text, "info"), []);
}

export function TableBlockEditor({ content, attributes, editable, historyRevision = 0, onChange }: TableBlockEditorProps) {
  const { t } = useTranslation();
  const notify = useNotify();
  const attributesJson = JSON.stringify(attributes);
  const [model, setModelState] = useState<TableModel>(() => readTable(content, attributes));
  const modelRef = useRef(model);
  const seen = useRef({ content, attributes: attributesJson });
  const attributesRef = useRef(attributes);
  attributesRef.current = attributes;
  const onChangeRef = useRef(onChange);
  onChangeRef.current = onChange;

  const [selection, setSelectionState] = useState<Selection | null>(null);
  const selectionRef = useRef<Selection | null>(null);
  const focused = useRef<Cell | null>(null);
  const pressed = useRef<Cell | null>(null);
  const [extending, setExtending] = useState(false);
  const [hover, setHover] = useState<Cell | null>(null);
  const [handle, setHandle] = useState<{ kind: "row" | "column"; index: number } | null>(null);
  const [menu, setMenu] = useState<MenuTarget | null>(null);
  const [geometry, setGeometry] = useState<Geometry | null>(null);
  const [drag, setDrag] = useState<Drag | null>(null);
  const [liveWidth, setLiveWidth] = useState<{ column: number; width: number } | null>(null);
  const focusAfter = useRef<{ cell: Cell; at: "start" | "end" } | null>(null);
  const lastResizePress = useRef<{ column: number; time: number } | null>(null);

  const root = useRef<HTMLDivElement>(null);
  const scroller = useRef<HTMLDivElement>(null);
  const table = useRef<HTMLTableElement>(null);

  const cellElement = useCallback((cell: Cell): HTMLElement | null => {
    return table.current?.querySelector<HTMLElement>(`[data-cell="${cell.row}:${cell.column}"]`) ?? null;
  }, []);

  const setSelection = useCallback((next: Selection | null) => {
    selectionRef.current = next;
    setSelectionState(next);
  }, []);

  // Outside changes: a content or attributes other than the last ones seen or
  // sent rebuild the model; after an undo (a new history revision) the host
  // may give back an older content that it had shown before.
  const revision = useRef(historyRevision);
  useLayoutEffect(() => {
    const last = seen.current;
    seen.current = { content, attributes: attributesJson };
    const outside = content !== last.content || attributesJson !== last.attributes || historyRevision !== revision.current;
    revision.current = historyRevision;
    if (!outside) return;
    const fresh = readTable(content, attributesRef.current);
    if (JSON.stringify(fresh) === JSON.stringify(modelRef.current)) return;
    modelRef.current = fresh;
    setModelState(fresh);
    setSelection(null);
  }, [content, attributesJson, historyRevision, setSelection]);

  // Cells whose shown text differs from the model are drawn again after each layout.
  useLayoutEffect(() => {
    const el = table.current;
    if (!el) return;
    const rows = modelRef.current.rows;
    el.querySelectorAll<HTMLElement>("[data-cell]").forEach((cellEl) => {
      const { row, column } = parseCell(cellEl);
      const text = rows[row]?.[column] ?? "";
      if (shownText(cellEl) === text) return;
      const hasFocus = cellEl.ownerDocument.activeElement === cellEl;
      drawCell(cellEl, text);
      if (hasFocus) caretAt(cellEl, "end");
    });
    const wanted = focusAfter.current;
    if (wanted) {
      focusAfter.current = null;
      const target = cellElement(wanted.cell);
      if (target) {
        target.focus({ preventScroll: false });
        caretAt(target, wanted.at);
      }
    }
  });

  // The table's geometry, in layout pixels, after each layout and on every resize.
  const measure = useCallback(() => {
    const el = table.current;
    const box = scroller.current;
    if (!el || !box) return;
    const scale = viewScale(el);
    const rect = el.getBoundingClientRect();
    const outer = box.getBoundingClientRect();
    const px = (d: number) => round1(layoutPx(scale, d));
    const rows = Array.from(el.rows).map((tr) => px(tr.getBoundingClientRect().top - rect.top));
    const first = el.rows[0];
    const columns = first ? Array.from(first.cells).map((td) => px(td.getBoundingClientRect().left - rect.left)) : [];
    const next: Geometry = {
      left: round1(layoutPx(scale, rect.left - outer.left) + box.scrollLeft),
      top: round1(layoutPx(scale, rect.top - outer.top) + box.scrollTop),
      width: px(rect.width),
      height: px(rect.height),
      rows: [...rows, px(rect.height)],
      columns: [...columns, px(rect.width)],
    };
    setGeometry((g) => (sameGeometry(g, next) ? g : next));
  }, []);

  // Typing changes no geometry that the resize observer does not see.
  useLayoutEffect(measure, [measure, model, liveWidth, editable]);
  useEffect(() => {
    const el = table.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => measure());
    observer.observe(el);
    return () => observer.disconnect();
  }, [measure]);

  const commit = useCallback(
    (next: TableModel, after?: { focus?: Cell; at?: "start" | "end"; select?: CellRange | null }) => {
      modelRef.current = next;
      setModelState(next);
      const stored = encodeTable(next.rows);
      const written = JSON.stringify(writeTableAttributes(next, attributesRef.current));
      seen.current = { content: stored, attributes: written };
      if (after?.focus) focusAfter.current = { cell: after.focus, at: after.at ?? "start" };
      if (after?.select !== undefined) {
        const range = after.select;
        setSelection(range ? { range, anchor: { row: range.top, column: range.left }, extent: { row: range.bottom, column: range.right } } : null);
      }
      onChangeRef.current({ kind: "table", content: stored, attributes: written });
    },
    [setSelection],
  );

  const selectRange = useCallback(
    (anchor: Cell, extent: Cell) => {
      setSelection({ range: normalizeRange(anchor, extent), anchor, extent });
      document.getSelection()?.removeAllRanges();
      table.current?.focus({ preventScroll: true });
    },
    [setSelection],
  );

  const focusCell = useCallback(
    (cell: Cell, at: "start" | "end") => {
      const el = cellElement(cell);
      if (!el) return;
      el.focus({ preventScroll: false });
      caretAt(el, at);
    },
    [cellElement],
  );

  // ----- typing -----

  const onInput = (event: React.FormEvent<HTMLTableElement>) => {
    const el = cellOf(event.target);
    if (!el || !editable) return;
    const native = event.nativeEvent as InputEvent;
    if (native.isComposing) return;
    let forcedStep = native.inputType === "insertReplacementText";
    if (native.inputType === "insertText" && native.data?.endsWith("$") && convertTypedFormula(el)) forcedStep = true;
    const { row, column } = parseCell(el);
    const text = typedCellText(el);
    noteShown(el, text);
    const next = setCell(modelRef.current, row, column, text);
    if (next === modelRef.current) return;
    modelRef.current = next;
    const stored = encodeTable(next.rows);
    seen.current = { ...seen.current, content: stored };
    onChangeRef.current({ kind: "typing", content: stored, forcedStep });
  };

  // ----- keys -----

  const appendRow = (focusColumn: number) => {
    const m = modelRef.current;
    commit(insertRow(m, m.rows.length), { focus: { row: m.rows.length, column: focusColumn } });
  };

  const onCellKeyDown = (event: React.KeyboardEvent, el: HTMLElement) => {
    if (handleChipKey(el, event)) return;
    const { row, column } = parseCell(el);
    const m = modelRef.current;
    const columns = columnCount(m);
    const mod = event.ctrlKey || event.metaKey;
    const key = event.key;
    if (key === "Tab" && !mod && !event.altKey) {
      event.preventDefault();
      if (event.shiftKey) {
        if (column > 0) focusCell({ row, column: column - 1 }, "end");
        else if (row > 0) focusCell({ row: row - 1, column: columns - 1 }, "end");
        return;
      }
      if (column < columns - 1) focusCell({ row, column: column + 1 }, "start");
      else if (row < m.rows.length - 1) focusCell({ row: row + 1, column: 0 }, "start");
      else appendRow(0);
      return;
    }
    if (key === "Enter" && !mod && !event.altKey) {
      event.preventDefault();
      if (event.shiftKey) {
        if (!editingCommand("insertLineBreak")) editingCommand("insertHTML", "<br>");
        return;
      }
      if (row < m.rows.length - 1) focusCell({ row: row + 1, column }, "start");
      else appendRow(column);
      return;
    }
    if (mod || event.altKey) return;
    const moves: Record<string, [number, number, "start" | "end"]> = {
      ArrowUp: [-1, 0, "start"],
      ArrowLeft: [0, -1, "start"],
      ArrowDown: [1, 0, "end"],
      ArrowRight: [0, 1, "end"],
    };
    const move = moves[key];
    if (!move || !caretAtEdge(el, move[2])) return;
    const target = { row: row + move[0], column: column + move[1] };
    if (target.row < 0 || target.row >= m.rows.length || target.column < 0 || target.column >= columns) return;
    event.preventDefault();
    if (event.shiftKey) selectRange({ row, column }, target);
    else focusCell(target, move[2] === "start" ? "end" : "start");
  };

  const onRangeKeyDown = (event: React.KeyboardEvent, sel: Selection) => {
    const m = modelRef.current;
    const key = event.key;
    if (key === "Escape") {
      event.preventDefault();
      setSelection(null);
      focusCell(sel.anchor, "end");
      return;
    }
    if ((key === "Delete" || key === "Backspace") && editable) {
      event.preventDefault();
      commit(clearRange(m, sel.range), { select: sel.range });
      return;
    }
    const steps: Record<string, [number, number]> = {
      ArrowUp: [-1, 0],
      ArrowDown: [1, 0],
      ArrowLeft: [0, -1],
      ArrowRight: [0, 1],
    };
    const step = steps[key];
    if (!step || event.ctrlKey || event.metaKey || event.altKey) return;
    event.preventDefault();
    const from = sel.extent ?? { row: sel.range.bottom, column: sel.range.right };
    const to = {
      row: Math.min(m.rows.length - 1, Math.max(0, from.row + step[0])),
      column: Math.min(columnCount(m) - 1, Math.max(0, from.column + step[1])),
    };
    if (event.shiftKey) selectRange(sel.anchor, to);
    else {
      setSelection(null);
      focusCell(to, "end");
    }
  };

  const onKeyDown = (event: React.KeyboardEvent<HTMLTableElement>) => {
    if (event.nativeEvent.isComposing) return;
    const el = cellOf(event.target);
    const sel = selectionRef.current;
    if (event.target === table.current && sel) {
      onRangeKeyDown(event, sel);
      return;
    }
    if (el && editable) onCellKeyDown(event, el);
  };

  // ----- clipboard -----

  const gridOf = (range: CellRange) => rangeCells(modelRef.current, range);

  const pasteGrid = useCallback(
    (range: CellRange, grid: string[][]) => {
      const placed = placeGrid(modelRef.current, range, grid);
      commit(placed.model, { select: placed.range });
      table.current?.focus({ preventScroll: true });
    },
    [commit],
  );

  const onCopy = (event: React.ClipboardEvent, cut: boolean) => {
    const sel = selectionRef.current;
    if (!sel || event.target !== table.current) return;
    event.preventDefault();
    event.stopPropagation();
    const grid = gridOf(sel.range);
    event.clipboardData.setData("text/plain", gridToTsv(grid));
    event.clipboardData.setData("text/html", gridToHtml(grid));
    if (cut && editable) commit(clearRange(modelRef.current, sel.range), { select: sel.range });
  };

  const onPaste = (event: React.ClipboardEvent<HTMLTableElement>) => {
    if (!editable) return;
    const data = event.clipboardData;
    const html = data.getData("text/html");
    const text = data.getData("text/plain");
    const sel = selectionRef.current;
    event.stopPropagation();
    if (sel && event.target === table.current) {
      event.preventDefault();
      const grid = parseHtmlGrid(html) ?? parseTsvGrid(text) ?? [[text]];
      pasteGrid(sel.range, grid);
      return;
    }
    const el = cellOf(event.target);
    if (!el) return;
    event.preventDefault();
    const fromHtml = parseHtmlGrid(html);
    const grid = fromHtml && (fromHtml.length > 1 || fromHtml[0].length > 1) ? fromHtml : parseTsvGrid(text);
    if (grid) {
      const cell = parseCell(el);
      pasteGrid({ top: cell.row, left: cell.column, bottom: cell.row, right: cell.column }, grid);
      return;
    }
    if (text && !editingCommand("insertText", text)) {
      document.getSelection()?.getRangeAt(0)?.insertNode(document.createTextNode(text));
      el.dispatchEvent(new InputEvent("input", { bubbles: true, inputType: "insertFromPaste" }));
    }
  };

  const menuCopy = (range: CellRange, cut: boolean) => {
    const grid = gridOf(range);
    const tsv = gridToTsv(grid);
    const intercept = (event: ClipboardEvent) => {
      event.preventDefault();
      event.stopImmediatePropagation();
      event.clipboardData?.setData("text/plain", tsv);
      event.clipboardData?.setData("text/html", gridToHtml(grid));
    };
    document.addEventListener("copy", intercept, true);
    const done = editingCommand("copy");
    document.removeEventListener("copy", intercept, true);
    const after = () => {
      if (cut && editable) commit(clearRange(modelRef.current, range), { select: range });
    };
    if (done) return after();
    Promise.resolve()
      .then(() => navigator.clipboard.writeText(tsv))
      .then(after, () => notify(t("editor:table.copyUnavailable")));
  };

  const menuPaste = (range: CellRange) => {
    Promise.resolve()
      .then(() => navigator.clipboard.readText())
      .then(
        (text) => pasteGrid(range, parseTsvGrid(text) ?? [[text]]),
        () => notify(t("editor:table.pasteUnavailable")),
      );
  };

  // ----- pointer in cells -----

  const onPointerDown = (event: React.PointerEvent<HTMLTableElement>) => {
    const el = cellOf(event.target);
    if (!el) return;
    if (event.button !== 0) return;
    const chip = editable ? pressedChip(el, event) : null;
    if (chip) {
      event.preventDefault();
      void editChip(el, chip);
      return;
    }
    const cell = parseCell(el);
    const sel = selectionRef.current;
    if (event.shiftKey && (focused.current || sel)) {
      event.preventDefault();
      selectRange(sel?.anchor ?? focused.current!, cell);
      return;
    }
    if (sel) setSelection(null);
    pressed.current = cell;
    const tableEl = table.current;
    let active = false;
    const onMove = (move: PointerEvent) => {
      if ((move.buttons & 1) === 0 || !pressed.current) return;
      const under = cellOf(document.elementFromPoint?.(move.clientX, move.clientY) ?? null);
      if (!under || !tableEl?.contains(under)) return;
      const at = parseCell(under);
      const start = pressed.current;
      if (!active && at.row === start.row && at.column === start.column) return;
      const current = selectionRef.current;
      if (current && current.extent.row === at.row && current.extent.column === at.column) return;
      if (!active) {
        active = true;
        setExtending(true);
      }
      selectRange(start, at);
    };
    const onUp = () => {
      window.removeEventListener("pointermove", onMove);
      window.removeEventListener("pointerup", onUp);
      window.removeEventListener("pointercancel", onUp);
      pressed.current = null;
      setExtending(false);
    };
    window.addEventListener("pointermove", onMove);
    window.addEventListener("pointerup", onUp);
    window.addEventListener("pointercancel", onUp);
  };

  const onContextMenu = (event: React.MouseEvent<HTMLTableElement>) => {
    const el = cellOf(event.target);
    if (!el || !editable) return;
    event.preventDefault();
    event.stopPropagation();
    const cell = parseCell(el);
    const sel = selectionRef.current;
    const range =
      sel && inRange(sel.range, cell.row, cell.column)
        ? sel.range
        : { top: cell.row, left: cell.column, bottom: cell.row, right: cell.column };
    setMenu({ kind: "cell", range, x: event.clientX, y: event.clientY });
  };

  const onFocus = (event: React.FocusEvent<HTMLTableElement>) => {
    const el = cellOf(event.target);
    if (el) focused.current = parseCell(el);
  };

  const onBlur = (event: React.FocusEvent<HTMLTableElement>) => {
    const el = cellOf(event.target);
    if (!el || isInlineFormulaEditing()) return;
    const text = typedCellText(el);
    if (new RegExp(inlineFormulaPattern.source).test(text) && !el.querySelector("[data-math]")) drawCell(el, text);
  };

  // ----- widths -----

  const fitColumns = useCallback(
    (left: number, right: number) => {
      const el = table.current;
      if (!el) return;
      const scale = viewScale(el);
      let next = modelRef.current;
      for (let column = left; column <= right; column++) {
        const widths: number[] = [];
        el.querySelectorAll<HTMLElement>(`[data-cell$=":${column}"]`).forEach((cellEl) => {
          const copy = cellEl.cloneNode(true) as HTMLElement;
          copy.removeAttribute("data-cell");
          Object.assign(copy.style, { position: "absolute", visibility: "hidden", whiteSpace: "nowrap", width: "auto", left: "0", top: "0" });
          cellEl.parentElement!.appendChild(copy);
          const style = getComputedStyle(cellEl);
          const spacing = (parseFloat(style.paddingLeft) || 0) + (parseFloat(style.paddingRight) || 0);
          const inner = layoutPx(scale, copy.getBoundingClientRect().width) - spacing;
          copy.remove();
          widths.push(Math.max(0, inner) + spacing);
        });
        next = setWidth(next, column, fittedWidth(widths));
      }
      if (next !== modelRef.current) commit(next);
    },
    [commit],
  );

  const onResizeDown = (event: React.PointerEvent<HTMLElement>, column: number) => {
    if (event.button !== 0 || !editable) return;
    event.preventDefault();
    event.stopPropagation();
    const now = event.timeStamp || performance.now();
    const last = lastResizePress.current;
    if (last && last.column === column && now - last.time < 400) {
      lastResizePress.current = null;
      fitColumns(column, column);
      return;
    }
    lastResizePress.current = { column, time: now };
    const target = event.currentTarget;
    capture(target, event.pointerId);
    const startX = event.clientX;
    const startWidth = columnWidth(modelRef.current, column);
    const scale = table.current ? viewScale(table.current).zoom : 1;
    let width = startWidth;
    const onMove = (move: PointerEvent) => {
      width = resizedWidth(startWidth, move.clientX - startX, scale);
      setLiveWidth((w) => (w && w.column === column && w.width === width ? w : { column, width }));
    };
    const onUp = () => {
      target.removeEventListener("pointermove", onMove);
      target.removeEventListener("pointerup", onUp);
      target.removeEventListener("pointercancel", onUp);
      setLiveWidth(null);
      if (width !== startWidth) commit(setWidth(modelRef.current, column, width));
    };
    target.addEventListener("pointermove", onMove);
    target.addEventListener("pointerup", onUp);
    target.addEventListener("pointercancel", onUp);
  };

  // ----- grips: move rows and columns, or open their menus -----

  const slotAt = (kind: "row" | "column", clientX: number, clientY: number): number => {
    const el = table.current;
    const g = geometry;
    if (!el || !g) return 0;
    const rect = el.getBoundingClientRect();
    const scale = viewScale(el);
    const edges = kind === "row" ? g.rows : g.columns;
    // The pointer is in screen pixels, the table's box in its client units.
    const at =
      kind === "row"
        ? (clientY - rect.top * scale.toScreen) / scale.zoom
        : (clientX - rect.left * scale.toScreen) / scale.zoom;
    let slot = 0;
    for (let i = 0; i + 1 < edges.length; i++) if ((edges[i] + edges[i + 1]) / 2 < at) slot++;
    return slot;
  };

  const wholeRange = (kind: "row" | "column", index: number): CellRange => {
    const m = modelRef.current;
    return kind === "row"
      ? { top: index, bottom: index, left: 0, right: columnCount(m) - 1 }
      : { top: 0, bottom: m.rows.length - 1, left: index, right: index };
  };

  const onGripDown = (event: React.PointerEvent<HTMLElement>, kind: "row" | "column", index: number) => {
    if (event.button !== 0 || !editable) return;
    event.preventDefault();
    event.stopPropagation();
    const target = event.currentTarget;
    capture(target, event.pointerId);
    const startX = event.clientX;
    const startY = event.clientY;
    let dragging = false;
    let slot: number | null = null;
    const onMove = (move: PointerEvent) => {
      if (!dragging && Math.hypot(move.clientX - startX, move.clientY - startY) < 4) return;
      dragging = true;
      slot = slotAt(kind, move.clientX, move.clientY);
      setDrag((d) => (d && d.kind === kind && d.from === index && d.slot === slot ? d : { kind, from: index, slot }));
    };
    const onUp = () => {
      target.removeEventListener("pointermove", onMove);
      target.removeEventListener("pointerup", onUp);
      target.removeEventListener("pointercancel", onUp);
      setDrag(null);
      const range = wholeRange(kind, index);
      if (!dragging) {
        const box = target.getBoundingClientRect();
        selectRange({ row: range.top, column: range.left }, { row: range.bottom, column: range.right });
        setMenu({ kind, range, x: box.left, y: box.bottom + 4 });
        return;
      }
      if (slot === null) return;
      const to = dropTarget(index, slot);
      if (to === index) return;
      const m = modelRef.current;
      const next = kind === "row" ? moveRow(m, index, to) : moveColumn(m, index, to);
      commit(next, { select: wholeRange(kind, to) });
      table.current?.focus({ preventScroll: true });
    };
    target.addEventListener("pointermove", onMove);
    target.addEventListener("pointerup", onUp);
    target.addEventListener("pointercancel", onUp);
  };

  const onGripMenu = (event: React.MouseEvent, kind: "row" | "column", index: number) => {
    event.preventDefault();
    event.stopPropagation();
    const range = wholeRange(kind, index);
    selectRange({ row: range.top, column: range.left }, { row: range.bottom, column: range.right });
    setMenu({ kind, range, x: event.clientX, y: event.clientY });
  };

  // ----- the menu -----

  const closeMenu = useCallback(() => setMenu(null), []);

  const menuItems = (target: MenuTarget): TableMenuItem[] => {
    const m = modelRef.current;
    const { range, kind } = target;
    const rows = range.bottom - range.top + 1;
    const columns = range.right - range.left + 1;
    const clipboard: TableMenuItem[] = [
      { id: "cut", label: t("editor:table.menu.cut"), hint: "Ctrl+X", disabled: !editable, run: () => menuCopy(range, true) },
      { id: "copy", label: t("editor:table.menu.copy"), hint: "Ctrl+C", run: () => menuCopy(range, false) },
      { id: "paste", label: t("editor:table.menu.paste"), hint: "Ctrl+V", disabled: !editable, run: () => menuPaste(range) },
    ];
    const rowItems: TableMenuItem[] = [
      {
        id: "insert-row-above",
        label: t("editor:table.menu.insertRowAbove"),
        run: () => commit(insertRow(m, range.top), { focus: { row: range.top, column: range.left } }),
      },
      {
        id: "insert-row-below",
        label: t("editor:table.menu.insertRowBelow"),
        run: () => commit(insertRow(m, range.bottom + 1), { focus: { row: range.bottom + 1, column: range.left } }),
      },
    ];
    const columnItems: TableMenuItem[] = [
      {
        id: "insert-column-left",
        label: t("editor:table.menu.insertColumnLeft"),
        run: () => commit(insertColumn(m, range.left), { focus: { row: range.top, column: range.left } }),
      },
      {
        id: "insert-column-right",
        label: t("editor:table.menu.insertColumnRight"),
        run: () => commit(insertColumn(m, range.right + 1), { focus: { row: range.top, column: range.right + 1 } }),
      },
    ];
    const alignItem = (align: Align, id: string, label: string): TableMenuItem => ({
      id,
      label: t(label),
      checked: alignedAll(m, range.left, range.right, align),
      run: () => commit(setAlign(m, range.left, range.right, align), { select: range }),
    });
    const formatItems: TableMenuItem[] = [
      { id: "fit", label: t("editor:table.menu.fitColumns", { count: columns }), run: () => fitColumns(range.left, range.right) },
      alignItem("left", "align-left", "editor:table.menu.alignLeft"),
      alignItem("center", "align-center", "editor:table.menu.alignCenter"),
      alignItem("right", "align-right", "editor:table.menu.alignRight"),
    ];
    const deleteRowsItem: TableMenuItem = {
      id: "delete-rows",
      label: t("editor:table.menu.deleteRows", { count: rows }),
      disabled: !canDeleteRows(m, range.top, range.bottom),
      run: () => commit(deleteRows(m, range.top, range.bottom), { select: null }),
    };
    const deleteColumnsItem: TableMenuItem = {
      id: "delete-columns",
      label: t("editor:table.menu.deleteColumns", { count: columns }),
      disabled: !canDeleteColumns(m, range.left, range.right),
      run: () => commit(deleteColumns(m, range.left, range.right), { select: null }),
    };
    if (kind === "row") {
      const index = range.top;
      const move = (to: number) => () => commit(moveRow(m, index, to), { select: wholeRange("row", to) });
      return [
        ...clipboard,
        "separator",
        ...rowItems,
        { id: "move-up", label: t("editor:table.menu.moveUp"), disabled: index === 0, run: move(index - 1) },
        { id: "move-down", label: t("editor:table.menu.moveDown"), disabled: index >= m.rows.length - 1, run: move(index + 1) },
        {
          id: "duplicate-row",
          label: t("editor:table.menu.duplicateRow"),
          run: () => commit(duplicateRow(m, index), { select: wholeRange("row", index + 1) }),
        },
        "separator",
        deleteRowsItem,
      ];
    }
    if (kind === "column") {
      const index = range.left;
      const move = (to: number) => () => commit(moveColumn(m, index, to), { select: wholeRange("column", to) });
      return [
        ...clipboard,
        "separator",
        ...columnItems,
        { id: "move-left", label: t("editor:table.menu.moveLeft"), disabled: index === 0, run: move(index - 1) },
        {
          id: "move-right",
          label: t("editor:table.menu.moveRight"),
          disabled: index >= columnCount(m) - 1,
          run: move(index + 1),
        },
        "separator",
        ...formatItems,
        "separator",
        deleteColumnsItem,
      ];
    }
    return [
      ...clipboard,
      "separator",
      ...rowItems,
      ...columnItems,
      "separator",
      ...formatItems,
      "separator",
      {
        id: "clear",
        label: t("editor:table.menu.clearCells", { count: rows * columns }),
        run: () => commit(clearRange(m, range), { select: range }),
      },
      deleteRowsItem,
      deleteColumnsItem,
    ];
  };

  // ----- drawing -----

  const columns = columnCount(model);
  const widthOf = (c: number) => (liveWidth && liveWidth.column === c ? liveWidth.width : columnWidth(model, c));
  const total = useMemo(() => {
    let sum = 0;
    for (let c = 0; c < columns; c++) sum += liveWidth && liveWidth.column === c ? liveWidth.width : columnWidth(model, c);
    return sum;
  }, [model, columns, liveWidth]);
  const range = selection?.range ?? null;
  const g = geometry;
  // The controls over the table are drawn again only when what they show
  // changes, not for each typed character of a large table; only the hovered
  // (or dragged) row and column have grips, and nothing is moved by a
  // transform, which would give each control a layer of its own to paint.
  const actions = useRef({ onGripDown, onGripMenu, onResizeDown });
  actions.current = { onGripDown, onGripMenu, onResizeDown };
  const overlay = useMemo(() => {
    if (!editable || !g) return null;
    const showGripsFor = (kind: "row" | "column", index: number) =>
      (hover && (kind === "row" ? hover.row : hover.column) === index) || (drag && drag.kind === kind && drag.from === index);
    const dropLine = drag && drag.slot !== null ? drag : null;
    const handleLine = handle;
    return (
      <div
        data-export-ignore=""
        className="pointer-events-none absolute"
        style={{ left: g.left, top: g.top, width: g.width, height: g.height }}
      >
        {g.rows.slice(0, -1).map((top, r) => (
          <button
            key={`ir${r}`}
            type="button"
            data-insert-row={r}
            title={t("editor:table.insertRow", { index: r + 1 })}
            aria-label={t("editor:table.insertRow", { index: r + 1 })}
            className="pointer-events-auto absolute -left-6 -mt-2 flex size-4 items-center justify-center rounded-full text-muted-foreground opacity-0 hover:bg-accent hover:opacity-100 focus-visible:opacity-100 group-hover/table:opacity-40"
            style={{ top }}
            onMouseEnter={() => setHandle({ kind: "row", index: r })}
            onMouseLeave={() => setHandle(null)}
            onClick={() => {
              setHandle(null);
              commit(insertRow(modelRef.current, r), { focus: { row: r, column: 0 } });
            }}
          >
            <PlusIcon className="size-3" />
          </button>
        ))}
        {g.columns.slice(0, -1).map((left, c) => (
          <button
            key={`ic${c}`}
            type="button"
            data-insert-column={c}
            title={t("editor:table.insertColumn", { index: c + 1 })}
            aria-label={t("editor:table.insertColumn", { index: c + 1 })}
            className="pointer-events-auto absolute -top-[18px] -ml-2 flex size-4 items-center justify-center rounded-full text-muted-foreground opacity-0 hover:bg-accent hover:opacity-100 focus-visible:opacity-100 group-hover/table:opacity-40"
            style={{ left }}
            onMouseEnter={() => setHandle({ kind: "column", index: c })}
            onMouseLeave={() => setHandle(null)}
            onClick={() => {
              setHandle(null);
              commit(insertColumn(modelRef.current, c), { focus: { row: 0, column: c } });
            }}
          >
            <PlusIcon className="size-3" />
          </button>
        ))}
        {g.columns.slice(0, -1).map((left, c) => showGripsFor("column", c) && (
          <button
            key={`gc${c}`}
            type="button"
            data-column-grip={c}
            title={`${t("editor:table.columnOptions", { index: c + 1 })} · ${t("editor:table.gripHint")}`}
            aria-label={t("editor:table.columnOptions", { index: c + 1 })}
            className="pointer-events-auto absolute top-0 -ml-3 -mt-1.5 flex h-3 w-6 cursor-grab items-center justify-center rounded bg-background text-muted-foreground shadow-sm hover:bg-accent"
            style={{ left: left + (g.columns[c + 1] - left) / 2, touchAction: "none" }}
            onPointerDown={(e) => actions.current.onGripDown(e, "column", c)}
            onContextMenu={(e) => actions.current.onGripMenu(e, "column", c)}
            onMouseEnter={() => setHover((h) => (h && h.column === c ? h : { row: 0, column: c }))}
          >
            <GripHorizontalIcon className="size-3" />
          </button>
        ))}
        {g.rows.slice(0, -1).map((top, r) => showGripsFor("row", r) && (
          <button
            key={`gr${r}`}
            type="button"
            data-row-grip={r}
            title={`${t("editor:table.rowOptions", { index: r + 1 })} · ${t("editor:table.gripHint")}`}
            aria-label={t("editor:table.rowOptions", { index: r + 1 })}
            className="pointer-events-auto absolute left-0 -ml-1.5 -mt-3 flex h-6 w-3 cursor-grab items-center justify-center rounded bg-background text-muted-foreground shadow-sm hover:bg-accent"
            style={{ top: top + (g.rows[r + 1] - top) / 2, touchAction: "none" }}
            onPointerDown={(e) => actions.current.onGripDown(e, "row", r)}
            onContextMenu={(e) => actions.current.onGripMenu(e, "row", r)}
            onMouseEnter={() => setHover((h) => (h && h.row === r ? h : { row: r, column: 0 }))}
          >
            <GripVerticalIcon className="size-3" />
          </button>
        ))}
        {g.columns.slice(1).map((right, c) => (
          <div
            key={`rs${c}`}
            role="separator"
            aria-orientation="vertical"
            data-resize-column={c}
            title={`${t("editor:table.resizeColumn", { index: c + 1 })} · ${t("editor:table.resizeHint")}`}
            aria-label={t("editor:table.resizeColumn", { index: c + 1 })}
            className="pointer-events-auto absolute top-0 -ml-1 h-full w-2 cursor-col-resize hover:bg-primary/30"
            style={{ left: right, touchAction: "none" }}
            onPointerDown={(e) => actions.current.onResizeDown(e, c)}
          />
        ))}
        {dropLine && (
          <div
            data-table-drop-line=""
            className="absolute bg-primary"
            style={
              dropLine.kind === "row"
                ? { left: 0, width: g.width, top: g.rows[dropLine.slot!] - 1, height: 2 }
                : { top: 0, height: g.height, left: g.columns[dropLine.slot!] - 1, width: 2 }
            }
          />
        )}
        {handleLine && (
          <div
            data-table-insert-line=""
            className="absolute bg-primary/70"
            style={
              handleLine.kind === "row"
                ? { left: 0, width: g.width, top: g.rows[handleLine.index] - 1, height: 2 }
                : { top: 0, height: g.height, left: g.columns[handleLine.index] - 1, width: 2 }
            }
          />
        )}
      </div>
    );
  }, [editable, g, hover, drag, handle, t, commit]);

  return (
    <div
      ref={root}
      data-table-editor=""
      data-cell-range={range ? "" : undefined}
      className="group/table relative my-1"
      onMouseLeave={() => setHover(null)}
    >
      {editable && (
        <div
          data-export-ignore=""
          className="mb-0.5 flex gap-1 pl-7 opacity-0 transition-opacity focus-within:opacity-100 group-hover/table:opacity-100"
        >
          {(["headerRow", "headerColumn"] as const).map((flag) => (
            <button
              key={flag}
              type="button"
              data-table-toggle={flag}
              aria-pressed={model[flag]}
              className={cn(
                "rounded px-1.5 py-0.5 text-xs text-muted-foreground hover:bg-accent",
                model[flag] && "bg-accent text-accent-foreground",
              )}
              onClick={() => commit({ ...modelRef.current, [flag]: !modelRef.current[flag] })}
            >
              {t(`editor:table.${flag}`)}
            </button>
          ))}
        </div>
      )}
      <div className="flex items-stretch">
        <div ref={scroller} data-table-scroller="" className="relative min-w-0 overflow-x-auto pb-1 pl-7 pr-1 pt-5">
          <table
            ref={table}
            tabIndex={-1}
            data-table-grid=""
            // Separate borders, each cell drawing its right and bottom one, and
            // cells that are not positioned: the engine lays out collapsed
            // borders, and paints positioned cells one by one, several times
            // slower in a large table, on every typed character.
            className={cn("border-separate border-spacing-0 outline-none", extending && "select-none [&_*]:select-none")}
            style={{ tableLayout: "fixed", width: total }}
            onInput={onInput}
            onKeyDown={onKeyDown}
            onCopy={(e) => onCopy(e, false)}
            onCut={(e) => onCopy(e, true)}
            onPaste={onPaste}
            onPointerDown={onPointerDown}
            onContextMenu={onContextMenu}
            onFocus={onFocus}
            onBlur={onBlur}
            onMouseOver={(event) => {
              const el = cellOf(event.target);
              if (!el) return;
              const cell = parseCell(el);
              setHover((h) => (h && h.row === cell.row && h.column === cell.column ? h : cell));
            }}
          >
            <colgroup>
              {Array.from({ length: columns }, (_, c) => (
                <col key={c} style={{ width: widthOf(c) }} />
              ))}
            </colgroup>
            <tbody>
              {model.rows.map((_, r) => (
                <TableRow
                  key={r}
                  cells={columns}
                  row={r}
                  model={model}
                  selection={range}
                  dimmed={!!drag && drag.kind === "row" && drag.from === r}
                  dimmedColumn={drag && drag.kind === "column" ? drag.from : null}
                  editable={editable}
                />
              ))}
            </tbody>
          </table>
          {overlay}
        </div>
        {editable && (
          <button
            type="button"
            data-export-ignore=""
            data-add-column=""
            title={t("editor:table.addColumn")}
            aria-label={t("editor:table.addColumn")}
            className="ml-0.5 mt-5 mb-1 flex w-5 shrink-0 items-center justify-center rounded text-muted-foreground opacity-0 hover:bg-accent focus-visible:opacity-100 group-hover/table:opacity-100"
            onClick={() => {
              const m = modelRef.current;
              commit(insertColumn(m, columnCount(m)), { focus: { row: 0, column: columnCount(m) } });
            }}
          >
            <PlusIcon className="size-3.5" />
          </button>
        )}
      </div>
      {editable && (
        <button
          type="button"
          data-export-ignore=""
          data-add-row=""
          className="ml-7 flex items-center gap-1 rounded px-1.5 py-0.5 text-xs text-muted-foreground opacity-0 hover:bg-accent focus-visible:opacity-100 group-hover/table:opacity-100"
          onClick={() => appendRow(0)}
        >
          <PlusIcon className="size-3" />
          {t("editor:table.addRow")}
        </button>
      )}
      {menu && <TableMenu x={menu.x} y={menu.y} items={menuItems(menu)} onClose={closeMenu} />}
    </div>
  );
}
