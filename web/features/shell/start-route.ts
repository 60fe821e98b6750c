// The window's place as the start sequence reads and sets it: the fragment
// "#/w/<workspace>/p/<page>".
export type StartRoute = { workspaceId?: string; pageId?: string };

export function readStartRoute(hash: string = window.location.hash): StartRoute {
  const match = /^#\/w\/([^/?]+)(?:\/p\/([^/?]+))?/.exec(hash);
  if (!match) return {};
  try {
    return {
      workspaceId: decodeURIComponent(match[1]),
      pageId: match[2] === undefined ? undefined : decodeURIComponent(match[2]),
    };
  } catch {
    return {};
  }
}

export function startRouteHash(route: StartRoute): string {
  if (!route.workspaceId) return "#/";
  const ws = `#/w/${encodeURIComponent(route.workspaceId)}`;
  return route.pageId ? `${ws}/p/${encodeURIComponent(route.pageId)}` : ws;
}

export function navigateStartRoute(route: StartRoute): void {
  const hash = startRouteHash(route);
  if (window.location.hash !== hash) window.location.hash = hash;
}
