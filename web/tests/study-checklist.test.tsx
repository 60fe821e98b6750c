import { act, useMemo, useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FeedbackProvider } from "@/lib/feedback/feedback";
import { listAssignments, type StudyAssignment, unlessSame } from "@/features/study/client";
import { copiedReminders, type TaskActions, useTaskActions } from "@/features/study/task-actions";
import { dropAllowed } from "@/features/study/checklist-rules";
import { TaskChecklist, TaskTreeContext } from "@/features/study/task-checklist";
import { TaskTree } from "@/features/study/task-tree";
import { resetAppEventsForTests } from "@/lib/app-events";
import { i18n } from "@/lib/i18n";
import { FakePlanner } from "@/test-kit/fake-planner";
import { installFakeShell } from "@/test-kit/fake-shell";
import { ownCalls, task } from "@/test-kit/study";
import { type Mounted, mount, settle } from "./render";

vi.setConfig({ testTimeout: 20_000 });

let view: Mounted | undefined;
let planner: FakePlanner;
let actions: TaskActions;
let reload: () => Promise<void>;

beforeEach(async () => {
  await i18n.changeLanguage("en");
  resetAppEventsForTests();
  planner = new FakePlanner(installFakeShell());
});

afterEach(() => {
  view?.unmount();
  view = undefined;
  document.body.innerHTML = "";
});

function Harness({ initial }: { initial: StudyAssignment[] }) {
  const [tasks, setTasks] = useState(initial);
  // As the hub does: records that came back the same are kept.
  reload = async () => {
    const next = await listAssignments("w");
    setTasks((prev) => unlessSame(prev, next));
  };
  actions = useTaskActions(reload);
  const tree = useMemo(() => new TaskTree(tasks), [tasks]);
  return (
    <TaskTreeContext.Provider value={tree}>
      <TaskChecklist groups={[{ id: "all", tasks: tasks.filter((t) => t.parentId === null) }]} workspaceId="w" subjects={[]} actions={actions} quickAdd={false} />
    </TaskTreeContext.Provider>
  );
}

async function show(tasks: StudyAssignment[]) {
  planner.tasks = structuredClone(tasks);
  view = mount(
    <FeedbackProvider>
      <Harness initial={tasks} />
    </FeedbackProvider>,
  );
  await settle();
}

const row = (id: string) => document.querySelector<HTMLElement>(`[data-checklist-row][data-assignment-id="${id}"]`)!;
const titleField = (id: string) => row(id).querySelector<HTMLTextAreaElement>("[data-checklist-title]")!;
const newLines = () => [...document.querySelectorAll<HTMLInputElement>("[data-checklist-new-line]")];
const byLabel = (label: string) => document.querySelector<HTMLElement>(`[aria-label="${label}"]`)!;

function key(target: Element, k: string, extra: KeyboardEventInit = {}) {
  act(() => void target.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true, ...extra })));
}

function type(field: HTMLInputElement | HTMLTextAreaElement, text: string) {
  const proto = field instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  act(() => {
    Object.getOwnPropertyDescriptor(proto, "value")!.set!.call(field, text);
    field.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

function focus(el: HTMLElement) {
  act(() => el.focus());
}

function toastButton(text: string): HTMLButtonElement | undefined {
  return [...document.querySelectorAll<HTMLButtonElement>("[data-sonner-toast] button")].find((b) => b.textContent === text);
}

const calls = (cmd: string) => ownCalls(planner.shell).filter((c) => c.cmd === cmd).map((c) => c.args);

describe("task actions", () => {
  it("completing an in-progress task offers Undo, which brings the status back", async () => {
    await show([task({ id: "a", title: "Essay", status: "in_progress" })]);
    act(() => byLabel("Complete Essay").click());
    await settle();
    await vi.waitFor(() => expect(toastButton("Undo")).toBeDefined());
    expect(document.body.textContent).toContain("“Essay” completed");
    act(() => toastButton("Undo")!.click());
    await settle();
    expect(calls("set_assignment_status")).toEqual([
      { assignmentId: "a", status: "done" },
      { assignmentId: "a", status: "in_progress" },
    ]);
    expect(planner.tasks[0].status).toBe("in_progress");
  });

  it("deletes the created task again when placing a new sibling fails", async () => {
    await show([task({ id: "a", title: "One" }), task({ id: "b", title: "Two", sortOrder: 1 })]);
    planner.failing.set("place_assignment", { code: "error.unknown.assignment", message: "gone" });
    let id: string | null = "unset";
    await act(async () => {
      id = await actions.createSibling(planner.tasks[0], "Between", "b");
    });
    await settle();
    expect(id).toBeNull();
    const created = calls("create_assignment")[0].assignment;
    expect(created).toMatchObject({ title: "Between", parentId: null, marker: "checkbox" });
    expect(calls("delete_assignment")).toEqual([{ assignmentId: "new1" }]);
    expect(planner.tasks.map((t) => t.id)).toEqual(["a", "b"]);
    expect(document.body.textContent).toContain("Could not create the task: gone");
  });

  it("duplicates a task with its reminders, a missing unit read as minutes", async () => {
    const source = task({ id: "a", title: "Essay", dueAt: 1_000_000, remindAt: 900_000, priority: 3, marker: "bullet" });
    await show([source]);
    planner.reminders.set("a", [
      { id: "r1", offsetMinutes: 60, offsetUnit: null, remindAt: null, firedAt: null },
      { id: "r2", offsetMinutes: null, offsetUnit: null, remindAt: 800_000, firedAt: null },
    ]);
    await act(async () => void (await actions.duplicate(source, 2_000_000)));
    expect(calls("create_assignment")).toEqual([
      {
        assignment: expect.objectContaining({ title: "Essay", dueAt: 2_000_000, remindAt: 900_000, priority: 3, marker: "checkbox", allDay: false }),
        reminders: [{ offsetMinutes: 60, offsetUnit: "minutes" }, { remindAt: 800_000 }],
      },
    ]);
  });

  it.each([
    ["a copy without date drops a reminder before the date", null, [{ remindAt: 5 }]],
    ["a copy with a date keeps it with its unit", 100, [{ offsetMinutes: 1440, offsetUnit: "days" }, { remindAt: 5 }]],
  ])("%s", (_case, dueAt, kept) => {
    const reminders = [
      { id: "r1", offsetMinutes: 1440, offsetUnit: "days" as const, remindAt: null, firedAt: null },
      { id: "r2", offsetMinutes: null, offsetUnit: null, remindAt: 5, firedAt: null },
      { id: "r3", offsetMinutes: null, offsetUnit: null, remindAt: null, firedAt: null },
    ];
    expect(copiedReminders(reminders, dueAt)).toEqual(kept);
  });

  it("keeps a bullet marker through a rename and a reschedule", async () => {
    const bullet = task({ id: "a", title: "Notes", marker: "bullet", dueAt: 10_000_000, remindAt: 9_000_000 });
    await show([bullet]);
    const field = titleField("a");
    focus(field);
    act(() => void field.dispatchEvent(new MouseEvent("dblclick", { bubbles: true })));
    type(field, "Notes v2");
    await vi.waitFor(() => expect(calls("update_assignment")).toHaveLength(1), { timeout: 2000 });
    await settle();
    await act(async () => void (await actions.reschedule(planner.tasks[0], 10_600_000)));
    expect(calls("update_assignment").map((a) => a.assignment)).toEqual([
      expect.objectContaining({ title: "Notes v2", marker: "bullet", dueAt: 10_000_000, remindAt: 9_000_000 }),
      expect.objectContaining({ title: "Notes v2", marker: "bullet", dueAt: 10_600_000, remindAt: 9_600_000 }),
    ]);
    expect(calls("update_assignment").every((a) => !("reminders" in a))).toBe(true);
  });

  it("asks before deleting and deletes on confirmation", async () => {
    await show([task({ id: "a", title: "Essay" })]);
    act(() => byLabel("Delete Essay").click());
    await settle();
    expect(document.querySelector('[data-slot="alert-dialog-title"]')?.textContent).toBe("Delete Essay?");
    act(() => document.querySelector<HTMLButtonElement>('[data-slot="alert-dialog-action"]')!.click());
    await settle();
    expect(calls("delete_assignment")).toEqual([{ assignmentId: "a" }]);
  });
});

describe("the checklist", () => {
  it("typing ‘Chapter 1’, Enter, ‘Chapter 2’, Enter makes two siblings in order and a new empty line", async () => {
    await show([task({ id: "a", title: "Intro" }), task({ id: "z", title: "End", sortOrder: 1 })]);
    const field = titleField("a");
    focus(field);
    key(field, "Enter");
    await settle();
    let line = newLines()[0];
    expect(document.activeElement).toBe(line);
    type(line, "Chapter 1");
    key(line, "Enter");
    await settle();
    line = newLines()[0];
    type(line, "Chapter 2");
    key(line, "Enter");
    await settle();
    const order = [...planner.tasks].sort((x, y) => x.sortOrder - y.sortOrder).map((t) => t.title);
    expect(order).toEqual(["Intro", "Chapter 1", "Chapter 2", "End"]);
    expect(newLines()).toHaveLength(1);
    expect(newLines()[0].value).toBe("");
    expect(newLines()[0].closest("[role=group]")!.querySelector("[data-checklist-row]")!.getAttribute("data-assignment-id")).toBe("new2");
  });

  it("adds subtasks one after another from the subtask line", async () => {
    await show([task({ id: "a", title: "Essay" })]);
    act(() => byLabel("Add subtask to Essay").click());
    await settle();
    const line = newLines()[0];
    type(line, "Chapter 1");
    key(line, "Enter");
    type(line, "Chapter 2");
    key(line, "Enter");
    await settle();
    await vi.waitFor(() => expect(planner.tasks.filter((t) => t.parentId === "a")).toHaveLength(2));
    expect(planner.tasks.filter((t) => t.parentId === "a").map((t) => [t.title, t.sortOrder])).toEqual([
      ["Chapter 1", 0],
      ["Chapter 2", 1],
    ]);
    expect(newLines()[0].value).toBe("");
  });

  it("Tab on the first task does nothing; on the second it nests it under the first", async () => {
    await show([task({ id: "a", title: "One" }), task({ id: "b", title: "Two", sortOrder: 1 })]);
    key(titleField("a"), "Tab");
    await settle();
    expect(calls("set_assignment_parent")).toEqual([]);
    key(titleField("b"), "Tab");
    await settle();
    expect(calls("set_assignment_parent")).toEqual([{ assignmentId: "b", parentId: "a" }]);
    expect(row("b").getAttribute("data-parent-id")).toBe("a");
    await vi.waitFor(() => expect(document.activeElement).toBe(titleField("b")));
    key(titleField("b"), "Tab", { shiftKey: true });
    await settle();
    expect(calls("set_assignment_parent")[1]).toEqual({ assignmentId: "b", parentId: null });
  });

  it("refuses to nest deeper than three levels", async () => {
    await show([
      task({ id: "a", title: "A" }),
      task({ id: "b", title: "B", parentId: "a" }),
      task({ id: "c", title: "C", parentId: "b" }),
      task({ id: "d", title: "D", parentId: "c" }),
      task({ id: "e", title: "E", parentId: "c", sortOrder: 1 }),
    ]);
    key(titleField("e"), "Tab");
    await settle();
    expect(calls("set_assignment_parent")).toEqual([]);
    expect(document.body.textContent).toContain("Subtasks can only be nested 3 levels deep.");
  });
});

describe("a change made elsewhere", () => {
  const tree = () => [
    task({ id: "a", title: "A" }),
    task({ id: "b", title: "B", sortOrder: 1 }),
    task({ id: "b1", title: "B1", parentId: "b" }),
    task({ id: "c", title: "C", sortOrder: 2 }),
  ];

  it("draws again only the changed task's row and the rows above it", async () => {
    await show(tree());
    planner.tasks.find((t) => t.id === "b1")!.title = "B1 renamed";
    const touched = new Set<Element>();
    const watch = new MutationObserver((list) => list.forEach((m) => touched.add(m.target instanceof Element ? m.target : m.target.parentElement!)));
    watch.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
    await act(async () => reload());
    await settle();
    watch.disconnect();
    expect(titleField("b1").value).toBe("B1 renamed");
    const inRow = (id: string) => [...touched].some((el) => row(id).closest("[role=group]")!.contains(el) && !row(id).closest("[role=group]")!.querySelector(":scope > [role=group]")?.contains(el));
    expect(inRow("b1")).toBe(true);
    expect([inRow("a"), inRow("c")]).toEqual([false, false]);
  });

  it("leaves a row not drawn again acting on the newest list", async () => {
    await show(tree());
    // A sibling comes in between A and B; row A itself did not change.
    planner.tasks.push(task({ id: "x", title: "X", sortOrder: 0.5 }));
    await act(async () => reload());
    await settle();
    const field = titleField("a");
    focus(field);
    key(field, "Enter");
    await settle();
    const line = newLines()[0];
    type(line, "New");
    key(line, "Enter");
    await settle();
    expect(calls("place_assignment")).toEqual([{ assignmentId: "new1", parentId: null, beforeId: "x" }]);
  });
});

describe("drop rules", () => {
  const tasks = [
    task({ id: "m1", subjectId: "maths" }),
    task({ id: "m1a", subjectId: "maths", parentId: "m1" }),
    task({ id: "p1", subjectId: "physics" }),
    task({ id: "deep", subjectId: "maths" }),
    task({ id: "deep1", subjectId: "maths", parentId: "deep" }),
    task({ id: "deep2", subjectId: "maths", parentId: "deep1" }),
  ];
  const tree = new TaskTree(tasks);
  const get = (id: string) => tree.get(id)!;
  it.each([
    ["a task with two levels inside a first-level subtask is refused", "deep", "m1a", "inside", false],
    ["the same task before that subtask is allowed", "deep", "m1a", "before", true],
    ["a Maths task before a Physics top-level task is refused", "m1", "p1", "before", false],
    ["a Maths task after a Maths top-level task is allowed", "m1", "deep", "after", true],
    ["a task on itself is refused", "m1", "m1", "inside", false],
    ["a task inside its own subtask is refused", "deep", "deep2", "inside", false],
  ] as const)("%s", (_case, moving, target, zone, allowed) => {
    expect(dropAllowed(tree, get(moving), get(target), zone)).toBe(allowed);
  });
});
