// The checklist's rules without its rows: what each key of a task's title
// does, where a dropped task lands, and which row Tab nests a task under.
import { describe, expect, it } from "vitest";
import { dropPlacement, dropZoneAt, indentTarget, type RowFacts, type TitleKey, titleKeyCommand, type TitleState } from "@/features/study/checklist-rules";

const key = (name: string, mods: Partial<TitleKey> = {}): TitleKey => ({ key: name, shift: false, alt: false, ctrl: false, meta: false, composing: false, ...mods });
const idle: TitleState = { busy: false, renaming: false, blank: false };

describe("the keys of a task's title", () => {
  it.each([
    ["Alt+Up moves the task up", key("ArrowUp", { alt: true }), idle, { type: "move", direction: "up" }],
    ["Alt+Down moves it down", key("ArrowDown", { alt: true }), idle, { type: "move", direction: "down" }],
    ["Alt+Shift+Up is a plain arrow", key("ArrowUp", { alt: true, shift: true }), idle, { type: "focus", direction: -1 }],
    ["Tab nests it", key("Tab"), idle, { type: "indent" }],
    ["Shift+Tab takes it out", key("Tab", { shift: true }), idle, { type: "outdent" }],
    ["Tab while the list is busy is held", key("Tab"), { ...idle, busy: true }, { type: "held" }],
    ["Tab on a blank title is held", key("Tab"), { ...idle, blank: true }, { type: "held" }],
    ["Ctrl+Tab is the field's", key("Tab", { ctrl: true }), idle, null],
    ["Alt+Tab is the field's", key("Tab", { alt: true }), idle, null],
    ["F2 starts renaming", key("F2"), idle, { type: "rename" }],
    ["F2 while renaming is the field's", key("F2"), { ...idle, renaming: true }, null],
    ["Enter opens the next line", key("Enter"), idle, { type: "sibling" }],
    ["Enter while composing is held", key("Enter", { composing: true }), idle, { type: "held" }],
    ["Enter on a blank title is held", key("Enter"), { ...idle, blank: true }, { type: "held" }],
    ["Escape gives the stored title back", key("Escape"), { ...idle, renaming: true }, { type: "cancel" }],
    ["Up goes to the field above", key("ArrowUp"), idle, { type: "focus", direction: -1 }],
    ["Down while renaming is the field's", key("ArrowDown"), { ...idle, renaming: true }, null],
    ["a letter is the field's", key("a"), idle, null],
  ])("%s", (_case, k, state, command) => {
    expect(titleKeyCommand(k, state)).toEqual(command);
  });
});

// Top to bottom: a, its subtasks a1 and a2, then b; c is another subject's.
const rows: RowFacts[] = [
  { id: "a", parentId: null, subjectId: "m" },
  { id: "a1", parentId: "a", subjectId: "m" },
  { id: "a2", parentId: "a", subjectId: "m" },
  { id: "b", parentId: null, subjectId: "m" },
  { id: "c", parentId: null, subjectId: "p" },
  { id: "d", parentId: null, subjectId: "m" },
];
const row = (id: string) => rows.find((r) => r.id === id)!;

describe("a drop", () => {
  it.each([
    [0.1, "before"],
    [0.3, "inside"],
    [0.5, "inside"],
    [0.7, "inside"],
    [0.9, "after"],
  ])("at %f of a row's height lands %s it", (fraction, zone) => {
    expect(dropZoneAt(fraction)).toBe(zone);
  });

  it.each([
    ["inside a row, as its last subtask", "inside", "b", "a1", { parentId: "b", beforeId: null }],
    ["before a row, in its place", "before", "a2", "b", { parentId: "a", beforeId: "a2" }],
    ["after a subtask, before the next one", "after", "a1", "b", { parentId: "a", beforeId: "a2" }],
    ["after the last subtask, at the end", "after", "a2", "b", { parentId: "a", beforeId: null }],
    ["after a task, past another subject's", "after", "b", "a", { parentId: null, beforeId: "d" }],
    ["after a task, past the dragged one", "after", "a1", "a2", { parentId: "a", beforeId: null }],
  ])("%s", (_case, zone, target, moving, placement) => {
    expect(dropPlacement(zone as "inside" | "before" | "after", row(target), rows, moving)).toEqual(placement);
  });
});

describe("Tab", () => {
  it.each([
    ["nests a task under the sibling drawn above it", "b", "a"],
    ["nests a subtask under the subtask above it", "a2", "a1"],
    ["leaves the first subtask, with only its parent above", "a1", null],
    ["leaves the first task", "a", null],
  ])("%s", (_case, id, target) => {
    expect(indentTarget(row(id), rows)).toBe(target);
  });
});
