import { describe, expect, it } from "vitest";
import { homeLook, moreMenuEntries } from "@/features/shell/main-shell";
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
