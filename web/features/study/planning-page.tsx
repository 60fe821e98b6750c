"use client";

// The planning tab: tasks and occurrences by month, week, 30-day agenda or
// deadline list, filtered, with the dialogs the views open.
import { CalendarDaysIcon, ChevronLeftIcon, ChevronRightIcon, PlusIcon } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "@/components/ui/button";
import { Checkbox, ToggleGroup, ToggleGroupItem } from "@/components/ui/controls";
import { useFeedback } from "@/lib/feedback/feedback";
import { formatDate } from "@/lib/date-format";
import { useDateFormats } from "@/lib/use-date-formats";
import { seriesStartOf, type StudyAssignment, type StudyEvent, type StudySubject, type StudyTag } from "./client";
import { addDays, dayKey, formatDayLong, formatMonthYear, minuteOfDay, mondayIndex } from "./dates";
import { FilterBar, type PdfPageChoice } from "./filter-bar";
import { DEFAULT_FILTERS, filtersActive, matchingTaskIds, occurrenceMatches, type PlanningFilters, withAncestors } from "./filters";
import { EmptyText, StudySection } from "./form";
import type { StudyTab } from "./hub-tabs";
import { MonthView } from "./month-view";
import { AgendaView } from "./agenda-view";
import { WeekBadge } from "./parts";
import { focusQuickAdd, type KeyBindings, usePlanningKeys } from "./planning-keys";
import { PlanningList } from "./planning-list";
import {
  attachToCourses,
  buildEntriesByDay,
  isCalendarLayout,
  keepSameDays,
  LAYOUT_LETTERS,
  PLANNING_LAYOUTS,
  PLANNING_KEYS,
  type PlanningCommand,
  type PlanningEntry,
  type PlanningLayout,
  planningKeyCommand,
  planningRange,
} from "./planning-model";
import { usePlanningReads } from "./planning-reads";
import { usePlanningView } from "./planning-view";
import { QuickAddBar } from "./quick-add-bar";
import { loadTimetable, useReference } from "./reference-store";
import { useSteady } from "@/lib/steady";
import type { EventActions, ItemTarget, StudySlots, TimetableData } from "./slots";
import type { TaskActions } from "./task-actions";
import { TaskChecklist } from "./task-checklist";
import { displayedParity } from "./week-parity";
import { WeekView } from "./week-view";

export type RequestedItem = { id: number; target: ItemTarget };

export type PlanningPageProps = {
  workspaceId: string;
  subjects: readonly StudySubject[];
  assignments: readonly StudyAssignment[];
  events: readonly StudyEvent[];
  tags: readonly StudyTag[];
  onChanged: () => Promise<void>;
  onOpenTab: (tab: StudyTab) => void;
  requestedItem?: RequestedItem | null;
  slots: StudySlots;
  taskActions: TaskActions;
  eventActions: EventActions;
};

type Dialog =
  | { kind: "item"; target: ItemTarget }
  | { kind: "timetable"; start: number; end: number; data: TimetableData }
  | { kind: "grade"; occurrence: StudyEvent }
  | null;

const NOW_REFRESH_MS = 60_000;

/** The current time, renewed every minute and when the window gets the focus. */
export function useMinuteClock(): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const renew = () => setNow(Date.now());
    const timer = window.setInterval(renew, NOW_REFRESH_MS);
    window.addEventListener("focus", renew);
    return () => {
      window.clearInterval(timer);
      window.removeEventListener("focus", renew);
    };
  }, []);
  return now;
}

export function PlanningPage(props: PlanningPageProps) {
  const { t } = useTranslation("study");
  useDateFormats();
  const feedback = useFeedback();
  const { workspaceId, slots, taskActions, eventActions } = props;
  const now = useMinuteClock();
  const [{ layout, anchor, selected }, view] = usePlanningView();
  const [filters, setFilters] = useState<PlanningFilters>(DEFAULT_FILTERS);
  const [showCancelled, setShowCancelled] = useState(true);
  const [reference] = useReference(workspaceId);
  const [dialog, setDialog] = useState<Dialog>(null);
  const root = useRef<HTMLDivElement>(null);
  const search = useRef<HTMLInputElement>(null);
  const seams = useRef({ feedback, t });
  seams.current = { feedback, t };
  const range = planningRange(layout, anchor, now);
  const calendar = isCalendarLayout(layout);

  const { occurrences, links } = usePlanningReads(workspaceId, range, props.events, (key, failure) => seams.current.feedback.report(seams.current.t(key), failure));

  const handled = useRef<number | null>(null);
  useEffect(() => {
    const request = props.requestedItem;
    if (!request || request.id === handled.current) return;
    handled.current = request.id;
    setDialog({ kind: "item", target: request.target });
  }, [props.requestedItem]);

  const active = filtersActive(filters);
  const matching = useMemo(() => matchingTaskIds(filters, props.assignments, now, links), [filters, props.assignments, now, links]);
  const visible = useMemo(() => withAncestors(props.assignments, matching), [props.assignments, matching]);
  const datedMatching = useMemo(() => props.assignments.filter((a) => a.dueAt !== null && matching.has(a.id)), [props.assignments, matching]);
  const shownOccurrences = useMemo(
    () =>
      occurrences.filter(
        (o) => occurrenceMatches(filters, o) && !(calendar && !showCancelled && o.eventType === "lecture" && o.occurrence_status === "cancelled"),
      ),
    [occurrences, filters, calendar, showCancelled],
  );
  // Days that show the same records keep their lists, and are not drawn again.
  const heldDays = useRef<Map<string, PlanningEntry[]>>(new Map());
  const entriesByDay = useMemo(() => (heldDays.current = keepSameDays(heldDays.current, buildEntriesByDay(shownOccurrences, datedMatching))), [shownOccurrences, datedMatching]);
  const attachments = useMemo(() => attachToCourses(shownOccurrences, datedMatching), [shownOccurrences, datedMatching]);
  const pdfPages: PdfPageChoice[] = useMemo(() => {
    const seen = new Map<string, string>();
    for (const l of links.list) if (l.documentType === "pdf" && l.pageId && !seen.has(l.pageId)) seen.set(l.pageId, l.title);
    return [...seen].map(([pageId, title]) => ({ pageId, title }));
  }, [links.list]);

  const editor = slots.ItemEditorHost;
  const openItem = (target: ItemTarget) => editor && setDialog({ kind: "item", target });
  const newItem = () => {
    if (calendar) createOnDay(selected);
    else openItem({ mode: "new", nature: "task" });
  };
  const createOnDay = (day: number) => openItem({ mode: "new", nature: "event", at: atHour(day, 9), endsAt: atHour(day, 10) });
  const { changeLayout, goToday, step } = view;
  const openTimetable = useCallback(
    async (start: number, end: number) => {
      if (!slots.AddToTimetableDialog) return;
      try {
        setDialog({ kind: "timetable", start, end, data: await loadTimetable(workspaceId) });
      } catch (failure) {
        seams.current.feedback.report(seams.current.t("today.loadWeeksError"), failure);
      }
    },
    [slots.AddToTimetableDialog, workspaceId],
  );

  const runCommand = (command: PlanningCommand) => {
    if (command.type === "quickAdd") focusQuickAdd(root.current);
    else if (command.type === "newItem") newItem();
    else if (command.type === "layout") changeLayout(command.layout);
    else if (command.type === "search") search.current?.focus();
    else if (command.type === "today") goToday();
    else step(command.direction);
  };
  const keys: KeyBindings = {};
  for (const key of PLANNING_KEYS) {
    const command = planningKeyCommand(key, layout);
    if (command) keys[key] = () => runCommand(command);
  }
  usePlanningKeys(keys);

  const callbacks = useSteady({
    onOpenOccurrence: (o: StudyEvent) => openItem({ mode: "event", event: o }),
    onOpenTask: (task: StudyAssignment) => openItem({ mode: "task", task }),
    onMoveOccurrence: (o: StudyEvent, start: number) => void eventActions.move(o, start),
    onMoveTask: (task: StudyAssignment, due: number) => void taskActions.reschedule(task, due),
    onToggleTask: (task: StudyAssignment) => void taskActions.changeStatus(task, task.status === "done" ? "todo" : "done"),
    onGrade: (occurrence: StudyEvent) => setDialog({ kind: "grade", occurrence }),
  });

  const kindMode = filters.kind === "exam" || filters.kind === "event" ? filters.kind : null;
  const title =
    layout === "month"
      ? formatMonthYear(anchor)
      : layout === "week"
        ? `${formatDate(range.start)} – ${formatDate(addDays(range.end, -1))}`
        : layout === "agenda"
          ? t("planning.agendaTitle", { count: range.days, from: formatDate(range.start) })
          : filters.kind === "exam"
            ? t("planning.exams")
            : filters.kind === "event"
              ? t("tags.events")
              : t("planning.allTasks");
  const description = calendar
    ? t("planning.description.calendar")
    : kindMode
      ? t("planning.description.events")
      : active
        ? t("planning.description.filtered")
        : t("planning.description.list");
  const parityDay = layout === "month" ? selected : range.start;
  const parity = layout === "list" ? null : displayedParity(reference.terms, reference.classes, parityDay, reference.daysOff);
  const nothing = props.events.length === 0 && props.assignments.length === 0;
  const selectedKey = dayKey(selected);

  const dayTasks = useMemo(() => (entriesByDay.get(selectedKey) ?? []).flatMap((e) => (e.kind === "task" ? [e.task] : [])), [entriesByDay, selectedKey]);
  const dayIds = useMemo(() => new Set(dayTasks.map((d) => d.id)), [dayTasks]);
  const dayVisible = useMemo(() => withAncestors(props.assignments, dayIds), [props.assignments, dayIds]);
  const dayOccurrences = (entriesByDay.get(selectedKey) ?? []).flatMap((e) => (e.kind === "event" ? [e.occurrence] : []));
  const EventRow = slots.EventRow;

  const header = (
    <StudySection
      compact
      title={title}
      description={description}
      helpLabel={t("planning.help")}
      icon={<CalendarDaysIcon />}
      badge={<WeekBadge parity={parity} />}
      action={
        <>
          <ToggleGroup
            aria-label={t("planning.layoutLabel")}
            spacing={0}
            size="sm"
            variant="outline"
            value={[layout]}
            onValueChange={(v) => {
              const next = v[0] as PlanningLayout | undefined;
              if (next) changeLayout(next);
            }}
          >
            {PLANNING_LAYOUTS.map((l) => {
              const label = t(`planning.layouts.${l}`);
              return (
                <ToggleGroupItem key={l} value={l} data-layout={l} title={`${label} (${LAYOUT_LETTERS[l]})`}>
                  {label}
                </ToggleGroupItem>
              );
            })}
          </ToggleGroup>
          {calendar && (
            <label className="flex items-center gap-1.5 text-xs">
              <Checkbox checked={showCancelled} onCheckedChange={(v) => setShowCancelled(v === true)} />
              {t("planning.showCancelledCourses")}
            </label>
          )}
          <span className={calendar ? "flex items-center gap-1" : "invisible flex items-center gap-1"}>
            <Button variant="ghost" size="icon-sm" aria-label={t("planning.previous")} title={t("planning.previous")} onClick={() => step(-1)}>
              <ChevronLeftIcon />
            </Button>
            <Button variant="outline" size="sm" title={t("planning.todayHint")} onClick={goToday}>
              {t("countdown.today")}
            </Button>
            <Button variant="ghost" size="icon-sm" aria-label={t("planning.next")} title={t("planning.next")} onClick={() => step(1)}>
              <ChevronRightIcon />
            </Button>
          </span>
          <Button size="sm" data-planning-new="" title={t("item.newHint")} disabled={!editor} onClick={newItem}>
            <PlusIcon />
            {t("item.new")}
          </Button>
        </>
      }
    />
  );

  return (
    <div ref={root} data-planning-page={layout} className="flex flex-col gap-3">
      {header}
      <FilterBar ref={search} filters={filters} onChange={setFilters} subjects={props.subjects} tags={props.tags} pdfPages={pdfPages} />
      {links.failed && (
        <p role="status" data-documents-unavailable="" className="text-xs text-warning">
          {t("planning.documentsUnavailable")}
        </p>
      )}
      <QuickAddBar workspaceId={workspaceId} subjects={props.subjects} actions={taskActions} day={calendar ? selected : null} />
      {nothing ? (
        <div data-planning-empty="" className="flex flex-col items-start gap-2 rounded-lg border border-dashed border-border p-4">
          <EmptyText>{t("planning.empty")}</EmptyText>
          <Button size="sm" variant="outline" onClick={() => props.onOpenTab("subjects")}>
            {t("planning.openSubjects")}
          </Button>
        </div>
      ) : layout === "month" ? (
        <>
          <MonthView
            days={Array.from({ length: range.days }, (_, i) => addDays(range.start, i))}
            month={anchor}
            now={now}
            entriesByDay={entriesByDay}
            selectedKey={selectedKey}
            onSelectDay={view.selectDay}
            onCreateOnDay={createOnDay}
            {...callbacks}
          />
          <StudySection title={formatDayLong(selected)} description={t("planning.dayDescription")} data-day-panel={selectedKey}>
            {EventRow &&
              dayOccurrences.map((o) => (
                <EventRow
                  key={`${o.id}:${o.startsAt}`}
                  occurrence={o}
                  actions={eventActions}
                  withDate={false}
                  onGrade={slots.GradeDialog ? callbacks.onGrade : undefined}
                  onOpen={editor ? callbacks.onOpenOccurrence : undefined}
                />
              ))}
            <h3 className="text-xs font-medium text-muted-foreground">{t("planning.tasks")}</h3>
            <TaskChecklist
              groups={[{ id: "day", tasks: active ? props.assignments.filter((a) => dayVisible.has(a.id)) : dayTasks }]}
              workspaceId={workspaceId}
              subjects={props.subjects}
              actions={taskActions}
              onEdit={editor ? callbacks.onOpenTask : undefined}
              emptyText={t("planning.nothingDue")}
              quickAdd={false}
              visibleIds={active ? dayVisible : undefined}
              matchingIds={active ? dayIds : undefined}
            />
          </StudySection>
        </>
      ) : layout === "week" ? (
        <WeekView
          weekStart={range.start}
          occurrences={shownOccurrences}
          tasks={datedMatching}
          entriesByDay={entriesByDay}
          attachments={attachments}
          selectedKey={selectedKey}
          now={now}
          onSelectDay={view.selectDay}
          onCreateEvent={(start, end) => openItem({ mode: "new", nature: "event", at: start, endsAt: end })}
          onCreateClass={(start, end) => void openTimetable(start, end)}
          {...callbacks}
        />
      ) : layout === "agenda" ? (
        <AgendaView start={range.start} now={now} entriesByDay={entriesByDay} attachments={attachments} selectedKey={selectedKey} onSelectDay={view.selectDay} {...callbacks} />
      ) : (
        <PlanningList
          workspaceId={workspaceId}
          subjects={props.subjects}
          tasks={props.assignments.filter((a) => visible.has(a.id))}
          occurrences={[...shownOccurrences].sort((a, b) => a.startsAt - b.startsAt)}
          eventsOnly={kindMode}
          visibleIds={visible}
          matchingIds={matching}
          filtersActive={active}
          actions={taskActions}
          now={now}
          onOpenOccurrence={callbacks.onOpenOccurrence}
          onEdit={editor ? callbacks.onOpenTask : undefined}
        />
      )}
      {dialog?.kind === "item" && editor && (
        <ItemDialog {...props} Editor={editor} target={dialog.target} onClose={() => setDialog(null)} />
      )}
      {dialog?.kind === "timetable" && slots.AddToTimetableDialog && (
        <slots.AddToTimetableDialog
          workspaceId={workspaceId}
          subjects={props.subjects}
          fixedSubjectId={null}
          initialTime={{
            weekday: mondayIndex(dialog.start),
            startMinute: minuteOfDay(dialog.start),
            endMinute: dayKey(dialog.end) === dayKey(dialog.start) ? minuteOfDay(dialog.end) : 1440,
          }}
          timetable={dialog.data}
          onClose={() => setDialog(null)}
          onAdded={() => {
            setDialog(null);
            void props.onChanged();
          }}
        />
      )}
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

function atHour(day: number, hour: number): number {
  const d = new Date(day);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate(), hour).getTime();
}

function ItemDialog(props: PlanningPageProps & { Editor: NonNullable<StudySlots["ItemEditorHost"]>; target: ItemTarget; onClose: () => void }) {
  const { Editor } = props;
  return (
    <Editor
      workspaceId={props.workspaceId}
      subjects={props.subjects}
      tags={props.tags}
      target={props.target}
      series={props.events}
      eventActions={props.eventActions}
      taskActions={props.taskActions}
      presentation="dialog"
      onClose={props.onClose}
      onSaved={props.onChanged}
    />
  );
}
