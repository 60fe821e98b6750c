import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { QuickAddBar } from "@/features/study/quick-add-bar";
import type { NewItem } from "@/features/study/task-actions";
import { applyDateTimeSettings } from "@/lib/date-format";
import { i18n } from "@/lib/i18n";
import { at, subject } from "@/test-kit/study";
import { type Mounted, mount, settle } from "./render";

vi.setConfig({ testTimeout: 20_000 });

let view: Mounted | undefined;
let created: NewItem[];
let fail: (item: NewItem) => boolean;

beforeEach(async () => {
  await i18n.changeLanguage("en");
  applyDateTimeSettings({ timeFormat: "24h" });
  created = [];
  fail = () => false;
});

afterEach(() => {
  applyDateTimeSettings({});
  view?.unmount();
  view = undefined;
});

const actions = {
  create: async (item: NewItem) => {
    created.push(item);
    return !fail(item);
  },
};

async function show(props: Partial<Parameters<typeof QuickAddBar>[0]> = {}) {
  view = mount(<QuickAddBar workspaceId="w" subjects={[subject({ id: "phys", name: "Physics" })]} actions={actions} {...props} />);
  await settle();
  return view.host.querySelector<HTMLTextAreaElement>("[data-quick-add]")!;
}

function type(field: HTMLTextAreaElement, text: string) {
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!.call(field, text);
    field.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

function key(field: HTMLElement, k: string) {
  act(() => void field.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true })));
}

function paste(field: HTMLElement, text: string) {
  const event = new Event("paste", { bubbles: true, cancelable: true }) as Event & { clipboardData: unknown };
  event.clipboardData = { getData: () => text };
  act(() => void field.dispatchEvent(event));
}

const titles = () => created.map((c) => (c.nature === "task" ? c.assignment.title : c.event.title));

describe("QuickAddBar", () => {
  it("previews the parsed item and creates it on Enter with the chosen subject", async () => {
    const field = await show({ day: at(2026, 3, 12), tagIds: ["g"] });
    type(field, "Lab 2-4pm");
    expect(view!.host.querySelector("[data-quick-add-preview]")!.textContent).toMatch(/^Event · Thu 12 Mar 14:00–16:00$/);
    act(() => {
      const select = view!.host.querySelector<HTMLSelectElement>('select[aria-label="Subject of the new item"]')!;
      select.value = "phys";
      select.dispatchEvent(new Event("change", { bubbles: true }));
    });
    key(field, "Enter");
    await settle();
    expect(field.value).toBe("");
    expect(created).toEqual([
      { nature: "event", event: { workspaceId: "w", title: "Lab", subjectId: "phys", eventType: "other", startsAt: at(2026, 3, 12, 14), endsAt: at(2026, 3, 12, 16), tagIds: ["g"] } },
    ]);
  });

  it("creates a task without date in a list without selected day", async () => {
    const field = await show();
    type(field, "essay");
    expect(view!.host.querySelector("[data-quick-add-preview]")!.textContent).toBe("Task · No date");
    key(field, "Enter");
    await settle();
    expect(created).toEqual([{ nature: "task", assignment: { workspaceId: "w", title: "essay", subjectId: null, kind: "task", dueAt: null, allDay: false, tagIds: [] } }]);
  });

  it("puts the line back when creating fails", async () => {
    fail = () => true;
    const field = await show();
    type(field, "essay");
    key(field, "Enter");
    await settle();
    expect(field.value).toBe("essay");
  });

  it("creates pasted lines in order and stops at the first failure, keeping that line", async () => {
    fail = (item) => item.nature === "task" && item.assignment.title === "second";
    const field = await show();
    paste(field, "first\r\n\n second \nthird");
    await settle();
    expect(titles()).toEqual(["first", "second"]);
    expect(field.value).toBe("second");
  });

  it("empties the field on Escape and creates nothing when the field is left", async () => {
    const field = await show();
    act(() => field.focus());
    type(field, "essay");
    key(field, "Escape");
    await settle();
    expect(field.value).toBe("");
    expect(created).toEqual([]);
  });
});
