"use client";

// The planning's own reads: the occurrences of the shown range, the week
// data of the A/B badge (into the workspace's store) and the task links of
// the document filter. Each late answer of an older request is dropped; a
// change elsewhere reads them beside the hub's reads and they are drawn
// with its lists.
import { useEffect, useRef, useState } from "react";
import { type HubLists, useChangeRead } from "./change-reads";
import { listEventOccurrences, listTaskDocumentLinks, type StudyEvent, unlessSame } from "./client";
import type { DocumentLinks } from "./filters";
import { useReference, WEEK_KINDS } from "./reference-store";

export function usePlanningReads(
  workspaceId: string,
  range: { start: number; end: number },
  events: readonly StudyEvent[],
  report: (key: string, failure: unknown) => void,
): { occurrences: StudyEvent[]; links: DocumentLinks } {
  const [occurrences, setOccurrences] = useState<StudyEvent[]>([]);
  const [links, setLinks] = useState<DocumentLinks>({ list: [], loaded: false, failed: false });
  const [, store] = useReference(workspaceId);
  const latest = useRef({ report });
  latest.current = { report };

  // Occurrences of the shown range; a late answer of an older request is
  // dropped. A change elsewhere reads them at once, beside the hub's own
  // reads, and they are drawn with the hub's new lists; the series list
  // that then comes needs no second read.
  const occurrenceRequest = useRef(0);
  const readFor = useRef<{ key: string; events: readonly StudyEvent[] } | null>(null);
  const rangeKey = `${workspaceId}|${range.start}|${range.end}`;
  const readOccurrences = () => {
    const mine = ++occurrenceRequest.current;
    const key = rangeKey;
    return listEventOccurrences(workspaceId, range.start, range.end).then(
      (list) => (lists: HubLists | null) => {
        if (mine !== occurrenceRequest.current) return;
        if (lists) readFor.current = { key, events: lists.events };
        setOccurrences((prev) => unlessSame(prev, list));
      },
      (failure) => () => {
        if (mine === occurrenceRequest.current) latest.current.report("planning.loadError", failure);
      },
    );
  };
  useEffect(() => {
    const held = readFor.current;
    if (held && held.key === rangeKey && held.events === events) return;
    readFor.current = { key: rangeKey, events };
    void readOccurrences().then((apply) => apply(null));
  }, [rangeKey, events]); // eslint-disable-line react-hooks/exhaustive-deps
  useChangeRead(readOccurrences);
  useEffect(() => () => void (occurrenceRequest.current += 1), []);

  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => void (live.current = false);
  }, []);
  const readWeekData = () =>
    store.read(WEEK_KINDS).then(
      (apply) => apply,
      (failure) => () => live.current && latest.current.report("today.loadWeeksError", failure),
    );
  useEffect(() => {
    void readWeekData().then((apply) => apply());
  }, [workspaceId]); // eslint-disable-line react-hooks/exhaustive-deps
  useChangeRead(readWeekData);

  const linkRequest = useRef(0);
  const readLinks = () => {
    const mine = ++linkRequest.current;
    return listTaskDocumentLinks({}).then(
      (list) => () => {
        if (mine === linkRequest.current) setLinks((prev) => unlessSame(prev, { list: list.filter((l) => l.workspaceId === workspaceId), loaded: true, failed: false }));
      },
      (failure) => () => {
        if (mine !== linkRequest.current) return;
        setLinks((l) => ({ ...l, failed: true }));
        latest.current.report("planning.loadDocumentsError", failure);
      },
    );
  };
  useEffect(() => {
    void readLinks().then((apply) => apply());
    return () => void (linkRequest.current += 1);
  }, [workspaceId]); // eslint-disable-line react-hooks/exhaustive-deps
  useChangeRead(readLinks);

  return { occurrences, links };
}
