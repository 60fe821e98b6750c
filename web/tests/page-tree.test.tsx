import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { PageTree, type PageTreeProps } from "@/features/shell/page-tree";
import {
  dragImageGeometry,
  dragScrollStep,
  flattenTree,
  groupByParent,
  layoutTree,
  scrollTopToShow,
  treeKeyAction,
  treeMenu,
  type TreeMenuState,
  virtualRange,
} from "@/features/shell/tree-model";
import { type PageRecord, recentPages, reusePageRecords } from "@/lib/pages";
import { inAct, mount, settle } from "./render";

function page(id: string, extra: Partial<PageRecord> = {}): PageRecord {
  return { id, workspaceId: "w1", parentId: null, title: id, pageType: "markdown", icon: null, createdAt: 1, updatedAt: 1, isFavorite: false, ...extra };
}
const folder = (id: string, extra: Partial<PageRecord> = {}) => page(id, { pageType: "folder", ...extra });

function rowsOf(pages: PageRecord[], collapsed: string[] = []) {
  return flattenTree(pages, groupByParent(pages), new Set(collapsed));
}
const shape = (pages: PageRecord[], collapsed: string[] = []) => rowsOf(pages, collapsed).map((r) => `${r.page.id}@${r.depth}`);

describe("the flat rows", () => {
  const tree = [folder("f"), page("a", { parentId: "f" }), page("b", { parentId: "a" }), page("r")];
  it.each([
    ["every folder open", [], ["f@0", "a@1", "b@2", "r@0"]],
    ["a collapsed folder hides its subtree", ["f"], ["f@0", "r@0"]],
    ["a collapsed page inside", ["a"], ["f@0", "a@1", "r@0"]],
  ])("%s", (_n, collapsed, expected) => {
    expect(shape(tree, collapsed)).toEqual(expected);
  });

  it("shows a page whose parent is missing at the top level, and cuts a loop of parents", () => {
    expect(shape([page("lost", { parentId: "gone" }), page("x", { parentId: "y" }), page("y", { parentId: "x" }), page("r")])).toEqual(["lost@0", "r@0"]);
  });

  it("points each row at its parent's row", () => {
    expect(rowsOf(tree).map((r) => r.parent)).toEqual([-1, 0, 1, -1]);
  });

  it("walks a chain of 20,000 nested pages without running out of stack", () => {
    const chain = Array.from({ length: 20000 }, (_, i) => page(`p${i}`, { parentId: i ? `p${i - 1}` : null }));
    const rows = rowsOf(chain);
    expect(rows.at(-1)!.depth).toBe(19999);
  });
});

describe("the drawn window", () => {
  it.each([
    ["the top", 0, 280, 5000, { start: 0, end: 18 }],
    ["the middle", 28 * 1000, 280, 5000, { start: 992, end: 1018 }],
    ["past the end", 28 * 5000, 280, 5000, { start: 4992, end: 5000 }],
    ["a short list", 0, 800, 3, { start: 0, end: 3 }],
    ["an empty list", 0, 800, 0, { start: 0, end: 0 }],
    ["an overscrolled top", -50, 280, 100, { start: 0, end: 18 }],
  ])("at %s", (_n, scrollTop, viewport, count, expected) => {
    expect(virtualRange(scrollTop, viewport, count)).toEqual(expected);
  });

  it.each([
    ["a row in view", 5, 0, 280, null],
    ["a row above", 2, 280, 280, 56],
    ["a row below", 20, 0, 280, 308],
    ["a row cut by the bottom edge", 9, 0, 270, 10],
  ])("scrolling to %s", (_n, index, scrollTop, viewport, expected) => {
    expect(scrollTopToShow(index, scrollTop, viewport)).toBe(expected);
  });
});

describe("keys on a row", () => {
  const rows = rowsOf([folder("f"), page("a", { parentId: "f" }), folder("g"), page("c", { parentId: "g" }), page("r")], ["g"]);
  it.each([
    ["ArrowDown", 0, { focus: 1 }],
    ["ArrowDown", 3, null],
    ["ArrowUp", 0, null],
    ["End", 0, { focus: 3 }],
    ["Home", 2, { focus: 0 }],
    ["ArrowRight", 0, { focus: 1 }],
    ["ArrowRight", 2, { toggle: "g" }],
    ["ArrowRight", 3, null],
    ["ArrowLeft", 0, { toggle: "f" }],
    ["ArrowLeft", 1, { focus: 0 }],
    ["ArrowLeft", 3, null],
  ])("%s on row %i", (key, index, expected) => {
    expect(treeKeyAction(rows, index, key)).toEqual(expected);
  });
  it("Enter opens and F2 renames", () => {
    expect(treeKeyAction(rows, 1, "Enter")).toEqual({ open: rows[1].page });
    expect(treeKeyAction(rows, 1, "F2")).toEqual({ rename: rows[1].page });
  });
});

describe("the tree menu", () => {
  const pages = [folder("f"), page("a", { parentId: "f" }), folder("g"), page("c", { parentId: "g" }), page("pdf", { pageType: "pdf" }), page("fav", { isFavorite: true })];
  const state = (extra: Partial<TreeMenuState>): TreeMenuState => ({
    groups: groupByParent(pages),
    collapsed: new Set(),
    detached: new Set(),
    can: { importPdf: true, importPage: true, saveAsTemplate: true },
    ...extra,
  });
  const entries = (s: TreeMenuState) => treeMenu(s).map((e) => (e === null ? "|" : `${e.action}${e.disabled ? "(off)" : ""}`));
  const byId = (id: string) => pages.find((p) => p.id === id)!;

  it.each([
    [
      "a folder with children",
      state({ page: byId("f") }),
      ["collapse", "|", "newPage", "newDrawing", "newFolder", "importPdf", "importPage", "|", "expandAll(off)", "collapseAll", "|", "rename", "saveAsTemplate", "trash"],
    ],
    [
      "a PDF page, its window open, one folder collapsed",
      state({ page: byId("pdf"), detached: new Set(["pdf"]), collapsed: new Set(["g"]) }),
      ["open", "openBeside", "focusWindow", "|", "newPage", "newDrawing", "newFolder", "importPdf", "importPage", "|", "expandAll", "collapseAll", "|", "rename", "addFavourite", "trash"],
    ],
    [
      "a favourite, every folder collapsed, no importer or templates yet",
      state({ page: byId("fav"), collapsed: new Set(["f", "g"]), can: { importPdf: false, importPage: false, saveAsTemplate: false } }),
      [
        "open",
        "openBeside",
        "openWindow",
        "|",
        "newPage",
        "newDrawing",
        "newFolder",
        "importPdf(off)",
        "importPage(off)",
        "|",
        "expandAll",
        "collapseAll(off)",
        "|",
        "rename",
        "saveAsTemplate(off)",
        "removeFavourite",
        "trash",
      ],
    ],
    ["the empty part of the tree", state({}), ["newPage", "newDrawing", "newFolder", "importPdf", "importPage", "|", "expandAll(off)", "collapseAll"]],
  ])("for %s", (_n, s, expected) => {
    expect(entries(s)).toEqual(expected);
  });

  it("offers no expand all or collapse all when no page has children", () => {
    const flat = [page("a"), page("b")];
    expect(entries({ ...state({}), groups: groupByParent(flat) })).toEqual(["newPage", "newDrawing", "newFolder", "importPdf", "importPage"]);
  });
});

describe("the layout after a change", () => {
  const before = [folder("f"), page("a", { parentId: "f" }), folder("g", { parentId: "f" }), page("b", { parentId: "g" }), page("r")];
  const open = new Set<string>();
  const fresh = (pages: PageRecord[], collapsed: ReadonlySet<string>) => layoutTree(null, pages, collapsed);
  it.each([
    ["a rename", before.map((p) => (p.id === "b" ? { ...p, title: "B" } : p)), open],
    ["a move", before.map((p) => (p.id === "b" ? { ...p, parentId: "f" } : p)), open],
    ["a new order", [before[0], before[2], before[1], before[3], before[4]], open],
    ["a removed page", before.filter((p) => p.id !== "g"), open],
    ["an added page", [...before, page("c", { parentId: "g" })], open],
    ["a closed folder", before, new Set(["g"])],
  ])("after %s is the one made afresh", (_n, next, collapsed) => {
    const prior = fresh(before, open);
    const made = layoutTree(prior, next, collapsed);
    const again = fresh(next, collapsed);
    expect(made.rows).toEqual(again.rows);
    expect([...made.indexOf]).toEqual([...again.indexOf]);
    expect([...made.groups]).toEqual([...again.groups]);
  });
  it("keeps every row but the renamed one", () => {
    const prior = layoutTree(null, before, open);
    const made = layoutTree(prior, before.map((p) => (p.id === "b" ? { ...p, title: "B" } : p)), open);
    expect(made.rows.filter((r, i) => r !== prior.rows[i]).map((r) => r.page.title)).toEqual(["B"]);
    expect(layoutTree(made, made.pages, open)).toBe(made);
  });
});

describe("reading the list again", () => {
  it("keeps unchanged records that moved in the list", () => {
    const old = [page("a"), page("b"), page("c")];
    const out = reusePageRecords(old, [page("c"), page("a"), page("b", { title: "B" })]);
    expect(out[0]).toBe(old[2]);
    expect(out[1]).toBe(old[0]);
    expect(out[2].title).toBe("B");
  });
  const layout = { mode: "continuous" as const, paperSize: "a4" as const, orientation: "portrait" as const, marginMm: 20 };
  it("keeps the old list when nothing changed, and the unchanged records when one did", () => {
    const old = [page("a", { layout }), page("b", { layout })];
    const same = [page("a", { layout: { ...layout } }), page("b", { layout: { ...layout } })];
    expect(reusePageRecords(old, same)).toBe(old);
    const renamed = reusePageRecords(old, [page("a", { layout }), page("b", { title: "B", layout })]);
    expect(renamed).not.toBe(old);
    expect(renamed[0]).toBe(old[0]);
    expect(renamed[1].title).toBe("B");
  });
  it.each([
    ["a margin", [page("a", { layout: { ...layout, marginMm: 30 } })]],
    ["the order", [page("b"), page("a")]],
    ["a removed page", [page("a")]],
  ])("sees a change of %s", (_n, next) => {
    const old = [page("a", { layout }), page("b")];
    const out = reusePageRecords(old, next);
    expect(out).not.toBe(old);
    expect(out.map((p) => [p.id, p.layout?.marginMm])).toEqual(next.map((p) => [p.id, p.layout?.marginMm]));
  });
});

describe("recent pages", () => {
  it("gives the newest first, ties in list order, like a full sort", () => {
    const list = [3, 9, 1, 9, 7, 2, 9, 5].map((t, i) => page(`p${i}`, { updatedAt: t }));
    const sorted = [...list].sort((a, b) => b.updatedAt - a.updatedAt);
    expect(recentPages(list, 4).map((p) => p.id)).toEqual(sorted.slice(0, 4).map((p) => p.id));
    expect(recentPages(list, 20)).toHaveLength(8);
  });
});

describe("the drag image", () => {
  it.each([
    [1, { scale: 1, x: 30, y: 12 }],
    [2, { scale: 0.5, x: 15, y: 6 }],
    [0, { scale: 1, x: 30, y: 12 }],
  ])("at a pixel ratio of %d", (ratio, expected) => {
    expect(dragImageGeometry(30, 12, ratio)).toEqual(expected);
  });
});

describe("a drag near the tree's edges", () => {
  it.each([
    ["in the middle", 300, 0],
    ["on the top edge", 100, -40],
    ["halfway into the top band", 116, -20],
    ["at the bottom edge", 600, 40],
    ["above the tree", 50, -40],
  ])("%s", (_n, y, step) => {
    expect(dragScrollStep(y, 100, 600)).toBe(step);
  });
  it("leaves a tree too short for its bands alone", () => {
    expect(dragScrollStep(101, 100, 150)).toBe(0);
  });
});

describe("the drawn tree", () => {
  const noop = () => {};
  const props = (pages: PageRecord[], extra: Partial<PageTreeProps> = {}): PageTreeProps => ({
    pages,
    renamingId: null,
    detached: new Set(),
    onOpen: noop,
    onOpenBeside: noop,
    onOpenWindow: noop,
    onStartRename: noop,
    onRename: async () => true,
    onMove: noop,
    onDelete: noop,
    ...extra,
  });
  const many = Array.from({ length: 5000 }, (_, i) => page(`p${i}`, { title: `Page ${i}` }));
  const drawn = (host: HTMLElement) => [...host.querySelectorAll("[data-page-row]")].map((e) => e.getAttribute("data-page-row"));

  afterEach(() => {
    localStorage.clear();
  });

  it("draws a window of a large tree, and the open page wherever it is", () => {
    const view = mount(<PageTree {...props(many, { activeId: "p4200" })} />);
    const rows = drawn(view.host);
    expect(rows.length).toBeLessThan(200);
    expect(rows).toContain("p4200");
    expect(view.host.querySelector("[role=tree]")!.getAttribute("data-row-count")).toBe("5000");
    const active = view.host.querySelector<HTMLElement>('[data-page-row="p4200"]')!;
    expect(active.style.top).toBe(`${4200 * 28}px`);
    view.unmount();
  });

  it("keeps the row being renamed drawn, with its field focused", () => {
    const view = mount(<PageTree {...props(many, { renamingId: "p3000" })} />);
    const field = view.host.querySelector<HTMLInputElement>('[data-page-row="p3000"] [data-rename-field]');
    expect(field).not.toBeNull();
    expect(document.activeElement).toBe(field);
    view.unmount();
  });

  it("moves the keyboard focus down and into a folder", async () => {
    const pages = [folder("f", { title: "F" }), page("a", { parentId: "f" }), page("r")];
    const onOpen = vi.fn();
    const view = mount(<PageTree {...props(pages, { onOpen })} />);
    const row = (id: string) => view.host.querySelector<HTMLElement>(`[data-page-row="${id}"]`)!;
    const key = (key: string) =>
      inAct(() => {
        (document.activeElement as HTMLElement).dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }));
      });
    expect(row("f").tabIndex).toBe(0);
    act(() => row("f").focus());
    key("ArrowLeft");
    expect(drawn(view.host)).toEqual(["f", "r"]);
    key("ArrowRight");
    key("ArrowRight");
    expect(document.activeElement).toBe(row("a"));
    key("ArrowDown");
    expect(document.activeElement).toBe(row("r"));
    key("Enter");
    expect(onOpen).toHaveBeenCalledWith(pages[2]);
    view.unmount();
  });

  it("a drag sets a scaled copy of the row as its image and removes it at once", async () => {
    const pages = [page("a"), folder("f")];
    const view = mount(<PageTree {...props(pages)} />);
    const setDragImage = vi.fn();
    const data = { setData: vi.fn(), getData: () => "", setDragImage, effectAllowed: "", dropEffect: "" };
    const before = window.devicePixelRatio;
    Object.defineProperty(window, "devicePixelRatio", { value: 2, configurable: true });
    const start = new MouseEvent("dragstart", { bubbles: true, clientX: 40, clientY: 10 });
    Object.defineProperty(start, "dataTransfer", { value: data });
    inAct(() => {
      view.host.querySelector('[data-page-row="a"]')!.dispatchEvent(start);
    });
    Object.defineProperty(window, "devicePixelRatio", { value: before, configurable: true });
    expect(data.setData).toHaveBeenCalledWith("text/plain", "a");
    const [ghost, x, y] = setDragImage.mock.calls[0];
    expect([x, y]).toEqual([20, 5]);
    expect((ghost as HTMLElement).style.transform).toBe("scale(0.5)");
    expect(document.body.contains(ghost)).toBe(true);
    await settle(1);
    expect(document.body.contains(ghost)).toBe(false);
    expect(view.host.querySelector("[data-move-to-root]")).not.toBeNull();
    view.unmount();
  });
});
