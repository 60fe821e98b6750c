// The planning's ranges, navigation, entries by day, classes with what hangs
// under them, and the geometry of the week grid.
import { describe, expect, it } from "vitest";
import { addDays, dayKey } from "@/features/study/dates";
import {
  attachToCourses,
  buildEntriesByDay,
  entryKey,
  initialPlanningView,
  planningKeyCommand,
  planningRange,
  type PlanningView,
  type PlanningViewAction,
  planningViewReducer,
  selectedDayAfterStep,
  stepAnchor,
} from "@/features/study/planning-model";
import {
  attachedLinesFit,
  attachedShown,
  courseAt,
  createAnchor,
  createCurrent,
  createSpan,
  dayColumn,
  layoutDayLanes,
  movedInstant,
  moveShift,
  pointerMinute,
} from "@/features/study/week-layout";
import { at, occurrence, task } from "@/test-kit/study";

const local = (x: number) => {
  const d = new Date(x);
  return [d.getFullYear(), d.getMonth() + 1, d.getDate(), d.getHours(), d.getMinutes()];
};

describe("planning ranges and navigation", () => {
  const now = at(2026, 3, 11, 15);
  it.each([
    ["week", at(2026, 3, 29, 18), [2026, 3, 23, 0, 0], [2026, 3, 30, 0, 0]],
    ["agenda", at(2026, 10, 10, 18), [2026, 10, 10, 0, 0], [2026, 11, 9, 0, 0]],
    ["list", at(2027, 1, 1), [2026, 3, 11, 0, 0], [2026, 3, 25, 0, 0]],
    ["month", at(2026, 3, 31, 12), [2026, 2, 23, 0, 0], [2026, 4, 6, 0, 0]],
  ] as const)("%s from %s", (layout, anchor, start, end) => {
    const r = planningRange(layout, anchor, now);
    expect([local(r.start), local(r.end)]).toEqual([start, end]);
  });

  it.each([
    ["month from 31 January goes to 1 February", "month", at(2026, 1, 31), 1, [2026, 2, 1, 0, 0]],
    ["month back from 31 March goes to 1 February", "month", at(2026, 3, 31), -1, [2026, 2, 1, 0, 0]],
    ["week over the European autumn change", "week", at(2026, 10, 19), 1, [2026, 10, 26, 0, 0]],
    ["agenda moves 30 days", "agenda", at(2026, 3, 1), 1, [2026, 3, 31, 0, 0]],
    ["list does not move", "list", at(2026, 3, 5, 9), 1, [2026, 3, 5, 9, 0]],
  ] as const)("%s", (_case, layout, anchor, direction, expected) => {
    expect(local(stepAnchor(layout, anchor, direction))).toEqual(expected);
  });

  it.each([
    ["agenda: the first day of the new range", "agenda", at(2026, 4, 10), [2026, 4, 10, 0, 0]],
    ["agenda: today when the range holds it", "agenda", at(2026, 3, 1), [2026, 3, 11, 0, 0]],
    ["month: today in its calendar month", "month", at(2026, 3, 1), [2026, 3, 11, 0, 0]],
    ["month: the first of another month, even when the grid holds today", "month", at(2026, 4, 1), [2026, 4, 1, 0, 0]],
    ["week: the Monday of a later week", "week", at(2026, 3, 19), [2026, 3, 16, 0, 0]],
  ] as const)("%s", (_case, layout, anchor, expected) => {
    expect(local(selectedDayAfterStep(layout, anchor, now))).toEqual(expected);
  });
});

describe("the planning's view", () => {
  const now = at(2026, 3, 11, 15);
  const shown = (v: PlanningView) => ({ layout: v.layout, anchor: local(v.anchor), selected: local(v.selected) });
  it.each([
    ["opens on a handed-over date", initialPlanningView("week", at(2026, 5, 4, 10), now), { layout: "week", anchor: [2026, 5, 4, 10, 0], selected: [2026, 5, 4, 0, 0] }],
    ["opens on today without one", initialPlanningView("month", null, now), { layout: "month", anchor: [2026, 3, 11, 15, 0], selected: [2026, 3, 11, 0, 0] }],
  ] as const)("%s", (_case, view, expected) => {
    expect(shown(view)).toEqual(expected);
  });

  const start: PlanningView = { layout: "month", anchor: at(2026, 3, 1), selected: at(2026, 3, 20) };
  it.each([
    ["a new layout opens on the selected day", { type: "layout", layout: "week" }, { layout: "week", anchor: [2026, 3, 20, 0, 0], selected: [2026, 3, 20, 0, 0] }],
    ["today brings back today", { type: "today", now }, { layout: "month", anchor: [2026, 3, 11, 15, 0], selected: [2026, 3, 11, 0, 0] }],
    ["a step forward selects the first of the next month", { type: "step", direction: 1, now }, { layout: "month", anchor: [2026, 4, 1, 0, 0], selected: [2026, 4, 1, 0, 0] }],
    ["a step back into today's month selects today", { type: "step", direction: -1, now: at(2026, 2, 14, 9) }, { layout: "month", anchor: [2026, 2, 1, 0, 0], selected: [2026, 2, 14, 0, 0] }],
    ["a chosen day is selected, the range kept", { type: "select", day: at(2026, 3, 25) }, { layout: "month", anchor: [2026, 3, 1, 0, 0], selected: [2026, 3, 25, 0, 0] }],
  ] as const)("%s", (_case, action, expected) => {
    expect(shown(planningViewReducer(start, action as PlanningViewAction))).toEqual(expected);
  });

  it("keeps the list where it is on a step, and itself when the selected day is chosen again", () => {
    const list: PlanningView = { ...start, layout: "list" };
    expect(planningViewReducer(list, { type: "step", direction: 1, now })).toBe(list);
    expect(planningViewReducer(start, { type: "select", day: start.selected })).toBe(start);
  });

  it.each([
    ["n", "list", { type: "quickAdd" }],
    ["N", "month", { type: "newItem" }],
    ["m", "list", { type: "layout", layout: "month" }],
    ["w", "month", { type: "layout", layout: "week" }],
    ["a", "week", { type: "layout", layout: "agenda" }],
    ["l", "agenda", { type: "layout", layout: "list" }],
    ["/", "list", { type: "search" }],
    ["t", "week", { type: "today" }],
    ["t", "list", null],
    ["ArrowLeft", "agenda", { type: "step", direction: -1 }],
    ["ArrowRight", "month", { type: "step", direction: 1 }],
    ["ArrowRight", "list", null],
    ["x", "month", null],
  ] as const)("the key %s in the %s layout", (key, layout, command) => {
    expect(planningKeyCommand(key, layout)).toEqual(command);
  });
});

describe("entries by day", () => {
  it("shows an all-day Friday to Sunday event on each day and a night event on its first day only", () => {
    const weekend = occurrence({ id: "trip", startsAt: at(2026, 3, 27), endsAt: at(2026, 3, 29), allDay: true });
    const night = occurrence({ id: "night", startsAt: at(2026, 3, 27, 22), endsAt: at(2026, 3, 28, 2) });
    const byDay = buildEntriesByDay([weekend, night], []);
    expect([...byDay.keys()].sort()).toEqual(["2026-03-27", "2026-03-28", "2026-03-29"]);
    expect(byDay.get("2026-03-27")!.map(entryKey)).toEqual([`trip:${weekend.startsAt}`, `night:${night.startsAt}`]);
    expect(byDay.get("2026-03-28")!.map(entryKey)).toEqual([`trip:${weekend.startsAt}`]);
  });

  it("orders a day by all-day events, all-day tasks, then timed entries by time", () => {
    const day = at(2026, 5, 4);
    const byDay = buildEntriesByDay(
      [occurrence({ id: "late", startsAt: at(2026, 5, 4, 18) }), occurrence({ id: "allday", startsAt: day, allDay: true }), occurrence({ id: "early", startsAt: at(2026, 5, 4, 8) })],
      [task({ id: "noon", dueAt: at(2026, 5, 4, 12) }), task({ id: "whole", dueAt: day, allDay: true }), task({ id: "undated" })],
    );
    expect(byDay.get(dayKey(day))!.map(entryKey)).toEqual([`allday:${day}`, "task:whole", `early:${at(2026, 5, 4, 8)}`, "task:noon", `late:${at(2026, 5, 4, 18)}`]);
  });
});

describe("the days an event is shown on", () => {
  // An all-day event ends at the midnight of its last day, or has no end for
  // one day, as the editor and the calendar import store it.
  const allDay = (id: string, from: number, last: number | null) => occurrence({ id, startsAt: from, endsAt: last, allDay: true });
  const timed = (id: string, from: number, to: number | null) => occurrence({ id, startsAt: from, endsAt: to });
  const near = (o: { startsAt: number }) => Array.from({ length: 6 }, (_, i) => addDays(o.startsAt, i - 1));

  it.each([
    ["a one-day all-day event without end", allDay("a", at(2026, 3, 27), null), ["2026-03-27"], ["2026-03-27"]],
    ["a one-day all-day event ending at its start", allDay("a", at(2026, 3, 27), at(2026, 3, 27)), ["2026-03-27"], ["2026-03-27"]],
    ["a three-day all-day event", allDay("a", at(2026, 3, 5), at(2026, 3, 7)), ["2026-03-05", "2026-03-06", "2026-03-07"], ["2026-03-05", "2026-03-06", "2026-03-07"]],
    ["an all-day event over the European spring change", allDay("a", at(2026, 3, 28), at(2026, 3, 30)), ["2026-03-28", "2026-03-29", "2026-03-30"], ["2026-03-28", "2026-03-29", "2026-03-30"]],
    ["an all-day event over the European autumn change", allDay("a", at(2026, 10, 24), at(2026, 10, 26)), ["2026-10-24", "2026-10-25", "2026-10-26"], ["2026-10-24", "2026-10-25", "2026-10-26"]],
    ["an all-day event over the American spring change", allDay("a", at(2026, 3, 7), at(2026, 3, 9)), ["2026-03-07", "2026-03-08", "2026-03-09"], ["2026-03-07", "2026-03-08", "2026-03-09"]],
    ["an all-day event over the American autumn change", allDay("a", at(2026, 10, 31), at(2026, 11, 2)), ["2026-10-31", "2026-11-01", "2026-11-02"], ["2026-10-31", "2026-11-01", "2026-11-02"]],
    ["a timed event ending at midnight", timed("t", at(2026, 3, 27, 23), at(2026, 3, 28)), ["2026-03-27"], ["2026-03-27"]],
    ["a short timed event ending at midnight", timed("t", at(2026, 3, 27, 23, 50), at(2026, 3, 28)), ["2026-03-27"], ["2026-03-27"]],
    ["a timed event ending at midnight before the European change", timed("t", at(2026, 3, 28, 23), at(2026, 3, 29)), ["2026-03-28"], ["2026-03-28"]],
    ["a timed event ending at midnight before the American change", timed("t", at(2026, 3, 7, 23), at(2026, 3, 8)), ["2026-03-07"], ["2026-03-07"]],
    ["a timed event at midnight without end", timed("t", at(2026, 3, 28), null), ["2026-03-28"], ["2026-03-28"]],
    ["a timed event crossing midnight", timed("t", at(2026, 3, 27, 22), at(2026, 3, 28, 2)), ["2026-03-27"], ["2026-03-27", "2026-03-28"]],
    ["a night over the European autumn change", timed("t", at(2026, 10, 24, 22), at(2026, 10, 25, 2)), ["2026-10-24"], ["2026-10-24", "2026-10-25"]],
    ["a night over the American spring change", timed("t", at(2026, 3, 7, 22), at(2026, 3, 8, 4)), ["2026-03-07"], ["2026-03-07", "2026-03-08"]],
  ])("%s", (_case, o, monthDays, weekDays) => {
    const byDay = buildEntriesByDay([o], []);
    // Month and agenda list the days of `byDay`; the week draws all-day
    // events from it and timed ones in its day columns.
    const inWeek = near(o).filter((day) => (o.allDay ? byDay.has(dayKey(day)) : dayColumn(day, [o], [], new Set()).front.length > 0));
    expect([...byDay.keys()].sort()).toEqual(monthDays);
    expect(inWeek.map(dayKey)).toEqual(weekDays);
  });
});

describe("attaching to classes", () => {
  const maths = { subjectId: "m", subjectName: "Maths" };
  const lecture = occurrence({ id: "lec", eventType: "lecture", startsAt: at(2026, 5, 4, 10), endsAt: at(2026, 5, 4, 12), ...maths });
  const afternoon = occurrence({ id: "lec2", eventType: "lecture", startsAt: at(2026, 5, 4, 14), endsAt: at(2026, 5, 4, 16), ...maths });

  it.each([
    ["an exam during a class hangs under it", occurrence({ id: "x", eventType: "exam", startsAt: at(2026, 5, 4, 10, 30), ...maths }), `lec:${lecture.startsAt}`],
    ["a task during the afternoon class hangs under that one", task({ id: "t", dueAt: at(2026, 5, 4, 15), ...maths }), `lec2:${afternoon.startsAt}`],
    ["a timed task outside the classes takes the first class", task({ id: "t", dueAt: at(2026, 5, 4, 18), ...maths }), `lec:${lecture.startsAt}`],
    ["an all-day task takes the first class", task({ id: "t", dueAt: at(2026, 5, 4), allDay: true, ...maths }), `lec:${lecture.startsAt}`],
    ["a task of another subject stays free", task({ id: "t", dueAt: at(2026, 5, 4, 10, 30), subjectId: "p" }), null],
    ["a task without subject stays free", task({ id: "t", dueAt: at(2026, 5, 4, 10, 30) }), null],
    ["a cancelled exam stays free", occurrence({ id: "x", eventType: "exam", startsAt: at(2026, 5, 4, 10, 30), occurrence_status: "cancelled", ...maths }), null],
    ["a task of the next day stays free", task({ id: "t", dueAt: at(2026, 5, 5, 10, 30), ...maths }), null],
  ])("%s", (_case, item, course) => {
    const isTask = "dueAt" in item;
    const { byCourse, attached } = attachToCourses(isTask ? [afternoon, lecture] : [afternoon, lecture, item], isTask ? [item] : []);
    const key = isTask ? `task:${item.id}` : `${item.id}:${(item as { startsAt: number }).startsAt}`;
    expect(attached.has(key)).toBe(course !== null);
    if (course) expect(byCourse.get(course)!.map(entryKey)).toEqual([key]);
  });

  it("never hangs anything under a cancelled class", () => {
    const cancelled = { ...lecture, occurrence_status: "cancelled" as const };
    expect(attachToCourses([cancelled], [task({ id: "t", dueAt: at(2026, 5, 4, 11), ...maths })]).attached.size).toBe(0);
  });
});

describe("the week grid", () => {
  const day = at(2026, 5, 4);
  const ev = (id: string, from: [number, number], to: [number, number] | null) =>
    ({ kind: "event" as const, occurrence: occurrence({ id, startsAt: at(2026, 5, 4, ...from), endsAt: to ? at(2026, 5, 4, ...to) : null }) });

  it("gives overlapping events lanes and starts a new cluster after them", () => {
    const placed = layoutDayLanes([ev("a", [10, 0], [11, 0]), ev("b", [10, 30], [11, 30]), ev("c", [11, 0], [12, 0]), ev("d", [12, 0], [13, 0])], day);
    expect(placed.map((p) => [p.entry.kind === "event" && p.entry.occurrence.id, p.lane, p.lanes])).toEqual([
      ["a", 0, 2],
      ["b", 1, 2],
      ["c", 0, 2],
      ["d", 0, 1],
    ]);
  });

  it.each([
    ["a task due at 23:50 is drawn 23:30 to 24:00", { kind: "task" as const, task: task({ id: "t", dueAt: at(2026, 5, 4, 23, 50) }) }, day, [1410, 30]],
    ["an event without end gets 30 minutes", ev("a", [9, 0], null), day, [540, 30]],
    ["a night event on its first day", { kind: "event" as const, occurrence: occurrence({ id: "n", startsAt: at(2026, 5, 4, 22), endsAt: at(2026, 5, 5, 2) }) }, day, [1320, 120]],
    ["a night event on the next day", { kind: "event" as const, occurrence: occurrence({ id: "n", startsAt: at(2026, 5, 4, 22), endsAt: at(2026, 5, 5, 2) }) }, at(2026, 5, 5), [0, 120]],
  ])("%s", (_case, e, d, [top, height]) => {
    const [p] = layoutDayLanes([e], d);
    expect([p.top, p.height]).toEqual([top, height]);
  });

  it("draws a night event in both day columns", () => {
    const n = occurrence({ id: "n", startsAt: at(2026, 5, 4, 22), endsAt: at(2026, 5, 5, 2) });
    expect(dayColumn(day, [n], [], new Set()).front).toHaveLength(1);
    expect(dayColumn(at(2026, 5, 5), [n], [], new Set()).front).toHaveLength(1);
    expect(dayColumn(at(2026, 5, 6), [n], [], new Set()).front).toHaveLength(0);
  });

  it("finds the latest class that covers an instant", () => {
    const a = occurrence({ id: "a", eventType: "lecture", startsAt: at(2026, 5, 4, 9), endsAt: at(2026, 5, 4, 12) });
    const b = occurrence({ id: "b", eventType: "lecture", startsAt: at(2026, 5, 4, 10), endsAt: at(2026, 5, 4, 11) });
    expect(courseAt(at(2026, 5, 4, 10, 30), [a, b])?.id).toBe("b");
    expect(courseAt(at(2026, 5, 4, 11), [a, b])?.id).toBe("a");
    expect(courseAt(at(2026, 5, 4, 12), [a, b])).toBeUndefined();
  });

  it.each([
    ["a click at 10:10", 610, 610, { start: 600, end: 660 }],
    ["a drag from 10:00 to 11:30", 600, 690, { start: 600, end: 690 }],
    ["a drag upwards from 11:30 to 10:00", 690, 600, { start: 600, end: 690 }],
    ["a 5-px drag from 10:01", 601, 601 + (5 * 60) / 44, { start: 600, end: 660 }],
    ["a click at 23:45", 1425, 1425, { start: 1410, end: 1440 }],
  ])("creation: %s", (_case, down, move, span) => {
    const anchor = createAnchor(down);
    const current = down === move ? anchor : createCurrent(move);
    expect(createSpan(anchor, current)).toEqual(span);
  });

  it("holds the pointer's minute within the day", () => {
    expect(pointerMinute(-20, 0)).toBe(0);
    expect(pointerMinute(44 * 25, 0)).toBe(1440);
    expect(pointerMinute(44 * 10 + 100, 100)).toBe(600);
  });

  it.each([
    ["3 columns right from Saturday stops at Sunday", 300, 0, 700, 5, { dayShift: 1, minuteShift: 0 }],
    ["100 px down is 135 minutes", 0, 100, 700, 2, { dayShift: 0, minuteShift: 135 }],
    ["left from Monday stays on Monday", -250, -10, 700, 0, { dayShift: 0, minuteShift: -15 }],
    ["an unmeasured grid counts 700 px", 210, 0, 0, 1, { dayShift: 2, minuteShift: 0 }],
  ])("move: %s", (_case, dx, dy, width, dayIndex, shift) => {
    expect(moveShift(dx, dy, width, dayIndex)).toEqual(shift);
  });

  it.each([
    ["keeps the time of day across the autumn change", at(2026, 10, 24, 9), 2, 0, [2026, 10, 26, 9, 0]],
    ["moves within the day", at(2026, 10, 24, 9), 0, 135, [2026, 10, 24, 11, 15]],
  ])("moved instant %s", (_case, time, days, minutes, expected) => {
    expect(local(movedInstant(time, days, minutes))).toEqual(expected);
  });

  it.each([
    [40, 3, { listed: 0, more: 3 }],
    [75, 3, { listed: 1, more: 2 }],
    [75, 2, { listed: 2, more: 0 }],
    [20, 1, { listed: 0, more: 1 }],
  ])("a class block %i px tall with %i attached items", (px, count, shown) => {
    expect(attachedShown(count, px)).toEqual(shown);
  });

  // Each pair sits on one side of a boundary: a 15-px line more, or the
  // taller header of a block over 44 px.
  it.each([
    [33, 0],
    [34, 1],
    [44, 1],
    [45, 0],
    [46, 0],
    [47, 1],
    [61, 1],
    [62, 2],
    [76, 2],
    [77, 3],
  ])("lines of attached items that fit in a class block %i px tall: %i", (px, lines) => {
    expect(attachedLinesFit(px)).toBe(lines);
  });
});
