"use client";

// The one form that creates and edits tasks and events: type, date, subject,
// reminders, tags, exam grade, repeat rule, subtasks and documents, with the
// checks of a save in their order and every way an item is saved.
import { useContext, useEffect, useId, useMemo, useReducer, useRef } from "react";
import { useTranslation } from "react-i18next";
import { Textarea } from "@/components/ui/basic";
import { Button } from "@/components/ui/button";
import { Switch } from "@/components/ui/controls";
import { Input } from "@/components/ui/input";
import { describeError } from "@/lib/feedback/describe-error";
import { useFeedback } from "@/lib/feedback/feedback";
import { announcePagesChanged } from "@/lib/pages";
import { cn } from "@/lib/utils";
import { inSeries, type StudyAssignment, type StudyEvent } from "./client";
import { ClassChips, courseAt, useClassesOfDay, useNextClasses } from "./class-chips";
import { interfaceLocale } from "./dates";
import { DateTimePicker } from "./date-time-picker";
import { CheckboxField, StudyDialog, StudyField, StudySelect } from "./form";
import { GradeDialog } from "./grade-dialog";
import { subjectScale, useGradeScale } from "./grades";
import { useItemReminders, useLinkedGrade } from "./item-editor-loads";
import {
  checkSave,
  type EditorForm,
  type EditorSaves,
  editorReducer,
  initialEditor,
  initialForm,
  type ItemType,
  itemType,
  NO_SAVES,
  numberText,
  type Opened,
  saveScope,
  saveWrites,
  type Scope,
  sendWrites,
  typeChangeLosses,
} from "./item-editor-model";
import { PRIORITY_NAMES } from "./look";
import { OccurrenceStatusNote } from "./parts";
import { RecurrenceEditor } from "./recurrence-editor";
import { ReminderField } from "./reminder-field";
import { earliestReminder } from "./reminders";
import type { ItemEditorHostProps } from "./slots";
import { useSubmitGuard } from "./submit-guard";
import { SubtasksField } from "./subtasks-field";
import { afterPartialWrite, linesFromTree, nestingLimit, newLine, saveSubtaskLines, type SubtaskLine, subtaskProgress, subtaskTree } from "./subtasks";
import { TagPicker } from "./tag-picker";
import { type CarriedDocuments, type DocumentDraft, TaskDocumentsSection } from "./task-documents";
import { TaskTreeContext } from "./task-checklist";
import { TaskTree } from "./task-tree";

export type ItemEditorProps = ItemEditorHostProps & {
  onCreated?: (task: StudyAssignment, drafts: DocumentDraft[], attach: boolean) => void;
  carried?: CarriedDocuments | null;
};

/** The losses of a type change as an "or" list in the interface language. */
export function lossList(items: readonly string[]): string {
  try {
    return new Intl.ListFormat(interfaceLocale(), { type: "disjunction" }).format(items);
  } catch {
    return items.join(", ");
  }
}

export function ItemEditor(props: ItemEditorProps) {
  const { t } = useTranslation("study");
  const feedback = useFeedback();
  const settingScale = useGradeScale();
  const id = useId();
  const { workspaceId, subjects, target } = props;
  const shared = useContext(TaskTreeContext);
  const fallbackTree = useMemo(() => new TaskTree(target.mode === "task" ? [target.task] : []), [target]);
  const tree = shared ?? fallbackTree;
  const liveTask = target.mode === "task" ? (tree.get(target.task.id) ?? target.task) : null;
  const openedEvent = target.mode === "event" ? target.event : null;
  const opened: Opened = { task: liveTask, event: openedEvent };
  const itemKey = liveTask ? `task:${liveTask.id}` : openedEvent ? `event:${openedEvent.id}:${openedEvent.startsAt}` : "new";

  const [state, dispatch] = useReducer(editorReducer, null, () =>
    initialEditor(initialForm(target, Date.now(), subjects, settingScale), liveTask ? linesFromTree(tree, liveTask.id) : []),
  );
  const { form, storedLines, lines, bottomText, drafts, docsBusy, error, gradeDialog } = state;
  const ancestors = liveTask ? tree.ancestors(liveTask).length : 0;
  const limit = nestingLimit(ancestors);
  const guard = useSubmitGuard();
  const saving = guard.busy;
  const setError = (message: string | null) => dispatch({ type: "error", message });
  // What this editor's own saves made, for a retry after a failed refresh.
  const saved = useRef<EditorSaves>(NO_SAVES);
  const previousTask = useRef(liveTask);
  const previousDefault = useRef(form.gradeMax);
  const seams = useRef({ t, feedback });
  seams.current = { t, feedback };

  const update = (change: Partial<EditorForm>) => dispatch({ type: "edit", change });

  const remindersOf = useItemReminders(
    liveTask ? { kind: "assignment", id: liveTask.id } : openedEvent ? { kind: "event", id: openedEvent.id } : null,
    itemKey,
    (failure) => seams.current.feedback.report(seams.current.t("item.errors.loadReminders"), failure),
  );
  const { lines: reminders, setLines: setReminders, loaded: remindersLoaded } = remindersOf;
  const gradeId = openedEvent?.gradeId ?? null;
  const linkedGrade = useLinkedGrade(
    gradeId,
    itemKey,
    (grade) => dispatch({ type: "gradeLoaded", grade }),
    (failure) => seams.current.feedback.report(seams.current.t("item.errors.loadGrade"), failure),
  );
  const gradeState = linkedGrade.state;

  // Another window or a reload changed the task: untouched fields follow.
  useEffect(() => {
    const before = previousTask.current;
    previousTask.current = liveTask;
    if (!before || !liveTask || before === liveTask) return;
    const now = Date.now();
    const old = initialForm({ mode: "task", task: before }, now, subjects, settingScale);
    const fresh = initialForm({ mode: "task", task: liveTask }, now, subjects, settingScale);
    dispatch({ type: "followStored", before: old, after: fresh });
  }, [liveTask]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => {
    if (!liveTask) return;
    dispatch({ type: "treeLines", fresh: linesFromTree(tree, liveTask.id) });
  }, [tree]); // eslint-disable-line react-hooks/exhaustive-deps

  // Out of follows the subject's default scale while the exam has no grade and the field shows the old default.
  const chosenSubject = subjects.find((s) => s.id === form.subjectId);
  const defaultScale = numberText(subjectScale(chosenSubject, settingScale));
  useEffect(() => {
    const before = previousDefault.current;
    previousDefault.current = defaultScale;
    if (before === defaultScale || gradeId || saved.current.grade) return;
    dispatch({ type: "defaultScale", before, after: defaultScale });
  }, [defaultScale, gradeId]);

  const isTask = form.nature === "task";
  const isSubtask = liveTask !== null && liveTask.parentId !== null;
  const type = itemType(form);
  const exam = !isTask && form.eventType === "exam";
  const dayClasses = useClassesOfDay(workspaceId, form.at, isTask && !form.allDay);
  const during = isTask && form.at !== null && !form.allDay ? courseAt(form.at, dayClasses) : undefined;
  const effectiveSubject = form.subjectChosen ? form.subjectId : (during?.subjectId ?? form.subjectId);
  const nextClasses = useNextClasses(workspaceId, effectiveSubject, !isSubtask && (isTask || exam));
  const gradeLoading = gradeState.status === "loading";
  const busy = saving || docsBusy || gradeLoading;
  const showDocuments = isTask && !openedEvent;
  const showSubtasks = showDocuments && limit > 0;
  const seriesOccurrence = openedEvent !== null && inSeries(openedEvent);

  const storedRemindAt = liveTask?.remindAt ?? openedEvent?.remindAt ?? null;

  const chooseScope = async (event: StudyEvent): Promise<Scope | null> => {
    const choice = await feedback.choose({
      title: t("item.scope.title"),
      body: t("item.scope.body", { title: event.title }),
      choices: [
        { id: "one", label: t("events.scope.one") },
        { id: "all", label: t("events.scope.all") },
      ],
    });
    return choice === "one" || choice === "all" ? choice : null;
  };

  // The outline's differences; what is written becomes stored, so a retry sends only what is left.
  const writeOutline = async (taskId: string, allLines: SubtaskLine[]) => {
    if (allLines !== lines) dispatch({ type: "outlineSending", lines: allLines });
    const progress = subtaskProgress();
    try {
      const written = await saveSubtaskLines(workspaceId, taskId, storedLines.map((l) => l.stored!), allLines, progress);
      dispatch({ type: "outlineStored", stored: written, lines: written });
    } catch (failure) {
      const after = afterPartialWrite(allLines, storedLines, progress);
      dispatch({ type: "outlineStored", stored: after.stored, lines: after.lines });
      throw failure;
    }
  };

  const save = async (attach = false) => {
    if (guard.running() || docsBusy || gradeLoading) return;
    const f = form;
    // The typed line joins the outline.
    const allLines = bottomText.trim() !== "" ? [...lines, newLine(bottomText.trim(), 1)] : lines;
    const checked = checkSave({ form: f, lines: allLines, subtasksShown: showSubtasks, gradeState, savedGrade: saved.current.grade, subjects, opened, savedOnce: saved.current.once, reminders });
    if ("error" in checked) {
      setError(t(checked.error));
      return;
    }
    setError(null);
    if (!saved.current.once) {
      const losses = typeChangeLosses(f, opened);
      if (losses.length > 0) {
        const toEvent = f.nature === "event";
        const choice = await feedback.choose({
          title: t(toEvent ? "item.convert.eventTitle" : "item.convert.taskTitle"),
          body: t(toEvent ? "item.convert.eventBody" : "item.convert.taskBody", { losses: lossList(losses.map((k) => t(k))) }),
          choices: [{ id: "confirm", label: t("item.convert.confirm") }],
        });
        if (choice !== "confirm") return;
      }
    }
    const { grade } = checked;
    const asked = saveScope(f, opened, saved.current.row, saved.current.scope);
    const scope = asked === "ask" ? await chooseScope(openedEvent!) : asked;
    if (asked === "ask" && scope === null) return;
    if (grade && scope === "all") {
      setError(t("item.validation.gradeScope"));
      return;
    }

    const plan = saveWrites({
      workspaceId,
      form: f,
      opened,
      savedTask: saved.current.task,
      savedRow: saved.current.row,
      scope,
      series: props.series,
      grade,
      reminders: remindersLoaded ? checked.reminders : undefined,
      remindAt: remindersLoaded ? earliestReminder(checked.reminders, f.at) : storedRemindAt,
      taskSubjectId: effectiveSubject,
      writeSubtasks: showSubtasks,
      subtasks: subtaskTree(allLines),
    });
    const creating = f.nature === "task" ? !(saved.current.task ?? liveTask) && !openedEvent : !saved.current.row && !liveTask && !openedEvent;
    await guard.run(async () => {
      try {
        if ("error" in plan) throw { message: t(plan.error) };
        await sendWrites(
          plan.writes,
          (taskId) => writeOutline(taskId, allLines),
          (answer) => {
            saved.current = { ...saved.current, ...answer };
          },
        );
        if (plan.clearRule) dispatch({ type: "ruleCleared" });
        saved.current = { ...saved.current, grade: grade ?? saved.current.grade, scope: scope ?? saved.current.scope, once: true };
        if (plan.way === "task created") {
          if (f.withPage) announcePagesChanged(workspaceId);
          if (props.onCreated) {
            props.onCreated(saved.current.task!, drafts, attach);
            return;
          }
        }
        try {
          await props.onSaved();
        } catch (failure) {
          setError(describeError(failure));
          return;
        }
        props.onClose();
      } catch (failure) {
        const key = f.nature === "task" ? (creating ? "errors.createTask" : "item.errors.saveTask") : creating ? "errors.createEvent" : "item.errors.saveEvent";
        feedback.report(t(key), failure);
      }
    }, undefined);
  };

  const remove = async () => {
    if (liveTask) {
      if (await props.taskActions.remove(liveTask)) props.onClose();
    } else if (openedEvent && props.eventActions.available) {
      const reason = form.cancellationReason.trim() === "" ? null : form.cancellationReason.trim();
      if (await props.eventActions.remove(openedEvent, reason)) props.onClose();
    }
  };

  const typeChoices: { value: ItemType; label: string }[] = [
    { value: "exam", label: t("filters.kind.exam") },
    { value: "task", label: t("filters.kind.task") },
    { value: "event", label: t("filters.kind.event") },
  ];
  const title = target.mode === "new" ? t("item.title.new") : t(target.mode === "task" ? "item.title.task" : "item.title.event");
  const canDelete = liveTask !== null || (openedEvent !== null && props.eventActions.available);
  const lectureOfSeries = openedEvent !== null && openedEvent.eventType === "lecture" && seriesOccurrence && !isTask;
  const gradeOff = busy || gradeState.status === "failed";

  return (
    <>
      <StudyDialog
        title={title}
        presentation={props.presentation}
        description={t(isTask ? "item.description.task" : "item.description.event")}
        submitLabel={t(target.mode === "new" ? "item.create" : "item.save")}
        busy={busy}
        error={error}
        size="wide"
        onClose={props.onClose}
        onSubmit={() => void save()}
        footerStart={
          canDelete ? (
            <Button type="button" variant="destructive" size="sm" disabled={busy || props.taskActions.busy || props.eventActions.busy} onClick={() => void remove()}>
              {t(seriesOccurrence ? "item.cancelSession" : "item.delete")}
            </Button>
          ) : undefined
        }
      >
        {openedEvent && openedEvent.occurrence_status !== null && (
          <div className="sm:col-span-2">
            <OccurrenceStatusNote occurrence={openedEvent} />
          </div>
        )}
        <StudyField label={t("item.type")} htmlFor={`${id}-type`} hint={isSubtask ? t("item.followsParent") : undefined}>
          <StudySelect
            id={`${id}-type`}
            value={type}
            disabled={isSubtask || busy}
            onChange={(v) => dispatch({ type: "type", value: v as ItemType, now: Date.now(), openedEventType: openedEvent?.eventType ?? null })}
            choices={typeChoices}
          />
        </StudyField>
        <StudyField label={t("fields.title")} htmlFor={`${id}-title`}>
          <Input
            id={`${id}-title`}
            data-autofocus=""
            value={form.title}
            placeholder={t(isTask ? "item.titlePlaceholder.task" : "item.titlePlaceholder.event")}
            onChange={(e) => update({ title: e.currentTarget.value })}
          />
        </StudyField>
        <div className="flex flex-col gap-2 sm:col-span-2">
          <div className="flex items-center justify-between">
            <span className="text-sm font-medium">{t("item.date")}</span>
            <label className="flex items-center gap-2 text-sm">
              {t("calendar.allDay")}
              <Switch checked={form.allDay} disabled={busy} onCheckedChange={(on) => dispatch({ type: "allDay", on })} />
            </label>
          </div>
          {isTask ? (
            <StudyField label={t("item.due")} htmlFor={`${id}-due`} hint={t("item.optional")}>
              <DateTimePicker
                id={`${id}-due`}
                mode={form.allDay ? "date" : "datetime"}
                value={form.at}
                placeholder={t("fields.noDueDate")}
                defaultTime={{ hours: 23, minutes: 59 }}
                onChange={(v) => update({ at: v })}
              />
            </StudyField>
          ) : (
            <div className="grid grid-cols-1 gap-3 sm:grid-cols-2">
              <StudyField label={t("item.starts")} htmlFor={`${id}-starts`}>
                <DateTimePicker id={`${id}-starts`} mode={form.allDay ? "date" : "datetime"} value={form.at} clearable={false} onChange={(v) => v !== null && dispatch({ type: "start", at: v })} />
              </StudyField>
              <StudyField label={t(form.allDay ? "item.lastDay" : "item.ends")} htmlFor={`${id}-ends`}>
                <DateTimePicker
                  id={`${id}-ends`}
                  mode={form.allDay ? "date" : "datetime"}
                  value={form.endsAt}
                  placeholder={t(form.allDay ? "item.sameDay" : "item.noEndTime")}
                  defaultValue={form.at === null ? null : form.allDay ? form.at : form.at + 3_600_000}
                  onChange={(v) => update({ endsAt: v })}
                />
              </StudyField>
              <StudyField label={t("item.repeat")} wide>
                <RecurrenceEditor value={form.recurrence} start={form.at} disabled={busy} onChange={(rule) => update({ recurrence: rule })} />
              </StudyField>
            </div>
          )}
        </div>
        <StudyField label={t("fields.subject")} htmlFor={`${id}-subject`} hint={isSubtask ? t("item.followsParent") : undefined}>
          <StudySelect
            id={`${id}-subject`}
            value={effectiveSubject ?? ""}
            disabled={isSubtask || busy}
            onChange={(v) => update({ subjectId: v || null, subjectChosen: true })}
            choices={[{ value: "", label: t("fields.noSubject") }, ...subjects.map((s) => ({ value: s.id, label: s.name }))]}
          />
        </StudyField>
        {isTask ? (
          <StudyField label={t("filters.priority")} htmlFor={`${id}-priority`}>
            <StudySelect
              id={`${id}-priority`}
              value={String(form.priority)}
              onChange={(v) => update({ priority: Number(v) })}
              choices={PRIORITY_NAMES.map((name, i) => ({ value: String(i), label: t(`priority.${name}`) }))}
            />
          </StudyField>
        ) : (
          <StudyField label={t("item.location")} htmlFor={`${id}-location`}>
            <Input id={`${id}-location`} value={form.location} placeholder={t("item.locationPlaceholder")} onChange={(e) => update({ location: e.currentTarget.value })} />
          </StudyField>
        )}
        <ClassChips
          dueChips={isTask && form.at !== null}
          at={form.at}
          allDay={form.allDay}
          dayClasses={dayClasses}
          nextClasses={nextClasses}
          subjectName={subjects.find((s) => s.id === effectiveSubject)?.name ?? null}
          showNext={!isSubtask && (isTask || exam) && effectiveSubject !== null}
          disabled={busy}
          onPick={(start, end) => dispatch({ type: "classTime", start, end })}
        />
        <StudyField label={t("item.reminders")} wide>
          <ReminderField lines={reminders} onChange={setReminders} date={form.at} nature={form.nature} disabled={busy || !remindersLoaded} />
        </StudyField>
        <StudyField label={t("item.tags")} wide>
          <TagPicker workspaceId={workspaceId} tags={props.tags} selected={form.tagIds} onChange={(ids) => update({ tagIds: ids })} disabled={busy} />
        </StudyField>
        {exam && (
          <fieldset data-exam-grade="" disabled={gradeLoading} className={cn("flex flex-col gap-2 rounded-md border border-border p-3 sm:col-span-2", gradeLoading && "opacity-60")}>
            <legend className="px-1 text-sm font-medium">{t("item.grade.legend")}</legend>
            {gradeLoading && <p className="text-xs text-muted-foreground">{t("item.grade.loading")}</p>}
            {gradeState.status === "failed" && (
              <p role="alert" className="flex items-center gap-2 text-xs text-destructive">
                {t("item.errors.loadGradeInline")}
                <Button size="xs" variant="outline" onClick={() => linkedGrade.reload()}>
                  {t("item.retry")}
                </Button>
              </p>
            )}
            <div className="grid grid-cols-3 gap-2">
              <label className="flex flex-col gap-1 text-xs">
                {t("item.grade.value")}
                <Input inputMode="decimal" value={form.gradeValue} placeholder={t("item.grade.notGraded")} disabled={gradeOff} onChange={(e) => update({ gradeValue: e.currentTarget.value })} />
              </label>
              <label className="flex flex-col gap-1 text-xs">
                {t("item.grade.outOf")}
                <Input inputMode="decimal" value={form.gradeMax} disabled={gradeOff} onChange={(e) => update({ gradeMax: e.currentTarget.value })} />
              </label>
              <label className="flex flex-col gap-1 text-xs">
                {t("item.grade.weight")}
                <Input inputMode="decimal" value={form.gradeWeight} disabled={gradeOff} onChange={(e) => update({ gradeWeight: e.currentTarget.value })} />
              </label>
            </div>
            <p className="text-xs text-muted-foreground">
              {t(gradeId || saved.current.grade ? "item.grade.savedHint" : "item.grade.optionalHint")} {t("item.grade.extraCredit")}
            </p>
            {gradeState.status === "loaded" && (
              <Button size="xs" variant="outline" className="self-start" disabled={busy} onClick={() => dispatch({ type: "gradeDialog", open: true })}>
                {t("item.grade.editAll")}
              </Button>
            )}
          </fieldset>
        )}
        {lectureOfSeries && (
          <StudyField label={t("events.cancellationReason")} htmlFor={`${id}-reason`} wide>
            <Input id={`${id}-reason`} value={form.cancellationReason} onChange={(e) => update({ cancellationReason: e.currentTarget.value })} />
          </StudyField>
        )}
        <StudyField label={t("item.notes")} htmlFor={`${id}-notes`} wide>
          <Textarea
            id={`${id}-notes`}
            value={form.notes}
            placeholder={t(isTask ? "item.notesPlaceholder.task" : "item.notesPlaceholder.event")}
            onChange={(e) => update({ notes: e.currentTarget.value })}
          />
        </StudyField>
        {isTask && target.mode === "new" && <CheckboxField wide label={t("item.withPage")} checked={form.withPage} onChange={(on) => update({ withPage: on })} />}
        {showSubtasks && <SubtasksField limit={limit} lines={lines} onChange={(next) => dispatch({ type: "lines", lines: next })} text={bottomText} onTextChange={(text) => dispatch({ type: "bottomText", text })} disabled={saving} />}
        {showDocuments && (
          <TaskDocumentsSection
            workspaceId={workspaceId}
            taskId={liveTask?.id ?? null}
            drafts={drafts}
            onDraftsChange={(next) => dispatch({ type: "drafts", drafts: next })}
            carried={props.carried}
            onSaveAndAttach={target.mode === "new" ? () => void save(true) : undefined}
            disabled={saving}
            onBusy={(on) => dispatch({ type: "docsBusy", busy: on })}
          />
        )}
      </StudyDialog>
      {gradeDialog && gradeState.status === "loaded" && (
        <GradeDialog
          subjects={subjects}
          fixedSubjectId={gradeState.grade.subjectId}
          eventId={openedEvent?.id ?? null}
          occurrenceStart={null}
          defaultLabel={gradeState.grade.label}
          grade={gradeState.grade}
          onClose={() => dispatch({ type: "gradeDialog", open: false })}
          onSaved={async () => {
            await props.onSaved();
            linkedGrade.reload();
          }}
        />
      )}
    </>
  );
}
