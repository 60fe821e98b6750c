"use client";

// The today tab: the next class, what is due today and tomorrow, the exams
// ahead and the reminders that fired, kept current by a clock aimed at the
// next change.
import { AlarmClockIcon, BellIcon, BookOpenIcon, CalendarDaysIcon, ClipboardListIcon, GraduationCapIcon, MapPinIcon, PlusIcon, SparklesIcon } from "lucide-react";
import { useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { useTranslation } from "react-i18next";
import { Badge } from "@/components/ui/basic";
import { Button } from "@/components/ui/button";
import { useFeedback } from "@/lib/feedback/feedback";
import { formatDateTime, formatTime } from "@/lib/date-format";
import { gradeScale } from "@/lib/setting-appliers";
import { useDateFormats } from "@/lib/use-date-formats";
import { cn } from "@/lib/utils";
import { type DashboardSummary, seriesStartOf, type StudyAssignment, type StudyEvent, type StudySubject, type StudyTag } from "./client";
import { addDays, dayKey, formatCountdown, formatDayCountdown, formatDayLong, formatDayShort, interfaceLocale } from "./dates";
import { EmptyText, StudySection } from "./form";
import type { StudyTab } from "./hub-tabs";
import { colourCss, deadlineBucket } from "./look";
import { OccurrenceStatusNote, SubjectDot, WeekBadge } from "./parts";
import { usePlanningKeys } from "./planning-keys";
import { type PlanningLayout, storePlanningLayout } from "./planning-model";
import { useReference, WEEK_KINDS } from "./reference-store";
import type { EventActions, ItemTarget, StudySlots } from "./slots";
import type { TaskActions } from "./task-actions";
import { type ChecklistGroup, TaskChecklist } from "./task-checklist";
import { displayedParity } from "./week-parity";

export type TodayDashboardProps = {
  workspaceId: string;
  summary: DashboardSummary;
  subjects: readonly StudySubject[];
  tags: readonly StudyTag[];
  events: readonly StudyEvent[];
  onChanged: () => Promise<void>;
  onOpenTab: (tab: StudyTab) => void;
  slots: StudySlots;
  taskActions: TaskActions;
  eventActions: EventActions;
};

const MIN_WAIT_MS = 1000;
const MAX_WAIT_MS = 60_000;

/** How long the clock waits: until the next class starts or ends or the day turns, within [1 s, 60 s]. */
export function clockTarget(now: number, nextClass: Pick<StudyEvent, "startsAt" | "endsAt"> | null): { target: number; wait: number } {
  const candidates = [nextClass?.startsAt, nextClass?.endsAt, addDays(now, 1)].filter((x): x is number => typeof x === "number" && x > now);
  const target = Math.min(...candidates);
  return { target, wait: Math.min(MAX_WAIT_MS, Math.max(MIN_WAIT_MS, target - now)) };
}

export type DueGroup = { id: string; label: string; urgent?: boolean; tasks: StudyAssignment[] };

/** Overdue, today, tomorrow, then any later day of the list under its own date. */
export function dueGroups(dueSoon: readonly StudyAssignment[], now: number, labels: { overdue: string; today: string; tomorrow: string }): DueGroup[] {
  const tomorrow = addDays(now, 1);
  const after = addDays(now, 2);
  const groups: DueGroup[] = [
    { id: "overdue", label: labels.overdue, urgent: true, tasks: [] },
    { id: "today", label: labels.today, tasks: [] },
    { id: "tomorrow", label: labels.tomorrow, tasks: [] },
  ];
  const later = new Map<string, DueGroup>();
  for (const task of dueSoon) {
    const bucket = deadlineBucket(task, now);
    if (bucket === "overdue") groups[0].tasks.push(task);
    else if (bucket === "today") groups[1].tasks.push(task);
    else if (task.dueAt !== null && task.dueAt >= tomorrow && task.dueAt < after) groups[2].tasks.push(task);
    else if (task.dueAt !== null && task.dueAt >= after) {
      const key = dayKey(task.dueAt);
      let group = later.get(key);
      if (!group) {
        group = { id: key, label: formatDayLong(task.dueAt), tasks: [] };
        later.set(key, group);
      }
      group.tasks.push(task);
    }
  }
  return [...groups, ...[...later.values()].sort((a, b) => (a.id < b.id ? -1 : 1))];
}

/** "Now, until 11:00", "Today 14:00–16:00", "Tomorrow 08:00", "Mon 4 May 10:00". */
export function useClassTime() {
  const { t } = useTranslation("study");
  return (o: StudyEvent, now: number): string => {
    if (o.startsAt <= now) return o.endsAt === null ? t("today.now") : t("today.nowUntil", { time: formatTime(o.endsAt) });
    const tomorrow = addDays(now, 1);
    const day = o.startsAt < tomorrow ? t("countdown.today") : o.startsAt < addDays(now, 2) ? t("countdown.tomorrow") : formatDayShort(o.startsAt);
    return `${day} ${formatTime(o.startsAt)}${o.endsAt === null ? "" : `–${formatTime(o.endsAt)}`}`;
  };
}

function useGradeScale(): number {
  return useSyncExternalStore(gradeScale.subscribe, gradeScale.get, gradeScale.get);
}

type Dialog = { kind: "subject" } | { kind: "item"; target: ItemTarget } | { kind: "grade"; occurrence: StudyEvent } | null;

export function TodayDashboard(props: TodayDashboardProps) {
  const { t } = useTranslation("study");
  useDateFormats();
  const feedback = useFeedback();
  const { summary, slots, workspaceId } = props;
  const scale = useGradeScale();
  const [now, setNow] = useState(() => Date.now());
  const [weekData, store] = useReference(workspaceId);
  const [dialog, setDialog] = useState<Dialog>(null);
  const classTime = useClassTime();
  const seams = useRef({ onChanged: props.onChanged, feedback, t });
  seams.current = { onChanged: props.onChanged, feedback, t };
  const next = summary.nextClass;

  useEffect(() => {
    const { target, wait } = clockTarget(now, next);
    const timer = window.setTimeout(() => {
      const at = Date.now();
      setNow(at);
      if (at >= target) void seams.current.onChanged();
    }, wait);
    return () => window.clearTimeout(timer);
  }, [now, next?.startsAt, next?.endsAt]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => {
    const renew = () => setNow(Date.now());
    const visible = () => document.visibilityState === "visible" && renew();
    window.addEventListener("focus", renew);
    document.addEventListener("visibilitychange", visible);
    return () => {
      window.removeEventListener("focus", renew);
      document.removeEventListener("visibilitychange", visible);
    };
  }, []);
  useEffect(() => {
    let live = true;
    store.refresh(WEEK_KINDS).catch((failure) => live && seams.current.feedback.report(seams.current.t("today.loadWeeksError"), failure));
    return () => {
      live = false;
    };
  }, [store, summary]);

  const editor = slots.ItemEditorHost;
  const Editor = editor ?? (() => null);
  const openItem = (target: ItemTarget) => editor && setDialog({ kind: "item", target });
  const newTask = () => openItem({ mode: "new", nature: "task" });
  usePlanningKeys({ N: newTask });
  const openPlanning = (layout: PlanningLayout) => {
    storePlanningLayout(layout);
    props.onOpenTab("planning");
  };

  const groups = useMemo(
    () => dueGroups(summary.dueSoon, now, { overdue: t("deadline.overdue"), today: t("deadline.today"), tomorrow: t("countdown.tomorrow") }),
    [summary.dueSoon, now, t],
  );
  const overdueListed = groups[0].tasks.length;
  const showNext = next !== null && (next.endsAt ?? next.startsAt) > now;
  const onPage = new Set([
    ...summary.dueSoon.map((a) => `assignment:${a.id}`),
    ...summary.upcomingExams.map((e) => `event:${e.id}`),
    ...(next ? [`event:${next.id}`] : []),
  ]);
  const reminders = summary.reminders.filter((r) => !onPage.has(`${r.kind}:${r.id}`));
  const empty = summary.generalAverageRatio === null && summary.openCount === 0 && next === null && summary.upcomingExams.length === 0 && reminders.length === 0;
  const average = summary.generalAverageRatio === null ? null : Math.round(summary.generalAverageRatio * scale * 100) / 100;
  const firstSubject = props.subjects[0];
  const pastEvaluations = summary.pendingEvaluations.filter((p) => p.past);

  return (
    <div data-today-dashboard="" className="flex flex-col gap-4">
      {empty && (
        <StudySection title={t("today.getStarted.title")} description={t("today.getStarted.description")} icon={<SparklesIcon />}>
          <div className="flex flex-wrap gap-2">
            {props.subjects.length === 0 ? (
              <Button size="sm" disabled={!slots.SubjectDialog} onClick={() => setDialog({ kind: "subject" })}>
                {t("today.getStarted.addSubject")}
              </Button>
            ) : (
              <>
                <Button size="sm" disabled={!editor} onClick={() => openItem({ mode: "new", nature: "event", eventType: "exam", subjectId: firstSubject?.id })}>
                  {t("today.getStarted.addExam")}
                </Button>
                <Button size="sm" variant="outline" disabled={!editor} onClick={() => openItem({ mode: "new", nature: "task", subjectId: firstSubject?.id })}>
                  {t("today.getStarted.addTask")}
                </Button>
              </>
            )}
          </div>
        </StudySection>
      )}
      <div data-counters="" className="flex flex-wrap items-center gap-2">
        <Button variant="outline" size="sm" data-open-count="" onClick={() => openPlanning("list")}>
          <span className="font-semibold tabular-nums">{summary.openCount}</span>
          {t("today.open")}
        </Button>
        {summary.overdueCount > 0 && (
          <Button variant="outline" size="sm" data-overdue-count="" className="border-destructive/50 text-destructive" onClick={() => openPlanning("list")}>
            {t("today.overdueCount", { count: summary.overdueCount })}
          </Button>
        )}
        {average !== null && (
          <Button variant="outline" size="sm" data-average="" onClick={() => props.onOpenTab("subjects")}>
            <span className="font-semibold tabular-nums">{average.toLocaleString(interfaceLocale(), { minimumFractionDigits: 2, maximumFractionDigits: 2 })}</span>
            {t("today.averageLabel", { max: scale })}
          </Button>
        )}
        <span className="flex-1" />
        <Button variant="ghost" size="sm" onClick={() => openPlanning("week")}>
          <CalendarDaysIcon />
          {t("today.openPlanning")}
        </Button>
        <Button size="sm" title={t("item.newHint")} disabled={!editor} onClick={newTask}>
          <PlusIcon />
          {t("item.new")}
        </Button>
      </div>

      <StudySection
        data-next-class=""
        title={t("today.nextClass.title")}
        description={t("today.nextClass.description")}
        icon={<BookOpenIcon />}
        badge={next ? <WeekBadge parity={displayedParity(weekData.terms, weekData.classes, next.startsAt, weekData.daysOff)} /> : null}
      >
        {showNext && next ? (
          <div data-next-class-card={next.id} style={{ borderLeftColor: colourCss(next.subjectColor) }} className="flex flex-col gap-0.5 rounded-md border border-l-[3px] border-border px-3 py-2">
            <span className="text-sm font-semibold">{next.subjectName ?? next.title}</span>
            <span className="text-xs text-muted-foreground">{classTime(next, now)}</span>
            {next.location && (
              <span className="flex items-center gap-1 text-xs text-muted-foreground">
                <MapPinIcon className="size-3" />
                {next.location}
              </span>
            )}
            <OccurrenceStatusNote occurrence={next} />
            {next.startsAt > now && <span className="text-xs text-primary">{formatCountdown(next.startsAt, now)}</span>}
          </div>
        ) : (
          <div className="flex flex-wrap items-center gap-2">
            <EmptyText>{t("today.nextClass.empty")}</EmptyText>
            <Button variant="link" size="xs" onClick={() => props.onOpenTab("subjects")}>
              {t("today.goToSubjects")}
            </Button>
          </div>
        )}
        {summary.cancelledClasses.map((c) => (
          <p key={`${c.id}:${c.startsAt}`} data-cancelled-class="" className="text-xs">
            <span className="text-destructive">{t("today.cancelled")}</span>
            {` · ${c.subjectName ?? c.title} · ${classTime(c, now)}`}
          </p>
        ))}
      </StudySection>

      {pastEvaluations.length > 0 && slots.GradeQueue && (
        <slots.GradeQueue workspaceId={workspaceId} subjects={props.subjects} evaluations={summary.pendingEvaluations} limit={3} onChanged={props.onChanged} onShowAll={() => props.onOpenTab("subjects")} />
      )}

      <StudySection data-due="" title={t("today.due.title")} description={t("today.due.description")} icon={<ClipboardListIcon />}>
        <TaskChecklist
          groups={groups as ChecklistGroup[]}
          workspaceId={workspaceId}
          subjects={props.subjects}
          actions={props.taskActions}
          onEdit={editor ? (task) => openItem({ mode: "task", task }) : undefined}
          emptyText={t("today.due.empty")}
          quickAdd={false}
        />
        {summary.overdueCount > overdueListed && (
          <Button variant="link" size="xs" className="self-start" data-more-overdue="" onClick={() => openPlanning("list")}>
            {t("today.due.moreOverdue", { count: summary.overdueCount - overdueListed })}
          </Button>
        )}
      </StudySection>

      <StudySection data-exams="" title={t("today.exams.title")} description={t("today.exams.description")} icon={<GraduationCapIcon />}>
        {summary.upcomingExams.length === 0 ? (
          <EmptyText>{t("today.exams.empty")}</EmptyText>
        ) : (
          summary.upcomingExams.map((exam) => (
            <div key={`${exam.id}:${exam.startsAt}`} data-exam-card={exam.id} style={{ borderLeftColor: colourCss(exam.subjectColor) }} className="flex items-center gap-3 rounded-md border border-l-[3px] border-border px-3 py-2">
              <button type="button" disabled={!editor} onClick={() => openItem({ mode: "event", event: exam })} className="flex min-w-0 flex-1 flex-col items-start text-left disabled:cursor-default">
                <span className="text-xs text-primary">{formatDayCountdown(exam.startsAt, now)}</span>
                <span className="truncate text-sm font-medium">{exam.title}</span>
                <span className="truncate text-xs text-muted-foreground">
                  {[`${exam.subjectName ?? t("fields.noSubject")} · ${formatDateTime(exam.startsAt)}`, exam.location].filter(Boolean).join(" · ")}
                </span>
              </button>
              {exam.gradeId ? (
                <Badge variant="secondary">{t("today.exams.graded")}</Badge>
              ) : (
                <Button size="sm" variant="outline" title={t("today.exams.gradeHint")} disabled={!slots.GradeDialog} onClick={() => setDialog({ kind: "grade", occurrence: exam })}>
                  {t("today.exams.grade")}
                </Button>
              )}
            </div>
          ))
        )}
      </StudySection>

      <StudySection data-reminders="" title={t("today.reminders.title")} description={t("today.reminders.description")} icon={<BellIcon />}>
        {reminders.length === 0 ? (
          <EmptyText>{t("today.reminders.empty")}</EmptyText>
        ) : (
          reminders.map((r) => {
            const target: ItemTarget | null = r.kind === "assignment" && r.assignment ? { mode: "task", task: r.assignment } : r.event ? { mode: "event", event: r.event } : null;
            return (
              <div key={`${r.kind}:${r.id}:${r.at}`} data-reminder={r.id} className="flex items-center gap-2 rounded-md px-1 py-1">
                {r.kind === "assignment" ? <AlarmClockIcon className="size-4 text-muted-foreground" /> : <CalendarDaysIcon className="size-4 text-muted-foreground" />}
                <button type="button" disabled={!editor || !target} onClick={() => target && openItem(target)} className="flex min-w-0 flex-1 flex-col items-start text-left disabled:cursor-default">
                  <span className="truncate text-sm">{r.title}</span>
                  <span className="flex items-center gap-1 truncate text-xs text-muted-foreground">
                    {r.subjectName && <SubjectDot color={r.subjectColor} />}
                    {`${r.subjectName ?? t("fields.noSubject")} · ${formatDateTime(r.at)}`}
                  </span>
                </button>
                <Badge variant={r.overdue ? "destructive" : "outline"} className={cn(!r.overdue && "text-muted-foreground")}>
                  {r.overdue ? t("deadline.overdue") : formatCountdown(r.at, now)}
                </Badge>
              </div>
            );
          })
        )}
      </StudySection>

      {dialog?.kind === "item" && editor && (
        <Editor
          workspaceId={workspaceId}
          subjects={props.subjects}
          tags={props.tags}
          target={dialog.target}
          series={props.events}
          eventActions={props.eventActions}
          taskActions={props.taskActions}
          presentation="dialog"
          onClose={() => setDialog(null)}
          onSaved={props.onChanged}
        />
      )}
      {dialog?.kind === "subject" && slots.SubjectDialog && <slots.SubjectDialog workspaceId={workspaceId} subject={null} onClose={() => setDialog(null)} onSaved={props.onChanged} />}
      {dialog?.kind === "grade" && slots.GradeDialog && (
        <slots.GradeDialog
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
