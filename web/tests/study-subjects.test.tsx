// The subjects and tags tabs of the hub on the fake planner: the grade queue,
// the averages and their gauge, a subject's grades with Undo, the subject and
// tag dialogs, and the pages-changed notice after a folder page is made or
// trashed.
import { act } from "react";
import { toast } from "sonner";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FeedbackProvider } from "@/lib/feedback/feedback";
import type { DeletedGrade, PendingEvaluation, StudyGrade } from "@/features/study/client";
import { AverageGauge } from "@/features/study/average-gauge";
import { StudyHub } from "@/features/study/hub";
import type { StudyTab } from "@/features/study/hub-tabs";
import { resetAppEventsForTests } from "@/lib/app-events";
import { applyDateTimeSettings } from "@/lib/date-format";
import { i18n } from "@/lib/i18n";
import { onPagesChanged } from "@/lib/pages";
import { gradeScale } from "@/lib/setting-appliers";
import { FakePlanner } from "@/test-kit/fake-planner";
import { installFakeShell } from "@/test-kit/fake-shell";
import { at, ownCalls, subject, tag, task } from "@/test-kit/study";
import { type Mounted, mount, settle } from "./render";
import { $, $$, answer, button, click, field, findButton, formError, key, question, submit, toasts, type } from "./study-ui";

vi.setConfig({ testTimeout: 30_000 });

let view: Mounted | undefined;
let planner: FakePlanner;
let grades: StudyGrade[];
let announced: string[];
let stopPages: () => void;

const grade = (id: string, fields: Partial<StudyGrade> = {}): StudyGrade => ({
  id,
  subjectId: "phy",
  label: id,
  value: 12,
  maxValue: 20,
  weight: 1,
  gradedOn: at(2026, 9, 20),
  comment: null,
  createdAt: 1,
  ...fields,
});

const pending = (eventId: string, fields: Partial<PendingEvaluation> = {}): PendingEvaluation => ({
  eventId,
  title: eventId,
  subjectId: "phy",
  subjectName: "Physics",
  subjectColor: 2,
  startsAt: at(2026, 9, 20, 8),
  past: true,
  subjectGradeScale: 20,
  ...fields,
});

beforeEach(async () => {
  await i18n.changeLanguage("en");
  applyDateTimeSettings({ timeFormat: "24h", dateFormat: "YYYY-MM-DD" } as never);
  resetAppEventsForTests();
  localStorage.clear();
  gradeScale.set(20);
  planner = new FakePlanner(installFakeShell());
  grades = [];
  announced = [];
  stopPages = onPagesChanged((d) => announced.push(d.workspaceId));
  let next = 1;
  planner.shell
    .handle("list_grades", ({ subjectId }) => structuredClone(grades.filter((g) => g.subjectId === subjectId)))
    .handle("create_grade", ({ grade: g }) => {
      const made = { id: `gr${next++}`, createdAt: 1, comment: null, gradedOn: null, ...g };
      grades.push(made);
      return made;
    })
    .handle("update_grade", ({ grade: g }) => {
      const found = grades.find((x) => x.id === g.gradeId)!;
      Object.assign(found, { value: g.value, maxValue: g.maxValue });
      return null;
    })
    .handle("delete_grade", ({ gradeId }) => {
      const found = grades.find((x) => x.id === gradeId)!;
      grades = grades.filter((x) => x.id !== gradeId);
      const deleted: DeletedGrade = { ...found, eventId: null };
      return deleted;
    })
    .handle("restore_grade", ({ grade: g }) => {
      const { eventId: _e, ...kept } = g;
      grades.push(kept);
      return kept;
    })
    .handle("create_subject", ({ subject: s }) => {
      const made = subject({ ...s, id: `s${next++}`, rootPageId: "folder" });
      planner.subjects.push(made);
      return made;
    })
    .handle("update_subject", ({ subject: s }) => {
      Object.assign(planner.subjects.find((x) => x.id === s.subjectId)!, s);
      return null;
    })
    .handle("delete_subject", ({ subjectId }) => {
      planner.subjects = planner.subjects.filter((s) => s.id !== subjectId);
      return null;
    })
    .handle("create_study_tag", ({ workspaceId, name, color }) => {
      const made = tag(`t${next++}`, name, color);
      planner.tags.push({ ...made, workspaceId });
      return made;
    })
    .handle("delete_study_tag", ({ tagId }) => {
      planner.tags = planner.tags.filter((g) => g.id !== tagId);
      return null;
    });
});

afterEach(() => {
  stopPages();
  toast.dismiss();
  view?.unmount();
  view = undefined;
  applyDateTimeSettings({});
  gradeScale.set(6);
  document.body.innerHTML = "";
});

async function show(tab: StudyTab) {
  view = mount(
    <FeedbackProvider>
      <StudyHub workspaceId="w" tab={tab} onTabChange={() => {}} />
    </FeedbackProvider>,
  );
  await settle(8);
}

const writes = () => ownCalls(planner.shell).filter((c) => !c.cmd.startsWith("list_") && !c.cmd.startsWith("get_"));
const argsOf = (cmd: string): any[] => planner.shell.callsOf(cmd).map((c) => c.args);
const row = (id: string) => $(`[data-subject-row="${id}"]`)!;
const toastButton = (text: string) => $$("[data-sonner-toast] button").find((b) => b.textContent === text) as HTMLButtonElement | undefined;

describe("the subjects tab", () => {
  it("shows each subject's average on its scale in its band, and the general average in a gauge", async () => {
    planner.subjects = [
      subject({ id: "phy", name: "Physics", averageRatio: 0.7253, defaultGradeScale: 20 }),
      subject({ id: "che", name: "Chemistry", averageRatio: 0.475 }),
      subject({ id: "bio", name: "Biology", averageRatio: 0.445 }),
      subject({ id: "art", name: "Art" }),
    ];
    planner.dashboard.generalAverageRatio = 0.6;
    await show("subjects");
    const average = (id: string) => row(id).querySelector("[data-subject-average]")!;
    expect(average("phy").textContent).toBe("14.51 / 20");
    expect(average("phy").className).toContain("text-success");
    expect(average("che").textContent).toBe("9.50 / 20");
    expect(average("che").className).toContain("text-warning");
    expect(average("bio").textContent).toBe("8.90 / 20");
    expect(average("bio").className).toContain("text-destructive");
    expect(average("art").textContent).toBe("No grade");
    expect($("[data-general-average] svg")!.getAttribute("aria-label")).toBe("General average: 12.00 out of 20");
  });

  it("redraws the general average at once when the grading scale setting changes", async () => {
    planner.subjects = [subject({ id: "phy", name: "Physics", averageRatio: 0.5 })];
    planner.dashboard.generalAverageRatio = 0.5;
    await show("subjects");
    expect($("[data-general-average] svg")!.getAttribute("aria-label")).toBe("General average: 10.00 out of 20");
    act(() => gradeScale.set(10));
    expect($("[data-general-average] svg")!.getAttribute("aria-label")).toBe("General average: 5.00 out of 10");
    expect(row("phy").querySelector("[data-subject-average]")!.textContent).toBe("5.00 / 10");
  });

  it("a subject without a folder page offers neither the folder button nor delete with the folder", async () => {
    planner.subjects = [subject({ id: "phy", name: "Physics" }), subject({ id: "mat", name: "Maths", rootPageId: "p1" })];
    await show("subjects");
    expect(findButton("Open the folder page of this subject", row("phy"))).toBeUndefined();
    expect(findButton("Delete subject and move its folder to the trash", row("phy"))).toBeUndefined();
    expect(findButton("Open the folder page of this subject", row("mat"))).toBeDefined();
    expect(findButton("Delete subject and move its folder to the trash", row("mat"))).toBeDefined();
  });

  it("deleting a subject with its folder announces the pages; keeping the folder does not", async () => {
    planner.subjects = [subject({ id: "phy", name: "Physics", rootPageId: "p1" }), subject({ id: "mat", name: "Maths", rootPageId: "p2" })];
    await show("subjects");
    await click(button("Delete subject", row("mat")));
    await answer("Delete, keep the folder");
    expect(announced).toEqual([]);
    await click(button("Delete subject and move its folder to the trash", row("phy")));
    expect(question()?.textContent).toContain("Delete Physics and its folder?");
    await answer("Delete with the folder");
    expect(writes().map((c) => [c.cmd, c.args])).toEqual([
      ["delete_subject", { subjectId: "mat", withFolder: false }],
      ["delete_subject", { subjectId: "phy", withFolder: true }],
    ]);
    expect(announced).toEqual(["w"]);
  });
});

describe("the grade queue", () => {
  it.each([
    ["8/10 records 8 out of 10", "8/10", { value: 8, maxValue: 10 }],
    ["4,5 reads 4.5 on the subject's scale", "4,5", { value: 4.5, maxValue: 20 }],
  ])("%s, with an Undo that deletes it", async (_case, text, recorded) => {
    planner.subjects = [subject({ id: "phy", name: "Physics", defaultGradeScale: 20 })];
    planner.dashboard.pendingEvaluations = [pending("Quiz 1")];
    await show("subjects");
    const entry = field("Grade for Quiz 1");
    type(entry, text);
    key(entry, "Enter");
    await settle();
    expect(planner.shell.callsOf("create_grade").map((c) => c.args)).toEqual([
      { grade: expect.objectContaining({ subjectId: "phy", label: "Quiz 1", ...recorded, weight: 1, eventId: "Quiz 1", gradedOn: at(2026, 9, 20) }) },
    ]);
    expect(toasts().join(" ")).toContain(`Quiz 1: ${recorded.value} / ${recorded.maxValue} saved`);
    await click(toastButton("Undo")!);
    expect(planner.shell.callsOf("delete_grade").map((c) => c.args)).toEqual([{ gradeId: "gr1" }]);
  });

  it.each([
    ["minus one is negative", "-1", "A grade cannot be negative."],
    ["3/0 has a bad scale", "3/0", "The scale must be greater than 0."],
    ["two slashes are invalid", "1/2/3", "Type a number, for example 4.5 or 8/10."],
    ["above the scale", "21", "The grade is above the scale (20)."],
  ])("%s and sends nothing", async (_case, text, message) => {
    planner.subjects = [subject({ id: "phy", name: "Physics" })];
    planner.dashboard.pendingEvaluations = [pending("Quiz 1")];
    await show("subjects");
    const entry = field("Grade for Quiz 1");
    type(entry, text);
    key(entry, "Enter");
    await settle();
    expect($('[data-grade-queue] [role="alert"]')?.textContent).toBe(message);
    expect(planner.shell.callsOf("create_grade")).toEqual([]);
  });

  it.each([
    ["en", "2 days ago"],
    ["fr", "il y a 2 jours"],
  ])("says in %s how long ago the exam was, inside the row's line", async (language, ago) => {
    await i18n.changeLanguage(language);
    vi.useFakeTimers({ now: at(2026, 9, 22, 12), toFake: ["Date"] });
    planner.subjects = [subject({ id: "phy", name: "Physics" })];
    planner.dashboard.pendingEvaluations = [pending("Quiz 1")];
    await show("subjects");
    vi.useRealTimers();
    expect($('[data-grade-queue-row="Quiz 1"]')?.textContent).toMatch(new RegExp(`^Quiz 1Physics · \\S+ · ${ago}$`));
  });

  it("reads the scale the pending evaluation carries", async () => {
    planner.subjects = [subject({ id: "phy", name: "Physics" })];
    planner.dashboard.pendingEvaluations = [pending("Quiz 1", { subjectGradeScale: 10 })];
    await show("subjects");
    expect(field("Grade for Quiz 1").getAttribute("placeholder")).toBe("grade / 10");
  });
});

describe("a subject's grades", () => {
  async function expand() {
    planner.subjects = [subject({ id: "phy", name: "Physics", defaultGradeScale: 20, gradeCount: 1 })];
    grades = [grade("Lab 1", { value: 14, comment: "Good work" })];
    await show("subjects");
    await click(button("Expand Physics"));
  }

  it("Undo after a deleted grade restores it with its label and date", async () => {
    await expand();
    await click(button("Delete grade", $('[data-grade-row="Lab 1"]')!));
    expect($('[data-grade-row="Lab 1"]')).toBeNull();
    expect(toasts().join(" ")).toContain("Grade “Lab 1” deleted");
    await click(toastButton("Undo")!);
    expect(planner.shell.callsOf("restore_grade").map((c) => c.args)).toEqual([
      { grade: { id: "Lab 1", subjectId: "phy", label: "Lab 1", value: 14, maxValue: 20, weight: 1, gradedOn: at(2026, 9, 20), comment: "Good work", createdAt: 1, eventId: null } },
    ]);
    expect($('[data-grade-row="Lab 1"]')?.textContent).toContain("Lab 1");
  });

  it("an inline edit saves the new value, and Undo puts the old one back", async () => {
    await expand();
    await click($('[data-grade-row="Lab 1"] [data-grade-value]')!);
    const edit = field("Edit grade", $('[data-grade-row="Lab 1"]')!);
    type(edit, "16");
    key(edit, "Enter");
    await settle();
    expect(argsOf("update_grade").map((a) => a.grade)).toEqual([expect.objectContaining({ gradeId: "Lab 1", value: 16, maxValue: 20, label: "Lab 1" })]);
    expect(toasts().join(" ")).toContain("Grade edited: Lab 1, 14 → 16 / 20");
    await click(toastButton("Undo")!);
    expect(argsOf("update_grade").map((a) => a.grade.value)).toEqual([16, 14]);
  });
});

describe("SubjectDialog", () => {
  async function openNew() {
    await show("subjects");
    await click($("[data-subject-new]")!);
    type(field("Name"), "Maths");
  }

  it.each([
    ["an empty coefficient", ""],
    ["a negative coefficient", "-1"],
    ["an unreadable coefficient", "two"],
  ])("refuses %s after the name, with nothing sent", async (_case, coefficient) => {
    await openNew();
    type(field("Coefficient"), coefficient);
    await submit();
    expect(formError()).toBe("The coefficient must be a number of at least 0.");
    expect(writes()).toEqual([]);
  });

  it("asks for the name first", async () => {
    await show("subjects");
    await click($("[data-subject-new]")!);
    type(field("Coefficient"), "-1");
    await submit();
    expect(formError()).toBe("A subject needs a name.");
  });

  it("creating a subject sends its fields and announces its folder page", async () => {
    await openNew();
    type(field("Coefficient"), "2,5");
    type(field("Teacher"), " Mrs Curie ");
    await submit();
    expect(writes().map((c) => [c.cmd, c.args])).toEqual([
      ["create_subject", { subject: expect.objectContaining({ workspaceId: "w", name: "Maths", teacher: "Mrs Curie", coefficient: 2.5, targetGrade: null, defaultGradeScale: null, code: null }) }],
    ]);
    expect(announced).toEqual(["w"]);
    expect(row("s1")?.textContent).toContain("Maths");
    expect($("[data-study-dialog]")).toBeNull();
  });

  it("a target above the scale is refused", async () => {
    await openNew();
    type(field("Target grade"), "25");
    await submit();
    expect(formError()).toBe("The target grade (25) is above the grading scale (/20): fix it before saving.");
    expect(writes()).toEqual([]);
  });

  it("saving an existing subject reloads it, since the answer is empty", async () => {
    planner.subjects = [subject({ id: "phy", name: "Physics" })];
    await show("subjects");
    const reads = planner.shell.callsOf("get_study_dashboard").length;
    await click(button("Edit subject", row("phy")));
    type(field("Name"), "Physics II");
    await submit();
    expect(argsOf("update_subject").map((a) => a.subject)).toEqual([expect.objectContaining({ subjectId: "phy", name: "Physics II" })]);
    expect(planner.shell.callsOf("get_study_dashboard").length).toBeGreaterThan(reads);
    expect(row("phy").textContent).toContain("Physics II");
    expect(announced).toEqual(["w"]);
  });
});

describe("the tags tab", () => {
  it("creates a tag in its dialog and deletes one after the question", async () => {
    planner.tags = [tag("old", "Lab")];
    planner.tasks = [task({ id: "t", tags: [tag("old", "Lab")] })];
    await show("tags");
    expect($('[data-tag-row="old"]')?.textContent).toContain("1 assignment · 0 events");
    await click(button("New"));
    await submit();
    expect(formError()).toBe("A tag needs a name.");
    type(field("Name"), "Revision");
    await submit();
    expect(planner.shell.callsOf("create_study_tag").map((c) => c.args)).toEqual([{ workspaceId: "w", name: "Revision", color: expect.any(Number) }]);
    expect($$("[data-tag-row]").map((r) => r.textContent?.includes("Revision"))).toContain(true);
    await click(button("Delete tag", $('[data-tag-row="old"]')!));
    expect(question()?.textContent).toContain("Delete the tag “Lab”?");
    await answer("Delete");
    expect(planner.shell.callsOf("delete_study_tag").map((c) => c.args)).toEqual([{ tagId: "old" }]);
    expect($('[data-tag-row="old"]')).toBeNull();
  });
});

describe("AverageGauge", () => {
  it("draws the value's arc and names it for assistive technology", async () => {
    view = mount(<AverageGauge average={15} scale={20} band="good" caption="Physics" />);
    const svg = view.host.querySelector("svg")!;
    expect(svg.getAttribute("role")).toBe("img");
    expect(svg.getAttribute("aria-label")).toBe("Physics: 15.00 out of 20");
    expect(svg.querySelector("[data-gauge-value]")!.getAttribute("stroke")).toBe("var(--success)");
    view.unmount();
    view = mount(<AverageGauge average={null} scale={20} band="neutral" caption="Physics" />);
    expect(view.host.querySelector("svg")!.getAttribute("aria-label")).toBe("Physics: not graded");
    expect(view.host.querySelector("[data-gauge-value]")).toBeNull();
  });
});

describe("the hub's other tabs", () => {
  it("the dashboard adds a subject in the subject dialog", async () => {
    planner.subjects = [];
    await show("today");
    await click(button("Add a subject"));
    expect(document.body.textContent).toContain("New subject");
    type(field("Name"), "History");
    await submit();
    expect(argsOf("create_subject").map((a) => a.subject.name)).toEqual(["History"]);
    expect(announced).toEqual(["w"]);
  });

  it("the planning's New opens the item editor", async () => {
    await show("planning");
    await click(button("New"));
    expect(document.body.textContent).toContain("New item");
    expect(field<HTMLSelectElement>("Type of item").value).toBe("event");
  });
});
