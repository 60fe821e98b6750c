import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { ConfirmRequest, Feedback } from "@/lib/feedback/feedback";
import { TrashDialog } from "@/features/trash/trash-dialog";
import { pendingWriteCount } from "@/lib/pending-writes";
import { installFakeShell } from "@/test-kit/fake-shell";
import { type Mounted, mount, settle } from "./render";

let view: Mounted | undefined;

afterEach(() => {
  view?.unmount();
  view = undefined;
  document.body.innerHTML = "";
});

const TRASHED = [
  { id: "p1", workspaceId: "w1", title: "Notes", pageType: "markdown", deletedAt: 1_700_000_000_000 },
  { id: "p2", workspaceId: "w2", title: "", pageType: "markdown", deletedAt: 1_700_000_100_000 },
  { id: "p3", workspaceId: "w1", title: "Draft", pageType: "pdf", deletedAt: 1_700_000_200_000 },
];

function fakeFeedback() {
  const questions: ConfirmRequest[] = [];
  const reports: string[] = [];
  const feedback: Feedback = {
    notify: () => {},
    report: (action, error) => reports.push(`${action}: ${(error as { message?: string }).message ?? String(error)}`),
    confirm: async (request) => {
      questions.push(request);
      return true;
    },
    choose: async () => null,
  };
  return { feedback, questions, reports };
}

async function open(shellSetup: (shell: ReturnType<typeof installFakeShell>) => void) {
  const shell = installFakeShell();
  let trash = [...TRASHED];
  shell.handle("list_trash", () => trash);
  shellSetup(shell);
  const fb = fakeFeedback();
  const changed = vi.fn();
  view = mount(<TrashDialog open onClose={() => {}} onChanged={changed} feedback={fb.feedback} />);
  await settle();
  return { shell, ...fb, changed, setTrash: (next: typeof TRASHED) => (trash = next) };
}

function rows(): HTMLElement[] {
  return [...document.querySelectorAll<HTMLElement>("[data-trash-row]")];
}

function click(el: Element | null) {
  act(() => (el as HTMLElement).click());
}

describe("TrashDialog", { timeout: 30_000 }, () => {
  it("lists every trashed page, an untitled one as Untitled, also in its confirmation", async () => {
    const t = await open((shell) => shell.handle("purge_page", () => null));
    expect(rows().map((r) => r.querySelector("[data-trash-title]")!.textContent)).toEqual(["Notes", "Untitled", "Draft"]);
    click(rows()[1].querySelector("[data-trash-purge]"));
    await settle();
    expect(t.questions[0].body).toBe("“Untitled” and its nested pages will be deleted from disk. This cannot be undone.");
    expect(t.questions[0].destructive).toBe(true);
  });

  it("emptying calls back once per listed workspace", async () => {
    const t = await open((shell) => shell.handle("purge_trash", () => null));
    t.setTrash([]);
    click(document.querySelector("[data-trash-empty]"));
    await settle();
    expect(t.questions[0].body).toBe("3 pages and their nested pages will be deleted from disk. This cannot be undone.");
    expect(t.shell.callsOf("purge_trash")).toHaveLength(1);
    expect(t.changed.mock.calls.map((c) => c[0]).sort()).toEqual(["w1", "w2"]);
    expect(document.querySelector("[data-trash-empty-note]")!.textContent).toBe("Trash is empty.");
    expect((document.querySelector("[data-trash-empty]") as HTMLButtonElement).disabled).toBe(true);
  });

  it("a purge calls back nothing and reloads the list", async () => {
    const t = await open((shell) => shell.handle("purge_page", () => null));
    t.setTrash(TRASHED.slice(1));
    click(rows()[0].querySelector("[data-trash-purge]"));
    await settle();
    expect(t.shell.callsOf("purge_page").map((c) => c.args)).toEqual([{ pageId: "p1" }]);
    expect(t.changed).not.toHaveBeenCalled();
    expect(rows()).toHaveLength(2);
  });

  it("a restore is confirmed, counted as a pending write, and reloads the page's workspace", async () => {
    let finish: () => void = () => {};
    const t = await open((shell) => shell.handle("restore_page", () => new Promise<void>((r) => (finish = r))));
    click(rows()[2].querySelector("[data-trash-restore]"));
    await settle();
    expect(t.questions[0]).toMatchObject({ title: "Restore this page?", body: "“Draft” will be restored to its original location." });
    expect(t.questions[0].destructive).toBeFalsy();
    expect(pendingWriteCount()).toBe(1);
    finish();
    await settle();
    expect(pendingWriteCount()).toBe(0);
    expect(t.changed.mock.calls).toEqual([["w1"]]);
    expect(t.shell.callsOf("list_trash")).toHaveLength(2);
  });

  it.each([
    ["restore_page", "[data-trash-restore]", "Could not restore the page: gone"],
    ["purge_page", "[data-trash-purge]", "Could not delete the page: gone"],
    ["purge_trash", "[data-trash-empty]", "Could not empty the trash: gone"],
  ])("a failing %s shows its message and leaves the list unchanged", async (cmd, button, text) => {
    const t = await open((shell) =>
      shell.handle(cmd, () => {
        throw { code: "invalid", message: "gone" };
      }),
    );
    click(button === "[data-trash-empty]" ? document.querySelector(button) : rows()[0].querySelector(button));
    await settle();
    expect(t.reports).toEqual([text]);
    expect(t.changed).not.toHaveBeenCalled();
    expect(rows()).toHaveLength(3);
    expect((rows()[0].querySelector("[data-trash-restore]") as HTMLButtonElement).disabled).toBe(false);
  });
});
