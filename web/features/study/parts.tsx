"use client";

// The small pieces every study view draws: type icons and labels, tag
// chips, the task meta line, the repeat mark, the occurrence status note and
// the A/B week badge.
import { BookOpenIcon, CalendarClockIcon, GraduationCapIcon, ListChecksIcon, Repeat2Icon } from "lucide-react";
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Badge } from "@/components/ui/basic";
import { formatDate, formatDateTime } from "@/lib/date-format";
import { useDateFormats } from "@/lib/use-date-formats";
import { cn } from "@/lib/utils";
import type { EventType, StudyAssignment, StudyEvent, StudyTag, WeekParity } from "./client";
import { colourCss, colourTint, NORMAL_PRIORITY, PRIORITY_DOT, priorityName } from "./look";
import type { TaskTree } from "./task-tree";

const TYPE_ICONS = { exam: GraduationCapIcon, lecture: BookOpenIcon, other: CalendarClockIcon } as const;

export function EventTypeIcon({ type, className }: { type: EventType; className?: string }) {
  const Icon = TYPE_ICONS[type] ?? CalendarClockIcon;
  return <Icon aria-hidden className={cn("size-3.5 shrink-0", className)} />;
}

export function TaskIcon({ className }: { className?: string }) {
  return <ListChecksIcon aria-hidden className={cn("size-3.5 shrink-0", className)} />;
}

export function useEventTypeLabel(): (type: EventType) => string {
  const { t } = useTranslation("study");
  return (type) => t(`eventType.${type}`);
}

export function RepeatMark({ event }: { event: StudyEvent }) {
  const { t } = useTranslation("study");
  if (!event.recurrence) return null;
  return <Repeat2Icon role="img" aria-label={t("events.repeats")} className="size-3 shrink-0 opacity-70" />;
}

export function TagChip({ tag }: { tag: StudyTag }) {
  return (
    <span data-tag-chip={tag.id} className="rounded px-1.5 text-[11px] leading-4 font-medium" style={{ background: colourTint(tag.color), color: colourCss(tag.color) }}>
      {tag.name}
    </span>
  );
}

export function SubjectDot({ color, className }: { color: number; className?: string }) {
  return <span aria-hidden className={cn("inline-block size-2 shrink-0 rounded-full", className)} style={{ background: colourCss(color) }} />;
}

/** Under a task row: progress, priority, subject, date, status and tags, each only when it applies. */
export function TaskMeta({ task, tree, showSubject }: { task: StudyAssignment; tree: TaskTree; showSubject: boolean }) {
  const { t } = useTranslation("study");
  useDateFormats();
  const progress = tree.progress(task.id);
  const parts: ReactNode[] = [];
  if (progress) {
    const complete = progress.done === progress.total;
    parts.push(
      <span
        key="progress"
        data-task-progress=""
        title={t("chips.subtasksProgress", { done: progress.done, count: progress.total })}
        className={cn("flex items-center gap-1", complete && "text-success")}
      >
        <span role="meter" aria-label={t("chips.subtasksDone")} aria-valuemin={0} aria-valuemax={100} aria-valuenow={progress.percent} className="h-1 w-8 overflow-hidden rounded-full bg-muted">
          <span className={cn("block h-full", complete ? "bg-success" : "bg-primary")} style={{ width: `${progress.percent}%` }} />
        </span>
        {`${progress.percent}% · ${progress.done}/${progress.total}`}
      </span>,
    );
  }
  if (task.priority !== NORMAL_PRIORITY) {
    const name = t(`priority.${priorityName(task.priority)}`);
    parts.push(<span key="priority" title={t("chips.priority", { priority: name })} aria-label={t("chips.priority", { priority: name })} className={cn("inline-block size-2 rounded-full", PRIORITY_DOT[task.priority] ?? PRIORITY_DOT[2])} />);
  }
  if (showSubject && task.subjectId) {
    parts.push(
      <span key="subject" className="flex items-center gap-1">
        <SubjectDot color={task.subjectColor} />
        {task.subjectName}
      </span>,
    );
  }
  if (task.dueAt !== null) parts.push(<span key="due">{formatDate(task.dueAt)}</span>);
  if (task.status === "in_progress" || task.status === "cancelled") {
    parts.push(
      <Badge key="status" variant="outline" className="py-0 text-[10px]">
        {t(`status.${task.status}`)}
      </Badge>,
    );
  }
  for (const tag of task.tags) parts.push(<TagChip key={`tag-${tag.id}`} tag={tag} />);
  if (parts.length === 0) return null;
  return (
    <div data-task-meta="" className="flex flex-wrap items-center gap-x-2 gap-y-0.5 text-[11px] text-muted-foreground">
      {parts}
    </div>
  );
}

// On a line with a title, the title keeps its width and the status note takes
// what is left: the note starts at no width, grows up to its own length, and
// is the one cut with an ellipsis. The title is cut only when it alone does
// not fit.
export const TITLE_FIT = "min-w-0 truncate";
export const NOTE_FIT = "min-w-0 max-w-max flex-1 basis-0 truncate";

/**
 * "Cancelled" or "Moved", the start the occurrence had in its series, and a
 * cancellation's reason. `oneLine` keeps the reason on the note's line and
 * repeats the whole note as its tooltip, for views that may cut it.
 */
export function OccurrenceStatusNote(props: { occurrence: StudyEvent; className?: string; id?: string; oneLine?: boolean }) {
  const { occurrence, className, oneLine } = props;
  const { t } = useTranslation("study");
  useDateFormats();
  const status = occurrence.occurrence_status;
  if (status === null) return null;
  const original = occurrence.original_occurrence_start;
  const note = t(status === "cancelled" ? "events.cancelled" : "events.moved") + (original !== null ? t("events.originally", { when: formatDateTime(original) }) : "");
  const reason = status === "cancelled" && occurrence.cancellationReason ? t("events.cancellationReasonValue", { reason: occurrence.cancellationReason }) : null;
  const whole = reason ? `${note} · ${reason}` : note;
  return (
    <span
      id={props.id}
      data-occurrence-status={status}
      title={oneLine ? whole : undefined}
      className={cn("text-[11px]", status === "cancelled" ? "text-destructive" : "text-warning", className)}
    >
      {oneLine ? whole : note}
      {!oneLine && reason && (
        <span data-cancellation-reason="" className="block text-muted-foreground">
          {reason}
        </span>
      )}
    </span>
  );
}

export function WeekBadge({ parity }: { parity: WeekParity | null | undefined }) {
  const { t } = useTranslation("study");
  if (!parity) return null;
  return (
    <span data-week-badge={parity} className="rounded border border-border px-1.5 text-[11px] leading-5 font-medium text-muted-foreground">
      {t("timetable.week", { parity })}
    </span>
  );
}
