"use client";

// The planner's parts in the hub's slots.
import { AddToTimetableDialog } from "./add-to-timetable";
import { useEventActions } from "./event-actions";
import { EventRow } from "./event-row";
import { GradeDialog } from "./grade-dialog";
import { GradeQueue } from "./grade-queue";
import { ItemEditorHost } from "./item-editor-host";
import type { StudySlots } from "./slots";
import { SubjectDialog } from "./subject-dialog";
import { SubjectsTab } from "./subjects-tab";
import { TagsTab } from "./tags-tab";

export const plannerSlots: StudySlots = {
  ItemEditorHost,
  EventActions: useEventActions,
  EventRow,
  GradeDialog,
  GradeQueue,
  SubjectsTab,
  TagsTab,
  SubjectDialog,
  AddToTimetableDialog,
};
