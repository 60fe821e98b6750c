"use client";

// The exams that wait for a grade, each with a field where the grade is
// typed and saved with Enter, with an Undo notice.
import { type KeyboardEvent, useEffect, useId, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Badge } from "@/components/ui/basic";
import { Button } from "@/components/ui/button";
import { Input } from "@/components/ui/input";
import { useFeedback } from "@/lib/feedback/feedback";
import { formatDate } from "@/lib/date-format";
import { useDateFormats } from "@/lib/use-date-formats";
import { cn } from "@/lib/utils";
import { createGrade, deleteGrade, type PendingEvaluation, startOfDay } from "./client";
import { DAY_MS, interfaceLocale } from "./dates";
import { EmptyText, StudySection } from "./form";
import { parseGradeText, plainNumber, scaleOr, useGradeScale } from "./grades";
import { colourCss } from "./look";
import type { GradeQueueProps } from "./slots";

export type GradeEntryFieldProps = {
  evaluation: Pick<PendingEvaluation, "eventId" | "title" | "subjectId" | "startsAt">;
  scale: number;
  onChanged: () => Promise<void>;
  onSaved?: () => void;
  onKey?: (e: KeyboardEvent<HTMLInputElement>) => void;
};

export function GradeEntryField({ evaluation, scale, onChanged, onSaved, onKey }: GradeEntryFieldProps) {
  const { t } = useTranslation("study");
  const feedback = useFeedback();
  const errorId = useId();
  const [text, setText] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const refresh = async () => {
    try {
      await onChanged();
    } catch {
      /* the hub reports its own load failures */
    }
  };

  const save = async () => {
    if (saving) return;
    const parsed = parseGradeText(text, scale);
    if (!parsed.ok) {
      setError(t(`gradeEntry.errors.${parsed.error}`, { max: plainNumber(parsed.max) }));
      return;
    }
    if (!evaluation.subjectId) {
      setError(t("gradeDialog.subjectRequired"));
      return;
    }
    setError(null);
    setSaving(true);
    try {
      const created = await createGrade({
        subjectId: evaluation.subjectId,
        label: evaluation.title,
        value: parsed.value,
        maxValue: parsed.max,
        weight: 1,
        gradedOn: startOfDay(evaluation.startsAt),
        eventId: evaluation.eventId,
      });
      setText("");
      onSaved?.();
      await refresh();
      feedback.notify(t("gradeEntry.saved", { title: evaluation.title, value: plainNumber(parsed.value), max: plainNumber(parsed.max) }), "success", {
        label: t("gradeEntry.undo"),
        run: () => {
          deleteGrade(created.id).then(refresh, (failure) => feedback.report(t("gradeEntry.undoError"), failure));
        },
      });
    } catch (failure) {
      feedback.report(t("gradeEntry.saveError"), failure);
    } finally {
      setSaving(false);
    }
  };

  return (
    <div className="flex flex-col gap-0.5">
      <Input
        data-grade-entry={evaluation.eventId}
        aria-label={t("gradeEntry.label", { title: evaluation.title })}
        aria-describedby={error ? errorId : undefined}
        aria-invalid={error ? true : undefined}
        inputMode="decimal"
        placeholder={t("gradeEntry.placeholder", { scale })}
        readOnly={saving}
        value={text}
        onChange={(e) => {
          setText(e.currentTarget.value);
          setError(null);
        }}
        onKeyDown={(e) => {
          if (e.key === "Enter" && !e.nativeEvent.isComposing) {
            e.preventDefault();
            void save();
          } else {
            onKey?.(e);
          }
        }}
        className="h-8 w-32"
      />
      {error && (
        <p id={errorId} role="alert" className="text-xs text-destructive">
          {error}
        </p>
      )}
    </div>
  );
}

export function GradeQueue({ subjects, evaluations, limit, onChanged, onShowAll }: GradeQueueProps) {
  const { t } = useTranslation("study");
  useDateFormats();
  const settingScale = useGradeScale();
  const [shownAt] = useState(() => Date.now());
  const list = useRef<HTMLDivElement>(null);
  const refocus = useRef<number | null>(null);
  const past = evaluations.filter((e) => e.past);
  const upcoming = evaluations.filter((e) => !e.past);
  const rows = limit === undefined ? past : past.slice(0, limit);

  useEffect(() => {
    const position = refocus.current;
    if (position === null) return;
    refocus.current = null;
    const fields = [...(list.current?.querySelectorAll<HTMLInputElement>("[data-grade-entry]") ?? [])];
    fields[Math.min(position, fields.length - 1)]?.focus();
  }, [evaluations]);

  const move = (e: KeyboardEvent<HTMLInputElement>, index: number) => {
    const fields = [...(list.current?.querySelectorAll<HTMLInputElement>("[data-grade-entry]") ?? [])];
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      const next = fields[index + (e.key === "ArrowDown" ? 1 : -1)];
      if (next) {
        e.preventDefault();
        next.focus();
      }
    } else if (e.key === "Escape") {
      e.preventDefault();
      e.currentTarget.blur();
    }
  };
  const meta = (e: PendingEvaluation) => t("gradeQueue.meta", { subject: e.subjectName ?? t("fields.noSubject"), date: formatDate(e.startsAt) });
  const scaleOf = (e: PendingEvaluation) => scaleOr(e.subjectGradeScale ?? subjects.find((s) => s.id === e.subjectId)?.defaultGradeScale, settingScale);

  return (
    <StudySection
      data-grade-queue=""
      title={t("gradeQueue.title")}
      description={t("gradeQueue.description")}
      badge={
        past.length > 0 ? (
          <Badge variant="secondary" aria-label={t("gradeQueue.count", { count: past.length })}>
            {past.length}
          </Badge>
        ) : null
      }
    >
      <div ref={list} className="flex flex-col gap-1.5">
        {past.length === 0 && <EmptyText>{t("gradeQueue.empty")}</EmptyText>}
        {rows.map((e, i) => (
          <div key={`${e.eventId}:${e.startsAt}`} data-grade-queue-row={e.eventId} style={{ borderLeftColor: colourCss(e.subjectColor) }} className="flex flex-wrap items-center gap-3 rounded-md border border-l-[3px] border-border px-3 py-1.5">
            <div className="flex min-w-0 flex-1 flex-col">
              <span className="truncate text-sm font-medium">{e.title}</span>
              <span className="truncate text-xs text-muted-foreground">
                {meta(e)}
                {" · "}
                {t("countdown.daysAgo", { count: Math.max(0, Math.floor((shownAt - e.startsAt) / DAY_MS)) }).toLocaleLowerCase(interfaceLocale())}
              </span>
            </div>
            <GradeEntryField evaluation={e} scale={scaleOf(e)} onChanged={onChanged} onSaved={() => (refocus.current = i)} onKey={(k) => move(k, i)} />
          </div>
        ))}
        {limit !== undefined && past.length > limit && (
          <Button variant="link" size="xs" className="self-start" onClick={onShowAll}>
            {t("gradeQueue.showAll")}
          </Button>
        )}
        {limit === undefined && upcoming.length > 0 && (
          <>
            <h3 className="mt-1 text-xs font-medium text-muted-foreground">{t("gradeQueue.upcoming")}</h3>
            {upcoming.map((e) => (
              <div key={`${e.eventId}:${e.startsAt}`} className={cn("flex flex-col rounded-md border border-dashed border-border px-3 py-1.5 text-muted-foreground")}>
                <span className="truncate text-sm">{e.title}</span>
                <span className="truncate text-xs">{meta(e)}</span>
              </div>
            ))}
          </>
        )}
        <p className="text-[11px] text-muted-foreground">{t("gradeQueue.keys")}</p>
      </div>
    </StudySection>
  );
}
