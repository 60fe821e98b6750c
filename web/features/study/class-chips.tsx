"use client";

// The classes an item can be tied to: those of the due day, and the next ones
// of its subject, as chips that set its date to a class.
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useFeedback } from "@/lib/feedback/feedback";
import { formatTime } from "@/lib/date-format";
import { useDateFormats } from "@/lib/use-date-formats";
import { cn } from "@/lib/utils";
import { addDays, listEventOccurrences, startOfDay, startOfWeek, type StudyEvent } from "./client";
import { formatDayShort } from "./dates";
import { colourCss } from "./look";
import { SubjectDot } from "./parts";
import { isCourse } from "./planning-model";
import { courseAt } from "./week-layout";

/** A lecture that is held: not cancelled, not all day, with an end after its start. */
export const isClassSession = isCourse;

/** The classes that start on the day of `at`, by start; none without a day. */
export function useClassesOfDay(workspaceId: string, at: number | null, enabled: boolean): StudyEvent[] {
  const { t } = useTranslation("study");
  const feedback = useFeedback();
  const [classes, setClasses] = useState<StudyEvent[]>([]);
  const seams = useRef({ t, feedback });
  seams.current = { t, feedback };
  const day = at === null || !enabled ? null : startOfDay(at);
  useEffect(() => {
    if (day === null) {
      setClasses([]);
      return;
    }
    let live = true;
    const end = addDays(day, 1);
    listEventOccurrences(workspaceId, day, end).then(
      (list) => live && setClasses(list.filter((o) => isClassSession(o) && o.startsAt >= day && o.startsAt < end).sort((a, b) => a.startsAt - b.startsAt)),
      (failure) => {
        if (!live) return;
        setClasses([]);
        seams.current.feedback.report(seams.current.t("courseSlot.loadDayError"), failure);
      },
    );
    return () => {
      live = false;
    };
  }, [workspaceId, day]);
  return classes;
}

/** The first four classes of the subject from now to the Monday two weeks after this week's. */
export function useNextClasses(workspaceId: string, subjectId: string | null, enabled: boolean): StudyEvent[] {
  const { t } = useTranslation("study");
  const feedback = useFeedback();
  const [classes, setClasses] = useState<StudyEvent[]>([]);
  const seams = useRef({ t, feedback });
  seams.current = { t, feedback };
  const on = enabled && subjectId !== null;
  useEffect(() => {
    if (!on) {
      setClasses([]);
      return;
    }
    let live = true;
    const now = Date.now();
    const until = addDays(startOfWeek(now), 14);
    listEventOccurrences(workspaceId, startOfDay(now), until).then(
      (list) =>
        live &&
        setClasses(
          list
            .filter((o) => isClassSession(o) && o.subjectId === subjectId && o.startsAt > now && o.startsAt < until)
            .sort((a, b) => a.startsAt - b.startsAt)
            .slice(0, 4),
        ),
      (failure) => {
        if (!live) return;
        setClasses([]);
        seams.current.feedback.report(seams.current.t("courseSlot.loadNextError"), failure);
      },
    );
    return () => {
      live = false;
    };
  }, [workspaceId, subjectId, on]);
  return classes;
}

export { courseAt };

export type ClassChipsProps = {
  dueChips: boolean;
  at: number | null;
  allDay: boolean;
  dayClasses: readonly StudyEvent[];
  nextClasses: readonly StudyEvent[];
  subjectName: string | null;
  showNext: boolean;
  disabled?: boolean;
  onPick: (start: number, end: number | null) => void;
};

const chip = "flex items-center gap-1.5 rounded-md border px-2 py-0.5 text-xs hover:bg-accent disabled:opacity-50";

export function ClassChips(props: ClassChipsProps) {
  const { t } = useTranslation("study");
  useDateFormats();
  const during = props.at !== null && !props.allDay ? courseAt(props.at, props.dayClasses) : undefined;
  const times = (o: StudyEvent) => `${formatTime(o.startsAt)}–${formatTime(o.endsAt!)}`;
  return (
    <div data-class-chips="" className="flex flex-col gap-1.5 sm:col-span-2">
      {props.dueChips && during && (
        <p data-class-during="" className="text-xs">
          {t("courseSlot.during")}{" "}
          <span style={{ color: colourCss(during.subjectColor) }} className="font-medium">
            {`${during.title} ${times(during)}`}
          </span>
        </p>
      )}
      {props.dueChips && props.dayClasses.length > 0 && (
        <div role="group" aria-label={t("courseSlot.dueFor")} className="flex flex-wrap items-center gap-1">
          <span className="text-xs text-muted-foreground">{t("courseSlot.dueFor")}</span>
          {props.dayClasses.map((o) => (
            <button
              key={`${o.id}:${o.startsAt}`}
              type="button"
              disabled={props.disabled}
              aria-pressed={during !== undefined && during.id === o.id && during.startsAt === o.startsAt}
              title={t("courseSlot.dueAtStart", { title: o.title })}
              onClick={() => props.onPick(o.startsAt, o.endsAt)}
              className={cn(chip, during?.id === o.id && during.startsAt === o.startsAt && "border-primary bg-primary/10")}
            >
              <SubjectDot color={o.subjectColor} />
              {`${o.title} ${formatTime(o.startsAt)}`}
            </button>
          ))}
        </div>
      )}
      {props.showNext && props.nextClasses.length > 0 && (
        <div role="group" aria-label={t("courseSlot.nextOf", { subject: props.subjectName ?? t("item.thisSubject") })} className="flex flex-wrap items-center gap-1">
          <span className="text-xs text-muted-foreground">{t("courseSlot.nextOf", { subject: props.subjectName ?? t("item.thisSubject") })}</span>
          {props.nextClasses.map((o) => {
            const pressed = props.at === o.startsAt && !props.allDay;
            return (
              <button
                key={`${o.id}:${o.startsAt}`}
                type="button"
                disabled={props.disabled}
                aria-pressed={pressed}
                title={t("courseSlot.setToStart", { title: o.title })}
                onClick={() => props.onPick(o.startsAt, o.endsAt)}
                className={cn(chip, pressed && "border-primary bg-primary/10")}
              >
                {`${formatDayShort(o.startsAt)} ${times(o)}`}
              </button>
            );
          })}
        </div>
      )}
    </div>
  );
}
