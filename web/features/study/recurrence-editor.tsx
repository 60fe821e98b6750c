"use client";

// The Repeat field of an event: how often, on which weekdays and until when.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { Input } from "@/components/ui/input";
import { cn } from "@/lib/utils";
import type { Recurrence } from "./client";
import { weekdayNames } from "./dates";
import { DateTimePicker } from "./date-time-picker";
import { StudySelect } from "./form";
import { type Frequency, readInterval, toggledWeekday, untilEndOf, withFrequency } from "./recurrence";

export type RecurrenceEditorProps = {
  value: Recurrence | null;
  onChange: (rule: Recurrence | null) => void;
  start: number | null;
  disabled?: boolean;
};

const UNIT: Record<Frequency, string> = { daily: "days", weekly: "weeks", monthly: "months" };

export function RecurrenceEditor({ value, onChange, start, disabled }: RecurrenceEditorProps) {
  const { t } = useTranslation("study");
  const [interval, setInterval] = useState(value ? String(value.interval) : "1");
  useEffect(() => setInterval(value ? String(value.interval) : "1"), [value?.interval]); // eslint-disable-line react-hooks/exhaustive-deps
  const narrow = weekdayNames("narrow");
  const long = weekdayNames("long");
  const commitInterval = () => {
    if (!value) return;
    const n = readInterval(interval);
    setInterval(String(n));
    if (n !== value.interval) onChange({ ...value, interval: n });
  };

  return (
    <div data-recurrence-editor="" className="flex flex-col gap-2">
      <StudySelect
        label={t("item.repeat")}
        value={value?.freq ?? "none"}
        disabled={disabled}
        onChange={(v) => onChange(withFrequency(value, v === "none" ? null : (v as Frequency), start))}
        choices={[
          { value: "none", label: t("recurrence.none") },
          { value: "daily", label: t("recurrence.daily") },
          { value: "weekly", label: t("recurrence.weekly") },
          { value: "monthly", label: t("recurrence.monthly") },
        ]}
      />
      {value && (
        <>
          <div className="flex items-center gap-2 text-sm">
            <span>{t("recurrence.every", { count: value.interval })}</span>
            <Input
              aria-label={t("recurrence.interval")}
              type="number"
              min={1}
              max={365}
              value={interval}
              disabled={disabled}
              onChange={(e) => setInterval(e.currentTarget.value)}
              onBlur={commitInterval}
              onKeyDown={(e) => e.key === "Enter" && commitInterval()}
              className="h-8 w-20"
            />
            <span>{t(`recurrence.units.${UNIT[value.freq]}`, { count: value.interval })}</span>
          </div>
          {value.freq === "weekly" && (
            <div role="group" aria-label={t("recurrence.repeatOn")} className="flex gap-1">
              {narrow.map((n, day) => {
                const on = value.weekdays.includes(day);
                return (
                  <button
                    key={day}
                    type="button"
                    aria-label={long[day]}
                    aria-pressed={on}
                    disabled={disabled}
                    onClick={() => onChange(toggledWeekday(value, day))}
                    className={cn("size-7 rounded-full border text-xs font-medium", on ? "border-primary bg-primary text-primary-foreground" : "border-border hover:bg-accent")}
                  >
                    {n}
                  </button>
                );
              })}
            </div>
          )}
          <div className="flex items-center gap-2 text-sm">
            <span>{t("recurrence.ends")}</span>
            <DateTimePicker mode="date" value={value.until} placeholder={t("recurrence.never")} disabled={disabled} onChange={(day) => onChange({ ...value, until: day === null ? null : untilEndOf(day) })} />
          </div>
        </>
      )}
    </div>
  );
}
