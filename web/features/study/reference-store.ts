"use client";

// The planner's reference data of one workspace: the semesters, time slots,
// days off, classes, subjects and tags that several panels show. Panels read
// it from here; a write through one of the store's actions reads again what
// it touched, so every panel showing it redraws without a read of its own.
import { useEffect, useReducer, useRef } from "react";
import {
  createDayOff,
  createStudyTag,
  createTerm,
  createTimeSlot,
  createTimetableEntries,
  deleteDayOff,
  deleteStudyTag,
  deleteTerm,
  deleteTimeSlot,
  deleteTimetableEntry,
  listDaysOff,
  listStudyTags,
  listSubjects,
  listTerms,
  listTimeSlots,
  listTimetableEntries,
  updateDayOff,
  updateTerm,
  updateTimeSlot,
  updateTimetableEntry,
} from "./commands";
import { unlessSame } from "./records";
import type { TimetableData } from "./slots";
import type {
  DayOff,
  DayOffUpdate,
  NewDayOff,
  NewTerm,
  NewTimeSlot,
  NewTimetableRow,
  StudySubject,
  StudyTag,
  StudyTerm,
  TermUpdate,
  TimeSlot,
  TimeSlotUpdate,
  TimetableBatchResult,
  TimetableEntry,
  TimetableEntryUpdate,
} from "./wire";

export type ReferenceData = {
  terms: StudyTerm[];
  slots: TimeSlot[];
  daysOff: DayOff[];
  classes: TimetableEntry[];
  subjects: StudySubject[];
  tags: StudyTag[];
};
export type ReferenceKind = keyof ReferenceData;

/** What the A/B week of a day depends on. */
export const WEEK_KINDS: readonly ReferenceKind[] = ["terms", "classes", "daysOff"];
/** What the timetable panel and the class dialogs show. */
export const TIMETABLE_KINDS: readonly ReferenceKind[] = ["terms", "slots", "classes", "daysOff"];

const READS: { [K in ReferenceKind]: (workspaceId: string) => Promise<ReferenceData[K]> } = {
  terms: listTerms,
  slots: listTimeSlots,
  daysOff: listDaysOff,
  classes: listTimetableEntries,
  subjects: listSubjects,
  tags: listStudyTags,
};

const EMPTY: ReferenceData = { terms: [], slots: [], daysOff: [], classes: [], subjects: [], tags: [] };

/** Hears the failure of the read that follows a successful write; without it the action fails with it. */
export type ReadFailure = (failure: unknown) => void;

export class ReferenceStore {
  private current: ReferenceData = EMPTY;
  private readonly listeners = new Set<() => void>();
  private readonly newest = new Map<ReferenceKind, number>();
  private reads = 0;

  constructor(readonly workspaceId: string) {}

  get data(): ReferenceData {
    return this.current;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  }

  get watched(): boolean {
    return this.listeners.size > 0;
  }

  /**
   * Reads the kinds and answers the step that puts them in the store, so a
   * caller can apply them in the same drawing as its other reads. A kind read
   * again since is left to that newer read; a record that came back the same
   * keeps its identity. Fails when a read fails.
   */
  async read(kinds: readonly ReferenceKind[]): Promise<() => void> {
    const ticket = ++this.reads;
    for (const kind of kinds) this.newest.set(kind, ticket);
    const lists = await Promise.all(kinds.map((kind) => READS[kind](this.workspaceId)));
    return () => {
      const fresh: Partial<Record<ReferenceKind, unknown>> = {};
      kinds.forEach((kind, i) => {
        if (this.newest.get(kind) === ticket) fresh[kind] = lists[i];
      });
      this.put(fresh as Partial<ReferenceData>);
    };
  }

  /** Reads the kinds and puts them in the store at once. */
  async refresh(kinds: readonly ReferenceKind[]): Promise<ReferenceData> {
    (await this.read(kinds))();
    return this.current;
  }

  /** Lists another read brought (the hub's own reload), in place of the held ones. */
  put(lists: Partial<ReferenceData>): void {
    let next: ReferenceData | null = null;
    for (const kind of Object.keys(lists) as ReferenceKind[]) {
      const kept = unlessSame(this.current[kind], lists[kind]!) as never;
      if (kept === this.current[kind]) continue;
      next ??= { ...this.current };
      next[kind] = kept;
    }
    if (!next) return;
    this.current = next;
    for (const listener of [...this.listeners]) listener();
  }

  private async written<T>(write: Promise<T>, kinds: readonly ReferenceKind[], onReadFailure?: ReadFailure): Promise<T> {
    const answer = await write;
    try {
      await this.refresh(kinds);
    } catch (failure) {
      if (!onReadFailure) throw failure;
      onReadFailure(failure);
    }
    return answer;
  }

  createTimeSlot(slot: NewTimeSlot, onReadFailure?: ReadFailure): Promise<TimeSlot> {
    return this.written(createTimeSlot(slot), ["slots"], onReadFailure);
  }

  updateTimeSlot(slot: TimeSlotUpdate, onReadFailure?: ReadFailure): Promise<TimeSlot> {
    return this.written(updateTimeSlot(slot), ["slots"], onReadFailure);
  }

  deleteTimeSlot(id: string, onReadFailure?: ReadFailure): Promise<void> {
    return this.written(deleteTimeSlot(id), ["slots"], onReadFailure);
  }

  createDayOff(dayOff: NewDayOff, onReadFailure?: ReadFailure): Promise<DayOff> {
    return this.written(createDayOff(dayOff), ["daysOff"], onReadFailure);
  }

  updateDayOff(dayOff: DayOffUpdate, onReadFailure?: ReadFailure): Promise<DayOff> {
    return this.written(updateDayOff(dayOff), ["daysOff"], onReadFailure);
  }

  deleteDayOff(id: string, onReadFailure?: ReadFailure): Promise<void> {
    return this.written(deleteDayOff(id), ["daysOff"], onReadFailure);
  }

  // A new semester may copy the classes of another.
  createTerm(term: NewTerm, onReadFailure?: ReadFailure): Promise<StudyTerm> {
    return this.written(createTerm(term), term.copyFromTermId ? ["terms", "classes"] : ["terms"], onReadFailure);
  }

  updateTerm(term: TermUpdate, onReadFailure?: ReadFailure): Promise<StudyTerm> {
    return this.written(updateTerm(term), ["terms"], onReadFailure);
  }

  deleteTerm(id: string, onReadFailure?: ReadFailure): Promise<void> {
    return this.written(deleteTerm(id), TIMETABLE_KINDS, onReadFailure);
  }

  deleteTimetableEntry(id: string, onReadFailure?: ReadFailure): Promise<void> {
    return this.written(deleteTimetableEntry(id), TIMETABLE_KINDS, onReadFailure);
  }

  updateTimetableEntry(entry: TimetableEntryUpdate, onReadFailure?: ReadFailure): Promise<TimetableEntry> {
    return this.written(updateTimetableEntry(entry), ["classes"], onReadFailure);
  }

  createTimetableEntries(subjectId: string, termId: string, rows: NewTimetableRow[], onReadFailure?: ReadFailure): Promise<TimetableBatchResult> {
    return this.written(createTimetableEntries(subjectId, termId, rows), ["classes"], onReadFailure);
  }

  createStudyTag(name: string, color: number, onReadFailure?: ReadFailure): Promise<StudyTag> {
    return this.written(createStudyTag(this.workspaceId, name, color), ["tags"], onReadFailure);
  }

  deleteStudyTag(id: string, onReadFailure?: ReadFailure): Promise<void> {
    return this.written(deleteStudyTag(id), ["tags"], onReadFailure);
  }
}

/** What the timetable and the class dialogs take, from the reference data. */
export function timetableOf(data: ReferenceData): TimetableData {
  return { terms: data.terms, slots: data.slots, entries: data.classes, daysOff: data.daysOff };
}

/** Reads the timetable into the workspace's store and answers it. */
export async function loadTimetable(workspaceId: string): Promise<TimetableData> {
  return timetableOf(await referenceStore(workspaceId).refresh(TIMETABLE_KINDS));
}

// One store per workspace while a view shows it; the last view to go takes
// it along, so a workspace shown again starts from a fresh read, as before.
const stores = new Map<string, ReferenceStore>();

/** The workspace's store, made on first use. */
export function referenceStore(workspaceId: string): ReferenceStore {
  let store = stores.get(workspaceId);
  if (!store) {
    store = new ReferenceStore(workspaceId);
    stores.set(workspaceId, store);
  }
  return store;
}

/** The workspace's reference data, drawn again whenever the store changes, and its store for reads and actions. */
export function useReference(workspaceId: string): [ReferenceData, ReferenceStore] {
  const store = referenceStore(workspaceId);
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const drawn = useRef(store.data);
  drawn.current = store.data;
  useEffect(() => {
    if (!stores.has(workspaceId)) stores.set(workspaceId, store);
    const stop = store.subscribe(redraw);
    // A change between the drawing and the subscription.
    if (store.data !== drawn.current) redraw();
    return () => {
      stop();
      if (!store.watched && stores.get(workspaceId) === store) stores.delete(workspaceId);
    };
  }, [store, workspaceId]);
  return [store.data, store];
}
