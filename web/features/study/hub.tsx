"use client";

// A study workspace's main view: the planner's data loaded once for every
// tab and kept fresh, the tab shown, and the opening of a clicked reminder.
import { BookOpenIcon, CalendarDaysIcon, LayoutDashboardIcon, TagIcon } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "@/components/ui/button";
import { describeError } from "@/lib/feedback/describe-error";
import { useFeedback } from "@/lib/feedback/feedback";
import { cn } from "@/lib/utils";
import {
  type DashboardSummary,
  getStudyDashboard,
  listAssignments,
  listEvents,
  onStudyChanged,
  type StudyAssignment,
  type StudyEvent,
  unlessSame,
} from "./client";
import { ChangeReadsProvider, useChangeReads } from "./change-reads";
import type { StudyTab } from "./hub-tabs";
import { PlanningPage, type RequestedItem } from "./planning-page";
import { plannerSlots } from "./planner-slots";
import { useReference } from "./reference-store";
import { type StudySlots, useSlotEventActions } from "./slots";
import { useTaskActions } from "./task-actions";
import { TaskTreeContext } from "./task-checklist";
import { TaskTree } from "./task-tree";
import { TodayDashboard } from "./today-dashboard";

/** A clicked reminder, as the shell took it with `take_reminder_open`. */
export type HubReminder = {
  id: number;
  target: { kind: string; workspaceId?: string | null; itemId?: unknown; itemKind?: unknown; [key: string]: unknown };
};

export type StudyHubProps = {
  workspaceId: string;
  tab: StudyTab;
  onTabChange: (tab: StudyTab) => void;
  reminder?: HubReminder | null;
  onReminderOpened?: (id: number) => void;
  slots?: StudySlots;
};

// The subjects and tags go to the workspace's reference store, which the tabs read.
type HubData = { summary: DashboardSummary | null; assignments: StudyAssignment[]; events: StudyEvent[] };

const TAB_ICONS = { today: LayoutDashboardIcon, planning: CalendarDaysIcon, subjects: BookOpenIcon, tags: TagIcon } as const;

export function StudyHub(props: StudyHubProps) {
  return <HubBody key={props.workspaceId} {...props} />;
}

function HubBody({ workspaceId, tab, onTabChange, reminder, onReminderOpened, slots = plannerSlots }: StudyHubProps) {
  const { t } = useTranslation("study");
  const feedback = useFeedback();
  const [data, setData] = useState<HubData>({ summary: null, assignments: [], events: [] });
  const [reference, store] = useReference(workspaceId);
  const held = useRef(data);
  const viewReads = useChangeReads();
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [requested, setRequested] = useState<RequestedItem | null>(null);
  const request = useRef(0);
  const live = useRef(true);
  const scroller = useRef<HTMLDivElement>(null);
  const seams = useRef({ feedback, t, onTabChange, onReminderOpened });
  seams.current = { feedback, t, onTabChange, onReminderOpened };

  // After a change of the planner, the views' own reads run beside the
  // hub's and everything they brought is drawn at once.
  const refresh = useCallback(
    async (changed = false) => {
      const mine = ++request.current;
      const views = changed ? viewReads.start() : [];
      const current = () => mine === request.current && live.current;
      try {
        const [summary, assignments, events, putTags] = await Promise.all([getStudyDashboard(workspaceId), listAssignments(workspaceId), listEvents(workspaceId), store.read(["tags"])]);
        const applies = await Promise.all(views);
        if (!current()) return;
        const prev = held.current;
        const next = {
          summary: unlessSame(prev.summary, summary),
          assignments: unlessSame(prev.assignments, assignments),
          events: unlessSame(prev.events, events),
        };
        putTags();
        store.put({ subjects: summary.subjects });
        if (!(Object.keys(next) as (keyof HubData)[]).every((k) => next[k] === prev[k])) {
          held.current = next;
          setData(next);
        }
        setError(null);
        for (const apply of applies) apply({ events: next.events });
      } catch (failure) {
        if (!current()) return;
        setError(describeError(failure));
        seams.current.feedback.report(seams.current.t("errors.load"), failure);
        const applies = await Promise.all(views);
        if (current()) for (const apply of applies) apply(null);
      } finally {
        if (current()) setLoading(false);
      }
    },
    [workspaceId, viewReads, store],
  );
  const reload = useCallback(() => refresh(), [refresh]);

  useEffect(() => {
    live.current = true;
    setLoading(true);
    void refresh();
    const again = () => void refresh();
    const visible = () => document.visibilityState === "visible" && again();
    const stop = onStudyChanged(() => void refresh(true));
    window.addEventListener("focus", again);
    document.addEventListener("visibilitychange", visible);
    return () => {
      live.current = false;
      request.current += 1;
      stop();
      window.removeEventListener("focus", again);
      document.removeEventListener("visibilitychange", visible);
    };
  }, [refresh]);

  useEffect(() => {
    if (scroller.current) scroller.current.scrollTop = 0;
  }, [tab]);

  // A clicked reminder opens its item in the planning, or the dashboard.
  useEffect(() => {
    if (!reminder || !reminder.target) return;
    const { target, id } = reminder;
    if (target.workspaceId && target.workspaceId !== workspaceId) return;
    let done = false;
    const finish = () => {
      if (done || !live.current) return;
      done = true;
      seams.current.onReminderOpened?.(id);
    };
    const open = async () => {
      const [tasks, series] = await Promise.all([listAssignments(workspaceId), listEvents(workspaceId)]);
      if (!live.current) return;
      const { onTabChange: go, feedback: f, t: tr } = seams.current;
      if (target.kind === "dashboard") return go("today");
      const itemId = String(target.itemId ?? "");
      const found = target.itemKind === "assignment" ? tasks.find((a) => a.id === itemId) : series.find((e) => e.id === itemId);
      if (!found) {
        go("today");
        f.notify(tr("hub.reminderMissing"));
        return;
      }
      go("planning");
      setRequested({ id, target: target.itemKind === "assignment" ? { mode: "task", task: found as StudyAssignment } : { mode: "event", event: found as StudyEvent } });
    };
    open()
      .catch((failure) => live.current && seams.current.feedback.report(seams.current.t("hub.reminderOpenError"), failure))
      .finally(finish);
  }, [reminder, workspaceId]);

  const tree = useMemo(() => new TaskTree(data.assignments), [data.assignments]);
  const taskActions = useTaskActions(reload);
  const eventActions = useSlotEventActions(slots, reload, data.events);
  const Icon = TAB_ICONS[tab];
  const compact = tab === "planning";
  const { subjects, tags } = reference;

  let body: React.ReactNode;
  if (!data.summary) {
    body = <p className="text-sm text-muted-foreground">{t(loading ? "hub.loading" : "hub.noData")}</p>;
  } else if (tab === "today") {
    body = (
      <TodayDashboard
        workspaceId={workspaceId}
        summary={data.summary}
        subjects={subjects}
        tags={tags}
        events={data.events}
        onChanged={reload}
        onOpenTab={onTabChange}
        slots={slots}
        taskActions={taskActions}
        eventActions={eventActions}
      />
    );
  } else if (tab === "planning") {
    body = (
      <PlanningPage
        workspaceId={workspaceId}
        subjects={subjects}
        assignments={data.assignments}
        events={data.events}
        tags={tags}
        onChanged={reload}
        onOpenTab={onTabChange}
        requestedItem={requested}
        slots={slots}
        taskActions={taskActions}
        eventActions={eventActions}
      />
    );
  } else if (tab === "subjects") {
    body = slots.SubjectsTab && (
      <slots.SubjectsTab
        workspaceId={workspaceId}
        subjects={subjects}
        generalAverageRatio={data.summary.generalAverageRatio}
        pendingEvaluations={data.summary.pendingEvaluations}
        tasks={data.assignments}
        tags={tags}
        series={data.events}
        taskActions={taskActions}
        onChanged={reload}
        onOpenTab={onTabChange}
      />
    );
  } else {
    body = slots.TagsTab && (
      <slots.TagsTab workspaceId={workspaceId} subjects={subjects} tasks={data.assignments} series={data.events} tags={tags} taskActions={taskActions} onChanged={reload} />
    );
  }

  return (
    <div ref={scroller} data-study-hub={tab} data-reminder-request={reminder?.id} className="h-full w-full overflow-y-auto">
      <div className="mx-auto flex w-full max-w-[1180px] flex-col gap-4 p-6">
        <header className={cn("flex items-start gap-3", compact && "items-center")}>
          <Icon className="mt-1 size-5 shrink-0 text-muted-foreground" />
          <div className={cn("min-w-0 flex-1", compact && "flex items-baseline gap-3")}>
            <h1 className={cn("font-semibold", compact ? "text-lg" : "text-2xl")}>{t(`hub.${tab}.title`)}</h1>
            <p className={cn("text-sm text-muted-foreground", compact && "truncate")}>{t(`hub.${tab}.description`)}</p>
          </div>
          {tab === "today" && (
            <div className="flex shrink-0 gap-1">
              <Button variant="ghost" size="sm" data-hub-tab="subjects" onClick={() => onTabChange("subjects")}>
                <BookOpenIcon />
                {t("hub.subjects.title")}
              </Button>
              <Button variant="ghost" size="sm" data-hub-tab="tags" onClick={() => onTabChange("tags")}>
                <TagIcon />
                {t("hub.tags.title")}
              </Button>
            </div>
          )}
        </header>
        {error && (
          <div role="alert" data-hub-error="" className="flex items-center gap-3 rounded-md border border-destructive/50 px-3 py-2 text-sm text-destructive">
            <span className="flex-1">{error}</span>
            <Button variant="outline" size="sm" disabled={loading} onClick={() => void reload()}>
              {t("hub.retry")}
            </Button>
          </div>
        )}
        <ChangeReadsProvider value={viewReads.register}>
          <TaskTreeContext.Provider value={tree}>{body}</TaskTreeContext.Provider>
        </ChangeReadsProvider>
      </div>
    </div>
  );
}
