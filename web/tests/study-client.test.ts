import { afterEach, describe, expect, it } from "vitest";
import * as study from "@/features/study/client";
import { resetAppEventsForTests } from "@/lib/app-events";
import { pendingWriteCount } from "@/lib/pending-writes";
import { installFakeShell } from "@/test-kit/fake-shell";
import { at, occurrence, ownCalls, term } from "@/test-kit/study";

afterEach(() => resetAppEventsForTests());

const update: study.EventUpdate = {
  eventId: "e",
  subjectId: null,
  title: "Lab",
  eventType: "other",
  startsAt: 10,
  endsAt: null,
  allDay: false,
  location: null,
  notes: null,
  remindAt: null,
  recurrence: null,
};

// Each operation, the command it sends and the whole argument object, with
// the defaults filled in.
const calls: [string, () => Promise<unknown>, string, Record<string, unknown>, boolean][] = [
  ["listSubjects", () => study.listSubjects("w"), "list_subjects", { workspaceId: "w" }, false],
  [
    "createSubject",
    () => study.createSubject({ workspaceId: "w", name: "Maths", coefficient: 2 }),
    "create_subject",
    { subject: { workspaceId: "w", name: "Maths", code: null, teacher: null, coefficient: 2, targetGrade: null, color: 0, defaultGradeScale: null } },
    true,
  ],
  [
    "updateSubject",
    () => study.updateSubject({ subjectId: "s", name: "Maths", coefficient: 1, defaultGradeScale: 20 }),
    "update_subject",
    { subject: { subjectId: "s", name: "Maths", code: null, teacher: null, coefficient: 1, targetGrade: null, color: 0, defaultGradeScale: 20 } },
    true,
  ],
  ["deleteSubject", () => study.deleteSubject("s"), "delete_subject", { subjectId: "s", withFolder: false }, true],
  ["listStudyTags", () => study.listStudyTags("w"), "list_study_tags", { workspaceId: "w" }, false],
  ["createStudyTag", () => study.createStudyTag("w", "Lab"), "create_study_tag", { workspaceId: "w", name: "Lab", color: 0 }, true],
  ["deleteStudyTag", () => study.deleteStudyTag("t"), "delete_study_tag", { tagId: "t" }, true],
  ["listTimeSlots", () => study.listTimeSlots("w"), "list_time_slots", { workspaceId: "w" }, false],
  [
    "createTimeSlot",
    () => study.createTimeSlot({ workspaceId: "w", name: "M1", startMinute: 480, endMinute: 535 }),
    "create_time_slot",
    { slot: { workspaceId: "w", name: "M1", startMinute: 480, endMinute: 535 } },
    true,
  ],
  [
    "updateTimeSlot",
    () => study.updateTimeSlot({ id: "x", name: "M1", startMinute: 480, endMinute: 1440 }),
    "update_time_slot",
    { slot: { id: "x", name: "M1", startMinute: 480, endMinute: 1440 } },
    true,
  ],
  ["deleteTimeSlot", () => study.deleteTimeSlot("x"), "delete_time_slot", { id: "x" }, true],
  ["listDaysOff", () => study.listDaysOff("w"), "list_days_off", { workspaceId: "w" }, false],
  [
    "createDayOff",
    () => study.createDayOff({ workspaceId: "w", name: "Break", startsOn: 1, endsOn: 2 }),
    "create_day_off",
    { dayOff: { workspaceId: "w", name: "Break", startsOn: 1, endsOn: 2 } },
    true,
  ],
  ["updateDayOff", () => study.updateDayOff({ id: "d", name: "Break", startsOn: 1, endsOn: 2 }), "update_day_off", { dayOff: { id: "d", name: "Break", startsOn: 1, endsOn: 2 } }, true],
  ["deleteDayOff", () => study.deleteDayOff("d"), "delete_day_off", { id: "d" }, true],
  ["listCalendarSources", () => study.listCalendarSources("w"), "list_calendar_sources", { workspaceId: "w" }, false],
  [
    "importCalendarSource",
    () => study.importCalendarSource({ workspaceId: "w", name: "School", location: "HTTPS://example.org/a.ics" }),
    "import_calendar_source",
    { overwriteLocal: false, workspaceId: "w", name: "School", location: "https://example.org/a.ics", subjectId: null },
    true,
  ],
  ["refreshCalendarSource", () => study.refreshCalendarSource("c"), "refresh_calendar_source", { sourceId: "c", overwriteLocal: false }, true],
  ["deleteCalendarSource", () => study.deleteCalendarSource("c"), "delete_calendar_source", { sourceId: "c" }, true],
  ["listTerms", () => study.listTerms("w"), "list_terms", { workspaceId: "w" }, false],
  [
    "createTerm",
    () => study.createTerm({ workspaceId: "w", name: "Autumn", startsOn: 1, endsOn: 2, alternatesWeeks: true, weekAOffset: 1, copyFromTermId: null }),
    "create_term",
    { term: { workspaceId: "w", name: "Autumn", startsOn: 1, endsOn: 2, alternatesWeeks: true, weekAOffset: 1, copyFromTermId: null } },
    true,
  ],
  [
    "updateTerm",
    () => study.updateTerm({ id: "t", name: "Autumn", startsOn: 1, endsOn: 2, alternatesWeeks: false, weekAOffset: 0 }),
    "update_term",
    { term: { id: "t", name: "Autumn", startsOn: 1, endsOn: 2, alternatesWeeks: false, weekAOffset: 0 } },
    true,
  ],
  ["deleteTerm", () => study.deleteTerm("t"), "delete_term", { id: "t" }, true],
  ["listTimetableEntries", () => study.listTimetableEntries("w"), "list_timetable_entries", { workspaceId: "w" }, false],
  [
    "updateTimetableEntry",
    () => study.updateTimetableEntry({ id: "e", termId: "t", subjectId: "s", weekday: 1, slotIds: ["x"], weekParity: "A" }),
    "update_timetable_entry",
    { entry: { id: "e", termId: "t", subjectId: "s", weekday: 1, slotIds: ["x"], weekParity: "A" } },
    true,
  ],
  ["deleteTimetableEntry", () => study.deleteTimetableEntry("e"), "delete_timetable_entry", { id: "e" }, true],
  [
    "createTimetableEntries",
    () => study.createTimetableEntries("s", "t", [{ weekday: 0, startMinute: 480, endMinute: 600, weekParity: null }]),
    "create_timetable_entries",
    { subjectId: "s", termId: "t", rows: [{ weekday: 0, startMinute: 480, endMinute: 600, weekParity: null }] },
    true,
  ],
  ["getGrade", () => study.getGrade("g"), "get_grade", { gradeId: "g" }, false],
  ["listGrades", () => study.listGrades("s"), "list_grades", { subjectId: "s" }, false],
  [
    "createGrade",
    () => study.createGrade({ subjectId: "s", label: "Quiz", value: 4, maxValue: 6, weight: 1 }),
    "create_grade",
    { grade: { subjectId: "s", label: "Quiz", value: 4, maxValue: 6, weight: 1, gradedOn: null, comment: null, eventId: null, occurrenceStart: null } },
    true,
  ],
  [
    "updateGrade",
    () => study.updateGrade({ gradeId: "g", label: "Quiz", value: 5, maxValue: 6, weight: 1, gradedOn: null, comment: null }),
    "update_grade",
    { grade: { gradeId: "g", label: "Quiz", value: 5, maxValue: 6, weight: 1, gradedOn: null, comment: null } },
    true,
  ],
  ["deleteGrade", () => study.deleteGrade("g"), "delete_grade", { gradeId: "g" }, true],
  [
    "restoreGrade",
    () => study.restoreGrade({ id: "g", subjectId: "s", label: "Quiz", value: 4, maxValue: 6, weight: 1, createdAt: 1, comment: null, eventId: null, gradedOn: null }),
    "restore_grade",
    { grade: { id: "g", subjectId: "s", label: "Quiz", value: 4, maxValue: 6, weight: 1, createdAt: 1, comment: null, eventId: null, gradedOn: null } },
    true,
  ],
  ["listAssignments", () => study.listAssignments("w"), "list_assignments", { workspaceId: "w" }, false],
  ["listItemReminders", () => study.listItemReminders("event", "e"), "list_item_reminders", { itemKind: "event", itemId: "e" }, false],
  [
    "createAssignment",
    () => study.createAssignment({ workspaceId: "w", title: "Essay" }),
    "create_assignment",
    {
      assignment: {
        workspaceId: "w",
        subjectId: null,
        parentId: null,
        title: "Essay",
        description: null,
        kind: "task",
        marker: "checkbox",
        dueAt: null,
        allDay: false,
        remindAt: null,
        priority: 2,
        tagIds: [],
        withPage: false,
        subtasks: [],
      },
    },
    true,
  ],
  [
    "updateAssignment",
    () => study.updateAssignment({ assignmentId: "a", title: "Essay", marker: "bullet" }),
    "update_assignment",
    {
      assignment: { assignmentId: "a", subjectId: null, title: "Essay", description: null, kind: "task", marker: "bullet", dueAt: null, allDay: false, remindAt: null, priority: 2 },
    },
    true,
  ],
  ["setAssignmentTags", () => study.setAssignmentTags("a", ["t"]), "set_assignment_tags", { assignmentId: "a", tagIds: ["t"] }, true],
  ["setAssignmentStatus", () => study.setAssignmentStatus("a", "done"), "set_assignment_status", { assignmentId: "a", status: "done" }, true],
  ["deleteAssignment", () => study.deleteAssignment("a"), "delete_assignment", { assignmentId: "a" }, true],
  ["moveAssignment", () => study.moveAssignment("a", "up"), "move_assignment", { assignmentId: "a", direction: "up" }, true],
  ["setAssignmentParent", () => study.setAssignmentParent("a", null), "set_assignment_parent", { assignmentId: "a", parentId: null }, true],
  ["placeAssignment", () => study.placeAssignment("a", "p", null), "place_assignment", { assignmentId: "a", parentId: "p", beforeId: null }, true],
  ["listEvents", () => study.listEvents("w"), "list_events", { workspaceId: "w", fromMs: null, toMs: null }, false],
  [
    "createEvent",
    () => study.createEvent({ workspaceId: "w", title: "Lab", eventType: "other", startsAt: 10 }),
    "create_event",
    {
      event: {
        workspaceId: "w",
        subjectId: null,
        assignmentId: null,
        title: "Lab",
        eventType: "other",
        startsAt: 10,
        endsAt: null,
        allDay: false,
        location: null,
        notes: null,
        remindAt: null,
        recurrence: null,
        tagIds: [],
        grade: null,
      },
    },
    true,
  ],
  ["updateEvent", () => study.updateEvent(update), "update_event", { event: update }, true],
  [
    "convertAssignmentToEvent",
    () => study.convertAssignmentToEvent("a", { workspaceId: "w", title: "Lab", eventType: "exam", startsAt: 10, allDay: true }),
    "convert_assignment_to_event",
    {
      assignmentId: "a",
      event: {
        workspaceId: "w",
        subjectId: null,
        assignmentId: null,
        title: "Lab",
        eventType: "exam",
        startsAt: 10,
        endsAt: null,
        allDay: true,
        location: null,
        notes: null,
        remindAt: null,
        recurrence: null,
        tagIds: [],
        grade: null,
      },
    },
    true,
  ],
  [
    "convertEventToAssignment",
    () => study.convertEventToAssignment("e", { workspaceId: "w", title: "Lab", dueAt: 10 }),
    "convert_event_to_assignment",
    {
      eventId: "e",
      assignment: {
        workspaceId: "w",
        subjectId: null,
        parentId: null,
        title: "Lab",
        description: null,
        kind: "task",
        marker: "checkbox",
        dueAt: 10,
        allDay: false,
        remindAt: null,
        priority: 2,
        tagIds: [],
        withPage: false,
        subtasks: [],
      },
    },
    true,
  ],
  [
    "updateOccurrence",
    () => study.updateOccurrence({ event: update, occurrenceStart: 5, tagIds: [] }),
    "update_occurrence",
    { event: update, occurrenceStart: 5, tagIds: [], cancellationReason: null, cancellationReasonProvided: false },
    true,
  ],
  ["listEventOccurrences", () => study.listEventOccurrences("w", 1, 2), "list_event_occurrences", { workspaceId: "w", fromMs: 1, toMs: 2 }, false],
  ["skipOccurrence", () => study.skipOccurrence("e", 5), "skip_occurrence", { eventId: "e", occurrenceStart: 5, cancellationReason: null }, true],
  ["detachOccurrence", () => study.detachOccurrence("e", 5, 6, null), "detach_occurrence", { eventId: "e", occurrenceStart: 5, startsAt: 6, endsAt: null }, true],
  ["setEventTags", () => study.setEventTags("e", []), "set_event_tags", { eventId: "e", tagIds: [] }, true],
  ["deleteEvent", () => study.deleteEvent("e"), "delete_event", { eventId: "e" }, true],
  ["getStudyDashboard", () => study.getStudyDashboard("w"), "get_study_dashboard", { workspaceId: "w" }, false],
  ["listTaskDocumentLinks", () => study.listTaskDocumentLinks({}), "list_task_document_links", { assignmentId: null, pageId: null }, false],
  [
    "linkTaskDocument",
    () => study.linkTaskDocument({ assignmentId: "a", pageId: "p" }),
    "link_task_document",
    { link: { assignmentId: "a", pageId: "p", pdfPageIndex: null, rect: null, expectedHash: null } },
    true,
  ],
  ["importTaskDocument", () => study.importTaskDocument("a"), "import_task_document", { assignmentId: "a", sourcePath: null }, true],
  ["unlinkTaskDocument", () => study.unlinkTaskDocument("l"), "unlink_task_document", { linkId: "l" }, true],
  ["openTaskDocumentFile", () => study.openTaskDocumentFile("l"), "open_task_document_file", { linkId: "l", confirmation: null }, false],
];

describe("the study client layer", () => {
  it.each(calls)("%s sends its command with the defaults filled in", async (_name, call, cmd, args, isWrite) => {
    let release!: () => void;
    const shell = installFakeShell().handle(cmd, () => new Promise<null>((r) => (release = () => r(null))));
    const before = pendingWriteCount();
    const done = call();
    await Promise.resolve();
    expect(pendingWriteCount() - before).toBe(isWrite ? 1 : 0);
    release();
    await done;
    expect(pendingWriteCount()).toBe(before);
    expect(ownCalls(shell).map((c) => [c.cmd, c.args])).toEqual([[cmd, args]]);
  });

  it("sends reminders only when the caller gives a list", async () => {
    const shell = installFakeShell();
    for (const cmd of ["create_assignment", "update_assignment", "create_event", "update_event"]) shell.handle(cmd, () => null);
    const reminders: study.ReminderInput[] = [{ offsetMinutes: 30, offsetUnit: "minutes" }];
    await study.createAssignment({ workspaceId: "w", title: "a" });
    await study.createAssignment({ workspaceId: "w", title: "a" }, reminders);
    await study.updateAssignment({ assignmentId: "a", title: "a" }, []);
    await study.createEvent({ workspaceId: "w", title: "e", eventType: "exam", startsAt: 1 }, reminders);
    await study.updateEvent(update);
    expect(ownCalls(shell).map((c) => c.args.reminders)).toEqual([undefined, reminders, [], reminders, undefined]);
    expect(ownCalls(shell).map((c) => "reminders" in c.args)).toEqual([false, true, true, true, false]);
  });

  it.each([
    ["no reason key", {}, null, false],
    ["an explicit null reason", { cancellationReason: null }, null, true],
    ["a reason", { cancellationReason: "Strike" }, "Strike", true],
  ])("update_occurrence with %s", async (_case, extra, reason, provided) => {
    const shell = installFakeShell().handle("update_occurrence", () => null);
    await study.updateOccurrence({ event: update, occurrenceStart: 5, tagIds: [], ...extra });
    expect(ownCalls(shell)[0].args).toMatchObject({ cancellationReason: reason, cancellationReasonProvided: provided });
  });

  it("answers nothing for update_subject and update_assignment whatever the native side sends", async () => {
    installFakeShell()
      .handle("update_subject", () => ({ id: "s" }))
      .handle("update_assignment", () => null);
    await expect(study.updateSubject({ subjectId: "s", name: "x", coefficient: 1 })).resolves.toBeUndefined();
    await expect(study.updateAssignment({ assignmentId: "a", title: "x" })).resolves.toBeUndefined();
  });

  it("passes the native failure on unchanged", async () => {
    const failure = { code: "error.unknown.assignment", message: "unknown assignment: a" };
    installFakeShell().handle("delete_assignment", () => Promise.reject(failure));
    await expect(study.deleteAssignment("a")).rejects.toBe(failure);
  });
});

describe("onStudyChanged", () => {
  it("follows the native event inside the program and stops when unsubscribed", async () => {
    const shell = installFakeShell();
    let heard = 0;
    const stop = study.onStudyChanged(() => heard++);
    await Promise.resolve();
    shell.emitNative("quorvane://study-changed", null);
    stop();
    shell.emitNative("quorvane://study-changed", null);
    expect(heard).toBe(1);
  });

  it("never calls its handler outside the program's web view", () => {
    let heard = 0;
    const stop = study.onStudyChanged(() => heard++);
    window.dispatchEvent(new CustomEvent("quorvane:study-changed"));
    stop();
    expect(heard).toBe(0);
  });
});

describe("currentTerm", () => {
  const now = at(2026, 3, 1);
  it.each([
    ["the last started term", [term({ id: "a", startsOn: at(2025, 9, 1) }), term({ id: "b", startsOn: at(2026, 2, 1) }), term({ id: "c", startsOn: at(2026, 9, 1) })], "b"],
    ["the first term when all start later", [term({ id: "a", startsOn: at(2026, 9, 1) }), term({ id: "b", startsOn: at(2027, 2, 1) })], "a"],
    ["a started term, skipping terms without a first day", [term({ id: "a" }), term({ id: "b", startsOn: at(2026, 1, 5) }), term({ id: "c" })], "b"],
    ["the first term when none has a first day", [term({ id: "a" }), term({ id: "b" })], "a"],
    ["none for no term", [], undefined],
  ])("gives %s", (_case, terms, id) => {
    expect(study.currentTerm(terms, now)?.id).toBe(id);
  });
});

describe("moving an event in time", () => {
  it.each([
    ["by 90 minutes makes an all-day event timed", 90 * 60_000, false],
    ["by whole days keeps it all-day", 0, true],
  ])("%s", (_case, shift, allDay) => {
    const start = at(2026, 5, 4);
    const d = shift || study.addDays(start, 2) - start;
    const e = occurrence({ id: "e", startsAt: start, endsAt: study.addDays(start, 1), allDay: true, remindAt: start - 3_600_000, recurrence: { freq: "weekly", interval: 1, weekdays: [0], until: at(2026, 6, 1), except: [at(2026, 5, 11)] } });
    const u = study.shiftedEventUpdate(e, d);
    expect(u).toMatchObject({ eventId: "e", startsAt: start + d, endsAt: study.addDays(start, 1) + d, remindAt: start - 3_600_000 + d, allDay });
    expect(u.recurrence).toEqual({ freq: "weekly", interval: 1, weekdays: [0], until: at(2026, 6, 1) + d, except: [at(2026, 5, 11) + d] });
  });
});

describe("a reload that brings records already held", () => {
  const task = (id: string, title: string, tags: string[] = []) => ({ id, title, tags: tags.map((t) => ({ id: t, name: t })) });
  const copy = <T>(x: T): T => JSON.parse(JSON.stringify(x)) as T;

  it("gives back what is held when nothing changed", () => {
    const held = { list: [task("a", "A", ["x"]), task("b", "B")], count: 2 };
    expect(study.unlessSame(held, copy(held))).toBe(held);
  });

  it.each([
    ["one record renamed", (l: ReturnType<typeof task>[]) => l.map((t) => (t.id === "b" ? { ...t, title: "B2" } : t)), ["a", "c"], ["b"]],
    ["a record removed", (l: ReturnType<typeof task>[]) => l.filter((t) => t.id !== "a"), ["b", "c"], []],
    ["a record added in front", (l: ReturnType<typeof task>[]) => [task("n", "N"), ...l], ["a", "b", "c"], ["n"]],
    ["the list turned round", (l: ReturnType<typeof task>[]) => [...l].reverse(), ["a", "b", "c"], []],
  ])("keeps every record held after %s, and takes the new ones", (_case, change, kept, fresh) => {
    const held = [task("a", "A", ["x"]), task("b", "B", ["y"]), task("c", "C")];
    const next = copy(change(held));
    const out = study.unlessSame(held, next);
    expect(out).toEqual(next);
    expect(out).not.toBe(held);
    for (const id of kept) expect(out.find((t) => t.id === id)).toBe(held.find((t) => t.id === id));
    for (const id of fresh) expect(held).not.toContain(out.find((t) => t.id === id));
  });

  it("keeps the unchanged parts of a changed record, and tells occurrences of one series apart by their start", () => {
    const held = [
      { id: "s", startsAt: 1, title: "L", tags: [{ id: "x" }] },
      { id: "s", startsAt: 2, title: "L", tags: [{ id: "x" }] },
    ];
    const next = copy([held[1], { ...held[0], title: "L2" }]);
    const out = study.unlessSame(held, next);
    expect(out).toEqual(next);
    expect(out[0]).toBe(held[1]);
    expect(out[1]).not.toBe(held[0]);
    expect(out[1].tags).toBe(held[0].tags);
  });
});
