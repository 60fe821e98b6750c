// The quick-add line, read against a given now and selected day.
import { describe, expect, it } from "vitest";
import { parseQuickAdd, readTime, readTimeRange } from "@/features/study/quick-add";
import { at, subject } from "@/test-kit/study";

// Wednesday 11 March 2026, 15:00.
const now = at(2026, 3, 11, 15, 0);
const subjects = [subject({ id: "phys", name: "Physique" }), subject({ id: "math", name: "Math" }), subject({ id: "eco", name: "École" })];

describe("parseQuickAdd", () => {
  it.each([
    ["Revise maths tomorrow", {}, { nature: "task", title: "Revise maths", dueAt: at(2026, 3, 12), allDay: true }],
    ["Physics lecture mon 10-12", {}, { nature: "event", title: "Physics lecture", eventType: "lecture", startsAt: at(2026, 3, 16, 10), endsAt: at(2026, 3, 16, 12) }],
    ["Physics lecture wed 10-12", {}, { nature: "event", title: "Physics lecture", eventType: "lecture", startsAt: at(2026, 3, 11, 10), endsAt: at(2026, 3, 11, 12) }],
    ["Partiel d'analyse vendredi 8h-10h", {}, { nature: "event", title: "Partiel d'analyse", eventType: "exam", startsAt: at(2026, 3, 13, 8), endsAt: at(2026, 3, 13, 10) }],
    ["Rendu après-demain", {}, { nature: "task", title: "Rendu", dueAt: at(2026, 3, 13), allDay: true }],
    ["Rendu apres-demain", {}, { nature: "task", title: "Rendu", dueAt: at(2026, 3, 13), allDay: true }],
    ["Rendu aujourd'hui", {}, { nature: "task", title: "Rendu", dueAt: at(2026, 3, 11), allDay: true }],
    ["Call 14", {}, { nature: "task", title: "Call 14", allDay: false }],
    ["Call 16h", {}, { nature: "task", title: "Call", dueAt: at(2026, 3, 11, 16), allDay: false }],
    ["Call 14h", {}, { nature: "task", title: "Call", dueAt: at(2026, 3, 12, 14), allDay: false }],
    ["Call 14h", { day: at(2026, 3, 11) }, { nature: "task", title: "Call", dueAt: at(2026, 3, 11, 14), allDay: false }],
    ["Call 9am", { day: at(2026, 3, 20) }, { nature: "task", title: "Call", dueAt: at(2026, 3, 20, 9), allDay: false }],
    ["Call 14:", { day: at(2026, 3, 20) }, { nature: "task", title: "Call", dueAt: at(2026, 3, 20, 14), allDay: false }],
    ["#phys lab report", {}, { nature: "task", title: "lab report", subjectId: "phys", allDay: false }],
    ["#maths homework", {}, { nature: "task", title: "homework", subjectId: "math", allDay: false }],
    ["#ecole visit", {}, { nature: "task", title: "visit", subjectId: "eco", allDay: false }],
    ["#x notes", {}, { nature: "task", title: "#x notes", allDay: false }],
    ["#phys #math both", {}, { nature: "task", title: "#math both", subjectId: "phys", allDay: false }],
    ["31/2 essay", {}, { nature: "task", title: "31/2 essay", allDay: false }],
    ["1/1 essay", {}, { nature: "task", title: "essay", dueAt: at(2027, 1, 1), allDay: true }],
    ["15/03/26 essay", {}, { nature: "task", title: "essay", dueAt: at(2026, 3, 15), allDay: true }],
    ["essay 15/03/2027", {}, { nature: "task", title: "essay", dueAt: at(2027, 3, 15), allDay: true }],
    ["sat exam prep", {}, { nature: "task", title: "sat exam prep", allDay: false }],
    ["exam prep sat", {}, { nature: "task", title: "exam prep", dueAt: at(2026, 3, 14), allDay: true }],
    ["quiz fri #phys", {}, { nature: "task", title: "quiz", subjectId: "phys", dueAt: at(2026, 3, 13), allDay: true }],
    ["10-9 meeting", {}, { nature: "task", title: "10-9 meeting", allDay: false }],
    ["Lab 2-4pm", { day: at(2026, 3, 20) }, { nature: "event", title: "Lab", eventType: "other", startsAt: at(2026, 3, 20, 14), endsAt: at(2026, 3, 20, 16) }],
    ["Lab 11-1pm", { day: at(2026, 3, 20) }, { nature: "event", title: "Lab", eventType: "other", startsAt: at(2026, 3, 20, 11), endsAt: at(2026, 3, 20, 13) }],
    ["Midterm 14:15–15:45", {}, { nature: "event", title: "Midterm", eventType: "exam", startsAt: at(2026, 3, 11, 14, 15), endsAt: at(2026, 3, 11, 15, 45) }],
    ["Review 8-9", {}, { nature: "event", title: "Review", eventType: "other", startsAt: at(2026, 3, 11, 8), endsAt: at(2026, 3, 11, 9) }],
    ["essay", { day: at(2026, 3, 12) }, { nature: "task", title: "essay", dueAt: at(2026, 3, 12), allDay: true }],
    ["essay", { day: null }, { nature: "task", title: "essay", allDay: false }],
    ["tomorrow today", {}, { nature: "task", title: "today", dueAt: at(2026, 3, 12), allDay: true }],
    ["   ", {}, { nature: "task", title: "", allDay: false }],
  ])("%j with %j", (text, options, result) => {
    expect(parseQuickAdd(text, subjects, { now, ...options })).toEqual(result);
  });
});

describe("time expressions", () => {
  it.each([
    ["14h", 840],
    ["14h30", 870],
    ["14:30", 870],
    ["9am", 540],
    ["12am", 0],
    ["12pm", 720],
    ["2pm", 840],
    ["14", null],
    ["24h", null],
    ["9:60", null],
  ])("%s reads as %s", (token, minutes) => {
    expect(readTime(token)).toBe(minutes);
  });

  it.each([
    ["10-12", { start: 600, end: 720 }],
    ["9h-11h", { start: 540, end: 660 }],
    ["2-4pm", { start: 840, end: 960 }],
    ["11-1pm", { start: 660, end: 780 }],
    ["14:15–15:45", { start: 855, end: 945 }],
    ["10-9", null],
    ["10-10", null],
    ["10-25", null],
  ])("the range %s", (token, range) => {
    expect(readTimeRange(token)).toEqual(range);
  });
});
