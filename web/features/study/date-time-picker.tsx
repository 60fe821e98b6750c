"use client";

// The date (and time) field of every study form: a button that opens a month
// calendar and, for dates with a time, an hours and minutes row.
import { XIcon } from "lucide-react";
import { type KeyboardEvent, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "@/components/ui/button";
import { Calendar } from "@/components/ui/calendar";
import { Popover, PopoverContent, PopoverTrigger } from "@/components/ui/controls";
import { formatDate, formatDateTime, timeFormatSetting, type TimeFormat } from "@/lib/date-format";
import { useDateFormats } from "@/lib/use-date-formats";
import { cn } from "@/lib/utils";
import { formatMonthYear, localeFormatter, startOfDay, withDateOf } from "./dates";

export type DateTimePickerProps = {
  id?: string;
  value: number | null;
  onChange: (value: number | null) => void;
  mode?: "datetime" | "date";
  defaultTime?: { hours: number; minutes: number };
  defaultValue?: number | null;
  placeholder?: string;
  clearable?: boolean;
  disabled?: boolean;
};

/** The 12-hour form: asked for, or the system's own clock counts 1 to 12. */
export function uses12Hour(format: TimeFormat = timeFormatSetting(), systemCycle: string | undefined = systemHourCycle()): boolean {
  if (format === "12h") return true;
  if (format === "24h") return false;
  return systemCycle === "h11" || systemCycle === "h12";
}

function systemHourCycle(): string | undefined {
  try {
    return new Intl.DateTimeFormat(undefined, { hour: "numeric" }).resolvedOptions().hourCycle;
  } catch {
    return undefined;
  }
}

const PRESETS: readonly [number, number][] = [
  [8, 0],
  [12, 0],
  [18, 0],
  [23, 59],
];

const two = (n: number) => String(n).padStart(2, "0");

function at(day: number, hours: number, minutes: number): number {
  const d = new Date(day);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate(), hours, minutes).getTime();
}

/** A two-digit field that steps and wraps within [min, max]. */
function TimeNumberField({ label, value, min, max, onChange }: { label: string; value: number; min: number; max: number; onChange: (v: number) => void }) {
  const [text, setText] = useState<string | null>(null);
  const step = (by: number) => {
    const span = max - min + 1;
    onChange(((((value - min + by) % span) + span) % span) + min);
    setText(null);
  };
  const onKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "ArrowUp" || e.key === "ArrowDown") {
      e.preventDefault();
      step(e.key === "ArrowUp" ? 1 : -1);
    }
  };
  return (
    <input
      type="text"
      inputMode="numeric"
      aria-label={label}
      data-time-field={label}
      value={text ?? two(value)}
      onFocus={(e) => e.currentTarget.select()}
      onBlur={() => setText(null)}
      onKeyDown={onKey}
      onWheel={(e) => step(e.deltaY < 0 ? 1 : -1)}
      onChange={(e) => {
        const digits = e.currentTarget.value.replace(/\D/g, "").slice(-2);
        setText(digits);
        const n = Number(digits);
        if (digits !== "" && n >= min && n <= max) onChange(n);
      }}
      className="h-8 w-10 rounded-md border border-input bg-transparent text-center text-sm tabular-nums outline-none focus-visible:ring-2 focus-visible:ring-ring/60"
    />
  );
}

export function DateTimePicker({
  id,
  value,
  onChange,
  mode = "datetime",
  defaultTime = { hours: 9, minutes: 0 },
  defaultValue = null,
  placeholder,
  clearable = true,
  disabled,
}: DateTimePickerProps) {
  const { t } = useTranslation("common");
  useDateFormats();
  const dateOnly = mode === "date";
  const [open, setOpen] = useState(false);
  const [work, setWork] = useState(() => Date.now());
  const [month, setMonth] = useState(() => new Date());
  const changed = useRef(false);
  const twelve = !dateOnly && uses12Hour();

  const begin = () => {
    const start = value ?? defaultValue ?? at(Date.now(), dateOnly ? 0 : defaultTime.hours, dateOnly ? 0 : defaultTime.minutes);
    setWork(start);
    setMonth(new Date(start));
    changed.current = false;
    setOpen(true);
  };
  const apply = (instant = work) => {
    const d = new Date(instant);
    onChange(dateOnly ? startOfDay(instant) : at(instant, d.getHours(), d.getMinutes()));
    setOpen(false);
  };
  const change = (next: number) => {
    changed.current = true;
    setWork(next);
  };
  const pickDay = (day: Date) => {
    const next = withDateOf(work, day.getTime());
    change(next);
    setMonth(new Date(next));
    return next;
  };

  const hours = new Date(work).getHours();
  const minutes = new Date(work).getMinutes();
  const pm = hours >= 12;
  const setTime = (h: number, m: number) => change(at(work, h, m));
  const presetLabel = ([h, m]: [number, number]) => (twelve ? `${h % 12 || 12}:${two(m)} ${t(h >= 12 ? "dateTimePicker.pm" : "dateTimePicker.am")}` : `${two(h)}:${two(m)}`);
  const today = startOfDay(Date.now());
  const weekdayLong = localeFormatter({ weekday: "long" });
  const weekdayNarrow = localeFormatter({ weekday: "narrow" });

  return (
    <div className="flex items-center gap-1">
      <Popover
        open={open}
        onOpenChange={(next, details) => {
          if (next) begin();
          else if (details.reason === "escape-key" || !changed.current) setOpen(false);
          else apply();
        }}
      >
        <PopoverTrigger
          id={id}
          disabled={disabled}
          data-date-time-picker=""
          className={cn(
            "flex h-9 min-w-40 flex-1 items-center rounded-md border border-input bg-transparent px-3 text-left text-sm outline-none focus-visible:ring-2 focus-visible:ring-ring/60 disabled:opacity-50",
            value === null && "text-muted-foreground",
          )}
        >
          {value === null ? (placeholder ?? t("dateTimePicker.placeholder")) : dateOnly ? formatDate(value) : formatDateTime(value)}
        </PopoverTrigger>
        <PopoverContent
          aria-label={t(dateOnly ? "dateTimePicker.chooseDate" : "dateTimePicker.chooseDateTime")}
          data-date-time-popup=""
          className="w-auto p-2"
          align="start"
          onKeyDown={(e: KeyboardEvent<HTMLDivElement>) => {
            if (e.key === "Enter") {
              e.preventDefault();
              apply();
            }
          }}
        >
          <div
            onDoubleClick={(e) => {
              const cell = (e.target as HTMLElement).closest<HTMLElement>("[data-day]");
              const iso = cell?.dataset.day;
              if (!iso) return;
              const [y, mo, d] = iso.split("-").map(Number);
              apply(pickDay(new Date(y, mo - 1, d)));
            }}
          >
            <Calendar
              mode="single"
              required
              fixedWeeks
              selected={new Date(work)}
              onSelect={(day: Date | undefined) => day && pickDay(day)}
              month={month}
              onMonthChange={setMonth}
              modifiers={{ ringed: (d: Date) => startOfDay(d.getTime()) === today && startOfDay(work) !== today }}
              modifiersClassNames={{ ringed: "[&>button]:ring-1 [&>button]:ring-primary" }}
              formatters={{ formatCaption: (m: Date) => formatMonthYear(m.getTime()), formatWeekdayName: (d: Date) => weekdayNarrow.format(d) }}
              labels={{
                labelDayButton: (d: Date) => formatDate(d.getTime()),
                labelGrid: (d: Date) => formatMonthYear(d.getTime()),
                labelWeekday: (d: Date) => weekdayLong.format(d),
                labelPrevious: () => t("dateTimePicker.previousMonth"),
                labelNext: () => t("dateTimePicker.nextMonth"),
              }}
            />
          </div>
          {!dateOnly && (
            <div role="group" aria-label={t("dateTimePicker.time")} className="flex flex-col gap-2 border-t border-border px-1 pt-2">
              <div className="flex items-center gap-1 text-sm">
                <span className="mr-1 text-xs text-muted-foreground">{t("dateTimePicker.time")}</span>
                <TimeNumberField
                  label={t("dateTimePicker.hours")}
                  value={twelve ? hours % 12 || 12 : hours}
                  min={twelve ? 1 : 0}
                  max={twelve ? 12 : 23}
                  onChange={(v) => setTime(twelve ? (v % 12) + (pm ? 12 : 0) : v, minutes)}
                />
                <span aria-hidden>:</span>
                <TimeNumberField label={t("dateTimePicker.minutes")} value={minutes} min={0} max={59} onChange={(v) => setTime(hours, v)} />
                {twelve && (
                  <div className="ml-1 flex gap-1">
                    <Button size="xs" variant={pm ? "ghost" : "secondary"} aria-pressed={!pm} onClick={() => pm && setTime(hours - 12, minutes)}>
                      {t("dateTimePicker.am")}
                    </Button>
                    <Button size="xs" variant={pm ? "secondary" : "ghost"} aria-pressed={pm} onClick={() => !pm && setTime(hours + 12, minutes)}>
                      {t("dateTimePicker.pm")}
                    </Button>
                  </div>
                )}
              </div>
              <div className="flex flex-wrap gap-1">
                {PRESETS.map((p) => {
                  const current = p[0] === hours && p[1] === minutes;
                  return (
                    <Button key={p.join(":")} size="xs" variant={current ? "secondary" : "outline"} aria-pressed={current} onClick={() => setTime(p[0], p[1])}>
                      {presetLabel(p)}
                    </Button>
                  );
                })}
              </div>
            </div>
          )}
          <div className="mt-2 flex items-center gap-1 border-t border-border pt-2">
            <Button
              size="xs"
              variant="ghost"
              onClick={() => {
                const next = withDateOf(work, Date.now());
                change(next);
                setMonth(new Date(next));
              }}
            >
              {t("dateTimePicker.today")}
            </Button>
            <span className="flex-1" />
            <Button size="xs" variant="outline" onClick={() => setOpen(false)}>
              {t("actions.cancel")}
            </Button>
            <Button size="xs" data-date-time-confirm="" onClick={() => apply()}>
              {t("actions.confirm")}
            </Button>
          </div>
        </PopoverContent>
      </Popover>
      {clearable && value !== null && !disabled && (
        <Button variant="ghost" size="icon-xs" aria-label={t("dateTimePicker.clear")} title={t("dateTimePicker.clear")} onClick={() => onChange(null)}>
          <XIcon />
        </Button>
      )}
    </div>
  );
}
