// The element library's commands, its window-wide list, and the registries
// that say where an element may go.
import { invokeBytes, invokeCommand } from "@/lib/invoke";
import { checkImportSize } from "@/lib/import-size";
import { trackWrite } from "@/lib/pending-writes";
import { t } from "@/lib/i18n";
import type { InkStrokeRecord } from "../client";
import { canvasFrame } from "../input/pointer";

export const LIBRARY_ELEMENT_TYPE = "application/x-quorvane-library-element";
export const LIBRARY_IMAGE_LIMIT_BYTES = 52_428_800;

export type LibraryStroke = Pick<InkStrokeRecord, "tool" | "color" | "width" | "points"> & Partial<Pick<InkStrokeRecord, "pen" | "penModel" | "penSharpness" | "penPressure" | "ribbon" | "audioAnchor">>;
export type LibraryElement = { id: string; name: string; kind: "ink" | "image"; width: number; height: number; strokes?: LibraryStroke[] };
export type InsertedElement = { kind: "image"; path: string } | { kind: "ink"; strokes: LibraryStroke[] };

/** A drawing surface an element can go on, published by each ink canvas while it draws. */
export type LibrarySurface = { canvas: HTMLCanvasElement; pageId: string; width: number; height: number; insertInk: (strokes: InkStrokeRecord[], x: number, y: number) => void };
export const librarySurfaces = new Set<LibrarySurface>();

function tracked<T>(p: Promise<T>): Promise<T> {
  trackWrite(p);
  return p;
}

export function saveLibraryInk(pageId: string, name: string, strokes: readonly InkStrokeRecord[]): Promise<LibraryElement> {
  const sent = strokes.map((s) => {
    const out: Record<string, unknown> = { tool: s.tool, color: s.color, width: s.width, points: [...s.points] };
    if (s.pen) out.pen = s.pen;
    if (s.penModel !== null && s.penModel !== undefined) out.penModel = s.penModel;
    if (s.penSharpness !== null && s.penSharpness !== undefined) out.penSharpness = s.penSharpness;
    if (s.penPressure !== null && s.penPressure !== undefined) out.penPressure = s.penPressure;
    if (s.ribbon) out.ribbon = s.ribbon;
    if (s.audioAnchor !== undefined && s.audioAnchor !== null) out.audioAnchor = s.audioAnchor;
    return out;
  });
  return tracked(invokeCommand<LibraryElement>("save_library_ink", { pageId, name, strokes: sent }));
}

export async function saveLibraryImage(pageId: string, file: Blob, name: string, width: number, height: number): Promise<LibraryElement> {
  checkImportSize(file, name, LIBRARY_IMAGE_LIMIT_BYTES);
  const bytes = new Uint8Array(await file.arrayBuffer());
  const whole = (v: number) => (Number.isFinite(v) && v > 0 ? Math.round(v) : 0);
  return tracked(
    invokeCommand<LibraryElement>("save_library_image", bytes, {
      headers: { "x-page-id": encodeURIComponent(pageId), "x-name": encodeURIComponent(name), "x-width": String(whole(width)), "x-height": String(whole(height)) },
    }),
  );
}

export function listLibraryElements(): Promise<LibraryElement[]> {
  return invokeCommand<LibraryElement[]>("list_library_elements");
}

export function readLibraryImage(id: string): Promise<Uint8Array> {
  return invokeBytes("read_library_image", { id });
}

export function insertLibraryElement(id: string, pageId: string): Promise<InsertedElement> {
  return tracked(invokeCommand<InsertedElement>("insert_library_element", { id, pageId }));
}

export function renameLibraryElement(id: string, name: string): Promise<void> {
  return tracked(invokeCommand<void>("rename_library_element", { id, name }));
}

export function deleteLibraryElement(id: string): Promise<void> {
  return tracked(invokeCommand<void>("delete_library_element", { id }));
}

// ---- the cached list -------------------------------------------------------

let elements: LibraryElement[] | null = null;
const listeners = new Set<() => void>();

export function libraryElements(): LibraryElement[] | null {
  return elements;
}

export function subscribeLibrary(fn: () => void): () => void {
  listeners.add(fn);
  return () => {
    listeners.delete(fn);
  };
}

export async function refreshLibrary(): Promise<void> {
  const list = await listLibraryElements();
  elements = Array.isArray(list) ? list : [];
  for (const fn of [...listeners]) fn();
}

export function resetLibraryCache(): void {
  elements = null;
}

// ---- where elements go -----------------------------------------------------

/** Adds an image block for a stored picture after the last block at or above clientY. */
export type ImageInserter = (path: string, clientY: number) => void | Promise<void>;
export const imageInserters = new Map<string, ImageInserter>();

export function registerImageInserter(pageId: string, insert: ImageInserter): () => void {
  imageInserters.set(pageId, insert);
  return () => {
    if (imageInserters.get(pageId) === insert) imageInserters.delete(pageId);
  };
}

export function librarySurfaceAt(clientX: number, clientY: number): LibrarySurface | null {
  const under = typeof document.elementsFromPoint === "function" ? document.elementsFromPoint(clientX, clientY) : [];
  for (const element of under) for (const s of librarySurfaces) if (s.canvas === element) return s;
  return null;
}

type Box = { left: number; top: number; right: number; bottom: number };

function scrollBox(canvas: Element): Box {
  for (let e = canvas.parentElement; e; e = e.parentElement) {
    const style = getComputedStyle(e);
    if (/(auto|scroll)/.test(style.overflowY + style.overflowX) && e !== document.body && e !== document.documentElement) {
      const r = e.getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
    }
  }
  return { left: 0, top: 0, right: window.innerWidth, bottom: window.innerHeight };
}

/** The surface with the largest visible area and the centre of that area; null when none shows. */
export function largestVisibleSurface(surfaces: Iterable<LibrarySurface> = librarySurfaces): { surface: LibrarySurface; clientX: number; clientY: number } | null {
  let best: { surface: LibrarySurface; clientX: number; clientY: number; area: number } | null = null;
  for (const surface of surfaces) {
    const r = surface.canvas.getBoundingClientRect();
    const s = scrollBox(surface.canvas);
    const left = Math.max(r.left, s.left, 0);
    const top = Math.max(r.top, s.top, 0);
    const right = Math.min(r.right, s.right, window.innerWidth);
    const bottom = Math.min(r.bottom, s.bottom, window.innerHeight);
    const area = Math.max(0, right - left) * Math.max(0, bottom - top);
    if (area > 0 && (!best || area > best.area)) best = { surface, clientX: (left + right) / 2, clientY: (top + bottom) / 2, area };
  }
  return best ? { surface: best.surface, clientX: best.clientX, clientY: best.clientY } : null;
}

export async function insertLibraryElementAt(element: LibraryElement, at: { surface: LibrarySurface; clientX: number; clientY: number }): Promise<void> {
  const inserter = imageInserters.get(at.surface.pageId);
  if (element.kind === "image" && !inserter) throw new Error(t("ink:library.imageNeedsTextPage"));
  const result = await insertLibraryElement(element.id, at.surface.pageId);
  if (result.kind === "image") {
    if (!inserter) throw new Error(t("ink:library.imageNeedsTextPage"));
    await inserter(result.path, at.clientY);
    return;
  }
  const f = canvasFrame(at.surface.canvas, at.surface.width, at.surface.height);
  at.surface.insertInk(result.strokes as unknown as InkStrokeRecord[], (at.clientX - f.left) * f.scaleX, (at.clientY - f.top) * f.scaleY);
}
