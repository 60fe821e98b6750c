"use client";

// The places where the item editor, the event rows and actions, grading,
// the subjects and tags tabs and the timetable dialog plug into the hub
// (filled in planner-slots.tsx). A slot left empty draws nothing and the
// buttons that would open it are disabled.
import type { ComponentType } from "react";
import type {
  DayOff,
  EventType,
  PendingEvaluation,
  StudyAssignment,
  StudyEvent,
  StudyGrade,
  StudySubject,
  StudyTag,
  StudyTerm,
  TimeSlot,
  TimetableEntry,
} from "./client";
import type { TimetableAddResult } from "./add-to-timetable-model";
import type { StudyTab } from "./hub-tabs";
import type { TaskActions } from "./task-actions";

/** What the item editor opens on. */
export type ItemTarget =
  | {
      mode: "new";
      nature: "task" | "event";
      subjectId?: string | null;
      tagIds?: string[];
      allDay?: boolean;
      at?: number | null;
      endsAt?: number | null;
      eventType?: EventType;
    }
  | { mode: "task"; task: StudyAssignment }
  | { mode: "event"; event: StudyEvent };

/** The direct changes the views make on occurrences; asks about the series where one is concerned. */
export type EventActions = {
  available: boolean;
  busy: boolean;
  remove: (occurrence: StudyEvent, cancellationReason?: string | null) => Promise<boolean>;
  move: (occurrence: StudyEvent, startsAt: number) => Promise<boolean>;
};

export type UseEventActions = (onChanged: () => Promise<void>, series: readonly StudyEvent[]) => EventActions;

export type ItemEditorHostProps = {
  workspaceId: string;
  subjects: readonly StudySubject[];
  tags: readonly StudyTag[];
  target: ItemTarget;
  series: readonly StudyEvent[];
  eventActions: EventActions;
  taskActions: TaskActions;
  presentation: "dialog" | "panel";
  onClose: () => void;
  onSaved: () => Promise<void>;
};

export type EventRowProps = {
  occurrence: StudyEvent;
  actions: EventActions;
  onGrade?: (occurrence: StudyEvent) => void;
  withDate: boolean;
  onOpen?: (occurrence: StudyEvent) => void;
};

export type GradeDialogProps = {
  subjects: readonly StudySubject[];
  fixedSubjectId: string | null;
  eventId: string | null;
  occurrenceStart: number | null;
  defaultLabel: string;
  grade?: StudyGrade | null;
  onClose: () => void;
  onSaved: () => Promise<void>;
  onEdited?: (before: StudyGrade, after: StudyGrade) => void;
};

export type GradeQueueProps = {
  workspaceId: string;
  subjects: readonly StudySubject[];
  evaluations: readonly PendingEvaluation[];
  limit?: number;
  onChanged: () => Promise<void>;
  onShowAll: () => void;
};

export type SubjectsTabProps = {
  workspaceId: string;
  subjects: readonly StudySubject[];
  generalAverageRatio: number | null;
  pendingEvaluations: readonly PendingEvaluation[];
  tasks: readonly StudyAssignment[];
  tags: readonly StudyTag[];
  series: readonly StudyEvent[];
  taskActions: TaskActions;
  onChanged: () => Promise<void>;
  onOpenTab: (tab: StudyTab) => void;
};

export type TagsTabProps = {
  workspaceId: string;
  subjects: readonly StudySubject[];
  tasks: readonly StudyAssignment[];
  series: readonly StudyEvent[];
  tags: readonly StudyTag[];
  taskActions: TaskActions;
  onChanged: () => Promise<void>;
};

export type SubjectDialogProps = {
  workspaceId: string;
  subject: StudySubject | null;
  onClose: () => void;
  onSaved: () => Promise<void>;
};

export type TimetableData = { terms: StudyTerm[]; slots: TimeSlot[]; entries: TimetableEntry[]; daysOff: DayOff[] };

export type AddToTimetableDialogProps = {
  workspaceId: string;
  subjects: readonly StudySubject[];
  fixedSubjectId: string | null;
  initialTime: { weekday: number; startMinute: number; endMinute: number } | null;
  timetable: TimetableData;
  onClose: () => void;
  onAdded: (result: TimetableAddResult) => void;
};

export type StudySlots = {
  ItemEditorHost: ComponentType<ItemEditorHostProps> | null;
  EventActions: UseEventActions | null;
  EventRow: ComponentType<EventRowProps> | null;
  GradeDialog: ComponentType<GradeDialogProps> | null;
  GradeQueue: ComponentType<GradeQueueProps> | null;
  SubjectsTab: ComponentType<SubjectsTabProps> | null;
  TagsTab: ComponentType<TagsTabProps> | null;
  SubjectDialog: ComponentType<SubjectDialogProps> | null;
  AddToTimetableDialog: ComponentType<AddToTimetableDialogProps> | null;
};

export const NO_EVENT_ACTIONS: EventActions = {
  available: false,
  busy: false,
  remove: async () => false,
  move: async () => false,
};

function useNoEventActions(): EventActions {
  return NO_EVENT_ACTIONS;
}

/** The slot's event actions, or ones that do nothing. The slot record never changes while the hub lives. */
export function useSlotEventActions(slots: StudySlots, onChanged: () => Promise<void>, series: readonly StudyEvent[]): EventActions {
  const use = slots.EventActions ?? useNoEventActions;
  return use(onChanged, series);
}
