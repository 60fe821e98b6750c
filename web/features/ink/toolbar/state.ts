// Window-wide values of the ink toolbar: the stroke width, the favourite
// pens and the drawing overview flag, each read from the settings once.
import { useSyncExternalStore } from "react";
import { registerFlusher } from "@/lib/pending-writes";
import { loadSettings, saveSetting } from "@/lib/settings";
import { isPenModel, type PenModel } from "../pens";

export const INK_TOOLS = ["pen", "marker", "highlighter", "ribbon", "eraser", "select", "laser"] as const;
export type ToolName = (typeof INK_TOOLS)[number];
export const STROKE_WIDTH_RANGE = { min: 0.1, max: 24, step: 0.1 } as const;
export const WIDTH_SAVE_DELAY_MS = 400;
export const MAX_FAVORITES = 8;

function store<T>(initial: T) {
  let value = initial;
  const listeners = new Set<() => void>();
  return {
    get: () => value,
    set(next: T) {
      value = next;
      for (const fn of [...listeners]) fn();
    },
    subscribe(fn: () => void) {
      listeners.add(fn);
      return () => {
        listeners.delete(fn);
      };
    },
  };
}

// ---- stroke width ----------------------------------------------------------

export function normaliseWidth(value: number): number {
  const v = Math.floor(10 * value + 1e-9) / 10;
  return Math.min(STROKE_WIDTH_RANGE.max, Math.max(STROKE_WIDTH_RANGE.min, v));
}

/** The typed width: digits, optionally a point or comma and digits; only the first decimal counts. */
export function parseWidthText(text: string): number | null {
  const m = /^\s*(\d*)(?:([.,])(\d*))?\s*$/.exec(text);
  if (!m) return null;
  const [, whole, sep, decimals] = m;
  if (!whole && !decimals) return null;
  if (!whole && !sep) return null;
  const value = Number(whole || "0") + (decimals ? Number(decimals[0]) / 10 : 0);
  return value > 0 ? value : null;
}

export function stepWidth(width: number, direction: 1 | -1): number {
  const tenths = Math.round(10 * width) + direction;
  return Math.min(STROKE_WIDTH_RANGE.max, Math.max(STROKE_WIDTH_RANGE.min, tenths / 10));
}

const DEFAULT_WIDTH = 3;
const width = store(DEFAULT_WIDTH);
let widthLoad: Promise<void> | null = null;
let widthTimer: ReturnType<typeof setTimeout> | null = null;
let widthPending: number | null = null;
let widthFlusher: (() => void) | null = null;

function saveWidthNow(): Promise<void> {
  if (widthTimer) clearTimeout(widthTimer);
  widthTimer = null;
  const value = widthPending;
  widthPending = null;
  if (value === null) return Promise.resolve();
  return saveSetting("ink_stroke_width", String(value)).catch(() => {});
}

function loadWidth(): void {
  if (widthLoad) return;
  widthFlusher ??= registerFlusher(() => saveWidthNow());
  widthLoad = loadSettings().then(
    (record) => {
      const stored = Number(record?.ink_stroke_width);
      if (record?.ink_stroke_width !== undefined && Number.isFinite(stored) && stored > 0 && width.get() === DEFAULT_WIDTH && widthPending === null) width.set(normaliseWidth(stored));
    },
    () => {},
  );
}

export function strokeWidth(): number {
  return width.get();
}

export function setStrokeWidth(value: number): void {
  if (!Number.isFinite(value)) return;
  loadWidth();
  const next = normaliseWidth(value);
  width.set(next);
  widthPending = next;
  if (widthTimer) clearTimeout(widthTimer);
  widthTimer = setTimeout(() => void saveWidthNow(), WIDTH_SAVE_DELAY_MS);
}

export function useStrokeWidth(): [number, (value: number) => void] {
  loadWidth();
  return [useSyncExternalStore(width.subscribe, width.get, width.get), setStrokeWidth];
}

// ---- favourite pens --------------------------------------------------------

export type FavoriteTool = "pen" | "marker" | "highlighter" | "ribbon";
export type FavoritePen = { tool: FavoriteTool; pen?: PenModel; color: string; width: number };

export const DEFAULT_FAVORITES: readonly FavoritePen[] = [
  { tool: "pen", pen: "fountain", color: "#3b82f6", width: 2 },
  { tool: "pen", pen: "fountain", color: "#ef4444", width: 2 },
  { tool: "highlighter", color: "#facc15", width: 12 },
];

const FAVORITE_TOOLS: ReadonlySet<string> = new Set(["pen", "marker", "highlighter", "ribbon"]);

export function parseFavorites(text: string | undefined | null): FavoritePen[] {
  if (text === undefined || text === null) return [...DEFAULT_FAVORITES];
  let raw: unknown;
  try {
    raw = JSON.parse(text);
  } catch {
    return [...DEFAULT_FAVORITES];
  }
  if (!Array.isArray(raw)) return [...DEFAULT_FAVORITES];
  const out: FavoritePen[] = [];
  for (const e of raw) {
    if (!e || typeof e !== "object") continue;
    const { tool, pen, color, width: w } = e as Record<string, unknown>;
    if (typeof tool !== "string" || !FAVORITE_TOOLS.has(tool)) continue;
    if (typeof color !== "string" || color === "") continue;
    if (typeof w !== "number" || !(w >= STROKE_WIDTH_RANGE.min && w <= STROKE_WIDTH_RANGE.max)) continue;
    if (pen !== undefined && !(tool === "pen" && isPenModel(pen))) continue;
    const fav: FavoritePen = { tool: tool as FavoriteTool, color, width: w };
    if (tool === "pen") fav.pen = (pen as PenModel | undefined) ?? "ballpoint";
    out.push(fav);
  }
  return out.slice(0, MAX_FAVORITES);
}

export function sameFavorite(a: FavoritePen, b: FavoritePen): boolean {
  return a.tool === b.tool && (a.pen ?? null) === (b.pen ?? null) && a.width === b.width && a.color.toLowerCase() === b.color.toLowerCase();
}

const favorites = store<FavoritePen[]>([...DEFAULT_FAVORITES]);
let favoritesLoad: Promise<void> | null = null;
let favoritesChanged = false;

function loadFavorites(): void {
  if (favoritesLoad) return;
  favoritesLoad = loadSettings().then(
    (record) => {
      if (!favoritesChanged) favorites.set(parseFavorites(record?.["ink.penFavorites"]));
    },
    () => {},
  );
}

export function useFavoritePens(): FavoritePen[] {
  loadFavorites();
  return useSyncExternalStore(favorites.subscribe, favorites.get, favorites.get);
}

/** Replaces the list at once; the save's failure is the caller's to report. */
export function setFavoritePens(next: FavoritePen[]): Promise<void> {
  favoritesChanged = true;
  favorites.set(next);
  return saveSetting("ink.penFavorites", JSON.stringify(next));
}

// ---- the drawing overview --------------------------------------------------

const intro = store<"unknown" | "show" | "seen">("unknown");
let introLoad: Promise<void> | null = null;

export function useDrawIntro(): ["unknown" | "show" | "seen", () => void] {
  if (!introLoad)
    introLoad = loadSettings().then(
      (record) => intro.set(record?.["ink.drawIntroSeen"] === "true" ? "seen" : "show"),
      () => intro.set("seen"),
    );
  const value = useSyncExternalStore(intro.subscribe, intro.get, intro.get);
  return [
    value,
    () => {
      intro.set("seen");
      void saveSetting("ink.drawIntroSeen", "true").catch(() => {});
    },
  ];
}

export function resetToolbarStores(): void {
  width.set(DEFAULT_WIDTH);
  widthLoad = null;
  widthPending = null;
  if (widthTimer) clearTimeout(widthTimer);
  widthTimer = null;
  widthFlusher?.();
  widthFlusher = null;
  favorites.set([...DEFAULT_FAVORITES]);
  favoritesLoad = null;
  favoritesChanged = false;
  intro.set("unknown");
  introLoad = null;
}
