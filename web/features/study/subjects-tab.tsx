"use client";

// The subjects tab: the exams waiting for a grade, the general average, each
// subject with its grades and assignments, and the timetable, time-slot,
// days-off and calendar panels.
import { CalendarPlusIcon, ChevronDownIcon, ChevronRightIcon, FolderOpenIcon, FolderXIcon, PencilIcon, PlusIcon, Trash2Icon } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "@/components/ui/button";
import { Input } from "@/components/ui/input";
import { describeError } from "@/lib/feedback/describe-error";
import { useFeedback } from "@/lib/feedback/feedback";
import { navigate } from "@/lib/navigation";
import { formatDate } from "@/lib/date-format";
import { announcePagesChanged } from "@/lib/pages";
import { useDateFormats } from "@/lib/use-date-formats";
import { cn } from "@/lib/utils";
import {
  deleteGrade,
  deleteSubject,
  listGrades,
  type PendingEvaluation,
  restoreGrade,
  type StudyGrade,
  type StudySubject,
  updateGrade,
} from "./client";
import { AddToTimetableDialog, TimetableAddSummary } from "./add-to-timetable";
import { type TimetableAddResult, undoTimetableAdd } from "./add-to-timetable-model";
import { AverageGauge } from "./average-gauge";
import { CalendarSourcesPanel } from "./calendar-sources";
import { DaysOffPanel } from "./days-off";
import { useEventActions } from "./event-actions";
import { EmptyText, StudySection } from "./form";
import { GradeDialog } from "./grade-dialog";
import { GradeEntryField, GradeQueue } from "./grade-queue";
import { averageOnScale, BAND_TEXT, gradeBand, parseGradeText, plainNumber, subjectScale, twoDecimals, useGradeScale } from "./grades";
import { ItemEditorHost } from "./item-editor-host";
import { colourCss } from "./look";
import { usePlanningKeys } from "./planning-keys";
import { setPendingPlanningDate, storePlanningLayout } from "./planning-model";
import type { ItemTarget, SubjectsTabProps, TimetableData } from "./slots";
import { SubjectDialog } from "./subject-dialog";
import { TaskChecklist } from "./task-checklist";
import { loadTimetable } from "./reference-store";
import { TimeSlotsPanel } from "./time-slots";
import { TimetablePanel } from "./timetable-panel";
import { useListLoad } from "./list-load";

type GradeDialogState = { subjectId: string; eventId: string | null; label: string; grade: StudyGrade | null };

type Dialog =
  | { kind: "subject"; subject: StudySubject | null }
  | { kind: "grade"; state: GradeDialogState }
  | { kind: "item"; target: ItemTarget }
  | { kind: "timetable"; subjectId: string | null; data: TimetableData }
  | null;

/** Shows the planning's week on `day`. */
function openPlanningOn(day: number, openTab: SubjectsTabProps["onOpenTab"]) {
  storePlanningLayout("week");
  setPendingPlanningDate(day);
  openTab("planning");
}

function SubjectGradeList({
  subject,
  scale,
  pending,
  version,
  onChanged,
  onGrade,
  onOpenTab,
}: {
  subject: StudySubject;
  scale: number;
  pending: readonly PendingEvaluation[];
  version: number;
  onChanged: () => Promise<void>;
  onGrade: (state: GradeDialogState) => void;
  onOpenTab: SubjectsTabProps["onOpenTab"];
}) {
  const { t } = useTranslation("study");
  useDateFormats();
  const feedback = useFeedback();
  const [editing, setEditing] = useState<{ id: string; text: string } | null>(null);
  const [working, setWorking] = useState(false);
  const seams = useRef({ t, feedback });
  seams.current = { t, feedback };
  const {
    list: grades,
    failed,
    load,
  } = useListLoad<StudyGrade[] | null>(
    null,
    () => listGrades(subject.id),
    (failure) => seams.current.feedback.report(seams.current.t("subjects.loadGradesError"), failure),
  );
  useEffect(() => {
    void load();
  }, [load, subject.id, version]);
  const refresh = async () => {
    await load();
    try {
      await onChanged();
    } catch {
      /* the hub reports its own load failures */
    }
  };

  const commitEdit = async (grade: StudyGrade, text: string) => {
    setEditing(null);
    const parsed = parseGradeText(text, grade.maxValue);
    if (!parsed.ok) {
      feedback.notify(t(`gradeEntry.errors.${parsed.error}`, { max: plainNumber(parsed.max) }));
      return;
    }
    if (parsed.value === grade.value && parsed.max === grade.maxValue) return;
    const fields = { gradeId: grade.id, label: grade.label, value: parsed.value, maxValue: parsed.max, weight: grade.weight, gradedOn: grade.gradedOn, comment: grade.comment };
    setWorking(true);
    try {
      await updateGrade(fields);
      await refresh();
      feedback.notify(
        t("gradeEdit.edited", { label: grade.label, before: plainNumber(grade.value), after: plainNumber(parsed.value), max: plainNumber(parsed.max) }),
        "success",
        {
          label: t("gradeEdit.undo"),
          run: () => {
            updateGrade({ ...fields, value: grade.value, maxValue: grade.maxValue }).then(refresh, (failure) => feedback.report(t("gradeEdit.undoError"), failure));
          },
        },
      );
    } catch (failure) {
      feedback.report(t("gradeEdit.saveError"), failure);
    } finally {
      setWorking(false);
    }
  };
  const remove = async (grade: StudyGrade) => {
    setWorking(true);
    try {
      const deleted = await deleteGrade(grade.id);
      await refresh();
      feedback.notify(t("gradeEdit.deleted", { label: grade.label }), "success", {
        label: t("gradeEdit.undo"),
        run: () => {
          restoreGrade(deleted).then(refresh, (failure) => feedback.report(t("gradeEdit.undoError"), failure));
        },
      });
    } catch (failure) {
      feedback.report(t("subjects.deleteGradeError"), failure);
    } finally {
      setWorking(false);
    }
  };

  const past = pending.filter((p) => p.past);
  const upcoming = pending.filter((p) => !p.past);
  const average = averageOnScale(subject.averageRatio, scale);
  if (grades === null) return <EmptyText>{failed ? t("subjects.loadGradesError") : t("subjects.loadingGrades")}</EmptyText>;
  const nothing = grades.length === 0 && pending.length === 0;
  return (
    <div data-subject-grades={subject.id} className="flex flex-col gap-1.5">
      {past.map((p) => (
        <div key={`${p.eventId}:${p.startsAt}`} className="flex flex-wrap items-center gap-2 rounded-md border border-dashed border-border px-2 py-1.5">
          <span className="flex min-w-0 flex-1 flex-col">
            <span className="truncate text-sm">{p.title}</span>
            <span className="text-xs text-muted-foreground">{t("subjects.pendingMeta", { date: formatDate(p.startsAt) })}</span>
          </span>
          <GradeEntryField evaluation={p} scale={scale} onChanged={refresh} />
          <Button size="xs" variant="ghost" onClick={() => openPlanningOn(p.startsAt, onOpenTab)}>
            {t("subjects.viewInPlanning")}
          </Button>
        </div>
      ))}
      {grades.map((g) => (
        <div key={g.id} data-grade-row={g.id} className="flex flex-wrap items-center gap-2 rounded-md px-2 py-1 hover:bg-accent/40">
          <span className="flex min-w-0 flex-1 flex-col">
            <span className="truncate text-sm">{g.label}</span>
            <span className="truncate text-xs text-muted-foreground">
              {t("subjects.gradeMeta", { date: formatDate(g.gradedOn ?? g.createdAt), weight: g.weight })}
              {g.comment ? ` · ${g.comment}` : ""}
            </span>
          </span>
          {editing?.id === g.id ? (
            <span className="flex items-center gap-1 text-sm">
              <Input
                autoFocus
                aria-label={t("gradeEdit.title")}
                value={editing.text}
                onChange={(e) => setEditing({ id: g.id, text: e.currentTarget.value })}
                onKeyDown={(e) => {
                  if (e.key === "Enter") {
                    e.preventDefault();
                    void commitEdit(g, editing.text);
                  } else if (e.key === "Escape") {
                    e.preventDefault();
                    e.stopPropagation();
                    setEditing(null);
                  }
                }}
                onBlur={(e) => editing && void commitEdit(g, e.currentTarget.value)}
                className="h-7 w-20"
              />
              {`/ ${plainNumber(g.maxValue)}`}
            </span>
          ) : (
            <button type="button" data-grade-value="" disabled={working} onClick={() => setEditing({ id: g.id, text: plainNumber(g.value) })} className="rounded px-1 text-sm font-medium tabular-nums hover:bg-accent">
              {`${plainNumber(g.value)} / ${plainNumber(g.maxValue)}`}
            </button>
          )}
          <Button variant="ghost" size="icon-xs" aria-label={t("gradeEdit.title")} title={t("gradeEdit.title")} disabled={working} onClick={() => onGrade({ subjectId: subject.id, eventId: null, label: g.label, grade: g })}>
            <PencilIcon />
          </Button>
          <Button variant="ghost" size="icon-xs" aria-label={t("subjects.deleteGrade")} title={t("subjects.deleteGrade")} disabled={working} onClick={() => void remove(g)}>
            <Trash2Icon />
          </Button>
        </div>
      ))}
      {upcoming.map((p) => (
        <div key={`${p.eventId}:${p.startsAt}`} className="flex flex-wrap items-center gap-2 rounded-md border border-dashed border-border px-2 py-1.5 text-muted-foreground">
          <span className="flex min-w-0 flex-1 flex-col">
            <span className="truncate text-sm">{p.title}</span>
            <span className="text-xs">{t("subjects.upcomingMeta", { date: formatDate(p.startsAt) })}</span>
          </span>
          <Button size="xs" variant="outline" onClick={() => onGrade({ subjectId: subject.id, eventId: p.eventId, label: p.title, grade: null })}>
            {t("subjects.gradeEarly")}
          </Button>
          <Button size="xs" variant="ghost" onClick={() => openPlanningOn(p.startsAt, onOpenTab)}>
            {t("subjects.viewInPlanning")}
          </Button>
        </div>
      ))}
      {nothing ? (
        <EmptyText>{t("subjects.noGrades")}</EmptyText>
      ) : (
        <p className="text-xs text-muted-foreground">
          {average === null ? t("subjects.noGrade") : t("subjects.averageFooter", { average: twoDecimals(average), scale })}
          {past.length > 0 && t("subjects.pendingSuffix", { count: past.length })}
        </p>
      )}
    </div>
  );
}

export function SubjectsTab(props: SubjectsTabProps) {
  const { t } = useTranslation("study");
  const feedback = useFeedback();
  const settingScale = useGradeScale();
  const { workspaceId, subjects } = props;
  const [open, setOpen] = useState<string | null>(null);
  const [dialog, setDialog] = useState<Dialog>(null);
  const [lastAdd, setLastAdd] = useState<TimetableAddResult | null>(null);
  const [undoing, setUndoing] = useState(false);
  const [undoError, setUndoError] = useState<string | null>(null);
  const [deleting, setDeleting] = useState(false);
  const [version, setVersion] = useState(0);
  const eventActions = useEventActions(props.onChanged, props.series);
  const seams = useRef({ t, feedback });
  seams.current = { t, feedback };
  const changed = async () => {
    setVersion((v) => v + 1);
    await props.onChanged();
  };
  usePlanningKeys({ N: () => setDialog({ kind: "item", target: { mode: "new", nature: "task", subjectId: open } }) });

  const openTimetable = async (subjectId: string | null) => {
    try {
      setDialog({ kind: "timetable", subjectId, data: await loadTimetable(workspaceId) });
    } catch (failure) {
      feedback.report(t("timetable.loadError"), failure);
    }
  };
  const undo = async () => {
    if (!lastAdd || undoing) return;
    setUndoing(true);
    const left = await undoTimetableAdd(workspaceId, lastAdd);
    setUndoing(false);
    if (left) {
      setLastAdd(left.rest);
      setUndoError(t("subjects.undoFailed", { message: describeError(left.error) }));
    } else {
      setLastAdd(null);
      setUndoError(null);
    }
    await changed();
  };
  const remove = async (subject: StudySubject, withFolder: boolean) => {
    const keepFolder = !withFolder;
    const sure = await feedback.confirm(
      keepFolder
        ? {
            title: t("subjects.confirmDelete.title", { name: subject.name }),
            body: t(subject.rootPageId ? "subjects.confirmDelete.bodyWithFolder" : "subjects.confirmDelete.body", { name: subject.name }),
            confirmLabel: t("subjects.confirmDelete.confirm"),
            destructive: true,
          }
        : {
            title: t("subjects.confirmDeleteFolder.title", { name: subject.name }),
            body: t("subjects.confirmDeleteFolder.body", { name: subject.name }),
            confirmLabel: t("subjects.confirmDeleteFolder.confirm"),
            destructive: true,
          },
    );
    if (!sure) return;
    if (open === subject.id) setOpen(null);
    setDeleting(true);
    try {
      await deleteSubject(subject.id, withFolder);
      if (withFolder) announcePagesChanged(workspaceId);
      await changed();
    } catch (failure) {
      feedback.report(t("subjects.deleteError"), failure);
    } finally {
      setDeleting(false);
    }
  };

  const pastCount = props.pendingEvaluations.filter((p) => p.past).length;
  const general = averageOnScale(props.generalAverageRatio, settingScale);
  return (
    <div data-subjects-tab="" className="flex flex-col gap-4">
      {lastAdd && (
        <div className="flex flex-col gap-1">
          <TimetableAddSummary
            result={lastAdd}
            busy={undoing}
            onViewWeek={(day) => openPlanningOn(day, props.onOpenTab)}
            onUndo={lastAdd.entries.length > 0 || lastAdd.createdTermId || lastAdd.switchedTerm ? () => void undo() : null}
            onDismiss={() => {
              setLastAdd(null);
              setUndoError(null);
            }}
          />
          {undoError && (
            <p role="alert" className="text-xs text-destructive">
              {undoError}
            </p>
          )}
        </div>
      )}
      {subjects.length > 0 && (
        <GradeQueue workspaceId={workspaceId} subjects={subjects} evaluations={props.pendingEvaluations} onChanged={changed} onShowAll={() => undefined} />
      )}
      {subjects.length > 0 && (
        <section data-general-average="" className="flex flex-wrap items-center gap-4 rounded-lg border border-border bg-card p-4">
          <AverageGauge average={general} scale={settingScale} band={gradeBand(general, settingScale)} caption={t("subjects.generalAverage")} />
          <div className="flex min-w-0 flex-1 flex-col gap-1 text-sm">
            <p>{t(general === null ? "subjects.noAverage" : "subjects.averageExplained")}</p>
            {pastCount > 0 && <p className="text-xs text-muted-foreground">{t("subjects.generalPending", { count: pastCount })}</p>}
          </div>
        </section>
      )}
      <StudySection
        data-subjects=""
        title={t("hub.subjects.title")}
        description={t("subjects.description")}
        action={
          <Button size="sm" data-subject-new="" onClick={() => setDialog({ kind: "subject", subject: null })}>
            <PlusIcon />
            {t("subjects.new")}
          </Button>
        }
      >
        {subjects.length === 0 && <EmptyText>{t("subjects.empty")}</EmptyText>}
        {subjects.map((s) => {
          const scale = subjectScale(s, settingScale);
          const average = averageOnScale(s.averageRatio, scale);
          const band = gradeBand(average, scale, s.targetGrade);
          const pending = props.pendingEvaluations.filter((p) => p.subjectId === s.id);
          const waiting = pending.filter((p) => p.past).length;
          const expanded = open === s.id;
          const tasks = props.tasks.filter((task) => task.subjectId === s.id);
          return (
            <div key={s.id} data-subject-row={s.id} className="flex flex-col rounded-md border border-border">
              <div className="flex flex-wrap items-center gap-2 px-2 py-2">
                <Button
                  variant="ghost"
                  size="icon-sm"
                  aria-expanded={expanded}
                  aria-label={t(expanded ? "subjects.collapse" : "subjects.expand", { name: s.name })}
                  onClick={() => setOpen(expanded ? null : s.id)}
                >
                  {expanded ? <ChevronDownIcon /> : <ChevronRightIcon />}
                </Button>
                <span aria-hidden className="h-8 w-1 rounded-full" style={{ background: colourCss(s.color) }} />
                <div className="flex min-w-0 flex-1 flex-col">
                  <span className="truncate text-sm font-medium">
                    {s.name}
                    {s.code && <span className="ml-2 text-xs text-muted-foreground">{s.code}</span>}
                  </span>
                  <span className="truncate text-xs text-muted-foreground">
                    {t("subjects.meta", { teacher: s.teacher ?? t("subjects.noTeacher"), coefficient: s.coefficient, count: s.gradeCount })}
                    {s.targetGrade !== null && t("subjects.target", { target: s.targetGrade })}
                    {waiting > 0 && t("subjects.pendingSuffix", { count: waiting })}
                  </span>
                </div>
                <span data-subject-average="" className={cn("text-sm font-semibold tabular-nums", BAND_TEXT[band])}>
                  {average === null ? t("subjects.noGrade") : `${twoDecimals(average)} / ${scale}`}
                </span>
                <Button variant="ghost" size="icon-sm" aria-label={t("subjects.addToTimetable")} title={t("subjects.addToTimetable")} disabled={deleting} onClick={() => void openTimetable(s.id)}>
                  <CalendarPlusIcon />
                </Button>
                {s.rootPageId && (
                  <Button variant="ghost" size="icon-sm" aria-label={t("subjects.openFolder")} title={t("subjects.openFolder")} onClick={() => navigate({ workspaceId, pageId: s.rootPageId! })}>
                    <FolderOpenIcon />
                  </Button>
                )}
                <Button variant="ghost" size="icon-sm" aria-label={t("subjectDialog.editTitle")} title={t("subjectDialog.editTitle")} disabled={deleting} onClick={() => setDialog({ kind: "subject", subject: s })}>
                  <PencilIcon />
                </Button>
                <Button variant="ghost" size="icon-sm" aria-label={t("subjects.delete")} title={t("subjects.delete")} disabled={deleting} onClick={() => void remove(s, false)}>
                  <Trash2Icon />
                </Button>
                {s.rootPageId && (
                  <Button variant="ghost" size="icon-sm" aria-label={t("subjects.deleteWithFolder")} title={t("subjects.deleteWithFolder")} disabled={deleting} onClick={() => void remove(s, true)}>
                    <FolderXIcon />
                  </Button>
                )}
              </div>
              {expanded && (
                <div className="flex flex-col gap-3 border-t border-border px-3 py-3">
                  <div className="flex flex-col gap-1.5">
                    <div className="flex items-center gap-2">
                      <h3 className="flex-1 text-xs font-medium text-muted-foreground">{t("subjects.grades")}</h3>
                      <Button size="xs" variant="outline" onClick={() => setDialog({ kind: "grade", state: { subjectId: s.id, eventId: null, label: "", grade: null } })}>
                        {t("gradeDialog.submit")}
                      </Button>
                    </div>
                    <SubjectGradeList subject={s} scale={scale} pending={pending} version={version} onChanged={changed} onGrade={(state) => setDialog({ kind: "grade", state })} onOpenTab={props.onOpenTab} />
                  </div>
                  <div className="flex flex-col gap-1.5">
                    <div className="flex items-center gap-2">
                      <h3 className="flex-1 text-xs font-medium text-muted-foreground">{t("subjects.assignments")}</h3>
                      <Button size="xs" variant="outline" title={t("item.newHint")} onClick={() => setDialog({ kind: "item", target: { mode: "new", nature: "task", subjectId: s.id } })}>
                        <PlusIcon />
                        {t("item.new")}
                      </Button>
                    </div>
                    <TaskChecklist
                      groups={[{ id: `subject-${s.id}`, tasks }]}
                      workspaceId={workspaceId}
                      subjects={subjects}
                      actions={props.taskActions}
                      onEdit={(task) => setDialog({ kind: "item", target: { mode: "task", task } })}
                      emptyText={t("subjects.noItems")}
                      showSubject={false}
                      fixedSubjectId={s.id}
                    />
                  </div>
                </div>
              )}
            </div>
          );
        })}
      </StudySection>
      <TimetablePanel workspaceId={workspaceId} subjects={subjects} version={version} onAdd={() => void openTimetable(null)} onChanged={props.onChanged} />
      <TimeSlotsPanel workspaceId={workspaceId} />
      <DaysOffPanel workspaceId={workspaceId} onChanged={changed} />
      <CalendarSourcesPanel workspaceId={workspaceId} subjects={subjects} onChanged={changed} />

      {dialog?.kind === "subject" && <SubjectDialog workspaceId={workspaceId} subject={dialog.subject} onClose={() => setDialog(null)} onSaved={changed} />}
      {dialog?.kind === "grade" && (
        <GradeDialog
          subjects={subjects}
          fixedSubjectId={dialog.state.subjectId}
          eventId={dialog.state.eventId}
          occurrenceStart={null}
          defaultLabel={dialog.state.label}
          grade={dialog.state.grade}
          onClose={() => setDialog(null)}
          onSaved={changed}
        />
      )}
      {dialog?.kind === "item" && (
        <ItemEditorHost
          workspaceId={workspaceId}
          subjects={subjects}
          tags={props.tags}
          target={dialog.target}
          series={props.series}
          eventActions={eventActions}
          taskActions={props.taskActions}
          presentation="dialog"
          onClose={() => setDialog(null)}
          onSaved={props.onChanged}
        />
      )}
      {dialog?.kind === "timetable" && (
        <AddToTimetableDialog
          workspaceId={workspaceId}
          subjects={subjects}
          fixedSubjectId={dialog.subjectId}
          initialTime={null}
          timetable={dialog.data}
          onClose={() => setDialog(null)}
          onAdded={(result) => {
            setLastAdd(result);
            setUndoError(null);
            void changed();
          }}
        />
      )}
    </div>
  );
}
