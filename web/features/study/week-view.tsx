"use client";

// Seven day columns on a 24-hour grid. Classes are wide blocks carrying the
// exams and tasks of their subject; other timed items stand in front of them
// in lanes. Pointer gestures move items and create events or weekly classes.
import { PlusIcon } from "lucide-react";
import { type KeyboardEvent, memo, type PointerEvent as ReactPointerEvent, useEffect, useId, useLayoutEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Checkbox } from "@/components/ui/controls";
import { Popover, PopoverContent, PopoverTrigger } from "@/components/ui/controls";
import { formatTime } from "@/lib/date-format";
import { useDateFormats } from "@/lib/use-date-formats";
import { cn } from "@/lib/utils";
import { occurrenceKey, type StudyAssignment, type StudyEvent } from "./client";
import { addDays, atMinute, dayKey, minuteOfDay, weekdayNames } from "./dates";
import { colourCss, colourTint } from "./look";
import { EntryChip, type EntryCallbacks, useDayDrop } from "./month-view";
import { EventTypeIcon, NOTE_FIT, OccurrenceStatusNote, RepeatMark, TITLE_FIT } from "./parts";
import { type Attachments, entryAllDay, entryKey, entryTime, type PlanningEntry, sameEntries, sameEntry } from "./planning-model";
import { sameProps, useSteady } from "@/lib/steady";
import {
  attachedShown,
  blockHeightPx,
  courseAt,
  createAnchor,
  createCurrent,
  createSpan,
  DAY_PX,
  dayColumn,
  HOUR_PX,
  INITIAL_SCROLL_PX,
  layoutDayLanes,
  minutesToPx,
  moveShift,
  movedInstant,
  movedPastThreshold,
  onClass,
  type PlacedEntry,
  pointerMinute,
} from "./week-layout";

export type WeekViewProps = EntryCallbacks & {
  weekStart: number;
  occurrences: readonly StudyEvent[];
  tasks: readonly StudyAssignment[];
  entriesByDay: ReadonlyMap<string, PlanningEntry[]>;
  attachments: Attachments;
  selectedKey: string;
  now: number;
  onSelectDay: (day: number) => void;
  onCreateEvent: (start: number, end: number) => void;
  onCreateClass: (start: number, end: number) => void;
};

type Move = { kind: "move"; placed: PlacedEntry; dayIndex: number; x: number; y: number; dayShift: number; minuteShift: number; moved: boolean };
type Create = { kind: "create"; dayIndex: number; anchor: number; current: number; y: number; moved: boolean; free: boolean };
type Gesture = Move | Create | null;

const COLUMNS = "4.25rem repeat(7, minmax(0, 1fr))";

export function WeekView(props: WeekViewProps) {
  const { t } = useTranslation("study");
  useDateFormats();
  const days = useMemo(() => Array.from({ length: 7 }, (_, i) => addDays(props.weekStart, i)), [props.weekStart]);
  const columns = useMemo(
    () => days.map((day) => dayColumn(day, props.occurrences, props.tasks, props.attachments.attached)),
    [days, props.occurrences, props.tasks, props.attachments],
  );
  const scroller = useRef<HTMLDivElement>(null);
  const daysArea = useRef<HTMLDivElement>(null);
  const [gesture, setGesture] = useState<Gesture>(null);
  const gestureRef = useRef<Gesture>(null);
  const [columnWidth, setColumnWidth] = useState(0);
  const update = (g: Gesture) => {
    gestureRef.current = g;
    setGesture(g);
  };

  useLayoutEffect(() => {
    if (scroller.current) scroller.current.scrollTop = INITIAL_SCROLL_PX;
  }, []);
  useEffect(() => {
    const area = daysArea.current;
    if (!area || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => setColumnWidth(area.getBoundingClientRect().width / 7));
    observer.observe(area);
    return () => observer.disconnect();
  }, []);

  const gridWidth = () => daysArea.current?.getBoundingClientRect().width ?? 0;
  const todayKey = dayKey(props.now);
  const names = weekdayNames();

  // Kept from one drawing to the next, so that blocks that did not change are not drawn again.
  const callbacks = useSteady<EntryCallbacks>({
    onOpenOccurrence: props.onOpenOccurrence,
    onOpenTask: props.onOpenTask,
    onMoveOccurrence: props.onMoveOccurrence,
    onMoveTask: props.onMoveTask,
    onToggleTask: props.onToggleTask,
  });
  const open = (entry: PlanningEntry) => (entry.kind === "event" ? props.onOpenOccurrence(entry.occurrence) : props.onOpenTask(entry.task));

  const { startMove } = useSteady({
    startMove: (e: ReactPointerEvent<HTMLElement>, placed: PlacedEntry, dayIndex: number) => {
      if (e.button !== 0) return;
      e.stopPropagation();
      e.currentTarget.setPointerCapture?.(e.pointerId);
      update({ kind: "move", placed, dayIndex, x: e.clientX, y: e.clientY, dayShift: 0, minuteShift: 0, moved: false });
    },
  });
  const moveHandlers = useSteady({
    onPointerMove: (e: ReactPointerEvent<HTMLElement>) => {
      const g = gestureRef.current;
      if (!g || g.kind !== "move") return;
      const dx = e.clientX - g.x;
      const dy = e.clientY - g.y;
      const shift = moveShift(dx, dy, gridWidth(), g.dayIndex);
      update({ ...g, ...shift, moved: g.moved || movedPastThreshold(dx, dy) });
    },
    onPointerUp: () => {
      const g = gestureRef.current;
      update(null);
      if (!g || g.kind !== "move") return;
      const entry = g.placed.entry;
      if (!g.moved) return open(entry);
      const before = entryTime(entry);
      const after = movedInstant(before, g.dayShift, g.minuteShift);
      if (after === before) return;
      if (entry.kind === "event") props.onMoveOccurrence(entry.occurrence, after);
      else props.onMoveTask(entry.task, after);
    },
    onPointerCancel: () => update(null),
  });

  const startCreate = (e: ReactPointerEvent<HTMLDivElement>, dayIndex: number) => {
    if (e.button !== 0) return;
    e.currentTarget.setPointerCapture?.(e.pointerId);
    const top = e.currentTarget.getBoundingClientRect().top;
    const anchor = createAnchor(pointerMinute(e.clientY, top));
    update({ kind: "create", dayIndex, anchor, current: anchor, y: e.clientY, moved: false, free: !onClass(anchor, columns[dayIndex].classes) });
  };
  const createHandlers = {
    onPointerMove: (e: ReactPointerEvent<HTMLDivElement>) => {
      const g = gestureRef.current;
      if (!g || g.kind !== "create") return;
      const top = e.currentTarget.getBoundingClientRect().top;
      update({ ...g, current: createCurrent(pointerMinute(e.clientY, top)), moved: g.moved || Math.abs(e.clientY - g.y) > 4 });
    },
    onPointerUp: () => {
      const g = gestureRef.current;
      update(null);
      if (!g || g.kind !== "create") return;
      const span = createSpan(g.anchor, g.current);
      const day = days[g.dayIndex];
      const start = atMinute(day, span.start);
      const end = atMinute(day, span.end);
      if (g.moved && g.free) props.onCreateClass(start, end);
      else props.onCreateEvent(start, end);
    },
    onPointerCancel: () => update(null),
  };

  const moving = gesture?.kind === "move" && gesture.moved ? gesture : null;
  const movingKey = moving ? entryKey(moving.placed.entry) : null;

  return (
    <div data-week-view="" className="flex flex-col rounded-lg border border-border">
      <div className="grid border-b border-border" style={{ gridTemplateColumns: COLUMNS }}>
        <div />
        {days.map((day, i) => {
          const key = dayKey(day);
          return (
            <button
              key={key}
              type="button"
              data-week-day={key}
              title={t("calendar.selectDay")}
              onClick={() => props.onSelectDay(day)}
              className={cn("flex flex-col items-center py-1 text-xs hover:bg-accent", key === props.selectedKey && "underline underline-offset-4")}
            >
              <span className="text-muted-foreground">{names[i]}</span>
              <span className={cn("flex size-6 items-center justify-center rounded-full text-sm", key === todayKey && "bg-primary text-primary-foreground")}>{new Date(day).getDate()}</span>
            </button>
          );
        })}
      </div>
      <div className="grid border-b border-border" style={{ gridTemplateColumns: COLUMNS }}>
        <div className="px-1 py-1 text-[11px] text-muted-foreground">{t("calendar.allDay")}</div>
        {days.map((day) => (
          <AllDayCell
            key={day}
            day={day}
            entries={(props.entriesByDay.get(dayKey(day)) ?? []).filter((e) => entryAllDay(e) && !props.attachments.attached.has(entryKey(e)))}
            callbacks={callbacks}
          />
        ))}
      </div>
      <div ref={scroller} data-week-scroller="" className="relative overflow-y-auto" style={{ height: "34rem" }}>
        <div className="relative grid" style={{ gridTemplateColumns: COLUMNS, height: DAY_PX }}>
          <div className="relative">
            {Array.from({ length: 23 }, (_, i) => i + 1).map((h) => (
              <span key={h} className="absolute right-1 -translate-y-1/2 text-[10px] text-muted-foreground tabular-nums" style={{ top: h * HOUR_PX }}>
                {formatTime(atMinute(props.weekStart, h * 60))}
              </span>
            ))}
          </div>
          <div ref={daysArea} className="relative col-span-7 grid grid-cols-7" data-week-grid="">
            {days.map((day, dayIndex) => {
              const column = columns[dayIndex];
              const key = dayKey(day);
              const create = gesture?.kind === "create" && gesture.dayIndex === dayIndex ? gesture : null;
              return (
                <div
                  key={key}
                  data-week-column={key}
                  onPointerDown={(e) => startCreate(e, dayIndex)}
                  {...createHandlers}
                  className="relative border-l border-border"
                  style={{ height: DAY_PX, backgroundImage: `repeating-linear-gradient(to bottom, transparent 0, transparent ${HOUR_PX - 1}px, var(--border) ${HOUR_PX - 1}px, var(--border) ${HOUR_PX}px)` }}
                >
                  {column.classes.map((placed) => (
                    <ClassBlock
                      key={entryKey(placed.entry)}
                      placed={placed}
                      day={day}
                      dayIndex={dayIndex}
                      width={columnWidth / placed.lanes}
                      faded={entryKey(placed.entry) === movingKey}
                      attached={placed.entry.kind === "event" ? (props.attachments.byCourse.get(occurrenceKey(placed.entry.occurrence)) ?? []) : []}
                      startMove={startMove}
                      moveHandlers={moveHandlers}
                      callbacks={callbacks}
                    />
                  ))}
                  {column.front.map((placed) => (
                    <FrontEntry
                      key={entryKey(placed.entry)}
                      placed={placed}
                      overlapsClass={column.classes.some((c) => c.top < placed.top + placed.height && placed.top < c.top + c.height)}
                      course={placed.entry.kind === "task" && placed.entry.task.dueAt !== null ? courseAt(placed.entry.task.dueAt, props.occurrences) : undefined}
                      faded={entryKey(placed.entry) === movingKey}
                      dayIndex={dayIndex}
                      startMove={startMove}
                      moveHandlers={moveHandlers}
                      callbacks={callbacks}
                    />
                  ))}
                  {create && (
                    <div
                      data-create-highlight=""
                      className="pointer-events-none absolute inset-x-1 rounded bg-primary/20 ring-1 ring-primary"
                      style={{ top: minutesToPx(Math.min(create.anchor, create.current)), height: minutesToPx(Math.max(30, Math.abs(create.current - create.anchor))) }}
                    />
                  )}
                  {moving && moving.dayIndex + moving.dayShift === dayIndex && (
                    <div
                      data-move-preview=""
                      className="pointer-events-none absolute inset-x-0.5 z-30 rounded border border-primary bg-primary/25 px-1 text-[11px]"
                      style={{ top: minutesToPx(moving.placed.top + moving.minuteShift), height: blockHeightPx(moving.placed.height) }}
                    >
                      {moving.placed.entry.kind === "event" ? moving.placed.entry.occurrence.title : moving.placed.entry.task.title}
                    </div>
                  )}
                  {key === todayKey && (
                    <div data-now-line="" className="pointer-events-none absolute inset-x-0 z-20 h-0.5 bg-destructive" style={{ top: minutesToPx(minuteOfDay(props.now)) }} />
                  )}
                </div>
              );
            })}
          </div>
        </div>
      </div>
    </div>
  );
}

type AllDayCellProps = { day: number; entries: PlanningEntry[]; callbacks: EntryCallbacks };

const AllDayCell = memo(function AllDayCell({ day, entries, callbacks }: AllDayCellProps) {
  const key = dayKey(day);
  const drop = useDayDrop("week", day, callbacks);
  return (
    <div data-all-day={key} {...drop.handlers} className={cn("flex min-h-7 min-w-0 flex-col gap-0.5 border-l border-border p-0.5", drop.over && "bg-primary/15")}>
      {entries.map((entry) => (
        <EntryChip key={entryKey(entry)} entry={entry} view="week" callbacks={callbacks} />
      ))}
    </div>
  );
}, sameProps<AllDayCellProps>({ entries: sameEntries }));

function samePlaced(a: PlacedEntry, b: PlacedEntry): boolean {
  return sameEntry(a.entry, b.entry) && a.top === b.top && a.height === b.height && a.lane === b.lane && a.lanes === b.lanes;
}

type MoveHandlers = {
  onPointerMove: (e: ReactPointerEvent<HTMLElement>) => void;
  onPointerUp: () => void;
  onPointerCancel: () => void;
};

function laneStyle(placed: PlacedEntry, inset: number, shrink: number) {
  const lane = 100 / placed.lanes;
  return {
    top: minutesToPx(placed.top),
    height: blockHeightPx(placed.height),
    left: `calc(${placed.lane * lane}% + ${inset}px)`,
    width: `calc(${lane}% - ${shrink}px)`,
  };
}

type StartMove = (e: ReactPointerEvent<HTMLElement>, placed: PlacedEntry, dayIndex: number) => void;

type ClassBlockProps = {
  placed: PlacedEntry;
  day: number;
  dayIndex: number;
  width: number;
  faded: boolean;
  attached: PlanningEntry[];
  startMove: StartMove;
  moveHandlers: MoveHandlers;
  callbacks: EntryCallbacks;
};

const ClassBlock = memo(function ClassBlock(props: ClassBlockProps) {
  const { t } = useTranslation("study");
  const noteId = useId();
  // Memoised: a change of the time format must reach it all the same.
  useDateFormats();
  const { placed, attached } = props;
  if (placed.entry.kind !== "event") return null;
  const o = placed.entry.occurrence;
  const heightPx = blockHeightPx(placed.height);
  const tall = heightPx > 44;
  const start = formatTime(o.startsAt);
  const end = formatTime(o.endsAt);
  const { listed, more } = attachedShown(attached.length, heightPx);
  const plus = more > 0 && <MorePopover course={o} entries={attached} count={more} callbacks={props.callbacks} />;
  return (
    <div
      data-class-block={occurrenceKey(o)}
      className={cn("absolute z-0 flex flex-col overflow-hidden rounded border-l-[3px]", props.faded && "opacity-30")}
      style={{ ...laneStyle(placed, 1, 2), background: colourTint(o.subjectColor, 0.16), borderLeftColor: colourCss(o.subjectColor) }}
    >
      <div className="flex items-start gap-1 px-1 py-0.5" style={{ background: colourTint(o.subjectColor, 0.22) }}>
        <button
          type="button"
          data-class-header=""
          aria-label={t("calendar.classLabel", { title: o.title, start, end })}
          title={t("calendar.classHint")}
          onPointerDown={(e) => props.startMove(e, placed, props.dayIndex)}
          {...props.moveHandlers}
          onClick={(e) => e.detail === 0 && props.callbacks.onOpenOccurrence(o)}
          aria-describedby={o.occurrence_status ? noteId : undefined}
          className="flex min-w-0 flex-1 cursor-grab flex-col items-start text-left text-[11px] leading-4"
        >
          <span className="flex w-full min-w-0 items-center gap-1 font-medium">
            <EventTypeIcon type="lecture" className="size-3" />
            <span className={TITLE_FIT}>{o.title}</span>
            <OccurrenceStatusNote occurrence={o} id={noteId} oneLine className={NOTE_FIT} />
            <RepeatMark event={o} />
          </span>
          {tall && <span className="truncate text-muted-foreground">{[`${start} – ${end}`, o.location].filter(Boolean).join(" · ")}</span>}
        </button>
        {listed === 0 && plus}
      </div>
      {attached.length > 0 && (
        <ul aria-label={t("calendar.forItem", { title: o.title })} className="flex flex-col px-1">
          {attached.slice(0, listed).map((entry) => (
            <AttachedLine
              key={entryKey(entry)}
              entry={entry}
              day={props.day}
              dayIndex={props.dayIndex}
              wide={props.width >= 160}
              startMove={props.startMove}
              moveHandlers={props.moveHandlers}
              callbacks={props.callbacks}
            />
          ))}
          {listed > 0 && plus && <li>{plus}</li>}
        </ul>
      )}
    </div>
  );
}, sameProps<ClassBlockProps>({ placed: samePlaced, attached: sameEntries }));

function useLineText() {
  const { t } = useTranslation("study");
  return (entry: PlanningEntry) => {
    const label = entry.kind === "event" ? t(`eventType.${entry.occurrence.eventType}`) : t("itemKind.task");
    const title = entry.kind === "event" ? entry.occurrence.title : entry.task.title;
    const timed = !entryAllDay(entry);
    const done = entry.kind === "task" && entry.task.status === "done";
    const aria = `${label}: ${title}${timed ? t("calendar.atTime", { time: formatTime(entryTime(entry)) }) : ""}${done ? t("calendar.doneSuffix") : ""}`;
    const tip = [label, t("calendar.clickToOpen"), timed ? t("calendar.dragToReschedule") : null].filter(Boolean).join(" · ");
    return { label, title, timed, done, aria, tip };
  };
}

function AttachedLine(props: {
  entry: PlanningEntry;
  day: number;
  dayIndex: number;
  wide: boolean;
  startMove: StartMove;
  moveHandlers: MoveHandlers;
  callbacks: EntryCallbacks;
}) {
  const text = useLineText()(props.entry);
  const { entry, callbacks } = props;
  const open = () => (entry.kind === "event" ? callbacks.onOpenOccurrence(entry.occurrence) : callbacks.onOpenTask(entry.task));
  const onKey = (e: KeyboardEvent<HTMLElement>) => {
    if (e.key === "Enter" || e.key === " ") {
      e.preventDefault();
      open();
    }
  };
  return (
    <li
      role="button"
      tabIndex={0}
      data-attached-entry={entryKey(entry)}
      aria-label={text.aria}
      title={text.tip}
      onKeyDown={onKey}
      onPointerDown={(e) => {
        if (!text.timed) return e.stopPropagation();
        props.startMove(e, layoutDayLanes([entry], props.day)[0], props.dayIndex);
      }}
      onClick={(e) => (!text.timed || e.detail === 0) && open()}
      {...(text.timed ? props.moveHandlers : {})}
      className="flex h-[15px] min-w-0 cursor-pointer items-center gap-1 text-[10px] leading-[15px]"
    >
      {entry.kind === "task" ? (
        <Checkbox
          className="size-2.5"
          checked={text.done}
          onPointerDown={(e) => e.stopPropagation()}
          onClick={(e) => e.stopPropagation()}
          onCheckedChange={() => callbacks.onToggleTask(entry.task)}
        />
      ) : (
        <EventTypeIcon type={entry.occurrence.eventType} className="size-2.5" />
      )}
      <span className="shrink-0 text-muted-foreground">{text.label}</span>
      <span className={cn("min-w-0 flex-1 truncate", text.done && "line-through")}>{text.title}</span>
      {props.wide && text.timed && <span className="shrink-0 text-muted-foreground">{formatTime(entryTime(entry))}</span>}
    </li>
  );
}

function MorePopover({ course, entries, count, callbacks }: { course: StudyEvent; entries: PlanningEntry[]; count: number; callbacks: EntryCallbacks }) {
  const { t } = useTranslation("study");
  const lineText = useLineText();
  return (
    <Popover>
      <PopoverTrigger
        aria-label={t("calendar.itemsFor", { count, title: course.title })}
        onPointerDown={(e) => e.stopPropagation()}
        className="flex h-[15px] shrink-0 items-center rounded bg-background/70 px-1 text-[10px] leading-none"
      >
        <PlusIcon className="size-2.5" />
        {count}
      </PopoverTrigger>
      <PopoverContent className="w-64 p-2" onPointerDown={(e: ReactPointerEvent) => e.stopPropagation()}>
        <p className="mb-1 text-xs font-semibold">{course.title}</p>
        <ul aria-label={t("calendar.forItem", { title: course.title })} className="flex flex-col gap-0.5">
          {entries.map((entry) => {
            const text = lineText(entry);
            return (
              <li key={entryKey(entry)}>
                <button
                  type="button"
                  aria-label={text.aria}
                  onClick={() => (entry.kind === "event" ? callbacks.onOpenOccurrence(entry.occurrence) : callbacks.onOpenTask(entry.task))}
                  className={cn("w-full truncate rounded px-1 text-left text-xs hover:bg-accent", text.done && "line-through")}
                >
                  {`${text.label} · ${text.title}`}
                </button>
              </li>
            );
          })}
        </ul>
      </PopoverContent>
    </Popover>
  );
}

type FrontEntryProps = {
  placed: PlacedEntry;
  overlapsClass: boolean;
  /** The class a task falls in, for its label. */
  course: StudyEvent | undefined;
  faded: boolean;
  dayIndex: number;
  startMove: StartMove;
  moveHandlers: MoveHandlers;
  callbacks: EntryCallbacks;
};

const FrontEntry = memo(function FrontEntry(props: FrontEntryProps) {
  const { t } = useTranslation("study");
  const noteId = useId();
  useDateFormats();
  const { placed, callbacks, course } = props;
  const inset = props.overlapsClass ? 7 : 2;
  const style = laneStyle(placed, inset, inset + 2);
  const common = {
    onPointerDown: (e: ReactPointerEvent<HTMLElement>) => props.startMove(e, placed, props.dayIndex),
    ...props.moveHandlers,
  };
  if (placed.entry.kind === "task") {
    const task = placed.entry.task;
    const done = task.status === "done";
    const time = formatTime(task.dueAt);
    const label = t("calendar.taskEntryLabel", { title: task.title, time }) + (course ? t("calendar.duringSuffix", { course: course.title }) : "");
    const tip = [course ? t("calendar.during", { course: course.title }) : null, t("calendar.openTaskHint"), t("calendar.dragToReschedule")].filter(Boolean).join(" · ");
    return (
      <div
        role="button"
        tabIndex={0}
        data-front-entry={entryKey(placed.entry)}
        aria-label={label}
        title={tip}
        {...common}
        onKeyDown={(e) => e.key === "Enter" && callbacks.onOpenTask(task)}
        className={cn(
          "absolute z-10 flex cursor-grab items-start gap-1 overflow-hidden rounded border border-dashed border-l-2 border-l-solid bg-background/90 px-1 text-[11px] leading-4",
          done && "border-success",
          props.faded && "opacity-30",
        )}
        style={{ ...style, borderLeftColor: colourCss(task.subjectColor), borderLeftStyle: "solid" }}
      >
        <Checkbox
          className="mt-0.5 size-3"
          checked={done}
          aria-label={t(done ? "row.reopenNamed" : "row.completeNamed", { title: task.title })}
          onPointerDown={(e) => e.stopPropagation()}
          onClick={(e) => e.stopPropagation()}
          onCheckedChange={() => callbacks.onToggleTask(task)}
        />
        <span className={cn("min-w-0 flex-1 truncate", done && "line-through")}>{task.title}</span>
        <span className="shrink-0 text-muted-foreground">{time}</span>
      </div>
    );
  }
  const o = placed.entry.occurrence;
  const time = o.endsAt !== null ? `${formatTime(o.startsAt)} – ${formatTime(o.endsAt)}` : formatTime(o.startsAt);
  return (
    <div
      role="button"
      tabIndex={0}
      data-front-entry={entryKey(placed.entry)}
      aria-label={t("calendar.entryLabel", { title: o.title, time })}
      aria-describedby={o.occurrence_status ? noteId : undefined}
      {...common}
      onKeyDown={(e) => e.key === "Enter" && callbacks.onOpenOccurrence(o)}
      className={cn("absolute z-10 flex cursor-grab flex-col overflow-hidden rounded border-l-2 px-1 text-[11px] leading-4", props.faded && "opacity-30")}
      style={{ ...style, background: colourTint(o.subjectColor, o.eventType === "exam" ? 0.45 : 0.28), borderLeftColor: colourCss(o.subjectColor) }}
    >
      <span className="flex min-w-0 items-center gap-1 font-medium">
        <EventTypeIcon type={o.eventType} className="size-3" />
        <span className={cn(TITLE_FIT, o.occurrence_status === "cancelled" && "line-through")}>{o.title}</span>
        <OccurrenceStatusNote occurrence={o} id={noteId} oneLine className={NOTE_FIT} />
        <RepeatMark event={o} />
      </span>
      {placed.height > 30 && <span className="truncate text-muted-foreground">{[time, o.location].filter(Boolean).join(" · ")}</span>}
    </div>
  );
}, sameProps<FrontEntryProps>({ placed: samePlaced }));
