"use client";

// The reminders of an item: fixed times, or amounts of minutes, hours or days
// before its date, with quick buttons for the usual delays.
import { PlusIcon, XIcon } from "lucide-react";
import { useTranslation } from "react-i18next";
import { Button } from "@/components/ui/button";
import { Input } from "@/components/ui/input";
import { DateTimePicker } from "./date-time-picker";
import { StudySelect } from "./form";
import { addedLine, lineMinutes, QUICK_REMINDERS, type ReminderLine, type ReminderUnit, relativeLine, UNIT_MINUTES } from "./reminders";

export type ReminderFieldProps = {
  lines: readonly ReminderLine[];
  onChange: (lines: ReminderLine[]) => void;
  date: number | null;
  nature: "task" | "event";
  disabled?: boolean;
};

export function ReminderField({ lines, onChange, date, nature, disabled }: ReminderFieldProps) {
  const { t } = useTranslation("study");
  const update = (key: string, change: Partial<ReminderLine>) => onChange(lines.map((l) => (l.key === key ? { ...l, ...change } : l)));
  const stranded = date === null && lines.some((l) => l.at === null);
  const used = new Set(lines.map(lineMinutes).filter((m): m is number => m !== null));
  const quick = date === null ? [] : QUICK_REMINDERS.filter((q) => !used.has(q.amount * UNIT_MINUTES[q.unit]));

  return (
    <div data-reminder-field="" className="flex flex-col gap-1.5">
      {lines.map((line) => (
        <div key={line.key} data-reminder-line={line.key} className="flex flex-wrap items-center gap-1.5">
          {line.at !== null ? (
            <DateTimePicker value={line.at} clearable={false} disabled={disabled} onChange={(v) => v !== null && update(line.key, { at: v })} />
          ) : (
            <>
              <Input
                aria-label={t("reminderField.delay")}
                inputMode="numeric"
                value={line.amount}
                disabled={disabled}
                onChange={(e) => update(line.key, { amount: e.currentTarget.value })}
                className="h-8 w-16"
              />
              <StudySelect
                label={t("reminderField.unit")}
                value={line.unit}
                disabled={disabled}
                onChange={(v) => update(line.key, { unit: v as ReminderUnit })}
                choices={(["minutes", "hours", "days"] as const).map((u) => ({ value: u, label: t(`reminderField.units.${u}`, { count: Number(line.amount) || 0 }) }))}
              />
              <span className="text-sm text-muted-foreground">{t("reminderField.before")}</span>
            </>
          )}
          <Button variant="ghost" size="icon-xs" aria-label={t("reminderField.remove")} title={t("reminderField.remove")} disabled={disabled} onClick={() => onChange(lines.filter((l) => l.key !== line.key))}>
            <XIcon />
          </Button>
        </div>
      ))}
      {lines.length === 0 && <p className="text-xs text-muted-foreground">{t(nature === "task" ? "item.remindersOff.task" : "item.remindersOff.event")}</p>}
      {date === null && <p className="text-xs text-muted-foreground">{t("reminderField.noDate")}</p>}
      {stranded && (
        <p role="alert" className="text-xs text-destructive">
          {t("reminderField.stranded")}
        </p>
      )}
      <div className="flex flex-wrap items-center gap-1">
        <Button size="xs" variant="outline" disabled={disabled} onClick={() => onChange([...lines, addedLine(date, Date.now())])}>
          <PlusIcon />
          {t("reminderField.add")}
        </Button>
        {quick.map((q) => {
          const delay = t(`reminderField.quick.${q.id}`);
          return (
            <Button key={q.id} size="xs" variant="ghost" aria-label={t("reminderField.remindBefore", { delay })} title={t("reminderField.remindBefore", { delay })} disabled={disabled} onClick={() => onChange([...lines, relativeLine(q.amount, q.unit)])}>
              {delay}
            </Button>
          );
        })}
      </div>
    </div>
  );
}
