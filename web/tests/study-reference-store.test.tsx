// The planner's reference data of a workspace, held once for every panel:
// a change made in one panel shows in the others without a read of their
// own, and a reload keeps what came back the same.
import { toast } from "sonner";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FeedbackProvider } from "@/lib/feedback/feedback";
import { AddToTimetableDialog } from "@/features/study/add-to-timetable";
import type { DayOff, StudyTerm, TimeSlot, TimetableEntry } from "@/features/study/client";
import { DaysOffPanel } from "@/features/study/days-off";
import { ReferenceStore } from "@/features/study/reference-store";
import { TimeSlotsPanel } from "@/features/study/time-slots";
import { TimetablePanel } from "@/features/study/timetable-panel";
import { resetAppEventsForTests } from "@/lib/app-events";
import { applyDateTimeSettings } from "@/lib/date-format";
import { i18n } from "@/lib/i18n";
import { type FakeShell, installFakeShell } from "@/test-kit/fake-shell";
import { at, dayOff, entry, ownCalls, subject, term } from "@/test-kit/study";
import { type Mounted, mount, settle } from "./render";
import { $, $$, answer, button, click, field, submit, type } from "./study-ui";

vi.setConfig({ testTimeout: 30_000 });

let view: Mounted | undefined;
let shell: FakeShell;
let slots: TimeSlot[];
let terms: StudyTerm[];
let entries: TimetableEntry[];
let days: DayOff[];

const maths = subject({ id: "mat", name: "Maths" });
const period = (id: string, name: string, startMinute: number, endMinute: number): TimeSlot => ({ id, workspaceId: "w", name, startMinute, endMinute, updatedAt: 1 });

beforeEach(async () => {
  await i18n.changeLanguage("en");
  applyDateTimeSettings({ timeFormat: "24h" });
  resetAppEventsForTests();
  localStorage.clear();
  shell = installFakeShell();
  slots = [period("p1", "First period", 480, 540)];
  terms = [term({ id: "t", name: "Autumn", startsOn: at(2026, 8, 31), endsOn: at(2026, 12, 18) })];
  entries = [entry({ id: "e", termId: "t", subjectId: "mat", subjectName: "Maths", weekday: 2, slotIds: ["p1"], startMinute: null, endMinute: null })];
  days = [dayOff("Spring break", at(2026, 3, 3), at(2026, 3, 6))];
  shell
    .handle("list_time_slots", () => structuredClone(slots))
    .handle("list_terms", () => structuredClone(terms))
    .handle("list_timetable_entries", () => structuredClone(entries))
    .handle("list_days_off", () => structuredClone(days))
    .handle("update_time_slot", ({ slot }) => {
      slots = slots.map((s) => (s.id === slot.id ? { ...s, ...slot } : s));
      return slots.find((s) => s.id === slot.id);
    })
    .handle("delete_day_off", ({ id }) => {
      days = days.filter((d) => d.id !== id);
      return null;
    });
});

afterEach(() => {
  vi.useRealTimers();
  toast.dismiss();
  view?.unmount();
  view = undefined;
  applyDateTimeSettings({});
  document.body.innerHTML = "";
});

async function showPanels() {
  view = mount(
    <FeedbackProvider>
      <TimetablePanel workspaceId="w" subjects={[maths]} version={0} onAdd={() => {}} onChanged={async () => {}} />
      <TimeSlotsPanel workspaceId="w" />
      <DaysOffPanel workspaceId="w" />
    </FeedbackProvider>,
  );
  await settle();
  const toggle = $$("[data-time-slots] button").find((b) => b.hasAttribute("aria-expanded"));
  if (toggle && toggle.getAttribute("aria-expanded") === "false") await click(toggle);
}

const readsSince = (mark: number) =>
  ownCalls(shell)
    .slice(mark)
    .filter((c) => c.cmd.startsWith("list_"))
    .map((c) => c.cmd);

describe("the reference data of a workspace", () => {
  it("a period renamed in its panel shows in the timetable's class, read once for both", async () => {
    await showPanels();
    expect($('[data-timetable-entry="e"]')!.textContent).toContain("First period · 08:00–09:00");
    const mark = ownCalls(shell).length;
    await click(button("Edit First period"));
    type(field("Name"), "Morning");
    await submit();
    expect($('[data-timetable-entry="e"]')!.textContent).toContain("Morning · 08:00–09:00");
    expect($('[data-time-slot="p1"]')!.textContent).toContain("Morning");
    expect(readsSince(mark)).toEqual(["list_time_slots"]);
  });

  it("a day off deleted in its panel is gone after one read of the days off, with no read of the timetable's other lists", async () => {
    await showPanels();
    const mark = ownCalls(shell).length;
    await click(button("Delete Spring break"));
    await answer("Delete");
    expect($("[data-day-off]")).toBeNull();
    expect(readsSince(mark)).toEqual(["list_days_off"]);
  });
});

describe("the class dialogs", () => {
  it("classes placed with a new semester in the add dialog show in the timetable panel, with no read of its own", async () => {
    vi.useFakeTimers({ now: at(2026, 6, 10, 9), toFake: ["Date"] });
    terms = [];
    entries = [];
    shell
      .handle("create_term", ({ term: t }) => {
        terms = [term({ ...t, id: "new-term" })];
        return terms[0];
      })
      .handle("create_timetable_entries", ({ rows, termId, subjectId }) => {
        const made = rows.map((r: { weekday: number; startMinute: number; endMinute: number }, i: number) =>
          entry({ id: `n${i}`, termId, subjectId, subjectName: "Maths", weekday: r.weekday, slotIds: [], startMinute: r.startMinute, endMinute: r.endMinute }),
        );
        entries = [...entries, ...made];
        return { entries: made, sessionCount: 15, firstAt: at(2026, 9, 14, 8, 15), lastAt: at(2026, 12, 21, 10) };
      });
    view = mount(
      <FeedbackProvider>
        <TimetablePanel workspaceId="w" subjects={[maths]} version={0} onAdd={() => {}} onChanged={async () => {}} />
        <AddToTimetableDialog
          workspaceId="w"
          subjects={[maths]}
          fixedSubjectId="mat"
          initialTime={{ weekday: 0, startMinute: 495, endMinute: 600 }}
          timetable={{ terms: [], slots, entries: [], daysOff: days }}
          onClose={() => {}}
          onAdded={() => {}}
        />
      </FeedbackProvider>,
    );
    await settle();
    expect($("[data-timetable-entry]")).toBeNull();
    const mark = ownCalls(shell).length;
    await submit($("[data-study-dialog]")!);
    expect($('[data-term-row="new-term"]')!.textContent).toContain("Autumn 2026");
    expect($('[data-timetable-entry="n0"]')!.textContent).toContain("Maths");
    expect(readsSince(mark)).toEqual(["list_terms", "list_timetable_entries"]);
  });
});

describe("the store", () => {
  it("tells every subscriber of a change, keeps records that came back the same, and lets the newest read of a list win", async () => {
    const store = new ReferenceStore("w");
    const heard: string[] = [];
    store.subscribe(() => heard.push("first"));
    store.subscribe(() => heard.push("second"));
    await store.refresh(["slots"]);
    const held = store.data.slots[0];
    expect(heard).toEqual(["first", "second"]);
    slots = [...slots, period("p2", "Second period", 540, 600)];
    await store.refresh(["slots"]);
    expect(store.data.slots.map((s) => s.name)).toEqual(["First period", "Second period"]);
    expect(store.data.slots[0]).toBe(held);
    await store.refresh(["slots"]);
    expect(heard).toHaveLength(4);

    const older = store.read(["slots"]);
    slots = [period("p3", "Third period", 600, 660)];
    const newer = store.read(["slots"]);
    (await newer)();
    (await older)();
    expect(store.data.slots.map((s) => s.id)).toEqual(["p3"]);
  });

  it("an action that wrote but could not read again hands the read's failure to the caller and answers the write, or fails with it", async () => {
    const store = new ReferenceStore("w");
    shell.handle("list_time_slots", () => Promise.reject({ code: "error.io", message: "the list could not be read" }));
    const failures: unknown[] = [];
    const answer = await store.updateTimeSlot({ id: "p1", name: "Morning", startMinute: 480, endMinute: 540 }, (failure) => failures.push(failure));
    expect(answer).toMatchObject({ name: "Morning" });
    expect(failures).toEqual([{ code: "error.io", message: "the list could not be read" }]);
    shell.handle("delete_time_slot", () => null);
    await expect(store.deleteTimeSlot("p1")).rejects.toEqual({ code: "error.io", message: "the list could not be read" });
  });
});
