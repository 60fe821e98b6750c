"use client";

// What the item editor reads besides its item: the item's reminders, once
// per item, and the grade linked to an opened exam, each time it opens.
// Late answers, after another item or a close, are dropped.
import { useEffect, useState } from "react";
import { getGrade, type ItemKind, listItemReminders, type StudyGrade } from "./client";
import type { GradeState } from "./item-editor-model";
import { linesFromStored, type ReminderLine } from "./reminders";

/** The item's reminder lines; until they are read (never for a new item) `loaded` is false. */
export function useItemReminders(item: { kind: ItemKind; id: string } | null, itemKey: string, onFailure: (failure: unknown) => void) {
  const [lines, setLines] = useState<ReminderLine[]>([]);
  const [loaded, setLoaded] = useState(item === null);
  useEffect(() => {
    if (!item) return;
    let live = true;
    setLoaded(false);
    listItemReminders(item.kind, item.id).then(
      (list) => {
        if (!live) return;
        setLines(linesFromStored(list));
        setLoaded(true);
      },
      (failure) => live && onFailure(failure),
    );
    return () => {
      live = false;
    };
  }, [itemKey]); // eslint-disable-line react-hooks/exhaustive-deps
  return { lines, setLines, loaded };
}

/** The linked grade's state; `reload` reads it again (after its own dialog saved it). */
export function useLinkedGrade(gradeId: string | null, itemKey: string, onLoaded: (grade: StudyGrade) => void, onFailure: (failure: unknown) => void) {
  const [state, setState] = useState<GradeState>({ status: "none" });
  const [reloads, setReloads] = useState(0);
  useEffect(() => {
    if (!gradeId) {
      setState({ status: "none" });
      return;
    }
    let live = true;
    setState({ status: "loading" });
    getGrade(gradeId).then(
      (grade) => {
        if (!live) return;
        setState({ status: "loaded", grade });
        onLoaded(grade);
      },
      (failure) => {
        if (!live) return;
        setState({ status: "failed" });
        onFailure(failure);
      },
    );
    return () => {
      live = false;
    };
  }, [gradeId, itemKey, reloads]); // eslint-disable-line react-hooks/exhaustive-deps
  return { state, reload: () => setReloads((n) => n + 1) };
}
