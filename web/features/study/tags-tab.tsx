"use client";

// The tags tab: the workspace's tags, one selected as a filter over the tasks
// and events that carry it, and the dialog that makes a tag.
import { PlusIcon, Trash2Icon } from "lucide-react";
import { useId, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "@/components/ui/button";
import { Input } from "@/components/ui/input";
import { useFeedback } from "@/lib/feedback/feedback";
import { cn } from "@/lib/utils";
import { seriesStartOf, type StudyEvent, type StudyTag } from "./client";
import { useEventActions } from "./event-actions";
import { EventRow } from "./event-row";
import { ColourPicker, EmptyText, StudyDialog, StudyField, StudySection } from "./form";
import { GradeDialog } from "./grade-dialog";
import { ItemEditorHost } from "./item-editor-host";
import { TagChip } from "./parts";
import { usePlanningKeys } from "./planning-keys";
import { type ReadFailure, useReference } from "./reference-store";
import type { ItemTarget, TagsTabProps } from "./slots";
import { TaskChecklist } from "./task-checklist";
import { useSubmitGuard } from "./submit-guard";

export function TagDialog({
  workspaceId,
  onClose,
  onReadFailure,
  onCreated,
}: {
  workspaceId: string;
  onClose: () => void;
  onReadFailure: ReadFailure;
  onCreated?: (tag: StudyTag) => Promise<void> | void;
}) {
  const [, store] = useReference(workspaceId);
  const { t } = useTranslation("study");
  const feedback = useFeedback();
  const id = useId();
  const [name, setName] = useState("");
  const [color, setColor] = useState(0);
  const [error, setError] = useState<string | null>(null);
  const guard = useSubmitGuard();
  const busy = guard.busy;
  const submit = async () => {
    if (guard.running()) return;
    if (name.trim() === "") return setError(t("tagDialog.nameRequired"));
    setError(null);
    await guard.run(async () => {
      try {
        const tag = await store.createStudyTag(name.trim(), color, onReadFailure);
        await onCreated?.(tag);
        onClose();
      } catch (failure) {
        feedback.report(t("tagDialog.createError"), failure);
      }
    }, undefined);
  };
  return (
    <StudyDialog
      title={t("tagDialog.title")}
      description={t("tagDialog.description")}
      submitLabel={t("tagDialog.submit")}
      busy={busy}
      error={error}
      onClose={onClose}
      onSubmit={() => void submit()}
    >
      <StudyField label={t("fields.name")} htmlFor={`${id}-name`} wide>
        <Input id={`${id}-name`} value={name} placeholder={t("tagDialog.namePlaceholder")} onChange={(e) => setName(e.currentTarget.value)} />
      </StudyField>
      <StudyField label={t("fields.colour")} wide>
        <ColourPicker value={color} onChange={setColor} label={t("fields.colour")} />
      </StudyField>
    </StudyDialog>
  );
}

type Dialog = { kind: "tag" } | { kind: "item"; target: ItemTarget } | { kind: "grade"; occurrence: StudyEvent } | null;

export function TagsTab(props: TagsTabProps) {
  const { t } = useTranslation("study");
  const feedback = useFeedback();
  const { workspaceId, tags, tasks, series } = props;
  const [, store] = useReference(workspaceId);
  const [selected, setSelected] = useState<string | null>(null);
  const [dialog, setDialog] = useState<Dialog>(null);
  const [deleting, setDeleting] = useState(false);
  const eventActions = useEventActions(props.onChanged, series);
  const chosen = tags.find((g) => g.id === selected) ?? null;
  const carries = (item: { tags: StudyTag[] }, tagId: string) => item.tags.some((g) => g.id === tagId);
  usePlanningKeys({ N: () => setDialog({ kind: "item", target: { mode: "new", nature: "task", tagIds: chosen ? [chosen.id] : [] } }) });

  const remove = async (tag: StudyTag) => {
    const sure = await feedback.confirm({
      title: t("tags.confirmDelete.title", { name: tag.name }),
      body: t("tags.confirmDelete.body", { name: tag.name }),
      destructive: true,
    });
    if (!sure) return;
    if (selected === tag.id) setSelected(null);
    setDeleting(true);
    try {
      // The hub's reload that follows reads the tags again and reports its own failure.
      await store.deleteStudyTag(tag.id, () => {});
      await props.onChanged();
    } catch (failure) {
      feedback.report(t("tags.deleteError"), failure);
    } finally {
      setDeleting(false);
    }
  };

  const taggedTasks = chosen ? tasks.filter((task) => carries(task, chosen.id)) : [];
  const taggedEvents = chosen ? series.filter((e) => carries(e, chosen.id)) : [];

  return (
    <div data-tags-tab="" className="flex flex-col gap-4">
      <StudySection
        title={t("hub.tags.title")}
        description={t("tags.description")}
        action={
          <Button size="sm" onClick={() => setDialog({ kind: "tag" })}>
            <PlusIcon />
            {t("item.new")}
          </Button>
        }
      >
        {tags.length === 0 ? (
          <EmptyText>{t("tags.empty")}</EmptyText>
        ) : (
          <ul className="flex flex-col gap-1">
            {tags.map((tag) => {
              const on = tag.id === selected;
              const taskCount = tasks.filter((task) => carries(task, tag.id)).length;
              const eventCount = series.filter((e) => carries(e, tag.id)).length;
              return (
                <li key={tag.id} data-tag-row={tag.id} className={cn("flex items-center gap-2 rounded-md border border-transparent px-2 py-1", on && "border-primary ring-1 ring-primary/40")}>
                  <button type="button" aria-pressed={on} onClick={() => setSelected(on ? null : tag.id)} className="flex min-w-0 flex-1 items-center gap-2 text-left">
                    <TagChip tag={tag} />
                    <span className="truncate text-xs text-muted-foreground">
                      {`${t("tags.assignmentCount", { count: taskCount })} · ${t("tags.eventCount", { count: eventCount })}`}
                    </span>
                    {on && <span className="text-xs text-primary">{t("tags.filtering")}</span>}
                  </button>
                  <Button variant="ghost" size="icon-sm" aria-label={t("tags.delete")} title={t("tags.delete")} disabled={deleting} onClick={() => void remove(tag)}>
                    <Trash2Icon />
                  </Button>
                </li>
              );
            })}
          </ul>
        )}
      </StudySection>
      <StudySection title={chosen ? t("tags.tagged", { name: chosen.name }) : t("tags.filtered")} description={t("tags.filteredDescription")} data-tag-filtered={chosen?.id ?? ""}>
        {chosen ? (
          <>
            <TaskChecklist
              groups={[{ id: "tagged", tasks: taggedTasks }]}
              workspaceId={workspaceId}
              subjects={props.subjects}
              actions={props.taskActions}
              onEdit={(task) => setDialog({ kind: "item", target: { mode: "task", task } })}
              emptyText={t("tags.noItems")}
              tagIds={[chosen.id]}
            />
            <h3 className="text-xs font-medium text-muted-foreground">{t("tags.events")}</h3>
            {taggedEvents.length === 0 ? (
              <EmptyText>{t("tags.noEvents")}</EmptyText>
            ) : (
              taggedEvents.map((e) => (
                <EventRow
                  key={`${e.id}:${e.startsAt}`}
                  occurrence={e}
                  actions={eventActions}
                  withDate
                  onGrade={(occurrence) => setDialog({ kind: "grade", occurrence })}
                  onOpen={(occurrence) => setDialog({ kind: "item", target: { mode: "event", event: occurrence } })}
                />
              ))
            )}
          </>
        ) : (
          <EmptyText>{t("tags.selectHint")}</EmptyText>
        )}
      </StudySection>
      {dialog?.kind === "tag" && <TagDialog workspaceId={workspaceId} onClose={() => setDialog(null)} onReadFailure={(failure) => feedback.report(t("errors.load"), failure)} />}
      {dialog?.kind === "item" && (
        <ItemEditorHost
          workspaceId={workspaceId}
          subjects={props.subjects}
          tags={tags}
          target={dialog.target}
          series={series}
          eventActions={eventActions}
          taskActions={props.taskActions}
          presentation="dialog"
          onClose={() => setDialog(null)}
          onSaved={props.onChanged}
        />
      )}
      {dialog?.kind === "grade" && (
        <GradeDialog
          subjects={props.subjects}
          fixedSubjectId={dialog.occurrence.subjectId}
          eventId={dialog.occurrence.id}
          occurrenceStart={dialog.occurrence.recurrence ? seriesStartOf(dialog.occurrence) : null}
          defaultLabel={dialog.occurrence.title}
          onClose={() => setDialog(null)}
          onSaved={props.onChanged}
        />
      )}
    </div>
  );
}
