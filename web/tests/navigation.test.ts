import { afterEach, describe, expect, it } from "vitest";
import { type Route, dividerRatio, formatRoute, navigate, pageViewKind, parseRoute, sendToMainWindow, visibleSidePage } from "@/lib/navigation";
import { installFakeShell } from "@/test-kit/fake-shell";

describe("the view of a page type", () => {
  it.each([
    ["folder", "folder"],
    ["pdf", "pdf"],
    ["markdown", "text"],
    ["drawing", "text"],
    ["", "text"],
    ["PDF", "text"],
  ])("%j opens in the %s view", (pageType, kind) => {
    expect(pageViewKind(pageType)).toBe(kind);
  });
});

describe("routes", () => {
  it.each([
    ["#/w/A/p/B?taskLink=C", { workspaceId: "A", pageId: "B", taskLinkId: "C" }],
    ["#/w/A?taskLink=C", { workspaceId: "A" }],
    ["#/x/1/w/A", { workspaceId: "A" }],
    ["#/w", {}],
    ["#/", {}],
    ["", {}],
    ["#w/A/p/B/p/D", { workspaceId: "A", pageId: "D" }],
    ["#/w/a%2Fb/p/%E2%9C%93", { workspaceId: "a/b", pageId: "✓" }],
    ["#/w/%E0%A4/p/B", { pageId: "B" }],
  ])("%s parses to %o", (hash, route) => {
    expect(parseRoute(hash)).toEqual(route);
  });

  it.each<[Route, string]>([
    [{ workspaceId: "A" }, "#/w/A"],
    [{}, "#/"],
    [{ workspaceId: "A", pageId: "B", taskLinkId: "C" }, "#/w/A/p/B?taskLink=C"],
    [{ workspaceId: "A", taskLinkId: "C" }, "#/w/A"],
    [{ workspaceId: "a/b", pageId: "x y" }, "#/w/a%2Fb/p/x%20y"],
  ])("%o formats as %s", (route, hash) => {
    expect(formatRoute(route)).toBe(hash);
    expect(parseRoute(hash)).toEqual(route.pageId ? route : { workspaceId: route.workspaceId });
  });
});

describe("navigate", () => {
  afterEach(() => window.history.replaceState(null, "", "#/"));

  it("replaces without a history entry and takes the route at once", () => {
    const taken: unknown[] = [];
    const length = window.history.length;
    navigate({ workspaceId: "w", pageId: "p" }, true, (r) => taken.push(r));
    expect(window.location.hash).toBe("#/w/w/p/p");
    expect(window.history.length).toBe(length);
    expect(taken).toEqual([{ workspaceId: "w", pageId: "p" }]);
  });

  it("takes the route at once when the fragment already holds it", () => {
    window.history.replaceState(null, "", "#/w/w");
    const taken: unknown[] = [];
    navigate({ workspaceId: "w" }, false, (r) => taken.push(r));
    expect(taken).toEqual([{ workspaceId: "w" }]);
  });

  it("sends routes to the main window only", async () => {
    const shell = installFakeShell(["page-a", "main"]);
    sendToMainWindow({ workspaceId: "w", pageId: "p" });
    await Promise.resolve();
    expect(shell.callsOf("plugin:event|emit_to").map((c) => c.args)).toEqual([
      { target: "main", event: "quorvane://open-in-main", payload: { workspaceId: "w", pageId: "p" } },
    ]);
  });
});

describe("split view", () => {
  const pages = [
    { id: "t1", pageType: "markdown" },
    { id: "t2", pageType: "pdf" },
    { id: "f", pageType: "folder" },
  ];
  it.each([
    ["a listed text page", "t2", "t1", "t2"],
    ["the main page itself", "t1", "t1", null],
    ["a folder", "f", "t1", null],
    ["a page no longer listed", "gone", "t1", null],
    ["none", null, "t1", null],
  ])("shows %s beside: %s", (_name, side, main, shown) => {
    expect(visibleSidePage(pages, side, main)?.id ?? null).toBe(shown);
  });

  it.each([
    [0, 0.2],
    [100, 0.2],
    [500, 0.5],
    [900, 0.8],
    [2000, 0.8],
  ])("a divider at x=%i gives the ratio %f", (x, ratio) => {
    expect(dividerRatio(x, 100, 800)).toBeCloseTo(ratio, 6);
  });
});
