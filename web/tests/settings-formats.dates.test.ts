// The date and time format options preview one moment, 28 March 2026 at
// 14:30 local time, each under its own format and whatever format the window
// uses. The TZ runs of the test command run this file under several zones.
import { afterEach, describe, expect, it } from "vitest";
import { dateOptionLabel, previewMoment, timeOptionLabel } from "@/features/settings/model";
import { applyDateTimeSettings, type DateFormat, formatDate, formatTime, type TimeFormat } from "@/lib/date-format";
import { i18n } from "@/lib/i18n";

const en = i18n.getFixedT("en");
const fr = i18n.getFixedT("fr");
const systemDay = () => new Intl.DateTimeFormat(undefined, { day: "2-digit", month: "2-digit", year: "numeric" }).format(previewMoment());

afterEach(() => applyDateTimeSettings({}));

describe("format previews", () => {
  it("is the local 28 March 2026, 14:30", () => {
    const d = new Date(previewMoment());
    expect([d.getFullYear(), d.getMonth(), d.getDate(), d.getHours(), d.getMinutes()]).toEqual([2026, 2, 28, 14, 30]);
  });

  it.each<[DateFormat, string, string]>([
    ["dd/mm/yyyy", "DD/MM/YYYY · 28/03/2026", "JJ/MM/AAAA · 28/03/2026"],
    ["mm/dd/yyyy", "MM/DD/YYYY · 03/28/2026", "MM/JJ/AAAA · 03/28/2026"],
    ["yyyy-mm-dd", "YYYY-MM-DD · 2026-03-28", "AAAA-MM-JJ · 2026-03-28"],
    ["system", "System · {system}", "Système · {system}"],
  ])("date option %s reads “%s” and “%s”", (format, english, french) => {
    // The window's own format leaves the previews alone.
    for (const windowFormat of ["yyyy-mm-dd", "dd/mm/yyyy"]) {
      applyDateTimeSettings({ dateFormat: windowFormat });
      expect(dateOptionLabel(format, en)).toBe(english.replace("{system}", systemDay()));
      expect(dateOptionLabel(format, fr)).toBe(french.replace("{system}", systemDay()));
    }
  });

  it.each<[TimeFormat, RegExp, RegExp]>([
    ["24h", /^24-hour · 14:30$/, /^24 heures · 14:30$/],
    ["12h", /^12-hour · 2:30\sPM$/, /^12 heures · 2:30\sPM$/],
    // The system's locale, two-digit hours and minutes.
    ["system", /^System · (14:30|02:30\sPM)$/, /^Système · (14:30|02:30\sPM)$/],
  ])("time option %s reads %s and %s", (format, english, french) => {
    for (const windowFormat of ["12h", "24h"]) {
      applyDateTimeSettings({ timeFormat: windowFormat });
      expect(timeOptionLabel(format, en)).toMatch(english);
      expect(timeOptionLabel(format, fr)).toMatch(french);
    }
  });

  it("formats the window's dates and times with the same formatters", () => {
    applyDateTimeSettings({ dateFormat: "mm/dd/yyyy", timeFormat: "12h" });
    expect(formatDate(previewMoment())).toBe("03/28/2026");
    expect(formatTime(previewMoment())).toMatch(/^2:30\sPM$/);
  });
});
