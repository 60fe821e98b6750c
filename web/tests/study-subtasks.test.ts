// A task's subtasks as an outline: the outline operations, the lines a paste
// adds, and the commands that write an edited outline back.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import {
  afterPartialWrite,
  dropAccepted,
  dropped,
  dropZoneOf,
  indented,
  insertedAfter,
  linesFromTree,
  moveSubtree,
  nestingLimit,
  outdented,
  pastedTitles,
  saveSubtaskLines,
  type SubtaskLine,
  subtaskProgress,
  subtaskTree,
  withoutSubtree,
} from "@/features/study/subtasks";
import { TaskTree } from "@/features/study/task-tree";
import { FakePlanner } from "@/test-kit/fake-planner";
import { installFakeShell } from "@/test-kit/fake-shell";
import { ownCalls, task } from "@/test-kit/study";

const line = (key: string, level: number, extra: Partial<SubtaskLine> = {}): SubtaskLine => ({ key, title: key, level, stored: null, done: false, ...extra });
const shape = (lines: readonly SubtaskLine[] | null) => lines?.map((l) => `${l.key}${l.level}`).join(" ") ?? null;

// a, its child a1 with grandchild a11, then b and c.
const outline = [line("a", 1), line("a1", 2), line("a11", 3), line("b", 1), line("c", 1)];

describe("the outline operations", () => {
  it.each([
    [0, 2],
    [1, 1],
    [2, 0],
    [5, 0],
  ])("a task with %i ancestors holds %i levels of subtasks", (ancestors, limit) => {
    expect(nestingLimit(ancestors)).toBe(limit);
  });

  it.each([
    ["Alt+Down moves a subtree past its next sibling", () => moveSubtree(outline, 0, 1), "b1 a1 a12 a113 c1"],
    ["Alt+Up moves it back before its previous sibling", () => moveSubtree(outline, 3, -1), "b1 a1 a12 a113 c1"],
    ["the first line cannot go up", () => moveSubtree(outline, 0, -1), null],
    ["a line without a next sibling cannot go down", () => moveSubtree(outline, 4, 1), null],
    ["Tab under a previous sibling", () => indented([line("a", 1), line("b", 1)], 1, 2), "a1 b2"],
    ["Tab on a level-2 line at L = 2 does nothing", () => indented([line("a", 1), line("b", 2), line("c", 2)], 2, 2), null],
    ["Tab on the first line does nothing", () => indented(outline, 0, 2), null],
    ["Tab takes the subtree along, within the limit", () => indented([line("a", 1), line("b", 1), line("b1", 2)], 1, 3), "a1 b2 b13"],
    ["Tab refused when the subtree would pass the limit", () => indented([line("a", 1), line("b", 1), line("b1", 2)], 1, 2), null],
    ["Shift+Tab lifts the subtree", () => outdented(outline, 1), "a1 a11 a112 b1 c1"],
    ["Shift+Tab on level 1 does nothing", () => outdented(outline, 3), null],
    ["removing a line removes its subtree", () => withoutSubtree(outline, 0), "b1 c1"],
  ])("%s", (_case, run, result) => {
    expect(shape(run())).toBe(result);
  });

  it("a new line goes after the subtree of the line it follows", () => {
    const { lines, at } = insertedAfter(outline, 0, 1);
    expect(at).toBe(3);
    expect(lines.map((l) => l.level)).toEqual([1, 2, 3, 1, 1, 1]);
    expect(lines[3]).toMatchObject({ title: "", stored: null, done: false });
  });

  it.each([
    [0.1, "before"],
    [0.5, "inside"],
    [0.9, "after"],
  ])("a drop at %d of the row's height goes %s", (fraction, zone) => {
    expect(dropZoneOf(fraction)).toBe(zone);
  });

  it("a line with one level of sublines cannot be dropped inside a level-2 line at L = 2", () => {
    const lines = [line("a", 1), line("a1", 2), line("b", 1), line("b1", 2)];
    expect(dropAccepted(lines, 2, 1, "inside", 2)).toBe(false);
    expect(dropAccepted(lines, 2, 1, "after", 2)).toBe(false);
    expect(dropAccepted(lines, 2, 0, "before", 2)).toBe(true);
  });

  it("a line cannot be dropped into its own subtree", () => {
    expect(dropAccepted(outline, 0, 1, "after", 5)).toBe(false);
    expect(dropAccepted(outline, 0, 0, "inside", 5)).toBe(false);
  });

  it.each([
    ["before", "b1 a1 a12 a113 c1"],
    ["inside", "b1 a2 a13 a114 c1"],
    ["after", "b1 a1 a12 a113 c1"],
  ])("a subtree dropped %s another line", (zone, result) => {
    expect(shape(dropped(outline, 0, 3, zone as "before" | "inside" | "after"))).toBe(zone === "before" ? "a1 a12 a113 b1 c1" : result);
  });

  it("a paste keeps the text of its lines, list and checkbox markers removed and empty lines left out", () => {
    expect(pastedTitles("- [x] Read\n1. Write\n\n* Review")).toEqual(["Read", "Write", "Review"]);
    expect(pastedTitles("  + one\r\n2) two\r\n• three\n[ ] four\n   ")).toEqual(["one", "two", "three", "four"]);
  });

  it("the lines of a new task nest as its subtasks, blank lines lifting their children", () => {
    const lines = [line("a", 1, { done: true }), line("x", 2, { title: " " }), line("a1", 3), line("b", 1)];
    expect(subtaskTree(lines)).toEqual([
      { title: "a", done: true, subtasks: [{ title: "a1", done: false, subtasks: [] }] },
      { title: "b", done: false, subtasks: [] },
    ]);
  });

  it("reads the stored subtasks in tree order", () => {
    const tree = new TaskTree([
      task({ id: "t" }),
      task({ id: "s2", parentId: "t", sortOrder: 1 }),
      task({ id: "s1", parentId: "t", sortOrder: 0, status: "done" }),
      task({ id: "s11", parentId: "s1" }),
    ]);
    expect(linesFromTree(tree, "t").map((l) => [l.key, l.level, l.done])).toEqual([
      ["s1", 1, true],
      ["s11", 2, false],
      ["s2", 1, false],
    ]);
  });
});

describe("saveSubtaskLines", () => {
  let planner: FakePlanner;
  beforeEach(() => {
    planner = new FakePlanner(installFakeShell());
  });
  afterEach(() => {
    document.body.innerHTML = "";
  });

  const writes = () => ownCalls(planner.shell).map((c) => [c.cmd, c.args]);
  const stored = (tasks: ReturnType<typeof task>[]) => {
    planner.tasks = structuredClone(tasks);
    const tree = new TaskTree(tasks);
    return { tasks: tasks.filter((t) => t.id !== "t"), lines: linesFromTree(tree, "t") };
  };

  it("creates a new ticked line, then sets it done, and answers it as stored", async () => {
    const { tasks, lines } = stored([task({ id: "t" })]);
    const written = await saveSubtaskLines("w", "t", tasks, [...lines, line("new", 1, { title: " Read ", done: true })]);
    expect(writes()).toEqual([
      ["create_assignment", { assignment: expect.objectContaining({ workspaceId: "w", parentId: "t", title: "Read", marker: "checkbox", subtasks: [] }) }],
      ["set_assignment_status", { assignmentId: expect.stringMatching(/^new/), status: "done" }],
    ]);
    const [made] = planner.tasks.filter((x) => x.id !== "t");
    expect(written).toEqual([{ key: made.id, title: "Read", level: 1, done: true, stored: expect.objectContaining({ id: made.id, parentId: "t", status: "done", sortOrder: 0 }) }]);
  });

  it("tried again after failing part way, neither makes a line twice nor deletes one again", async () => {
    const { tasks, lines } = stored([task({ id: "t" }), task({ id: "s1", parentId: "t", sortOrder: 0 }), task({ id: "s2", parentId: "t", sortOrder: 1 })]);
    const edited = [line("new", 1, { title: "Read" }), lines[1]];
    planner.failing.set("move_assignment", { code: "error.io", message: "busy" });
    const progress = subtaskProgress();
    await expect(saveSubtaskLines("w", "t", tasks, edited, progress)).rejects.toMatchObject({ message: "busy" });
    planner.failing.clear();
    const made = planner.tasks.find((x) => x.title === "Read")!;
    const after = afterPartialWrite(edited, lines, progress);
    const before = writes().length;
    const written = await saveSubtaskLines("w", "t", after.stored.map((l) => l.stored!), after.lines);
    expect(writes().slice(before)).toEqual([["move_assignment", { assignmentId: made.id, direction: "up" }]]);
    expect(written.map((l) => [l.key, l.level, l.stored!.sortOrder])).toEqual([
      [made.id, 1, 0],
      ["s2", 1, 1],
    ]);
    expect(await saveSubtaskLines("w", "t", written.map((l) => l.stored!), written)).toEqual(written);
    expect(writes().length).toBe(before + 1);
  });

  it("a deleted parent's subtree leaves the stored list with it", async () => {
    const { tasks, lines } = stored([task({ id: "t" }), task({ id: "s1", parentId: "t" }), task({ id: "s11", parentId: "s1" }), task({ id: "s2", parentId: "t", sortOrder: 1 })]);
    const progress = subtaskProgress();
    await saveSubtaskLines("w", "t", tasks, withoutSubtree(lines, 0), progress);
    expect([...progress.deleted].sort()).toEqual(["s1", "s11"]);
    expect(afterPartialWrite(withoutSubtree(lines, 0), lines, progress).stored.map((l) => l.key)).toEqual(["s2"]);
  });

  it("moving the third subtask to the top issues two up moves", async () => {
    const { tasks, lines } = stored([task({ id: "t" }), task({ id: "s1", parentId: "t", sortOrder: 0 }), task({ id: "s2", parentId: "t", sortOrder: 1 }), task({ id: "s3", parentId: "t", sortOrder: 2 })]);
    await saveSubtaskLines("w", "t", tasks, [lines[2], lines[0], lines[1]]);
    expect(writes()).toEqual([
      ["move_assignment", { assignmentId: "s3", direction: "up" }],
      ["move_assignment", { assignmentId: "s3", direction: "up" }],
    ]);
  });

  it("removing a stored parent deletes only the parent", async () => {
    const { tasks, lines } = stored([task({ id: "t" }), task({ id: "s1", parentId: "t" }), task({ id: "s11", parentId: "s1" }), task({ id: "s2", parentId: "t", sortOrder: 1 })]);
    await saveSubtaskLines("w", "t", tasks, withoutSubtree(lines, 0));
    expect(writes()).toEqual([["delete_assignment", { assignmentId: "s1" }]]);
  });

  it("a renamed line is updated with its stored fields and marker, a moved one gets its new parent", async () => {
    const { tasks, lines } = stored([
      task({ id: "t" }),
      task({ id: "s1", parentId: "t", marker: "bullet", priority: 3, dueAt: 7 }),
      task({ id: "s2", parentId: "t", sortOrder: 1 }),
    ]);
    await saveSubtaskLines("w", "t", tasks, [{ ...lines[0], title: "Renamed" }, { ...lines[1], level: 2, done: true }]);
    expect(writes()).toEqual([
      [
        "update_assignment",
        {
          assignment: { assignmentId: "s1", subjectId: null, title: "Renamed", description: null, kind: "task", marker: "bullet", dueAt: 7, allDay: false, remindAt: null, priority: 3 },
        },
      ],
      ["set_assignment_status", { assignmentId: "s2", status: "done" }],
      ["set_assignment_parent", { assignmentId: "s2", parentId: "s1" }],
    ]);
  });

  it("an unchanged outline sends nothing", async () => {
    const { tasks, lines } = stored([task({ id: "t" }), task({ id: "s1", parentId: "t" }), task({ id: "s2", parentId: "t", sortOrder: 1 })]);
    await saveSubtaskLines("w", "t", tasks, [...lines, line("blank", 1, { title: "" })]);
    expect(writes()).toEqual([]);
  });
});
