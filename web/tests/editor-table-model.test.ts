import { describe, expect, it } from "vitest";
import { gridToHtml, gridToTsv, parseHtmlGrid, parseTsvGrid } from "@/features/editor/table/grid-clipboard";
import {
  alignedAll,
  canDeleteRows,
  decodeTable,
  deleteRows,
  dropTarget,
  encodeCell,
  encodeTable,
  fittedWidth,
  insertColumn,
  moveColumn,
  moveRow,
  placeGrid,
  readTable,
  resizedWidth,
  setAlign,
  writeTableAttributes,
  type TableModel,
} from "@/features/editor/table/model";

const model = (rows: string[][], extra: Partial<TableModel> = {}): TableModel => ({
  rows,
  headerRow: true,
  headerColumn: false,
  widths: rows[0].map(() => null),
  align: rows[0].map(() => null),
  ...extra,
});

const grid = (n: number, m: number) => Array.from({ length: n }, (_, r) => Array.from({ length: m }, (_, c) => `${r}${c}`));

describe("the stored form of a table", () => {
  it.each([
    ["a pipe, a backslash and a line break round trip", [["a|b\\c\nd", "x"]], "a\\|b&#92;c<br>d|x"],
    ["markup is kept as text", [["<img src=x>", "&lt;"]], "&lt;img src=x&gt;|&amp;lt;"],
    ["carriage returns go", [["a\r\nb"]], "a<br>b"],
  ])("%s", (_, rows, stored) => {
    expect(encodeTable(rows)).toBe(stored);
    expect(decodeTable(stored)).toEqual(rows.map((r) => r.map((c) => c.replace(/\r/g, ""))));
  });

  it.each([
    ["an escaped pipe stays in its cell", "x|y\\|z", [["x", "y|z"]]],
    ["ragged rows are padded", "a\nb|c|d", [["a", "", ""], ["b", "c", "d"]]],
    ["empty content is 3 × 3", "", grid(3, 3).map((r) => r.map(() => ""))],
    ["every line break form", "a<BR/>b<br />c", [["a\nb\nc"]]],
    ["a stored picture reads as its text", "&lt;img src=x&gt;", [["<img src=x>"]]],
  ])("%s", (_, stored, rows) => {
    expect(decodeTable(stored)).toEqual(rows);
  });

  it("encodes the characters in the order that reads back", () => {
    expect(encodeCell("&\\<>|\n")).toBe("&amp;&#92;&lt;&gt;\\|<br>");
  });
});

describe("the table's attributes", () => {
  it.each([
    ["a width under 60 is none, 60.4 is 60", { widths: [40, 60.4, "80", null] }, { widths: [null, 60, null] }],
    ["only the three alignments count", { align: ["center", "middle", "right"] }, { align: ["center", null, "right"] }],
    ["header row on by default, header column off", {}, { headerRow: true, headerColumn: false }],
    ["header row off, header column on", { headerRow: false, headerColumn: true }, { headerRow: false, headerColumn: true }],
  ])("%s", (_, attributes, expected) => {
    expect(readTable("a|b|c", attributes)).toMatchObject(expected);
  });

  it("writes only what differs from the defaults and keeps the block's other keys", () => {
    const m = readTable("a|b", { audioAnchor: 5, headerRow: false, widths: [100, null] });
    expect(writeTableAttributes(m, { audioAnchor: 5, headerRow: false })).toEqual({ audioAnchor: 5, headerRow: false, widths: [100, null] });
    const on = { ...m, headerRow: true, widths: [null, null], align: [null, "right" as const] };
    expect(writeTableAttributes(on, { audioAnchor: 5, headerRow: false, widths: [1] })).toEqual({ audioAnchor: 5, align: [null, "right"] });
    expect(writeTableAttributes({ ...on, headerColumn: true, align: [null, null] }, {})).toEqual({ headerColumn: true });
  });
});

describe("rows and columns", () => {
  it("moves a column with its width and alignment", () => {
    const m = model(grid(2, 3), { widths: [100, null, 200], align: ["right", null, null] });
    const moved = moveColumn(m, 0, 2);
    expect(moved.rows[0]).toEqual(["01", "02", "00"]);
    expect(moved.widths).toEqual([null, 200, 100]);
    expect(moved.align).toEqual([null, null, "right"]);
    expect(moveRow(m, 1, 0).rows[0]).toEqual(["10", "11", "12"]);
  });

  it("inserts a column with no width or alignment of its own", () => {
    const m = insertColumn(model(grid(1, 2), { widths: [90, 80], align: ["center", null] }), 1);
    expect(m).toMatchObject({ rows: [["00", "", "01"]], widths: [90, null, 80], align: ["center", null, null] });
  });

  it("never deletes every row", () => {
    const m = model(grid(3, 2));
    expect(canDeleteRows(m, 0, 2)).toBe(false);
    expect(deleteRows(m, 0, 2)).toBe(m);
    expect(deleteRows(m, 0, 1).rows).toEqual([["20", "21"]]);
  });

  it("drops a dragged row at the slot, less one after itself", () => {
    expect([dropTarget(1, 0), dropTarget(1, 1), dropTarget(1, 2), dropTarget(1, 3)]).toEqual([0, 1, 1, 2]);
  });

  it("marks an alignment when every column of the range has it, left also when unset", () => {
    const m = setAlign(model(grid(1, 3)), 1, 1, "center");
    expect([alignedAll(m, 0, 0, "left"), alignedAll(m, 0, 1, "left"), alignedAll(m, 1, 1, "center")]).toEqual([true, false, true]);
  });
});

describe("widths", () => {
  it.each([
    [160, 80, 1, 240],
    [160, 80, 2, 200],
    [100, -90, 1, 60],
  ])("from %d, %d screen px at zoom %d give %d", (start, moved, zoom, width) => {
    expect(resizedWidth(start, moved, zoom)).toBe(width);
  });

  it("fits between 60 and 640", () => {
    expect([fittedWidth([10]), fittedWidth([100.2, 90]), fittedWidth([2000])]).toEqual([60, 105, 640]);
  });
});

describe("placing a pasted grid", () => {
  it("grows a 3 × 3 table to 4 × 4 for 2 × 2 at its last cell, and selects the pasted area", () => {
    const placed = placeGrid(model(grid(3, 3)), { top: 2, left: 2, bottom: 2, right: 2 }, [["a", "b"], ["c", "d"]]);
    expect(placed.model.rows).toEqual([
      ["00", "01", "02", ""],
      ["10", "11", "12", ""],
      ["20", "21", "a", "b"],
      ["", "", "c", "d"],
    ]);
    expect(placed.model.widths).toHaveLength(4);
    expect(placed.range).toEqual({ top: 2, left: 2, bottom: 3, right: 3 });
  });

  it("fills every cell of a 2 × 3 range with one value", () => {
    const placed = placeGrid(model(grid(3, 3)), { top: 0, left: 0, bottom: 1, right: 2 }, [["v"]]);
    expect(placed.model.rows.flat().filter((c) => c === "v")).toHaveLength(6);
    expect(placed.range).toEqual({ top: 0, left: 0, bottom: 1, right: 2 });
  });
});

describe("grids on the clipboard", () => {
  it.each([
    ["plain cells", [["a", "b"], ["c", "d"]], "a\tb\nc\td"],
    ["a tab, a line feed and a quote are quoted", [['x\ty', 'l\nf', 'say "hi"']], '"x\ty"\t"l\nf"\t"say ""hi"""'],
  ])("TSV of %s", (_, cells, tsv) => {
    expect(gridToTsv(cells)).toBe(tsv);
    expect(parseTsvGrid(`${tsv}\r\n`)).toEqual(cells);
  });

  it("reads TSV only with a tab, pads ragged rows and appends what follows a closing quote", () => {
    expect(parseTsvGrid("no tab here")).toBeNull();
    expect(parseTsvGrid("a\tb\r\nc")).toEqual([["a", "b"], ["c", ""]]);
    expect(parseTsvGrid('"a"b\tc')).toEqual([["ab", "c"]]);
  });

  it("writes an HTML table with escaped cells and line breaks", () => {
    expect(gridToHtml([['<b>&"', "a\nb"]])).toBe("<table><tr><td>&lt;b&gt;&amp;&quot;</td><td>a<br>b</td></tr></table>");
  });

  it.each([
    ["two paragraphs and a non-breaking space", "<table><tr><td><p> one&nbsp;a </p><p>two</p></td><td>x&nbsp;y</td></tr></table>", [["one a\ntwo", "x y"]]],
    ["a line break and header cells", "<table><tr><th>h</th><th>i</th></tr><tr><td>a<br>b</td></tr></table>", [["h", "i"], ["a\nb", ""]]],
    ["no table", "<p>a</p>", null],
    ["only empty rows", "<table><tr><td> </td></tr></table>", null],
  ])("HTML with %s", (_, html, cells) => {
    expect(parseHtmlGrid(html)).toEqual(cells);
  });

  it("reads pasted HTML inertly: nothing of it runs or becomes markup", () => {
    const html = '<table><tr><td><img src=x onerror="window.__pasted=1">a<script>window.__pasted=2</script></td></tr></table>';
    expect(parseHtmlGrid(html)).toEqual([["a"]]);
    expect((window as { __pasted?: number }).__pasted).toBeUndefined();
  });
});
