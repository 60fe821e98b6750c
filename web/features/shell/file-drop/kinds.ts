// What a dropped file is, and where over the window a drop lands.

export type FileKind = "pdf" | "page" | "image";

const IMAGE_EXTENSIONS = new Set(["png", "jpg", "jpeg", "gif", "webp", "svg", "avif", "bmp", "ico"]);
const IMPORTABLE_TYPES = new Set(["application/pdf", "text/markdown", "text/x-markdown", "text/plain"]);

export function fileKind(name: string, type = ""): FileKind | null {
  const lower = name.toLowerCase();
  if (type === "application/pdf" || lower.endsWith(".pdf")) return "pdf";
  if (lower.endsWith(".quorvane") || lower.endsWith(".md") || lower.endsWith(".markdown")) return "page";
  const dot = lower.lastIndexOf(".");
  const extension = dot >= 0 ? lower.slice(dot + 1) : "";
  if (type.startsWith("image/") || IMAGE_EXTENSIONS.has(extension)) return "image";
  return null;
}

const MEBIBYTE = 1_048_576;

/** The most an import of this file accepts, in bytes. */
export function importLimit(name: string, kind: "pdf" | "page"): number {
  if (kind === "pdf") return 512 * MEBIBYTE;
  return name.toLowerCase().endsWith(".quorvane") ? 1024 * MEBIBYTE : 25 * MEBIBYTE;
}

export type DropArea =
  | { area: "explorer"; parentId: string | null; explorer: Element | null; folderRow: Element | null; folderName: string | null }
  | { area: "editor"; editor: Element }
  | { area: "page" };

function escapeAttribute(value: string): string {
  return typeof CSS !== "undefined" && CSS.escape ? CSS.escape(value) : value.replace(/["\\]/g, "\\$&");
}

/** The area under `element`: a tree folder or the tree root, an editor, or the rest. */
export function dropArea(element: Element | null): DropArea {
  const folder = element?.closest("[data-file-drop-folder]") ?? null;
  const explorer = element?.closest("[data-file-drop-explorer]") ?? null;
  if (folder || explorer) {
    const parentId = folder?.getAttribute("data-file-drop-folder") || null;
    const root = explorer ?? folder?.closest("[data-file-drop-explorer]") ?? null;
    const folderRow = parentId
      ? (root ?? document).querySelector(`[data-file-drop-row="${escapeAttribute(parentId)}"]`)
      : null;
    return {
      area: "explorer",
      parentId,
      explorer: root,
      folderRow,
      folderName: folderRow?.getAttribute("data-file-drop-name") ?? null,
    };
  }
  const editor = element?.closest("[data-page-editor]") ?? null;
  if (editor) return { area: "editor", editor };
  return { area: "page" };
}

/** A drag of files from outside, as opposed to rows and blocks of this window. */
export function carriesFiles(types: readonly string[] | DOMStringList | undefined): boolean {
  if (!types) return false;
  const list = Array.from(types as ArrayLike<string>);
  return list.includes("Files") || list.includes("text/uri-list");
}

/** Every dragged file has a known type that no import takes. */
export function unsupportedDrag(items: readonly { kind: string; type: string }[], overEditor: boolean): boolean {
  const files = items.filter((i) => i.kind === "file");
  if (files.length === 0) return false;
  return files.every(
    (f) => f.type !== "" && !IMPORTABLE_TYPES.has(f.type) && !(overEditor && f.type.startsWith("image/")),
  );
}
