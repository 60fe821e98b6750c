import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DateTimePicker, uses12Hour } from "@/features/study/date-time-picker";
import { applyDateTimeSettings } from "@/lib/date-format";
import { i18n } from "@/lib/i18n";
import { at } from "@/test-kit/study";
import { type Mounted, mount, settle } from "./render";

vi.setConfig({ testTimeout: 20_000 });

let view: Mounted | undefined;
let values: (number | null)[];

beforeEach(async () => {
  await i18n.changeLanguage("en");
  applyDateTimeSettings({ timeFormat: "24h" });
  values = [];
});

afterEach(() => {
  view?.unmount();
  view = undefined;
  applyDateTimeSettings({});
  document.body.innerHTML = "";
});

async function open(props: Partial<Parameters<typeof DateTimePicker>[0]> = {}) {
  view = mount(<DateTimePicker value={at(2026, 3, 10, 14, 30)} onChange={(v) => values.push(v)} {...props} />);
  await settle();
  const trigger = view.host.querySelector<HTMLButtonElement>("[data-date-time-picker]")!;
  act(() => trigger.click());
  await settle();
  return document.querySelector<HTMLElement>("[data-date-time-popup]")!;
}

const field = (popup: HTMLElement, label: string) => popup.querySelector<HTMLInputElement>(`input[aria-label="${label}"]`)!;
const key = (target: Element, k: string) => act(() => void target.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true })));
const dayButton = (popup: HTMLElement, iso: string) => popup.querySelector<HTMLButtonElement>(`[data-day="${iso}"] button`)!;

async function pressOutside() {
  act(() => {
    document.body.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true }));
    document.body.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    document.body.dispatchEvent(new PointerEvent("pointerup", { bubbles: true }));
    document.body.dispatchEvent(new MouseEvent("click", { bubbles: true }));
  });
  await settle();
}

describe("DateTimePicker", () => {
  it("applies the picked day with its time on Enter", async () => {
    const popup = await open();
    expect(popup.getAttribute("aria-label")).toBe("Choose a date and time");
    act(() => dayButton(popup, "2026-03-12").click());
    key(popup, "Enter");
    await settle();
    expect(values).toEqual([at(2026, 3, 12, 14, 30)]);
    expect(document.querySelector("[data-date-time-popup]")).toBeNull();
  });

  it("applies on a click outside only when something changed", async () => {
    await open();
    await pressOutside();
    expect(values).toEqual([]);
    const popup = await open();
    key(field(popup, "Minutes"), "ArrowDown");
    await pressOutside();
    expect(values).toEqual([at(2026, 3, 10, 14, 29)]);
  });

  it("closes on Escape without a change", async () => {
    const popup = await open();
    act(() => dayButton(popup, "2026-03-12").click());
    key(popup, "Escape");
    await settle();
    expect(values).toEqual([]);
  });

  it("opens a date picker without value on today and applies today's midnight", async () => {
    const popup = await open({ value: null, mode: "date" });
    expect(popup.getAttribute("aria-label")).toBe("Choose a date");
    expect(popup.querySelector('[data-selected] button')?.getAttribute("aria-label")).toBeTruthy();
    act(() => popup.querySelector<HTMLButtonElement>("[data-date-time-confirm]")!.click());
    await settle();
    const today = new Date();
    expect(values).toEqual([new Date(today.getFullYear(), today.getMonth(), today.getDate()).getTime()]);
  });

  it("shows six weeks from Monday and applies a double-clicked day at once", async () => {
    const popup = await open();
    expect(popup.querySelectorAll("[data-day]")).toHaveLength(42);
    expect(popup.querySelector("[data-day]")!.getAttribute("data-day")).toBe("2026-02-23");
    act(() => void dayButton(popup, "2026-03-20").dispatchEvent(new MouseEvent("dblclick", { bubbles: true })));
    await settle();
    expect(values).toEqual([at(2026, 3, 20, 14, 30)]);
  });

  it("types at most two digits and keeps values within range", async () => {
    const popup = await open();
    const hours = field(popup, "Hours");
    const type = (text: string) => {
      act(() => {
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(hours, text);
        hours.dispatchEvent(new Event("input", { bubbles: true }));
      });
    };
    type("7");
    type("789");
    key(popup, "Enter");
    await settle();
    expect(values).toEqual([at(2026, 3, 10, 7, 30)]);
  });

  it.each([
    ["12 with PM is noon", "PM", [], [2026, 3, 10, 12, 0]],
    ["12 with AM is midnight", "AM", [], [2026, 3, 10, 0, 0]],
    ["the up arrow on 12 gives 1", "PM", ["ArrowUp"], [2026, 3, 10, 13, 0]],
  ])("in the 12-hour form, %s", async (_case, half, keys, [y, mo, d, h, m]) => {
    applyDateTimeSettings({ timeFormat: "12h" });
    const popup = await open({ value: at(2026, 3, 10, 12, 0) });
    const button = [...popup.querySelectorAll("button")].find((b) => b.textContent === half)!;
    act(() => button.click());
    for (const k of keys) key(field(popup, "Hours"), k);
    expect(field(popup, "Hours").value).toBe(keys.length ? "01" : "12");
    key(popup, "Enter");
    await settle();
    expect(values).toEqual([at(y, mo, d, h, m)]);
  });

  it.each([
    ["12h", undefined, true],
    ["24h", "h12", false],
    ["system", "h12", true],
    ["system", "h11", true],
    ["system", "h23", false],
  ] as const)("the time format %s with the system cycle %s gives the 12-hour form: %s", (format, cycle, twelve) => {
    expect(uses12Hour(format, cycle)).toBe(twelve);
  });
});
