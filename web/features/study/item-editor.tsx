"use client";

// The one form that creates and edits tasks and events: type, date, subject,
// reminders, tags, exam grade, repeat rule, subtasks and documents, with the
// checks of a save in their order and every way an item is saved.
import { useContext, useEffect, useId, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Textarea } from "@/components/ui/basic";
import { Button } from "@/components/ui/button";
import { Switch } from "@/components/ui/controls";
import { Input } from "@/components/ui/input";
import { describeError } from "@/features/feedback/describe-error";
import { useFeedback } from "@/features/feedback/feedback";
import { announcePagesChanged } from "@/lib/pages";
import { cn } from "@/lib/utils";
import {
  convertAssignmentToEvent,
  convertEventToAssignment,
  createAssignment,
  createEvent,
  type EventUpdate,
  type ExamGradeInput,
  getGrade,
  inSeries,
  listItemReminders,
  type NewEvent,
  setAssignmentTags,
  setEventTags,
  type StudyAssignment,
  type StudyEvent,
  updateAssignment,
  updateEvent,
  updateOccurrence,
} from "./client";
import { ClassChips, courseAt, useClassesOfDay, useNextClasses } from "./class-chips";
import { interfaceLocale } from "./dates";
import { DateTimePicker } from "./date-time-picker";
import { CheckboxField, StudyDialog, StudyField, StudySelect } from "./form";
import { GradeDialog } from "./grade-dialog";
import { subjectScale, useGradeScale } from "./grades";
import {
  checkGrade,
  type EditorForm,
  eventFields,
  followStored,
  type GradeState,
  initialForm,
  type ItemType,
  itemType,
  numberText,
  type Opened,
  taskFields,
  typeChangeBlock,
  typeChangeLosses,
  withAllDay,
  withClassTime,
  withStart,
  withType,
} from "./item-editor-model";
import { PRIORITY_NAMES } from "./look";
import { OccurrenceStatusNote } from "./parts";
import { RecurrenceEditor } from "./recurrence-editor";
import { sameRule, shiftSeries } from "./recurrence";
import { ReminderField } from "./reminder-field";
import { earliestReminder, linesFromStored, type ReminderLine, toReminderInputs } from "./reminders";
import type { ItemEditorHostProps } from "./slots";
import { SubtasksField } from "./subtasks-field";
import {
  afterPartialWrite,
  isBlank,
  linesChanged,
  linesFromTree,
  nestingLimit,
  newLine,
  saveSubtaskLines,
  type SubtaskLine,
  subtaskProgress,
  subtaskTree,
} from "./subtasks";
import { TagPicker } from "./tag-picker";
import { type CarriedDocuments, type DocumentDraft, TaskDocumentsSection } from "./task-documents";
import { TaskTreeContext } from "./task-checklist";
import { TaskTree } from "./task-tree";

export type ItemEditorProps = ItemEditorHostProps & {
  onCreated?: (task: StudyAssignment, drafts: DocumentDraft[], attach: boolean) => void;
  carried?: CarriedDocuments | null;
};

class EditorRefusal extends Error {}

type Scope = "one" | "all";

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

  const [form, setForm] = useState<EditorForm>(() => initialForm(target, Date.now(), subjects, settingScale));
  const [reminders, setReminders] = useState<ReminderLine[]>([]);
  const [remindersLoaded, setRemindersLoaded] = useState(target.mode === "new");
  const [gradeState, setGradeState] = useState<GradeState>({ status: "none" });
  const ancestors = liveTask ? tree.ancestors(liveTask).length : 0;
  const limit = nestingLimit(ancestors);
  const [storedLines, setStoredLines] = useState<SubtaskLine[]>(() => (liveTask ? linesFromTree(tree, liveTask.id) : []));
  const [lines, setLines] = useState<SubtaskLine[]>(storedLines);
  const [bottomText, setBottomText] = useState("");
  const [drafts, setDrafts] = useState<DocumentDraft[]>([]);
  const [saving, setSaving] = useState(false);
  const [docsBusy, setDocsBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [gradeDialog, setGradeDialog] = useState(false);
  const [gradeReload, setGradeReload] = useState(0);
  const running = useRef(false);
  const savedRow = useRef<StudyEvent | null>(null);
  const savedGrade = useRef<ExamGradeInput | null>(null);
  const savedTask = useRef<StudyAssignment | null>(null);
  const savedScope = useRef<Scope | null>(null);
  const savedOnce = useRef(false);
  const previousTask = useRef(liveTask);
  const previousDefault = useRef(form.gradeMax);
  const seams = useRef({ t, feedback });
  seams.current = { t, feedback };

  const update = (change: Partial<EditorForm>) => setForm((f) => ({ ...f, ...change }));

  // Reminders, once per item.
  useEffect(() => {
    const item = liveTask ?? openedEvent;
    if (!item) return;
    let live = true;
    setRemindersLoaded(false);
    listItemReminders(liveTask ? "assignment" : "event", item.id).then(
      (list) => {
        if (!live) return;
        setReminders(linesFromStored(list));
        setRemindersLoaded(true);
      },
      (failure) => live && seams.current.feedback.report(seams.current.t("item.errors.loadReminders"), failure),
    );
    return () => {
      live = false;
    };
  }, [itemKey]); // eslint-disable-line react-hooks/exhaustive-deps

  // The linked grade, loaded each time an event with one is opened; late answers are dropped.
  const gradeId = openedEvent?.gradeId ?? null;
  useEffect(() => {
    if (!gradeId) {
      setGradeState({ status: "none" });
      return;
    }
    let live = true;
    setGradeState({ status: "loading" });
    getGrade(gradeId).then(
      (grade) => {
        if (!live) return;
        setGradeState({ status: "loaded", grade });
        update({ gradeValue: numberText(grade.value), gradeMax: numberText(grade.maxValue), gradeWeight: numberText(grade.weight) });
      },
      (failure) => {
        if (!live) return;
        setGradeState({ status: "failed" });
        seams.current.feedback.report(seams.current.t("item.errors.loadGrade"), failure);
      },
    );
    return () => {
      live = false;
    };
  }, [gradeId, itemKey, gradeReload]);

  // Another window or a reload changed the task: untouched fields follow.
  useEffect(() => {
    const before = previousTask.current;
    previousTask.current = liveTask;
    if (!before || !liveTask || before === liveTask) return;
    const now = Date.now();
    const old = initialForm({ mode: "task", task: before }, now, subjects, settingScale);
    const fresh = initialForm({ mode: "task", task: liveTask }, now, subjects, settingScale);
    setForm((f) => followStored(f, old, fresh));
  }, [liveTask]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => {
    if (!liveTask) return;
    const fresh = linesFromTree(tree, liveTask.id);
    if (!linesChanged(fresh, storedLines)) return;
    setLines((current) => (linesChanged(current, storedLines) ? current : fresh));
    setStoredLines(fresh);
  }, [tree]); // eslint-disable-line react-hooks/exhaustive-deps

  // Out of follows the subject's default scale while the exam has no grade and the field shows the old default.
  const chosenSubject = subjects.find((s) => s.id === form.subjectId);
  const defaultScale = numberText(subjectScale(chosenSubject, settingScale));
  useEffect(() => {
    const before = previousDefault.current;
    previousDefault.current = defaultScale;
    if (before === defaultScale || gradeId || savedGrade.current) return;
    setForm((f) => (f.gradeMax === before ? { ...f, gradeMax: defaultScale } : f));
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

  const fail = (key: string) => {
    throw new EditorRefusal(t(key));
  };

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

  const saveTask = async (f: EditorForm, allLines: SubtaskLine[], remindersArg: ReturnType<typeof toReminderInputs>, attach: boolean): Promise<boolean> => {
    const inputs = remindersArg.ok ? remindersArg.inputs : [];
    const sent = remindersLoaded ? inputs : undefined;
    const remindAt = remindersLoaded ? earliestReminder(inputs, f.at) : storedRemindAt;
    const fields = taskFields(f, effectiveSubject, remindAt);
    const base = savedTask.current ?? liveTask;
    if (base) {
      await updateAssignment({ assignmentId: base.id, ...fields, marker: base.marker }, sent);
      await setAssignmentTags(base.id, f.tagIds);
      if (!savedTask.current && showSubtasks) {
        // The typed line joins the outline, and what is written becomes stored, so a retry sends only what is left.
        if (allLines !== lines) {
          setLines(allLines);
          setBottomText("");
        }
        const progress = subtaskProgress();
        try {
          const written = await saveSubtaskLines(workspaceId, base.id, storedLines.map((l) => l.stored!), allLines, progress);
          setStoredLines(written);
          setLines(written);
        } catch (failure) {
          const after = afterPartialWrite(allLines, storedLines, progress);
          setStoredLines(after.stored);
          setLines(after.lines);
          throw failure;
        }
      }
      return true;
    }
    if (openedEvent) {
      savedTask.current = await convertEventToAssignment(
        openedEvent.id,
        { workspaceId, ...fields, marker: "checkbox", tagIds: f.tagIds, subtasks: subtaskTree(allLines) },
        sent,
      );
      return true;
    }
    const created = await createAssignment({ workspaceId, ...fields, marker: "checkbox", tagIds: f.tagIds, withPage: f.withPage, subtasks: subtaskTree(allLines) }, sent);
    savedTask.current = created;
    if (f.withPage) announcePagesChanged(workspaceId);
    if (props.onCreated) {
      props.onCreated(created, drafts, attach);
      return false;
    }
    return true;
  };

  const saveEvent = async (f: EditorForm, grade: ExamGradeInput | null, scope: Scope | null, remindersArg: ReturnType<typeof toReminderInputs>) => {
    const inputs = remindersArg.ok ? remindersArg.inputs : [];
    const sent = remindersLoaded ? inputs : undefined;
    const start = f.at!;
    const lead = (s: number) => (remindersLoaded ? earliestReminder(inputs, s) : storedRemindAt);
    const fields = eventFields(f, start, lead(start), grade);
    const row = savedRow.current;
    if (row && row.original_event_id !== null) {
      savedRow.current = await updateOccurrence({
        event: { ...fields, eventId: row.id, recurrence: null },
        occurrenceStart: row.original_occurrence_start ?? openedEvent?.original_occurrence_start ?? openedEvent?.startsAt ?? start,
        tagIds: f.tagIds,
        reminders: sent,
        cancellationReason: f.cancellationReason.trim() === "" ? null : f.cancellationReason.trim(),
      });
    } else if (row) {
      savedRow.current = await updateEvent({ ...fields, eventId: row.id, recurrence: f.recurrence }, sent);
      await setEventTags(row.id, f.tagIds);
    } else if (liveTask) {
      const event: NewEvent = { workspaceId, ...fields, recurrence: f.recurrence, tagIds: f.tagIds };
      savedRow.current = await convertAssignmentToEvent(liveTask.id, event, sent);
    } else if (openedEvent && scope === "all") {
      const seriesId = openedEvent.original_event_id ?? openedEvent.id;
      const series = props.series.find((s) => s.id === seriesId);
      if (!series) throw { message: t("item.errors.seriesNotLoaded") };
      const d = start - openedEvent.startsAt;
      const rule = openedEvent.original_event_id !== null ? series!.recurrence : f.recurrence;
      const newStart = series!.startsAt + d;
      const edited = fields.remindAt;
      const update: EventUpdate = {
        ...fields,
        eventId: series!.id,
        startsAt: newStart,
        endsAt: fields.endsAt === null ? null : newStart + (fields.endsAt - start),
        remindAt: edited === null ? null : newStart - (start - edited),
        recurrence: rule ? shiftSeries(rule, d) : null,
      };
      await updateEvent(update, sent);
      await setEventTags(series!.id, f.tagIds);
    } else if (openedEvent && scope === "one") {
      savedRow.current = await updateOccurrence({
        event: { ...fields, eventId: openedEvent.id, recurrence: null },
        occurrenceStart: openedEvent.original_occurrence_start ?? openedEvent.startsAt,
        tagIds: f.tagIds,
        reminders: sent,
        cancellationReason: f.cancellationReason.trim() === "" ? null : f.cancellationReason.trim(),
      });
      setForm((current) => ({ ...current, recurrence: null }));
    } else if (openedEvent) {
      await updateEvent({ ...fields, eventId: openedEvent.id, recurrence: f.recurrence }, sent);
      await setEventTags(openedEvent.id, f.tagIds);
    } else {
      savedRow.current = await createEvent({ workspaceId, ...fields, recurrence: f.recurrence, tagIds: f.tagIds }, sent);
    }
    if (grade) savedGrade.current = grade;
  };

  const save = async (attach = false) => {
    if (running.current || docsBusy || gradeLoading) return;
    const f = form;
    const allLines = bottomText.trim() !== "" ? [...lines, newLine(bottomText.trim(), 1)] : lines;
    let scope: Scope | null = null;
    let grade: ExamGradeInput | null = null;
    let remindersArg!: ReturnType<typeof toReminderInputs>;
    try {
      if (f.nature === "task") {
        if (f.title.trim() === "") fail("item.validation.taskTitle");
        if (showSubtasks && allLines.some((l) => l.stored !== null && l.title.trim() === "")) fail("item.validation.subtaskText");
      } else {
        if (f.title.trim() === "" || f.at === null) fail("item.validation.eventTitle");
        if (f.endsAt !== null && f.endsAt < f.at!) fail("item.validation.endBeforeStart");
      }
      const g = checkGrade(f, gradeState, savedGrade.current, subjects);
      if ("error" in g) fail(g.error);
      else grade = g.grade;
      if (f.nature === "event" && grade && f.recurrence && (!openedEvent?.recurrence || savedOnce.current)) fail("item.validation.gradeSeries");
      if (!savedOnce.current) {
        const subtasksHeld = allLines.some((l) => !isBlank(l));
        const graded = (openedEvent?.gradeId ?? null) !== null || savedGrade.current !== null;
        const block = typeChangeBlock(f, opened, subtasksHeld, graded);
        if (block) fail(block);
      }
      remindersArg = toReminderInputs(reminders, f.at);
      if (!remindersArg.ok) fail(remindersArg.error);
    } catch (refusal) {
      if (refusal instanceof EditorRefusal) setError(refusal.message);
      return;
    }
    setError(null);
    if (!savedOnce.current) {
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
    if (f.nature === "event" && openedEvent && !savedRow.current) {
      if (savedScope.current) scope = savedScope.current;
      else if (openedEvent.occurrence_status === "cancelled") scope = "one";
      else if (inSeries(openedEvent)) {
        const seriesItself = openedEvent.original_event_id === null && openedEvent.recurrence !== null;
        if (seriesItself && !sameRule(f.recurrence, openedEvent.recurrence)) scope = "all";
        else {
          scope = await chooseScope(openedEvent);
          if (scope === null) return;
        }
      }
      if (grade && scope === "all") {
        setError(t("item.validation.gradeScope"));
        return;
      }
    }

    running.current = true;
    setSaving(true);
    const creating = f.nature === "task" ? !(savedTask.current ?? liveTask) && !openedEvent : !savedRow.current && !liveTask && !openedEvent;
    try {
      let closeAfter = true;
      if (f.nature === "task") closeAfter = await saveTask(f, allLines, remindersArg, attach);
      else await saveEvent(f, grade, scope, remindersArg);
      savedOnce.current = true;
      if (scope) savedScope.current = scope;
      if (!closeAfter) return;
      try {
        await props.onSaved();
      } catch (failure) {
        setError(describeError(failure));
        return;
      }
      props.onClose();
    } catch (failure) {
      if (failure instanceof EditorRefusal) setError(failure.message);
      else {
        const key = f.nature === "task" ? (creating ? "errors.createTask" : "item.errors.saveTask") : creating ? "errors.createEvent" : "item.errors.saveEvent";
        feedback.report(t(key), failure);
      }
    } finally {
      running.current = false;
      setSaving(false);
    }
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
            onChange={(v) => setForm((f) => withType(f, v as ItemType, Date.now(), openedEvent?.eventType ?? null))}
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
              <Switch checked={form.allDay} disabled={busy} onCheckedChange={(on) => setForm((f) => withAllDay(f, on))} />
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
                <DateTimePicker id={`${id}-starts`} mode={form.allDay ? "date" : "datetime"} value={form.at} clearable={false} onChange={(v) => v !== null && setForm((f) => withStart(f, v))} />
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
          onPick={(start, end) => setForm((f) => withClassTime(f, start, end))}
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
                <Button size="xs" variant="outline" onClick={() => setGradeReload((n) => n + 1)}>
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
              {t(gradeId || savedGrade.current ? "item.grade.savedHint" : "item.grade.optionalHint")} {t("item.grade.extraCredit")}
            </p>
            {gradeState.status === "loaded" && (
              <Button size="xs" variant="outline" className="self-start" disabled={busy} onClick={() => setGradeDialog(true)}>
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
        {showSubtasks && <SubtasksField limit={limit} lines={lines} onChange={setLines} text={bottomText} onTextChange={setBottomText} disabled={saving} />}
        {showDocuments && (
          <TaskDocumentsSection
            workspaceId={workspaceId}
            taskId={liveTask?.id ?? null}
            drafts={drafts}
            onDraftsChange={setDrafts}
            carried={props.carried}
            onSaveAndAttach={target.mode === "new" ? () => void save(true) : undefined}
            disabled={saving}
            onBusy={setDocsBusy}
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
          onClose={() => setGradeDialog(false)}
          onSaved={async () => {
            await props.onSaved();
            setGradeReload((n) => n + 1);
          }}
        />
      )}
    </>
  );
}
