// The direct changes of the views on occurrences, their rows, and the grade
// dialog of an exam.
import { act } from "react";
import { toast } from "sonner";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FeedbackProvider } from "@/lib/feedback/feedback";
import type { Recurrence, StudyEvent } from "@/features/study/client";
import { useEventActions } from "@/features/study/event-actions";
import { EventRow } from "@/features/study/event-row";
import { GradeDialog } from "@/features/study/grade-dialog";
import type { EventActions } from "@/features/study/slots";
import { resetAppEventsForTests } from "@/lib/app-events";
import { applyDateTimeSettings } from "@/lib/date-format";
import { i18n } from "@/lib/i18n";
import { FakePlanner } from "@/test-kit/fake-planner";
import { installFakeShell } from "@/test-kit/fake-shell";
import { at, occurrence, ownCalls, subject } from "@/test-kit/study";
import { type Mounted, mount, settle } from "./render";
import { $, answer, button, click, field, question, toasts, type } from "./study-ui";

vi.setConfig({ testTimeout: 30_000 });

let view: Mounted | undefined;
let planner: FakePlanner;
let actions: EventActions;
let changed: number;

beforeEach(async () => {
  await i18n.changeLanguage("en");
  applyDateTimeSettings({ timeFormat: "24h" });
  resetAppEventsForTests();
  planner = new FakePlanner(installFakeShell());
  changed = 0;
});

afterEach(() => {
  toast.dismiss();
  view?.unmount();
  view = undefined;
  applyDateTimeSettings({});
  document.body.innerHTML = "";
});

function Rows({ rows, series }: { rows: StudyEvent[]; series: StudyEvent[] }) {
  actions = useEventActions(async () => {
    changed += 1;
  }, series);
  return (
    <>
      {rows.map((o) => (
        <EventRow key={`${o.id}:${o.startsAt}`} occurrence={o} actions={actions} withDate={false} />
      ))}
    </>
  );
}

async function show(rows: StudyEvent[], series: StudyEvent[] = []) {
  planner.series = structuredClone(series);
  view = mount(
    <FeedbackProvider>
      <Rows rows={rows} series={series} />
    </FeedbackProvider>,
  );
  await settle();
}

const writes = () => ownCalls(planner.shell).filter((c) => !c.cmd.startsWith("list_"));

async function run(work: () => Promise<boolean>): Promise<{ done: () => Promise<boolean> }> {
  let result!: Promise<boolean>;
  act(() => {
    result = work();
  });
  await settle();
  return { done: () => result };
}

const weekly: Recurrence = { freq: "weekly", interval: 1, weekdays: [0], until: at(2026, 12, 14, 23, 59, 59), except: [] };
const lectures = occurrence({ id: "alg", title: "Algebra", eventType: "lecture", subjectId: "m", startsAt: at(2026, 9, 7, 10), endsAt: at(2026, 9, 7, 11), recurrence: weekly });
const session = { ...lectures, startsAt: at(2026, 9, 14, 10), endsAt: at(2026, 9, 14, 11) };
const movedSession = occurrence({
  id: "ex1",
  title: "Algebra",
  eventType: "lecture",
  startsAt: at(2026, 9, 21, 14),
  endsAt: at(2026, 9, 21, 15),
  original_event_id: "alg",
  original_occurrence_start: at(2026, 9, 21, 10),
  occurrence_status: "moved",
});

describe("deleting", () => {
  it("a single exam asks the exam confirmation and never the scope question", async () => {
    const exam = occurrence({ id: "ex", title: "Final", eventType: "exam", startsAt: at(2026, 9, 10, 8) });
    await show([exam], [exam]);
    await click(button("Delete Final"));
    expect(question()?.getAttribute("data-feedback")).toBe("confirm");
    expect(question()?.textContent).toContain("Delete the exam “Final”?");
    await answer("Delete");
    expect(writes().map((c) => [c.cmd, c.args])).toEqual([["delete_event", { eventId: "ex" }]]);
    expect(changed).toBe(1);
  });

  it("one session of a weekly lecture is skipped at its series start with the reason", async () => {
    await show([session], [lectures]);
    const pending = await run(() => actions.remove(session, "Strike"));
    expect(question()?.textContent).toContain("Apply this change to “Algebra” only, or to the entire series?");
    await answer("This session only");
    expect(await pending.done()).toBe(true);
    expect(writes().map((c) => [c.cmd, c.args])).toEqual([["skip_occurrence", { eventId: "alg", occurrenceStart: at(2026, 9, 14, 10), cancellationReason: "Strike" }]]);
  });

  it("a moved session is skipped at its start in the series", async () => {
    await show([movedSession], [lectures]);
    await click(button("Cancel session Algebra"));
    await answer("This session only");
    expect(writes().map((c) => c.args)).toEqual([{ eventId: "ex1", occurrenceStart: at(2026, 9, 21, 10), cancellationReason: null }]);
  });

  it("the whole series is deleted from its own row", async () => {
    await show([movedSession], [lectures]);
    await click(button("Cancel session Algebra"));
    await answer("All sessions in the series");
    expect(writes().map((c) => [c.cmd, c.args])).toEqual([["delete_event", { eventId: "alg" }]]);
  });

  it("dismissing the question changes nothing", async () => {
    await show([session], [lectures]);
    await click(button("Cancel session Algebra"));
    await answer("Cancel");
    expect(writes()).toEqual([]);
    expect(changed).toBe(0);
  });
});

describe("moving", () => {
  it("a moved session moved again for this session only detaches it again from its start in the series", async () => {
    await show([movedSession], [lectures]);
    const pending = await run(() => actions.move(movedSession, at(2026, 9, 21, 16)));
    expect(question()?.textContent).toContain("Move a session");
    await answer("This session only");
    expect(await pending.done()).toBe(true);
    expect(writes().map((c) => [c.cmd, c.args])).toEqual([
      ["detach_occurrence", { eventId: "ex1", occurrenceStart: at(2026, 9, 21, 10), startsAt: at(2026, 9, 21, 16), endsAt: at(2026, 9, 21, 17) }],
    ]);
  });

  it("all sessions, when the series row is not loaded, report it and change nothing", async () => {
    await show([movedSession], []);
    const pending = await run(() => actions.move(movedSession, at(2026, 9, 21, 16)));
    await answer("All sessions in the series");
    expect(await pending.done()).toBe(false);
    expect(writes()).toEqual([]);
    expect(toasts().join(" ")).toContain("Could not move the series: the series is not loaded; refresh and try again");
  });

  it("all sessions move the series with its end and skipped dates", async () => {
    const withSkip = { ...lectures, recurrence: { ...weekly, except: [at(2026, 10, 19, 10)] } };
    await show([session], [withSkip]);
    const pending = await run(() => actions.move(session, at(2026, 9, 14, 11)));
    await answer("All sessions in the series");
    await pending.done();
    expect(writes()[0].args.event).toMatchObject({
      eventId: "alg",
      startsAt: at(2026, 9, 7, 11),
      endsAt: at(2026, 9, 7, 12),
      recurrence: { until: weekly.until! + 3_600_000, except: [at(2026, 10, 19, 11)] },
    });
  });

  it.each([
    ["by 90 minutes makes it a timed event", at(2026, 9, 10, 1, 30), false],
    ["by whole days keeps it all day", at(2026, 9, 12), true],
  ])("an all-day event moved %s", async (_case, to, allDay) => {
    const fair = occurrence({ id: "f", title: "Fair", allDay: true, startsAt: at(2026, 9, 10) });
    await show([fair], [fair]);
    const pending = await run(() => actions.move(fair, to));
    await pending.done();
    expect(question()).toBeNull();
    expect(writes()[0]).toMatchObject({ cmd: "update_event", args: { event: { eventId: "f", startsAt: to, allDay } } });
  });

  it("a move to the same start does nothing", async () => {
    await show([session], [lectures]);
    let result: boolean | undefined;
    await act(async () => {
      result = await actions.move(session, session.startsAt);
    });
    expect(result).toBe(false);
    expect(question()).toBeNull();
  });
});

describe("EventRow", () => {
  it("shows a cancelled session with its time in the series and its reason", async () => {
    const cancelled = { ...movedSession, id: "ex2", occurrence_status: "cancelled" as const, startsAt: at(2026, 9, 28, 10), original_occurrence_start: at(2026, 9, 28, 10), cancellationReason: "Teacher ill" };
    await show([cancelled], [lectures]);
    const row = $("[data-event-row]")!;
    expect(row.textContent).toContain("Cancelled");
    expect(row.textContent).toContain("Reason: Teacher ill");
  });

  it("offers Grade on an ungraded exam and shows Graded on a graded one", async () => {
    const graded = occurrence({ id: "a", title: "Quiz", eventType: "exam", gradeId: "g", startsAt: at(2026, 9, 10, 8) });
    const open = occurrence({ id: "b", title: "Test", eventType: "exam", startsAt: at(2026, 9, 11, 8) });
    const graded_: StudyEvent[] = [];
    view = mount(
      <FeedbackProvider>
        <EventRow occurrence={graded} actions={{ available: false, busy: false, remove: async () => false, move: async () => false }} withDate onGrade={(o) => graded_.push(o)} />
        <EventRow occurrence={open} actions={{ available: false, busy: false, remove: async () => false, move: async () => false }} withDate onGrade={(o) => graded_.push(o)} />
      </FeedbackProvider>,
    );
    await settle();
    const [first, second] = document.querySelectorAll<HTMLElement>("[data-event-row]");
    expect(first.textContent).toContain("Graded");
    expect(first.querySelector("button")).toBeNull();
    await click(button("Grade", second));
    expect(graded_.map((o) => o.id)).toEqual(["b"]);
  });
});

describe("GradeDialog", () => {
  it("for an exam of a subject on /20 starts with Out of 20 and weight 1, and records it with the exam", async () => {
    planner.shell.handle("create_grade", ({ grade }) => ({ id: "new", createdAt: 1, ...grade }));
    let saved = 0;
    let closed = 0;
    view = mount(
      <FeedbackProvider>
        <GradeDialog
          subjects={[subject({ id: "phy", name: "Physics", defaultGradeScale: 20 })]}
          fixedSubjectId="phy"
          eventId="ex"
          occurrenceStart={at(2026, 9, 10, 8)}
          defaultLabel="Midterm"
          onClose={() => (closed += 1)}
          onSaved={async () => {
            saved += 1;
          }}
        />
      </FeedbackProvider>,
    );
    await settle();
    expect([field("Label").value, field("Out of").value, field("Weight").value]).toEqual(["Midterm", "20", "1"]);
    type(field("Value"), "14");
    await click($("[data-study-submit]")!);
    expect(planner.shell.callsOf("create_grade").map((c) => c.args)).toEqual([
      { grade: expect.objectContaining({ subjectId: "phy", label: "Midterm", value: 14, maxValue: 20, weight: 1, eventId: "ex", occurrenceStart: at(2026, 9, 10, 8) }) },
    ]);
    expect([saved, closed]).toEqual([1, 1]);
  });
});
