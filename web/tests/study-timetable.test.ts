// The weekly timetable's texts and checks: class times as typed, the span of
// a class, overlaps, and the rows of the add-to-timetable dialog.
import { beforeEach, describe, expect, it } from "vitest";
import { type ClassTimeRow, nextWeekday, overlapLines, previewHours, previewShows, rowTime, sameTime } from "@/features/study/add-to-timetable-model";
import type { TimeSlot } from "@/features/study/client";
import { classesOverlap, classSpan, classTimeProblem, classTimeText, hoursText, minuteText, parseClassTime, weeksText } from "@/features/study/timetable";
import { i18n } from "@/lib/i18n";

beforeEach(async () => {
  await i18n.changeLanguage("en");
});

const slot = (id: string, name: string, startMinute: number, endMinute: number): TimeSlot => ({ id, workspaceId: "w", name, startMinute, endMinute, updatedAt: 1 });
const slots = [slot("p1", "P1", 495, 550), slot("p2", "P2", 555, 610), slot("p3", "P3", 620, 675)];

describe("parseClassTime", () => {
  it.each([
    ["0815", false, 495],
    ["815", false, 495],
    ["8:15", false, 495],
    ["08:15", false, 495],
    ["8h15", false, 495],
    ["8H15", false, 495],
    ["8.15", false, 495],
    ["8", false, 480],
    ["8h", false, 480],
    [" 23:59 ", false, 1439],
    ["0:00", false, 0],
    ["24:00", true, 1440],
    ["24:00", false, null],
    ["24:01", true, null],
    ["8:60", false, null],
    ["25", false, null],
    ["8:5", false, null],
    ["", false, null],
    ["noon", false, null],
  ])("%j (as an end: %s) reads %j", (text, asEnd, minute) => {
    expect(parseClassTime(text, asEnd)).toBe(minute);
  });
});

describe("classTimeProblem", () => {
  it.each([
    ["8:15", "10:00", null],
    ["8:60", "10:00", "start"],
    ["8:15", "x", "end"],
    ["", "", "both"],
    ["10:00", "10:00", "order"],
    ["10:00", "9:00", "order"],
    ["23:00", "24:00", null],
  ])("%j to %j: %j", (start, end, problem) => {
    expect(classTimeProblem(start, end)).toBe(problem);
  });
});

describe("class spans and texts", () => {
  it("minutes read as hours and minutes", () => {
    expect(minuteText(495)).toBe("08:15");
    expect(minuteText(0)).toBe("00:00");
    expect(hoursText(495, 600)).toBe("08:15–10:00");
  });

  it.each([
    ["its own hours win over its periods", { startMinute: 600, endMinute: 660, slotIds: ["p1"] }, { start: 600, end: 660 }],
    ["else its periods from the earliest start to the latest end", { startMinute: null, endMinute: null, slotIds: ["p3", "p1"] }, { start: 495, end: 675 }],
    ["periods that are gone leave nothing", { startMinute: null, endMinute: null, slotIds: ["gone"] }, null],
  ])("classSpan: %s", (_case, entry, span) => {
    expect(classSpan(entry, slots)).toEqual(span);
  });

  it.each([
    ["own hours", { startMinute: 600, endMinute: 660, slotIds: [] }, "10:00–11:00"],
    ["periods in their order, then the span", { startMinute: null, endMinute: null, slotIds: ["p2", "p1"] }, "P2, P1 · 08:15–10:10"],
    ["no period", { startMinute: null, endMinute: null, slotIds: ["gone"] }, "No period"],
  ])("classTimeText: %s", (_case, entry, text) => {
    expect(classTimeText(entry, slots)).toBe(text);
  });

  it("weeks read as every week or the letter", () => {
    expect(weeksText(null)).toBe("Every week");
    expect(weeksText("B")).toBe("Week B");
  });
});

describe("classesOverlap", () => {
  const monday = (start: number, end: number, parity: "A" | "B" | null = null) => ({ weekday: 0, start, end, parity });
  it.each([
    ["the same hours", monday(480, 540), monday(480, 540), true],
    ["touching ends do not overlap", monday(480, 540), monday(540, 600), false],
    ["a part in common", monday(480, 540), monday(530, 600), true],
    ["another day", monday(480, 540), { ...monday(480, 540), weekday: 1 }, false],
    ["week A and week B never meet", monday(480, 540, "A"), monday(480, 540, "B"), false],
    ["every week meets week B", monday(480, 540), monday(480, 540, "B"), true],
    ["two A classes meet", monday(480, 540, "A"), monday(500, 520, "A"), true],
  ])("%s", (_case, a, b, overlap) => {
    expect(classesOverlap(a, b)).toBe(overlap);
    expect(classesOverlap(b, a)).toBe(overlap);
  });
});

describe("the rows of an addition", () => {
  const row = (key: number, weekday: number, start: string, end: string, weeks: ClassTimeRow["weeks"] = "every"): ClassTimeRow => ({ key, weekday, start, end, weeks });

  it.each([
    [0, 1],
    [3, 4],
    [4, 0],
    [5, 6],
    [6, 0],
  ])("after weekday %i comes %i", (day, next) => {
    expect(nextWeekday(day)).toBe(next);
  });

  it("a row that does not read has no time", () => {
    expect(rowTime(row(1, 0, "8:60", "10:00"))).toBeNull();
    expect(rowTime(row(1, 2, "815", "10", "A"))).toEqual({ weekday: 2, start: 495, end: 600, parity: "A" });
  });

  it("the same hours and weeks are the same time", () => {
    expect(sameTime(row(1, 0, "8:15", "10:00"), row(2, 3, " 8:15", "10:00 "))).toBe(true);
    expect(sameTime(row(1, 0, "8:15", "10:00"), row(2, 3, "8:15", "10:00", "A"))).toBe(false);
  });

  it("lists the semester's classes and the other rows each row overlaps", () => {
    const rows = [row(10, 0, "8:00", "9:00"), row(11, 0, "8:30", "9:30"), row(12, 1, "8:00", "9:00"), row(13, 0, "x", "9:00")];
    const lines = overlapLines(rows, [{ name: "Physics", time: { weekday: 1, start: 510, end: 600, parity: null } }]);
    expect(lines.map((l) => [l.key, l.names, l.others])).toEqual([
      [10, [], [2]],
      [11, [], [1]],
      [12, ["Physics"], []],
    ]);
  });

  it("the preview shows 07:00 to 19:00 at least, in whole hours", () => {
    expect(previewHours([])).toEqual({ from: 7, to: 19 });
    expect(previewHours([{ start: 405, end: 1230 }])).toEqual({ from: 6, to: 21 });
  });

  it("the preview shows a class in its own week, or every week without A/B", () => {
    expect(previewShows("A", "B", true)).toBe(false);
    expect(previewShows("A", "A", true)).toBe(true);
    expect(previewShows(null, "B", true)).toBe(true);
    expect(previewShows("A", "B", false)).toBe(true);
  });
});
