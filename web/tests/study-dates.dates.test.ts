// Local dates of the study views. Run once per time zone (see scripts/test);
// every case is written in local time and holds in any of them.
import { beforeEach, describe, expect, it } from "vitest";
import {
  addDays,
  dayKey,
  formatCountdown,
  formatDayCountdown,
  isMidnightAllDay,
  mondayIndex,
  startOfDay,
  startOfWeek,
  weekdayNames,
  withDateOf,
} from "@/features/study/dates";
import { deadlineBucket } from "@/features/study/look";
import { DEFAULT_FILTERS, type PlanningFilters, taskMatches } from "@/features/study/filters";
import { i18n } from "@/lib/i18n";
import { at, task } from "@/test-kit/study";

beforeEach(async () => {
  await i18n.changeLanguage("en");
});

const local = (x: number) => {
  const d = new Date(x);
  return [d.getFullYear(), d.getMonth() + 1, d.getDate(), d.getHours(), d.getMinutes()];
};

// Both changes of Europe and of North America in 2026, and days without one.
describe("addDays and startOfWeek", () => {
  it.each([
    ["spring change in Europe", at(2026, 3, 28, 15, 30), 1, [2026, 3, 29, 0, 0]],
    ["over the spring change in Europe", at(2026, 3, 28, 0, 0), 2, [2026, 3, 30, 0, 0]],
    ["autumn change in Europe", at(2026, 10, 24, 23, 59), 1, [2026, 10, 25, 0, 0]],
    ["over the autumn change in Europe", at(2026, 10, 25, 12, 0), 1, [2026, 10, 26, 0, 0]],
    ["spring change in America", at(2026, 3, 7, 10, 0), 2, [2026, 3, 9, 0, 0]],
    ["autumn change in America", at(2026, 11, 1, 1, 30), 1, [2026, 11, 2, 0, 0]],
    ["backwards over a change", at(2026, 10, 26, 8, 0), -2, [2026, 10, 24, 0, 0]],
    ["across a year", at(2026, 12, 31, 18, 0), 1, [2027, 1, 1, 0, 0]],
  ])("addDays: %s", (_case, from, n, expected) => {
    expect(local(addDays(from, n))).toEqual(expected);
  });

  it.each([
    ["a Sunday after the European spring change", at(2026, 3, 29, 20, 0), [2026, 3, 23, 0, 0]],
    ["the Monday after it", at(2026, 3, 30, 9, 0), [2026, 3, 30, 0, 0]],
    ["a Sunday of the European autumn change", at(2026, 10, 25, 23, 0), [2026, 10, 19, 0, 0]],
    ["a Sunday of the American autumn change", at(2026, 11, 1, 12, 0), [2026, 10, 26, 0, 0]],
    ["a Wednesday after the American spring change", at(2026, 3, 11, 7, 0), [2026, 3, 9, 0, 0]],
  ])("startOfWeek: %s is a Monday midnight", (_case, date, expected) => {
    expect(local(startOfWeek(date))).toEqual(expected);
    expect(mondayIndex(startOfWeek(date))).toBe(0);
  });

  it("keeps a time of day on another date, seconds dropped", () => {
    expect(local(withDateOf(at(2026, 3, 27, 14, 45) + 31_000, at(2026, 3, 30, 3, 0)))).toEqual([2026, 3, 30, 14, 45]);
    expect(local(withDateOf(at(2026, 10, 23, 9, 0), at(2026, 10, 25)))).toEqual([2026, 10, 25, 9, 0]);
  });

  it("writes day keys with padding and tells midnight all-day values", () => {
    expect(dayKey(at(2026, 2, 3, 23, 59))).toBe("2026-02-03");
    expect(isMidnightAllDay(true, at(2026, 3, 29))).toBe(true);
    expect(isMidnightAllDay(true, at(2026, 3, 29, 9))).toBe(false);
    expect(isMidnightAllDay(false, at(2026, 3, 29))).toBe(false);
    expect(isMidnightAllDay(true, null)).toBe(false);
  });

  it("names the weekdays from Monday in the interface language", async () => {
    expect(weekdayNames()).toEqual(["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"]);
    await i18n.changeLanguage("fr");
    expect(weekdayNames("long")[0]).toBe("lundi");
  });
});

describe("countdowns", () => {
  it.each([
    ["the next day over the European spring change", at(2026, 3, 29, 8), at(2026, 3, 28, 20), "Tomorrow"],
    ["the next day over the European autumn change", at(2026, 10, 26, 0, 30), at(2026, 10, 25, 23), "Tomorrow"],
    ["the next day over the American spring change", at(2026, 3, 8, 23), at(2026, 3, 7, 0, 30), "Tomorrow"],
    ["the same day", at(2026, 5, 4, 23, 59), at(2026, 5, 4, 0, 1), "Today"],
    ["the day before", at(2026, 5, 3, 12), at(2026, 5, 4, 12), "Yesterday"],
    ["a week on", at(2026, 10, 30), at(2026, 10, 23), "In 7 days"],
    ["three days back", at(2026, 11, 1), at(2026, 11, 4), "3 days ago"],
  ])("formatDayCountdown: %s", (_case, target, reference, text) => {
    expect(formatDayCountdown(target, reference)).toBe(text);
  });

  const now = at(2026, 5, 6, 12, 0);
  const min = 60_000;
  it.each([
    ["30 s ahead", 30_000, "now"],
    ["30 s back", -30_000, "now"],
    ["5 minutes ahead", 5 * min, "in 5 min"],
    ["59.5 minutes ahead rounds to the hour", 59.5 * min, "in 1 h"],
    ["3 hours back", -3 * 60 * min, "3 h ago"],
    ["25 hours ahead", 25 * 60 * min, "tomorrow"],
    ["49 hours back", -49 * 60 * min, "2 days ago"],
  ])("formatCountdown: %s", (_case, d, text) => {
    expect(formatCountdown(now + d, now)).toBe(text);
  });

  it("lower-cases the day text of the interface language", async () => {
    await i18n.changeLanguage("fr");
    expect(formatCountdown(now + 72 * 3_600_000, now)).toBe("dans 3 jours");
  });
});

describe("deadline buckets", () => {
  // Wednesday 6 May 2026; next Monday is 11 May, the Monday after 18 May.
  const wed = (h: number, m = 0) => at(2026, 5, 6, h, m);
  it.each([
    ["no date", task({ id: "a" }), wed(12), "undated"],
    ["a timed task at 09:00, at 09:01", task({ id: "a", dueAt: wed(9) }), wed(9, 1), "overdue"],
    ["a timed task at 09:00, at 08:59", task({ id: "a", dueAt: wed(9) }), wed(8, 59), "today"],
    ["an all-day task of today, late in the day", task({ id: "a", dueAt: at(2026, 5, 6), allDay: true }), wed(23, 59), "today"],
    ["an all-day task of today, from the next midnight", task({ id: "a", dueAt: at(2026, 5, 6), allDay: true }), at(2026, 5, 7), "overdue"],
    ["Sunday of this week", task({ id: "a", dueAt: at(2026, 5, 10, 20) }), wed(12), "week"],
    ["next Monday", task({ id: "a", dueAt: at(2026, 5, 11), allDay: true }), wed(12), "next_week"],
    ["the Monday after", task({ id: "a", dueAt: at(2026, 5, 18), allDay: true }), wed(12), "later"],
    ["a done task past its date", task({ id: "a", dueAt: wed(8), status: "done" }), wed(12), "overdue"],
  ])("%s", (_case, t, now, bucket) => {
    expect(deadlineBucket(t, now)).toBe(bucket);
  });

  const links = { list: [], loaded: true, failed: false };
  const f = (fields: Partial<PlanningFilters>) => ({ ...DEFAULT_FILTERS, ...fields });
  it.each([
    ["overdue keeps an open late task", f({ deadline: "overdue" }), task({ id: "a", dueAt: wed(8) }), true],
    ["overdue with status done keeps nothing", f({ deadline: "overdue", status: "done" }), task({ id: "a", dueAt: wed(8), status: "done" }), false],
    ["today keeps a task due tonight", f({ deadline: "today" }), task({ id: "a", dueAt: wed(22) }), true],
    ["week keeps a task from Monday on", f({ deadline: "week" }), task({ id: "a", dueAt: at(2026, 5, 4, 8) }), true],
    ["next week stops before the Monday after", f({ deadline: "next_week" }), task({ id: "a", dueAt: at(2026, 5, 18) }), false],
    ["undated keeps tasks without date", f({ deadline: "undated" }), task({ id: "a" }), true],
  ])("deadline filter: %s", (_case, filters, t, kept) => {
    expect(taskMatches(filters, t, wed(12), links)).toBe(kept);
  });

  it("starts each day at local midnight", () => {
    expect(local(startOfDay(at(2026, 10, 25, 23, 30)))).toEqual([2026, 10, 25, 0, 0]);
  });
});
