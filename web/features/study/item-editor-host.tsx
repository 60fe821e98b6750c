"use client";

// The item editor as the views open it. A new task with documents to attach
// reopens the editor on the saved task, which then carries them out.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useFeedback } from "@/lib/feedback/feedback";
import { listAssignments, onStudyChanged, type StudyAssignment } from "./client";
import { StudyDialog } from "./form";
import { ItemEditor } from "./item-editor";
import type { ItemEditorHostProps } from "./slots";
import type { DocumentDraft } from "./task-documents";
import { TaskTreeContext } from "./task-checklist";
import { TaskTree } from "./task-tree";
import { useListLoad } from "./list-load";

type Created = { task: StudyAssignment; drafts: DocumentDraft[]; attach: boolean };

export function ItemEditorHost(props: ItemEditorHostProps) {
  const { t } = useTranslation("study");
  const feedback = useFeedback();
  const [created, setCreated] = useState<Created | null>(null);
  const seams = useRef({ t, feedback, props });
  seams.current = { t, feedback, props };

  const {
    list,
    failed: loadFailed,
    load: loadList,
  } = useListLoad<StudyAssignment[] | null>(
    null,
    () => listAssignments(seams.current.props.workspaceId),
    (failure) => seams.current.feedback.report(seams.current.t("item.errors.loadEditor"), failure),
  );

  useEffect(() => {
    if (!created) return;
    return onStudyChanged(() => void loadList());
  }, [created, loadList]);

  const onCreated = (task: StudyAssignment, drafts: DocumentDraft[], attach: boolean) => {
    setCreated({ task, drafts, attach });
    const refresh = (async () => {
      try {
        await seams.current.props.onSaved();
      } catch (failure) {
        seams.current.feedback.report(seams.current.t("item.errors.refreshAfterSave"), failure);
      }
    })();
    void loadList();
    if (drafts.length === 0 && !attach) void refresh.then(() => seams.current.props.onClose());
  };

  const tree = useMemo(() => (list ? new TaskTree(list) : null), [list]);
  if (!created) return <ItemEditor {...props} onCreated={onCreated} />;
  if (created.drafts.length === 0 && !created.attach) return null;
  const saved = list?.find((task) => task.id === created.task.id);
  if (!saved || !tree) {
    return (
      <StudyDialog
        title={t("item.created.title")}
        description={loadFailed ? t("item.created.loadError") : t("item.created.description")}
        submitLabel={t("item.created.reload")}
        onClose={props.onClose}
        onSubmit={() => void loadList()}
      >
        {null}
      </StudyDialog>
    );
  }
  return (
    <TaskTreeContext.Provider value={tree}>
      <ItemEditor {...props} target={{ mode: "task", task: saved }} carried={{ drafts: created.drafts, attach: created.attach }} />
    </TaskTreeContext.Provider>
  );
}
