"use client";

// The weekly timetable of the subjects tab: semesters with their A/B weeks,
// the placed classes of the shown semester, and the dialogs that edit them.
import { PencilIcon, PlusIcon, Trash2Icon } from "lucide-react";
import { useCallback, useEffect, useId, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Badge } from "@/components/ui/basic";
import { Button } from "@/components/ui/button";
import { Input } from "@/components/ui/input";
import { describeError } from "@/lib/feedback/describe-error";
import { useFeedback } from "@/lib/feedback/feedback";
import { formatDate } from "@/lib/date-format";
import { useDateFormats } from "@/lib/use-date-formats";
import { cn } from "@/lib/utils";
import {
  currentTerm,
  onStudyChanged,
  type StudySubject,
  type StudyTerm,
  type TimeSlot,
  type TimetableEntry,
  type WeekParity,
} from "./client";
import { DAY_MS, formatDayShort, startOfWeek, weekdayNames } from "./dates";
import { DateTimePicker } from "./date-time-picker";
import { EmptyText, StudyDialog, StudyField, StudySelect, StudySection } from "./form";
import { SubjectDot } from "./parts";
import { type ReadFailure, TIMETABLE_KINDS, timetableOf, useReference } from "./reference-store";
import type { TimetableData } from "./slots";
import { classTimeProblem, classTimeText, minuteText, parseClassTime, suggestTerm, weeksText } from "./timetable";
import { useSubmitGuard } from "./submit-guard";

/** Whole weeks between the Mondays of two days. */
export function weeksBetween(a: number, b: number): number {
  return Math.round((startOfWeek(b) - startOfWeek(a)) / (7 * DAY_MS));
}

/** The A/B offset after the first day moved: an odd number of weeks flips it, so each week keeps its letter. */
export function offsetAfterMove(offset: number, before: number | null, after: number | null): number {
  if (before === null || after === null) return offset;
  return Math.abs(weeksBetween(before, after)) % 2 === 1 ? 1 - offset : offset;
}

export function TermDialog({
  workspaceId,
  terms,
  term,
  onClose,
  onReadFailure,
  onSaved,
}: {
  workspaceId: string;
  terms: readonly StudyTerm[];
  term: StudyTerm | null;
  onClose: () => void;
  onReadFailure: ReadFailure;
  onSaved?: () => Promise<void>;
}) {
  const [, store] = useReference(workspaceId);
  const { t } = useTranslation("study");
  useDateFormats();
  const id = useId();
  const [suggested] = useState(() => suggestTerm(Date.now(), terms));
  const [name, setName] = useState(term?.name ?? suggested.name);
  const [startsOn, setStartsOn] = useState<number | null>(term ? term.startsOn : suggested.startsOn);
  const [endsOn, setEndsOn] = useState<number | null>(term ? term.endsOn : suggested.endsOn);
  const [alternates, setAlternates] = useState(term?.alternatesWeeks ?? false);
  const [offset, setOffset] = useState(term?.weekAOffset ?? 0);
  const [copy, setCopy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const guard = useSubmitGuard();
  const busy = guard.busy;
  const others = terms.filter((x) => x.id !== term?.id);
  const previous = [...others].reverse().find((x) => x.endsOn !== null && (startsOn === null || x.endsOn < startsOn)) ?? (startsOn === null ? others[others.length - 1] : undefined);

  const moveStart = (next: number | null) => {
    if (alternates) setOffset((o) => offsetAfterMove(o, startsOn, next));
    setStartsOn(next);
  };
  const submit = async () => {
    if (guard.running()) return;
    if (name.trim() === "") return setError(t("timetable.term.nameRequired"));
    if (startsOn === null || endsOn === null) return setError(t("timetable.term.pickDays"));
    if (endsOn < startsOn) return setError(t("timetable.term.order"));
    setError(null);
    const fields = { name: name.trim(), startsOn, endsOn, alternatesWeeks: alternates, weekAOffset: alternates ? offset : 0 };
    await guard.run(async () => {
      try {
        if (term) await store.updateTerm({ id: term.id, ...fields }, onReadFailure);
        else await store.createTerm({ workspaceId, ...fields, copyFromTermId: copy && previous ? previous.id : null }, onReadFailure);
        await onSaved?.();
        onClose();
      } catch (failure) {
        setError(describeError(failure));
      }
    }, undefined);
  };
  const monday = startsOn === null ? null : startOfWeek(startsOn);
  return (
    <StudyDialog
      title={term ? t("timetable.editNamed", { name: term.name }) : t("timetable.newSemester")}
      description={t(term ? "timetable.term.editDescription" : "timetable.term.newDescription")}
      submitLabel={t(term ? "timetable.term.save" : "timetable.term.create")}
      busy={busy}
      error={error}
      onClose={onClose}
      onSubmit={() => void submit()}
    >
      <StudyField label={t("fields.name")} htmlFor={`${id}-name`} wide>
        <Input id={`${id}-name`} value={name} placeholder={t("timetable.term.namePlaceholder")} onChange={(e) => setName(e.currentTarget.value)} />
      </StudyField>
      <StudyField label={t("timetable.firstDay")} htmlFor={`${id}-first`}>
        <DateTimePicker id={`${id}-first`} mode="date" clearable={false} value={startsOn} onChange={moveStart} />
      </StudyField>
      <StudyField label={t("timetable.lastDay")} htmlFor={`${id}-last`}>
        <DateTimePicker id={`${id}-last`} mode="date" clearable={false} value={endsOn} defaultValue={startsOn} onChange={setEndsOn} />
      </StudyField>
      <StudyField label={t("timetable.weeks")} htmlFor={`${id}-weeks`} wide>
        <StudySelect
          id={`${id}-weeks`}
          value={alternates ? "alternate" : "same"}
          onChange={(v) => setAlternates(v === "alternate")}
          choices={[
            { value: "same", label: t("timetable.term.same") },
            { value: "alternate", label: t("timetable.term.alternate") },
          ]}
        />
      </StudyField>
      {alternates && monday !== null && (
        <StudyField label={t("timetable.weekOfColon", { day: formatDayShort(monday) })} wide>
          <ParityChoice label={t("timetable.weekOf", { day: formatDayShort(monday) })} value={offset === 0 ? "A" : "B"} onChange={(p) => setOffset(p === "A" ? 0 : 1)} />
        </StudyField>
      )}
      {!term && others.length > 0 && (
        <StudyField label={t("timetable.term.timetable")} htmlFor={`${id}-copy`} wide hint={copy ? (previous ? t("timetable.term.copies", { name: previous.name }) : t("timetable.term.noPrevious")) : undefined}>
          <StudySelect
            id={`${id}-copy`}
            value={copy ? "copy" : "empty"}
            onChange={(v) => setCopy(v === "copy")}
            choices={[
              { value: "empty", label: t("timetable.term.empty") },
              { value: "copy", label: t("timetable.term.copy") },
            ]}
          />
        </StudyField>
      )}
    </StudyDialog>
  );
}

export function ParityChoice({ label, value, onChange }: { label: string; value: WeekParity; onChange: (p: WeekParity) => void }) {
  return (
    <div role="radiogroup" aria-label={label} className="flex gap-1">
      {(["A", "B"] as const).map((p) => (
        <button
          key={p}
          type="button"
          role="radio"
          aria-checked={value === p}
          onClick={() => onChange(p)}
          className={cn("h-8 w-10 rounded-md border text-sm font-medium", value === p ? "border-primary bg-primary text-primary-foreground" : "border-border hover:bg-accent")}
        >
          {p}
        </button>
      ))}
    </div>
  );
}

export function TimetableEntryDialog({
  workspaceId,
  entry,
  terms,
  slots,
  subjects,
  onClose,
  onReadFailure,
  onSaved,
}: {
  workspaceId: string;
  entry: TimetableEntry;
  terms: readonly StudyTerm[];
  slots: readonly TimeSlot[];
  subjects: readonly StudySubject[];
  onClose: () => void;
  onReadFailure: ReadFailure;
  onSaved?: () => Promise<void>;
}) {
  const [, store] = useReference(workspaceId);
  const { t } = useTranslation("study");
  const id = useId();
  const ownHours = entry.startMinute !== null && entry.endMinute !== null;
  const [subjectId, setSubjectId] = useState(entry.subjectId);
  const [termId, setTermId] = useState(entry.termId);
  const [weekday, setWeekday] = useState(entry.weekday);
  const [parity, setParity] = useState<WeekParity | null>(entry.weekParity);
  const [start, setStart] = useState(entry.startMinute === null ? "" : minuteText(entry.startMinute));
  const [end, setEnd] = useState(entry.endMinute === null ? "" : minuteText(entry.endMinute));
  const [chosen, setChosen] = useState<string[]>(entry.slotIds);
  const [error, setError] = useState<string | null>(null);
  const guard = useSubmitGuard();
  const busy = guard.busy;
  const days = weekdayNames("short");
  const submit = async () => {
    if (guard.running()) return;
    if (!subjectId) return setError(t("timetable.chooseSubject"));
    if (!termId) return setError(t("timetable.chooseSemester"));
    const problem = ownHours ? classTimeProblem(start, end) : null;
    if (problem) return setError(t(problem === "order" ? "addToTimetable.problem.order" : "addToTimetable.problem.both"));
    if (!ownHours && chosen.length === 0) return setError(t("timetable.choosePeriod"));
    setError(null);
    await guard.run(async () => {
      try {
        await store.updateTimetableEntry(
          {
            id: entry.id,
            termId,
            subjectId,
            weekday,
            slotIds: ownHours ? [] : slots.filter((s) => chosen.includes(s.id)).map((s) => s.id),
            ...(ownHours ? { startMinute: parseClassTime(start), endMinute: parseClassTime(end, true) } : {}),
            weekParity: parity,
          },
          onReadFailure,
        );
        await onSaved?.();
        onClose();
      } catch (failure) {
        setError(describeError(failure));
      }
    }, undefined);
  };
  return (
    <StudyDialog title={t("timetable.entry.title")} description={t("timetable.entry.description")} submitLabel={t("timetable.entry.save")} busy={busy} error={error} onClose={onClose} onSubmit={() => void submit()}>
      <StudyField label={t("fields.subject")} htmlFor={`${id}-subject`}>
        <StudySelect id={`${id}-subject`} value={subjectId} onChange={setSubjectId} choices={[{ value: "", label: t("timetable.subjectPlaceholder") }, ...subjects.map((s) => ({ value: s.id, label: s.name }))]} />
      </StudyField>
      <StudyField label={t("timetable.semester")} htmlFor={`${id}-term`}>
        <StudySelect id={`${id}-term`} value={termId} onChange={setTermId} choices={[{ value: "", label: t("timetable.semesterPlaceholder") }, ...terms.map((x) => ({ value: x.id, label: x.name }))]} />
      </StudyField>
      <StudyField label={t("timetable.day")} htmlFor={`${id}-day`}>
        <StudySelect id={`${id}-day`} value={String(weekday)} onChange={(v) => setWeekday(Number(v))} choices={days.map((d, i) => ({ value: String(i), label: d }))} />
      </StudyField>
      <StudyField label={t("timetable.weeks")} htmlFor={`${id}-weeks`}>
        <StudySelect
          id={`${id}-weeks`}
          value={parity ?? "every"}
          onChange={(v) => setParity(v === "every" ? null : (v as WeekParity))}
          choices={[
            { value: "every", label: t("timetable.everyWeek") },
            { value: "A", label: t("timetable.week", { parity: "A" }) },
            { value: "B", label: t("timetable.week", { parity: "B" }) },
          ]}
        />
      </StudyField>
      {ownHours ? (
        <>
          <StudyField label={t("timetable.start")} htmlFor={`${id}-start`}>
            <Input id={`${id}-start`} inputMode="numeric" placeholder="08:15" value={start} onChange={(e) => setStart(e.currentTarget.value)} />
          </StudyField>
          <StudyField label={t("timetable.end")} htmlFor={`${id}-end`}>
            <Input id={`${id}-end`} inputMode="numeric" placeholder="10:00" value={end} onChange={(e) => setEnd(e.currentTarget.value)} />
          </StudyField>
        </>
      ) : (
        <StudyField label={t("timetable.periods")} hint={t("timetable.periodsHint")} wide>
          <div className="flex flex-wrap gap-1">
            {slots.map((s) => {
              const on = chosen.includes(s.id);
              return (
                <button
                  key={s.id}
                  type="button"
                  aria-pressed={on}
                  onClick={() => setChosen((list) => (on ? list.filter((x) => x !== s.id) : [...list, s.id]))}
                  className={cn("rounded-md border px-2 py-1 text-xs", on ? "border-primary bg-primary/10" : "border-border hover:bg-accent")}
                >
                  {`${s.name} ${minuteText(s.startMinute)}–${minuteText(s.endMinute)}`}
                </button>
              );
            })}
          </div>
        </StudyField>
      )}
    </StudyDialog>
  );
}

export type TimetablePanelProps = {
  workspaceId: string;
  subjects: readonly StudySubject[];
  version: number;
  onAdd: () => void;
  onChanged?: () => Promise<void>;
};

type PanelDialog = { kind: "term"; term: StudyTerm | null } | { kind: "entry"; entry: TimetableEntry } | null;

export function TimetablePanel({ workspaceId, subjects, version, onAdd, onChanged }: TimetablePanelProps) {
  const { t } = useTranslation("study");
  useDateFormats();
  const feedback = useFeedback();
  const [reference, store] = useReference(workspaceId);
  const data = timetableOf(reference);
  const [shown, setShown] = useState<string | null>(null);
  const [dialog, setDialog] = useState<PanelDialog>(null);
  const [working, setWorking] = useState(false);
  const loads = useRef(0);
  const seams = useRef({ t, feedback });
  seams.current = { t, feedback };

  const readFailed = useCallback((failure: unknown) => seams.current.feedback.report(seams.current.t("timetable.loadError"), failure), []);
  const load = useCallback(async () => {
    const mine = ++loads.current;
    try {
      await store.refresh(TIMETABLE_KINDS);
    } catch (failure) {
      if (mine === loads.current) readFailed(failure);
    }
  }, [store, readFailed]);
  useEffect(() => {
    void load();
    const stop = onStudyChanged(() => void load());
    return () => {
      loads.current += 1;
      stop();
    };
  }, [load, version]);

  const days = weekdayNames("long");
  const current = currentTerm(data.terms);
  const shownId = data.terms.length > 1 ? (shown ?? current?.id ?? "all") : "all";
  const shownTerm = data.terms.find((x) => x.id === shownId);
  const entries = data.entries.filter((e) => shownId === "all" || e.termId === shownId).sort((a, b) => a.weekday - b.weekday || (a.startMinute ?? 0) - (b.startMinute ?? 0));
  const subjectName = (e: TimetableEntry) => e.subjectName ?? subjects.find((s) => s.id === e.subjectId)?.name ?? "";

  const removeEntry = async (e: TimetableEntry) => {
    const subject = subjectName(e);
    const day = days[e.weekday];
    const sure = await feedback.confirm({ title: t("timetable.removeEntry.title", { subject }), body: t("timetable.removeEntry.body", { subject, day }), destructive: true });
    if (!sure) return;
    setWorking(true);
    try {
      await store.deleteTimetableEntry(e.id, readFailed);
      await onChanged?.();
    } catch (failure) {
      feedback.report(t("timetable.removeEntry.error"), failure);
    } finally {
      setWorking(false);
    }
  };
  const removeTerm = async (term: StudyTerm) => {
    const sure = await feedback.confirm({ title: t("timetable.removeTerm.title", { name: term.name }), body: t("timetable.removeTerm.body", { name: term.name }), destructive: true });
    if (!sure) return;
    setWorking(true);
    try {
      await store.deleteTerm(term.id, readFailed);
      await onChanged?.();
    } catch (failure) {
      feedback.report(t("timetable.removeTerm.error"), failure);
    } finally {
      setWorking(false);
    }
  };

  const empty =
    subjects.length === 0
      ? t("timetable.hint.noSubject")
      : shownTerm && data.entries.length > 0
        ? t("timetable.hint.emptyTerm", { name: shownTerm.name })
        : t("timetable.hint.empty");

  return (
    <StudySection
      data-timetable-panel=""
      title={t("timetable.title")}
      description={t("timetable.description")}
      action={
        <>
          <Button size="sm" variant="outline" onClick={() => setDialog({ kind: "term", term: null })}>
            <PlusIcon />
            {t("timetable.newSemester")}
          </Button>
          <Button size="sm" disabled={subjects.length === 0} onClick={onAdd}>
            {t("timetable.add")}
          </Button>
        </>
      }
    >
      {data.terms.length > 0 && (
        <ul aria-label={t("timetable.semesters")} className="flex flex-col gap-1">
          {data.terms.map((term) => (
            <li key={term.id} data-term-row={term.id} className="flex flex-wrap items-center gap-2 text-sm">
              <span className="font-medium">{term.name}</span>
              {data.terms.length > 1 && current?.id === term.id && <Badge variant="secondary">{t("timetable.current")}</Badge>}
              <span className="text-xs text-muted-foreground">{[term.startsOn, term.endsOn].map((d) => (d === null ? "…" : formatDate(d))).join(" – ")}</span>
              {term.alternatesWeeks && <Badge variant="outline">{t("timetable.weeksAB")}</Badge>}
              <span className="flex-1" />
              <Button variant="ghost" size="icon-sm" aria-label={t("timetable.editNamed", { name: term.name })} title={t("timetable.editNamed", { name: term.name })} disabled={working} onClick={() => setDialog({ kind: "term", term })}>
                <PencilIcon />
              </Button>
              <Button variant="ghost" size="icon-sm" aria-label={t("timetable.deleteNamed", { name: term.name })} title={t("timetable.deleteNamed", { name: term.name })} disabled={working} onClick={() => void removeTerm(term)}>
                <Trash2Icon />
              </Button>
            </li>
          ))}
        </ul>
      )}
      {data.terms.length > 1 && (
        <label className="flex items-center gap-2 text-xs">
          {t("timetable.shownSemester")}
          <StudySelect value={shownId} onChange={setShown} choices={[...data.terms.map((x) => ({ value: x.id, label: x.name })), { value: "all", label: t("timetable.allSemesters") }]} />
        </label>
      )}
      {entries.length === 0 ? (
        <EmptyText>{empty}</EmptyText>
      ) : (
        <ul aria-label={t("timetable.placedCourses")} className="flex flex-col gap-1">
          {entries.map((e) => {
            const subject = subjectName(e);
            const day = days[e.weekday];
            return (
              <li key={e.id} data-timetable-entry={e.id} className="flex flex-wrap items-center gap-2 text-sm">
                <span className="w-24 text-muted-foreground">{day}</span>
                <SubjectDot color={e.subjectColor} />
                <span className="font-medium">{subject}</span>
                <span className="text-xs text-muted-foreground">{classTimeText(e, data.slots)}</span>
                <span className="text-xs text-muted-foreground">{weeksText(e.weekParity)}</span>
                <span className="text-xs text-muted-foreground">{data.terms.find((x) => x.id === e.termId)?.name ?? ""}</span>
                <span className="flex-1" />
                <Button variant="ghost" size="icon-sm" aria-label={t("timetable.editEntry", { subject, day })} title={t("timetable.editEntry", { subject, day })} disabled={working} onClick={() => setDialog({ kind: "entry", entry: e })}>
                  <PencilIcon />
                </Button>
                <Button variant="ghost" size="icon-sm" aria-label={t("timetable.removeEntryNamed", { subject, day })} title={t("timetable.removeEntryNamed", { subject, day })} disabled={working} onClick={() => void removeEntry(e)}>
                  <Trash2Icon />
                </Button>
              </li>
            );
          })}
        </ul>
      )}
      {dialog?.kind === "term" && <TermDialog workspaceId={workspaceId} terms={data.terms} term={dialog.term} onClose={() => setDialog(null)} onReadFailure={readFailed} onSaved={onChanged} />}
      {dialog?.kind === "entry" && (
        <TimetableEntryDialog workspaceId={workspaceId} entry={dialog.entry} terms={data.terms} slots={data.slots} subjects={subjects} onClose={() => setDialog(null)} onReadFailure={readFailed} onSaved={onChanged} />
      )}
    </StudySection>
  );
}
