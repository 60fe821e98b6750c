import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { acceptsDrop, PageTree, rootStripMoves } from "@/features/shell/page-tree";
import { type Route } from "@/lib/navigation";
import { defaultParent, useShellPages } from "@/features/shell/use-shell-pages";
import { workspaceDisplayName } from "@/features/shell/workspaces";
import { onWindowEvent } from "@/lib/app-events";
import { applyLanguage, t } from "@/lib/i18n";
import type { PageRecord } from "@/lib/pages";
import { installFakeShell } from "@/test-kit/fake-shell";
import { inAct, mount, settle } from "./render";

function page(id: string, extra: Partial<PageRecord> = {}): PageRecord {
  return { id, workspaceId: "w1", parentId: null, title: id, pageType: "markdown", icon: null, createdAt: 1, updatedAt: 1, isFavorite: false, ...extra };
}

type Shell = ReturnType<typeof useShellPages>;
let shellState: Shell;
const feedback = { notify: vi.fn(), report: vi.fn(), confirm: vi.fn(async () => true) };

function Probe({ route, navigate, settings = {} }: { route: Route; navigate: (r: Route) => void; settings?: Record<string, string> }) {
  shellState = useShellPages({ route, feedback, settings: () => settings, navigate });
  return null;
}

afterEach(() => {
  window.history.replaceState(null, "", "#/");
  vi.clearAllMocks();
});

describe("page actions", () => {
  it("creates a text page with the default paper and layout, then opens it", async () => {
    const shell = installFakeShell();
    const stored = [page("a")];
    shell.handle("list_pages", () => [...stored]);
    shell.handle("create_page", (args) => {
      stored.push(page("new", { title: "", parentId: args.parentId }));
      return stored[1];
    });
    window.history.replaceState(null, "", "#/w/w1/p/a");
    const navigate = vi.fn();
    const changed: unknown[] = [];
    const off = onWindowEvent("pages-changed", (d) => changed.push(d));
    const view = mount(<Probe route={{ workspaceId: "w1", pageId: "a" }} navigate={navigate} settings={{ defaultPaperStyle: "wavy", defaultPageLayout: "{" }} />);
    await settle();
    await act(() => shellState.create("markdown"));
    expect(shell.callsOf("create_page")[0].args).toEqual({
      workspaceId: "w1",
      parentId: null,
      title: "",
      pageType: "markdown",
      paperStyle: "blank",
      layout: { mode: "continuous", paperSize: "a4", orientation: "portrait", marginMm: 20 },
    });
    expect(shellState.pages.map((p) => p.id)).toEqual(["a", "new"]);
    expect(navigate).toHaveBeenCalledWith({ workspaceId: "w1", pageId: "new" });
    expect(changed).toEqual([{ workspaceId: "w1" }]);
    off();
    view.unmount();
  });

  it("neither inserts nor navigates when the workspace changed before the answer", async () => {
    const shell = installFakeShell();
    shell.handle("list_pages", (args) => (args.workspaceId === "w1" ? [page("a")] : []));
    let answer!: () => void;
    shell.handle("create_page", () => new Promise((r) => (answer = () => r(page("new")))));
    window.history.replaceState(null, "", "#/w/w1");
    const navigate = vi.fn();
    const view = mount(<Probe route={{ workspaceId: "w1" }} navigate={navigate} />);
    await settle();
    let creating!: Promise<void>;
    inAct(() => {
      creating = shellState.create("markdown");
    });
    await settle();
    window.history.replaceState(null, "", "#/w/w2");
    view.root.render(<Probe route={{ workspaceId: "w2" }} navigate={navigate} />);
    await settle();
    answer();
    await act(() => creating);
    expect(shellState.pages).toEqual([]);
    expect(navigate).not.toHaveBeenCalled();
    view.unmount();
  });

  it("a folder goes into renaming instead of opening", async () => {
    const shell = installFakeShell();
    shell.handle("list_pages", () => []);
    shell.handle("create_page", () => page("f", { pageType: "folder" }));
    window.history.replaceState(null, "", "#/w/w1");
    const navigate = vi.fn();
    const view = mount(<Probe route={{ workspaceId: "w1" }} navigate={navigate} />);
    await settle();
    await act(() => shellState.create("folder"));
    expect(shell.callsOf("create_page")[0].args).toMatchObject({ paperStyle: "blank", layout: null });
    expect(shellState.renamingId).toBe("f");
    expect(navigate).not.toHaveBeenCalled();
    view.unmount();
  });

  it("asks with the nested count, trashes the subtree and closes its open page", async () => {
    const shell = installFakeShell();
    const list = [page("f", { pageType: "folder", title: "Folder" }), page("a", { parentId: "f" }), page("b", { parentId: "a" }), page("c", { parentId: "f" }), page("d")];
    let trashed = false;
    shell.handle("list_pages", () => (trashed ? [list[4]] : list));
    shell.handle("delete_page", () => {
      trashed = true;
      return null;
    });
    window.history.replaceState(null, "", "#/w/w1/p/b");
    const navigate = vi.fn();
    const view = mount(<Probe route={{ workspaceId: "w1", pageId: "b" }} navigate={navigate} />);
    await settle();
    await act(() => shellState.trash(list[0]));
    expect(feedback.confirm).toHaveBeenCalledWith(expect.objectContaining({ body: t("shell:trash.bodyNested", { title: "Folder", count: 3 }), destructive: true }));
    expect(t("shell:trash.bodyNested", { title: "Folder", count: 3 })).toBe("“Folder” and its 3 nested pages will be moved to the trash.");
    expect(shell.callsOf("delete_page").map((c) => c.args)).toEqual([{ pageId: "f" }]);
    expect(shellState.pages.map((p) => p.id)).toEqual(["d"]);
    expect(navigate).toHaveBeenCalledWith({ workspaceId: "w1" });
    view.unmount();
  });

  it("keeps the list when a move fails and reports it", async () => {
    const shell = installFakeShell();
    shell.handle("list_pages", () => [page("f", { pageType: "folder" }), page("a")]);
    shell.handle("move_page", () => {
      throw { code: "invalid", message: "a page cannot move into its descendant" };
    });
    window.history.replaceState(null, "", "#/w/w1");
    const view = mount(<Probe route={{ workspaceId: "w1" }} navigate={vi.fn()} />);
    await settle();
    await act(() => shellState.move(shellState.pages[1], "f"));
    expect(feedback.report).toHaveBeenCalledWith(t("shell:errors.movePage"), expect.anything());
    expect(shellState.pages[1].parentId).toBeNull();
    view.unmount();
  });

  it("shows only the newest of two page-list reads", async () => {
    const shell = installFakeShell();
    const answers: ((v: PageRecord[]) => void)[] = [];
    shell.handle("list_pages", () => new Promise((r) => answers.push(r)));
    window.history.replaceState(null, "", "#/w/w1");
    const view = mount(<Probe route={{ workspaceId: "w1" }} navigate={vi.fn()} />);
    await settle();
    inAct(() => {
      window.dispatchEvent(new CustomEvent("quorvane:pages-changed", { detail: { workspaceId: "w1" } }));
      window.dispatchEvent(new CustomEvent("quorvane:pages-changed", { detail: { workspaceId: "w1" } }));
    });
    expect(answers).toHaveLength(3);
    answers[2]([page("newest")]);
    await settle();
    answers[1]([page("older")]);
    answers[0]([page("first")]);
    await settle();
    expect(shellState.pages.map((p) => p.id)).toEqual(["newest"]);
    view.unmount();
  });

  it.each([
    ["a built-in template answers its pages", "builtin", "instantiate_builtin_template", (pages: PageRecord[]) => pages],
    ["a user template answers pages and collections", "user", "instantiate_user_template", (pages: PageRecord[]) => ({ pages, collections: [] })],
  ] as const)("creates from %s under the open folder and opens the first page", async (_n, source, cmd, answer) => {
    const shell = installFakeShell();
    const stored = [page("f", { pageType: "folder" })];
    shell.handle("list_pages", () => [...stored]);
    shell.handle(cmd, (args) => {
      const made = [page("t1", { parentId: args.parentId }), page("t2", { parentId: "t1" })];
      stored.push(...made);
      return answer(made);
    });
    window.history.replaceState(null, "", "#/w/w1/p/f");
    const navigate = vi.fn();
    const changed: unknown[] = [];
    const off = onWindowEvent("pages-changed", (d) => changed.push(d));
    const view = mount(<Probe route={{ workspaceId: "w1", pageId: "f" }} navigate={navigate} />);
    await settle();
    await act(() => shellState.createFromTemplate({ source, id: "journal" }));
    expect(shell.callsOf(cmd).map((c) => c.args)).toEqual([{ id: "journal", workspaceId: "w1", parentId: "f" }]);
    expect(shellState.pages.map((p) => p.id)).toEqual(["f", "t1", "t2"]);
    expect(changed).toEqual([{ workspaceId: "w1" }]);
    expect(navigate).toHaveBeenCalledWith({ workspaceId: "w1", pageId: "t1" });
    off();
    view.unmount();
  });

  it("reports a template that cannot be made and opens nothing", async () => {
    const shell = installFakeShell();
    shell.handle("list_pages", () => []);
    shell.handle("instantiate_user_template", () => {
      throw { code: "not_found", message: "no such template" };
    });
    window.history.replaceState(null, "", "#/w/w1");
    const navigate = vi.fn();
    const view = mount(<Probe route={{ workspaceId: "w1" }} navigate={navigate} />);
    await settle();
    await act(() => shellState.createFromTemplate({ source: "user", id: "gone" }));
    expect(feedback.report).toHaveBeenCalledWith("Could not create the page from this template", expect.anything());
    expect(navigate).not.toHaveBeenCalled();
    view.unmount();
  });

  it("picks the default parent", () => {
    const list = [page("f", { pageType: "folder" }), page("a", { parentId: "f" }), page("r")];
    expect([defaultParent(list, "f"), defaultParent(list, "a"), defaultParent(list, "r"), defaultParent(list, undefined)]).toEqual(["f", "f", null, null]);
  });
});

describe("tree", () => {
  const noop = () => {};
  function tree(onRename: (p: PageRecord, title: string) => Promise<boolean>, pages = [page("a", { title: "Old" })]) {
    return mount(
      <PageTree
        pages={pages}
        renamingId="a"
        detached={new Set()}
        onOpen={noop}
        onOpenBeside={noop}
        onOpenWindow={noop}
        onStartRename={noop}
        onRename={onRename}
        onMove={noop}
        onDelete={noop}
      />,
    );
  }
  const type = (field: HTMLInputElement, value: string) => {
    const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    inAct(() => {
      set.call(field, value);
      field.dispatchEvent(new Event("input", { bubbles: true }));
    });
  };

  it("commits a rename once, and a failure makes the field editable again", async () => {
    let finish!: (done: boolean) => void;
    const onRename = vi.fn(() => new Promise<boolean>((r) => (finish = r)));
    const view = tree(onRename);
    const field = view.host.querySelector<HTMLInputElement>("[data-rename-field]")!;
    expect(document.activeElement).toBe(field);
    type(field, "  New  ");
    inAct(() => {
      field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
    });
    inAct(() => {
      field.blur();
    });
    expect(onRename).toHaveBeenCalledTimes(1);
    expect(onRename).toHaveBeenCalledWith(expect.objectContaining({ id: "a" }), "New");
    expect(field.readOnly).toBe(true);
    await act(async () => finish(false));
    expect(field.readOnly).toBe(false);
    expect(field.value).toBe("  New  ");
    view.unmount();
  });

  it("Escape commits the old title", () => {
    const onRename = vi.fn(async () => true);
    const view = tree(onRename);
    const field = view.host.querySelector<HTMLInputElement>("[data-rename-field]")!;
    type(field, "Other");
    inAct(() => {
      field.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    });
    expect(onRename).toHaveBeenCalledWith(expect.anything(), "Old");
    view.unmount();
  });

  it("indents by level", () => {
    const view = mount(
      <PageTree
        pages={[page("f", { pageType: "folder" }), page("a", { parentId: "f" })]}
        renamingId={null}
        detached={new Set()}
        onOpen={noop}
        onOpenBeside={noop}
        onOpenWindow={noop}
        onStartRename={noop}
        onRename={async () => true}
        onMove={noop}
        onDelete={noop}
      />,
    );
    const pad = (id: string) => view.host.querySelector<HTMLElement>(`[data-page-row="${id}"]`)!.style.paddingLeft;
    expect([pad("f"), pad("a")]).toEqual(["4px", "16px"]);
    view.unmount();
  });

  it.each([
    ["a folder", page("f", { pageType: "folder" }), "a", true],
    ["its own row", page("f", { pageType: "folder" }), "f", false],
    ["a text page", page("t"), "a", false],
    ["nothing dragged", page("f", { pageType: "folder" }), null, false],
  ])("a drop on %s: %s", (_n, target, dragged, ok) => {
    expect(acceptsDrop(target, dragged)).toBe(ok);
  });

  it("the root strip leaves root pages where they are", () => {
    expect([rootStripMoves(page("a")), rootStripMoves(page("b", { parentId: "f" })), rootStripMoves(undefined)]).toEqual([false, true, false]);
  });
});

describe("workspace names", () => {
  afterEach(async () => {
    await applyLanguage("en");
  });
  it("translates only the exact default names", async () => {
    await applyLanguage("fr");
    expect(workspaceDisplayName({ name: "Study" }, t)).toBe("Études");
    expect(workspaceDisplayName({ name: "study" }, t)).toBe("study");
  });
});

describe("tree menu", () => {
  it("creates inside the right-clicked folder and beside a right-clicked page", async () => {
    const onCreate = vi.fn();
    const noop = () => {};
    const view = mount(
      <PageTree
        pages={[page("f", { pageType: "folder", title: "Folder" }), page("a", { parentId: "f" })]}
        renamingId={null}
        detached={new Set()}
        onOpen={noop}
        onOpenBeside={noop}
        onOpenWindow={noop}
        onStartRename={noop}
        onRename={async () => true}
        onMove={noop}
        onDelete={noop}
        onCreate={onCreate}
      />,
    );
    const choose = async (id: string, label: string) => {
      await act(async () => {
        view.host.querySelector(`[data-page-row="${id}"]`)!.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: 5, clientY: 5 }));
      });
      await settle();
      const entry = [...document.querySelectorAll<HTMLElement>("[data-tree-menu] [data-slot=dropdown-menu-item]")].find((e) => e.textContent === label);
      expect(entry, `${label} in ${document.querySelector("[data-tree-menu]")?.textContent}`).toBeDefined();
      await act(async () => entry!.click());
      await settle();
    };
    await choose("f", "New page");
    await choose("a", "New folder");
    expect(onCreate.mock.calls).toEqual([
      ["markdown", false, "f"],
      ["folder", false, "f"],
    ]);
    view.unmount();
  });
});
