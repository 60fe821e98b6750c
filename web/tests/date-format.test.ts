import { describe, expect, it } from "vitest";
import {
  applyDateTimeSettings,
  dateFormatVersion,
  formatDate,
  formatDateTime,
  formatTime,
  subscribeDateFormats,
} from "@/lib/date-format";

const fifthOfMarch = new Date(2027, 2, 5, 14, 5).getTime();

describe("date and time formats", () => {
  it.each([
    ["dd/mm/yyyy", "05/03/2027"],
    ["mm/dd/yyyy", "03/05/2027"],
    ["yyyy-mm-dd", "2027-03-05"],
    ["system", new Intl.DateTimeFormat(undefined, { day: "2-digit", month: "2-digit", year: "numeric" }).format(fifthOfMarch)],
    ["dd.mm.yy", new Intl.DateTimeFormat(undefined, { day: "2-digit", month: "2-digit", year: "numeric" }).format(fifthOfMarch)],
  ])("dateFormat %s shows 5 March 2027 as %s", (dateFormat, shown) => {
    applyDateTimeSettings({ dateFormat, timeFormat: "24h" });
    expect(formatDate(fifthOfMarch)).toBe(shown);
  });

  it.each([
    ["12h", /^2:05\sPM$/],
    ["24h", /^14:05$/],
  ])("timeFormat %s shows 14:05 as %s", (timeFormat, shown) => {
    applyDateTimeSettings({ dateFormat: "yyyy-mm-dd", timeFormat });
    expect(formatTime(fifthOfMarch)).toMatch(shown);
  });

  it("shows a dash for an absent instant, and joins date and time with one blank", () => {
    applyDateTimeSettings({ dateFormat: "yyyy-mm-dd", timeFormat: "24h" });
    expect(formatDate(undefined)).toBe("—");
    expect(formatDateTime(null)).toBe("—");
    expect(formatDateTime(fifthOfMarch)).toBe("2027-03-05 14:05");
  });

  it("tells subscribers only when a format changed", () => {
    applyDateTimeSettings({ dateFormat: "dd/mm/yyyy", timeFormat: "12h" });
    let told = 0;
    const stop = subscribeDateFormats(() => told++);
    const version = dateFormatVersion();
    applyDateTimeSettings({ dateFormat: "dd/mm/yyyy", timeFormat: "12h", language: "fr" });
    expect(told).toBe(0);
    applyDateTimeSettings({ dateFormat: "dd/mm/yyyy", timeFormat: "24h" });
    expect(told).toBe(1);
    expect(dateFormatVersion()).toBe(version + 1);
    stop();
  });
});
