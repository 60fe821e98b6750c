// The theme preference that every window applies.
import { saveSetting } from "./settings";

export type ThemePreference = "dark" | "light" | "system";
export type ResolvedTheme = "dark" | "light";

export const THEME_KEY = "appearance.theme";
const DARK_QUERY = "(prefers-color-scheme: dark)";

export function normalizeTheme(value: unknown): ThemePreference {
  return value === "dark" || value === "light" || value === "system" ? value : "system";
}

const subscribers = new Set<(theme: ResolvedTheme) => void>();
let current: ThemePreference = "system";
let listening = false;

export function subscribeTheme(fn: (theme: ResolvedTheme) => void): () => void {
  subscribers.add(fn);
  return () => subscribers.delete(fn);
}

function prefersDark(): boolean {
  try {
    return window.matchMedia(DARK_QUERY).matches;
  } catch {
    return false;
  }
}

export function resolveTheme(preference: ThemePreference): ResolvedTheme {
  if (preference === "system") return prefersDark() ? "dark" : "light";
  return preference;
}

function paint(): void {
  const resolved = resolveTheme(current);
  const root = document.documentElement;
  root.classList.toggle("dark", resolved === "dark");
  root.setAttribute("data-theme", resolved);
  root.style.colorScheme = resolved;
  for (const fn of subscribers) fn(resolved);
}

function startListening(): void {
  if (listening) return;
  listening = true;
  try {
    window.matchMedia(DARK_QUERY).addEventListener("change", () => {
      if (current === "system") paint();
    });
  } catch {
    /* no media queries: the preference alone decides */
  }
  window.addEventListener("storage", (event) => {
    if (event.storageArea !== window.localStorage) return;
    if (event.key !== null && event.key !== THEME_KEY) return;
    current = normalizeTheme(event.key === null ? readStoredTheme() : event.newValue);
    paint();
  });
}

function readStoredTheme(): string | null {
  try {
    return window.localStorage.getItem(THEME_KEY);
  } catch {
    return null;
  }
}

export function applyTheme(preference: unknown): void {
  current = normalizeTheme(preference);
  startListening();
  paint();
}

/** The resolved theme as components read it. */
export function documentTheme(): ResolvedTheme {
  return document.documentElement.getAttribute("data-theme") === "light" ? "light" : "dark";
}

export type SaveSetting = (key: string, value: string) => Promise<unknown>;

const defaultSave: SaveSetting = saveSetting;

export async function setThemePreference(preference: unknown, save: SaveSetting = defaultSave): Promise<void> {
  const normalized = normalizeTheme(preference);
  await save(THEME_KEY, normalized);
  try {
    window.localStorage.setItem(THEME_KEY, normalized);
  } catch {
    /* storage failures are ignored */
  }
  applyTheme(normalized);
}
