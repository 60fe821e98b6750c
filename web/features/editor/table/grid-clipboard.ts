// Grids on the clipboard, as spreadsheets write and read them: tab-separated
// text and HTML tables. Pasted HTML is read in an inert document and only
// its text is kept.

function tsvField(text: string): string {
  return /[\t\n"]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

export function gridToTsv(grid: string[][]): string {
  return grid.map((row) => row.map(tsvField).join("\t")).join("\n");
}

function escapeCell(text: string): string {
  return text
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/"/g, "&quot;")
    .replace(/\n/g, "<br>");
}

export function gridToHtml(grid: string[][]): string {
  const rows = grid.map((row) => `<tr>${row.map((cell) => `<td>${escapeCell(cell)}</td>`).join("")}</tr>`).join("");
  return `<table>${rows}</table>`;
}

function rectangular(grid: string[][]): string[][] {
  const width = Math.max(0, ...grid.map((r) => r.length));
  return grid.map((r) => (r.length < width ? [...r, ...Array.from({ length: width - r.length }, () => "")] : r));
}

function textWithBreaks(node: Element): string {
  const copy = node.cloneNode(true) as Element;
  copy.querySelectorAll("br").forEach((br) => br.replaceWith("\n"));
  return (copy.textContent ?? "").replace(/\u00a0/g, " ");
}

function cellText(cell: Element): string {
  const paragraphs = Array.from(cell.querySelectorAll("p"));
  if (paragraphs.length > 1) return paragraphs.map((p) => textWithBreaks(p).trim()).join("\n");
  return textWithBreaks(cell).trim();
}

/** The first table of an HTML text as a grid of texts, or null without a table or with only empty rows. */
export function parseHtmlGrid(html: string): string[][] | null {
  if (!/<table[\s>]/i.test(html)) return null;
  const doc = new DOMParser().parseFromString(html, "text/html");
  doc.querySelectorAll("script, style, template").forEach((n) => n.remove());
  const table = doc.querySelector("table");
  if (!table) return null;
  const rows = Array.from(table.querySelectorAll("tr"))
    .filter((tr) => tr.closest("table") === table)
    .map((tr) => Array.from(tr.children).filter((c) => c.tagName === "TD" || c.tagName === "TH").map(cellText));
  const kept = rows.filter((r) => r.length > 0);
  if (kept.length === 0 || kept.every((r) => r.every((c) => c === ""))) return null;
  return rectangular(kept);
}

/** Tab-separated text as a grid, or null when it holds no tab. */
export function parseTsvGrid(text: string): string[][] | null {
  if (!text.includes("\t")) return null;
  let source = text.replace(/\r\n?/g, "\n");
  if (source.endsWith("\n")) source = source.slice(0, -1);
  const rows: string[][] = [];
  let row: string[] = [];
  let i = 0;
  for (;;) {
    let field = "";
    if (source[i] === '"') {
      i++;
      while (i < source.length) {
        if (source[i] === '"') {
          if (source[i + 1] === '"') {
            field += '"';
            i += 2;
            continue;
          }
          i++;
          break;
        }
        field += source[i++];
      }
    }
    while (i < source.length && source[i] !== "\t" && source[i] !== "\n") field += source[i++];
    row.push(field);
    if (i >= source.length) break;
    if (source[i] === "\n") {
      rows.push(row);
      row = [];
    }
    i++;
  }
  rows.push(row);
  return rectangular(rows);
}
