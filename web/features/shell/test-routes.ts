// The addresses of a test build's stand-in views, told apart without
// loading the views themselves.

export const FIND_TEST_ROUTE = /^#\/__test\/find(?:\?.*)?$/;
export const INK_TEST_ROUTE = /^#\/__test\/ink(?:\?(.*))?$/;

export function isFindTestRoute(hash: string = typeof window === "undefined" ? "" : window.location.hash): boolean {
  return FIND_TEST_ROUTE.test(hash);
}

/** The page id of an ink test route, or null for any other address. */
export function inkTestPage(hash: string = typeof window === "undefined" ? "" : window.location.hash): string | null {
  const match = INK_TEST_ROUTE.exec(hash);
  if (!match) return null;
  try {
    return new URLSearchParams(match[1] ?? "").get("page") ?? "";
  } catch {
    return "";
  }
}
