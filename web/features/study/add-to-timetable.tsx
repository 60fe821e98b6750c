"use client";

// Places a subject's weekly classes in one go: class times typed as rows,
// the semester (made here when there is none) and its A/B weeks, a week
// preview with the overlaps, and a rollback when a step fails.
import { PlusIcon, XIcon } from "lucide-react";
import { Fragment, useId, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "@/components/ui/button";
import { Input } from "@/components/ui/input";
import { describeError } from "@/lib/feedback/describe-error";
import { formatDate } from "@/lib/date-format";
import { useDateFormats } from "@/lib/use-date-formats";
import { cn } from "@/lib/utils";
import { currentTerm, type StudySubject, type StudyTerm, type WeekParity } from "./client";
import { formatDayShort, startOfWeek, weekdayNames } from "./dates";
import { DateTimePicker } from "./date-time-picker";
import { StudyDialog, StudyField, StudySelect } from "./form";
import { colourCss } from "./look";
import { useReference } from "./reference-store";
import type { AddToTimetableDialogProps } from "./slots";
import { ParityChoice } from "./timetable-panel";
import {
  type ClassTimeRow,
  firstRow,
  nextWeekday,
  overlapLines,
  PREVIEW_HOUR_PX,
  previewHours,
  previewShows,
  rowTime,
  sameTime,
  summaryOf,
  type TimetableAddResult,
  type Weeks,
} from "./add-to-timetable-model";
import { classSpan, classTimeProblem, hoursText, minuteText, parseClassTime, suggestTerm } from "./timetable";
import { weekParityOf } from "./week-parity";

const everyWeek = (rows: ClassTimeRow[]): ClassTimeRow[] => rows.map((r) => ({ ...r, weeks: "every" }));

// A failed read after a good write must not undo the steps; the caller's reload follows.
const readLater = () => {};

export function AddToTimetableDialog(props: AddToTimetableDialogProps) {
  const { t } = useTranslation("study");
  useDateFormats();
  const id = useId();
  const [, store] = useReference(props.workspaceId);
  const { terms, slots, entries, daysOff } = props.timetable;
  const [openedAt] = useState(() => Date.now());
  const [subjectId, setSubjectId] = useState<string | null>(props.fixedSubjectId ?? props.subjects[0]?.id ?? null);
  const [termId, setTermId] = useState<string | null>(() => currentTerm(terms, openedAt)?.id ?? null);
  const [suggested] = useState(() => suggestTerm(openedAt, terms));
  const [newName, setNewName] = useState(suggested.name);
  const [newStart, setNewStart] = useState<number | null>(suggested.startsOn);
  const [newEnd, setNewEnd] = useState<number | null>(suggested.endsOn);
  const [abSwitch, setAbSwitch] = useState(false);
  const [offset, setOffset] = useState(0);
  const nextKey = useRef(1);
  const [rows, setRows] = useState<ClassTimeRow[]>(() => [{ key: 0, ...firstRow(props.initialTime, entries, slots, props.fixedSubjectId ?? props.subjects[0]?.id ?? null, openedAt) }]);
  const [lastFocused, setLastFocused] = useState(0);
  const [left, setLeft] = useState<Set<string>>(new Set());
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const leftover = useRef<StudyTerm | null>(null);
  const root = useRef<HTMLDivElement>(null);
  const shortDays = weekdayNames("short");
  const longDays = weekdayNames("long");
  const subject = props.subjects.find((s) => s.id === subjectId) ?? null;
  const fixed = props.subjects.find((s) => s.id === props.fixedSubjectId) ?? null;
  const term = terms.find((x) => x.id === termId) ?? null;
  const abOn = (term?.alternatesWeeks ?? false) || abSwitch;
  const reference: StudyTerm | null = useMemo(() => {
    const startsOn = terms.length > 0 ? (term?.startsOn ?? null) : newStart;
    const endsOn = terms.length > 0 ? (term?.endsOn ?? null) : newEnd;
    return {
      id: term?.id ?? "",
      workspaceId: props.workspaceId,
      name: "",
      startsOn,
      endsOn,
      alternatesWeeks: true,
      weekAOffset: term?.alternatesWeeks ? term.weekAOffset : offset,
      updatedAt: 0,
    };
  }, [term, terms.length, newStart, newEnd, offset, props.workspaceId]);
  const thisWeek = reference ? weekParityOf(reference, openedAt, daysOff) : null;
  const [previewWeek, setPreviewWeek] = useState<WeekParity>(thisWeek ?? "A");

  const focusField = (key: number, part: "start" | "end") => {
    requestAnimationFrame(() => root.current?.querySelector<HTMLInputElement>(`[data-class-row="${key}"] [data-class-${part}]`)?.focus());
  };
  const updateRow = (key: number, change: Partial<ClassTimeRow>) => setRows((list) => list.map((r) => (r.key === key ? { ...r, ...change } : r)));
  const leave = (row: ClassTimeRow, part: "start" | "end") => {
    const value = parseClassTime(part === "start" ? row.start : row.end, part === "end");
    if (value !== null) updateRow(row.key, { [part]: minuteText(value) } as Partial<ClassTimeRow>);
    setLeft((s) => new Set(s).add(`${row.key}:${part}`));
  };
  const addTime = () => {
    const last = rows[rows.length - 1];
    const key = nextKey.current++;
    setRows((list) => [...list, { ...last, key, weekday: nextWeekday(last.weekday) }]);
    focusField(key, "start");
  };
  const toggleCopy = (row: ClassTimeRow, day: number) => {
    const twin = rows.find((r) => r.key !== row.key && r.weekday === day && sameTime(r, row));
    if (twin) setRows((list) => list.filter((r) => r.key !== twin.key));
    else setRows((list) => [...list, { ...row, key: nextKey.current++, weekday: day }]);
  };
  const applySlot = (startMinute: number, endMinute: number) => {
    const row = rows[lastFocused] ?? rows[rows.length - 1];
    updateRow(row.key, { start: minuteText(startMinute), end: minuteText(endMinute) });
  };

  const termEntries = entries.filter((e) => e.termId === termId);
  const existing = termEntries.flatMap((e) => {
    const span = classSpan(e, slots);
    if (!span) return [];
    return [{ name: e.subjectName ?? props.subjects.find((s) => s.id === e.subjectId)?.name ?? "", subjectId: e.subjectId, color: e.subjectColor, time: { weekday: e.weekday, start: span.start, end: span.end, parity: e.weekParity } }];
  });
  const overlaps = overlapLines(rows, existing);
  const overlapLabel = (line: (typeof overlaps)[number]) =>
    t("addToTimetable.overlaps", {
      day: shortDays[line.row.weekday],
      hours: hoursText(line.row.start, line.row.end),
      names: [...line.names, ...line.others.map((position) => t("addToTimetable.otherTime", { position }))].join(", "),
    });

  const submit = async () => {
    if (busy) return;
    setLeft(new Set(rows.flatMap((r) => [`${r.key}:start`, `${r.key}:end`])));
    if (!subjectId) return setError(t("timetable.chooseSubject"));
    if (rows.some((r) => classTimeProblem(r.start, r.end))) return setError(t("addToTimetable.fixTimes"));
    if (terms.length > 0) {
      if (!term) return setError(t("timetable.chooseSemester"));
      if (abSwitch && (term.startsOn === null || term.endsOn === null)) return setError(t("addToTimetable.termDatesFirst"));
    } else {
      if (newName.trim() === "") return setError(t("addToTimetable.newTermName"));
      if (newStart === null || newEnd === null) return setError(t("addToTimetable.newTermDays"));
      if (newEnd < newStart) return setError(t("addToTimetable.newTermOrder"));
    }
    setBusy(true);
    setError(null);
    let createdTerm: StudyTerm | null = null;
    let switched: StudyTerm | null = null;
    let target: StudyTerm;
    try {
      if (term) {
        target = term;
        if (abSwitch && !term.alternatesWeeks) {
          await store.updateTerm({ id: term.id, name: term.name, startsOn: term.startsOn, endsOn: term.endsOn, alternatesWeeks: true, weekAOffset: offset }, readLater);
          switched = term;
        }
      } else if (leftover.current) {
        target = leftover.current;
        createdTerm = target;
      } else {
        target = await store.createTerm(
          {
            workspaceId: props.workspaceId,
            name: newName.trim(),
            startsOn: newStart,
            endsOn: newEnd,
            alternatesWeeks: abSwitch,
            weekAOffset: abSwitch ? offset : 0,
            copyFromTermId: null,
          },
          readLater,
        );
        createdTerm = target;
      }
    } catch (failure) {
      setBusy(false);
      setError(t("addToTimetable.addError", { message: describeError(failure) }));
      return;
    }
    try {
      const batch = await store.createTimetableEntries(
        subjectId,
        target.id,
        rows.map((r) => ({ weekday: r.weekday, startMinute: parseClassTime(r.start)!, endMinute: parseClassTime(r.end, true)!, weekParity: r.weeks === "every" ? null : r.weeks })),
        readLater,
      );
      leftover.current = null;
      props.onAdded({ summary: summaryOf(batch), entries: batch.entries, createdTermId: createdTerm?.id ?? null, switchedTerm: switched ? { term: switched } : null });
      props.onClose();
    } catch (failure) {
      let message = t("addToTimetable.addError", { message: describeError(failure) });
      if (createdTerm) {
        try {
          await store.deleteTerm(createdTerm.id, readLater);
          leftover.current = null;
        } catch {
          leftover.current = createdTerm;
          message = t("addToTimetable.termLeft", { message, name: createdTerm.name });
        }
      } else if (switched) {
        try {
          await store.updateTerm({ id: switched.id, name: switched.name, startsOn: switched.startsOn, endsOn: switched.endsOn, alternatesWeeks: switched.alternatesWeeks, weekAOffset: switched.weekAOffset }, readLater);
        } catch {
          message = t("addToTimetable.weeksLeft", { message, name: switched.name });
        }
      }
      setError(message);
    } finally {
      setBusy(false);
    }
  };

  const firstMonday = reference.startsOn === null ? null : startOfWeek(reference.startsOn);
  return (
    <StudyDialog
      title={fixed ? t("addToTimetable.titleNamed", { name: fixed.name }) : t("timetable.add")}
      description={t("addToTimetable.description")}
      submitLabel={t("addToTimetable.submit", { count: rows.length })}
      size="wide"
      busy={busy}
      error={error}
      onClose={props.onClose}
      onSubmit={() => void submit()}
    >
      <div ref={root} className="flex flex-col gap-3 sm:col-span-2">
        {!fixed && (
          <StudyField label={t("fields.subject")} htmlFor={`${id}-subject`}>
            <StudySelect
              id={`${id}-subject`}
              value={subjectId ?? ""}
              onChange={(v) => setSubjectId(v || null)}
              choices={[{ value: "", label: t("timetable.subjectPlaceholder") }, ...props.subjects.map((s) => ({ value: s.id, label: s.name }))]}
            />
          </StudyField>
        )}
        <div role="group" aria-label={t("addToTimetable.classTimes")} className="flex flex-col gap-2">
          {rows.map((row, i) => (
            <ClassRow
              key={row.key}
              row={row}
              position={i + 1}
              rows={rows}
              abOn={abOn}
              several={rows.length > 1}
              left={left}
              shortDays={shortDays}
              longDays={longDays}
              autoFocus={i === 0}
              onFocus={() => setLastFocused(i)}
              onChange={(change) => updateRow(row.key, change)}
              onDay={(day) => {
                updateRow(row.key, { weekday: day });
                focusField(row.key, "start");
              }}
              onLeave={(part) => leave(row, part)}
              onRemove={() => setRows((list) => list.filter((r) => r.key !== row.key))}
              onCopy={(day) => toggleCopy(row, day)}
            />
          ))}
          <Button size="sm" variant="outline" className="self-start" onClick={addTime}>
            <PlusIcon />
            {t("addToTimetable.addTime")}
          </Button>
        </div>
        {slots.length > 0 && (
          <div role="group" aria-label={t("addToTimetable.shortcuts")} className="flex flex-wrap items-center gap-1">
            <span className="text-xs text-muted-foreground">{t("addToTimetable.shortcutsLabel")}</span>
            {slots.map((s) => (
              <Button key={s.id} size="xs" variant="outline" onClick={() => applySlot(s.startMinute, s.endMinute)}>
                {`${s.name} ${hoursText(s.startMinute, s.endMinute)}`}
              </Button>
            ))}
          </div>
        )}
        {terms.length > 0 ? (
          <div className="flex flex-wrap items-center gap-2">
            <label className="flex items-center gap-2 text-sm">
              {t("timetable.semester")}
              <StudySelect
                value={termId ?? ""}
                onChange={(v) => {
                  setTermId(v || null);
                  setAbSwitch(false);
                  // Weeks chosen for an A/B semester would be sent, hidden, to one without.
                  if (!terms.find((x) => x.id === v)?.alternatesWeeks) setRows(everyWeek);
                }}
                choices={[{ value: "", label: t("timetable.semesterPlaceholder") }, ...terms.map((x) => ({ value: x.id, label: x.name }))]}
              />
            </label>
            {term && <span className="text-xs text-muted-foreground">{[term.startsOn, term.endsOn].map((d) => (d === null ? "…" : formatDate(d))).join(" – ")}</span>}
          </div>
        ) : (
          <div data-new-term="" className="flex flex-col gap-2 rounded-md border border-dashed border-border p-3">
            <p className="text-xs text-muted-foreground">{t("addToTimetable.noTerm")}</p>
            <div className="grid grid-cols-1 gap-2 sm:grid-cols-3">
              <StudyField label={t("timetable.semester")} htmlFor={`${id}-term-name`}>
                <Input id={`${id}-term-name`} value={newName} onChange={(e) => setNewName(e.currentTarget.value)} />
              </StudyField>
              <StudyField label={t("timetable.firstDay")} htmlFor={`${id}-term-first`}>
                <DateTimePicker id={`${id}-term-first`} mode="date" clearable={false} value={newStart} onChange={setNewStart} />
              </StudyField>
              <StudyField label={t("timetable.lastDay")} htmlFor={`${id}-term-last`}>
                <DateTimePicker id={`${id}-term-last`} mode="date" clearable={false} value={newEnd} defaultValue={newStart} onChange={setNewEnd} />
              </StudyField>
            </div>
          </div>
        )}
        <div className="flex flex-wrap items-center gap-2 text-sm">
          {term?.alternatesWeeks ? (
            <span>{thisWeek ? t("addToTimetable.abOnThisWeek", { parity: thisWeek }) : t("addToTimetable.abOn")}</span>
          ) : abSwitch ? (
            <>
              {firstMonday !== null && (
                <>
                  <span>{t("timetable.weekOfColon", { day: formatDayShort(firstMonday) })}</span>
                  <ParityChoice label={t("timetable.weekOf", { day: formatDayShort(firstMonday) })} value={offset === 0 ? "A" : "B"} onChange={(p) => setOffset(p === "A" ? 0 : 1)} />
                </>
              )}
              <Button
                size="xs"
                variant="link"
                onClick={() => {
                  setAbSwitch(false);
                  setRows(everyWeek);
                }}
              >
                {t("addToTimetable.sameEveryWeek")}
              </Button>
            </>
          ) : (
            <Button size="xs" variant="link" onClick={() => setAbSwitch(true)}>
              {t("addToTimetable.alternate")}
            </Button>
          )}
        </div>
        {overlaps.length > 0 && (
          <div role="status" aria-label={t("addToTimetable.overlapsLabel")} className="flex flex-col gap-0.5 text-xs text-warning">
            {overlaps.map((line) => (
              <span key={line.key} data-overlap-line="">
                {overlapLabel(line)}
              </span>
            ))}
          </div>
        )}
        {abOn && (
          <div className="flex flex-wrap items-center gap-2 text-sm">
            <span>{t("addToTimetable.preview")}</span>
            <ParityChoice label={t("addToTimetable.previewWeek")} value={previewWeek} onChange={setPreviewWeek} />
            {thisWeek && <span className="text-xs text-muted-foreground">{t("addToTimetable.thisWeek", { parity: thisWeek })}</span>}
          </div>
        )}
        <WeekPreview
          rows={rows}
          existing={existing}
          abOn={abOn}
          week={previewWeek}
          subject={subject}
          overlapKeys={new Set(overlaps.map((o) => o.key))}
          shortDays={shortDays}
          label={t("addToTimetable.weekPreview")}
        />
      </div>
    </StudyDialog>
  );
}

function ClassRow(props: {
  row: ClassTimeRow;
  position: number;
  rows: readonly ClassTimeRow[];
  abOn: boolean;
  several: boolean;
  left: ReadonlySet<string>;
  shortDays: string[];
  longDays: string[];
  autoFocus: boolean;
  onFocus: () => void;
  onChange: (change: Partial<ClassTimeRow>) => void;
  onDay: (day: number) => void;
  onLeave: (part: "start" | "end") => void;
  onRemove: () => void;
  onCopy: (day: number) => void;
}) {
  const { t } = useTranslation("study");
  const { row, position } = props;
  const problem = classTimeProblem(row.start, row.end);
  const touched = props.left.has(`${row.key}:start`) || props.left.has(`${row.key}:end`);
  const startBad = touched && (problem === "both" || problem === "start");
  const endBad = touched && (problem === "both" || problem === "end" || problem === "order");
  const field = "h-8 w-20 text-center tabular-nums";
  return (
    <div role="group" aria-label={t("addToTimetable.classTime", { position })} data-class-row={row.key} className="flex flex-col gap-1 rounded-md border border-border p-2" onFocus={props.onFocus}>
      <div className="flex flex-wrap items-center gap-2">
        <StudySelect
          label={t("addToTimetable.dayOf", { position })}
          value={String(row.weekday)}
          onChange={(v) => props.onDay(Number(v))}
          choices={props.longDays.map((d, i) => ({ value: String(i), label: d }))}
        />
        <Input
          data-class-start=""
          autoFocus={props.autoFocus}
          aria-label={t("addToTimetable.startOf", { position })}
          aria-invalid={startBad || undefined}
          inputMode="numeric"
          placeholder="08:15"
          value={row.start}
          onFocus={(e) => e.currentTarget.select()}
          onChange={(e) => props.onChange({ start: e.currentTarget.value })}
          onBlur={() => props.onLeave("start")}
          className={cn(field, startBad && "border-destructive")}
        />
        <span aria-hidden>–</span>
        <Input
          data-class-end=""
          aria-label={t("addToTimetable.endOf", { position })}
          aria-invalid={endBad || undefined}
          inputMode="numeric"
          placeholder="08:15"
          value={row.end}
          onFocus={(e) => e.currentTarget.select()}
          onChange={(e) => props.onChange({ end: e.currentTarget.value })}
          onBlur={() => props.onLeave("end")}
          className={cn(field, endBad && "border-destructive")}
        />
        {props.abOn && (
          <StudySelect
            label={t("addToTimetable.weeksOf", { position })}
            value={row.weeks}
            onChange={(v) => props.onChange({ weeks: v as Weeks })}
            choices={[
              { value: "every", label: t("timetable.everyWeek") },
              { value: "A", label: t("timetable.week", { parity: "A" }) },
              { value: "B", label: t("timetable.week", { parity: "B" }) },
            ]}
          />
        )}
        {props.several && (
          <Button variant="ghost" size="icon-sm" aria-label={t("addToTimetable.remove", { position })} title={t("addToTimetable.remove", { position })} onClick={props.onRemove}>
            <XIcon />
          </Button>
        )}
      </div>
      <div className="flex flex-wrap items-center gap-1">
        <span className="text-xs text-muted-foreground">{t("addToTimetable.copyTo")}</span>
        {props.shortDays.map((d, day) =>
          day === row.weekday ? null : (
            <Fragment key={day}>
              {day === 5 && <span className="w-2" />}
              <button
                type="button"
                aria-label={t("addToTimetable.copyToDay", { position, day: props.longDays[day] })}
                aria-pressed={props.rows.some((r) => r.key !== row.key && r.weekday === day && sameTime(r, row))}
                onClick={() => props.onCopy(day)}
                className="h-6 rounded border border-border px-1.5 text-[11px] aria-pressed:border-primary aria-pressed:bg-primary/10"
              >
                {d}
              </button>
            </Fragment>
          ),
        )}
      </div>
      {touched && problem && (
        <p role="alert" className="text-xs text-destructive">
          {t(`addToTimetable.problem.${problem}`)}
        </p>
      )}
    </div>
  );
}

function WeekPreview(props: {
  rows: readonly ClassTimeRow[];
  existing: readonly { name: string; subjectId: string; color: number; time: { weekday: number; start: number; end: number; parity: WeekParity | null } }[];
  abOn: boolean;
  week: WeekParity;
  subject: StudySubject | null;
  overlapKeys: ReadonlySet<number>;
  shortDays: string[];
  label: string;
}) {
  const mine = props.rows.flatMap((r) => {
    const time = rowTime(r);
    return time && previewShows(time.parity, props.week, props.abOn) ? [{ key: r.key, time }] : [];
  });
  const others = props.existing.filter((e) => previewShows(e.time.parity, props.week, props.abOn));
  const all = [...mine.map((m) => m.time), ...others.map((o) => o.time)];
  const days = all.some((x) => x.weekday >= 5) ? 7 : 5;
  const { from, to } = previewHours(all);
  const height = (to - from) * PREVIEW_HOUR_PX;
  const top = (minute: number) => ((minute - from * 60) / 60) * PREVIEW_HOUR_PX;
  const block = (start: number, end: number) => ({ top: top(start), height: Math.max(4, ((end - start) / 60) * PREVIEW_HOUR_PX) });
  const colour = props.subject?.color ? colourCss(props.subject.color) : "var(--primary)";
  const overlapsAny = (time: { weekday: number; start: number; end: number }, key: number) =>
    props.overlapKeys.has(key) || all.some((o) => o !== time && o.weekday === time.weekday && o.start < time.end && time.start < o.end);
  return (
    <div role="img" aria-label={props.label} data-week-preview={days} className="flex gap-1 text-[10px]">
      <div className="relative w-6 shrink-0 text-muted-foreground" style={{ height }}>
        {Array.from({ length: to - from + 1 }, (_, i) => from + i)
          .filter((h) => h % 2 === 0)
          .map((h) => (
            <span key={h} className="absolute -translate-y-1/2" style={{ top: (h - from) * PREVIEW_HOUR_PX }}>
              {String(h).padStart(2, "0")}
            </span>
          ))}
      </div>
      {Array.from({ length: days }, (_, day) => (
        <div key={day} className="flex flex-1 flex-col gap-0.5">
          <div className="relative rounded-sm bg-muted/40" style={{ height }}>
            {others
              .filter((o) => o.time.weekday === day)
              .map((o, i) => (
                <div
                  key={`o${i}`}
                  title={`${o.name} ${hoursText(o.time.start, o.time.end)}`}
                  className="absolute inset-x-0.5 overflow-hidden rounded-sm px-0.5 text-muted-foreground"
                  style={{ ...block(o.time.start, o.time.end), background: `color-mix(in srgb, ${o.subjectId === props.subject?.id ? colourCss(o.color) : "var(--muted-foreground)"} 18%, var(--background))` }}
                >
                  {o.name}
                </div>
              ))}
            {mine
              .filter((m) => m.time.weekday === day)
              .map((m) => (
                <div
                  key={`m${m.key}`}
                  data-preview-block=""
                  className={cn("absolute inset-x-0.5 overflow-hidden rounded-sm px-0.5", overlapsAny(m.time, m.key) && "outline outline-1 outline-warning")}
                  style={{ ...block(m.time.start, m.time.end), background: `color-mix(in srgb, ${colour} 25%, var(--background))` }}
                >
                  {minuteText(m.time.start)}
                </div>
              ))}
          </div>
          <span className="text-center text-muted-foreground">{props.shortDays[day]}</span>
        </div>
      ))}
    </div>
  );
}

export function TimetableAddSummary({
  result,
  busy,
  onViewWeek,
  onUndo,
  onDismiss,
}: {
  result: TimetableAddResult;
  busy?: boolean;
  onViewWeek: (day: number) => void;
  onUndo: (() => void) | null;
  onDismiss: () => void;
}) {
  const { t } = useTranslation("study");
  useDateFormats();
  const s = result.summary;
  const sameDay = s ? new Date(s.first).toDateString() === new Date(s.last).toDateString() : true;
  const span = s ? (sameDay ? formatDate(s.first) : `${formatDate(s.first)}–${formatDate(s.last)}`) : "";
  return (
    <div role="status" data-timetable-summary="" className="flex flex-wrap items-center gap-2 rounded-md border border-border bg-card px-3 py-2 text-sm">
      <span>{s ? t("timetable.created", { count: s.count, span }) : t("timetable.createdCount", { count: result.entries.length })}</span>
      {s && (
        <>
          <span aria-hidden>·</span>
          <Button size="xs" variant="link" onClick={() => onViewWeek(s.first)}>
            {t("timetable.viewWeek")}
          </Button>
        </>
      )}
      {onUndo && (
        <Button size="xs" variant="outline" disabled={busy} onClick={onUndo}>
          {t("actions.undo")}
        </Button>
      )}
      <span className="flex-1" />
      <Button size="xs" variant="ghost" disabled={busy} onClick={onDismiss}>
        {t("timetable.dismiss")}
      </Button>
    </div>
  );
}
