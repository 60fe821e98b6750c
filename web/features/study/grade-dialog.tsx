"use client";

// Records the grade of an exam occurrence or of a subject, and edits a
// recorded grade.
import { useId, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Textarea } from "@/components/ui/basic";
import { Input } from "@/components/ui/input";
import { useFeedback } from "@/lib/feedback/feedback";
import { createGrade, startOfDay, type StudyGrade, updateGrade } from "./client";
import { DateTimePicker } from "./date-time-picker";
import { StudyDialog, StudyField, StudySelect } from "./form";
import { subjectScale, useGradeScale } from "./grades";
import type { GradeDialogProps } from "./slots";
import { useSubmitGuard } from "./submit-guard";

export function GradeDialog(props: GradeDialogProps) {
  const { t } = useTranslation("study");
  const feedback = useFeedback();
  const settingScale = useGradeScale();
  const id = useId();
  const grade = props.grade ?? null;
  const scaleOf = (subjectId: string | null) => subjectScale(props.subjects.find((s) => s.id === subjectId), settingScale);
  const [subjectId, setSubjectId] = useState<string | null>(grade?.subjectId ?? props.fixedSubjectId ?? null);
  const [label, setLabel] = useState(grade?.label ?? props.defaultLabel);
  const [value, setValue] = useState(grade ? String(grade.value) : "");
  const [outOf, setOutOf] = useState(String(grade?.maxValue ?? scaleOf(grade?.subjectId ?? props.fixedSubjectId ?? null)));
  const [weight, setWeight] = useState(String(grade?.weight ?? 1));
  const [gradedOn, setGradedOn] = useState<number | null>(grade ? grade.gradedOn : startOfDay(Date.now()));
  const [comment, setComment] = useState(grade?.comment ?? "");
  const [error, setError] = useState<string | null>(null);
  const guard = useSubmitGuard();
  const busy = guard.busy;
  const chooser = !props.fixedSubjectId && !grade;

  const changeSubject = (next: string | null) => {
    if (outOf === String(scaleOf(subjectId))) setOutOf(String(scaleOf(next)));
    setSubjectId(next);
  };

  const submit = async () => {
    if (guard.running()) return;
    if (!subjectId) return setError(t("gradeDialog.subjectRequired"));
    if (label.trim() === "" || value.trim() === "") return setError(t("gradeDialog.valueRequired"));
    const read = (text: string) => (text.trim() === "" ? Number.NaN : Number(text.trim().replace(",", ".")));
    const numbers = { value: read(value), maxValue: read(outOf), weight: read(weight) };
    if (!Number.isFinite(numbers.value) || numbers.value < 0) return setError(t("item.validation.gradeValue"));
    if (!Number.isFinite(numbers.maxValue) || numbers.maxValue <= 0) return setError(t("item.validation.gradeMax"));
    if (!Number.isFinite(numbers.weight) || numbers.weight < 0) return setError(t("item.validation.gradeWeight"));
    const fields = {
      label: label.trim(),
      ...numbers,
      gradedOn,
      comment: comment.trim() === "" ? null : comment.trim(),
    };
    setError(null);
    await guard.run(async () => {
      try {
        if (grade) {
          const after: StudyGrade | null = await updateGrade({ gradeId: grade.id, ...fields });
          await props.onSaved();
          props.onEdited?.(grade, after && typeof after === "object" ? after : { ...grade, ...fields });
        } else {
          await createGrade({ subjectId, ...fields, eventId: props.eventId, occurrenceStart: props.occurrenceStart });
          await props.onSaved();
        }
        props.onClose();
      } catch (failure) {
        feedback.report(t("gradeDialog.recordError"), failure);
      }
    }, undefined);
  };

  return (
    <StudyDialog
      title={t(grade ? "gradeEdit.title" : "gradeDialog.title")}
      description={t(props.eventId ? "gradeDialog.eventDescription" : "gradeDialog.description")}
      submitLabel={t(grade ? "gradeEdit.save" : "gradeDialog.submit")}
      busy={busy}
      error={error}
      onClose={props.onClose}
      onSubmit={() => void submit()}
    >
      {chooser && (
        <StudyField label={t("fields.subject")} htmlFor={`${id}-subject`} wide>
          <StudySelect
            id={`${id}-subject`}
            value={subjectId ?? ""}
            onChange={(v) => changeSubject(v || null)}
            choices={[{ value: "", label: t("fields.selectSubject") }, ...props.subjects.map((s) => ({ value: s.id, label: s.name }))]}
          />
        </StudyField>
      )}
      <StudyField label={t("gradeDialog.label")} htmlFor={`${id}-label`} wide>
        <Input id={`${id}-label`} value={label} placeholder={t("gradeDialog.labelPlaceholder")} onChange={(e) => setLabel(e.currentTarget.value)} />
      </StudyField>
      <StudyField label={t("gradeDialog.value")} htmlFor={`${id}-value`}>
        <Input id={`${id}-value`} inputMode="decimal" value={value} onChange={(e) => setValue(e.currentTarget.value)} />
      </StudyField>
      <StudyField label={t("gradeDialog.outOf")} htmlFor={`${id}-max`}>
        <Input id={`${id}-max`} inputMode="decimal" value={outOf} onChange={(e) => setOutOf(e.currentTarget.value)} />
      </StudyField>
      <StudyField label={t("gradeDialog.weight")} htmlFor={`${id}-weight`} hint={t("gradeDialog.weightHint")}>
        <Input id={`${id}-weight`} inputMode="decimal" value={weight} onChange={(e) => setWeight(e.currentTarget.value)} />
      </StudyField>
      <StudyField label={t("gradeDialog.date")} htmlFor={`${id}-date`}>
        <DateTimePicker id={`${id}-date`} mode="date" value={gradedOn} onChange={setGradedOn} placeholder={t("fields.noDate")} />
      </StudyField>
      <StudyField label={t("gradeDialog.comment")} htmlFor={`${id}-comment`} wide>
        <Textarea id={`${id}-comment`} value={comment} placeholder={t("gradeDialog.commentPlaceholder")} onChange={(e) => setComment(e.currentTarget.value)} />
      </StudyField>
    </StudyDialog>
  );
}
