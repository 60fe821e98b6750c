"use client";

// Thirty days as a list of the days that hold something, with the exams and
// tasks of a class listed under it.
import { useTranslation } from "react-i18next";
import { Checkbox } from "@/components/ui/controls";
import { formatTime } from "@/lib/date-format";
import { useDateFormats } from "@/lib/use-date-formats";
import { cn } from "@/lib/utils";
import { occurrenceKey, type StudyEvent } from "./client";
import { addDays, dayKey, formatDayLong } from "./dates";
import { colourCss } from "./look";
import type { EntryCallbacks } from "./month-view";
import { EventTypeIcon, OccurrenceStatusNote, RepeatMark } from "./parts";
import { AGENDA_DAYS, type Attachments, entryKey, type PlanningEntry } from "./planning-model";

export type AgendaViewProps = EntryCallbacks & {
  start: number;
  now: number;
  entriesByDay: ReadonlyMap<string, PlanningEntry[]>;
  attachments: Attachments;
  selectedKey: string;
  onSelectDay: (day: number) => void;
};

export function AgendaView(props: AgendaViewProps) {
  const { t } = useTranslation("study");
  useDateFormats();
  const days = Array.from({ length: AGENDA_DAYS }, (_, i) => addDays(props.start, i)).filter((d) => (props.entriesByDay.get(dayKey(d)) ?? []).length > 0);
  if (days.length === 0) return <p className="text-sm text-muted-foreground">{t("calendar.nothingPlanned", { count: AGENDA_DAYS })}</p>;
  const todayKey = dayKey(props.now);
  return (
    <div data-agenda-view="" className="flex flex-col gap-3">
      {days.map((day) => {
        const key = dayKey(day);
        const entries = (props.entriesByDay.get(key) ?? []).filter((e) => !props.attachments.attached.has(entryKey(e)));
        return (
          <section key={key} data-agenda-day={key} className={cn("rounded-lg border border-border p-2", key === props.selectedKey && "border-primary/50 bg-primary/5")}>
            <button type="button" title={t("calendar.selectDay")} onClick={() => props.onSelectDay(day)} className="mb-1 text-sm font-semibold hover:underline">
              {key === todayKey ? t("calendar.todayPrefix") : ""}
              {formatDayLong(day)}
            </button>
            <ul className="flex flex-col gap-0.5">
              {entries.map((entry) => (
                <li key={entryKey(entry)}>
                  <AgendaLine entry={entry} callbacks={props} />
                  {entry.kind === "event" && <Attached course={entry.occurrence} {...props} />}
                </li>
              ))}
            </ul>
          </section>
        );
      })}
    </div>
  );
}

function Attached({ course, attachments, ...props }: AgendaViewProps & { course: StudyEvent }) {
  const { t } = useTranslation("study");
  const list = attachments.byCourse.get(occurrenceKey(course));
  if (!list || list.length === 0) return null;
  return (
    <ul aria-label={t("calendar.forItem", { title: course.title })} style={{ borderLeftColor: colourCss(course.subjectColor) }} className="my-0.5 ml-36 flex flex-col gap-0.5 border-l-2 pl-2">
      {list.map((entry) => (
        <li key={entryKey(entry)}>
          <AgendaLine entry={entry} callbacks={props} />
        </li>
      ))}
    </ul>
  );
}

function AgendaLine({ entry, callbacks }: { entry: PlanningEntry; callbacks: EntryCallbacks }) {
  const { t } = useTranslation("study");
  if (entry.kind === "event") {
    const o = entry.occurrence;
    const time = o.allDay ? t("calendar.allDay") : o.endsAt !== null ? `${formatTime(o.startsAt)} – ${formatTime(o.endsAt)}` : formatTime(o.startsAt);
    return (
      <button type="button" data-agenda-entry={entryKey(entry)} onClick={() => callbacks.onOpenOccurrence(o)} className="flex w-full items-center gap-2 rounded px-1 py-0.5 text-left text-sm hover:bg-accent">
        <span className="min-w-36 shrink-0 whitespace-nowrap text-xs text-muted-foreground tabular-nums">{time}</span>
        <span aria-hidden className="size-2 shrink-0 rounded-full" style={{ background: colourCss(o.subjectColor) }} />
        <EventTypeIcon type={o.eventType} />
        <span className={cn("min-w-0 truncate", o.eventType === "exam" && "font-medium", o.occurrence_status === "cancelled" && "line-through opacity-70")}>{o.title}</span>
        <RepeatMark event={o} />
        <OccurrenceStatusNote occurrence={o} />
        <span className="ml-auto shrink-0 truncate text-xs text-muted-foreground">{[t(`eventType.${o.eventType}`), o.subjectName, o.location].filter(Boolean).join(" · ")}</span>
      </button>
    );
  }
  const task = entry.task;
  const done = task.status === "done";
  return (
    <div data-agenda-entry={entryKey(entry)} className="flex w-full items-center gap-2 rounded px-1 py-0.5 text-sm hover:bg-accent">
      <span className="flex min-w-36 shrink-0 items-center gap-1 whitespace-nowrap text-xs text-muted-foreground tabular-nums">
        <Checkbox className="size-3.5" checked={done} aria-label={t(done ? "row.reopenNamed" : "row.completeNamed", { title: task.title })} onCheckedChange={() => callbacks.onToggleTask(task)} />
        {task.allDay ? t("calendar.allDay") : t("calendar.due", { time: formatTime(task.dueAt) })}
      </span>
      <span aria-hidden className="size-2 shrink-0 rounded-full border border-dashed" style={{ borderColor: colourCss(task.subjectColor) }} />
      <button type="button" onClick={() => callbacks.onOpenTask(task)} className={cn("min-w-0 truncate text-left", done && "text-muted-foreground line-through")}>
        {task.title}
      </button>
      {task.subjectName && <span className="ml-auto shrink-0 text-xs text-muted-foreground">{task.subjectName}</span>}
    </div>
  );
}
