import { toast } from "sonner";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FeedbackProvider } from "@/lib/feedback/feedback";
import { cleanName, currentInput, nameKey, newSubjectList, ONBOARDING_PALETTE, stepsOf, subjectProblem, targetWorkspace } from "@/features/onboarding/model";
import { SetupAssistant } from "@/features/onboarding/setup-assistant";
import type { StudyGrade, StudySubject } from "@/features/study/client";
import { SUBJECT_PALETTE } from "@/features/study/look";
import { onWindowEvent, resetAppEventsForTests } from "@/lib/app-events";
import type { AppInfo } from "@/lib/data-folder";
import { i18n } from "@/lib/i18n";
import { applyTheme } from "@/lib/theme";
import { installFakeShell } from "@/test-kit/fake-shell";
import { entry, subject, term } from "@/test-kit/study";
import { type Mounted, mount, settle } from "./render";
import { $, $$, button, click, field, type } from "./study-ui";

const workspaces = [
  { id: "work", name: "Work", kind: "generic" },
  { id: "study", name: "Study", kind: "study" },
  { id: "personal", name: "Personal", kind: "generic" },
];

const info: AppInfo = {
  dataFolder: "/home/u/.local/share/app.quorvane.desktop",
  defaultDataFolder: true,
  dataFolderCloud: null,
  schemaVersion: 32,
  pageCount: 0,
  trashedCount: 0,
  systemTray: true,
  tilingCompositor: false,
};

let view: Mounted | undefined;
let reports: string[] = [];
beforeEach(() => {
  localStorage.clear();
  reports = [];
  vi.spyOn(toast, "error").mockImplementation((text) => {
    reports.push(String(text));
    return 0;
  });
});
afterEach(async () => {
  view?.unmount();
  view = undefined;
  document.body.innerHTML = "";
  resetAppEventsForTests();
  vi.restoreAllMocks();
  await i18n.changeLanguage("en");
});

type Options = {
  again?: boolean;
  settings?: Record<string, string>;
  subjects?: StudySubject[];
  grades?: Record<string, StudyGrade[]>;
  /** Commands whose calls of these numbers (from 1) fail. */
  failing?: Record<string, number[]>;
};

function start({ again = false, settings = {}, subjects = [], grades = {}, failing = {} }: Options = {}) {
  const stored: Record<string, string> = { ...settings };
  const state = { subjects: [...subjects] };
  const counts: Record<string, number> = {};
  const shell = installFakeShell(["main"]);
  const answer = (cmd: string, fn: (args: any) => unknown) =>
    shell.handle(cmd, (args) => {
      counts[cmd] = (counts[cmd] ?? 0) + 1;
      if (failing[cmd]?.includes(counts[cmd])) return Promise.reject({ code: "database", message: "disk full" });
      return structuredClone(fn(args));
    });
  answer("set_setting", ({ key, value }) => {
    stored[key] = value;
    return null;
  });
  answer("resolve_language", ({ setting }) => (setting === "fr" ? "fr" : "en"));
  answer("list_subjects", () => state.subjects);
  answer("list_grades", ({ subjectId }) => grades[subjectId] ?? []);
  answer("list_terms", () => [term({ id: "t1", workspaceId: "study", startsOn: 0 })]);
  answer("list_time_slots", () => []);
  answer("list_timetable_entries", () => [
    entry({ id: "e1", termId: "t1", subjectId: "bio", weekday: 2, startMinute: 600, endMinute: 690 }),
    entry({ id: "e2", termId: "t1", subjectId: "bio", weekday: 0, startMinute: 495, endMinute: 585, weekParity: "A" }),
    entry({ id: "e3", termId: "t0", subjectId: "bio", weekday: 4, startMinute: 495, endMinute: 585 }),
  ]);
  answer("list_days_off", () => []);
  answer("create_subject", ({ subject: s }) => {
    const made = subject({ ...s, id: `sub${state.subjects.length + 1}` });
    state.subjects.push(made);
    return made;
  });
  answer("update_subject", () => null);
  answer("instantiate_builtin_template", () => ({ pages: [], collections: [] }));
  answer("change_data_folder", () => null);
  answer("choose_data_folder", () => ({ action: "move", path: "/mnt/data/Quorvane", cloud: null }));
  const done = vi.fn();
  view = mount(
    <FeedbackProvider>
      <SetupAssistant workspaces={workspaces} info={info} settings={settings} again={again} onDone={done} />
    </FeedbackProvider>,
  );
  const calls = (cmd: string) => shell.callsOf(cmd).map((c) => c.args as any);
  const writes = () => calls("set_setting").map((a) => [a.key, a.value]);
  return { shell, stored, done, calls, writes, state };
}

const step = () => $("[data-onboarding]")?.getAttribute("data-onboarding-step");
const action = (name: string) => $(`[data-onboarding-action="${name}"]`) as HTMLButtonElement;
const press = (name: string) => click(action(name));
const pick = (group: string, label: string) => click(button(label, $(`[role=group][aria-label="${group}"]`)!));

async function addSubject(name: string, submit = true) {
  type(field("Subject name"), name);
  if (submit) await click("Add");
}

async function goTo(name: string) {
  while (step() !== name) await press("next");
}

describe("the assistant's rules", () => {
  it.each([
    ["  Maths  ", "maths"],
    ["Histoire\t \tGéo", "histoire géo"],
    ["ÉCONOMIE", "économie"],
    ["   ", ""],
  ])("the key of %j is %j", (name, key) => {
    expect(nameKey(name, "fr-FR")).toBe(key);
  });

  it("keeps the first of the names with one key, trimmed, and drops blank ones", () => {
    expect(newSubjectList([" Maths ", "maths", "MATHS  ", "", "Physique", "  "], "en-GB")).toEqual(["Maths", "Physique"]);
    expect(cleanName("  Art   plastique ")).toBe("Art plastique");
  });

  it.each([
    ["student", "study"],
    ["work", "work"],
    ["personal", "personal"],
  ] as const)("the profile %s opens %s", (profile, id) => {
    expect(targetWorkspace(profile, workspaces)?.id).toBe(id);
  });

  it("falls back to the first study workspace, then the first, then none", () => {
    expect(targetWorkspace("work", [workspaces[1], workspaces[2]])?.id).toBe("study");
    expect(targetWorkspace("student", [workspaces[0]])?.id).toBe("work");
    expect(targetWorkspace("personal", [])).toBeUndefined();
  });

  it.each([
    [{ defaultPaperStyle: "lined", defaultPageLayout: '{"mode":"paginated"}' }, "pen"],
    [{ defaultPaperStyle: "lined" }, "keyboard"],
    [{ defaultPaperStyle: "grid", defaultPageLayout: '{"mode":"paginated"}' }, "keyboard"],
    [{}, "keyboard"],
  ])("a record %o is set up for the %s", (settings, input) => {
    expect(currentInput(settings)).toBe(input);
  });

  it("has a subjects step only for studies", () => {
    expect(stepsOf("student")).toEqual(["appearance", "profile", "subjects", "input", "dataFolder", "ready"]);
    expect(stepsOf("work")).toEqual(["appearance", "profile", "input", "dataFolder", "ready"]);
  });

  it.each([
    [{ name: "biology " }, "name"],
    [{ name: "  " }, "name"],
    [{ target: "7" }, "target"],
    [{ target: "-1" }, "target"],
    [{ target: "abc" }, "target"],
    [{ target: "5,5" }, null],
    [{ target: "" }, null],
    [{ target: "9" }, null],
  ])("an edit %o of the second subject has the problem %s", (part, problem) => {
    const subjects = [subject({ id: "bio", name: "Biology" }), subject({ id: "chem", name: "Chemistry", targetGrade: 9 })];
    const edits = new Map([["chem", { name: "Chemistry", color: 0, target: "", ...part }]]);
    expect(subjectProblem(subjects[1], subjects, edits, 6, "en-GB")).toBe(problem);
  });

  it("takes the palette without its default colour, blue first", () => {
    expect(ONBOARDING_PALETTE).toEqual(SUBJECT_PALETTE.slice(1).map((c) => c.value));
  });
});

describe("a first run", () => {
  it("writes the choices, creates the subjects, remembers the workspace and opens it", async () => {
    const { done, writes, calls } = start();
    expect(step()).toBe("appearance");
    expect($("[data-onboarding-progress]")?.textContent).toBe("Step 1 of 6");
    expect($('[data-slot="dialog-content"] [data-slot="dialog-close"]')).toBeNull();
    await pick("Theme", "Dark");
    await press("next");
    expect(step()).toBe("profile");
    await press("next");
    await addSubject("  Maths ");
    await addSubject("maths");
    await addSubject("MATHS");
    await addSubject("Physique", false);
    expect($$("[data-onboarding-new-subjects] li").map((li) => li.textContent)).toEqual(["Maths"]);
    // Typed without Add, still created.
    await press("next");
    expect(step()).toBe("input");
    await pick("Writing", "Pen");
    await press("next");
    await press("next");
    expect(step()).toBe("ready");
    expect($("[data-onboarding-summary]")?.textContent).toBe(
      "Quorvane opens on the Study space.2 subjects are created.New pages are lined sheets for the pen.",
    );
    await press("finish");
    expect(writes()).toEqual([
      ["language", "system"],
      ["appearance.theme", "dark"],
      ["defaultPaperStyle", "lined"],
      ["defaultPageLayout", JSON.stringify({ mode: "paginated", paperSize: "a4", orientation: "portrait", marginMm: 20 })],
      ["study.gradeScale", "6"],
      ["last_workspace_id", "study"],
      ["onboarding.completed", "true"],
    ]);
    expect(calls("create_subject").map((a) => a.subject.name)).toEqual(["Maths", "Physique"]);
    expect(done).toHaveBeenCalledWith(workspaces[1]);
  });

  it("counts five steps for work and adds the project board once, even when pressed again after a failure", async () => {
    const { done, calls, writes } = start({ failing: { set_setting: [5] } });
    await press("next");
    await pick("Profile", "Work");
    expect($("[data-onboarding-profile-description]")?.textContent).toBe("Quorvane opens on the Work space, with a project board to start from.");
    expect($("[data-onboarding-progress]")?.textContent).toBe("Step 2 of 5");
    await goTo("ready");
    expect($("[data-onboarding-summary]")?.textContent).toContain("A project board with sample tasks is added.");
    await press("finish");
    expect(reports).toEqual(["Could not prepare your space: disk full"]);
    expect(done).not.toHaveBeenCalled();
    expect(action("finish").disabled).toBe(false);
    await press("finish");
    expect(calls("instantiate_builtin_template")).toEqual([{ id: "projects", workspaceId: "work", parentId: null }]);
    expect(writes().slice(-2)).toEqual([
      ["last_workspace_id", "work"],
      ["onboarding.completed", "true"],
    ]);
    expect(done).toHaveBeenCalledWith(workspaces[0]);
  });

  it("after a failed second subject creates only the missing one, in its own colour", async () => {
    const told: unknown[] = [];
    const off = onWindowEvent<{ workspaceId: string }>("pages-changed", (d) => told.push(d?.workspaceId));
    const { done, calls } = start({ failing: { create_subject: [2] } });
    await goTo("subjects");
    await addSubject("Maths");
    await addSubject("Physique");
    await goTo("ready");
    await press("finish");
    expect(reports).toEqual(["Could not prepare your space: disk full"]);
    expect(done).not.toHaveBeenCalled();
    // The folder of the subject made before the failure is shown all the same.
    expect(told).toEqual(["study"]);
    off();
    await press("finish");
    expect(calls("create_subject").map((a) => [a.subject.name, a.subject.color])).toEqual([
      ["Maths", ONBOARDING_PALETTE[0]],
      ["Physique", ONBOARDING_PALETTE[1]],
      ["Physique", ONBOARDING_PALETTE[1]],
    ]);
    expect(calls("list_subjects")).toHaveLength(2);
    expect(done).toHaveBeenCalledWith(workspaces[1]);
  });

  it("colours the subjects by their place in the list, round the palette", async () => {
    const { calls } = start();
    await goTo("subjects");
    for (const name of ["A", "B", "C", "D", "E", "F", "G", "H", "I"]) await addSubject(name);
    await goTo("ready");
    await press("finish");
    const colours = calls("create_subject").map((a) => a.subject.color);
    expect(colours).toEqual([...ONBOARDING_PALETTE, ONBOARDING_PALETTE[0], ONBOARDING_PALETTE[1]]);
    expect(calls("create_subject")[0].subject).toEqual({
      workspaceId: "study",
      name: "A",
      code: null,
      teacher: null,
      coefficient: 1,
      targetGrade: null,
      color: ONBOARDING_PALETTE[0],
      defaultGradeScale: null,
    });
  });

  it("tells the shell of the new pages before it hands over the workspace", async () => {
    const order: string[] = [];
    const off = onWindowEvent<{ workspaceId: string }>("pages-changed", (d) => order.push(`pages-changed ${d?.workspaceId}`));
    const { done } = start();
    done.mockImplementation((w) => order.push(`done ${w?.id}`));
    await goTo("subjects");
    await addSubject("Maths");
    await goTo("ready");
    await press("finish");
    off();
    expect(order).toEqual(["pages-changed study", "done study"]);
  });

  it("skipping after a dark preview puts the stored theme back and marks the setup done", async () => {
    applyTheme("light");
    const { done, writes } = start({ settings: { "appearance.theme": "light" } });
    await pick("Theme", "Dark");
    expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
    await press("skip");
    expect(document.documentElement.getAttribute("data-theme")).toBe("light");
    expect(writes()).toEqual([["onboarding.completed", "true"]]);
    expect(done).toHaveBeenCalledWith(undefined);
  });

  it("switches the language at once and puts the stored one back when skipped", async () => {
    const { writes } = start();
    await pick("Language", "Français");
    await settle();
    expect($("[data-onboarding-title]")?.textContent).toBe("Langue et thème");
    expect(action("next").textContent).toBe("Suivant");
    await press("skip");
    await settle();
    expect(i18n.language).toBe("en");
    expect(writes()).toEqual([["onboarding.completed", "true"]]);
  });

  it("holds a chosen data folder until the end, then moves there", async () => {
    const { calls, done } = start();
    await goTo("dataFolder");
    await click("Change…");
    await click($('[data-feedback="confirm"] button:last-child')!);
    expect($("[data-onboarding-folder]")?.textContent).toContain("Your data moves to /mnt/data/Quorvane when you finish; Quorvane then restarts.");
    expect(calls("change_data_folder")).toEqual([]);
    await click("Keep the current folder");
    expect($("[data-onboarding-folder]")).toBeNull();
    await click("Change…");
    await click($('[data-feedback="confirm"] button:last-child')!);
    await press("next");
    expect($("[data-onboarding-summary]")?.textContent).toContain("Your data then moves to /mnt/data/Quorvane and Quorvane restarts.");
    await press("finish");
    expect(calls("change_data_folder")).toEqual([{}]);
    expect(done).toHaveBeenCalledTimes(1);
  });
});

describe("run again", () => {
  const existing = () => [
    subject({ id: "bio", workspaceId: "study", name: "Biology", color: ONBOARDING_PALETTE[0], targetGrade: 5, gradeCount: 2, averageRatio: 0.75 }),
    subject({ id: "chem", workspaceId: "study", name: "Chemistry", color: ONBOARDING_PALETTE[1], targetGrade: 4.5 }),
    subject({ id: "art", workspaceId: "study", name: "Art", color: ONBOARDING_PALETTE[2] }),
  ];
  const grades = {
    bio: [
      { id: "g1", subjectId: "bio", label: "Quiz", value: 4.5, maxValue: 6, weight: 1, gradedOn: null, comment: null, createdAt: 1 },
      { id: "g2", subjectId: "bio", label: "Exam", value: 18, maxValue: 20, weight: 1, gradedOn: null, comment: null, createdAt: 2 },
    ],
  };
  const card = (id: string) => $(`[data-onboarding-subject="${id}"]`)!;

  it("shows the subjects with their grades and this term's classes, and saves only what changed", async () => {
    const { calls, writes, done } = start({
      again: true,
      settings: { language: "en", defaultPaperStyle: "lined", defaultPageLayout: '{"mode":"paginated","paperSize":"a5"}' },
      subjects: existing(),
      grades,
    });
    await settle();
    expect($("[data-onboarding]")?.getAttribute("data-onboarding")).toBe("again");
    await goTo("subjects");
    expect($("[data-onboarding-grades]", card("bio"))?.textContent).toBe("2 grades · average 4.5 / 6Quiz: 4.5/6Exam: 18/20");
    expect($("[data-onboarding-grades]", card("chem"))?.textContent).toBe("No grade yet");
    expect($("[data-onboarding-classes]", card("bio"))?.textContent).toBe("Mon 08:15–09:45 Week A, Wed 10:00–11:30");
    expect($("[data-onboarding-classes]", card("art"))?.textContent).toBe("No classes");

    type(field("Target of Chemistry (out of 6)"), "");
    type(field("Name of Art"), "  Fine   arts ");
    await addSubject("biology");
    await addSubject("Music");
    await goTo("ready");
    expect($("[data-onboarding-summary]")?.textContent).toBe(
      "Quorvane opens on the Study space.1 subject is created.2 subjects are updated.New pages are lined sheets for the pen.",
    );
    await press("finish");
    expect(writes()).toEqual([]);
    expect(calls("update_subject").map((a) => a.subject)).toEqual([
      { subjectId: "chem", name: "Chemistry", code: null, teacher: null, coefficient: 1, targetGrade: null, color: ONBOARDING_PALETTE[1], defaultGradeScale: null },
      { subjectId: "art", name: "Fine arts", code: null, teacher: null, coefficient: 1, targetGrade: null, color: ONBOARDING_PALETTE[2], defaultGradeScale: null },
    ]);
    // Three subjects so far: the new one takes the fourth colour.
    expect(calls("create_subject").map((a) => [a.subject.name, a.subject.color])).toEqual([["Music", ONBOARDING_PALETTE[3]]]);
    expect(done).toHaveBeenCalledWith(workspaces[1]);
  });

  it.each([
    [{ language: "fr" }, [], []],
    [{ language: "fr" }, ["System"], [["language", "system"]]],
    [{ language: "fr" }, ["English", "Français"], []],
    [{}, ["English", "System"], []],
    [{}, ["English"], [["language", "en"]]],
  ])("with %o, choosing %j writes %j", async (settings, choices, expected) => {
    const { writes } = start({ again: true, settings });
    for (const label of choices) await pick("Language", label);
    await goTo("ready");
    await press("finish");
    expect(writes()).toEqual(expected);
  });

  it("marks two subjects of one name, and a target beyond the scale, and holds Next", async () => {
    start({ again: true, subjects: existing() });
    await settle();
    await goTo("subjects");
    type(field("Name of Chemistry"), "biology ");
    await settle();
    expect([card("bio"), card("chem"), card("art")].map((c) => c.getAttribute("data-problem"))).toEqual(["name", "name", null]);
    expect(field("Name of Biology").getAttribute("aria-invalid")).toBe("true");
    expect($("[data-onboarding-problem]", card("chem"))?.textContent).toBe("Another subject has this name, or it is empty.");
    expect(action("next").disabled).toBe(true);
    type(field("Name of Chemistry"), "Chemistry");
    type(field("Target of Art (out of 6)"), "7");
    await settle();
    expect($("[data-onboarding-problem]", card("art"))?.textContent).toBe("The target goes from 0 to 6.");
    expect(action("next").disabled).toBe(true);
    type(field("Target of Art (out of 6)"), "6");
    await settle();
    expect(action("next").disabled).toBe(false);
  });

  it("writes the scale and the input only when they change, keeping the stored layout", async () => {
    const { writes } = start({ again: true, settings: { "study.gradeScale": "20", defaultPageLayout: '{"mode":"continuous","paperSize":"a5","marginMm":12}' } });
    await goTo("subjects");
    type(field("Grading system") as unknown as HTMLSelectElement, "10");
    await settle();
    expect($("[data-onboarding] [role=status]")?.textContent).toBe("Grades already entered keep their value; targets are not converted to the new system.");
    await press("next");
    await pick("Writing", "Pen");
    await goTo("ready");
    await press("finish");
    expect(writes()).toEqual([
      ["defaultPaperStyle", "lined"],
      ["defaultPageLayout", JSON.stringify({ mode: "paginated", paperSize: "a5", orientation: "portrait", marginMm: 12 })],
      ["study.gradeScale", "10"],
    ]);
  });

  it("edits a subject's times in the timetable dialog, reads the timetable again, and stays open meanwhile", async () => {
    const { shell, calls, done } = start({ again: true, subjects: existing() });
    shell.handle("create_timetable_entries", ({ subjectId }) => ({
      entries: [entry({ id: "e9", termId: "t1", subjectId, weekday: 3, startMinute: 480, endMinute: 540 })],
      sessionCount: 12,
      firstAt: 1,
      lastAt: 2,
    }));
    await settle();
    await goTo("subjects");
    await click(field("Edit the times of Chemistry"));
    expect($("[data-study-submit]")).not.toBeNull();
    await click($("[data-study-submit]")!);
    await settle();
    expect(calls("create_timetable_entries").map((a) => [a.subjectId, a.termId])).toEqual([["chem", "t1"]]);
    expect(calls("list_terms")).toHaveLength(2);
    expect($("[data-study-submit]")).toBeNull();
    expect(step()).toBe("subjects");
    expect(done).not.toHaveBeenCalled();
  });

  it("reports subjects or classes that cannot be read, and a close skips without marking anything", async () => {
    const { writes, done } = start({ again: true, subjects: existing(), failing: { list_terms: [1] } });
    await settle();
    expect(reports).toEqual(["Could not prepare your space: disk full"]);
    await goTo("subjects");
    // The subjects stay editable; their classes are left out.
    expect(card("bio")).not.toBeNull();
    expect($("[data-onboarding-classes]")).toBeNull();
    await click(field("Close"));
    expect(writes()).toEqual([]);
    expect(done).toHaveBeenCalledWith(undefined);
  });
});
