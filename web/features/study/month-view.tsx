"use client";

// The month grid of the planning and the chips it (and the week's all-day
// row) draws for occurrences and tasks.
import { type DragEvent, type KeyboardEvent, memo, useId, useState } from "react";
import { useTranslation } from "react-i18next";
import { Checkbox } from "@/components/ui/controls";
import { formatTime } from "@/lib/date-format";
import { useDateFormats } from "@/lib/use-date-formats";
import { cn } from "@/lib/utils";
import type { StudyAssignment, StudyEvent } from "./client";
import { dayKey, formatDayLong, startOfDay, weekdayNames, withDateOf } from "./dates";
import { colourCss, colourTint } from "./look";
import { EventTypeIcon, NOTE_FIT, OccurrenceStatusNote, RepeatMark, TITLE_FIT } from "./parts";
import { entryKey, type PlanningEntry } from "./planning-model";
import { useSteady } from "@/lib/steady";

export type EntryCallbacks = {
  onOpenOccurrence: (o: StudyEvent) => void;
  onOpenTask: (task: StudyAssignment) => void;
  onMoveOccurrence: (o: StudyEvent, startsAt: number) => void;
  onMoveTask: (task: StudyAssignment, dueAt: number) => void;
  onToggleTask: (task: StudyAssignment) => void;
};

// The chip being dragged; cells of a view accept only chips of that view.
export type ChipDrag = { view: string; entry: PlanningEntry } | null;
let chipDrag: ChipDrag = null;

export function currentChipDrag(): ChipDrag {
  return chipDrag;
}

/** Moves the dragged item to `day`, keeping its time of day; unchanged items are left alone. */
export function dropOnDay(entry: PlanningEntry, day: number, callbacks: EntryCallbacks): void {
  if (entry.kind === "event") {
    const start = withDateOf(entry.occurrence.startsAt, day);
    if (start !== entry.occurrence.startsAt) callbacks.onMoveOccurrence(entry.occurrence, start);
  } else if (entry.task.dueAt !== null) {
    const due = withDateOf(entry.task.dueAt, day);
    if (due !== entry.task.dueAt) callbacks.onMoveTask(entry.task, due);
  }
}

// Drawn again only for another record, view or callbacks: callers keep all three.
export const EntryChip = memo(function EntryChip({ entry, view, callbacks }: { entry: PlanningEntry; view: string; callbacks: EntryCallbacks }) {
  const { t } = useTranslation("study");
  const noteId = useId();
  useDateFormats();
  const onDragStart = (e: DragEvent<HTMLElement>) => {
    chipDrag = { view, entry };
    e.dataTransfer.effectAllowed = "move";
    e.dataTransfer.setData("text/plain", entry.kind === "event" ? entry.occurrence.title : entry.task.title);
  };
  const onDragEnd = () => {
    chipDrag = null;
    window.dispatchEvent(new Event("quorvane:chip-drag-end"));
  };
  if (entry.kind === "event") {
    const o = entry.occurrence;
    const exam = o.eventType === "exam";
    const tip = [t(`eventType.${o.eventType}`), o.allDay ? t("calendar.allDay") : formatTime(o.startsAt), o.subjectName].filter(Boolean).join(" · ");
    return (
      <button
        type="button"
        draggable
        data-entry-chip={entryKey(entry)}
        title={tip}
        onDragStart={onDragStart}
        onDragEnd={onDragEnd}
        onClick={(e) => {
          e.stopPropagation();
          callbacks.onOpenOccurrence(o);
        }}
        onDoubleClick={(e) => e.stopPropagation()}
        aria-describedby={o.occurrence_status ? noteId : undefined}
        style={exam ? { background: colourTint(o.subjectColor, 0.3) } : { borderLeftColor: colourCss(o.subjectColor) }}
        className={cn("flex w-full min-w-0 items-center gap-1 rounded px-1 text-left text-[11px] leading-5 hover:brightness-95", !exam && "border-l-2 bg-muted/50")}
      >
        <EventTypeIcon type={o.eventType} className="size-3" />
        <span className={cn(TITLE_FIT, o.occurrence_status === "cancelled" && "line-through opacity-70")}>{o.title}</span>
        <OccurrenceStatusNote occurrence={o} id={noteId} oneLine className={NOTE_FIT} />
        <RepeatMark event={o} />
      </button>
    );
  }
  const task = entry.task;
  const done = task.status === "done";
  const tip = [task.allDay ? t("calendar.allDay") : t("calendar.due", { time: formatTime(task.dueAt) }), task.subjectName].filter(Boolean).join(" · ");
  return (
    <div
      draggable
      data-entry-chip={entryKey(entry)}
      title={tip}
      onDragStart={onDragStart}
      onDragEnd={onDragEnd}
      onDoubleClick={(e) => e.stopPropagation()}
      style={{ borderColor: colourCss(task.subjectColor) }}
      className="flex w-full min-w-0 items-center gap-1 rounded border border-dashed px-1 text-[11px] leading-5"
    >
      <Checkbox
        className="size-3"
        checked={done}
        aria-label={t(done ? "row.reopenNamed" : "row.completeNamed", { title: task.title })}
        onClick={(e) => e.stopPropagation()}
        onCheckedChange={() => callbacks.onToggleTask(task)}
      />
      <button
        type="button"
        aria-label={t("calendar.openTask")}
        onClick={(e) => {
          e.stopPropagation();
          callbacks.onOpenTask(task);
        }}
        className={cn("min-w-0 flex-1 truncate text-left", done && "text-muted-foreground line-through")}
      >
        {task.title}
      </button>
    </div>
  );
});

/** A day cell's drop target for chips dragged in the same view. */
export function useDayDrop(view: string, day: number, callbacks: EntryCallbacks) {
  const [over, setOver] = useState(false);
  const accepts = () => chipDrag !== null && chipDrag.view === view;
  return {
    over,
    handlers: {
      onDragOver: (e: DragEvent<HTMLElement>) => {
        if (!accepts()) return;
        e.preventDefault();
        e.dataTransfer.dropEffect = "move";
        setOver(true);
      },
      onDragLeave: () => setOver(false),
      onDrop: (e: DragEvent<HTMLElement>) => {
        setOver(false);
        const drag = chipDrag;
        if (!drag || drag.view !== view) return;
        e.preventDefault();
        chipDrag = null;
        dropOnDay(drag.entry, day, callbacks);
      },
    },
  };
}

type DayCallbacks = EntryCallbacks & {
  onSelectDay: (day: number) => void;
  onCreateOnDay: (day: number) => void;
};

export type MonthViewProps = DayCallbacks & {
  days: readonly number[];
  month: number;
  now: number;
  entriesByDay: ReadonlyMap<string, PlanningEntry[]>;
  selectedKey: string;
};

const NO_ENTRIES: PlanningEntry[] = [];

export function MonthView(props: MonthViewProps) {
  const weeks = Math.ceil(props.days.length / 7);
  const rows = Array.from({ length: weeks }, (_, w) => props.days.slice(w * 7, w * 7 + 7));
  const todayKey = dayKey(props.now);
  const month = new Date(props.month).getMonth();
  const callbacks = useSteady<DayCallbacks>({
    onOpenOccurrence: props.onOpenOccurrence,
    onOpenTask: props.onOpenTask,
    onMoveOccurrence: props.onMoveOccurrence,
    onMoveTask: props.onMoveTask,
    onToggleTask: props.onToggleTask,
    onSelectDay: props.onSelectDay,
    onCreateOnDay: props.onCreateOnDay,
  });
  return (
    <div role="grid" data-month-view="" className="flex flex-col rounded-lg border border-border">
      <div role="row" className="grid grid-cols-7 border-b border-border text-center text-xs text-muted-foreground">
        {weekdayNames().map((name) => (
          <div role="columnheader" key={name} className="py-1">
            {name}
          </div>
        ))}
      </div>
      {rows.map((week) => (
        <div role="row" key={week[0]} className="grid grid-cols-7" style={{ height: `clamp(5.5rem, calc((100vh - 365px) / ${weeks}), 7rem)` }}>
          {week.map((day) => (
            <MonthDay
              key={day}
              day={day}
              entries={props.entriesByDay.get(dayKey(day)) ?? NO_ENTRIES}
              selected={dayKey(day) === props.selectedKey}
              today={dayKey(day) === todayKey}
              outside={new Date(day).getMonth() !== month}
              callbacks={callbacks}
            />
          ))}
        </div>
      ))}
    </div>
  );
}

type MonthDayProps = { day: number; entries: PlanningEntry[]; selected: boolean; today: boolean; outside: boolean; callbacks: DayCallbacks };

const MonthDay = memo(function MonthDay(props: MonthDayProps) {
  const { t } = useTranslation("study");
  const { day, entries, selected, callbacks } = props;
  const key = dayKey(day);
  const shown = entries.length > 2 ? entries.slice(0, 1) : entries;
  const drop = useDayDrop("month", day, callbacks);
  const onKey = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.key === "Enter" && e.target === e.currentTarget) {
      e.preventDefault();
      callbacks.onCreateOnDay(startOfDay(day));
    }
  };
  return (
    <div
      role="gridcell"
      aria-label={formatDayLong(day)}
      aria-selected={selected}
      tabIndex={selected ? 0 : -1}
      data-day-cell={key}
      data-selected={selected ? "" : undefined}
      onClick={() => callbacks.onSelectDay(startOfDay(day))}
      // Chips keep their own double-clicks.
      onDoubleClick={() => callbacks.onCreateOnDay(startOfDay(day))}
      onKeyDown={onKey}
      {...drop.handlers}
      className={cn(
        "flex min-w-0 flex-col gap-0.5 overflow-hidden border-r border-b border-border p-1 outline-none last:border-r-0 focus-visible:ring-2 focus-visible:ring-ring/60",
        props.outside && "bg-muted/30 text-muted-foreground",
        selected && "bg-primary/5 ring-1 ring-primary/40 ring-inset",
        drop.over && "bg-primary/15",
      )}
    >
      <span
        data-day-number=""
        className={cn("flex size-6 items-center justify-center self-start rounded-full text-xs", props.today && "bg-primary font-semibold text-primary-foreground")}
      >
        {new Date(day).getDate()}
      </span>
      {shown.map((entry) => (
        <EntryChip key={entryKey(entry)} entry={entry} view="month" callbacks={callbacks} />
      ))}
      {entries.length > shown.length && <span className="px-1 text-[11px] text-muted-foreground">{t("calendar.more", { count: entries.length - shown.length })}</span>}
    </div>
  );
});
