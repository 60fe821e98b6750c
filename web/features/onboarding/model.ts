// The setup assistant without its view: profiles and their steps, the
// workspace each profile opens, subject names and their keys, the writing
// presets, and the checks of the subjects edited when it runs again.
import { currentTerm, type StudySubject, type StudyTerm, type TimeSlot, type TimetableEntry } from "@/features/study/client";
import { subjectScale } from "@/features/study/grades";
import { SUBJECT_PALETTE } from "@/features/study/look";
import { classSpan } from "@/features/study/timetable";
import { type PageLayout, type PageLayoutMode, type PaperStyle, parsePageLayout } from "@/lib/page-layout";
import { normalizeGradeScale } from "@/lib/setting-appliers";
import type { SettingsRecord } from "@/lib/settings";
import { normalizeTheme, THEME_KEY, type ThemePreference } from "@/lib/theme";

export const PROFILES = ["student", "work", "personal"] as const;
export type Profile = (typeof PROFILES)[number];

export const INPUTS = ["pen", "keyboard"] as const;
export type Input = (typeof INPUTS)[number];

export const LANGUAGES = ["system", "en", "fr"] as const;
export type LanguageChoice = (typeof LANGUAGES)[number];

export const THEMES = ["dark", "light", "system"] as const;

export const GRADE_SCALES = [6, 10, 20, 100] as const;

export const STEPS = ["appearance", "profile", "subjects", "input", "dataFolder", "ready"] as const;
export type Step = (typeof STEPS)[number];

export const WORKSPACE_NAMES: Record<Profile, string> = { student: "Study", work: "Work", personal: "Personal" };
export const STARTER_TEMPLATES: Record<Exclude<Profile, "student">, string> = { work: "projects", personal: "journal" };

/** The subject colours without "default", blue first. */
export const ONBOARDING_PALETTE: readonly number[] = SUBJECT_PALETTE.filter((c) => c.name !== "default").map((c) => c.value);

export function paletteColour(position: number): number {
  const n = ONBOARDING_PALETTE.length;
  return ONBOARDING_PALETTE[((position % n) + n) % n];
}

export function stepsOf(profile: Profile): Step[] {
  return STEPS.filter((s) => s !== "subjects" || profile === "student");
}

export type WorkspaceRef = { id: string; name: string; kind: string };

/** The workspace a profile opens on; none for an empty list. */
export function targetWorkspace<W extends WorkspaceRef>(profile: Profile, workspaces: readonly W[]): W | undefined {
  const own = profile === "student" ? workspaces.find((w) => w.kind === "study") : workspaces.find((w) => w.name === WORKSPACE_NAMES[profile]);
  return own ?? workspaces.find((w) => w.kind === "study") ?? workspaces[0];
}

/** A name as stored: trimmed, each run of white space one blank. */
export function cleanName(name: string): string {
  return name.trim().replace(/\s+/gu, " ");
}

/** Two names with the same key are the same subject. */
export function nameKey(name: string, locale: string): string {
  return cleanName(name).toLocaleLowerCase(locale);
}

/** The typed names, cleaned, without empty ones and without a second name of one key. */
export function newSubjectList(names: readonly string[], locale: string): string[] {
  const seen = new Set<string>();
  const out: string[] = [];
  for (const typed of names) {
    const name = typed.trim();
    const key = nameKey(name, locale);
    if (key === "" || seen.has(key)) continue;
    seen.add(key);
    out.push(name);
  }
  return out;
}

export type Preset = { paper: PaperStyle; mode: PageLayoutMode };

export const PRESETS: Record<Input, Preset> = {
  pen: { paper: "lined", mode: "paginated" },
  keyboard: { paper: "blank", mode: "continuous" },
};

/** The writing a settings record is set up for. */
export function currentInput(settings: SettingsRecord): Input {
  return settings.defaultPaperStyle === "lined" && parsePageLayout(settings.defaultPageLayout).mode === "paginated" ? "pen" : "keyboard";
}

/** The default layout with the preset's mode, or `stored` with only its mode replaced. */
export function presetLayout(input: Input, stored?: string | null): PageLayout {
  return { ...parsePageLayout(stored), mode: PRESETS[input].mode };
}

export function initialLanguage(settings: SettingsRecord): LanguageChoice {
  const stored = settings.language;
  return (LANGUAGES as readonly string[]).includes(stored ?? "") ? (stored as LanguageChoice) : "system";
}

export function storedTheme(settings: SettingsRecord): ThemePreference {
  return normalizeTheme(settings[THEME_KEY]);
}

export function storedScale(settings: SettingsRecord): number {
  return normalizeGradeScale(settings["study.gradeScale"]);
}

// ---- Existing subjects, edited when the assistant runs again ----------------

export type SubjectEdit = { name: string; color: number; target: string };
export type SubjectProblem = "name" | "target";

/** A target as typed: a number with a point or a comma, else null. */
export function readTarget(text: string): number | null {
  const t = text.trim();
  if (!/^[+-]?(?:\d+(?:[.,]\d*)?|[.,]\d+)$/.test(t)) return null;
  const n = Number(t.replace(",", "."));
  return Number.isFinite(n) ? n : null;
}

export function editOf(subject: StudySubject, edits: ReadonlyMap<string, SubjectEdit>): SubjectEdit {
  return edits.get(subject.id) ?? { name: subject.name, color: subject.color, target: subject.targetGrade === null ? "" : String(subject.targetGrade) };
}

/** What keeps an existing subject's edit from being saved, if anything. */
export function subjectProblem(
  subject: StudySubject,
  subjects: readonly StudySubject[],
  edits: ReadonlyMap<string, SubjectEdit>,
  scale: number,
  locale: string,
): SubjectProblem | null {
  const edit = editOf(subject, edits);
  const key = nameKey(edit.name, locale);
  if (key === "" || subjects.some((other) => other.id !== subject.id && nameKey(editOf(other, edits).name, locale) === key)) return "name";
  const typed = edit.target.trim();
  if (typed === "") return null;
  const value = readTarget(typed);
  if (value !== null && value === subject.targetGrade) return null;
  const max = subjectScale(subject, scale);
  return value !== null && value >= 0 && value <= max ? null : "target";
}

/** The stored fields an edit would change to, or null when it changes nothing or cannot be saved. */
export function subjectChange(
  subject: StudySubject,
  subjects: readonly StudySubject[],
  edits: ReadonlyMap<string, SubjectEdit>,
  scale: number,
  locale: string,
): { name: string; color: number; targetGrade: number | null } | null {
  const edit = edits.get(subject.id);
  if (!edit || subjectProblem(subject, subjects, edits, scale, locale) !== null) return null;
  const name = cleanName(edit.name);
  const targetGrade = edit.target.trim() === "" ? null : readTarget(edit.target);
  if (name === subject.name && (edit.color >>> 0) === (subject.color >>> 0) && targetGrade === subject.targetGrade) return null;
  return { name, color: edit.color, targetGrade };
}

/** A subject's classes of the current term (all of them without a term), by weekday and start. */
export function classesOf(subjectId: string, terms: readonly StudyTerm[], entries: readonly TimetableEntry[], slots: readonly TimeSlot[], now: number): TimetableEntry[] {
  const term = currentTerm(terms, now);
  const start = (e: TimetableEntry) => classSpan(e, slots)?.start ?? -1;
  return entries
    .filter((e) => e.subjectId === subjectId && (!term || e.termId === term.id))
    .sort((a, b) => a.weekday - b.weekday || start(a) - start(b));
}
