"use client";

// The list layout of the planning: the exams (or events) of the next two
// weeks, open tasks by deadline and, apart, the finished ones.
import { ChevronDownIcon, ChevronRightIcon } from "lucide-react";
import { useContext, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { formatTime } from "@/lib/date-format";
import { useDateFormats } from "@/lib/use-date-formats";
import { cn } from "@/lib/utils";
import type { StudyAssignment, StudyEvent, StudySubject } from "./client";
import { formatDayCountdown, formatDayShort } from "./dates";
import { EmptyText } from "./form";
import { colourCss, DEADLINE_BUCKETS, deadlineBoundaries, deadlineBucket } from "./look";
import { LIST_DAYS } from "./planning-model";
import type { TaskActions } from "./task-actions";
import { type ChecklistGroup, TaskChecklist, TaskTreeContext } from "./task-checklist";
import { TaskTree } from "./task-tree";

export type PlanningListProps = {
  workspaceId: string;
  subjects: readonly StudySubject[];
  tasks: readonly StudyAssignment[];
  occurrences: readonly StudyEvent[];
  eventsOnly: "exam" | "event" | null;
  visibleIds: ReadonlySet<string>;
  matchingIds: ReadonlySet<string>;
  filtersActive: boolean;
  actions: TaskActions;
  now: number;
  onOpenOccurrence: (o: StudyEvent) => void;
  onEdit?: (task: StudyAssignment) => void;
};

const byDue = (a: StudyAssignment, b: StudyAssignment) => (a.dueAt ?? Infinity) - (b.dueAt ?? Infinity);

export function PlanningList(props: PlanningListProps) {
  const { t } = useTranslation("study");
  useDateFormats();
  const shared = useContext(TaskTreeContext);
  const tree = useMemo(() => shared ?? new TaskTree(props.tasks), [shared, props.tasks]);
  const [completedOpen, setCompletedOpen] = useState(false);
  const { filtersActive, now } = props;

  const { open, finished } = useMemo(() => {
    const open: StudyAssignment[] = [];
    const finished: StudyAssignment[] = [];
    for (const task of props.tasks) {
      const root = tree.get(task.id) ? tree.root(task) : task;
      (root.status === "done" || root.status === "cancelled" ? finished : open).push(task);
    }
    return { open, finished };
  }, [props.tasks, tree]);

  const count = (part: StudyAssignment[]) => {
    if (filtersActive) return part.filter((t) => props.matchingIds.has(t.id)).length;
    const ids = new Set(part.map((t) => t.id));
    return part.filter((t) => !tree.ancestors(t).some((a) => ids.has(a.id))).length;
  };

  const groups: ChecklistGroup[] = useMemo(() => {
    if (filtersActive) return [{ id: "matching", tasks: [...open].sort(byDue) }];
    const b = deadlineBoundaries(now);
    return DEADLINE_BUCKETS.map((bucket) => ({
      id: bucket,
      label: t(`deadline.${bucket}`),
      urgent: bucket === "overdue",
      tasks: open.filter((task) => deadlineBucket(task, now, b) === bucket).sort(byDue),
    }));
  }, [open, filtersActive, now, t]);

  const events = props.eventsOnly ? props.occurrences : props.occurrences.filter((o) => o.eventType === "exam");
  const stripLabel = props.eventsOnly === "event" ? t("planningList.upcomingEvents") : t("today.exams.title");
  const stripEmpty = props.eventsOnly
    ? t("planningList.noEventMatch", { count: LIST_DAYS })
    : filtersActive
      ? t("planningList.noExamMatch", { count: LIST_DAYS })
      : t("planningList.noExam", { count: LIST_DAYS });
  const showCompleted = filtersActive || completedOpen;

  return (
    <div data-planning-list="" className="flex flex-col gap-4">
      <section aria-label={stripLabel} className="flex flex-col gap-2">
        <h3 className="text-sm font-semibold">{t("planningList.heading", { label: stripLabel, count: LIST_DAYS })}</h3>
        {events.length === 0 ? (
          <EmptyText>{stripEmpty}</EmptyText>
        ) : (
          <div className={cn("flex gap-2", props.eventsOnly ? "flex-wrap" : "overflow-x-auto pb-1")}>
            {events.map((o) => (
              <button
                key={`${o.id}:${o.startsAt}`}
                type="button"
                data-list-event={o.id}
                onClick={() => props.onOpenOccurrence(o)}
                style={{ borderLeftColor: colourCss(o.subjectColor) }}
                className="flex w-56 shrink-0 flex-col items-start gap-0.5 rounded-md border border-l-[3px] border-border bg-card px-3 py-2 text-left hover:bg-accent"
              >
                <span className="w-full truncate text-sm font-medium">{o.title}</span>
                <span className="w-full truncate text-xs text-muted-foreground">
                  {[formatDayShort(o.startsAt), o.allDay ? null : formatTime(o.startsAt), o.subjectName].filter(Boolean).join(" · ")}
                </span>
                <span className="text-xs text-primary">{formatDayCountdown(o.startsAt, now)}</span>
              </button>
            ))}
          </div>
        )}
      </section>
      {!props.eventsOnly && (
        <>
          <section className="flex flex-col gap-2">
            <h3 className="text-sm font-semibold">{`${t(filtersActive ? "planningList.matchingTasks" : "planningList.openTasks")} · ${count(open)}`}</h3>
            <TaskChecklist
              groups={groups}
              workspaceId={props.workspaceId}
              subjects={props.subjects}
              actions={props.actions}
              onEdit={props.onEdit}
              emptyText={t(filtersActive ? "planningList.noMatch" : "planningList.nothingOpen")}
              quickAdd={false}
              visibleIds={props.visibleIds}
              matchingIds={filtersActive ? props.matchingIds : undefined}
            />
          </section>
          {finished.length > 0 && (
            <section className="flex flex-col gap-2">
              <button
                type="button"
                aria-expanded={showCompleted}
                disabled={filtersActive}
                onClick={() => setCompletedOpen((o) => !o)}
                className="flex items-center gap-1 self-start text-sm font-semibold disabled:opacity-100"
              >
                {showCompleted ? <ChevronDownIcon className="size-4" /> : <ChevronRightIcon className="size-4" />}
                {`${t("planningList.completed")} · ${count(finished)}`}
              </button>
              {showCompleted && (
                <TaskChecklist
                  groups={[{ id: "finished", tasks: finished }]}
                  workspaceId={props.workspaceId}
                  subjects={props.subjects}
                  actions={props.actions}
                  onEdit={props.onEdit}
                  quickAdd={false}
                  visibleIds={props.visibleIds}
                  matchingIds={filtersActive ? props.matchingIds : undefined}
                />
              )}
            </section>
          )}
        </>
      )}
    </div>
  );
}
