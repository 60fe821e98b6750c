import { act } from "react";
import { I18nextProvider } from "react-i18next";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AgendaView } from "@/features/study/agenda-view";
import { FilterBar } from "@/features/study/filter-bar";
import { DEFAULT_FILTERS, type PlanningFilters } from "@/features/study/filters";
import { dropOnDay, type EntryCallbacks, MonthView } from "@/features/study/month-view";
import { OccurrenceStatusNote, WeekBadge } from "@/features/study/parts";
import { usePlanningKeys } from "@/features/study/planning-keys";
import { attachToCourses, buildEntriesByDay, keepSameDays, type PlanningEntry } from "@/features/study/planning-model";
import { WeekView } from "@/features/study/week-view";
import { applyDateTimeSettings, formatDateTime } from "@/lib/date-format";
import { i18n } from "@/lib/i18n";
import { at, occurrence, subject, tag, task } from "@/test-kit/study";
import { type Mounted, mount, settle } from "./render";

vi.setConfig({ testTimeout: 20_000 });

let view: Mounted | undefined;

beforeEach(async () => {
  await i18n.changeLanguage("en");
  applyDateTimeSettings({ timeFormat: "24h" });
});

afterEach(() => {
  view?.unmount();
  view = undefined;
  applyDateTimeSettings({});
  document.body.innerHTML = "";
});

type Spied<T> = { [K in keyof T]: T[K] & ReturnType<typeof vi.fn> };

function callbacks(): Spied<EntryCallbacks> {
  return { onOpenOccurrence: vi.fn(), onOpenTask: vi.fn(), onMoveOccurrence: vi.fn(), onMoveTask: vi.fn(), onToggleTask: vi.fn() } as Spied<EntryCallbacks>;
}

function press(target: EventTarget, key: string, extra: KeyboardEventInit = {}) {
  act(() => void target.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...extra })));
}

describe("usePlanningKeys", () => {
  let ran: string[];
  function Keys() {
    usePlanningKeys({ n: () => ran.push("n"), N: () => ran.push("N"), "/": () => ran.push("/") });
    return (
      <div>
        <input data-field="" />
        <textarea data-area="" />
        <div data-editable="" contentEditable suppressContentEditableWarning>
          <span data-inside="">text</span>
        </div>
        <button type="button" data-plain="">
          x
        </button>
      </div>
    );
  }
  beforeEach(() => {
    ran = [];
    view = mount(<Keys />);
  });
  const el = (selector: string) => view!.host.querySelector(selector)!;

  it.each([
    { case: "a key on the page", target: "[data-plain]", key: "n", extra: {}, expected: ["n"] },
    { case: "Shift+N told apart from n", target: "[data-plain]", key: "N", extra: { shiftKey: true }, expected: ["N"] },
    { case: "a key typed in an input", target: "[data-field]", key: "n", extra: {}, expected: [] },
    { case: "a key typed in a text area", target: "[data-area]", key: "/", extra: {}, expected: [] },
    { case: "a key typed inside editable text", target: "[data-inside]", key: "n", extra: {}, expected: [] },
    { case: "a key with Ctrl", target: "[data-plain]", key: "n", extra: { ctrlKey: true }, expected: [] },
    { case: "a key with Alt", target: "[data-plain]", key: "n", extra: { altKey: true }, expected: [] },
    { case: "a key without binding", target: "[data-plain]", key: "q", extra: {}, expected: [] },
  ])("$case", ({ target, key, extra, expected }) => {
    press(el(target), key, extra);
    expect(ran).toEqual(expected);
  });

  it("ignores keys while a dialog is open", () => {
    const dialog = document.createElement("div");
    dialog.setAttribute("role", "dialog");
    document.body.appendChild(dialog);
    press(el("[data-plain]"), "n");
    dialog.setAttribute("role", "alertdialog");
    press(el("[data-plain]"), "n");
    dialog.remove();
    press(el("[data-plain]"), "n");
    expect(ran).toEqual(["n"]);
  });
});

describe("the status note and the week badge", () => {
  const series = at(2026, 9, 14, 10);
  it.each([
    { case: "an occurrence as planned has no note", fields: {}, text: () => "" },
    { case: "a moved one names its start in the series", fields: { occurrence_status: "moved", original_occurrence_start: series }, text: (when: string) => `Moved · originally ${when}` },
    {
      case: "a cancelled one adds its reason",
      fields: { occurrence_status: "cancelled", original_occurrence_start: series, cancellationReason: "Strike" },
      text: (when: string) => `Cancelled · originally ${when}Reason: Strike`,
    },
    { case: "a cancelled one without its series start", fields: { occurrence_status: "cancelled" }, text: () => "Cancelled" },
  ] as const)("$case", async ({ fields, text }) => {
    view = mount(<OccurrenceStatusNote occurrence={occurrence({ id: "o", startsAt: at(2026, 9, 15, 14), ...fields })} />);
    await settle();
    expect(view.host.textContent).toBe(text(formatDateTime(series)));
  });

  it.each([
    [null, ""],
    ["A", "Week A"],
    ["B", "Week B"],
  ] as const)("the week badge of %s reads %j", async (parity, text) => {
    view = mount(<WeekBadge parity={parity} />);
    await settle();
    expect(view.host.textContent).toBe(text);
  });
});

describe("FilterBar", () => {
  it("shows a chip per active filter, removes one and clears all", async () => {
    let filters: PlanningFilters = { ...DEFAULT_FILTERS, query: "essay", subjectId: "gone", tagId: "g", document: "pdf", pdfPageId: "p" };
    const changes: PlanningFilters[] = [];
    const render = () => (
      <FilterBar
        filters={filters}
        onChange={(f) => {
          changes.push(f);
          filters = f;
        }}
        subjects={[subject({ id: "s", name: "Maths" })]}
        tags={[tag("g", "Revision")]}
        pdfPages={[]}
      />
    );
    view = mount(render());
    await settle();
    const chips = () => [...view!.host.querySelectorAll("[data-filter-chip]")].map((c) => c.textContent);
    expect(chips()).toEqual(["Search: essay", "Unavailable subject", "Tag: Revision", "Linked PDF", "Unavailable PDF"]);
    act(() => view!.host.querySelector<HTMLButtonElement>('[data-filter-chip="document"] button')!.click());
    expect(changes.at(-1)).toMatchObject({ document: "all", pdfPageId: null, query: "essay" });
    act(() => [...view!.host.querySelectorAll("button")].find((b) => b.textContent === i18n.t("study:filters.clearAll"))!.click());
    expect(changes.at(-1)).toEqual(DEFAULT_FILTERS);
  });
});

describe("MonthView", () => {
  const days = Array.from({ length: 42 }, (_, i) => at(2026, 3, 2 + i));

  it("shows one chip and the count of the others on a day with three entries", async () => {
    const entries = buildEntriesByDay(
      [occurrence({ id: "e", startsAt: at(2026, 3, 12, 9), endsAt: at(2026, 3, 12, 10) })],
      [task({ id: "a", dueAt: at(2026, 3, 12), allDay: true }), task({ id: "b", dueAt: at(2026, 3, 12, 18) })],
    );
    view = mount(
      <MonthView days={days} month={at(2026, 3, 1)} now={at(2026, 3, 10, 12)} entriesByDay={entries} selectedKey="2026-03-10" onSelectDay={() => {}} onCreateOnDay={() => {}} {...callbacks()} />,
    );
    await settle();
    const cell = view.host.querySelector('[data-day-cell="2026-03-12"]')!;
    expect(cell.querySelectorAll("[data-entry-chip]")).toHaveLength(1);
    expect(cell.textContent).toContain("+2 more");
    const two = buildEntriesByDay([], [task({ id: "a", dueAt: at(2026, 3, 12), allDay: true }), task({ id: "b", dueAt: at(2026, 3, 12, 18) })]);
    view.unmount();
    view = mount(
      <MonthView days={days} month={at(2026, 3, 1)} now={at(2026, 3, 10, 12)} entriesByDay={two} selectedKey="2026-03-10" onSelectDay={() => {}} onCreateOnDay={() => {}} {...callbacks()} />,
    );
    await settle();
    const again = view.host.querySelector('[data-day-cell="2026-03-12"]')!;
    expect(again.querySelectorAll("[data-entry-chip]")).toHaveLength(2);
    expect(again.textContent).not.toContain("more");
  });

  it("draws again only the day whose entries changed, and calls the callbacks given last", async () => {
    const essay = task({ id: "a", title: "Essay", dueAt: at(2026, 3, 12, 9) });
    const lab = task({ id: "b", title: "Lab", dueAt: at(2026, 3, 14, 9) });
    const month = (entries: Map<string, PlanningEntry[]>, given: EntryCallbacks) => (
      <MonthView days={days} month={at(2026, 3, 1)} now={at(2026, 3, 10, 12)} entriesByDay={entries} selectedKey="2026-03-10" onSelectDay={() => {}} onCreateOnDay={() => {}} {...given} />
    );
    const first = buildEntriesByDay([], [essay, lab]);
    view = mount(month(first, callbacks()));
    await settle();
    const touched: Node[] = [];
    const watch = new MutationObserver((list) => list.forEach((m) => touched.push(m.target)));
    watch.observe(view.host, { subtree: true, childList: true, characterData: true, attributes: true });
    const newest = callbacks();
    const later = keepSameDays(first, buildEntriesByDay([], [{ ...essay, title: "Essay 2" }, lab]));
    act(() => view!.root.render(<I18nextProvider i18n={i18n}>{month(later, newest)}</I18nextProvider>));
    await settle();
    watch.disconnect();
    const cell = (key: string) => view!.host.querySelector(`[data-day-cell="${key}"]`)!;
    expect(cell("2026-03-12").textContent).toContain("Essay 2");
    expect(touched.length).toBeGreaterThan(0);
    expect(touched.filter((n) => !cell("2026-03-12").contains(n))).toEqual([]);
    act(() => cell("2026-03-14").querySelector<HTMLElement>(`[aria-label="${i18n.t("study:calendar.openTask")}"]`)!.click());
    expect(newest.onOpenTask).toHaveBeenCalledWith(lab);
  });

  it("selects a day on click and creates on it with a double click or Enter", async () => {
    const selected: number[] = [];
    const created: number[] = [];
    view = mount(
      <MonthView
        days={days}
        month={at(2026, 3, 1)}
        now={at(2026, 3, 10, 12)}
        entriesByDay={new Map()}
        selectedKey="2026-03-12"
        onSelectDay={(d) => selected.push(d)}
        onCreateOnDay={(d) => created.push(d)}
        {...callbacks()}
      />,
    );
    await settle();
    const cell = view.host.querySelector<HTMLElement>('[data-day-cell="2026-03-12"]')!;
    act(() => cell.click());
    act(() => void cell.dispatchEvent(new MouseEvent("dblclick", { bubbles: true })));
    press(cell, "Enter");
    expect(selected).toEqual([at(2026, 3, 12)]);
    expect(created).toEqual([at(2026, 3, 12), at(2026, 3, 12)]);
    expect(cell.getAttribute("tabindex")).toBe("0");
  });

  const timed = task({ id: "t", dueAt: at(2026, 3, 12, 9, 30) });
  const lecture = occurrence({ id: "o", startsAt: at(2026, 3, 12, 10), endsAt: at(2026, 3, 12, 12) });
  it.each<{ case: string; entry: PlanningEntry; day: number; task?: [string, number]; event?: [string, number] }>([
    { case: "a task without due date does nothing", entry: { kind: "task", task: task({ id: "u" }) }, day: at(2026, 3, 14) },
    { case: "a timed task keeps its time of day", entry: { kind: "task", task: timed }, day: at(2026, 3, 14), task: ["t", at(2026, 3, 14, 9, 30)] },
    { case: "a task on its own day is left alone", entry: { kind: "task", task: timed }, day: at(2026, 3, 12) },
    { case: "an occurrence keeps its start time", entry: { kind: "event", occurrence: lecture }, day: at(2026, 3, 9), event: ["o", at(2026, 3, 9, 10)] },
    { case: "an occurrence on its own day is left alone", entry: { kind: "event", occurrence: lecture }, day: at(2026, 3, 12) },
  ])("a drop on a day: $case", ({ entry, day, task: movedTask, event }) => {
    const c = callbacks();
    dropOnDay(entry, day, c);
    expect(c.onMoveTask.mock.calls.map(([t, due]) => [t.id, due])).toEqual(movedTask ? [movedTask] : []);
    expect(c.onMoveOccurrence.mock.calls.map(([o, start]) => [o.id, start])).toEqual(event ? [event] : []);
  });
});

describe("AgendaView", () => {
  it("lists a Maths exam at 10:30 under the Maths class of 10:00-12:00, not on its own line", async () => {
    const course = occurrence({ id: "c", title: "Maths class", subjectId: "m", eventType: "lecture", startsAt: at(2026, 3, 12, 10), endsAt: at(2026, 3, 12, 12) });
    const exam = occurrence({ id: "x", title: "Maths test", subjectId: "m", eventType: "exam", startsAt: at(2026, 3, 12, 10, 30), endsAt: at(2026, 3, 12, 11) });
    const other = occurrence({ id: "y", title: "Physics test", subjectId: "p", eventType: "exam", startsAt: at(2026, 3, 12, 10, 30) });
    const all = [course, exam, other];
    view = mount(
      <AgendaView
        start={at(2026, 3, 10)}
        now={at(2026, 3, 10, 12)}
        entriesByDay={buildEntriesByDay(all, [])}
        attachments={attachToCourses(all, [])}
        selectedKey="2026-03-10"
        onSelectDay={() => {}}
        {...callbacks()}
      />,
    );
    await settle();
    const day = view.host.querySelector('[data-agenda-day="2026-03-12"]')!;
    const topLevel = [...day.querySelectorAll(":scope > ul > li > [data-agenda-entry]")].map((e) => e.textContent);
    expect(topLevel).toHaveLength(2);
    expect(topLevel.join("|")).toContain("Maths class");
    expect(topLevel.join("|")).toContain("Physics test");
    expect(topLevel.join("|")).not.toContain("Maths test");
    const under = day.querySelector('ul[aria-label="For Maths class"]');
    expect(under?.textContent).toContain("Maths test");
    expect(view.host.querySelectorAll("[data-agenda-day]")).toHaveLength(1);
  });
});

describe("WeekView gestures", () => {
  const weekStart = at(2026, 3, 9);
  const HOUR = 44;
  const y = (hours: number, minutes = 0) => ((hours * 60 + minutes) * HOUR) / 60;

  function pointer(target: Element, type: string, clientX: number, clientY: number) {
    act(() => void target.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, clientX, clientY, button: 0 })));
  }

  async function show(occurrences = [] as ReturnType<typeof occurrence>[], tasks = [] as ReturnType<typeof task>[]) {
    const c = callbacks();
    const created = { event: vi.fn(), klass: vi.fn() };
    view = mount(
      <WeekView
        weekStart={weekStart}
        occurrences={occurrences}
        tasks={tasks}
        entriesByDay={buildEntriesByDay(occurrences, tasks)}
        attachments={attachToCourses(occurrences, tasks)}
        selectedKey="2026-03-09"
        now={at(2026, 3, 10, 12)}
        onSelectDay={() => {}}
        onCreateEvent={created.event}
        onCreateClass={created.klass}
        {...c}
      />,
    );
    await settle();
    const grid = view.host.querySelector<HTMLElement>("[data-week-grid]")!;
    grid.getBoundingClientRect = () => ({ width: 700, height: 24 * HOUR, top: 0, left: 0, right: 700, bottom: 24 * HOUR, x: 0, y: 0, toJSON: () => ({}) });
    return { c, created, column: (key: string) => view!.host.querySelector<HTMLElement>(`[data-week-column="${key}"]`)! };
  }
  const spans = (fn: ReturnType<typeof vi.fn>) => fn.mock.calls.map(([s, e]) => [s, e]);

  it("a click at 10:10 on free time opens a new event 10:00-11:00", async () => {
    const { created, column } = await show();
    pointer(column("2026-03-11"), "pointerdown", 10, y(10, 10));
    pointer(column("2026-03-11"), "pointerup", 10, y(10, 10));
    expect(spans(created.event)).toEqual([[at(2026, 3, 11, 10), at(2026, 3, 11, 11)]]);
    expect(created.klass).not.toHaveBeenCalled();
  });

  it.each([
    { case: "a drag from 10:00 to 11:30 on free time asks for a class", from: [10, 0], to: [11, 30], klass: [[10, 0], [11, 30]] },
    { case: "a drag of 5 px from 10:01 asks for a class of an hour", from: [10, 1], to: [10, 1 + (5 * 60) / 44], klass: [[10, 0], [11, 0]] },
    { case: "a creation at 23:45 ends at midnight", from: [23, 45], to: [23, 45], event: [[23, 30], [24, 0]] },
  ])("$case", async ({ from, to, klass, event }) => {
    const { created, column } = await show();
    const col = column("2026-03-12");
    pointer(col, "pointerdown", 10, y(from[0], from[1]));
    pointer(col, "pointermove", 10, y(to[0], to[1]));
    pointer(col, "pointerup", 10, y(to[0], to[1]));
    const instant = ([h, m]: number[]) => at(2026, 3, 12, h, m);
    expect(spans(created.klass)).toEqual(klass ? [klass.map(instant)] : []);
    expect(spans(created.event)).toEqual(event ? [event.map(instant)] : []);
  });

  it("the same drag starting on a class block creates an event", async () => {
    const course = occurrence({ id: "c", subjectId: "m", eventType: "lecture", startsAt: at(2026, 3, 12, 9), endsAt: at(2026, 3, 12, 11) });
    const { created, column } = await show([course]);
    const col = column("2026-03-12");
    const block = col.querySelector("[data-class-block]")!;
    pointer(block, "pointerdown", 10, y(10));
    pointer(col, "pointermove", 10, y(11, 30));
    pointer(col, "pointerup", 10, y(11, 30));
    expect(created.klass).not.toHaveBeenCalled();
    expect(spans(created.event)).toEqual([[at(2026, 3, 12, 10), at(2026, 3, 12, 11, 30)]]);
  });

  it("dragging a timed task 100 px down moves it by 135 minutes; a click opens it", async () => {
    const due = task({ id: "t", title: "Essay", dueAt: at(2026, 3, 10, 9) });
    const { c } = await show([], [due]);
    const front = () => view!.host.querySelector('[data-front-entry="task:t"]')!;
    pointer(front(), "pointerdown", 150, y(9));
    pointer(front(), "pointermove", 150, y(9) + 100);
    expect(view!.host.querySelector("[data-move-preview]")).not.toBeNull();
    pointer(front(), "pointerup", 150, y(9) + 100);
    expect(c.onMoveTask.mock.calls.map(([t, at]) => [t.id, at])).toEqual([["t", at(2026, 3, 10, 11, 15)]]);
    pointer(front(), "pointerdown", 150, y(9));
    pointer(front(), "pointerup", 150, y(9));
    expect(c.onOpenTask).toHaveBeenCalledTimes(1);
    expect(c.onMoveTask).toHaveBeenCalledTimes(1);
  });

  it("while a task is dragged, the other days' items are not drawn again", async () => {
    const moving = task({ id: "t", title: "Essay", dueAt: at(2026, 3, 10, 9) });
    const other = task({ id: "o", title: "Lab", dueAt: at(2026, 3, 13, 9) });
    const course = occurrence({ id: "c", subjectId: "m", eventType: "lecture", startsAt: at(2026, 3, 12, 9), endsAt: at(2026, 3, 12, 11) });
    const { column } = await show([course], [moving, other]);
    const touched: Node[] = [];
    const watch = new MutationObserver((list) => list.forEach((m) => touched.push(m.target)));
    watch.observe(view!.host, { subtree: true, childList: true, characterData: true, attributes: true });
    const front = view!.host.querySelector('[data-front-entry="task:t"]')!;
    pointer(front, "pointerdown", 150, y(9));
    pointer(front, "pointermove", 150, y(9) + 100);
    for (const m of watch.takeRecords()) touched.push(m.target);
    watch.disconnect();
    expect(view!.host.querySelector("[data-move-preview]")).not.toBeNull();
    expect(touched.length).toBeGreaterThan(0);
    expect(touched.filter((n) => column("2026-03-12").contains(n) || column("2026-03-13").contains(n))).toEqual([]);
  });

  it("dragging an event three columns right from Saturday stops at Sunday", async () => {
    const party = occurrence({ id: "p", startsAt: at(2026, 3, 14, 20), endsAt: at(2026, 3, 14, 21) });
    const { c } = await show([party]);
    const front = view!.host.querySelector(`[data-front-entry="p:${party.startsAt}"]`)!;
    pointer(front, "pointerdown", 550, y(20));
    pointer(front, "pointermove", 850, y(20));
    pointer(front, "pointerup", 850, y(20));
    expect(c.onMoveOccurrence.mock.calls.map(([o, start]) => [o.id, start])).toEqual([["p", at(2026, 3, 15, 20)]]);
  });

  it.each([
    {
      case: "a moved class: its header",
      fields: { eventType: "lecture", occurrence_status: "moved" },
      target: "[data-class-header]",
      label: "Algebra, class 10:00 – 12:00",
      note: (when: string) => `Moved · originally ${when}`,
    },
    {
      case: "a cancelled event with a reason",
      fields: { occurrence_status: "cancelled", cancellationReason: "Strike" },
      target: "[data-front-entry]",
      label: "Algebra, 10:00 – 12:00",
      note: (when: string) => `Cancelled · originally ${when} · Reason: Strike`,
    },
  ] as const)("$case keeps its label and gives its whole note, which may be cut, as its description and tooltip", async ({ fields, target, label, note }) => {
    const series = at(2026, 3, 9, 10);
    const moved = occurrence({ id: "s", title: "Algebra", startsAt: at(2026, 3, 10, 10), endsAt: at(2026, 3, 10, 12), original_occurrence_start: series, ...fields });
    await show([moved]);
    const block = view!.host.querySelector<HTMLElement>(target)!;
    expect(block.getAttribute("aria-label")).toBe(label);
    const described = document.getElementById(block.getAttribute("aria-describedby") ?? "");
    expect(block.contains(described)).toBe(true);
    const whole = note(formatDateTime(series));
    expect(described!.textContent).toBe(whole);
    expect(described!.getAttribute("title")).toBe(whole);
  });

  it("a class 40 px tall lists none of three attached tasks and shows +3; 75 px lists one and +2", async () => {
    const minutesFor = (px: number) => (px * 60) / HOUR;
    const short = occurrence({ id: "a", subjectId: "m", eventType: "lecture", startsAt: at(2026, 3, 9, 8), endsAt: at(2026, 3, 9, 8) + minutesFor(40) * 60_000 });
    const tall = occurrence({ id: "b", subjectId: "m", eventType: "lecture", startsAt: at(2026, 3, 10, 8), endsAt: at(2026, 3, 10, 8) + minutesFor(75) * 60_000 });
    const tasks = [
      ...[1, 2, 3].map((i) => task({ id: `a${i}`, subjectId: "m", dueAt: at(2026, 3, 9, 8, 5 + i) })),
      ...[1, 2, 3].map((i) => task({ id: `b${i}`, subjectId: "m", dueAt: at(2026, 3, 10, 8, 5 + i) })),
    ];
    await show([short, tall], tasks);
    const block = (o: typeof short) => view!.host.querySelector(`[data-class-block="${o.id}:${o.startsAt}"]`)!;
    expect(block(short).querySelectorAll("[data-attached-entry]")).toHaveLength(0);
    expect(block(short).querySelector('[aria-label="3 items for a"]')?.textContent).toBe("3");
    expect(block(tall).querySelectorAll("[data-attached-entry]")).toHaveLength(1);
    expect(block(tall).querySelector('[aria-label="2 items for b"]')?.textContent).toBe("2");
  });

  it("a class just tall enough for three lines lists its three tasks, and one just tall enough for one line its one task", async () => {
    // 108.5 minutes draw a block of 78.6 px, 48.5 minutes one of 34.6 px.
    const three = occurrence({ id: "c", subjectId: "m", eventType: "lecture", startsAt: at(2026, 3, 11, 8), endsAt: at(2026, 3, 11, 8) + 108.5 * 60_000 });
    const one = occurrence({ id: "d", subjectId: "m", eventType: "lecture", startsAt: at(2026, 3, 12, 8), endsAt: at(2026, 3, 12, 8) + 48.5 * 60_000 });
    const tasks = [...[1, 2, 3].map((i) => task({ id: `c${i}`, subjectId: "m", dueAt: at(2026, 3, 11, 8, 5 + i) })), task({ id: "d1", subjectId: "m", dueAt: at(2026, 3, 12, 8, 5) })];
    await show([three, one], tasks);
    const block = (o: typeof three) => view!.host.querySelector(`[data-class-block="${o.id}:${o.startsAt}"]`)!;
    expect(block(three).querySelectorAll("[data-attached-entry]")).toHaveLength(3);
    expect(block(three).querySelector('[aria-label$="items for c"]')).toBeNull();
    expect(block(one).querySelectorAll("[data-attached-entry]")).toHaveLength(1);
    expect(block(one).querySelector('[aria-label$="items for d"]')).toBeNull();
  });
});
