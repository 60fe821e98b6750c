// Pictures of text pages: the native image commands, turning a clipboard or
// drag transfer into image sources, and placing new image blocks.
import { invokeCommand } from "@/lib/invoke";
import { checkImportSize } from "@/lib/import-size";
import { trackWrite } from "@/lib/pending-writes";
import type { ContentBlock } from "../blocks/editor-document";
import { makeBlock } from "../selection/operations";

export const IMAGE_EXTENSIONS: Readonly<Record<string, string>> = {
  png: "image/png",
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  gif: "image/gif",
  webp: "image/webp",
  svg: "image/svg+xml",
  avif: "image/avif",
  bmp: "image/bmp",
  ico: "image/x-icon",
};
export const IMAGE_ACCEPT = ["image/*", ...Object.keys(IMAGE_EXTENSIONS).map((e) => "." + e)].join(",");
export const IMAGE_IMPORT_LIMIT_BYTES = 52_428_800;

/** A file or unnamed binary object, or an address (http, https, file, or a vault path). */
export type ImageSource = Blob | string;
export type StoredImage = { assetId: string; path: string };

function extensionOf(path: string): string {
  const bare = path.split(/[?#]/, 1)[0];
  const dot = bare.lastIndexOf(".");
  return dot < 0 || dot < bare.lastIndexOf("/") ? "" : bare.slice(dot + 1).toLowerCase();
}

export function imageMimeOf(path: string): string | null {
  return IMAGE_EXTENSIONS[extensionOf(path)] ?? null;
}

export async function importImageBytes(pageId: string, file: Blob, name: string): Promise<StoredImage> {
  checkImportSize(file, name, IMAGE_IMPORT_LIMIT_BYTES);
  const bytes = await blobBytes(file);
  return trackWrite(
    invokeCommand<StoredImage>("import_image_bytes", bytes, {
      headers: { "x-page-id": encodeURIComponent(pageId), "x-file-name": encodeURIComponent(name) },
    }),
  );
}

/** A blob's bytes, through a reader where the blob has no arrayBuffer of its own. */
export function blobBytes(blob: Blob): Promise<Uint8Array> {
  if (typeof blob.arrayBuffer === "function") return blob.arrayBuffer().then((b) => new Uint8Array(b));
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(new Uint8Array(reader.result as ArrayBuffer));
    reader.onerror = () => reject(reader.error);
    reader.readAsArrayBuffer(blob);
  });
}

export function importImageFile(pageId: string, sourcePath: string): Promise<StoredImage> {
  return trackWrite(invokeCommand<StoredImage>("import_image_file", { pageId, sourcePath }));
}

export async function readVaultImage(pageId: string, path: string): Promise<Uint8Array> {
  const answer = await invokeCommand<unknown>("read_vault_image", { pageId, path });
  if (answer instanceof Uint8Array) return answer;
  if (answer instanceof ArrayBuffer) return new Uint8Array(answer);
  if (ArrayBuffer.isView(answer)) return new Uint8Array(answer.buffer, answer.byteOffset, answer.byteLength);
  if (Array.isArray(answer)) return Uint8Array.from(answer as number[]);
  throw new Error("read_vault_image answered no bytes");
}

const vaultUrls = new Map<string, Promise<string>>();

/** One object URL per page and path for the whole window; a failed read is tried again next time. */
export function vaultImageUrl(pageId: string, path: string): Promise<string> {
  const key = `${pageId}\n${path}`;
  let found = vaultUrls.get(key);
  if (!found) {
    found = readVaultImage(pageId, path).then((bytes) => {
      const type = imageMimeOf(path) ?? "application/octet-stream";
      return URL.createObjectURL(new Blob([bytes as BlobPart], { type }));
    });
    found.catch(() => vaultUrls.delete(key));
    vaultUrls.set(key, found);
  }
  return found;
}

export function forgetVaultImagesForTests(): void {
  vaultUrls.clear();
}

function decodeDataUrl(src: string): Blob | null {
  const match = /^data:([^,]*),(.*)$/s.exec(src);
  if (!match) return null;
  const meta = match[1];
  const type = meta.split(";", 1)[0];
  if (!type.startsWith("image/")) return null;
  try {
    if (/;base64$/i.test(meta)) {
      const text = atob(match[2].replace(/\s+/g, ""));
      const bytes = Uint8Array.from(text, (c) => c.charCodeAt(0));
      return new Blob([bytes], { type });
    }
    const text = decodeURIComponent(match[2]);
    return new Blob([new TextEncoder().encode(text)], { type });
  } catch {
    return null;
  }
}

export type TransferLike = {
  files?: ArrayLike<File> | null;
  getData: (type: string) => string;
};

/**
 * The pictures a clipboard or drag transfer carries. `file:` addresses come only
 * from the transfer's files and URI list: one in pasted HTML or plain text could
 * point the import at any file of the machine.
 */
export function imageSourcesFromTransfer(transfer: TransferLike): ImageSource[] {
  const files = Array.from(transfer.files ?? []).filter((f) => f.type.startsWith("image/") || imageMimeOf(f.name) !== null);
  if (files.length > 0) return files;

  const html = transfer.getData("text/html");
  if (html && /<img[\s>]/i.test(html)) {
    const doc = new DOMParser().parseFromString(html, "text/html");
    const out: ImageSource[] = [];
    for (const img of doc.querySelectorAll("img")) {
      const src = (img.getAttribute("src") ?? "").trim();
      if (/^https?:\/\//i.test(src)) out.push(src);
      else if (/^data:/i.test(src)) {
        const blob = decodeDataUrl(src);
        if (blob) out.push(blob);
      }
    }
    if (out.length > 0) return out;
  }

  const seen = new Set<string>();
  const out: string[] = [];
  const take = (line: string, schemes: RegExp) => {
    const s = line.trim();
    if (!s || s.startsWith("#") || !schemes.test(s) || seen.has(s) || imageMimeOf(s) === null) return;
    seen.add(s);
    out.push(s);
  };
  for (const line of (transfer.getData("text/uri-list") ?? "").split(/\r?\n/)) take(line, /^(https?|file):/i);
  // Plain text may only name web pictures; a file address there is dropped.
  for (const line of (transfer.getData("text/plain") ?? "").split(/\r?\n/)) take(line, /^https?:\/\//i);
  return out;
}

/** The file-system path of a file URL (a leading slash before a drive letter goes). */
export function filePathOf(url: string): string {
  let path = decodeURIComponent(url.replace(/^file:\/\/[^/]*/i, ""));
  if (/^\/[A-Za-z]:/.test(path)) path = path.slice(1);
  return path;
}

/** Stores every source; the first failure stops the whole batch. */
export async function storeImageSources(pageId: string, sources: readonly ImageSource[]): Promise<string[]> {
  const paths: string[] = [];
  for (const source of sources) {
    if (typeof source !== "string") {
      const name = source instanceof File ? source.name : "";
      paths.push((await importImageBytes(pageId, source, name)).path);
    } else if (/^file:/i.test(source)) {
      paths.push((await importImageFile(pageId, filePathOf(source))).path);
    } else paths.push(source);
  }
  return paths;
}

function attributesOf(block: ContentBlock): Record<string, unknown> {
  try {
    const v = JSON.parse(block.attributes || "{}");
    return v && typeof v === "object" ? v : {};
  } catch {
    return {};
  }
}

/** The list with one image block per url: replacing an empty target, else after it, else at the end. */
export function placeImageBlocks(
  blocks: readonly ContentBlock[],
  targetId: string | null,
  urls: readonly string[],
  pageId: string,
  anchor?: unknown,
): { blocks: ContentBlock[]; ids: string[] } {
  const created = urls.map((url) => makeBlock(pageId, "image", "", JSON.stringify(anchor === undefined ? { url } : { url, audioAnchor: anchor })));
  const next = [...blocks];
  const index = targetId === null ? -1 : next.findIndex((b) => b.id === targetId);
  if (index < 0) next.push(...created);
  else {
    const target = next[index];
    const empty =
      (target.blockType === "paragraph" && target.content === "") || (target.blockType === "image" && !attributesOf(target).url);
    next.splice(empty ? index : index + 1, empty ? 1 : 0, ...created);
  }
  return { blocks: next.map((b, i) => (b.sortOrder === i ? b : { ...b, sortOrder: i })), ids: created.map((b) => b.id) };
}
