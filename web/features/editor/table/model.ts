// A table block's grid: its stored form (pipe-separated lines and a few
// attributes) and every operation on it, as pure functions over TableModel.

export type Align = "left" | "center" | "right";

export type TableModel = {
  rows: string[][];
  headerRow: boolean;
  headerColumn: boolean;
  /** Per column, a width in CSS pixels, or null for the default. */
  widths: (number | null)[];
  align: (Align | null)[];
};

/** A rectangle of cells, inclusive. */
export type CellRange = { top: number; left: number; bottom: number; right: number };
export type Cell = { row: number; column: number };

export const DEFAULT_WIDTH = 160;
export const MIN_WIDTH = 60;
export const MAX_FIT_WIDTH = 640;

const ALIGNS = new Set(["left", "center", "right"]);
const TABLE_KEYS = ["headerRow", "headerColumn", "widths", "align"];

export function encodeCell(text: string): string {
  return text
    .replace(/\r/g, "")
    .replace(/&/g, "&amp;")
    .replace(/\\/g, "&#92;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/\|/g, "\\|")
    .replace(/\n/g, "<br>");
}

const ENTITIES: Record<string, string> = { "&amp;": "&", "&lt;": "<", "&gt;": ">", "&#92;": "\\" };

// One pass over the entities, so that a stored "&amp;lt;" reads back as the
// text "&lt;" and not as "<".
export function decodeCell(stored: string): string {
  return stored
    .replace(/\\\|/g, "|")
    .replace(/<br\s*\/?>/gi, "\n")
    .replace(/&amp;|&lt;|&gt;|&#92;/g, (entity) => ENTITIES[entity]);
}

function splitLine(line: string): string[] {
  return line.split(/(?<!\\)\|/);
}

export function columnCount(model: Pick<TableModel, "rows">): number {
  return model.rows[0]?.length ?? 0;
}

function emptyRow(columns: number): string[] {
  return Array.from({ length: columns }, () => "");
}

/** The rows of a stored content; empty content is a 3 × 3 grid of empty cells. */
export function decodeTable(content: string): string[][] {
  if (content === "") return [emptyRow(3), emptyRow(3), emptyRow(3)];
  const rows = content.split("\n").map((line) => splitLine(line).map(decodeCell));
  const width = Math.max(1, ...rows.map((r) => r.length));
  return rows.map((r) => (r.length < width ? [...r, ...emptyRow(width - r.length)] : r));
}

// Rows are replaced, never changed in place, so a row's stored line can be
// kept with it: typing in a large table encodes one row per keystroke.
const encodedRows = new WeakMap<string[], string>();

export function encodeTable(rows: string[][]): string {
  return rows
    .map((row) => {
      let line = encodedRows.get(row);
      if (line === undefined) {
        line = row.map(encodeCell).join("|");
        encodedRows.set(row, line);
      }
      return line;
    })
    .join("\n");
}

function sizedList<T>(value: unknown, count: number, read: (v: unknown) => T | null): (T | null)[] {
  const list = Array.isArray(value) ? value : [];
  return Array.from({ length: count }, (_, i) => read(list[i]));
}

export function readWidth(value: unknown): number | null {
  return typeof value === "number" && Number.isFinite(value) && value >= MIN_WIDTH ? Math.round(value) : null;
}

function readAlign(value: unknown): Align | null {
  return typeof value === "string" && ALIGNS.has(value) ? (value as Align) : null;
}

/** The model of a block's content and attributes. */
export function readTable(content: string, attributes: Record<string, unknown>): TableModel {
  const rows = decodeTable(content);
  const columns = rows[0].length;
  return {
    rows,
    headerRow: attributes.headerRow !== false,
    headerColumn: attributes.headerColumn === true,
    widths: sizedList(attributes.widths, columns, readWidth),
    align: sizedList(attributes.align, columns, readAlign),
  };
}

/** The block's attributes with the table's keys written; its other keys stay as they were. */
export function writeTableAttributes(model: TableModel, attributes: Record<string, unknown>): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(attributes)) if (!TABLE_KEYS.includes(k)) out[k] = v;
  if (!model.headerRow) out.headerRow = false;
  if (model.headerColumn) out.headerColumn = true;
  if (model.widths.some((w) => w !== null)) out.widths = model.widths.map((w) => w ?? null);
  if (model.align.some((a) => a !== null)) out.align = model.align.map((a) => a ?? null);
  return out;
}

export function columnWidth(model: TableModel, column: number): number {
  return model.widths[column] ?? DEFAULT_WIDTH;
}

export function tableWidth(model: TableModel): number {
  let total = 0;
  for (let c = 0; c < columnCount(model); c++) total += columnWidth(model, c);
  return total;
}

export function normalizeRange(a: Cell, b: Cell): CellRange {
  return {
    top: Math.min(a.row, b.row),
    bottom: Math.max(a.row, b.row),
    left: Math.min(a.column, b.column),
    right: Math.max(a.column, b.column),
  };
}

export function inRange(range: CellRange | null, row: number, column: number): boolean {
  return !!range && row >= range.top && row <= range.bottom && column >= range.left && column <= range.right;
}

export function insertRow(model: TableModel, index: number): TableModel {
  const rows = [...model.rows];
  rows.splice(index, 0, emptyRow(columnCount(model)));
  return { ...model, rows };
}

export function insertColumn(model: TableModel, index: number): TableModel {
  return {
    ...model,
    rows: model.rows.map((r) => [...r.slice(0, index), "", ...r.slice(index)]),
    widths: [...model.widths.slice(0, index), null, ...model.widths.slice(index)],
    align: [...model.align.slice(0, index), null, ...model.align.slice(index)],
  };
}

/** Whether the rows top..bottom may go: never every row. */
export function canDeleteRows(model: TableModel, top: number, bottom: number): boolean {
  return bottom - top + 1 < model.rows.length;
}

export function canDeleteColumns(model: TableModel, left: number, right: number): boolean {
  return right - left + 1 < columnCount(model);
}

export function deleteRows(model: TableModel, top: number, bottom: number): TableModel {
  if (!canDeleteRows(model, top, bottom)) return model;
  return { ...model, rows: model.rows.filter((_, i) => i < top || i > bottom) };
}

export function deleteColumns(model: TableModel, left: number, right: number): TableModel {
  if (!canDeleteColumns(model, left, right)) return model;
  const keep = (_: unknown, i: number) => i < left || i > right;
  return {
    ...model,
    rows: model.rows.map((r) => r.filter(keep)),
    widths: model.widths.filter(keep),
    align: model.align.filter(keep),
  };
}

function moved<T>(list: T[], from: number, to: number): T[] {
  const out = [...list];
  const [item] = out.splice(from, 1);
  out.splice(to, 0, item);
  return out;
}

export function moveRow(model: TableModel, from: number, to: number): TableModel {
  if (from === to || to < 0 || to >= model.rows.length) return model;
  return { ...model, rows: moved(model.rows, from, to) };
}

/** A column moves with its width and alignment. */
export function moveColumn(model: TableModel, from: number, to: number): TableModel {
  if (from === to || to < 0 || to >= columnCount(model)) return model;
  return {
    ...model,
    rows: model.rows.map((r) => moved(r, from, to)),
    widths: moved(model.widths, from, to),
    align: moved(model.align, from, to),
  };
}

/** The target index of a drag released at `slot` (rows or columns whose middle lies before the pointer). */
export function dropTarget(from: number, slot: number): number {
  return slot > from ? slot - 1 : slot;
}

export function duplicateRow(model: TableModel, index: number): TableModel {
  const rows = [...model.rows];
  rows.splice(index + 1, 0, [...model.rows[index]]);
  return { ...model, rows };
}

export function clearRange(model: TableModel, range: CellRange): TableModel {
  return {
    ...model,
    rows: model.rows.map((r, i) => r.map((text, c) => (inRange(range, i, c) ? "" : text))),
  };
}

export function setCell(model: TableModel, row: number, column: number, text: string): TableModel {
  if (model.rows[row]?.[column] === text) return model;
  const rows = [...model.rows];
  rows[row] = [...rows[row]];
  rows[row][column] = text;
  return { ...model, rows };
}

export function setAlign(model: TableModel, left: number, right: number, align: Align): TableModel {
  return { ...model, align: model.align.map((a, c) => (c >= left && c <= right ? align : a)) };
}

/** Whether every column of left..right has `align` (left counts an unset column too). */
export function alignedAll(model: TableModel, left: number, right: number, align: Align): boolean {
  for (let c = left; c <= right; c++) {
    const a = model.align[c] ?? null;
    if (align === "left" ? a !== null && a !== "left" : a !== align) return false;
  }
  return true;
}

export function setWidth(model: TableModel, column: number, width: number): TableModel {
  return { ...model, widths: model.widths.map((w, c) => (c === column ? width : w)) };
}

/** A dragged width: the start width plus the pointer's movement in layout pixels, at least 60. */
export function resizedWidth(startWidth: number, movedScreenPx: number, zoom: number): number {
  return Math.max(MIN_WIDTH, Math.round(startWidth + movedScreenPx / (zoom || 1)));
}

/** A fitted width from the cells' one-line widths (inner spacing included). */
export function fittedWidth(contentWidths: number[]): number {
  const widest = contentWidths.length ? Math.max(...contentWidths) : 0;
  return Math.min(MAX_FIT_WIDTH, Math.max(MIN_WIDTH, Math.ceil(widest + 4)));
}

function padded(grid: string[][]): string[][] {
  const width = Math.max(0, ...grid.map((r) => r.length));
  return grid.map((r) => (r.length < width ? [...r, ...emptyRow(width - r.length)] : r));
}

/**
 * A pasted grid placed at a range: one cell onto several fills them all;
 * otherwise the grid is written from the range's top-left cell, the table
 * growing as needed. Gives the model and the pasted area.
 */
export function placeGrid(model: TableModel, range: CellRange, grid: string[][]): { model: TableModel; range: CellRange } {
  const cells = padded(grid);
  const single = cells.length === 1 && cells[0].length === 1;
  const several = range.bottom > range.top || range.right > range.left;
  if (single && several) {
    const value = cells[0][0];
    const rows = model.rows.map((r, i) => r.map((text, c) => (inRange(range, i, c) ? value : text)));
    return { model: { ...model, rows }, range };
  }
  let next = model;
  const needRows = range.top + cells.length;
  const needColumns = range.left + (cells[0]?.length ?? 0);
  while (columnCount(next) < needColumns) next = insertColumn(next, columnCount(next));
  while (next.rows.length < needRows) next = insertRow(next, next.rows.length);
  const rows = next.rows.map((r) => [...r]);
  cells.forEach((line, i) => line.forEach((value, c) => (rows[range.top + i][range.left + c] = value)));
  return {
    model: { ...next, rows },
    range: { top: range.top, left: range.left, bottom: needRows - 1, right: needColumns - 1 },
  };
}

export function rangeCells(model: TableModel, range: CellRange): string[][] {
  return model.rows.slice(range.top, range.bottom + 1).map((r) => r.slice(range.left, range.right + 1));
}
