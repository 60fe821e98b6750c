"use client";

// The item editor of a task selected on a PDF page, as a panel beside the
// sheets: it loads what the editor offers (subjects, tags, the task tree).
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useFeedback } from "@/lib/feedback/feedback";
import { listAssignments, onStudyChanged, type StudyAssignment } from "./client";
import { ItemEditorHost } from "./item-editor-host";
import { useReference } from "./reference-store";
import { NO_EVENT_ACTIONS } from "./slots";
import { useTaskActions } from "./task-actions";
import { TaskTreeContext } from "./task-checklist";
import { TaskTree } from "./task-tree";

export type PdfTaskEditorProps = { workspaceId: string; task: StudyAssignment; onClose: () => void; onSaved: () => void };

export function PdfTaskEditor({ workspaceId, task, onClose, onSaved }: PdfTaskEditorProps) {
  const { t } = useTranslation("study");
  const feedback = useFeedback();
  const [reference, store] = useReference(workspaceId);
  const [tasks, setTasks] = useState<StudyAssignment[] | null>(null);
  const loads = useRef(0);
  const seams = useRef({ t, feedback, onSaved });
  seams.current = { t, feedback, onSaved };
  const load = useCallback(async () => {
    const mine = ++loads.current;
    try {
      const [putLists, tasks] = await Promise.all([store.read(["subjects", "tags"]), listAssignments(workspaceId)]);
      if (mine !== loads.current) return;
      putLists();
      setTasks(tasks);
    } catch (failure) {
      if (mine === loads.current) seams.current.feedback.report(seams.current.t("errors.load"), failure);
    }
  }, [workspaceId, store]);
  useEffect(() => {
    void load();
    const stop = onStudyChanged(() => void load());
    return () => {
      loads.current += 1;
      stop();
    };
  }, [load]);
  const refresh = useCallback(async () => {
    await load();
    seams.current.onSaved();
  }, [load]);
  const taskActions = useTaskActions(refresh);
  const tree = useMemo(() => new TaskTree(tasks ?? [task]), [tasks, task]);
  if (!tasks) return null;
  return (
    <TaskTreeContext.Provider value={tree}>
      <ItemEditorHost
        workspaceId={workspaceId}
        subjects={reference.subjects}
        tags={reference.tags}
        target={{ mode: "task", task: tree.get(task.id) ?? task }}
        series={[]}
        eventActions={NO_EVENT_ACTIONS}
        taskActions={taskActions}
        presentation="panel"
        onClose={onClose}
        onSaved={refresh}
      />
    </TaskTreeContext.Provider>
  );
}
