// Dates of the school year and of the item editor, in local time and across
// clock changes: the suggested semester, the A/B offset after a move, the
// first class row, reminders, repeat rules and the all-day switch.
import { beforeEach, describe, expect, it } from "vitest";
import { firstRow } from "@/features/study/add-to-timetable-model";
import { initialForm, withAllDay, withStart } from "@/features/study/item-editor-model";
import { withFrequency, shiftSeries, untilEndOf } from "@/features/study/recurrence";
import { addedLine, daysBefore, earliestReminder, fireTime, nextFullHour, relativeLine, toReminderInputs } from "@/features/study/reminders";
import { offsetAfterMove, weeksBetween } from "@/features/study/timetable-panel";
import { suggestTerm } from "@/features/study/timetable";
import { i18n } from "@/lib/i18n";
import { at, entry, occurrence, subject, task, term } from "@/test-kit/study";

beforeEach(async () => {
  await i18n.changeLanguage("en");
});

const local = (t: number) => {
  const d = new Date(t);
  return [d.getFullYear(), d.getMonth() + 1, d.getDate(), d.getHours(), d.getMinutes()];
};

describe("suggestTerm", () => {
  it.each([
    ["10 June 2026 with no term: the autumn", at(2026, 6, 10), [], "Autumn 2026", at(2026, 9, 14), at(2026, 12, 24)],
    ["30 December 2026: the spring of 2027", at(2026, 12, 30), [], "Spring 2027", at(2027, 2, 15), at(2027, 5, 31)],
    ["in March, the spring of that year", at(2026, 3, 3), [], "Spring 2026", at(2026, 2, 16), at(2026, 5, 31)],
    ["a dated autumn already there: the next spring", at(2026, 6, 10), [term({ id: "a", startsOn: at(2026, 9, 1), endsOn: at(2026, 12, 18) })], "Spring 2027", at(2027, 2, 15), at(2027, 5, 31)],
    ["an undated term takes no place", at(2026, 6, 10), [term({ id: "a" })], "Autumn 2026", at(2026, 9, 14), at(2026, 12, 24)],
  ])("%s", (_case, now, terms, name, startsOn, endsOn) => {
    const s = suggestTerm(now, terms);
    expect([s.name, s.startsOn, s.endsOn]).toEqual([name, startsOn, endsOn]);
  });
});

describe("the A/B offset after the first day moves", () => {
  it.each([
    ["one week later flips it", 0, at(2026, 8, 31), at(2026, 9, 7), 1],
    ["two weeks later keeps it", 0, at(2026, 8, 31), at(2026, 9, 14), 0],
    ["a day later in the same week keeps it", 1, at(2026, 8, 31), at(2026, 9, 2), 1],
    ["one week earlier, across the clock change, flips it", 1, at(2026, 11, 2), at(2026, 10, 26), 0],
    ["three weeks earlier flips it", 0, at(2026, 9, 21), at(2026, 8, 31), 1],
    ["no day before keeps it", 1, null, at(2026, 9, 7), 1],
  ])("%s", (_case, offset, before, after, next) => {
    expect(offsetAfterMove(offset, before, after)).toBe(next);
  });

  it("counts weeks between Mondays, across the clock changes", () => {
    expect(weeksBetween(at(2026, 8, 31), at(2026, 12, 18))).toBe(15);
    expect(weeksBetween(at(2026, 3, 25), at(2026, 4, 1))).toBe(1);
  });
});

describe("the first class row", () => {
  it.each([
    ["a week-grid drag on a Tuesday: that time, every week", { weekday: 1, startMinute: 600, endMinute: 690 }, [], null, at(2026, 9, 1), { weekday: 1, start: "10:00", end: "11:30", weeks: "every" }],
    ["no class, a Saturday at 15:20: Monday 16:00–16:45", null, [], null, at(2026, 9, 5, 15, 20), { weekday: 0, start: "16:00", end: "16:45", weeks: "every" }],
    ["no class, a Tuesday at 21:10: Wednesday 08:00", null, [], null, at(2026, 9, 1, 21, 10), { weekday: 2, start: "08:00", end: "08:45", weeks: "every" }],
    [
      "the latest class gives the day and the length; the subject's latest gives the start",
      null,
      [
        entry({ id: "e1", termId: "t", subjectId: "maths", weekday: 2, startMinute: 480, endMinute: 540, updatedAt: 5 }),
        entry({ id: "e2", termId: "t", subjectId: "art", weekday: 3, startMinute: 600, endMinute: 720, updatedAt: 9 }),
      ],
      "maths",
      at(2026, 9, 1, 9),
      { weekday: 3, start: "09:00", end: "11:00", weeks: "every" },
    ],
    ["held before midnight", null, [entry({ id: "e", termId: "t", subjectId: "s", startMinute: 1320, endMinute: 1410 })], "s", at(2026, 9, 1), { weekday: 0, start: "22:30", end: "24:00", weeks: "every" }],
  ])("%s", (_case, initial, entries, subjectId, now, row) => {
    expect(firstRow(initial, entries, [], subjectId, now)).toEqual(row);
  });
});

describe("reminders", () => {
  it.each([
    ["before the European spring change", at(2026, 3, 30, 9), [2026, 3, 28, 9, 0]],
    ["before the European autumn change", at(2026, 10, 26, 9), [2026, 10, 24, 9, 0]],
    ["before the American spring change", at(2026, 3, 9, 9), [2026, 3, 7, 9, 0]],
    ["before the American autumn change", at(2026, 11, 2, 9), [2026, 10, 31, 9, 0]],
    ["on ordinary days", at(2026, 6, 10, 9), [2026, 6, 8, 9, 0]],
  ])("2 days before an event at 09:00 fires two calendar days earlier at 09:00, %s", (_case, date, fires) => {
    const check = toReminderInputs([relativeLine(2, "days")], date);
    expect(check).toEqual({ ok: true, inputs: [{ offsetMinutes: 2880, offsetUnit: "days" }] });
    if (!check.ok) return;
    expect(local(earliestReminder(check.inputs, date)!)).toEqual(fires);
  });

  it("hours and minutes count elapsed time", () => {
    const date = at(2026, 3, 29, 9);
    expect(fireTime({ offsetMinutes: 600, offsetUnit: "hours" }, date)).toBe(date - 600 * 60_000);
    expect(fireTime({ offsetMinutes: 10, offsetUnit: "minutes" }, null)).toBeNull();
  });

  it.each([
    ["0 hours is accepted", [relativeLine(0, "hours")], { ok: true, inputs: [{ offsetMinutes: 0, offsetUnit: "hours" }] }],
    ["1.5 hours needs a whole number", [{ ...relativeLine(0, "hours"), amount: "1.5" }], { ok: false, error: "reminderField.errors.wholeNumber" }],
    ["367 days is more than a year", [relativeLine(367, "days")], { ok: false, error: "reminderField.errors.tooFar" }],
    ["366 days is accepted", [relativeLine(366, "days")], { ok: true, inputs: [{ offsetMinutes: 527_040, offsetUnit: "days" }] }],
    ["two identical lines are sent once", [relativeLine(1, "days"), relativeLine(24, "hours"), relativeLine(1, "days")], { ok: true, inputs: [{ offsetMinutes: 1440, offsetUnit: "days" }] }],
    ["fixed times once too", [{ ...relativeLine(0, "minutes"), at: 5 }, { ...relativeLine(0, "minutes"), at: 5 }], { ok: true, inputs: [{ remindAt: 5 }] }],
  ])("%s", (_case, lines, check) => {
    expect(toReminderInputs(lines, at(2026, 9, 1, 9))).toEqual(check);
  });

  it("a relative line without a date is refused", () => {
    expect(toReminderInputs([relativeLine(1, "hours")], null)).toEqual({ ok: false, error: "reminderField.errors.needsDate" });
  });

  it("the earliest of several inputs, none without inputs", () => {
    const date = at(2026, 9, 10, 9);
    expect(earliestReminder([{ offsetMinutes: 60, offsetUnit: "hours" }, { remindAt: at(2026, 9, 1) }], date)).toBe(at(2026, 9, 1));
    expect(earliestReminder([], date)).toBeNull();
  });

  it.each([
    ["a day before when that is still ahead", at(2026, 9, 10, 9), at(2026, 9, 1), { amount: "1", unit: "days", at: null }],
    ["else an hour before", at(2026, 9, 1, 12), at(2026, 9, 1, 8), { amount: "1", unit: "hours", at: null }],
    ["else the next full hour", at(2026, 9, 1, 8, 30), at(2026, 9, 1, 8, 10), { amount: "", unit: "minutes", at: at(2026, 9, 1, 9) }],
    ["no date: the next full hour", null, at(2026, 9, 1, 23, 10), { amount: "", unit: "minutes", at: at(2026, 9, 2) }],
  ])("Add reminder: %s", (_case, date, now, line) => {
    const { key: _key, ...rest } = addedLine(date, now);
    expect(rest).toEqual(line);
  });

  it("the next full hour and the same time some days before, in local time", () => {
    expect(nextFullHour(at(2026, 9, 1, 23, 10))).toBe(at(2026, 9, 2));
    expect(nextFullHour(at(2026, 9, 1, 8))).toBe(at(2026, 9, 1, 9));
    expect(local(daysBefore(at(2026, 11, 3, 9), 7))).toEqual([2026, 10, 27, 9, 0]);
  });
});

describe("repeat rules", () => {
  it("Weekly on an event that starts on a Wednesday selects Wednesday alone", () => {
    expect(withFrequency(null, "weekly", at(2026, 9, 16, 10))).toEqual({ freq: "weekly", interval: 1, weekdays: [2], until: null, except: [] });
  });

  it("keeps the interval, the end and the skipped dates when the frequency changes", () => {
    const rule = { freq: "weekly" as const, interval: 2, weekdays: [0, 3], until: 9, except: [4] };
    expect(withFrequency(rule, "monthly", at(2026, 9, 16))).toEqual({ freq: "monthly", interval: 2, weekdays: [], until: 9, except: [4] });
    expect(withFrequency(rule, "weekly", at(2026, 9, 16))?.weekdays).toEqual([0, 3]);
    expect(withFrequency(rule, null, at(2026, 9, 16))).toBeNull();
  });

  it.each([
    ["an ordinary day", at(2026, 12, 18), at(2026, 12, 18, 23, 59, 59) + 999],
    ["the European clock change", at(2026, 10, 25, 12), at(2026, 10, 25, 23, 59, 59) + 999],
    ["the American clock change", at(2026, 11, 1, 12), at(2026, 11, 1, 23, 59, 59) + 999],
  ])("until is the last moment of its local day: %s", (_case, day, until) => {
    expect(untilEndOf(day)).toBe(until);
  });

  it("a series moved by an hour moves its end and skipped dates by that hour", () => {
    const rule = { freq: "weekly" as const, interval: 1, weekdays: [0], until: at(2026, 12, 18, 23, 59, 59), except: [at(2026, 10, 19, 10), at(2026, 11, 2, 10)] };
    expect(shiftSeries(rule, 3_600_000)).toEqual({ ...rule, until: rule.until + 3_600_000, except: [at(2026, 10, 19, 11), at(2026, 11, 2, 11)] });
    expect(shiftSeries({ ...rule, until: null }, 5).until).toBeNull();
  });
});

describe("the editor's dates", () => {
  const maths = subject({ id: "m", name: "Maths", defaultGradeScale: 20 });

  it.each([
    ["a new task: empty, no date", { mode: "new" as const, nature: "task" as const }, { nature: "task", at: null, endsAt: null, allDay: false, subjectId: null, subjectChosen: false, eventType: "other", priority: 2, kind: "task", gradeMax: "6" }],
    [
      "a new event: the next full hour for an hour",
      { mode: "new" as const, nature: "event" as const },
      { nature: "event", at: at(2026, 9, 1, 11), endsAt: at(2026, 9, 1, 12), allDay: false, subjectId: null, subjectChosen: false, eventType: "other", priority: 2, kind: "task", gradeMax: "6" },
    ],
    [
      "a new all-day event: no end",
      { mode: "new" as const, nature: "event" as const, allDay: true, at: at(2026, 9, 3), subjectId: "m", eventType: "exam" as const },
      { nature: "event", at: at(2026, 9, 3), endsAt: null, allDay: true, subjectId: "m", subjectChosen: true, eventType: "exam", priority: 2, kind: "task", gradeMax: "20" },
    ],
    [
      "a week-grid drag keeps its span",
      { mode: "new" as const, nature: "event" as const, at: at(2026, 9, 7, 10), endsAt: at(2026, 9, 7, 11) },
      { nature: "event", at: at(2026, 9, 7, 10), endsAt: at(2026, 9, 7, 11), allDay: false, subjectId: null, subjectChosen: false, eventType: "other", priority: 2, kind: "task", gradeMax: "6" },
    ],
    [
      "a stored task: its own fields",
      { mode: "task" as const, task: task({ id: "t", dueAt: at(2026, 9, 4, 23, 59), priority: 3, kind: "homework", subjectId: "m" }) },
      { nature: "task", at: at(2026, 9, 4, 23, 59), endsAt: null, allDay: false, subjectId: "m", subjectChosen: true, eventType: "other", priority: 3, kind: "homework", gradeMax: "20" },
    ],
    [
      "a stored event: its own fields",
      { mode: "event" as const, event: occurrence({ id: "e", startsAt: at(2026, 9, 8, 8, 15), endsAt: at(2026, 9, 8, 10), eventType: "lecture" }) },
      { nature: "event", at: at(2026, 9, 8, 8, 15), endsAt: at(2026, 9, 8, 10), allDay: false, subjectId: null, subjectChosen: true, eventType: "lecture", priority: 2, kind: "task", gradeMax: "6" },
    ],
  ])("starting values: %s", (_case, target, values) => {
    const form = initialForm(target, at(2026, 9, 1, 10, 20), [maths], 6);
    expect({
      nature: form.nature,
      at: form.at,
      endsAt: form.endsAt,
      allDay: form.allDay,
      subjectId: form.subjectId,
      subjectChosen: form.subjectChosen,
      eventType: form.eventType,
      priority: form.priority,
      kind: form.kind,
      gradeMax: form.gradeMax,
    }).toEqual(values);
  });

  it.each([
    ["a task keeps its day and takes 23:59", "task" as const, at(2026, 10, 25), null, at(2026, 10, 25, 23, 59), null],
    ["an event takes 09:00, ending at 10:00 of the end's day", "event" as const, at(2026, 10, 24), at(2026, 10, 26), at(2026, 10, 24, 9), at(2026, 10, 26, 10)],
    ["an event without an end lasts an hour", "event" as const, at(2026, 3, 29), null, at(2026, 3, 29, 9), at(2026, 3, 29, 10)],
  ])("all day off: %s", (_case, nature, day, end, start, endsAt) => {
    const form = { ...initialForm({ mode: "new", nature }, 0, [], 6), allDay: true, at: day, endsAt: end };
    const off = withAllDay(form, false);
    expect([off.allDay, off.at, off.endsAt]).toEqual([false, start, endsAt]);
  });

  it("all day on keeps the days, and the end only on a later day", () => {
    const form = { ...initialForm({ mode: "new", nature: "event" }, 0, [], 6), at: at(2026, 9, 1, 9), endsAt: at(2026, 9, 1, 10) };
    expect(withAllDay(form, true)).toMatchObject({ allDay: true, at: at(2026, 9, 1), endsAt: null });
    expect(withAllDay({ ...form, endsAt: at(2026, 9, 3, 10) }, true)).toMatchObject({ at: at(2026, 9, 1), endsAt: at(2026, 9, 3) });
  });

  it("a new start carries the end along", () => {
    const form = { ...initialForm({ mode: "new", nature: "event" }, 0, [], 6), at: at(2026, 9, 1, 9), endsAt: at(2026, 9, 1, 10) };
    expect(withStart(form, at(2026, 9, 2, 14))).toMatchObject({ at: at(2026, 9, 2, 14), endsAt: at(2026, 9, 2, 15) });
  });
});
