"use client";

// Creates or edits a subject: its name, code, teacher, coefficient, target
// grade, grading scale and colour. Its folder page follows, so the page tree
// is told.
import { useId, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Input } from "@/components/ui/input";
import { useFeedback } from "@/lib/feedback/feedback";
import { announcePagesChanged } from "@/lib/pages";
import { createSubject, updateSubject } from "./client";
import { ColourPicker, StudyDialog, StudyField, StudySelect } from "./form";
import { passMark, plainNumber, useGradeScale } from "./grades";
import { SUBJECT_PALETTE } from "./look";
import type { SubjectDialogProps } from "./slots";
import { useSubmitGuard } from "./submit-guard";

const readNumber = (text: string): number | null => {
  const trimmed = text.trim().replace(",", ".");
  if (trimmed === "") return null;
  const n = Number(trimmed);
  return Number.isFinite(n) ? n : null;
};

export function SubjectDialog({ workspaceId, subject, onClose, onSaved }: SubjectDialogProps) {
  const { t } = useTranslation("study");
  const feedback = useFeedback();
  const settingScale = useGradeScale();
  const id = useId();
  const [name, setName] = useState(subject?.name ?? "");
  const [code, setCode] = useState(subject?.code ?? "");
  const [teacher, setTeacher] = useState(subject?.teacher ?? "");
  const [coefficient, setCoefficient] = useState(String(subject?.coefficient ?? 1));
  const [target, setTarget] = useState(subject?.targetGrade === null || subject?.targetGrade === undefined ? "" : String(subject.targetGrade));
  const [custom, setCustom] = useState(subject?.defaultGradeScale !== null && subject?.defaultGradeScale !== undefined);
  const [customScale, setCustomScale] = useState(subject?.defaultGradeScale ? String(subject.defaultGradeScale) : "");
  const [color, setColor] = useState(subject?.color ?? SUBJECT_PALETTE[1].value);
  const [error, setError] = useState<string | null>(null);
  const guard = useSubmitGuard();
  const busy = guard.busy;

  const customValue = readNumber(customScale);
  const scale = custom && customValue !== null && customValue > 0 ? customValue : settingScale;
  const targetValue = readNumber(target);
  const storedScale = subject ? (subject.defaultGradeScale && subject.defaultGradeScale > 0 ? subject.defaultGradeScale : settingScale) : scale;
  const targetAbove = targetValue !== null && targetValue > scale;
  const scaleChanged = subject !== null && subject.targetGrade !== null && targetValue !== null && scale !== storedScale;

  const submit = async () => {
    if (guard.running()) return;
    if (name.trim() === "") return setError(t("subjectDialog.nameRequired"));
    const coefficientValue = readNumber(coefficient);
    if (coefficientValue === null || coefficientValue < 0) return setError(t("subjectDialog.coefficientInvalid"));
    if (custom && !(customValue !== null && customValue > 0)) return setError(t("subjectDialog.gradeScaleInvalid"));
    if (targetAbove) return setError(t("subjectDialog.targetAboveScale", { target: plainNumber(targetValue!), max: plainNumber(scale) }));
    const fields = {
      name: name.trim(),
      code: code.trim() === "" ? null : code.trim(),
      teacher: teacher.trim() === "" ? null : teacher.trim(),
      coefficient: coefficientValue,
      targetGrade: targetValue,
      color,
      defaultGradeScale: custom ? customValue : null,
    };
    setError(null);
    await guard.run(async () => {
      try {
        if (subject) await updateSubject({ subjectId: subject.id, ...fields });
        else await createSubject({ workspaceId, ...fields });
        announcePagesChanged(workspaceId);
        await onSaved();
        onClose();
      } catch (failure) {
        feedback.report(t(subject ? "subjectDialog.updateError" : "subjectDialog.createError"), failure);
      }
    }, undefined);
  };

  return (
    <StudyDialog
      title={t(subject ? "subjectDialog.editTitle" : "subjectDialog.newTitle")}
      description={t(subject ? "subjectDialog.editDescription" : "subjectDialog.newDescription")}
      submitLabel={t(subject ? "subjectDialog.save" : "subjectDialog.create")}
      busy={busy}
      error={error}
      onClose={onClose}
      onSubmit={() => void submit()}
    >
      <StudyField label={t("fields.name")} htmlFor={`${id}-name`} wide>
        <Input id={`${id}-name`} data-autofocus="" value={name} placeholder={t("subjectDialog.namePlaceholder")} onChange={(e) => setName(e.currentTarget.value)} />
      </StudyField>
      <StudyField label={t("subjectDialog.code")} htmlFor={`${id}-code`}>
        <Input id={`${id}-code`} value={code} placeholder="MATH-201" onChange={(e) => setCode(e.currentTarget.value)} />
      </StudyField>
      <StudyField label={t("subjectDialog.teacher")} htmlFor={`${id}-teacher`}>
        <Input id={`${id}-teacher`} value={teacher} onChange={(e) => setTeacher(e.currentTarget.value)} />
      </StudyField>
      <StudyField label={t("subjectDialog.coefficient")} htmlFor={`${id}-coefficient`} hint={t("subjectDialog.coefficientHint")}>
        <Input id={`${id}-coefficient`} inputMode="decimal" value={coefficient} onChange={(e) => setCoefficient(e.currentTarget.value)} />
      </StudyField>
      <StudyField label={t("subjectDialog.target")} htmlFor={`${id}-target`} hint={t("subjectDialog.targetHint", { max: plainNumber(scale) })}>
        <Input id={`${id}-target`} inputMode="decimal" value={target} placeholder={plainNumber(passMark(scale))} onChange={(e) => setTarget(e.currentTarget.value)} />
      </StudyField>
      <StudyField label={t("subjectDialog.gradeScale")} htmlFor={`${id}-scale`} hint={t("subjectDialog.gradeScaleHint")} wide>
        <div className="flex items-center gap-2">
          <StudySelect
            id={`${id}-scale`}
            value={custom ? "custom" : "default"}
            onChange={(v) => setCustom(v === "custom")}
            choices={[
              { value: "default", label: t("subjectDialog.gradeScaleDefault", { scale: settingScale }) },
              { value: "custom", label: t("subjectDialog.gradeScaleCustom") },
            ]}
          />
          {custom && (
            <Input
              aria-label={t("subjectDialog.gradeScaleValue")}
              inputMode="decimal"
              value={customScale}
              onChange={(e) => setCustomScale(e.currentTarget.value)}
              className="w-28"
            />
          )}
        </div>
      </StudyField>
      {targetAbove && (
        <p role="alert" className="text-xs text-destructive sm:col-span-2">
          {t("subjectDialog.targetAboveScale", { target: plainNumber(targetValue!), max: plainNumber(scale) })}
        </p>
      )}
      {!targetAbove && scaleChanged && (
        <p role="status" className="text-xs text-warning sm:col-span-2">
          {t("subjectDialog.targetScaleChanged", { target: plainNumber(targetValue!) })}
        </p>
      )}
      <StudyField label={t("fields.colour")} wide>
        <ColourPicker value={color} onChange={setColor} label={t("fields.colour")} />
      </StudyField>
    </StudyDialog>
  );
}
