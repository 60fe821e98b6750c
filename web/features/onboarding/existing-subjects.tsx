"use client";

// The subjects already in the Study space, when the assistant runs again:
// rename them, change their colour or target; their grades and this term's
// classes for reference, and the classes' times editable in place.
import { useTranslation } from "react-i18next";
import { Badge } from "@/components/ui/basic";
import { Button } from "@/components/ui/button";
import { Input } from "@/components/ui/input";
import type { StudyGrade, StudySubject } from "@/features/study/client";
import { interfaceLocale, weekdayNames } from "@/features/study/dates";
import { ColourPicker } from "@/features/study/form";
import { averageOnScale, subjectScale } from "@/features/study/grades";
import { colourCss } from "@/features/study/look";
import type { TimetableData } from "@/features/study/slots";
import { classTimeText, weeksText } from "@/features/study/timetable";
import { classesOf, editOf, type SubjectEdit, subjectProblem } from "./model";

export type ExistingSubjectsProps = {
  subjects: readonly StudySubject[];
  grades: ReadonlyMap<string, readonly StudyGrade[]>;
  /** Null while unread or when it could not be read. */
  timetable: TimetableData | null;
  edits: ReadonlyMap<string, SubjectEdit>;
  scale: number;
  onEdit: (subjectId: string, edit: SubjectEdit) => void;
  onEditTimes: (subjectId: string) => void;
  now: number;
};

export function ExistingSubjects({ subjects, grades, timetable, edits, scale, onEdit, onEditTimes, now }: ExistingSubjectsProps) {
  const { t } = useTranslation("onboarding");
  const locale = interfaceLocale();
  const days = weekdayNames("short");
  const number = (n: number) => n.toLocaleString(locale, { maximumFractionDigits: 2 });

  return (
    <section data-onboarding-existing="" className="flex flex-col gap-3">
      <div className="flex flex-col gap-1">
        <h3 className="text-sm font-semibold">{t("subjects.existingTitle")}</h3>
        <p className="text-xs text-muted-foreground">{t("subjects.existingHint")}</p>
      </div>
      {subjects.map((subject) => {
        const edit = editOf(subject, edits);
        const problem = subjectProblem(subject, subjects, edits, scale, locale);
        const max = subjectScale(subject, scale);
        const own = grades.get(subject.id) ?? [];
        const average = averageOnScale(subject.averageRatio, max);
        const classes = timetable ? classesOf(subject.id, timetable.terms, timetable.entries, timetable.slots, now) : [];
        const change = (part: Partial<SubjectEdit>) => onEdit(subject.id, { ...edit, ...part });
        return (
          <div
            key={subject.id}
            data-onboarding-subject={subject.id}
            data-problem={problem ?? undefined}
            className="flex flex-col gap-2 rounded-md border border-border border-l-[3px] p-3"
            style={{ borderLeftColor: colourCss(edit.color) }}
          >
            <div className="flex gap-2">
              <Input
                aria-label={t("subjects.nameOf", { name: subject.name })}
                aria-invalid={problem === "name" || undefined}
                value={edit.name}
                onChange={(e) => change({ name: e.target.value })}
                className="flex-1 aria-invalid:border-destructive"
              />
              <Input
                type="number"
                min={0}
                max={max}
                step="any"
                aria-label={t("subjects.targetOf", { name: subject.name, max })}
                placeholder={t("subjects.targetPlaceholder")}
                aria-invalid={problem === "target" || undefined}
                value={edit.target}
                onChange={(e) => change({ target: e.target.value })}
                className="w-28 aria-invalid:border-destructive"
              />
            </div>
            {problem && (
              <p data-onboarding-problem={problem} className="text-xs text-destructive">
                {problem === "name" ? t("subjects.problems.name") : t("subjects.problems.target", { max })}
              </p>
            )}
            <ColourPicker label={t("subjects.colourOf", { name: subject.name })} value={edit.color} onChange={(color) => change({ color })} />
            <div data-onboarding-grades="" className="flex flex-wrap items-center gap-1.5 text-xs text-muted-foreground">
              <span>
                {own.length === 0
                  ? t("subjects.noGrades")
                  : t("subjects.grades", { count: own.length, average: average === null ? "–" : number(average), max })}
              </span>
              {own.map((g) => (
                <Badge key={g.id} variant="outline">
                  {t("subjects.gradeChip", { label: g.label, value: g.value, max: g.maxValue })}
                </Badge>
              ))}
            </div>
            {timetable && (
              <div className="flex items-center gap-2 text-xs text-muted-foreground">
                <span data-onboarding-classes="" className="flex-1">
                  {classes.length === 0
                    ? t("subjects.noClasses")
                    : classes
                        .map((c) => [days[c.weekday], classTimeText(c, timetable.slots), c.weekParity ? weeksText(c.weekParity) : null].filter(Boolean).join(" "))
                        .join(", ")}
                </span>
                <Button size="sm" variant="outline" aria-label={t("subjects.editTimesOf", { name: subject.name })} onClick={() => onEditTimes(subject.id)}>
                  {t("subjects.editTimes")}
                </Button>
              </div>
            )}
          </div>
        );
      })}
      <p className="text-xs text-muted-foreground">{t("subjects.deleteHint")}</p>
    </section>
  );
}
