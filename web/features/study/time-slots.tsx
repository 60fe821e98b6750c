"use client";

// The named periods of the school day, used as shortcuts when classes are
// added, with the dialog that edits one.
import { PencilIcon, PlusIcon, Trash2Icon } from "lucide-react";
import { useCallback, useEffect, useId, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "@/components/ui/button";
import { Input } from "@/components/ui/input";
import { describeError } from "@/lib/feedback/describe-error";
import { useFeedback } from "@/lib/feedback/feedback";
import type { TimeSlot } from "./client";
import { EmptyText, StudyDialog, StudyField, StudySection } from "./form";
import { type ReadFailure, useReference } from "./reference-store";
import { hoursText, minuteText } from "./timetable";
import { useSubmitGuard } from "./submit-guard";

export const TIME_SHORTCUTS_KEY = "quorvane.study.time-shortcuts.expanded";

/** "H:MM" or "HH:MM" only. */
export function readSlotTime(text: string): number | null {
  const m = /^(\d{1,2}):(\d{2})$/.exec(text.trim());
  if (!m) return null;
  const h = Number(m[1]);
  const min = Number(m[2]);
  return h <= 23 && min <= 59 ? h * 60 + min : null;
}

function readExpanded(): boolean {
  try {
    return window.localStorage.getItem(TIME_SHORTCUTS_KEY) === "1";
  } catch {
    return false;
  }
}

function storeExpanded(on: boolean): void {
  try {
    window.localStorage.setItem(TIME_SHORTCUTS_KEY, on ? "1" : "0");
  } catch {
    /* a view preference only */
  }
}

export function TimeSlotDialog({ workspaceId, slot, onClose, onReadFailure }: { workspaceId: string; slot: TimeSlot | null; onClose: () => void; onReadFailure: ReadFailure }) {
  const { t } = useTranslation("study");
  const [, store] = useReference(workspaceId);
  const id = useId();
  const [name, setName] = useState(slot?.name ?? "");
  const [start, setStart] = useState(slot ? minuteText(slot.startMinute) : "");
  const [end, setEnd] = useState(slot ? (slot.endMinute === 1440 ? "00:00" : minuteText(slot.endMinute)) : "");
  const [error, setError] = useState<string | null>(null);
  const guard = useSubmitGuard();
  const busy = guard.busy;
  const submit = async () => {
    if (guard.running()) return;
    if (name.trim() === "") return setError(t("timeSlots.nameRequired"));
    const s = readSlotTime(start);
    const read = readSlotTime(end);
    if (s === null || read === null) return setError(t("timeSlots.timesRequired"));
    const e = read === 0 ? 1440 : read;
    if (e <= s) return setError(t("timeSlots.order"));
    setError(null);
    await guard.run(async () => {
      try {
        if (slot) await store.updateTimeSlot({ id: slot.id, name: name.trim(), startMinute: s, endMinute: e }, onReadFailure);
        else await store.createTimeSlot({ workspaceId, name: name.trim(), startMinute: s, endMinute: e }, onReadFailure);
        onClose();
      } catch (failure) {
        setError(describeError(failure));
      }
    }, undefined);
  };
  return (
    <StudyDialog
      title={t(slot ? "timeSlots.edit" : "timeSlots.new")}
      description={t("timeSlots.dialogDescription")}
      submitLabel={t(slot ? "timeSlots.save" : "timeSlots.create")}
      busy={busy}
      error={error}
      onClose={onClose}
      onSubmit={() => void submit()}
    >
      <StudyField label={t("fields.name")} htmlFor={`${id}-name`} wide>
        <Input id={`${id}-name`} value={name} placeholder={t("timeSlots.namePlaceholder")} onChange={(e) => setName(e.currentTarget.value)} />
      </StudyField>
      <StudyField label={t("timetable.start")} htmlFor={`${id}-start`}>
        <Input id={`${id}-start`} type="time" value={start} onChange={(e) => setStart(e.currentTarget.value)} />
      </StudyField>
      <StudyField label={t("timetable.end")} htmlFor={`${id}-end`}>
        <Input id={`${id}-end`} type="time" value={end} onChange={(e) => setEnd(e.currentTarget.value)} />
      </StudyField>
    </StudyDialog>
  );
}

export function TimeSlotsPanel({ workspaceId }: { workspaceId: string }) {
  const { t } = useTranslation("study");
  const feedback = useFeedback();
  const [expanded, setExpanded] = useState(readExpanded);
  const [{ slots }, store] = useReference(workspaceId);
  const [dialog, setDialog] = useState<{ slot: TimeSlot | null } | null>(null);
  const [working, setWorking] = useState(false);
  const seams = useRef({ t, feedback });
  seams.current = { t, feedback };
  const readFailed = useCallback((failure: unknown) => seams.current.feedback.report(seams.current.t("timeSlots.loadError"), failure), []);
  useEffect(() => {
    store.refresh(["slots"]).catch(readFailed);
  }, [store, readFailed]);

  const remove = async (slot: TimeSlot) => {
    const hours = hoursText(slot.startMinute, slot.endMinute);
    const sure = await feedback.confirm({ title: t("timeSlots.delete.title", { name: slot.name }), body: t("timeSlots.delete.body", { name: slot.name, hours }), destructive: true });
    if (!sure) return;
    setWorking(true);
    try {
      await store.deleteTimeSlot(slot.id, readFailed);
    } catch (failure) {
      feedback.report(t("timeSlots.delete.error"), failure);
    } finally {
      setWorking(false);
    }
  };

  return (
    <StudySection
      data-time-slots=""
      title={t("timeSlots.title")}
      description={t("timeSlots.description")}
      disclosure={{
        expanded,
        onToggle: () => {
          storeExpanded(!expanded);
          setExpanded(!expanded);
        },
      }}
      action={
        <Button size="sm" variant="outline" onClick={() => setDialog({ slot: null })}>
          <PlusIcon />
          {t("timeSlots.new")}
        </Button>
      }
    >
      {slots.length === 0 ? (
        <EmptyText>{t("timeSlots.empty")}</EmptyText>
      ) : (
        <ul className="flex flex-col gap-1">
          {slots.map((slot) => (
            <li key={slot.id} data-time-slot={slot.id} className="flex items-center gap-2 text-sm">
              <span className="font-medium">{slot.name}</span>
              <span className="text-xs text-muted-foreground">{hoursText(slot.startMinute, slot.endMinute)}</span>
              <span className="flex-1" />
              <Button variant="ghost" size="icon-sm" aria-label={t("timeSlots.editNamed", { name: slot.name })} title={t("timeSlots.editNamed", { name: slot.name })} disabled={working} onClick={() => setDialog({ slot })}>
                <PencilIcon />
              </Button>
              <Button variant="ghost" size="icon-sm" aria-label={t("timeSlots.deleteNamed", { name: slot.name })} title={t("timeSlots.deleteNamed", { name: slot.name })} disabled={working} onClick={() => void remove(slot)}>
                <Trash2Icon />
              </Button>
            </li>
          ))}
        </ul>
      )}
      {dialog && <TimeSlotDialog workspaceId={workspaceId} slot={dialog.slot} onClose={() => setDialog(null)} onReadFailure={readFailed} />}
    </StudySection>
  );
}
