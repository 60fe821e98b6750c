// Weeks A and B of a semester, around days off and clock changes.
import { describe, expect, it } from "vitest";
import { displayedParity, weekParityOf } from "@/features/study/week-parity";
import { at, dayOff, entry, term } from "@/test-kit/study";

// Autumn 2026 starts on Wednesday 16 September; its first week is week A.
const autumn = term({ id: "t", startsOn: at(2026, 9, 16), endsOn: at(2026, 12, 18), alternatesWeeks: true });

describe("weekParityOf", () => {
  it.each([
    ["the first week, from a Wednesday start", autumn, at(2026, 9, 17), [], "A"],
    ["the Monday before the first day is in that week", autumn, at(2026, 9, 14), [], "A"],
    ["the second week", autumn, at(2026, 9, 21, 10), [], "B"],
    ["the week before the European clock change", autumn, at(2026, 10, 21), [], "B"],
    ["the week after the European clock change", autumn, at(2026, 10, 27, 9), [], "A"],
    ["the week after the American clock change", autumn, at(2026, 11, 3), [], "B"],
    ["offset 1 swaps the letters", { ...autumn, weekAOffset: 1 }, at(2026, 9, 17), [], "B"],
    ["a week off is skipped", autumn, at(2026, 10, 21), [dayOff("h", at(2026, 10, 19), at(2026, 10, 23))], null],
    ["the week after a week off takes its letter", autumn, at(2026, 10, 28), [dayOff("h", at(2026, 10, 19), at(2026, 10, 23))], "B"],
    ["touching days off merge into a week off", autumn, at(2026, 10, 28), [dayOff("a", at(2026, 10, 19), at(2026, 10, 20)), dayOff("b", at(2026, 10, 21), at(2026, 10, 23))], "B"],
    ["a Tuesday to Thursday off skips no week", autumn, at(2026, 10, 28), [dayOff("h", at(2026, 10, 20), at(2026, 10, 22))], "A"],
    ["days off of another workspace do not count", autumn, at(2026, 10, 28), [{ ...dayOff("h", at(2026, 10, 19), at(2026, 10, 23)), workspaceId: "x" }], "A"],
    ["before the term", autumn, at(2026, 9, 13), [], null],
    ["after the term", autumn, at(2026, 12, 21), [], null],
    ["a term without its last day", { ...autumn, endsOn: null }, at(2026, 9, 17), [], null],
  ])("%s", (_case, t, date, off, parity) => {
    expect(weekParityOf(t, date, off)).toBe(parity);
  });
});

describe("displayedParity", () => {
  const plain = { ...autumn, alternatesWeeks: false };
  it.each([
    ["an alternating term shows its letter", [autumn], [], "A"],
    ["a term that does not alternate, without A/B classes, shows nothing", [plain], [], null],
    ["a class in week B makes the letter shown", [plain], [entry({ id: "c", termId: "t", weekParity: "B" })], "A"],
    ["the first term that covers the date decides", [term({ id: "old", startsOn: at(2026, 2, 1), endsOn: at(2026, 6, 1) }), plain, autumn], [], null],
    ["no term covers the date", [term({ id: "old", startsOn: at(2026, 2, 1), endsOn: at(2026, 6, 1), alternatesWeeks: true })], [], null],
  ])("%s", (_case, terms, entries, parity) => {
    expect(displayedParity(terms, entries, at(2026, 9, 18), [])).toBe(parity);
  });
});
