"use client";

// Holidays and single days off, whole days during which the timetable's
// classes are hidden, with the dialog that edits one.
import { PencilIcon, PlusIcon, Trash2Icon } from "lucide-react";
import { useCallback, useEffect, useId, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "@/components/ui/button";
import { Input } from "@/components/ui/input";
import { describeError } from "@/lib/feedback/describe-error";
import { useFeedback } from "@/lib/feedback/feedback";
import { formatDate } from "@/lib/date-format";
import { useDateFormats } from "@/lib/use-date-formats";
import { type DayOff, startOfDay } from "./client";
import { DateTimePicker } from "./date-time-picker";
import { EmptyText, StudyDialog, StudyField, StudySection } from "./form";
import { type ReadFailure, useReference } from "./reference-store";
import { useSubmitGuard } from "./submit-guard";

/** The first day, and " – " with the last one when it is another day. */
export function dayOffSpan(d: Pick<DayOff, "startsOn" | "endsOn">): string {
  return startOfDay(d.startsOn) === startOfDay(d.endsOn) ? formatDate(d.startsOn) : `${formatDate(d.startsOn)} – ${formatDate(d.endsOn)}`;
}

export function DayOffDialog({
  workspaceId,
  dayOff,
  onClose,
  onReadFailure,
  onSaved,
}: {
  workspaceId: string;
  dayOff: DayOff | null;
  onClose: () => void;
  onReadFailure: ReadFailure;
  onSaved?: () => Promise<void>;
}) {
  const [, store] = useReference(workspaceId);
  const { t } = useTranslation("study");
  const id = useId();
  const [name, setName] = useState(dayOff?.name ?? "");
  const [startsOn, setStartsOn] = useState<number | null>(dayOff?.startsOn ?? null);
  const [endsOn, setEndsOn] = useState<number | null>(dayOff?.endsOn ?? null);
  const [error, setError] = useState<string | null>(null);
  const guard = useSubmitGuard();
  const busy = guard.busy;
  const submit = async () => {
    if (guard.running()) return;
    if (name.trim() === "") return setError(t("daysOff.nameRequired"));
    if (startsOn === null || endsOn === null) return setError(t("timetable.term.pickDays"));
    if (endsOn < startsOn) return setError(t("timetable.term.order"));
    setError(null);
    await guard.run(async () => {
      try {
        if (dayOff) await store.updateDayOff({ id: dayOff.id, name: name.trim(), startsOn, endsOn }, onReadFailure);
        else await store.createDayOff({ workspaceId, name: name.trim(), startsOn, endsOn }, onReadFailure);
        await onSaved?.();
        onClose();
      } catch (failure) {
        setError(describeError(failure));
      }
    }, undefined);
  };
  return (
    <StudyDialog
      title={t(dayOff ? "daysOff.edit" : "daysOff.new")}
      description={t("daysOff.dialogDescription")}
      submitLabel={t(dayOff ? "daysOff.save" : "daysOff.create")}
      busy={busy}
      error={error}
      onClose={onClose}
      onSubmit={() => void submit()}
    >
      <StudyField label={t("fields.name")} htmlFor={`${id}-name`} wide>
        <Input id={`${id}-name`} value={name} placeholder={t("daysOff.namePlaceholder")} onChange={(e) => setName(e.currentTarget.value)} />
      </StudyField>
      <StudyField label={t("timetable.firstDay")} htmlFor={`${id}-first`}>
        <DateTimePicker id={`${id}-first`} mode="date" clearable={false} value={startsOn} onChange={setStartsOn} />
      </StudyField>
      <StudyField label={t("timetable.lastDay")} htmlFor={`${id}-last`}>
        <DateTimePicker id={`${id}-last`} mode="date" clearable={false} value={endsOn} defaultValue={startsOn} onChange={setEndsOn} />
      </StudyField>
    </StudyDialog>
  );
}

export function DaysOffPanel({ workspaceId, onChanged }: { workspaceId: string; onChanged?: () => Promise<void> }) {
  const { t } = useTranslation("study");
  useDateFormats();
  const feedback = useFeedback();
  const [{ daysOff: list }, store] = useReference(workspaceId);
  const [dialog, setDialog] = useState<{ dayOff: DayOff | null } | null>(null);
  const [working, setWorking] = useState(false);
  const seams = useRef({ t, feedback });
  seams.current = { t, feedback };
  const readFailed = useCallback((failure: unknown) => seams.current.feedback.report(seams.current.t("daysOff.loadError"), failure), []);
  useEffect(() => {
    store.refresh(["daysOff"]).catch(readFailed);
  }, [store, readFailed]);
  const remove = async (d: DayOff) => {
    const sure = await feedback.confirm({ title: t("daysOff.delete.title", { name: d.name }), body: t("daysOff.delete.body"), destructive: true });
    if (!sure) return;
    setWorking(true);
    try {
      await store.deleteDayOff(d.id, readFailed);
      await onChanged?.();
    } catch (failure) {
      feedback.report(t("daysOff.delete.error"), failure);
    } finally {
      setWorking(false);
    }
  };
  return (
    <StudySection
      data-days-off=""
      title={t("daysOff.title")}
      description={t("daysOff.description")}
      action={
        <Button size="sm" variant="outline" onClick={() => setDialog({ dayOff: null })}>
          <PlusIcon />
          {t("daysOff.new")}
        </Button>
      }
    >
      {list.length === 0 ? (
        <EmptyText>{t("daysOff.empty")}</EmptyText>
      ) : (
        <ul className="flex flex-col gap-1">
          {list.map((d) => (
            <li key={d.id} data-day-off={d.id} className="flex items-center gap-2 text-sm">
              <span className="flex min-w-0 flex-col">
                <span className="font-medium">{d.name}</span>
                {d.source && <span className="text-xs text-muted-foreground">{d.source}</span>}
              </span>
              <span className="text-xs text-muted-foreground" data-day-off-span="">
                {dayOffSpan(d)}
              </span>
              <span className="flex-1" />
              <Button variant="ghost" size="icon-sm" aria-label={t("daysOff.editNamed", { name: d.name })} title={t("daysOff.editNamed", { name: d.name })} disabled={working} onClick={() => setDialog({ dayOff: d })}>
                <PencilIcon />
              </Button>
              <Button variant="ghost" size="icon-sm" aria-label={t("daysOff.deleteNamed", { name: d.name })} title={t("daysOff.deleteNamed", { name: d.name })} disabled={working} onClick={() => void remove(d)}>
                <Trash2Icon />
              </Button>
            </li>
          ))}
        </ul>
      )}
      {dialog && <DayOffDialog workspaceId={workspaceId} dayOff={dialog.dayOff} onClose={() => setDialog(null)} onReadFailure={readFailed} onSaved={onChanged} />}
    </StudySection>
  );
}
