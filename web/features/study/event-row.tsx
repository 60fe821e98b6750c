"use client";

// The card of one occurrence in day lists: type, times, subject, tags, its
// status, and the grade and delete buttons.
import { Trash2Icon } from "lucide-react";
import { memo } from "react";
import { useTranslation } from "react-i18next";
import { Badge } from "@/components/ui/basic";
import { Button } from "@/components/ui/button";
import { formatDateTime, formatTime } from "@/lib/date-format";
import { useDateFormats } from "@/lib/use-date-formats";
import { cn } from "@/lib/utils";
import { inSeries, occurrenceKey } from "./client";
import { colourCss, colourTint } from "./look";
import { EventTypeIcon, OccurrenceStatusNote, RepeatMark, TagChip, useEventTypeLabel } from "./parts";
import type { EventRowProps } from "./slots";

export const EventRow = memo(function EventRow({ occurrence: o, actions, onGrade, withDate, onOpen }: EventRowProps) {
  const { t } = useTranslation("study");
  useDateFormats();
  const typeLabel = useEventTypeLabel();
  const exam = o.eventType === "exam";
  const series = inSeries(o);
  const meta = [withDate ? formatDateTime(o.startsAt) : formatTime(o.startsAt), typeLabel(o.eventType)];
  if (o.subjectName) meta.push(o.subjectName);
  if (o.location) meta.push(o.location);
  return (
    <div
      data-event-row={occurrenceKey(o)}
      style={{ borderLeftColor: colourCss(o.subjectColor) }}
      className={cn("flex items-start gap-3 rounded-md border border-l-[3px] border-border px-3 py-2", exam && "border-foreground/30 ring-1 ring-foreground/10")}
    >
      <span className="mt-0.5 flex size-7 shrink-0 items-center justify-center rounded-md" style={{ background: colourTint(o.subjectColor, exam ? 0.35 : 0.15) }}>
        <EventTypeIcon type={o.eventType} className="size-4" />
      </span>
      <div className="flex min-w-0 flex-1 flex-col gap-0.5">
        <div className="flex flex-wrap items-center gap-1.5">
          {onOpen ? (
            <button type="button" className="truncate text-left text-sm font-medium hover:underline" onClick={() => onOpen(o)}>
              {o.title}
            </button>
          ) : (
            <span className="truncate text-sm font-medium">{o.title}</span>
          )}
          <RepeatMark event={o} />
          <OccurrenceStatusNote occurrence={o} />
          {exam && <Badge variant="outline">{t("eventType.exam")}</Badge>}
        </div>
        <div className="flex flex-wrap items-center gap-1 text-xs text-muted-foreground">
          <span>{meta.join(" · ")}</span>
          {o.tags.map((tag) => (
            <TagChip key={tag.id} tag={tag} />
          ))}
        </div>
        {o.notes && <p className="text-xs whitespace-pre-wrap text-muted-foreground select-text">{o.notes}</p>}
      </div>
      <div className="flex shrink-0 items-center gap-1">
        {exam &&
          (o.gradeId ? (
            <Badge variant="secondary">{t("today.exams.graded")}</Badge>
          ) : (
            onGrade && (
              <Button size="sm" variant="outline" title={t("today.exams.gradeHint")} disabled={actions.busy} onClick={() => onGrade(o)}>
                {t("today.exams.grade")}
              </Button>
            )
          ))}
        {actions.available && (
          <Button
            variant="ghost"
            size="icon-sm"
            aria-label={t(series ? "events.cancelSessionNamed" : "events.deleteNamed", { title: o.title })}
            title={t(series ? "events.cancelSession" : "events.delete")}
            disabled={actions.busy}
            onClick={() => void actions.remove(o)}
          >
            <Trash2Icon />
          </Button>
        )}
      </div>
    </div>
  );
});
