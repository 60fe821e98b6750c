// The school year on the fake shell: adding a subject's classes with its
// rollback and undo, semesters and their A/B weeks, periods, days off and
// calendar imports.
import { toast } from "sonner";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FeedbackProvider } from "@/lib/feedback/feedback";
import { AddToTimetableDialog } from "@/features/study/add-to-timetable";
import { type TimetableAddResult, undoTimetableAdd } from "@/features/study/add-to-timetable-model";
import { CalendarSourcesPanel } from "@/features/study/calendar-sources";
import type { CalendarSource, DayOff, StudyTerm, TimeSlot, TimetableEntry } from "@/features/study/client";
import { DaysOffPanel } from "@/features/study/days-off";
import type { TimetableData } from "@/features/study/slots";
import { TIME_SHORTCUTS_KEY, TimeSlotsPanel } from "@/features/study/time-slots";
import { TimetablePanel } from "@/features/study/timetable-panel";
import { resetAppEventsForTests } from "@/lib/app-events";
import { applyDateTimeSettings, formatDate } from "@/lib/date-format";
import { i18n } from "@/lib/i18n";
import { type FakeShell, installFakeShell } from "@/test-kit/fake-shell";
import { at, dayOff, entry, ownCalls, subject, term } from "@/test-kit/study";
import { type Mounted, mount, settle } from "./render";
import { $, $$, answer, blur, button, click, field, findButton, formError, key, question, submit, type } from "./study-ui";

vi.setConfig({ testTimeout: 30_000 });

let view: Mounted | undefined;
let shell: FakeShell;
let added: TimetableAddResult[];
let closed: number;

beforeEach(async () => {
  await i18n.changeLanguage("en");
  applyDateTimeSettings({ timeFormat: "24h" });
  resetAppEventsForTests();
  localStorage.clear();
  shell = installFakeShell();
  added = [];
  closed = 0;
});

afterEach(() => {
  toast.dismiss();
  view?.unmount();
  view = undefined;
  vi.useRealTimers();
  applyDateTimeSettings({});
  document.body.innerHTML = "";
});

const maths = subject({ id: "mat", name: "Maths", color: 4 });
const writes = () => ownCalls(shell).filter((c) => !c.cmd.startsWith("list_"));
const writeNames = () => writes().map((c) => c.cmd);
const fail = (message: string) => () => Promise.reject({ code: "error.io", message });

function batch(rows: { weekday: number; startMinute: number; endMinute: number; weekParity: string | null }[], termId: string, subjectId: string) {
  return {
    entries: rows.map((r, i) => entry({ id: `e${i + 1}`, termId, subjectId, weekday: r.weekday, startMinute: r.startMinute, endMinute: r.endMinute, weekParity: r.weekParity as never })),
    sessionCount: rows.length * 15,
    firstAt: at(2026, 9, 14, 8, 15),
    lastAt: at(2026, 12, 18, 10),
  };
}

async function openAdd(data: Partial<TimetableData> = {}, initialTime: { weekday: number; startMinute: number; endMinute: number } | null = null) {
  const timetable: TimetableData = { terms: [], slots: [], entries: [], daysOff: [], ...data };
  view = mount(
    <FeedbackProvider>
      <AddToTimetableDialog
        workspaceId="w"
        subjects={[maths]}
        fixedSubjectId="mat"
        initialTime={initialTime}
        timetable={timetable}
        onClose={() => (closed += 1)}
        onAdded={(result) => added.push(result)}
      />
    </FeedbackProvider>,
  );
  await settle();
}

const classRows = () => $$("[data-class-row]");
const rowText = () =>
  classRows().map((r) => {
    const day = r.querySelector<HTMLSelectElement>("select")!;
    const start = r.querySelector<HTMLInputElement>("[data-class-start]")!.value;
    const end = r.querySelector<HTMLInputElement>("[data-class-end]")!.value;
    return `${day.options[day.selectedIndex].text} ${start}-${end}`;
  });

describe("AddToTimetableDialog", () => {
  it("a drag of 10:00–11:30 on a Tuesday opens with that one row, every week", async () => {
    await openAdd({}, { weekday: 1, startMinute: 600, endMinute: 690 });
    expect(rowText()).toEqual(["Tuesday 10:00-11:30"]);
    expect($('[aria-label="Weeks of class time 1"]')).toBeNull();
  });

  it("with no class at all, opened on a Saturday at 15:20, the first row is Monday 16:00–16:45", async () => {
    vi.useFakeTimers({ now: at(2026, 9, 5, 15, 20), toFake: ["Date"] });
    await openAdd();
    expect(rowText()).toEqual(["Monday 16:00-16:45"]);
  });

  it("reads a typed time on leaving the field, and shows the problem of one that does not read", async () => {
    await openAdd({}, { weekday: 0, startMinute: 480, endMinute: 540 });
    const start = field("Start of class time 1");
    type(start, "815");
    blur(start);
    await settle();
    expect(start.value).toBe("08:15");
    type(start, "8:60");
    blur(start);
    await settle();
    expect($("[data-class-row]")!.textContent).toContain("Type the start as a 24-hour time, such as 08:15.");
  });

  it("Add a time after a Friday row adds a Monday row with the same hours", async () => {
    await openAdd({}, { weekday: 4, startMinute: 495, endMinute: 600 });
    await click(button("Add a time"));
    expect(rowText()).toEqual(["Friday 08:15-10:00", "Monday 08:15-10:00"]);
  });

  it("copy-to toggles on Tuesday and Thursday add two rows; Thursday again removes its row", async () => {
    await openAdd({}, { weekday: 0, startMinute: 495, endMinute: 600 });
    await click(field<HTMLButtonElement>("Copy class time 1 to Tuesday"));
    await click(field<HTMLButtonElement>("Copy class time 1 to Thursday"));
    expect(rowText()).toEqual(["Monday 08:15-10:00", "Tuesday 08:15-10:00", "Thursday 08:15-10:00"]);
    await click(field<HTMLButtonElement>("Copy class time 1 to Thursday"));
    expect(rowText()).toEqual(["Monday 08:15-10:00", "Tuesday 08:15-10:00"]);
  });

  it("a period shortcut fills the row last focused", async () => {
    const slots: TimeSlot[] = [{ id: "p", workspaceId: "w", name: "P2", startMinute: 615, endMinute: 720, updatedAt: 1 }];
    await openAdd({ slots }, { weekday: 0, startMinute: 480, endMinute: 540 });
    await click(button("P2 10:15–12:00", $('[role=group][aria-label="Period shortcuts"]')!));
    expect(rowText()).toEqual(["Monday 10:15-12:00"]);
  });

  it("lists the overlaps with the semester's classes and between rows", async () => {
    const autumn = term({ id: "t", name: "Autumn", startsOn: at(2026, 9, 14), endsOn: at(2026, 12, 18) });
    vi.useFakeTimers({ now: at(2026, 9, 20), toFake: ["Date"] });
    await openAdd({ terms: [autumn], entries: [entry({ id: "x", termId: "t", subjectId: "phy", subjectName: "Physics", weekday: 0, startMinute: 540, endMinute: 600 })] }, { weekday: 0, startMinute: 495, endMinute: 600 });
    await click(button("Add a time"));
    type(field<HTMLSelectElement>("Day of class time 2"), "0");
    expect($$("[data-overlap-line]").map((l) => l.textContent)).toEqual(["Mon 08:15–10:00 overlaps Physics, class time 2.", "Mon 08:15–10:00 overlaps Physics, class time 1."]);
  });

  it("with no semester, creates the suggested one and the classes", async () => {
    vi.useFakeTimers({ now: at(2026, 6, 10, 9), toFake: ["Date"] });
    shell.handle("create_term", ({ term: t }) => term({ ...t, id: "new-term" }));
    shell.handle("create_timetable_entries", ({ rows, termId, subjectId }) => batch(rows, termId, subjectId));
    await openAdd({}, { weekday: 0, startMinute: 495, endMinute: 600 });
    expect(field("Semester").value).toBe("Autumn 2026");
    await submit();
    expect(writes().map((c) => [c.cmd, c.args])).toEqual([
      ["create_term", { term: { workspaceId: "w", name: "Autumn 2026", startsOn: at(2026, 9, 14), endsOn: at(2026, 12, 24), alternatesWeeks: false, weekAOffset: 0, copyFromTermId: null } }],
      ["create_timetable_entries", { subjectId: "mat", termId: "new-term", rows: [{ weekday: 0, startMinute: 495, endMinute: 600, weekParity: null }] }],
    ]);
    expect(added).toHaveLength(1);
    expect(added[0]).toMatchObject({ createdTermId: "new-term", switchedTerm: null, summary: { count: 15 } });
    expect(closed).toBe(1);
  });

  it("when the classes fail, the new semester is deleted again and the error names the native message", async () => {
    shell.handle("create_term", ({ term: t }) => term({ ...t, id: "new-term" }));
    shell.handle("create_timetable_entries", fail("the disk is full"));
    shell.handle("delete_term", () => null);
    await openAdd({}, { weekday: 0, startMinute: 495, endMinute: 600 });
    await submit();
    expect(writeNames()).toEqual(["create_term", "create_timetable_entries", "delete_term"]);
    expect(formError()).toBe("Could not add the classes: the disk is full");
    expect(added).toEqual([]);
  });

  it("when the new semester cannot be deleted either, says so, and the next try uses it", async () => {
    shell.handle("create_term", ({ term: t }) => term({ ...t, id: "new-term" }));
    shell.handle("create_timetable_entries", fail("the disk is full"));
    shell.handle("delete_term", fail("locked"));
    await openAdd({}, { weekday: 0, startMinute: 495, endMinute: 600 });
    const name = field("Semester").value;
    await submit();
    expect(formError()).toBe(`Could not add the classes: the disk is full; the semester “${name}” could not be removed, delete it from Subjects (trying again uses it).`);
    shell.handle("create_timetable_entries", ({ rows, termId, subjectId }) => batch(rows, termId, subjectId));
    await submit();
    expect(writeNames()).toEqual(["create_term", "create_timetable_entries", "delete_term", "create_timetable_entries"]);
    expect(added[0].createdTermId).toBe("new-term");
  });

  it("switching a semester to A/B and failing turns it back to every week", async () => {
    const autumn = term({ id: "t", name: "Autumn", startsOn: at(2026, 9, 14), endsOn: at(2026, 12, 18) });
    vi.useFakeTimers({ now: at(2026, 9, 20), toFake: ["Date"] });
    shell.handle("update_term", ({ term: t }) => term({ ...t }));
    shell.handle("create_timetable_entries", fail("the disk is full"));
    await openAdd({ terms: [autumn] }, { weekday: 0, startMinute: 495, endMinute: 600 });
    await click(button("Alternate weeks A/B"));
    type(field<HTMLSelectElement>("Weeks of class time 1"), "A");
    await submit();
    const updates = writes().filter((c) => c.cmd === "update_term").map((c) => c.args.term);
    expect(updates).toEqual([
      { id: "t", name: "Autumn", startsOn: at(2026, 9, 14), endsOn: at(2026, 12, 18), alternatesWeeks: true, weekAOffset: 0 },
      { id: "t", name: "Autumn", startsOn: at(2026, 9, 14), endsOn: at(2026, 12, 18), alternatesWeeks: false, weekAOffset: 0 },
    ]);
    expect(formError()).toBe("Could not add the classes: the disk is full");
  });

  it("when turning the weeks back fails too, says that A/B stays on", async () => {
    const autumn = term({ id: "t", name: "Autumn", startsOn: at(2026, 9, 14), endsOn: at(2026, 12, 18) });
    let updates = 0;
    shell.handle("update_term", ({ term: t }) => (++updates === 1 ? term({ ...t }) : Promise.reject({ code: "error.io", message: "locked" })));
    shell.handle("create_timetable_entries", fail("the disk is full"));
    vi.useFakeTimers({ now: at(2026, 9, 20), toFake: ["Date"] });
    await openAdd({ terms: [autumn] }, { weekday: 0, startMinute: 495, endMinute: 600 });
    await click(button("Alternate weeks A/B"));
    await submit();
    expect(formError()).toBe("Could not add the classes: the disk is full; week A/B stays on for “Autumn”, turn it off with Edit semester if unwanted.");
  });

  it("weeks chosen for an A/B semester are not sent to a semester without A/B chosen afterwards", async () => {
    const autumn = term({ id: "t", name: "Autumn", startsOn: at(2026, 9, 14), endsOn: at(2026, 12, 18), alternatesWeeks: true });
    const spring = term({ id: "s", name: "Spring", startsOn: at(2027, 2, 15), endsOn: at(2027, 5, 31) });
    vi.useFakeTimers({ now: at(2026, 9, 20), toFake: ["Date"] });
    shell.handle("create_timetable_entries", ({ rows, termId, subjectId }) => batch(rows, termId, subjectId));
    await openAdd({ terms: [autumn, spring] }, { weekday: 0, startMinute: 495, endMinute: 600 });
    type(field<HTMLSelectElement>("Weeks of class time 1"), "A");
    type(field<HTMLSelectElement>("Semester"), "s");
    expect($('[aria-label="Weeks of class time 1"]')).toBeNull();
    await submit();
    expect(writes().map((c) => [c.cmd, c.args.termId, c.args.rows])).toEqual([
      ["create_timetable_entries", "s", [{ weekday: 0, startMinute: 495, endMinute: 600, weekParity: null }]],
    ]);
  });

  it("the week preview shows the classes of the week chosen", async () => {
    const autumn = term({ id: "t", name: "Autumn", startsOn: at(2026, 9, 14), endsOn: at(2026, 12, 18), alternatesWeeks: true });
    vi.useFakeTimers({ now: at(2026, 9, 16), toFake: ["Date"] });
    await openAdd({ terms: [autumn] }, { weekday: 0, startMinute: 495, endMinute: 600 });
    await click(button("Add a time"));
    type(field<HTMLSelectElement>("Weeks of class time 1"), "A");
    type(field<HTMLSelectElement>("Weeks of class time 2"), "B");
    const blocks = () => $$("[data-week-preview] [data-preview-block]").length;
    expect(blocks()).toBe(1);
    expect($("[data-week-preview] [data-preview-block]")!.textContent).toBe("08:15");
    await click(button("B", $('[role=radiogroup][aria-label="Preview week"]')!));
    expect(blocks()).toBe(1);
  });
});

describe("undoTimetableAdd", () => {
  const result = (): TimetableAddResult => ({
    summary: null,
    entries: [entry({ id: "e1", termId: "t" }), entry({ id: "e2", termId: "t" }), entry({ id: "e3", termId: "t" })],
    createdTermId: "t",
    switchedTerm: null,
  });

  it("a partial undo keeps the rest for the next Undo", async () => {
    let refused = true;
    shell.handle("delete_timetable_entry", ({ id }) => (id === "e2" && refused ? Promise.reject({ code: "error.io", message: "busy" }) : null));
    shell.handle("delete_term", () => null);
    const first = await undoTimetableAdd("w", result());
    expect(first?.rest.entries.map((e) => e.id)).toEqual(["e2", "e3"]);
    expect(first?.rest.createdTermId).toBe("t");
    expect(first?.error).toEqual({ code: "error.io", message: "busy" });
    refused = false;
    expect(await undoTimetableAdd("w", first!.rest)).toBeNull();
    expect(writes().map((c) => [c.cmd, c.args])).toEqual([
      ["delete_timetable_entry", { id: "e1" }],
      ["delete_timetable_entry", { id: "e2" }],
      ["delete_timetable_entry", { id: "e2" }],
      ["delete_timetable_entry", { id: "e3" }],
      ["delete_term", { id: "t" }],
    ]);
  });

  it("a semester switched to A/B goes back unless other A/B classes hold it", async () => {
    const autumn = term({ id: "t", name: "Autumn", startsOn: 1, endsOn: 2 });
    shell.handle("delete_timetable_entry", () => null);
    shell.handle("list_timetable_entries", () => []);
    shell.handle("update_term", ({ term: t }) => term(t));
    await undoTimetableAdd("w", { summary: null, entries: [entry({ id: "e1", termId: "t", weekParity: "A" })], createdTermId: null, switchedTerm: { term: autumn } });
    expect(writes().map((c) => c.cmd)).toEqual(["delete_timetable_entry", "update_term"]);
    expect(writes()[1].args.term).toMatchObject({ id: "t", alternatesWeeks: false });
  });
});

describe("TimetablePanel and its dialogs", () => {
  let terms: StudyTerm[];
  let entries: TimetableEntry[];
  let daysOff: DayOff[];
  beforeEach(() => {
    terms = [term({ id: "t", name: "Autumn", startsOn: at(2026, 8, 31), endsOn: at(2026, 12, 18), alternatesWeeks: true, weekAOffset: 0 })];
    entries = [entry({ id: "e", termId: "t", subjectId: "mat", subjectName: "Maths", weekday: 2, startMinute: 495, endMinute: 600, weekParity: "B" })];
    daysOff = [];
    shell
      .handle("list_terms", () => structuredClone(terms))
      .handle("list_timetable_entries", () => structuredClone(entries))
      .handle("list_days_off", () => structuredClone(daysOff))
      .handle("list_time_slots", () => [])
      .handle("update_term", ({ term: t }) => {
        terms = [term({ ...t })];
        return terms[0];
      });
  });

  async function showPanel() {
    view = mount(
      <FeedbackProvider>
        <TimetablePanel workspaceId="w" subjects={[maths]} version={0} onAdd={() => {}} onChanged={async () => {}} />
      </FeedbackProvider>,
    );
    await settle();
  }

  it("lists the semesters with their A/B mark and the classes with their weeks", async () => {
    await showPanel();
    expect($('[data-term-row="t"]')!.textContent).toContain("Autumn");
    expect($('[data-term-row="t"]')!.textContent).toContain("A/B");
    expect($('[data-timetable-entry="e"]')!.textContent).toContain("08:15–10:00");
    expect($('[data-timetable-entry="e"]')!.textContent).toContain("Week B");
  });

  it("moving an alternating semester's first day one week earlier flips its A/B choice", async () => {
    await showPanel();
    await click(button("Edit Autumn"));
    await click(field<HTMLButtonElement>("First day"));
    const popup = $("[data-date-time-popup]")!;
    await click(popup.querySelector<HTMLButtonElement>('[data-day="2026-08-24"] button')!);
    key(popup, "Enter");
    await settle();
    await submit();
    expect(writes().map((c) => c.args.term)).toEqual([{ id: "t", name: "Autumn", startsOn: at(2026, 8, 24), endsOn: at(2026, 12, 18), alternatesWeeks: true, weekAOffset: 1 }]);
  });

  it("edits a class's hours and weeks", async () => {
    shell.handle("update_timetable_entry", ({ entry: e }) => entry({ ...e, id: e.id ?? "e", termId: "t" }));
    await showPanel();
    await click(field<HTMLButtonElement>("Edit Maths on Wednesday"));
    type(field("Start"), "9:00");
    type(field<HTMLSelectElement>("Weeks"), "every");
    await submit();
    expect(writes().map((c) => [c.cmd, c.args.entry])).toEqual([["update_timetable_entry", expect.objectContaining({ id: "e", startMinute: 540, endMinute: 600, weekParity: null })]]);
  });
});

describe("TimeSlotsPanel", () => {
  let slots: TimeSlot[];
  beforeEach(() => {
    slots = [];
    shell
      .handle("list_time_slots", () => structuredClone(slots))
      .handle("create_time_slot", ({ slot }) => {
        const made = { id: `p${slots.length + 1}`, updatedAt: 1, ...slot };
        slots.push(made);
        return made;
      });
  });

  it("stores a period ending at 00:00 with the end 1440, and remembers being expanded", async () => {
    view = mount(
      <FeedbackProvider>
        <TimeSlotsPanel workspaceId="w" />
      </FeedbackProvider>,
    );
    await settle();
    const toggle = $$("[data-time-slots] button").find((b) => b.hasAttribute("aria-expanded"));
    if (toggle && toggle.getAttribute("aria-expanded") === "false") await click(toggle);
    expect(localStorage.getItem(TIME_SHORTCUTS_KEY)).toBe("1");
    await click(button("New period"));
    type(field("Name"), "Evening");
    type(field("Start"), "22:00");
    type(field("End"), "00:00");
    await submit();
    expect(writes().map((c) => c.args)).toEqual([{ slot: { workspaceId: "w", name: "Evening", startMinute: 1320, endMinute: 1440 } }]);
  });
});

describe("DaysOffPanel", () => {
  let days: DayOff[];
  beforeEach(() => {
    days = [dayOff("Spring break", at(2026, 3, 3), at(2026, 3, 3))];
    shell.handle("list_days_off", () => structuredClone(days));
  });

  async function showDays() {
    view = mount(
      <FeedbackProvider>
        <DaysOffPanel workspaceId="w" />
      </FeedbackProvider>,
    );
    await settle();
  }

  it("shows a day off from 3 to 3 March as one date", async () => {
    await showDays();
    expect($("[data-day-off]")!.textContent).toContain("Spring break");
    expect($("[data-day-off] [data-day-off-span]")!.textContent).toBe(formatDate(at(2026, 3, 3)));
  });

  it("refuses a last day before the first day before sending anything", async () => {
    days = [dayOff("Break", at(2026, 3, 10), at(2026, 3, 12))];
    await showDays();
    await click(button("Edit Break"));
    await click(field<HTMLButtonElement>("Last day"));
    const popup = $("[data-date-time-popup]")!;
    await click(popup.querySelector<HTMLButtonElement>('[data-day="2026-03-05"] button')!);
    key(popup, "Enter");
    await settle();
    await submit();
    expect(formError()).toBe("The last day comes on or after the first one.");
    expect(writes()).toEqual([]);
  });
});

describe("CalendarSourcesPanel", () => {
  let sources: CalendarSource[];
  const source = (id: string, name: string): CalendarSource => ({ id, workspaceId: "w", name, location: "https://h/t.ics", kind: "url", subjectId: null, updatedAt: at(2026, 9, 1), eventCount: 12 });
  beforeEach(() => {
    sources = [];
    shell.handle("list_calendar_sources", () => structuredClone(sources));
    shell.handle("import_calendar_source", ({ name, location }) => {
      const made = { ...source("c1", name), location };
      sources.push(made);
      return { source: made, created: 12, updated: 0, removed: 0, preserved: 0 };
    });
  });

  async function showSources() {
    view = mount(
      <FeedbackProvider>
        <CalendarSourcesPanel workspaceId="w" subjects={[maths]} onChanged={async () => {}} />
      </FeedbackProvider>,
    );
    await settle();
  }

  async function importLink(url: string) {
    await showSources();
    await click(button("Import .ics"));
    type(field<HTMLSelectElement>("Source"), "url");
    type(field("Calendar name"), "University");
    type(field("Calendar URL"), url);
    await submit();
  }

  it("accepts a scheme typed in capitals and sends it lower-cased", async () => {
    await importLink("HTTPS://h/t.ics");
    expect(writes().map((c) => c.args)).toEqual([{ workspaceId: "w", name: "University", location: "https://h/t.ics", subjectId: null, overwriteLocal: false }]);
    expect($("[data-calendar-result]")!.textContent).toContain("12 added, 0 updated, 0 removed.");
  });

  it("refuses a webcal address", async () => {
    await importLink("webcal://h/t.ics");
    expect(formError()).toBe("Enter a web calendar link, beginning with “http” or “https”.");
    expect(writes()).toEqual([]);
  });

  it("a refresh that kept 2 edited classes offers to replace them, which refreshes again over them", async () => {
    sources = [source("c1", "University")];
    shell.handle("refresh_calendar_source", ({ overwriteLocal }) => ({ source: sources[0], created: 0, updated: 3, removed: 1, preserved: overwriteLocal ? 0 : 2 }));
    await showSources();
    await click(button("Refresh University"));
    expect($("[data-calendar-result]")!.textContent).toContain("2 locally changed classes kept.");
    await click(button("Replace local changes…"));
    expect(question()?.textContent).toContain("Replace local changes?");
    await answer("Replace local changes");
    expect(writes().map((c) => c.args)).toEqual([
      { sourceId: "c1", overwriteLocal: false },
      { sourceId: "c1", overwriteLocal: true },
    ]);
    expect(findButton("Replace local changes…")).toBeUndefined();
  });

  it("disconnecting a source removes its line and the result line", async () => {
    sources = [source("c1", "University")];
    shell.handle("refresh_calendar_source", () => ({ source: sources[0], created: 1, updated: 0, removed: 0, preserved: 0 }));
    shell.handle("delete_calendar_source", () => {
      sources = [];
      return null;
    });
    await showSources();
    await click(button("Refresh University"));
    expect($("[data-calendar-result]")).not.toBeNull();
    await click(button("Disconnect University"));
    expect(question()?.textContent).toContain("Its classes stay in Planning, but will no longer be refreshed.");
    await answer("Disconnect");
    expect(writes().map((c) => c.cmd)).toEqual(["refresh_calendar_source", "delete_calendar_source"]);
    expect($("[data-calendar-source]")).toBeNull();
    expect($("[data-calendar-result]")).toBeNull();
  });
});
