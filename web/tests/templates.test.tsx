import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ConfirmRequest, Feedback } from "@/lib/feedback/feedback";
import * as client from "@/features/templates/client";
import { MyTemplatesSection } from "@/features/templates/my-templates-section";
import { SaveTemplateDialog } from "@/features/templates/save-template-dialog";
import { TemplatePicker } from "@/features/templates/template-picker";
import { pendingWriteCount } from "@/lib/pending-writes";
import { installFakeShell } from "@/test-kit/fake-shell";
import { type Mounted, mount, settle } from "./render";

const fake = vi.hoisted(() => ({
  notices: [] as [string, string | undefined][],
  reports: [] as string[],
  questions: [] as unknown[],
  answer: true,
}));

vi.mock("@/lib/feedback/feedback", async (original) => {
  const real = await original<typeof import("@/lib/feedback/feedback")>();
  const feedback: Feedback = {
    notify: (text, kind) => void fake.notices.push([text, kind]),
    report: (action, error) => void fake.reports.push(`${action}: ${(error as { message?: string })?.message ?? String(error)}`),
    confirm: async (request: ConfirmRequest) => {
      fake.questions.push(request);
      return fake.answer;
    },
    choose: async () => null,
  };
  return { ...real, useFeedback: () => feedback };
});

let view: Mounted | undefined;

beforeEach(() => {
  fake.notices.length = 0;
  fake.reports.length = 0;
  fake.questions.length = 0;
  fake.answer = true;
});

afterEach(() => {
  view?.unmount();
  view = undefined;
  document.body.innerHTML = "";
});

function setValue(input: HTMLInputElement, text: string) {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  act(() => {
    setter.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

describe("the template client layer", () => {
  it.each([
    ["listBuiltinTemplates", () => client.listBuiltinTemplates(), "list_builtin_templates", {}],
    ["instantiateBuiltinTemplate", () => client.instantiateBuiltinTemplate("journal", "w", null), "instantiate_builtin_template", { id: "journal", workspaceId: "w", parentId: null }],
    ["saveAsTemplate of a page", () => client.saveAsTemplate({ pageId: "p" }, "N"), "save_as_template", { pageId: "p", collectionId: null, name: "N" }],
    ["saveAsTemplate of a collection", () => client.saveAsTemplate({ collectionId: "c" }, "N"), "save_as_template", { pageId: null, collectionId: "c", name: "N" }],
    ["listUserTemplates", () => client.listUserTemplates(), "list_user_templates", {}],
    ["instantiateUserTemplate", () => client.instantiateUserTemplate("t", "w", "parent"), "instantiate_user_template", { id: "t", workspaceId: "w", parentId: "parent" }],
    ["renameUserTemplate", () => client.renameUserTemplate("t", "New"), "rename_user_template", { id: "t", name: "New" }],
    ["deleteUserTemplate", () => client.deleteUserTemplate("t"), "delete_user_template", { id: "t" }],
  ])("%s sends its command and counts as a pending write", async (_name, call, cmd, args) => {
    const shell = installFakeShell();
    let finish: (v: unknown) => void = () => {};
    shell.handle(cmd, () => new Promise((r) => (finish = r)));
    const running = call();
    expect(pendingWriteCount()).toBe(1);
    finish(null);
    await running;
    expect(pendingWriteCount()).toBe(0);
    // Slow answers are also timed; only the command itself is looked at.
    expect(shell.calls.filter((c) => c.cmd !== "report_timing").map((c) => [c.cmd, c.args])).toEqual([[cmd, args]]);
  });

  it("sorts pages, then page trees, then databases, stable within a kind", () => {
    const list = [
      { id: "d1", kind: "database" },
      { id: "p1", kind: "page" },
      { id: "s1", kind: "subtree" },
      { id: "d2", kind: "database" },
      { id: "p2", kind: "page" },
    ];
    expect(client.sortByKind(list).map((t) => t.id)).toEqual(["p1", "p2", "s1", "d1", "d2"]);
  });
});

describe("TemplatePicker", { timeout: 30_000 }, () => {
  it("loads both lists at each opening and lists them by kind", async () => {
    const shell = installFakeShell();
    shell.handle("list_builtin_templates", () => [
      { id: "b-db", name: "Reading list", description: "Books", kind: "database" },
      { id: "b-page", name: "Lecture notes", description: "Notes", kind: "page" },
      { id: "b-tree", name: "Projects", description: "Tree", kind: "subtree" },
    ]);
    shell.handle("list_user_templates", () => []);
    const onPick = vi.fn();
    view = mount(<TemplatePicker trigger={<button type="button" data-open-picker="">open</button>} onBlank={() => {}} onPick={onPick} />);
    await settle();
    act(() => document.querySelector<HTMLElement>("[data-open-picker]")!.click());
    await settle();
    const entries = [...document.querySelectorAll("[data-template-choice]")].map((e) => e.getAttribute("data-template-choice"));
    expect(entries).toEqual(["builtin:b-page", "builtin:b-tree", "builtin:b-db"]);
    expect(document.querySelector("[data-template-menu]")!.textContent).toContain("No saved template");
    act(() => document.querySelector<HTMLElement>('[data-template-choice="builtin:b-tree"]')!.click());
    expect(onPick).toHaveBeenCalledWith({ source: "builtin", id: "b-tree" });
    expect(shell.callsOf("list_builtin_templates")).toHaveLength(1);
    expect(shell.callsOf("list_user_templates")).toHaveLength(1);
  });
});

describe("SaveTemplateDialog", { timeout: 30_000 }, () => {
  async function showDialog(answer: () => unknown) {
    const shell = installFakeShell();
    shell.handle("save_as_template", answer);
    const onClose = vi.fn();
    view = mount(<SaveTemplateDialog source={{ pageId: "p" }} defaultName="Lecture" onClose={onClose} />);
    await settle();
    const input = document.querySelector<HTMLInputElement>("[data-template-name]")!;
    const save = () => act(() => document.querySelector<HTMLButtonElement>("[data-template-save]")!.click());
    return { shell, onClose, input, save };
  }

  it("a blank name saves the default one; skipped recordings give a second notice", async () => {
    const d = await showDialog(() => ({ name: "Lecture", skippedRecordings: 2 }));
    setValue(d.input, "   ");
    d.save();
    await settle();
    expect(d.shell.callsOf("save_as_template")[0].args).toEqual({ pageId: "p", collectionId: null, name: "Lecture" });
    expect(fake.notices).toEqual([
      ["Template “Lecture” saved", "success"],
      ["Audio recordings were left out of the template. They remain in the original pages.", "info"],
    ]);
    expect(d.onClose).toHaveBeenCalledTimes(1);
  });

  it("a failure is reported and keeps the form editable", async () => {
    let fail: (e: unknown) => void = () => {};
    const d = await showDialog(() => new Promise((_, reject) => (fail = reject)));
    setValue(d.input, " Mine ");
    d.save();
    await settle();
    const button = document.querySelector<HTMLButtonElement>("[data-template-save]")!;
    expect(button.disabled).toBe(true);
    expect(button.textContent).toBe("Saving…");
    fail({ code: "invalid", message: "a PDF page" });
    await settle();
    expect(d.shell.callsOf("save_as_template")[0].args).toMatchObject({ name: "Mine" });
    expect(fake.reports).toEqual(["Could not save the template: a PDF page"]);
    expect(button.disabled).toBe(false);
    expect(d.input.readOnly).toBe(false);
    expect(d.onClose).not.toHaveBeenCalled();
  });
});

describe("MyTemplatesSection", () => {
  async function showSection() {
    const shell = installFakeShell();
    let list = [{ id: "t1", name: "Lab report", kind: "page", workspaceId: "w", createdAt: 1, updatedAt: 1 }];
    shell.handle("list_user_templates", () => list);
    shell.handle("rename_user_template", ({ id, name }) => {
      list = list.map((t) => (t.id === id ? { ...t, name } : t));
    });
    shell.handle("delete_user_template", ({ id }) => {
      list = list.filter((t) => t.id !== id);
    });
    view = mount(<MyTemplatesSection />);
    await settle();
    return shell;
  }

  async function renameTo(text: string, key = "Enter") {
    act(() => document.querySelector<HTMLElement>("[data-my-template-rename]")!.click());
    await settle();
    const input = document.querySelector<HTMLInputElement>("[data-my-template-input]")!;
    expect(input.getAttribute("aria-label")).toBe("Name of Lab report");
    setValue(input, text);
    act(() => input.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true })));
    act(() => input.blur());
    await settle();
  }

  it.each([["Lab report"], ["   "]])("renaming to %j sends nothing", async (text) => {
    const shell = await showSection();
    await renameTo(text);
    expect(shell.callsOf("rename_user_template")).toEqual([]);
    expect(document.querySelector("[data-my-template-name]")!.textContent).toBe("Lab report");
  });

  it("Escape cancels a rename", async () => {
    const shell = await showSection();
    await renameTo("Other", "Escape");
    expect(shell.callsOf("rename_user_template")).toEqual([]);
  });

  it("renames with the trimmed name and deletes after confirming, reloading each time", async () => {
    const shell = await showSection();
    await renameTo("  Field trip ");
    expect(shell.callsOf("rename_user_template")[0].args).toEqual({ id: "t1", name: "Field trip" });
    expect(document.querySelector("[data-my-template-name]")!.textContent).toBe("Field trip");
    act(() => document.querySelector<HTMLElement>("[data-my-template-delete]")!.click());
    await settle();
    expect(fake.questions[0]).toMatchObject({ title: "Delete this template?", destructive: true });
    expect(shell.callsOf("delete_user_template")[0].args).toEqual({ id: "t1" });
    expect(document.querySelector("[data-my-templates]")!.textContent).toContain("No saved template yet.");
  });
});

describe("TemplatePicker with one list failing", { timeout: 30_000 }, () => {
  it("still offers the built-in templates and reports the failure once", async () => {
    const shell = installFakeShell();
    shell.handle("list_builtin_templates", () => [{ id: "b", name: "Notes", description: "", kind: "page" }]);
    shell.handle("list_user_templates", () => {
      throw { code: "invalid", message: "not there" };
    });
    view = mount(<TemplatePicker trigger={<button type="button" data-open-picker="">open</button>} onBlank={() => {}} onPick={() => {}} />);
    await settle();
    act(() => document.querySelector<HTMLElement>("[data-open-picker]")!.click());
    await settle();
    expect([...document.querySelectorAll("[data-template-choice]")].map((e) => e.getAttribute("data-template-choice"))).toEqual(["builtin:b"]);
    expect(fake.reports).toEqual(["Could not load the templates: not there"]);
  });
});
