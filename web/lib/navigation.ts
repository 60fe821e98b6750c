// Where a window is: the route in the address fragment, the window kind, and
// the requests a page window hands to the main window.
import { emitAppEventTo } from "@/lib/app-events";
import { invokeCommand } from "@/lib/invoke";
import { isInsideShell } from "@/lib/shell-bridge";
import { createContext, useContext } from "react";

export type Route = { workspaceId?: string; pageId?: string; taskLinkId?: string };

function decode(piece: string): string | null {
  try {
    return decodeURIComponent(piece);
  } catch {
    return null;
  }
}

export function parseRoute(fragment: string): Route {
  const text = fragment.startsWith("#") ? fragment.slice(1) : fragment;
  const q = text.indexOf("?");
  let path = q >= 0 ? text.slice(0, q) : text;
  const query = q >= 0 ? text.slice(q + 1) : "";
  if (path.startsWith("/")) path = path.slice(1);
  const pieces = path.split("/").filter((p) => p !== "");
  const route: Route = {};
  for (let i = 0; i + 1 < pieces.length; i += 2) {
    const value = decode(pieces[i + 1]);
    if (value === null || value === "") continue;
    if (pieces[i] === "w") route.workspaceId = value;
    else if (pieces[i] === "p") route.pageId = value;
  }
  if (route.pageId !== undefined) {
    const link = new URLSearchParams(query).get("taskLink");
    if (link) route.taskLinkId = link;
  }
  return route;
}

export function formatRoute(route: Route): string {
  const parts: string[] = [];
  if (route.workspaceId) parts.push("w", encodeURIComponent(route.workspaceId));
  if (route.pageId) parts.push("p", encodeURIComponent(route.pageId));
  let hash = `#/${parts.join("/")}`;
  if (route.pageId && route.taskLinkId) hash += `?${new URLSearchParams({ taskLink: route.taskLinkId }).toString()}`;
  return hash;
}

export function currentRoute(): Route {
  return parseRoute(window.location.hash);
}

export function sameRoute(a: Route, b: Route): boolean {
  return a.workspaceId === b.workspaceId && a.pageId === b.pageId && a.taskLinkId === b.taskLinkId;
}

/**
 * Moves the window to `route`. `take` is told the route whenever the change
 * does not come back as a hashchange.
 */
export function navigate(route: Route, replace = false, take?: (route: Route) => void): void {
  const hash = formatRoute(route);
  if (replace) {
    const { pathname, search } = window.location;
    window.history.replaceState(window.history.state, "", `${pathname}${search}${hash}`);
    take?.(parseRoute(hash));
    return;
  }
  if (window.location.hash === hash) take?.(parseRoute(hash));
  else window.location.hash = hash;
}

export type WindowKind = "main" | "page";

export function windowKind(search: string = typeof window === "undefined" ? "" : window.location.search): WindowKind {
  try {
    return new URLSearchParams(search).get("window") === "page" ? "page" : "main";
  } catch {
    return "main";
  }
}

export function openPageWindow(pageId: string): Promise<unknown> {
  return invokeCommand("open_page_window", { pageId });
}

export async function listPageWindows(): Promise<string[]> {
  if (!isInsideShell()) return [];
  const list = await invokeCommand<unknown>("list_page_windows");
  return Array.isArray(list) ? list.filter((id): id is string => typeof id === "string") : [];
}

export function sendToMainWindow(route: Route): void {
  if (!isInsideShell()) return;
  emitAppEventTo("main", "quorvane://open-in-main", route);
}

export function openSettingsInMain(section?: string): void {
  if (!isInsideShell()) return;
  emitAppEventTo("main", "quorvane://open-settings-in-main", { section });
}

export type Pane = { primary: boolean; isActive: boolean };
export const PaneContext = createContext<Pane>({ primary: true, isActive: true });
export function usePane(): Pane {
  return useContext(PaneContext);
}

export type PageViewKind = "folder" | "pdf" | "text";

/** The view that shows a page: every page that is neither a folder nor a PDF is a text page. */
export function pageViewKind(pageType: string): PageViewKind {
  return pageType === "folder" || pageType === "pdf" ? pageType : "text";
}

/** The side page that may be shown beside `mainPageId`, or none. */
export function visibleSidePage<P extends { id: string; pageType: string }>(
  pages: readonly P[],
  sideId: string | null,
  mainPageId: string | undefined,
): P | null {
  if (!sideId || sideId === mainPageId) return null;
  const page = pages.find((p) => p.id === sideId);
  return page && page.pageType !== "folder" ? page : null;
}

/** The main pane's share of the split width for a pointer at `x`. */
export function dividerRatio(x: number, left: number, width: number): number {
  if (!(width > 0)) return 0.5;
  return Math.min(0.8, Math.max(0.2, (x - left) / width));
}
