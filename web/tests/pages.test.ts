import { describe, expect, it } from "vitest";
import {
  clampMarginMm,
  DEFAULT_PAGE_LAYOUT,
  pageGeometry,
  paginatedLayoutOf,
  parsePageLayout,
  parsePaperStyle,
  sheetsHeight,
  sheetTop,
} from "@/lib/page-layout";
import * as pages from "@/lib/pages";
import { pendingWriteCount } from "@/lib/pending-writes";
import { installFakeShell } from "@/test-kit/fake-shell";

const layout = { mode: "paginated", paperSize: "a5", orientation: "landscape", marginMm: 12 } as const;

describe("page wrappers", () => {
  it.each([
    ["listPages", () => pages.listPages("w1"), "list_pages", { workspaceId: "w1" }, false],
    [
      "createPage",
      () => pages.createPage({ workspaceId: "w1", parentId: null, title: "", pageType: "folder" }),
      "create_page",
      { workspaceId: "w1", parentId: null, title: "", pageType: "folder", paperStyle: null, layout: null },
      true,
    ],
    [
      "createPage with style and layout",
      () => pages.createPage({ workspaceId: "w1", parentId: "f", title: "T", pageType: "markdown", paperStyle: "grid", layout }),
      "create_page",
      { workspaceId: "w1", parentId: "f", title: "T", pageType: "markdown", paperStyle: "grid", layout },
      true,
    ],
    ["getPage", () => pages.getPage("p"), "get_page", { pageId: "p" }, false],
    ["renamePage", () => pages.renamePage("p", "New"), "rename_page", { pageId: "p", title: "New" }, true],
    ["movePage", () => pages.movePage("p", null), "move_page", { pageId: "p", parentId: null }, true],
    ["setPageFavorite", () => pages.setPageFavorite("p", true), "set_page_favorite", { pageId: "p", favorite: true }, true],
    ["setPageIcon", () => pages.setPageIcon("p", null), "set_page_icon", { pageId: "p", icon: null }, true],
    ["setPagePaperStyle", () => pages.setPagePaperStyle("p", "dotted"), "set_page_paper_style", { pageId: "p", paperStyle: "dotted" }, true],
    ["setPageLayout", () => pages.setPageLayout("p", layout), "set_page_layout", { pageId: "p", layout }, true],
    ["setPageHeadingNumbering", () => pages.setPageHeadingNumbering("p", "outline"), "set_page_heading_numbering", { pageId: "p", numbering: "outline" }, true],
    ["deletePage", () => pages.deletePage("p"), "delete_page", { pageId: "p" }, true],
  ] as const)("%s sends %s unchanged", async (_name, call, cmd, args, tracked) => {
    const shell = installFakeShell();
    let release!: () => void;
    shell.handle(cmd, () => new Promise<null>((r) => (release = () => r(null))));
    const before = pendingWriteCount();
    const done = call();
    expect(pendingWriteCount() - before).toBe(tracked ? 1 : 0);
    release();
    await done;
    expect(pendingWriteCount()).toBe(before);
    expect(shell.callsOf(cmd).map((c) => c.args)).toEqual([args]);
  });
});

describe("page geometry", () => {
  it.each([
    ["a4 portrait", { ...DEFAULT_PAGE_LAYOUT }, 794, 1122.97],
    ["a4 landscape", { ...DEFAULT_PAGE_LAYOUT, orientation: "landscape" as const }, 1123, 794.04],
    ["a5 portrait", { ...DEFAULT_PAGE_LAYOUT, paperSize: "a5" as const }, 559, 793.18],
    ["letter portrait", { ...DEFAULT_PAGE_LAYOUT, paperSize: "letter" as const }, 816, 1056],
    ["an unknown size is a4", { ...DEFAULT_PAGE_LAYOUT, paperSize: "b5" as never }, 794, 1122.97],
  ])("%s", (_name, l, width, height) => {
    const g = pageGeometry(l);
    expect(g.width).toBe(width);
    expect(g.height).toBeCloseTo(height, 1);
    expect(g.gap).toBe(32);
  });

  it("measures the margin and the sheets", () => {
    const g = pageGeometry(DEFAULT_PAGE_LAYOUT);
    expect(g.margin).toBeCloseTo(75.59, 2);
    expect(sheetsHeight(g, 1)).toBe(1122);
    expect(sheetsHeight(g, 3)).toBe(Math.floor(3 * g.height + 2 * 32));
    expect(sheetTop(g, 2)).toBeCloseTo(2 * (g.height + 32), 6);
  });
});

describe("parsePageLayout", () => {
  it.each([
    ['{"mode":"paginated","marginMm":60.4}', { ...DEFAULT_PAGE_LAYOUT, mode: "paginated", marginMm: 50 }],
    ['{"marginMm":4.4}', { ...DEFAULT_PAGE_LAYOUT, marginMm: 5 }],
    ['{"paperSize":"letter","orientation":"landscape","marginMm":"30"}', { ...DEFAULT_PAGE_LAYOUT, paperSize: "letter", orientation: "landscape" }],
    ['{"mode":"scroll","paperSize":"a3","orientation":1}', DEFAULT_PAGE_LAYOUT],
    ["[1,2]", DEFAULT_PAGE_LAYOUT],
    ["{broken", DEFAULT_PAGE_LAYOUT],
    ["12", DEFAULT_PAGE_LAYOUT],
    [undefined, DEFAULT_PAGE_LAYOUT],
  ])("%s", (text, expected) => {
    expect(parsePageLayout(text)).toEqual(expected);
  });

  it("clamps margins to whole millimetres", () => {
    expect([4.4, 5.5, 49.6, 51, -3].map(clampMarginMm)).toEqual([5, 6, 50, 50, 5]);
  });

  it("reads a stored paper style outside the four as blank", () => {
    expect(["grid", "lined", "dotted", "blank", "wavy", undefined].map((s) => parsePaperStyle(s))).toEqual(["grid", "lined", "dotted", "blank", "blank", "blank"]);
  });

  it("reads the paginated layout of an element", () => {
    const el = document.createElement("div");
    expect(paginatedLayoutOf(el)).toBeNull();
    el.setAttribute("data-export-layout", JSON.stringify({ mode: "continuous" }));
    expect(paginatedLayoutOf(el)).toBeNull();
    el.setAttribute("data-export-layout", JSON.stringify({ mode: "paginated", paperSize: "a5" }));
    expect(paginatedLayoutOf(el)).toEqual({ ...DEFAULT_PAGE_LAYOUT, mode: "paginated", paperSize: "a5" });
  });
});

describe("pages changed", () => {
  it("applies only the newest of two overlapping reads", async () => {
    const guard = pages.newestCallWins();
    const shown: string[] = [];
    let first!: (v: string) => void;
    const a = guard.run(() => new Promise<string>((r) => (first = r)), (v) => shown.push(v));
    const b = guard.run(async () => "second", (v) => shown.push(v));
    await b;
    first("first");
    await a;
    expect(shown).toEqual(["second"]);
  });

  it("finds a subtree through parent links", () => {
    const rec = (id: string, parentId: string | null) => ({ id, parentId }) as pages.PageRecord;
    const list = [rec("a", null), rec("b", "a"), rec("c", "b"), rec("d", null), rec("e", "a")];
    expect([...pages.subtreeIds(list, "a")].sort()).toEqual(["a", "b", "c", "e"]);
  });
});
