// The item editor's decisions without its view: which writes each way of
// saving sends, the scope of a session's save, and the form's changes.
import { describe, expect, it } from "vitest";
import type { Recurrence } from "@/features/study/client";
import {
  editorReducer,
  type EditorAction,
  type EditorForm,
  type EditorState,
  formReducer,
  initialEditor,
  initialForm,
  type ItemWrite,
  type Opened,
  type SaveInput,
  saveScope,
  saveWrites,
} from "@/features/study/item-editor-model";
import type { SubtaskLine } from "@/features/study/subtasks";
import type { DocumentDraft } from "@/features/study/task-documents";
import { at, occurrence, task } from "@/test-kit/study";

const HOUR = 3_600_000;
const weekly: Recurrence = { freq: "weekly", interval: 1, weekdays: [0], until: at(2026, 12, 14, 23, 59, 59), except: [at(2026, 10, 19, 10)] };
const series = occurrence({ id: "alg", title: "Algebra", eventType: "lecture", startsAt: at(2026, 9, 7, 10), endsAt: at(2026, 9, 7, 11), recurrence: weekly });
const session = { ...series, startsAt: at(2026, 9, 14, 10), endsAt: at(2026, 9, 14, 11) };
const moved = occurrence({
  id: "ex9",
  title: "Algebra",
  eventType: "lecture",
  startsAt: at(2026, 9, 21, 14),
  endsAt: at(2026, 9, 21, 15),
  original_event_id: "alg",
  original_occurrence_start: at(2026, 9, 21, 10),
  occurrence_status: "moved",
});
const plain = occurrence({ id: "club", title: "Club", startsAt: at(2026, 9, 16, 18), endsAt: at(2026, 9, 16, 19) });
const essay = task({ id: "essay", title: "Essay", marker: "bullet" });

const formOf = (opened: Opened, change: Partial<EditorForm> = {}): EditorForm => {
  const target = opened.task ? { mode: "task" as const, task: opened.task } : opened.event ? { mode: "event" as const, event: opened.event } : { mode: "new" as const, nature: "event" as const, at: at(2026, 9, 16, 18) };
  return { ...initialForm(target, at(2026, 9, 1, 8), [], 20), ...change };
};

function input(opened: Opened, change: Partial<SaveInput> = {}, form: Partial<EditorForm> = {}): SaveInput {
  return {
    workspaceId: "w",
    form: formOf(opened, form),
    opened,
    savedTask: null,
    savedRow: null,
    scope: null,
    series: [series],
    grade: null,
    reminders: [],
    remindAt: null,
    taskSubjectId: null,
    writeSubtasks: false,
    subtasks: [],
    ...change,
  };
}

const none: Opened = { task: null, event: null };
const target = (w: ItemWrite): string => {
  switch (w.command) {
    case "create_assignment":
    case "create_event":
      return "new";
    case "update_assignment":
      return w.update.assignmentId;
    case "set_assignment_tags":
    case "write_subtasks":
      return w.assignmentId;
    case "convert_event_to_assignment":
      return w.eventId;
    case "update_event":
      return w.event.eventId;
    case "set_event_tags":
      return w.eventId;
    case "convert_assignment_to_event":
      return w.assignmentId;
    case "update_occurrence":
      return w.change.event.eventId;
  }
};

describe("the writes of a save", () => {
  const exceptionRow = { ...moved, id: "ex10", original_occurrence_start: at(2026, 9, 14, 10) };
  it.each([
    ["a stored task with its outline", input({ task: essay, event: null }, { writeSubtasks: true }), "task updated", ["update_assignment essay", "set_assignment_tags essay", "write_subtasks essay"]],
    ["a task this editor made, retried", input(none, { savedTask: essay, writeSubtasks: true }, { nature: "task" }), "task updated", ["update_assignment essay", "set_assignment_tags essay"]],
    ["an event turned into a task", input({ task: null, event: plain }, {}, { nature: "task" }), "event converted to a task", ["convert_event_to_assignment club"]],
    ["a new task", input(none, {}, { nature: "task", title: "Read" }), "task created", ["create_assignment new"]],
    ["a session saved alone before, retried", input({ task: null, event: session }, { savedRow: exceptionRow, scope: "one" }), "exception row again", ["update_occurrence ex10"]],
    ["a new event saved before, retried", input(none, { savedRow: plain }), "saved row again", ["update_event club", "set_event_tags club"]],
    ["a task turned into an event", input({ task: essay, event: null }, {}, { nature: "event", at: at(2026, 9, 16, 18) }), "task converted to an event", ["convert_assignment_to_event essay"]],
    ["a session for the whole series", input({ task: null, event: session }, { scope: "all" }), "whole series", ["update_event alg", "set_event_tags alg"]],
    ["a moved session for the whole series", input({ task: null, event: moved }, { scope: "all" }), "whole series", ["update_event alg", "set_event_tags alg"]],
    ["a moved session alone", input({ task: null, event: moved }, { scope: "one" }), "one session", ["update_occurrence ex9"]],
    ["a plain event", input({ task: null, event: plain }), "event updated", ["update_event club", "set_event_tags club"]],
    ["a new event", input(none), "event created", ["create_event new"]],
  ])("%s", (_case, given, way, writes) => {
    const plan = saveWrites(given);
    expect(plan).toMatchObject({ way });
    if ("error" in plan) return;
    expect(plan.writes.map((w) => `${w.command} ${target(w)}`)).toEqual(writes);
    expect(plan.clearRule).toBe(way === "one session");
  });

  it("keep for a retry what a create, a conversion or a session saved alone answers, and nothing a series or plain update answers", () => {
    const kept = (given: SaveInput) => {
      const plan = saveWrites(given);
      return "error" in plan ? null : plan.writes.map((w) => ("keep" in w ? (w.keep ?? "-") : "-"));
    };
    expect(kept(input(none))).toEqual(["row"]);
    expect(kept(input(none, {}, { nature: "task", title: "Read" }))).toEqual(["task"]);
    expect(kept(input({ task: null, event: moved }, { scope: "one" }))).toEqual(["row"]);
    expect(kept(input({ task: null, event: session }, { scope: "all" }))).toEqual(["-", "-"]);
    expect(kept(input({ task: null, event: plain }))).toEqual(["-", "-"]);
  });

  it("move the whole series by the session's shift: its start, until and skipped dates, with the edited length and reminder lead", () => {
    const given = input({ task: null, event: session }, { scope: "all", remindAt: at(2026, 9, 14, 10, 30) }, { at: at(2026, 9, 14, 11), endsAt: at(2026, 9, 14, 13) });
    const plan = saveWrites(given);
    if ("error" in plan) throw new Error(plan.error);
    expect(plan.writes[0]).toMatchObject({
      command: "update_event",
      event: {
        eventId: "alg",
        startsAt: at(2026, 9, 7, 11),
        endsAt: at(2026, 9, 7, 13),
        remindAt: at(2026, 9, 7, 10, 30),
        recurrence: { ...weekly, until: weekly.until! + HOUR, except: [at(2026, 10, 19, 11)] },
      },
    });
  });

  it("keep the series' own rule when a moved session is saved for the whole series", () => {
    const plan = saveWrites(input({ task: null, event: moved }, { scope: "all" }, { recurrence: null }));
    if ("error" in plan) throw new Error(plan.error);
    expect(plan.writes[0]).toMatchObject({ event: { eventId: "alg", startsAt: at(2026, 9, 7, 10), recurrence: weekly } });
  });

  it("refuse the whole series when it is not loaded", () => {
    expect(saveWrites(input({ task: null, event: moved }, { scope: "all", series: [] }))).toEqual({ error: "item.errors.seriesNotLoaded" });
  });

  it("send a session alone without a rule, on its series start, with the trimmed reason", () => {
    const plan = saveWrites(input({ task: null, event: moved }, { scope: "one", reminders: undefined }, { cancellationReason: "  Strike " }));
    if ("error" in plan) throw new Error(plan.error);
    expect(plan.writes).toEqual([
      {
        command: "update_occurrence",
        change: { event: expect.objectContaining({ eventId: "ex9", recurrence: null }), occurrenceStart: at(2026, 9, 21, 10), tagIds: [], reminders: undefined, cancellationReason: "Strike" },
        keep: "row",
      },
    ]);
  });

  it("give a stored task its own marker and a new one a checkbox and the note page asked for", () => {
    const stored = saveWrites(input({ task: essay, event: null }));
    const fresh = saveWrites(input(none, {}, { nature: "task", title: "Read", withPage: true }));
    if ("error" in stored || "error" in fresh) throw new Error("refused");
    expect(stored.writes[0]).toMatchObject({ update: { marker: "bullet" } });
    expect(fresh.writes[0]).toMatchObject({ assignment: { marker: "checkbox", withPage: true } });
  });
});

describe("the scope of an event's save", () => {
  const cancelled = { ...moved, occurrence_status: "cancelled" as const };
  it.each([
    ["a plain event", { task: null, event: plain }, {}, null, null, null],
    ["a task", { task: essay, event: null }, { nature: "task" as const }, null, null, null],
    ["a session", { task: null, event: session }, {}, null, null, "ask"],
    ["a moved session", { task: null, event: moved }, {}, null, null, "ask"],
    ["a cancelled session", { task: null, event: cancelled }, {}, null, null, "one"],
    ["the series itself with its rule", { task: null, event: series }, {}, null, null, "ask"],
    ["the series itself with a changed rule", { task: null, event: series }, { recurrence: { ...weekly, interval: 2 } }, null, null, "all"],
    ["a retry of a series save", { task: null, event: session }, {}, null, "all" as const, "all"],
    ["a session this editor saved already", { task: null, event: session }, {}, moved, "one" as const, null],
  ])("%s", (_case, opened, form, savedRow, remembered, scope) => {
    expect(saveScope(formOf(opened, form), opened, savedRow, remembered)).toBe(scope);
  });
});

describe("the form's changes", () => {
  const form = formOf({ task: null, event: session });
  it.each([
    ["clearing the rule", { type: "ruleCleared" as const }, { recurrence: null }],
    ["a new default scale over the old default", { type: "defaultScale" as const, before: "20", after: "10" }, { gradeMax: "10" }],
    ["a new default scale over a typed scale", { type: "defaultScale" as const, before: "15", after: "10" }, { gradeMax: "20" }],
    ["a new start", { type: "start" as const, at: session.startsAt + HOUR }, { at: session.startsAt + HOUR, endsAt: session.endsAt! + HOUR }],
    ["a typed title", { type: "edit" as const, change: { title: "Algebra II" } }, { title: "Algebra II" }],
  ])("%s", (_case, action, changed) => {
    expect(formReducer(form, action)).toEqual({ ...form, ...changed });
  });
});

describe("the editor's other changes", () => {
  const line = (key: string, title: string, stored = true): SubtaskLine => ({ key, title, level: 1, stored: stored ? task({ id: key, title }) : null, done: false });
  const a = line("a", "Read");
  const b = line("b", "Write");
  const typed = line("c", "Draft", false);
  const draft: DocumentDraft = { key: "d1", pageId: "p1", title: "Notes", pdfPageIndex: null, expectedHash: null };
  const start = initialEditor(formOf({ task: essay, event: null }), [a]);
  const edited = { ...start, lines: [{ ...a, title: "Read twice" }] };
  it.each<[string, EditorState, EditorAction, Partial<EditorState>]>([
    ["an edited outline", start, { type: "lines", lines: [a, typed] }, { lines: [a, typed] }],
    ["a typed bottom line", start, { type: "bottomText", text: "Draft" }, { bottomText: "Draft" }],
    ["a stored outline changed elsewhere over untouched lines", start, { type: "treeLines", fresh: [a, b] }, { storedLines: [a, b], lines: [a, b] }],
    ["a stored outline changed elsewhere over edited lines", edited, { type: "treeLines", fresh: [a, b] }, { storedLines: [a, b], lines: edited.lines }],
    ["the same stored outline again", edited, { type: "treeLines", fresh: [{ ...a }] }, {}],
    ["the typed line joining the outline being written", { ...start, bottomText: "Draft" }, { type: "outlineSending", lines: [a, typed] }, { lines: [a, typed], bottomText: "" }],
    ["an outline written", start, { type: "outlineStored", stored: [a, b], lines: [a, b] }, { storedLines: [a, b], lines: [a, b] }],
    ["an outline written in part", start, { type: "outlineStored", stored: [a], lines: [a, typed] }, { storedLines: [a], lines: [a, typed] }],
    ["a document draft added", start, { type: "drafts", drafts: [draft] }, { drafts: [draft] }],
    ["the documents busy", start, { type: "docsBusy", busy: true }, { docsBusy: true }],
    ["an error shown", start, { type: "error", message: "Title needed" }, { error: "Title needed" }],
    ["an error cleared", { ...start, error: "Title needed" }, { type: "error", message: null }, { error: null }],
    ["the grade dialog opened", start, { type: "gradeDialog", open: true }, { gradeDialog: true }],
    ["the grade dialog closed", { ...start, gradeDialog: true }, { type: "gradeDialog", open: false }, { gradeDialog: false }],
    ["a form change", start, { type: "edit", change: { title: "Essay II" } }, { form: { ...start.form, title: "Essay II" } }],
  ])("%s", (_case, state, action, changed) => {
    const next = editorReducer(state, action);
    expect(next).toEqual({ ...state, ...changed });
    if (Object.keys(changed).length === 0) expect(next).toBe(state);
  });

  it("start with the stored outline as the lines, nothing typed, no drafts, error or dialog", () => {
    expect(start).toEqual({ form: start.form, storedLines: [a], lines: [a], bottomText: "", drafts: [], docsBusy: false, error: null, gradeDialog: false });
    expect(start.lines).toBe(start.storedLines);
  });

  it("keep the state when a form change leaves the form as it was", () => {
    const once = { ...start, form: { ...start.form, recurrence: null } };
    expect(editorReducer(once, { type: "ruleCleared" })).toBe(once);
  });
});
