// Grades as the planner shows them: scales, pass marks, averages on a scale,
// their colour band, and the reading of a typed grade.
import { useSyncExternalStore } from "react";
import { gradeScale } from "@/lib/setting-appliers";
import type { StudySubject } from "./client";
import { interfaceLocale } from "./dates";

/** The grading scale setting, followed live. */
export function useGradeScale(): number {
  return useSyncExternalStore(gradeScale.subscribe, gradeScale.get, gradeScale.get);
}

const positive = (n: number | null | undefined): n is number => typeof n === "number" && Number.isFinite(n) && n > 0;

/** A subject's own default scale, else the setting's, else 6. */
export function subjectScale(subject: Pick<StudySubject, "defaultGradeScale"> | null | undefined, settingScale: number): number {
  if (subject && positive(subject.defaultGradeScale)) return subject.defaultGradeScale;
  return positive(settingScale) ? settingScale : 6;
}

/** A scale given as a number, as the pending evaluations carry it. */
export function scaleOr(scale: number | null | undefined, settingScale: number): number {
  return positive(scale) ? scale : positive(settingScale) ? settingScale : 6;
}

export function passMark(scale: number): number {
  switch (scale) {
    case 6:
      return 4;
    case 10:
      return 5;
    case 20:
      return 10;
    case 100:
      return 50;
    default:
      return scale / 2;
  }
}

export const roundHundredths = (n: number) => Math.round(n * 100) / 100;

/** A ratio between 0 and 1 on `scale`, to hundredths; none without a ratio. */
export function averageOnScale(ratio: number | null | undefined, scale: number): number | null {
  if (ratio === null || ratio === undefined || !Number.isFinite(ratio)) return null;
  return roundHundredths(ratio * scale);
}

export type GradeBand = "neutral" | "good" | "warn" | "bad";

export function gradeBand(average: number | null, scale: number, target: number | null = null): GradeBand {
  if (average === null) return "neutral";
  const threshold = target !== null && Number.isFinite(target) ? target : passMark(scale);
  if (average >= threshold) return "good";
  if (average >= 0.9 * threshold) return "warn";
  return "bad";
}

export const BAND_TEXT: Record<GradeBand, string> = {
  neutral: "text-muted-foreground",
  good: "text-success",
  warn: "text-warning",
  bad: "text-destructive",
};

export const BAND_STROKE: Record<GradeBand, string> = {
  neutral: "var(--muted-foreground)",
  good: "var(--success)",
  warn: "var(--warning)",
  bad: "var(--destructive)",
};

/** A number with exactly two decimals in the interface locale. */
export function twoDecimals(n: number): string {
  return n.toLocaleString(interfaceLocale(), { minimumFractionDigits: 2, maximumFractionDigits: 2 });
}

/** A grade value as typed back: no trailing zeros. */
export function plainNumber(n: number): string {
  return n.toLocaleString(interfaceLocale(), { maximumFractionDigits: 6, useGrouping: false });
}

export type GradeTextError = "empty" | "invalid" | "negative" | "aboveMax" | "badMax";
export type ParsedGrade = { ok: true; value: number; max: number } | { ok: false; error: GradeTextError; max: number };

const NUMBER_PART = /^[+-]?(?:\d+(?:[.,]\d+)?|[.,]\d+)$/;

function readPart(part: string): number | null {
  const text = part.trim();
  if (!NUMBER_PART.test(text)) return null;
  const n = Number(text.replace(",", "."));
  return Number.isFinite(n) ? n : null;
}

/** "4.5", "4,5" or "8/10"; without a slash the maximum is `scale`. */
export function parseGradeText(text: string, scale: number): ParsedGrade {
  const trimmed = text.trim();
  if (trimmed === "") return { ok: false, error: "empty", max: scale };
  const parts = trimmed.split("/");
  if (parts.length > 2) return { ok: false, error: "invalid", max: scale };
  const value = readPart(parts[0]);
  const second = parts.length === 2 ? readPart(parts[1]) : scale;
  if (value === null || second === null) return { ok: false, error: "invalid", max: scale };
  const max = second;
  if (parts.length === 2 && !(max > 0)) return { ok: false, error: "badMax", max };
  if (value < 0) return { ok: false, error: "negative", max };
  if (value > max) return { ok: false, error: "aboveMax", max };
  return { ok: true, value, max };
}
