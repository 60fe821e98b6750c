"use client";

// The study tasks linked to one PDF page: the whole document, a sheet, or an
// area of a sheet. Linking is guarded by the document hash the anchor was
// chosen under, and a task whose creation could not be confirmed is never
// created a second time.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useFeedback } from "@/lib/feedback/feedback";
import {
  createAssignment,
  linkTaskDocument,
  listAssignments,
  listStudyTags,
  listSubjects,
  listTaskDocumentLinks,
  onStudyChanged,
  setAssignmentStatus,
  type StudyAssignment,
  type StudySubject,
  type StudyTag,
  type TaskDocument,
  type TaskDocumentRect,
  unlinkTaskDocument,
} from "@/features/study/client";

export type PdfTaskAnchor = { pdfPageIndex: number | null; rect: TaskDocumentRect | null; expectedHash: string };
export type TaskFocus = { linkId: string; request: number };
/** What `attach` links: a task of the list, or a new task of this title. */
export type AttachTarget = { taskId: string } | { title: string };

export type PdfTaskLinksState = {
  links: TaskDocument[];
  tasks: Map<string, StudyAssignment>;
  subjects: StudySubject[];
  tags: StudyTag[];
  open: boolean;
  selected: string | null;
  anchor: PdfTaskAnchor | null;
  areaMode: boolean;
  focus: TaskFocus | null;
  busy: boolean;
  loaded: boolean;
  /** The task made by an attempt that did not finish linking. */
  created: StudyAssignment | null;
  uncertain: boolean;
  /** The task the link form starts on. */
  draftTaskId: string | null;
};

export type PdfTaskLinks = PdfTaskLinksState & {
  setOpen: (open: boolean) => void;
  select: (taskId: string | null) => void;
  focusLink: (linkId: string) => boolean;
  chooseAnchor: (pdfPageIndex: number | null, rect: TaskDocumentRect | null) => void;
  beginArea: () => void;
  cancelAnchor: () => void;
  attach: (target: AttachTarget) => Promise<boolean>;
  toggle: (task: StudyAssignment) => Promise<void>;
  unlink: (linkId: string) => Promise<void>;
  reload: () => Promise<void>;
  linkedTaskCount: number;
};

export class TaskLinkRefusal extends Error {}

const EMPTY: PdfTaskLinksState = {
  links: [],
  tasks: new Map(),
  subjects: [],
  tags: [],
  open: false,
  selected: null,
  anchor: null,
  areaMode: false,
  focus: null,
  busy: false,
  loaded: false,
  created: null,
  uncertain: false,
  draftTaskId: null,
};

export function usePdfTaskLinks(o: { pageId: string; workspaceId: string; documentHash: string | null; active: boolean }): PdfTaskLinks {
  const { t } = useTranslation("pdf");
  const feedback = useFeedback();
  const { pageId, workspaceId } = o;
  const [state, setState] = useState<PdfTaskLinksState>(EMPTY);
  const stateRef = useRef(state);
  stateRef.current = state;
  const hashRef = useRef(o.documentHash);
  hashRef.current = o.documentHash;
  const loadNumber = useRef(0);
  const focusNumber = useRef(0);
  const running = useRef(false);

  const patch = useCallback((change: Partial<PdfTaskLinksState> | ((s: PdfTaskLinksState) => Partial<PdfTaskLinksState>)) => {
    setState((s) => {
      const next = { ...s, ...(typeof change === "function" ? change(s) : change) };
      stateRef.current = next;
      return next;
    });
  }, []);

  const reload = useCallback(async () => {
    const n = ++loadNumber.current;
    try {
      const [links, tasks, subjects, tags] = await Promise.all([
        listTaskDocumentLinks({ pageId }),
        listAssignments(workspaceId),
        listSubjects(workspaceId),
        listStudyTags(workspaceId),
      ]);
      if (n !== loadNumber.current) return;
      const byId = new Map(tasks.map((task) => [task.id, task]));
      patch((s) => ({
        links,
        tasks: byId,
        subjects,
        tags,
        loaded: true,
        selected: s.selected && byId.has(s.selected) ? s.selected : null,
      }));
    } catch (failure) {
      if (n !== loadNumber.current) return;
      feedback.report(t("errors.loadTasks"), failure);
    }
  }, [pageId, workspaceId, patch, feedback, t]);

  useEffect(() => {
    stateRef.current = EMPTY;
    setState(EMPTY);
    running.current = false;
    void reload();
    const stop = onStudyChanged(() => void reload());
    return () => {
      loadNumber.current++;
      stop();
    };
  }, [reload]);

  const focusLink = useCallback(
    (linkId: string) => {
      const link = stateRef.current.links.find((l) => l.id === linkId && l.pageId === pageId);
      if (!link) return false;
      patch({ open: true, selected: link.assignmentId, anchor: null, areaMode: false, focus: { linkId, request: ++focusNumber.current } });
      return true;
    },
    [pageId, patch],
  );

  const chooseAnchor = useCallback(
    (pdfPageIndex: number | null, rect: TaskDocumentRect | null) => {
      const s = stateRef.current;
      if (s.busy || hashRef.current === null) return;
      // A task made by an unfinished attempt stays the form's choice, so a
      // second attempt links it instead of creating another.
      const draft = s.created?.id ?? s.draftTaskId;
      patch({ created: null, anchor: { pdfPageIndex, rect, expectedHash: hashRef.current }, selected: null, areaMode: false, open: true, draftTaskId: draft });
    },
    [patch],
  );

  const beginArea = useCallback(() => patch({ anchor: null, selected: null, open: true, areaMode: true }), [patch]);
  const cancelAnchor = useCallback(() => patch({ anchor: null, created: null, areaMode: false, draftTaskId: null }), [patch]);

  // Escape ends area mode while this view is the active one.
  const active = o.active;
  useEffect(() => {
    if (!state.areaMode || !active) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      patch({ areaMode: false });
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [state.areaMode, active, patch]);

  /** One task operation at a time; a failure is reported, success reloads. */
  const guarded = useCallback(
    async (work: () => Promise<void>): Promise<boolean> => {
      if (running.current) return false;
      running.current = true;
      patch({ busy: true });
      try {
        await work();
        await reload();
        return true;
      } catch (failure) {
        feedback.report(t("errors.updateTasks"), failure);
        return false;
      } finally {
        running.current = false;
        patch({ busy: false });
      }
    },
    [patch, reload, feedback, t],
  );

  const attach = useCallback(
    async (target: AttachTarget) => {
      const start = stateRef.current;
      if (!start.anchor || !start.loaded || running.current) return false;
      const anchor = start.anchor;
      return guarded(async () => {
        let taskId = stateRef.current.created?.id ?? ("taskId" in target ? target.taskId : null);
        if (!taskId) {
          if (stateRef.current.uncertain) throw new TaskLinkRefusal(t("tasks.creationUncertain"));
          const title = "title" in target ? target.title.trim() : "";
          if (!title) return;
          let made: StudyAssignment;
          try {
            made = await createAssignment({ workspaceId, title });
          } catch (failure) {
            // The task may exist all the same: never create it again blindly.
            patch({ uncertain: true });
            void reload();
            throw failure;
          }
          patch({ created: made, draftTaskId: made.id });
          taskId = made.id;
        }
        if (anchor.pdfPageIndex !== null && anchor.expectedHash !== hashRef.current) {
          void reload();
          throw new TaskLinkRefusal(t("tasks.pdfChanged"));
        }
        await linkTaskDocument({ assignmentId: taskId, pageId, pdfPageIndex: anchor.pdfPageIndex, rect: anchor.rect, expectedHash: anchor.expectedHash });
        patch({ anchor: null, created: null, selected: taskId, uncertain: false, draftTaskId: null });
      });
    },
    [guarded, workspaceId, pageId, patch, reload, t],
  );

  const toggle = useCallback(
    async (task: StudyAssignment) => {
      await guarded(() => setAssignmentStatus(task.id, task.status === "done" ? "todo" : "done"));
    },
    [guarded],
  );

  const unlink = useCallback(
    async (linkId: string) => {
      await guarded(() => unlinkTaskDocument(linkId));
    },
    [guarded],
  );

  const setOpen = useCallback((open: boolean) => patch(open ? { open } : { open, anchor: null, areaMode: false }), [patch]);
  const select = useCallback((taskId: string | null) => patch({ selected: taskId }), [patch]);

  const linkedTaskCount = useMemo(() => new Set(state.links.map((l) => l.assignmentId)).size, [state.links]);

  return { ...state, setOpen, select, focusLink, chooseAnchor, beginArea, cancelAnchor, attach, toggle, unlink, reload, linkedTaskCount };
}
