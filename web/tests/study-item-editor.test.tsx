// The item editor on the fake planner: its starting values, the checks of a
// save in their order, the type changes, and every way a task or an event is
// saved, with the row it made reused after a failed refresh.
import { act, useMemo, useState } from "react";
import { toast } from "sonner";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FeedbackProvider } from "@/lib/feedback/feedback";
import type { Recurrence, StudyAssignment, StudyEvent } from "@/features/study/client";
import { useEventActions } from "@/features/study/event-actions";
import { ItemEditorHost } from "@/features/study/item-editor-host";
import { lossList } from "@/features/study/item-editor";
import type { ItemTarget } from "@/features/study/slots";
import { useTaskActions } from "@/features/study/task-actions";
import { TaskTreeContext } from "@/features/study/task-checklist";
import { TaskTree } from "@/features/study/task-tree";
import { resetAppEventsForTests } from "@/lib/app-events";
import { applyDateTimeSettings } from "@/lib/date-format";
import { i18n } from "@/lib/i18n";
import { onPagesChanged } from "@/lib/pages";
import { FakePlanner } from "@/test-kit/fake-planner";
import { installFakeShell } from "@/test-kit/fake-shell";
import { at, occurrence, ownCalls, subject, tag, task } from "@/test-kit/study";
import { type Mounted, mount, settle } from "./render";
import { $, answer, blur, button, click, field, formError, key, question, submit, toasts, type } from "./study-ui";

vi.setConfig({ testTimeout: 30_000 });

let view: Mounted | undefined;
let planner: FakePlanner;
let closed: number;
let refreshes: number;
let failRefreshes: number;
let setTasks: (tasks: StudyAssignment[]) => void;

const physics = subject({ id: "phy", name: "Physics", defaultGradeScale: 20, color: 3 });
const maths = subject({ id: "mat", name: "Maths" });
const SUBJECTS = [physics, maths];

beforeEach(async () => {
  await i18n.changeLanguage("en");
  applyDateTimeSettings({ timeFormat: "24h" });
  resetAppEventsForTests();
  planner = new FakePlanner(installFakeShell());
  planner.subjects = structuredClone(SUBJECTS);
  closed = 0;
  refreshes = 0;
  failRefreshes = 0;
});

afterEach(() => {
  toast.dismiss();
  view?.unmount();
  view = undefined;
  applyDateTimeSettings({});
  document.body.innerHTML = "";
});

function Harness({ target, series, tasks: initial }: { target: ItemTarget; series: StudyEvent[]; tasks: StudyAssignment[] }) {
  const [tasks, set] = useState(initial);
  setTasks = set;
  const tree = useMemo(() => new TaskTree(tasks), [tasks]);
  const taskActions = useTaskActions(async () => {});
  const eventActions = useEventActions(async () => {}, series);
  const [open, setOpen] = useState(true);
  if (!open) return null;
  return (
    <TaskTreeContext.Provider value={tree}>
      <ItemEditorHost
        workspaceId="w"
        subjects={SUBJECTS}
        tags={[tag("g1", "Revision"), tag("g2", "Lab")]}
        target={target}
        series={series}
        eventActions={eventActions}
        taskActions={taskActions}
        presentation="dialog"
        onClose={() => {
          closed += 1;
          setOpen(false);
        }}
        onSaved={async () => {
          refreshes += 1;
          if (failRefreshes > 0) {
            failRefreshes -= 1;
            throw { code: "error.io", message: "the list could not be read" };
          }
        }}
      />
    </TaskTreeContext.Provider>
  );
}

async function open(target: ItemTarget, { series = [], tasks = [] }: { series?: StudyEvent[]; tasks?: StudyAssignment[] } = {}) {
  planner.tasks = structuredClone(tasks);
  planner.series = structuredClone(series);
  view = mount(
    <FeedbackProvider>
      <Harness target={target} series={series} tasks={tasks} />
    </FeedbackProvider>,
  );
  await settle();
}

const writes = () => ownCalls(planner.shell).filter((c) => !c.cmd.startsWith("list_") && c.cmd !== "get_grade");
const writeNames = () => writes().map((c) => c.cmd);
const argsOf = (cmd: string) => writes().filter((c) => c.cmd === cmd).map((c) => c.args);

/** Moves a date field by whole hours through its picker. */
async function moveHours(label: string, hours: number) {
  await click(field<HTMLButtonElement>(label));
  const popup = $("[data-date-time-popup]")!;
  const hoursField = popup.querySelector<HTMLInputElement>('input[aria-label="Hours"]')!;
  for (let i = 0; i < Math.abs(hours); i++) key(hoursField, hours > 0 ? "ArrowUp" : "ArrowDown");
  key(popup, "Enter");
  await settle();
}

const weekly: Recurrence = { freq: "weekly", interval: 1, weekdays: [0], until: at(2026, 12, 14, 23, 59, 59) + 999, except: [at(2026, 10, 19, 10)] };
const seriesRow = occurrence({ id: "alg", title: "Algebra", eventType: "lecture", subjectId: "mat", startsAt: at(2026, 9, 7, 10), endsAt: at(2026, 9, 7, 11), recurrence: weekly });
const session = { ...seriesRow, startsAt: at(2026, 9, 14, 10), endsAt: at(2026, 9, 14, 11) };
const moved = occurrence({
  id: "ex9",
  title: "Algebra",
  eventType: "lecture",
  subjectId: "mat",
  startsAt: at(2026, 9, 21, 14),
  endsAt: at(2026, 9, 21, 15),
  original_event_id: "alg",
  original_occurrence_start: at(2026, 9, 21, 10),
  occurrence_status: "moved",
});

describe("starting values", () => {
  it("a new task starts empty, as a task without a date", async () => {
    await open({ mode: "new", nature: "task" });
    expect(field<HTMLSelectElement>("Type of item").value).toBe("task");
    expect(field("Title").value).toBe("");
    expect(field<HTMLButtonElement>("Due").textContent).toBe("No due date");
    expect(field<HTMLSelectElement>("Subject").value).toBe("");
    expect(field<HTMLSelectElement>("Priority").value).toBe("2");
    expect($("[data-exam-grade]")).toBeNull();
    expect(ownCalls(planner.shell).some((c) => c.cmd === "list_item_reminders")).toBe(false);
  });

  it("a new exam from a subject shows the grade fields on the subject's scale", async () => {
    await open({ mode: "new", nature: "event", eventType: "exam", subjectId: "phy", at: at(2026, 9, 10, 8), endsAt: at(2026, 9, 10, 10) });
    expect(field<HTMLSelectElement>("Type of item").value).toBe("exam");
    expect(field<HTMLSelectElement>("Subject").value).toBe("phy");
    expect(field("Out of").value).toBe("20");
    expect(field("Weight (coefficient)").value).toBe("1");
    expect(field("Grade").value).toBe("");
  });

  it("an opened exam loads its grade at each opening", async () => {
    planner.grades.set("gr1", { id: "gr1", subjectId: "phy", label: "Midterm", value: 14.5, maxValue: 20, weight: 2, gradedOn: null, comment: null, createdAt: 1 });
    const exam = occurrence({ id: "ex", title: "Midterm", eventType: "exam", subjectId: "phy", gradeId: "gr1", startsAt: at(2026, 9, 10, 8) });
    await open({ mode: "event", event: exam });
    expect([field("Grade").value, field("Out of").value, field("Weight (coefficient)").value]).toEqual(["14.5", "20", "2"]);
    view!.unmount();
    await open({ mode: "event", event: exam });
    expect(planner.shell.callsOf("get_grade")).toHaveLength(2);
  });

  it("a stored task shows its own fields, and its tags", async () => {
    const t = task({ id: "t", title: "Problem set", subjectId: "mat", priority: 3, kind: "homework", dueAt: at(2026, 9, 4, 23, 59), tags: [tag("g2", "Lab")] });
    await open({ mode: "task", task: t }, { tasks: [t] });
    expect(field("Title").value).toBe("Problem set");
    expect(field<HTMLSelectElement>("Subject").value).toBe("mat");
    expect(field<HTMLSelectElement>("Priority").value).toBe("3");
    expect($('[role=group][aria-label="Tags"] [aria-pressed="true"]')?.textContent).toContain("Lab");
  });
});

describe("the checks", () => {
  it("come in their order: the title first, then the reminders", async () => {
    planner.reminders.set("t", [{ id: "r", offsetMinutes: 60, offsetUnit: "hours", remindAt: null, firedAt: null }]);
    const t = task({ id: "t", title: "Read" });
    await open({ mode: "task", task: t }, { tasks: [t] });
    type(field("Title"), " ");
    await submit();
    expect(formError()).toBe("Write the title of the task.");
    type(field("Title"), "Read");
    await submit();
    expect(formError()).toBe("A reminder before the date needs a date.");
    expect(writes()).toEqual([]);
  });

  it("bring the error line into view at each refused save, the same refusal again too", async () => {
    const shown: Element[] = [];
    const scroll = vi.fn(function (this: Element) {
      shown.push(this);
    });
    Element.prototype.scrollIntoView = scroll;
    try {
      await open({ mode: "new", nature: "task" });
      await submit();
      await submit();
      expect(formError()).toBe("Write the title of the task.");
      expect(shown.map((e) => e.textContent)).toEqual(["Write the title of the task.", "Write the title of the task."]);
    } finally {
      delete (Element.prototype as Partial<Element>).scrollIntoView;
    }
  });

  it("refuse an event without a start, then one that ends before it starts", async () => {
    await open({ mode: "new", nature: "event", at: at(2026, 9, 10, 10), endsAt: at(2026, 9, 10, 9) });
    await submit();
    expect(formError()).toBe("An event needs a title and a start date.");
    type(field("Title"), "Lab");
    await submit();
    expect(formError()).toBe("The event cannot end before it starts.");
    expect(writes()).toEqual([]);
  });

  it("refuse a grade without a subject, and a negative grade", async () => {
    await open({ mode: "new", nature: "event", eventType: "exam", at: at(2026, 9, 10, 8) });
    type(field("Title"), "Quiz");
    type(field("Grade"), "-2");
    await submit();
    expect(formError()).toBe("The grade must be a finite number of at least 0.");
    type(field("Grade"), "4");
    await submit();
    expect(formError()).toBe("Pick the subject this grade belongs to.");
    expect(writes()).toEqual([]);
  });

  it("a graded exam cannot become a lecture", async () => {
    planner.grades.set("gr1", { id: "gr1", subjectId: "phy", label: "Midterm", value: 12, maxValue: 20, weight: 1, gradedOn: null, comment: null, createdAt: 1 });
    const exam = occurrence({ id: "ex", title: "Midterm", eventType: "exam", subjectId: "phy", gradeId: "gr1", startsAt: at(2026, 9, 10, 8) });
    await open({ mode: "event", event: exam });
    type(field<HTMLSelectElement>("Type of item"), "event");
    await submit();
    expect(formError()).toBe("A graded exam must stay an Exam. Delete its grade from the subject grade list first.");
    type(field<HTMLSelectElement>("Type of item"), "task");
    await submit();
    expect(formError()).toBe("This exam has a recorded grade. Delete it from the subject grade list first.");
    expect(writes()).toEqual([]);
  });

  it("a grade on a new repeating exam is refused", async () => {
    await open({ mode: "new", nature: "event", eventType: "exam", subjectId: "phy", at: at(2026, 9, 10, 8) });
    type(field("Title"), "Quiz");
    type(field("Grade"), "12");
    type(field<HTMLSelectElement>("Repeat"), "weekly");
    await submit();
    expect(formError()).toBe("A grade belongs to one exam, not a repeating series. Turn off Repeat before recording it.");
    expect(writes()).toEqual([]);
  });
});

describe("type changes", () => {
  it("a done, high-priority task turned into an event asks once, naming both losses as an or list", async () => {
    const t = task({ id: "t", title: "Report", status: "done", priority: 3 });
    await open({ mode: "task", task: t }, { tasks: [t] });
    type(field<HTMLSelectElement>("Type of item"), "event");
    await submit();
    expect(question()?.textContent).toContain("An event has no place for its progress (done or in progress) or its priority: it will be left behind.");
    await answer("Change type");
    expect(writeNames()).toEqual(["convert_assignment_to_event"]);
    expect(document.querySelectorAll('[data-feedback="choose"]')).toHaveLength(0);
  });

  it("cancelling the question saves nothing", async () => {
    const t = task({ id: "t", title: "Report", priority: 0 });
    await open({ mode: "task", task: t }, { tasks: [t] });
    type(field<HTMLSelectElement>("Type of item"), "exam");
    await submit();
    await answer("Cancel");
    expect(writes()).toEqual([]);
    expect(closed).toBe(0);
  });

  it("lists in the interface language", async () => {
    expect(lossList(["a", "b", "c"])).toBe("a, b or c");
    await i18n.changeLanguage("fr");
    expect(lossList(["a", "b"])).toBe("a ou b");
  });

  it("an event with a place and an end turned into a task", async () => {
    const e = occurrence({ id: "e", title: "Fair", location: "Hall", startsAt: at(2026, 9, 10, 9), endsAt: at(2026, 9, 10, 12) });
    await open({ mode: "event", event: e }, { series: [e] });
    type(field<HTMLSelectElement>("Type of item"), "task");
    await submit();
    expect(question()?.textContent).toContain("A task has no place for its location or its end time");
    await answer("Change type");
    expect(argsOf("convert_event_to_assignment")).toEqual([
      {
        eventId: "e",
        assignment: expect.objectContaining({ workspaceId: "w", title: "Fair", dueAt: at(2026, 9, 10, 9), marker: "checkbox", subtasks: [] }),
        reminders: [],
      },
    ]);
  });
});

describe("saving a task", () => {
  it("sends the stored marker, the tags and no reminders argument when they failed to load", async () => {
    planner.failing.set("list_item_reminders", { code: "error.io", message: "busy" });
    const t = task({ id: "t", title: "Read", marker: "bullet", dueAt: at(2026, 9, 4, 23, 59), remindAt: at(2026, 9, 4, 8), tags: [tag("g1", "Revision")] });
    await open({ mode: "task", task: t }, { tasks: [t] });
    type(field("Title"), "Read chapter 2");
    await submit();
    const [update] = argsOf("update_assignment");
    expect(update).toEqual({
      assignment: {
        assignmentId: "t",
        subjectId: null,
        title: "Read chapter 2",
        description: null,
        dueAt: at(2026, 9, 4, 23, 59),
        allDay: false,
        remindAt: at(2026, 9, 4, 8),
        kind: "task",
        priority: 2,
        marker: "bullet",
      },
    });
    expect("reminders" in update).toBe(false);
    expect(argsOf("set_assignment_tags")).toEqual([{ assignmentId: "t", tagIds: ["g1"] }]);
    expect(closed).toBe(1);
  });

  it("a new task due during a Physics class takes Physics until another subject is picked", async () => {
    planner.occurrences = [occurrence({ id: "c", title: "Physics", eventType: "lecture", subjectId: "phy", startsAt: at(2026, 9, 8, 10), endsAt: at(2026, 9, 8, 11) })];
    await open({ mode: "new", nature: "task", at: at(2026, 9, 8, 10, 15) });
    await settle();
    expect(field<HTMLSelectElement>("Subject").value).toBe("phy");
    type(field("Title"), "Lab report");
    await submit();
    expect(argsOf("create_assignment")[0].assignment).toMatchObject({ subjectId: "phy", dueAt: at(2026, 9, 8, 10, 15), marker: "checkbox" });
  });

  it("a task made with a note announces the new page", async () => {
    const announced: string[] = [];
    const stop = onPagesChanged((d) => announced.push(d.workspaceId));
    await open({ mode: "new", nature: "task" });
    type(field("Title"), "Essay");
    await click($$label("Create a note for this task"));
    await submit();
    stop();
    expect(argsOf("create_assignment")[0].assignment).toMatchObject({ title: "Essay", withPage: true });
    expect(announced).toEqual(["w"]);
  });

  it("a retry after a failed refresh does not make the new subtask a second time", async () => {
    failRefreshes = 1;
    const t = task({ id: "t", title: "Read" });
    await open({ mode: "task", task: t }, { tasks: [t] });
    type(field("New subtask"), "Chapter 2");
    await submit();
    expect(formError()).toContain("the list could not be read");
    expect(field("New subtask").value).toBe("");
    await submit();
    expect(argsOf("create_assignment").map((a) => a.assignment.title)).toEqual(["Chapter 2"]);
    expect(writeNames()).toEqual(["update_assignment", "set_assignment_tags", "create_assignment", "update_assignment", "set_assignment_tags"]);
    expect(closed).toBe(1);
  });

  it("an untouched field takes the value another window stored; a touched one keeps the user's", async () => {
    const t = task({ id: "t", title: "Read", description: "p. 10" });
    await open({ mode: "task", task: t }, { tasks: [t] });
    type(field<HTMLTextAreaElement>("Notes"), "p. 12");
    act(() => setTasks([{ ...t, title: "Read twice", description: "p. 40", priority: 3 }]));
    await settle();
    expect(field("Title").value).toBe("Read twice");
    expect(field<HTMLSelectElement>("Priority").value).toBe("3");
    expect(field<HTMLTextAreaElement>("Notes").value).toBe("p. 12");
  });
});

function $$label(text: string): HTMLElement {
  const found = [...document.querySelectorAll("label")].find((l) => l.textContent?.trim() === text);
  if (!found) throw new Error(`no label ${text}`);
  return found.querySelector<HTMLElement>("button, input") ?? found;
}

describe("the seven ways an event is saved", () => {
  it("1: an occurrence saved once is updated again on its exception row after a failed refresh", async () => {
    failRefreshes = 1;
    await open({ mode: "event", event: session }, { series: [seriesRow] });
    type(field("Location"), "B120");
    await submit();
    await answer("This session only");
    expect(formError()).toContain("the list could not be read");
    type(field("Location"), "B121");
    await submit();
    expect(question()).toBeNull();
    const [first, second] = argsOf("update_occurrence");
    expect(first).toMatchObject({ event: { eventId: "alg", location: "B120", recurrence: null }, occurrenceStart: at(2026, 9, 14, 10), cancellationReasonProvided: true });
    expect(second).toMatchObject({ event: { eventId: expect.stringMatching(/^ex/), location: "B121", recurrence: null }, occurrenceStart: at(2026, 9, 14, 10) });
    expect(closed).toBe(1);
  });

  it("2 and 7: a new event is created once; the retry after a failed refresh updates it", async () => {
    failRefreshes = 1;
    await open({ mode: "new", nature: "event", at: at(2026, 9, 10, 10), endsAt: at(2026, 9, 10, 11) });
    type(field("Title"), "Seminar");
    await submit();
    expect(writeNames()).toEqual(["create_event"]);
    expect(argsOf("create_event")[0]).toEqual({
      event: { workspaceId: "w", subjectId: null, title: "Seminar", eventType: "other", startsAt: at(2026, 9, 10, 10), endsAt: at(2026, 9, 10, 11), allDay: false, location: null, notes: null, remindAt: null, recurrence: null, tagIds: [], assignmentId: null, grade: null },
      reminders: [],
    });
    expect(closed).toBe(0);
    await submit();
    expect(writeNames()).toEqual(["create_event", "update_event", "set_event_tags"]);
    expect(argsOf("update_event")[0].event.eventId).toBe(planner.series[0].id);
    expect(closed).toBe(1);
  });

  it("3: a task turned into an event is converted, with its rule and tags", async () => {
    const t = task({ id: "t", title: "Oral", dueAt: at(2026, 9, 10, 9), tags: [tag("g1", "Revision")] });
    await open({ mode: "task", task: t }, { tasks: [t] });
    type(field<HTMLSelectElement>("Type of item"), "event");
    await submit();
    expect(argsOf("convert_assignment_to_event")).toEqual([
      {
        assignmentId: "t",
        event: expect.objectContaining({ workspaceId: "w", title: "Oral", eventType: "other", startsAt: at(2026, 9, 10, 9), endsAt: at(2026, 9, 10, 10), recurrence: null, tagIds: ["g1"] }),
        reminders: [],
      },
    ]);
  });

  it("4: a session moved by an hour for the whole series moves the series start, its until and its skipped dates", async () => {
    await open({ mode: "event", event: session }, { series: [seriesRow] });
    await moveHours("Starts", 1);
    await submit();
    expect(question()?.textContent).toContain("Apply the changes to “Algebra” only, or to the whole series?");
    await answer("All sessions in the series");
    expect(writeNames()).toEqual(["update_event", "set_event_tags"]);
    expect(argsOf("update_event")[0].event).toMatchObject({
      eventId: "alg",
      startsAt: at(2026, 9, 7, 11),
      endsAt: at(2026, 9, 7, 12),
      recurrence: { ...weekly, until: weekly.until! + 3_600_000, except: [at(2026, 10, 19, 11)] },
    });
    expect(argsOf("set_event_tags")).toEqual([{ eventId: "alg", tagIds: [] }]);
  });

  it("4: a moved session whose series is not loaded reports it and changes nothing", async () => {
    await open({ mode: "event", event: moved }, { series: [] });
    type(field("Location"), "B2");
    await submit();
    await answer("All sessions in the series");
    await settle();
    expect(writes()).toEqual([]);
    expect(toasts().join(" ")).toContain("The original series is not loaded; refresh and try again.");
    expect(closed).toBe(0);
  });

  it("4: a moved session for the whole series keeps the series' own rule", async () => {
    await open({ mode: "event", event: moved }, { series: [seriesRow] });
    type(field("Location"), "B2");
    await submit();
    await answer("All sessions in the series");
    const [update] = argsOf("update_event");
    expect(update.event).toMatchObject({ eventId: "alg", location: "B2", startsAt: at(2026, 9, 7, 10), recurrence: weekly });
  });

  it("5: one session alone becomes an exception row, and the rule is cleared", async () => {
    await open({ mode: "event", event: moved }, { series: [seriesRow] });
    type(field("Title"), "Algebra (room change)");
    await submit();
    await answer("This session only");
    expect(argsOf("update_occurrence")).toEqual([
      {
        event: expect.objectContaining({ eventId: "ex9", title: "Algebra (room change)", startsAt: at(2026, 9, 21, 14), recurrence: null }),
        occurrenceStart: at(2026, 9, 21, 10),
        tagIds: [],
        reminders: [],
        cancellationReason: null,
        cancellationReasonProvided: true,
      },
    ]);
  });

  it("5: a session of a series saved alone shows no repeat rule while the editor stays open after a failed refresh", async () => {
    failRefreshes = 1;
    await open({ mode: "event", event: session }, { series: [seriesRow] });
    expect(field<HTMLSelectElement>("Repeat").value).toBe("weekly");
    type(field("Location"), "B2");
    await submit();
    await answer("This session only");
    expect(formError()).toContain("the list could not be read");
    expect(field<HTMLSelectElement>("Repeat").value).toBe("none");
    expect(view!.host.querySelector('[aria-label="Repeat interval"]')).toBeNull();
  });

  it("6: a plain event given a rule becomes a series", async () => {
    const e = occurrence({ id: "e", title: "Club", startsAt: at(2026, 9, 16, 18), endsAt: at(2026, 9, 16, 19) });
    await open({ mode: "event", event: e }, { series: [e] });
    type(field<HTMLSelectElement>("Repeat"), "weekly");
    await submit();
    expect(question()).toBeNull();
    expect(writeNames()).toEqual(["update_event", "set_event_tags"]);
    expect(argsOf("update_event")[0].event.recurrence).toEqual({ freq: "weekly", interval: 1, weekdays: [2], until: null, except: [] });
  });

  it("the series itself with a changed rule is saved whole without asking", async () => {
    await open({ mode: "event", event: seriesRow }, { series: [seriesRow] });
    type(field("Repeat interval"), "2");
    blur(field("Repeat interval"));
    await submit();
    expect(question()).toBeNull();
    expect(argsOf("update_event")[0].event).toMatchObject({ eventId: "alg", recurrence: { ...weekly, interval: 2 } });
  });

  it("a cancelled session is edited alone without asking", async () => {
    const cancelled = { ...moved, occurrence_status: "cancelled" as const, cancellationReason: "Strike" };
    await open({ mode: "event", event: cancelled }, { series: [seriesRow] });
    type(field("Location"), "Home");
    await submit();
    expect(question()).toBeNull();
    expect(writeNames()).toEqual(["update_occurrence"]);
  });

  it("dismissing the scope question cancels the save", async () => {
    await open({ mode: "event", event: session }, { series: [seriesRow] });
    type(field("Location"), "B2");
    await submit();
    await answer("Cancel");
    expect(writes()).toEqual([]);
    expect(closed).toBe(0);
    expect(field("Location").value).toBe("B2");
  });

  it("a grade on a repeating exam is kept only for this session with the rule unchanged", async () => {
    const exams = { ...seriesRow, id: "qz", title: "Quiz", eventType: "exam" as const, subjectId: "phy" };
    await open({ mode: "event", event: { ...exams, startsAt: at(2026, 9, 14, 10), endsAt: at(2026, 9, 14, 11) } }, { series: [exams] });
    type(field("Grade"), "15");
    await submit();
    await answer("All sessions in the series");
    expect(formError()).toBe("A grade can only be saved for this occurrence. Keep the repeat rule unchanged and choose This session only.");
    expect(writes()).toEqual([]);
    await submit();
    await answer("This session only");
    expect(argsOf("update_occurrence")[0].event).toMatchObject({ eventId: "qz", grade: { value: 15, maxValue: 20, weight: 1 } });
  });
});

describe("the repeat field", () => {
  it.each([
    ["0 gives 1", "0", "1"],
    ["1000 gives 365", "1000", "365"],
    ["2.6 rounds to 3", "2.6", "3"],
    ["an empty value gives 1", "", "1"],
  ])("an interval of %s", async (_case, typed, kept) => {
    await open({ mode: "new", nature: "event", at: at(2026, 9, 16, 10) });
    type(field<HTMLSelectElement>("Repeat"), "daily");
    type(field("Repeat interval"), typed);
    blur(field("Repeat interval"));
    expect(field("Repeat interval").value).toBe(kept);
    type(field("Title"), "Revision");
    await submit();
    expect(argsOf("create_event")[0].event.recurrence).toMatchObject({ freq: "daily", interval: Number(kept) });
  });

  it("Weekly on a Wednesday event selects Wednesday alone, and keeps the last day selected", async () => {
    await open({ mode: "new", nature: "event", at: at(2026, 9, 16, 10) });
    type(field<HTMLSelectElement>("Repeat"), "weekly");
    const day = (name: string) => $(`[role=group][aria-label="Repeat on"] button[aria-label="${name}"]`)!;
    expect(pressedWeekdays()).toEqual(["Wednesday"]);
    await click(day("Wednesday"));
    expect(pressedWeekdays()).toEqual(["Wednesday"]);
    await click(day("Friday"));
    await click(day("Monday"));
    await click(day("Wednesday"));
    expect(pressedWeekdays()).toEqual(["Monday", "Friday"]);
  });
});

/** The long names of the weekdays the Repeat on group has pressed. */
function pressedWeekdays(): string[] {
  return [...document.querySelectorAll('[role=group][aria-label="Repeat on"] button[aria-pressed="true"]')].map((b) => b.getAttribute("aria-label") ?? "");
}

describe("a button of the editor", () => {
  it("deletes a single exam after the exam question, never the scope one", async () => {
    const exam = occurrence({ id: "ex", title: "Final", eventType: "exam", startsAt: at(2026, 9, 10, 8) });
    await open({ mode: "event", event: exam }, { series: [exam] });
    await click(button("Delete"));
    expect(question()?.getAttribute("data-feedback")).toBe("confirm");
    await answer("Delete");
    expect(writeNames()).toEqual(["delete_event"]);
  });
});
