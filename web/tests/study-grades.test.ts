// Grades as typed and shown: reading a typed grade, averages on a scale, their
// colour band and the gauge's arc.
import { beforeEach, describe, expect, it } from "vitest";
import { gaugeArc, gaugeSpan } from "@/features/study/average-gauge";
import { averageOnScale, gradeBand, parseGradeText, passMark, plainNumber, scaleOr, subjectScale, twoDecimals } from "@/features/study/grades";
import { i18n } from "@/lib/i18n";

beforeEach(async () => {
  await i18n.changeLanguage("en");
});

describe("parseGradeText", () => {
  it.each([
    ["8/10 on a /20 subject records 8 out of 10", "8/10", 20, { ok: true, value: 8, max: 10 }],
    ["a comma reads as a decimal point", "4,5", 6, { ok: true, value: 4.5, max: 6 }],
    ["a point too", "4.5", 6, { ok: true, value: 4.5, max: 6 }],
    ["spaces around the parts", " 12 / 20 ", 6, { ok: true, value: 12, max: 20 }],
    ["zero is a grade", "0", 20, { ok: true, value: 0, max: 20 }],
    ["the maximum itself", "20", 20, { ok: true, value: 20, max: 20 }],
    ["minus one is negative", "-1", 20, { ok: false, error: "negative", max: 20 }],
    ["3/0 has a bad scale", "3/0", 20, { ok: false, error: "badMax", max: 0 }],
    ["two slashes are invalid", "1/2/3", 20, { ok: false, error: "invalid", max: 20 }],
    ["letters are invalid", "abc", 20, { ok: false, error: "invalid", max: 20 }],
    ["nothing typed", "  ", 20, { ok: false, error: "empty", max: 20 }],
    ["above the scale", "21", 20, { ok: false, error: "aboveMax", max: 20 }],
    ["above its own maximum", "11/10", 20, { ok: false, error: "aboveMax", max: 10 }],
  ])("%s", (_case, text, scale, parsed) => {
    expect(parseGradeText(text, scale)).toEqual(parsed);
  });
});

describe("gradeBand", () => {
  it.each([
    ["9.5 on /20 without a target is warn", 9.5, 20, null, "warn"],
    ["8.9 on /20 is bad", 8.9, 20, null, "bad"],
    ["10 on /20 is good", 10, 20, null, "good"],
    ["no average is neutral", null, 20, null, "neutral"],
    ["4 on /6 passes", 4, 6, null, "good"],
    ["a target replaces the pass mark", 12, 20, 14, "bad"],
    ["within a tenth under the target", 12.6, 20, 14, "warn"],
  ])("%s", (_case, average, scale, target, band) => {
    expect(gradeBand(average, scale, target)).toBe(band);
  });

  it.each([
    [6, 4],
    [10, 5],
    [20, 10],
    [100, 50],
    [12, 6],
  ])("the pass mark on /%i is %d", (scale, mark) => {
    expect(passMark(scale)).toBe(mark);
  });
});

describe("averages and scales", () => {
  it("an average ratio of 0.7253 on /20 shows 14.51", () => {
    expect(averageOnScale(0.7253, 20)).toBe(14.51);
    expect(twoDecimals(averageOnScale(0.7253, 20)!)).toBe("14.51");
  });

  it("no ratio gives no average", () => {
    expect(averageOnScale(null, 20)).toBeNull();
    expect(averageOnScale(Number.NaN, 20)).toBeNull();
  });

  it.each([
    ["the subject's own scale", { defaultGradeScale: 10 }, 20, 10],
    ["else the setting", { defaultGradeScale: null }, 20, 20],
    ["a zero scale is none", { defaultGradeScale: 0 }, 20, 20],
    ["without either, 6", null, 0, 6],
  ])("subjectScale: %s", (_case, subject, setting, scale) => {
    expect(subjectScale(subject, setting)).toBe(scale);
  });

  it("scaleOr takes a given scale, else the setting, else 6", () => {
    expect(scaleOr(10, 20)).toBe(10);
    expect(scaleOr(null, 20)).toBe(20);
    expect(scaleOr(undefined, -1)).toBe(6);
  });

  it("numbers follow the interface language", async () => {
    await i18n.changeLanguage("fr");
    expect(twoDecimals(14.5)).toBe("14,50");
    expect(plainNumber(4.5)).toBe("4,5");
    await i18n.changeLanguage("en");
    expect(plainNumber(12)).toBe("12");
  });
});

describe("the gauge", () => {
  it("spans 240 degrees at the top of the scale, none without an average, and holds within the scale", () => {
    expect(gaugeSpan(20, 20)).toBe(240);
    expect(gaugeSpan(10, 20)).toBe(120);
    expect(gaugeSpan(null, 20)).toBe(0);
    expect(gaugeSpan(30, 20)).toBe(240);
    expect(gaugeSpan(-1, 20)).toBe(0);
  });

  it("draws its arc from the lower left, the long way round past half", () => {
    expect(gaugeArc(120)).toBe("M 32.45 139 A 78 78 0 0 1 100 22");
    expect(gaugeArc(240)).toBe("M 32.45 139 A 78 78 0 1 1 167.55 139");
  });
});
