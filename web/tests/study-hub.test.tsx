import { act, useState } from "react";
import { toast } from "sonner";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FeedbackProvider } from "@/lib/feedback/feedback";
import type { StudyAssignment } from "@/features/study/client";
import { type HubReminder, StudyHub } from "@/features/study/hub";
import type { StudySlots } from "@/features/study/slots";
import type { StudyTab } from "@/features/study/hub-tabs";
import { LAYOUT_KEY } from "@/features/study/planning-model";
import { clockTarget, dueGroups } from "@/features/study/today-dashboard";
import { resetAppEventsForTests } from "@/lib/app-events";
import { applyDateTimeSettings, formatTime } from "@/lib/date-format";
import { i18n } from "@/lib/i18n";
import { FakePlanner } from "@/test-kit/fake-planner";
import { installFakeShell } from "@/test-kit/fake-shell";
import { at, occurrence, ownCalls, subject, task } from "@/test-kit/study";
import { type Mounted, mount, settle } from "./render";

vi.setConfig({ testTimeout: 20_000 });

let view: Mounted | undefined;
let planner: FakePlanner;
let tabs: StudyTab[];
let opened: number[];

beforeEach(async () => {
  await i18n.changeLanguage("en");
  applyDateTimeSettings({ timeFormat: "24h" });
  resetAppEventsForTests();
  localStorage.clear();
  planner = new FakePlanner(installFakeShell());
  tabs = [];
  opened = [];
});

afterEach(() => {
  toast.dismiss();
  view?.unmount();
  view = undefined;
  vi.useRealTimers();
  applyDateTimeSettings({});
  document.body.innerHTML = "";
});

function Harness({ initial, reminder }: { initial: StudyTab; reminder?: HubReminder | null }) {
  const [tab, setTab] = useState(initial);
  return (
    <StudyHub
      workspaceId="w"
      tab={tab}
      onTabChange={(next) => {
        tabs.push(next);
        setTab(next);
      }}
      reminder={reminder}
      onReminderOpened={(id) => opened.push(id)}
    />
  );
}

function show(tab: StudyTab, reminder?: HubReminder | null) {
  view = mount(
    <FeedbackProvider>
      <Harness initial={tab} reminder={reminder} />
    </FeedbackProvider>,
  );
}

const HUB_READS = ["get_study_dashboard", "list_assignments", "list_events", "list_study_tags"];
const count = (cmd: string) => ownCalls(planner.shell).filter((c) => c.cmd === cmd).length;
const $ = (selector: string) => document.querySelector<HTMLElement>(selector);
const $$ = (selector: string) => [...document.querySelectorAll<HTMLElement>(selector)];
const taskTitles = (root: Element | null) => [...(root?.querySelectorAll("[data-checklist-title]") ?? [])].map((f) => (f as HTMLTextAreaElement).value);

function type(field: HTMLTextAreaElement, text: string) {
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!.call(field, text);
    field.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

function press(target: EventTarget, key: string) {
  act(() => void target.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true })));
}

function choose(label: string, value: string) {
  act(() => {
    const select = $(`select[aria-label="${label}"]`) as HTMLSelectElement;
    select.value = value;
    select.dispatchEvent(new Event("change", { bubbles: true }));
  });
}

describe("the hub's data", () => {
  it("reloads all four lists when another window changes the planner", async () => {
    show("today");
    await settle();
    for (const cmd of HUB_READS) expect(count(cmd)).toBe(1);
    planner.shell.emitNative("quorvane://study-changed", null);
    await settle();
    for (const cmd of HUB_READS) expect(count(cmd)).toBe(2);
  });

  it.each([
    { case: "the window gains the focus", state: null, loads: 2 },
    { case: "the document shows again", state: "visible", loads: 2 },
    { case: "the document is hidden", state: "hidden", loads: 1 },
  ])("reloads when $case: $loads loads", async ({ state, loads }) => {
    show("today");
    await settle();
    act(() => {
      if (state === null) window.dispatchEvent(new Event("focus"));
      else {
        Object.defineProperty(document, "visibilityState", { value: state, configurable: true });
        document.dispatchEvent(new Event("visibilitychange"));
      }
    });
    await settle();
    delete (document as { visibilityState?: string }).visibilityState;
    for (const cmd of HUB_READS) expect(count(cmd)).toBe(loads);
  });

  // The focus reloads the hub's lists only; the views read again what
  // depends on a list that came back changed.
  it.each([
    { case: "nothing changed", tab: "planning", change: () => {}, reads: { list_event_occurrences: 0, list_terms: 0 } },
    { case: "a series was renamed", tab: "planning", change: () => void (planner.series[0].title = "Algebra"), reads: { list_event_occurrences: 1, list_terms: 0 } },
    { case: "the dashboard stayed the same", tab: "today", change: () => {}, reads: { list_event_occurrences: 0, list_terms: 0 } },
    { case: "one more task is open", tab: "today", change: () => void (planner.dashboard.openCount += 1), reads: { list_event_occurrences: 0, list_terms: 1 } },
  ] as const)("on the focus after $case, reads again only what follows: $reads", async ({ tab, change, reads }) => {
    planner.series = [occurrence({ id: "s", title: "Maths", eventType: "lecture", startsAt: at(2026, 3, 2, 10), endsAt: at(2026, 3, 2, 11) })];
    show(tab);
    await settle();
    const before = { list_event_occurrences: count("list_event_occurrences"), list_terms: count("list_terms") };
    change();
    act(() => void window.dispatchEvent(new Event("focus")));
    await settle();
    expect(count("get_study_dashboard")).toBe(2);
    expect({ list_event_occurrences: count("list_event_occurrences") - before.list_event_occurrences, list_terms: count("list_terms") - before.list_terms }).toEqual(reads);
  });

  it("reads the occurrences of the planning at once on a change elsewhere, beside the hub's reads", async () => {
    show("planning");
    await settle();
    const before = count("list_event_occurrences");
    let release!: () => void;
    planner.shell.handle("list_events", () => new Promise((resolve) => (release = () => resolve([]))));
    planner.shell.emitNative("quorvane://study-changed", null);
    await settle();
    expect(count("list_event_occurrences")).toBe(before + 1);
    release();
    await settle();
  });

  it("draws a change elsewhere once the planning's own reads came, in one drawing, reading the occurrences once", async () => {
    vi.useFakeTimers({ toFake: ["Date"], shouldAdvanceTime: true });
    vi.setSystemTime(at(2026, 3, 10, 12));
    planner.tasks = [task({ id: "t", title: "Essay", dueAt: at(2026, 3, 12, 9) })];
    planner.series = [occurrence({ id: "s", title: "Maths", startsAt: at(2026, 3, 11, 10), endsAt: at(2026, 3, 11, 11) })];
    planner.occurrences = structuredClone(planner.series);
    show("planning");
    await settle();
    const chips = () => $$("[data-month-view] [data-entry-chip]").map((c) => c.textContent);
    expect(chips()).toEqual(["Maths", "Essay"]);
    const before = count("list_event_occurrences");
    planner.tasks[0].title = "Essay 2";
    planner.series[0].title = "Maths 2";
    planner.occurrences[0].title = "Maths 2";
    let release!: () => void;
    planner.shell.handle("list_event_occurrences", () => new Promise((resolve) => (release = () => resolve(structuredClone(planner.occurrences)))));
    planner.shell.emitNative("quorvane://study-changed", null);
    await settle();
    // The hub's lists came, the occurrences not yet: nothing is drawn.
    expect(chips()).toEqual(["Maths", "Essay"]);
    const drawings: number[] = [];
    const watch = new MutationObserver(() => drawings.push(drawings.length));
    watch.observe($("[data-month-view]")!, { subtree: true, childList: true, characterData: true });
    act(() => release());
    await settle();
    watch.disconnect();
    expect(chips()).toEqual(["Maths 2", "Essay 2"]);
    expect(drawings).toHaveLength(1);
    expect(count("list_event_occurrences")).toBe(before + 1);
  });

  it("shows the newest request's result when two changes come quickly", async () => {
    const answers: ((list: StudyAssignment[]) => void)[] = [];
    show("planning");
    await settle();
    localStorage.setItem(LAYOUT_KEY, "list");
    view!.unmount();
    planner.shell.handle("list_assignments", () => new Promise((resolve) => answers.push(resolve)));
    show("planning");
    await settle();
    answers.shift()!([task({ id: "first", title: "First" })]);
    await settle();
    planner.shell.emitNative("quorvane://study-changed", null);
    planner.shell.emitNative("quorvane://study-changed", null);
    await settle();
    expect(answers).toHaveLength(2);
    const [older, newer] = answers;
    newer([task({ id: "newest", title: "Newest" })]);
    await settle();
    older([task({ id: "older", title: "Older" })]);
    await settle();
    expect(taskTitles($("[data-planning-list]"))).toEqual(["Newest"]);
  });

  it("shows the failure with a retry that loads again", async () => {
    planner.failing.set("list_events", { code: "error.database", message: "disk full" });
    show("today");
    await settle();
    expect($("[data-hub-error]")?.textContent).toContain("disk full");
    planner.failing.clear();
    act(() => $$("[data-hub-error] button")[0].click());
    await settle();
    expect($("[data-hub-error]")).toBeNull();
    expect($("[data-today-dashboard]")).not.toBeNull();
  });
});

describe("the dashboard's clock", () => {
  it.each([
    { case: "waits for the end of a class under way", now: at(2026, 3, 10, 9, 59, 30), next: { startsAt: at(2026, 3, 10, 8), endsAt: at(2026, 3, 10, 10) }, wait: 30_000 },
    { case: "waits at most a minute", now: at(2026, 3, 10, 9), next: { startsAt: at(2026, 3, 10, 10), endsAt: at(2026, 3, 10, 12) }, wait: 60_000 },
    { case: "waits at least a second", now: at(2026, 3, 10, 9, 59) + 59_900, next: { startsAt: at(2026, 3, 10, 10), endsAt: null }, wait: 1000 },
    { case: "aims at midnight without class", now: at(2026, 3, 10, 23, 59, 50), next: null, wait: 10_000 },
  ])("$case", ({ now, next, wait }) => {
    expect(clockTarget(now, next).wait).toBe(wait);
  });

  it("refreshes within a second after the class ends and shows the following class", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
    vi.setSystemTime(at(2026, 3, 10, 9, 59, 30));
    const first = occurrence({ id: "maths", title: "Maths", subjectName: "Maths", eventType: "lecture", startsAt: at(2026, 3, 10, 8), endsAt: at(2026, 3, 10, 10) });
    const second = occurrence({ id: "phys", title: "Physics", subjectName: "Physics", eventType: "lecture", startsAt: at(2026, 3, 10, 10, 15), endsAt: at(2026, 3, 10, 12) });
    planner.dashboard.nextClass = first;
    show("today");
    const run = async (ms: number) => {
      for (let i = 0; i < 5; i++) await act(async () => void (await vi.advanceTimersByTimeAsync(i === 0 ? ms : 0)));
    };
    await run(0);
    expect($("[data-next-class-card]")?.textContent).toContain("Now, until 10:00");
    planner.dashboard.nextClass = second;
    await run(29_000);
    expect(count("get_study_dashboard")).toBe(1);
    await run(1_900);
    expect(count("get_study_dashboard")).toBe(2);
    expect($("[data-next-class-card]")?.getAttribute("data-next-class-card")).toBe("phys");
    expect($("[data-next-class-card]")?.textContent).toContain("Today 10:15–12:00");
  });
});

describe("what is due", () => {
  const labels = { overdue: "Overdue", today: "Today", tomorrow: "Tomorrow" };
  const noon = at(2026, 3, 10, 12);
  it.each([
    { case: "a task due tomorrow at 08:00 is under Tomorrow", due: at(2026, 3, 11, 8), allDay: false, group: "tomorrow" },
    { case: "a task due tomorrow all day is under Tomorrow", due: at(2026, 3, 11), allDay: true, group: "tomorrow" },
    { case: "a task due the day after tomorrow at 07:00 is not under Tomorrow", due: at(2026, 3, 12, 7), allDay: false, group: "2026-03-12" },
    { case: "a task due this morning is overdue", due: at(2026, 3, 10, 9), allDay: false, group: "overdue" },
    { case: "a task due tonight is today", due: at(2026, 3, 10, 23, 30), allDay: false, group: "today" },
    { case: "an all-day task of today is today", due: at(2026, 3, 10), allDay: true, group: "today" },
  ])("$case", ({ due, allDay, group }) => {
    const groups = dueGroups([task({ id: "t", dueAt: due, allDay })], noon, labels);
    expect(groups.filter((g) => g.tasks.length > 0).map((g) => g.id)).toEqual([group]);
  });

  it("lists at 12:00 a task due tomorrow under Tomorrow and one of the day after on its own day", async () => {
    vi.useFakeTimers({ toFake: ["Date"], shouldAdvanceTime: true });
    vi.setSystemTime(noon);
    planner.dashboard.dueSoon = [task({ id: "a", title: "Read", dueAt: at(2026, 3, 11, 8) }), task({ id: "b", title: "Lab report", dueAt: at(2026, 3, 12, 7) })];
    show("today");
    await settle();
    expect(taskTitles($('[data-checklist-group="tomorrow"]'))).toEqual(["Read"]);
    expect($('[data-checklist-group="tomorrow"] h3')?.textContent).toBe("Tomorrow · 1");
    expect(taskTitles($('[data-checklist-group="2026-03-12"]'))).toEqual(["Lab report"]);
  });

  it("links the overdue tasks the summary left out", async () => {
    planner.dashboard.overdueCount = 25;
    planner.dashboard.dueSoon = Array.from({ length: 20 }, (_, i) => task({ id: `o${i}`, dueAt: at(2020, 1, 1 + i, 9) }));
    show("today");
    await settle();
    expect($("[data-more-overdue]")?.textContent).toBe("+5 overdue in Planning");
    act(() => $("[data-more-overdue]")!.click());
    await settle();
    expect(tabs).toEqual(["planning"]);
    expect(localStorage.getItem(LAYOUT_KEY)).toBe("list");
  });
});

describe("slots left empty", () => {
  const empty: StudySlots = {
    ItemEditorHost: null,
    EventActions: null,
    EventRow: null,
    GradeDialog: null,
    GradeQueue: null,
    SubjectsTab: null,
    TagsTab: null,
    SubjectDialog: null,
    AddToTimetableDialog: null,
  };
  const buttons = (text: string) => $$("[data-study-hub] button").filter((b) => b.textContent?.trim() === text);

  it.each([
    { tab: "today", disabled: ["New", "Grade"], body: "[data-today-dashboard]" },
    { tab: "planning", disabled: ["New"], body: "[data-planning-page]" },
    { tab: "subjects", disabled: [], body: null },
    { tab: "tags", disabled: [], body: null },
  ] as const)("the $tab tab draws nothing of them and disables $disabled", async ({ tab, disabled, body }) => {
    planner.tasks = [task({ id: "t", title: "Essay" })];
    planner.dashboard.upcomingExams = [occurrence({ id: "x", title: "Midterm", eventType: "exam", startsAt: at(2030, 1, 1, 9) })];
    view = mount(
      <FeedbackProvider>
        <StudyHub workspaceId="w" tab={tab} onTabChange={() => {}} slots={empty} />
      </FeedbackProvider>,
    );
    await settle();
    for (const text of disabled) {
      expect(buttons(text).length).toBeGreaterThan(0);
      expect(buttons(text).every((b) => (b as HTMLButtonElement).disabled)).toBe(true);
    }
    if (body) expect($(body)).not.toBeNull();
    else expect($("[data-study-hub] header")!.nextElementSibling).toBeNull();
  });
});

describe("a clicked reminder", () => {
  it.each([
    { case: "of a task opens the planning", target: { kind: "item", workspaceId: "w", itemId: "t", itemKind: "assignment" }, tab: "planning", notice: false },
    { case: "of a deleted task opens the dashboard with a notice", target: { kind: "item", workspaceId: "w", itemId: "gone", itemKind: "assignment" }, tab: "today", notice: true },
    { case: "of a deleted event opens the dashboard with a notice", target: { kind: "item", workspaceId: "w", itemId: "gone", itemKind: "event" }, tab: "today", notice: true },
    { case: "of the dashboard opens the dashboard", target: { kind: "dashboard", workspaceId: "w" }, tab: "today", notice: false },
  ])("$case and ends with onReminderOpened", async ({ target, tab, notice }) => {
    planner.tasks = [task({ id: "t", title: "Essay" })];
    show("subjects", { id: 7, target });
    await settle();
    expect(tabs).toEqual([tab]);
    expect(opened).toEqual([7]);
    expect(document.body.textContent?.includes("The item of this reminder no longer exists.")).toBe(notice);
  });

  it("ends with onReminderOpened when the lists fail to load", async () => {
    show("today");
    await settle();
    view!.unmount();
    planner.failing.set("list_assignments", { code: "error.database", message: "disk full" });
    show("today", { id: 8, target: { kind: "item", workspaceId: "w", itemId: "t", itemKind: "assignment" } });
    await settle();
    expect(opened).toEqual([8]);
    expect(document.body.textContent).toContain("Could not open the reminder");
  });
});

describe("the planning page", () => {
  it("opens in the month layout, and in Week after choosing it and reloading", async () => {
    planner.tasks = [task({ id: "t" })];
    show("planning");
    await settle();
    expect($("[data-planning-page]")?.getAttribute("data-planning-page")).toBe("month");
    expect($("[data-month-view]")).not.toBeNull();
    act(() => $('[data-layout="week"]')!.click());
    await settle();
    expect($("[data-planning-page]")?.getAttribute("data-planning-page")).toBe("week");
    view!.unmount();
    show("planning");
    await settle();
    expect($("[data-planning-page]")?.getAttribute("data-planning-page")).toBe("week");
    expect($("[data-week-view]")).not.toBeNull();
  });

  it("switches layouts with single keys", async () => {
    planner.tasks = [task({ id: "t" })];
    show("planning");
    await settle();
    press(document.body, "l");
    await settle();
    expect($("[data-planning-list]")).not.toBeNull();
    press(document.body, "a");
    await settle();
    expect($("[data-planning-page]")?.getAttribute("data-planning-page")).toBe("agenda");
    press(document.body, "n");
    expect(document.activeElement?.hasAttribute("data-quick-add")).toBe(true);
    press(document.activeElement!, "m");
    expect($("[data-planning-page]")?.getAttribute("data-planning-page")).toBe("agenda");
  });

  it("shows no task with the filter “with attachments” while the links failed, and warns", async () => {
    localStorage.setItem(LAYOUT_KEY, "list");
    planner.tasks = [task({ id: "t", title: "Essay" })];
    planner.failing.set("list_task_document_links", { code: "error.database", message: "disk full" });
    show("planning");
    await settle();
    expect(taskTitles($("[data-planning-list]"))).toEqual(["Essay"]);
    expect($("[data-documents-unavailable]")?.textContent).toBe("Attachment filters are unavailable until document links can be loaded.");
    act(() => $$("[data-filter-bar] button").find((b) => b.textContent?.startsWith("Filters"))!.click());
    choose("Attachments", "with");
    await settle();
    expect(taskTitles($("[data-planning-list]"))).toEqual([]);
  });

  it("quick-adds ‘essay’ due on the selected day of the month, and without date in the list", async () => {
    vi.useFakeTimers({ toFake: ["Date"], shouldAdvanceTime: true });
    vi.setSystemTime(at(2026, 3, 10, 12));
    planner.subjects = [subject({ id: "m", name: "Maths" })];
    planner.tasks = [task({ id: "old", title: "Old" })];
    show("planning");
    await settle();
    act(() => $('[data-day-cell="2026-03-12"]')!.click());
    await settle();
    const field = () => $("[data-quick-add]") as HTMLTextAreaElement;
    type(field(), "essay");
    press(field(), "Enter");
    await settle();
    act(() => $('[data-layout="list"]')!.click());
    await settle();
    type(field(), "essay");
    press(field(), "Enter");
    await settle();
    const created = ownCalls(planner.shell).filter((c) => c.cmd === "create_assignment").map((c) => c.args.assignment);
    expect(created.map((a) => [a.title, a.dueAt, a.allDay])).toEqual([
      ["essay", at(2026, 3, 12), true],
      ["essay", null, false],
    ]);
    expect(taskTitles($("[data-planning-list]"))).toEqual(["essay", "Old", "essay"]);
  });

  it("lists in the selected day's panel the tasks due that day", async () => {
    vi.useFakeTimers({ toFake: ["Date"], shouldAdvanceTime: true });
    vi.setSystemTime(at(2026, 3, 10, 12));
    planner.tasks = [task({ id: "a", title: "Essay", dueAt: at(2026, 3, 12), allDay: true }), task({ id: "b", title: "Lab", dueAt: at(2026, 3, 13, 9) })];
    show("planning");
    await settle();
    act(() => $('[data-day-cell="2026-03-12"]')!.click());
    await settle();
    expect(taskTitles($('[data-day-panel="2026-03-12"]'))).toEqual(["Essay"]);
  });

  it("asks for the occurrences of the shown range", async () => {
    vi.useFakeTimers({ toFake: ["Date"], shouldAdvanceTime: true });
    vi.setSystemTime(at(2026, 3, 10, 12));
    show("planning");
    await settle();
    const ranges = ownCalls(planner.shell)
      .filter((c) => c.cmd === "list_event_occurrences")
      .map((c) => [c.args.fromMs, c.args.toMs]);
    expect(ranges.at(-1)).toEqual([at(2026, 2, 23), at(2026, 4, 6)]);
  });
});

describe("a change on the planning page", () => {
  type Layout = "month" | "week" | "list";
  const BLUE = 0xff1e88e5;
  const GREEN = 0xff43a047;
  const maths = { subjectId: "m", subjectName: "Maths", subjectColor: BLUE };
  // Everything a layout shows of its items: texts, typed titles, tips, labels and colours.
  const shown = () => {
    const page = $("[data-planning-page]")!;
    const parts = [page.textContent ?? ""];
    for (const el of page.querySelectorAll<HTMLElement>("*")) {
      if (el instanceof HTMLTextAreaElement) parts.push(el.value);
      for (const name of ["title", "aria-label", "style"]) parts.push(el.getAttribute(name) ?? "");
    }
    return parts.join("\n");
  };
  const elsewhere = (change: () => void) => () => {
    change();
    planner.shell.emitNative("quorvane://study-changed", null);
  };
  const essay = () => planner.tasks.find((t) => t.id === "essay")!;
  const lecture = () => planner.occurrences[0];
  // The text each layout draws of the essay in the language now on.
  const essayText: Record<Layout, () => string> = {
    month: () => i18n.t("study:calendar.due", { time: formatTime(at(2026, 3, 12, 9)) }),
    week: () => i18n.t("study:calendar.taskEntryLabel", { title: "Essay", time: formatTime(at(2026, 3, 12, 9)) }),
    list: () => i18n.t("study:itemKind.task"),
  };

  type Case = [name: string, layouts: Layout[], change: () => unknown, wanted: (layout: Layout) => string[], gone: string[]];
  const cases: Case[] = [
    ["a task renamed", ["month", "week", "list"], elsewhere(() => (essay().title = "Essay 2")), () => ["Essay 2", "Lab"], []],
    ["a subtask ticked", ["list"], elsewhere(() => (planner.tasks.find((t) => t.id === "s1")!.status = "done")), () => ["50% · 1/2", "Lab"], ["0% · 0/2"]],
    [
      "a subject renamed",
      ["month", "list"],
      elsewhere(() => [essay(), lecture()].forEach((r) => (r.subjectName = "Algebra"))),
      () => ["Algebra", "Lab"],
      ["Maths"],
    ],
    [
      "a subject recoloured",
      ["month", "week", "list"],
      elsewhere(() => [essay(), lecture()].forEach((r) => (r.subjectColor = GREEN))),
      () => ["67, 160, 71", "Lab"],
      ["30, 136, 229"],
    ],
    ["the language switched to French", ["month", "week", "list"], () => act(() => i18n.changeLanguage("fr")), (layout) => [essayText[layout](), "Lab"], []],
    ["the clock switched to 12 hours", ["month", "week"], () => act(() => applyDateTimeSettings({ timeFormat: "12h" })), (layout) => [essayText[layout](), "Lab"], ["09:00"]],
    ["the next week or month shown", ["month", "week"], () => press(window, "ArrowRight"), () => ["Later"], ["Essay", "Lab"]],
  ];

  const table = cases.flatMap(([name, layouts, change, wanted, gone]) => layouts.map((layout) => [name, layout, change, wanted, gone] as const));
  it.each(table)("%s shows at once in the %s layout", async (_name, layout, change, wanted, gone) => {
    vi.useFakeTimers({ toFake: ["Date"], shouldAdvanceTime: true });
    vi.setSystemTime(at(2026, 3, 10, 12));
    localStorage.setItem(LAYOUT_KEY, layout);
    planner.tasks = [
      task({ id: "essay", title: "Essay", dueAt: at(2026, 3, 12, 9), ...maths }),
      task({ id: "s1", title: "Chapter 1", parentId: "essay", ...maths }),
      task({ id: "s2", title: "Chapter 2", parentId: "essay", sortOrder: 1, ...maths }),
      task({ id: "lab", title: "Lab", dueAt: at(2026, 3, 13, 9) }),
      task({ id: "later", title: "Later", dueAt: layout === "month" ? at(2026, 4, 15, 9) : at(2026, 3, 17, 9) }),
    ];
    planner.occurrences = [occurrence({ id: "lecture", title: "Lecture", eventType: "lecture", startsAt: at(2026, 3, 11, 14), endsAt: at(2026, 3, 11, 16), ...maths })];
    planner.series = structuredClone(planner.occurrences);
    show("planning");
    await settle();
    const before = shown();
    for (const text of ["Essay", "Lab", ...gone]) expect(before).toContain(text);
    await change();
    await settle();
    const after = shown();
    for (const text of wanted(layout)) expect(after).toContain(text);
    for (const text of gone) expect(after).not.toContain(text);
  });
});
