import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { CommandPalette, createPaletteSearch, type SearchHit } from "@/features/shell/palette";
import type { PageRecord } from "@/lib/pages";
import { installFakeShell } from "@/test-kit/fake-shell";
import { mount, settle } from "./render";

const hit = (entityId: string, extra: Partial<SearchHit> = {}): SearchHit => ({
  entityType: "page",
  entityId,
  workspaceId: "w1",
  title: entityId,
  excerpt: "",
  ...extra,
});

// cmdk measures its list; jsdom has no ResizeObserver.
globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
} as unknown as typeof ResizeObserver;
Element.prototype.scrollIntoView ??= function () {};

afterEach(() => vi.useRealTimers());

describe("palette search", () => {
  it("types alg, pauses 100 ms, types ebra: one search for algebra", async () => {
    vi.useFakeTimers();
    const run = vi.fn(async () => [hit("p")]);
    const shown: unknown[] = [];
    const search = createPaletteSearch(run, (s) => shown.push(s));
    search.change("alg");
    await vi.advanceTimersByTimeAsync(100);
    search.change("algebra");
    await vi.advanceTimersByTimeAsync(149);
    expect(run).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(run.mock.calls).toEqual([["algebra"]]);
    expect(shown.at(-1)).toEqual({ hits: [hit("p")], searching: false });
  });

  it("sends nothing for three blanks", async () => {
    vi.useFakeTimers();
    const run = vi.fn(async () => []);
    const shown: unknown[] = [];
    createPaletteSearch(run, (s) => shown.push(s)).change("   ");
    await vi.advanceTimersByTimeAsync(500);
    expect(run).not.toHaveBeenCalled();
    expect(shown).toEqual([{ hits: [], searching: false }]);
  });

  it("drops a stale answer", async () => {
    vi.useFakeTimers();
    const answers: ((h: SearchHit[]) => void)[] = [];
    const run = vi.fn(() => new Promise<SearchHit[]>((r) => answers.push(r)));
    const shown: { hits?: SearchHit[] }[] = [];
    const search = createPaletteSearch(run, (s) => shown.push(s));
    search.change("old");
    await vi.advanceTimersByTimeAsync(150);
    search.change("new");
    await vi.advanceTimersByTimeAsync(150);
    answers[1]([hit("fresh")]);
    answers[0]([hit("stale")]);
    await vi.advanceTimersByTimeAsync(0);
    expect(shown.flatMap((s) => s.hits ?? []).map((h) => h.entityId)).toEqual(["fresh"]);
  });

  it("drops the answer on its way when closed", async () => {
    vi.useFakeTimers();
    let answer!: (h: SearchHit[]) => void;
    const shown: unknown[] = [];
    const search = createPaletteSearch(() => new Promise((r) => (answer = r)), (s) => shown.push(s));
    search.change("x");
    await vi.advanceTimersByTimeAsync(150);
    search.cancel();
    answer([hit("late")]);
    await vi.advanceTimersByTimeAsync(0);
    expect(shown).toEqual([{ searching: true }]);
  });
});

describe("palette", () => {
  const pages = [{ id: "p1", workspaceId: "w1", title: "Algebra", pageType: "markdown", updatedAt: 5 } as PageRecord];
  const workspaces = [
    { id: "w1", name: "Study", kind: "study" },
    { id: "w2", name: "Work", kind: "work" },
  ];

  async function open(hits: SearchHit[]) {
    const shell = installFakeShell();
    shell.handle("search_everything", () => hits);
    const props = { openPage: vi.fn(), openWorkspace: vi.fn(), onClose: vi.fn(), feedback: { notify: vi.fn(), report: vi.fn() } };
    const view = mount(<CommandPalette open workspaceId="w1" workspaces={workspaces} pages={pages} {...props} />);
    await settle();
    const input = document.querySelector<HTMLInputElement>("[data-slot=command-input]")!;
    const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    await act(async () => {
      set.call(input, "alg");
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await act(() => new Promise((r) => setTimeout(r, 200)));
    await settle();
    return { shell, props, view };
  }

  it("shows the empty palette's workspaces and recent pages without a call", async () => {
    const shell = installFakeShell();
    const view = mount(<CommandPalette open workspaceId="w1" workspaces={workspaces} pages={pages} openPage={vi.fn()} openWorkspace={vi.fn()} onClose={vi.fn()} feedback={{ notify: vi.fn(), report: vi.fn() }} />);
    await settle();
    const text = document.body.textContent ?? "";
    expect(text).toContain("Workspaces");
    expect(text).toContain("Recently opened");
    expect(text).toContain("Algebra");
    expect(shell.calls).toEqual([]);
    view.unmount();
  });

  it("searches the open workspace and shows raw unknown types", async () => {
    const { shell, view } = await open([hit("p1"), hit("e1", { entityType: "event", title: "Exam" })]);
    expect(shell.callsOf("search_everything").map((c) => c.args)).toEqual([{ query: "alg", workspaceId: "w1" }]);
    const badges = [...document.querySelectorAll("[data-slot=command-item] [data-slot=badge]")].map((b) => b.textContent);
    expect(badges).toEqual(["page", "event"]);
    expect(document.body.textContent).toContain("2 results");
    view.unmount();
  });

  it("a page hit from another workspace opens that workspace", async () => {
    const { props, view } = await open([hit("elsewhere", { workspaceId: "w2" })]);
    await act(async () => {
      document.querySelector<HTMLElement>("[data-slot=command-item]")!.click();
    });
    expect(props.openPage).not.toHaveBeenCalled();
    expect(props.openWorkspace).toHaveBeenCalledWith("w2");
    expect(props.onClose).toHaveBeenCalled();
    view.unmount();
  });

  it("removes a transcript hit that is gone and keeps the palette open", async () => {
    const audio = hit("seg", { entityType: "audio_segment", audioDestination: { pageId: "p1", audioBlockId: "b", offsetMs: 10 } });
    const { shell, props, view } = await open([audio]);
    shell.handle("search_everything", () => []);
    await act(async () => {
      document.querySelector<HTMLElement>("[data-slot=command-item]")!.click();
    });
    await settle();
    expect(props.feedback.notify).toHaveBeenCalledWith("This transcript result is no longer available. Search again.", "error");
    expect(props.onClose).not.toHaveBeenCalled();
    expect(document.querySelectorAll("[data-slot=command-item]")).toHaveLength(0);
    view.unmount();
  });
});
