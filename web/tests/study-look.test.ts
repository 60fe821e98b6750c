// Colours, filters and the task tree of the study views.
import { describe, expect, it } from "vitest";
import { DEFAULT_FILTERS, filtersActive, foldForSearch, matchingTaskIds, occurrenceMatches, type PlanningFilters, withAncestors } from "@/features/study/filters";
import { colourCss, colourTint, SUBJECT_PALETTE } from "@/features/study/look";
import { TaskTree } from "@/features/study/task-tree";
import { occurrence, tag, task } from "@/test-kit/study";

const blue = SUBJECT_PALETTE.find((c) => c.name === "blue")!.value;

describe("colours", () => {
  it.each([
    ["no colour", () => colourCss(0), "#6f6f6f"],
    ["an absent colour", () => colourCss(null), "#6f6f6f"],
    ["palette blue", () => colourCss(blue), "rgba(35, 131, 226, 1)"],
    ["blue with its alpha byte cleared stays opaque", () => colourCss(blue & 0xffffff), "rgba(35, 131, 226, 1)"],
    ["a half-transparent colour", () => colourCss(0x80ff0000), "rgba(255, 0, 0, 0.502)"],
    ["the grey tint of no colour", () => colourTint(0, 0.35), "rgba(111, 111, 111, 0.35)"],
    ["a tint ignores the stored alpha", () => colourTint(0x10ff0000), "rgba(255, 0, 0, 0.18)"],
  ])("%s", (_case, run, css) => {
    expect(run()).toBe(css);
  });
});

describe("task filters", () => {
  const links = { list: [], loaded: true, failed: false };
  const tasks = [
    task({ id: "ecole", title: "École" }),
    task({ id: "tagged", title: "Revise", tags: [tag("g", "Maths")] }),
    task({ id: "physics", title: "Lab", subjectId: "p", subjectName: "Physics" }),
    task({ id: "described", title: "Read", description: "Chapter on optics" }),
  ];
  const f = (fields: Partial<PlanningFilters>) => ({ ...DEFAULT_FILTERS, ...fields });
  it.each([
    ["‘ecole’ finds ‘École’", f({ query: "ecole" }), ["ecole"]],
    ["‘maths’ finds a task tagged Maths", f({ query: " maths " }), ["tagged"]],
    ["the search reads descriptions and subject names", f({ query: "OPTICS" }), ["described"]],
    ["No subject keeps tasks without subject", f({ subjectId: "" }), ["ecole", "tagged", "described"]],
    ["a subject keeps its tasks", f({ subjectId: "p" }), ["physics"]],
    ["a tag keeps its tasks", f({ tagId: "g" }), ["tagged"]],
    ["kind exam keeps no task", f({ kind: "exam" }), []],
    ["an attachment filter without loaded links keeps nothing", f({ document: "without" }), []],
  ])("%s", (_case, filters, ids) => {
    const unloaded = filters.document !== "all" ? { ...links, loaded: false } : links;
    expect([...matchingTaskIds(filters, tasks, 0, unloaded)]).toEqual(ids);
  });

  it.each([
    ["with", ["a"]],
    ["without", ["b", "c"]],
    ["pdf", ["a"]],
  ] as const)("attachments %s", (document, ids) => {
    const list = [{ id: "l", assignmentId: "a", workspaceId: "w", pageId: "p1", fileName: null, title: "Doc", documentType: "pdf", documentHash: null, pdfPageIndex: null, rect: null, createdAt: 1 }];
    const all = [task({ id: "a" }), task({ id: "b" }), task({ id: "c" })];
    expect([...matchingTaskIds(f({ document }), all, 0, { list, loaded: true, failed: false })]).toEqual(ids);
    expect([...matchingTaskIds(f({ document, pdfPageId: "p2" }), all, 0, { list, loaded: true, failed: false })]).toEqual(document === "pdf" ? [] : ids);
    expect(matchingTaskIds(f({ document }), all, 0, { list, loaded: true, failed: true }).size).toBe(0);
  });

  it("keeps occurrences by kind, subject, tag and search", () => {
    const exam = occurrence({ id: "x", eventType: "exam", startsAt: 1, location: "Amphi B", subjectId: "p" });
    const lecture = occurrence({ id: "l", eventType: "lecture", startsAt: 1, tags: [tag("g", "Revision")] });
    const keep = (fields: Partial<PlanningFilters>) => [exam, lecture].filter((o) => occurrenceMatches(f(fields), o)).map((o) => o.id);
    expect(keep({})).toEqual(["x", "l"]);
    expect(keep({ kind: "task" })).toEqual([]);
    expect(keep({ kind: "exam" })).toEqual(["x"]);
    expect(keep({ kind: "event" })).toEqual(["l"]);
    expect(keep({ query: "amphi" })).toEqual(["x"]);
    expect(keep({ tagId: "g" })).toEqual(["l"]);
    expect(keep({ subjectId: "" })).toEqual(["l"]);
    expect(keep({ status: "done", priority: 4 })).toEqual(["x", "l"]);
  });

  it("is active as soon as one filter differs from its default", () => {
    expect(filtersActive(DEFAULT_FILTERS)).toBe(false);
    expect(filtersActive(f({ priority: 0 }))).toBe(true);
  });

  it("folds accents and case for search", () => {
    expect(foldForSearch("Économie Ça")).toBe("economie ca");
  });

  it("adds every ancestor in the same workspace, once", () => {
    const list = [task({ id: "root" }), task({ id: "mid", parentId: "root" }), task({ id: "leaf", parentId: "mid" }), task({ id: "foreign", workspaceId: "x", parentId: "mid" })];
    expect([...withAncestors(list, ["leaf", "mid"])].sort()).toEqual(["leaf", "mid", "root"]);
    expect([...withAncestors(list, ["foreign"])]).toEqual(["foreign"]);
  });
});

describe("TaskTree", () => {
  it("orders children, measures levels and heights", () => {
    const tree = new TaskTree([
      task({ id: "r" }),
      task({ id: "b", parentId: "r", sortOrder: 1 }),
      task({ id: "a", parentId: "r", sortOrder: 0, createdAt: 5 }),
      task({ id: "a2", parentId: "r", sortOrder: 0, createdAt: 9 }),
      task({ id: "g", parentId: "a" }),
      task({ id: "orphan", parentId: "gone" }),
    ]);
    expect(tree.children("r").map((t) => t.id)).toEqual(["a", "a2", "b"]);
    expect([tree.level(tree.get("g")!), tree.height("r"), tree.height("g")]).toEqual([2, 2, 0]);
    expect(tree.parent(tree.get("orphan")!)).toBeNull();
  });

  it.each([
    ["2 done of 3 is 66%", ["done", "done", "todo"], { done: 2, total: 3, percent: 66 }],
    ["a cancelled subtask is not counted", ["done", "cancelled", "todo"], { done: 1, total: 2, percent: 50 }],
    ["all cancelled gives no progress", ["cancelled"], null],
  ] as const)("progress: %s", (_case, statuses, progress) => {
    const tree = new TaskTree([task({ id: "r" }), ...statuses.map((status, i) => task({ id: `c${i}`, parentId: "r", status }))]);
    expect(tree.progress("r")).toEqual(progress);
  });

  it("counts the leaves of a done parent as done and survives a cycle", () => {
    const done = new TaskTree([task({ id: "r" }), task({ id: "p", parentId: "r", status: "done" }), task({ id: "c", parentId: "p" }), task({ id: "d", parentId: "r" })]);
    expect(done.progress("r")).toEqual({ done: 1, total: 2, percent: 50 });
    const cycle = new TaskTree([task({ id: "a", parentId: "b" }), task({ id: "b", parentId: "a" })]);
    expect(cycle.progress("a")).toEqual({ done: 0, total: 1, percent: 0 });
    expect(cycle.level(cycle.get("a")!)).toBe(1);
    expect(cycle.height("a")).toBeLessThanOrEqual(64);
    expect(new TaskTree([task({ id: "x" })]).progress("x")).toBeNull();
  });
});
