import { describe, expect, it } from "vitest";
import { homeLook, moreMenuEntries, reminderPlace } from "@/features/shell/main-shell";
import { provideShellAction, shellActions } from "@/features/shell/shell-actions";
import type { PageRecord } from "@/lib/pages";

function page(pageType: string): PageRecord {
  return { id: "p", workspaceId: "w", parentId: null, title: "P", pageType, icon: null, createdAt: 1, updatedAt: 1, isFavorite: false };
}

describe("the More menu", () => {
  it.each([
    ["a text page with an export dialog", "markdown", true, ["history", "export", "openWindow", "fullScreen", "trash", "dates"]],
    ["a PDF page before the export dialog exists", "pdf", false, ["history", "openWindow", "fullScreen", "trash", "dates"]],
    ["a folder", "folder", true, ["fullScreen", "trash"]],
  ])("for %s", (_n, type, canExport, expected) => {
    expect(moreMenuEntries(page(type), { export: canExport })).toEqual(expected);
  });
});

describe("the workspace home's look", () => {
  it.each([
    ["Work", "work", "overview.eyebrow.work", "var(--warning)"],
    ["Personal", "personal", "overview.eyebrow.personal", "var(--primary)"],
    ["work", "default", "overview.eyebrow.default", "var(--success)"],
    [undefined, "default", "overview.eyebrow.default", "var(--success)"],
  ])("for %s", (name, icon, eyebrow, accent) => {
    expect(homeLook(name)).toEqual({ icon, eyebrow, accent });
  });
});

describe("where a reminder opens", () => {
  const spaces = [
    { id: "w", name: "Work", kind: "work" },
    { id: "s1", name: "Study", kind: "study" },
    { id: "s2", name: "Maths", kind: "study" },
  ];
  it.each([
    ["an item without a workspace: the first study workspace's planning", { kind: "item", workspaceId: null }, spaces, { workspaceId: "s1", tab: "planning" }],
    ["a dashboard target of its own workspace", { kind: "dashboard", workspaceId: "s2" }, spaces, { workspaceId: "s2", tab: "today" }],
    ["a workspace that is gone: the first study workspace", { kind: "item", workspaceId: "old" }, spaces, { workspaceId: "s1", tab: "planning" }],
    ["no study workspace at all: nowhere", { kind: "item" }, spaces.slice(0, 1), null],
  ])("%s", (_n, target, workspaces, expected) => {
    expect(reminderPlace(target, workspaces)).toEqual(expected);
  });
});

describe("actions provided to the shell", () => {
  it("are there while provided, and a later provider outlives an earlier one's withdrawal", () => {
    const first = async () => false;
    const second = async () => true;
    const withdrawFirst = provideShellAction("importPdf", first);
    expect(shellActions().importPdf).toBe(first);
    const withdrawSecond = provideShellAction("importPdf", second);
    withdrawFirst();
    expect(shellActions().importPdf).toBe(second);
    withdrawSecond();
    expect(shellActions().importPdf).toBeUndefined();
  });
});
