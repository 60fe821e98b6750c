import { describe, expect, it } from "vitest";
import { blockDirection, shownText } from "@/features/editor/blocks/direction";
import { firstStrongDirection, lineDirectionMark } from "@/lib/text-direction";

describe("firstStrongDirection", () => {
  it.each([
    ["Hebrew", "שלום עולם", "rtl"],
    ["Arabic", "مرحبا بالعالم", "rtl"],
    ["Arabic presentation forms", "\ufefb\ufe8e", "rtl"],
    ["Hebrew presentation forms", "\ufb2a\ufb4f", "rtl"],
    ["Syriac", "ܫܠܡܐ", "rtl"],
    ["Thaana", "ދިވެހި", "rtl"],
    ["Latin", "Photosynthesis", "ltr"],
    ["Greek", "Φωτοσύνθεση", "ltr"],
    ["Han", "光合作用", "ltr"],
    ["Latin first, Hebrew after", "Chapter שלום", "ltr"],
    ["Hebrew first, Latin after", "שלום chapter", "rtl"],
    ["digits and punctuation before Hebrew", "1. (12) — שלום", "rtl"],
    ["digits and punctuation before Latin", "2024: «Notes»", "ltr"],
    ["Arabic-Indic digits before Latin", "١٢٣ abc", "ltr"],
    ["Hebrew points alone", "\u05b0\u05b4", null],
    ["Hebrew maqaf, a strong punctuation mark", "\u05be abc", "rtl"],
    ["Arabic question mark", "\u061f abc", "rtl"],
    ["Arabic comma, a neutral one", "\u060c abc", "ltr"],
    ["right-to-left mark", "\u200f123 abc", "rtl"],
    ["left-to-right mark", "\u200e123 שלום", "ltr"],
    ["modifier letter that counts as neutral", "\u02c6שלום", "rtl"],
    ["emoji and spaces", " 💡  ", null],
    ["empty", "", null],
  ])("%s", (_, text, want) => {
    expect(firstStrongDirection(text)).toBe(want);
  });
});

describe("lineDirectionMark", () => {
  it.each([
    ["rtl", "שלום", ""],
    ["rtl", "abc.", "\u200f"],
    ["rtl", "123.", "\u200f"],
    ["ltr", "שלום.", "\u200e"],
    ["ltr", "abc", ""],
    ["ltr", "123", ""],
  ] as const)("a piece of a %s line: %s", (line, text, want) => {
    expect(lineDirectionMark(line, text)).toBe(want);
    expect(firstStrongDirection(want + text) ?? "ltr").toBe(line);
  });
});

describe("blockDirection", () => {
  it.each([
    ["paragraph", "שלום", "rtl"],
    ["heading", "**مقدمة** الكتاب", "rtl"],
    ["list_item", "[שלום](https://example.org)", "rtl"],
    ["list_item", "[x](https://example.org) שלום", "ltr"],
    ["paragraph", "$x^2$ שלום", "rtl"],
    ["paragraph", '<span style="color: red">שלום</span>', "rtl"],
    ["paragraph", "<u>مرحبا</u>", "rtl"],
    ["paragraph", "![diagram](https://example.org/a.png) שלום", "rtl"],
    ["todo", "~~שלום~~", "rtl"],
    ["quote", "Notes", "ltr"],
    ["paragraph", "123", "ltr"],
    ["paragraph", "", "ltr"],
    ["code", "// שלום", "ltr"],
  ])("%s %s", (type, content, want) => {
    expect(blockDirection(type, content)).toBe(want);
  });

  it("reads the text a block shows, not its marks and addresses", () => {
    expect(shownText('[a](https://x.org) <span style="color: red">b</span> $y$ ![c](d.png)').replace(/\s+/g, " ")).toBe(
      "[a] b ",
    );
  });
});
