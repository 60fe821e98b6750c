"use client";

// The assistant that prepares an installation, or goes over it again from
// the settings: language and theme, what the program is for, the subjects
// and grading, pen or keyboard, the data folder, and a summary before it
// writes everything at once.
import { XIcon } from "lucide-react";
import { type FormEvent, type ReactNode, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "@/components/ui/button";
import { SegmentedChoice } from "@/components/ui/controls";
import { Dialog, DialogContent, DialogTitle } from "@/components/ui/dialog";
import { Input as TextInput } from "@/components/ui/input";
import { useFeedback } from "@/lib/feedback/feedback";
import { DataFolderCard } from "@/features/settings/data-folder-card";
import { AddToTimetableDialog } from "@/features/study/add-to-timetable";
import {
  listDaysOff,
  listGrades,
  listSubjects,
  listTerms,
  listTimeSlots,
  listTimetableEntries,
  type StudyGrade,
  type StudySubject,
} from "@/features/study/client";
import { interfaceLocale } from "@/features/study/dates";
import type { TimetableData } from "@/features/study/slots";
import { workspaceDisplayName } from "@/features/shell/workspaces";
import { type AppInfo, changeDataFolder, type FolderChoice } from "@/lib/data-folder";
import { applyLanguage } from "@/lib/i18n";
import { saveSetting, type SettingsRecord } from "@/lib/settings";
import { applyTheme, type ThemePreference } from "@/lib/theme";
import { finishSetup } from "./finish";
import { ExistingSubjects } from "./existing-subjects";
import {
  currentInput,
  GRADE_SCALES,
  initialLanguage,
  type Input,
  INPUTS,
  type LanguageChoice,
  LANGUAGES,
  nameKey,
  newSubjectList,
  type Profile,
  PROFILES,
  stepsOf,
  storedScale,
  storedTheme,
  type SubjectEdit,
  subjectChange,
  subjectProblem,
  targetWorkspace,
  THEMES,
  type WorkspaceRef,
} from "./model";

export type SetupAssistantProps<W extends WorkspaceRef = WorkspaceRef> = {
  workspaces: readonly W[];
  info: AppInfo;
  settings: SettingsRecord;
  /** Run again from the settings: edits the existing subjects and can be closed. */
  again: boolean;
  onDone: (workspace: W | undefined) => void;
};

type Existing = { subjects: StudySubject[]; grades: Map<string, StudyGrade[]> };

export function SetupAssistant<W extends WorkspaceRef>({ workspaces, info, settings, again, onDone }: SetupAssistantProps<W>) {
  const { t } = useTranslation("onboarding");
  const feedback = useFeedback();
  const [stepIndex, setStepIndex] = useState(0);
  const [profile, setProfile] = useState<Profile>("student");
  const [names, setNames] = useState<string[]>([]);
  const [typed, setTyped] = useState("");
  const [scale, setScale] = useState(() => storedScale(settings));
  const [input, setInput] = useState<Input>(() => (again ? currentInput(settings) : "keyboard"));
  const [language, setLanguage] = useState<LanguageChoice>(() => initialLanguage(settings));
  const [theme, setTheme] = useState<ThemePreference>(() => storedTheme(settings));
  const [folder, setFolder] = useState<FolderChoice | null>(null);
  const [busy, setBusy] = useState(false);
  const [existing, setExisting] = useState<Existing>({ subjects: [], grades: new Map() });
  const [timetable, setTimetable] = useState<TimetableData | null>(null);
  const [edits, setEdits] = useState<Map<string, SubjectEdit>>(new Map());
  const [timesFor, setTimesFor] = useState<string | null>(null);
  const [now] = useState(() => Date.now());

  const languageChanged = useRef(false);
  const themeStored = useRef(storedTheme(settings));
  const starter = useRef({ done: false });
  const studyWorkspace = workspaces.find((w) => w.kind === "study");
  const locale = interfaceLocale();

  // A theme only previewed does not stay once the assistant has gone.
  useEffect(() => () => applyTheme(themeStored.current), []);

  const reportError = (failure: unknown) => feedback.report(t("error"), failure);

  const readTimetable = (workspaceId: string) =>
    Promise.all([listTerms(workspaceId), listTimeSlots(workspaceId), listTimetableEntries(workspaceId), listDaysOff(workspaceId)]).then(
      ([terms, slots, entries, daysOff]) => setTimetable({ terms, slots, entries, daysOff }),
      reportError,
    );

  useEffect(() => {
    if (!again || !studyWorkspace) return;
    let live = true;
    (async () => {
      try {
        const subjects = await listSubjects(studyWorkspace.id);
        const lists = await Promise.all(subjects.map((s) => listGrades(s.id)));
        if (live) setExisting({ subjects, grades: new Map(subjects.map((s, i) => [s.id, lists[i]])) });
      } catch (failure) {
        if (live) reportError(failure);
      }
    })();
    void readTimetable(studyWorkspace.id);
    return () => {
      live = false;
    };
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  const steps = stepsOf(profile);
  const index = Math.min(stepIndex, steps.length - 1);
  const step = steps[index];
  const last = index === steps.length - 1;
  const target = targetWorkspace(profile, workspaces);
  const subjects = existing.subjects;
  const anyProblem = subjects.some((s) => subjectProblem(s, subjects, edits, scale, locale) !== null);

  const addTyped = (list: string[]): string[] => (typed.trim() === "" ? list : newSubjectList([...list, typed], locale));

  const chooseLanguage = (value: LanguageChoice) => {
    setLanguage(value);
    languageChanged.current = true;
    applyLanguage(value).catch((failure) => feedback.report(t("settings:language.error"), failure));
  };

  const chooseTheme = (value: ThemePreference) => {
    setTheme(value);
    applyTheme(value);
  };

  const submitName = (e: FormEvent) => {
    e.preventDefault();
    setNames(addTyped(names));
    setTyped("");
  };

  const next = () => {
    if (step === "subjects") {
      setNames(addTyped(names));
      setTyped("");
    }
    setStepIndex(index + 1);
  };

  const finish = async () => {
    setBusy(true);
    let opened: W | undefined;
    try {
      opened = await finishSetup(
        { profile, language, theme, input, scale, names },
        { again, settings, workspaces, locale, existing: subjects, edits, starter: starter.current },
      );
      themeStored.current = theme;
    } catch (failure) {
      reportError(failure);
      setBusy(false);
      return;
    }
    if (folder) await changeDataFolder().catch((failure) => feedback.report(t("settings:dataFolder.error"), failure));
    onDone(opened);
  };

  const skip = async () => {
    setBusy(true);
    applyTheme(themeStored.current);
    if (languageChanged.current) applyLanguage(settings.language).catch(() => {});
    try {
      if (!again) await saveSetting("onboarding.completed", "true");
    } catch (failure) {
      reportError(failure);
      setBusy(false);
      return;
    }
    onDone(undefined);
  };

  const newCount = (() => {
    const keys = new Set(subjects.map((s) => nameKey(s.name, locale)));
    return names.filter((n) => !keys.has(nameKey(n, locale))).length;
  })();
  const updatedCount = subjects.filter((s) => subjectChange(s, subjects, edits, scale, locale) !== null).length;

  return (
    <Dialog
      open
      disablePointerDismissal={!again}
      onOpenChange={(open) => {
        if (!open && again && !busy && timesFor === null) void skip();
      }}
    >
      <DialogContent
        data-onboarding={again ? "again" : "first"}
        data-onboarding-step={step}
        showCloseButton={false}
        className="flex max-h-[85vh] max-w-xl flex-col gap-0 overflow-hidden p-0"
      >
        <header className="flex items-start gap-2 border-b border-border px-6 py-4">
          <div className="flex flex-1 flex-col gap-0.5">
            <DialogTitle>{t("title")}</DialogTitle>
            <p data-onboarding-progress="" className="text-xs text-muted-foreground">
              {t("stepOf", { step: index + 1, total: steps.length })}
            </p>
          </div>
          {again && (
            <Button size="icon" variant="ghost" aria-label={t("common:actions.close")} disabled={busy} onClick={() => void skip()}>
              <XIcon className="size-4" aria-hidden />
            </Button>
          )}
        </header>

        <div className="flex min-h-0 flex-1 flex-col gap-4 overflow-y-auto px-6 py-5">
          <div className="flex flex-col gap-1">
            <h3 data-onboarding-title="" className="text-base font-semibold">{t(`steps.${step}.title`)}</h3>
            {step !== "profile" && step !== "ready" && <p className="text-sm text-muted-foreground">{t(`steps.${step}.hint`)}</p>}
          </div>

          {step === "appearance" && (
            <>
              <Field label={t("appearance.language")}>
                <SegmentedChoice
                  label={t("appearance.language")}
                  value={language}
                  choices={LANGUAGES.map((v) => ({ value: v, label: t(`common:language.${v}`) }))}
                  onChange={chooseLanguage}
                />
              </Field>
              <Field label={t("appearance.theme")}>
                <SegmentedChoice
                  label={t("appearance.theme")}
                  value={theme}
                  choices={THEMES.map((v) => ({ value: v, label: t(`settings:appearance.options.${v}`) }))}
                  onChange={chooseTheme}
                />
              </Field>
            </>
          )}

          {step === "profile" && (
            <Field label={t("profile.label")}>
              <SegmentedChoice
                label={t("profile.label")}
                value={profile}
                choices={PROFILES.map((v) => ({ value: v, label: t(`profile.options.${v}`) }))}
                onChange={setProfile}
              />
              <p data-onboarding-profile-description="" className="text-sm text-muted-foreground">
                {t(`profile.descriptions.${profile}`)}
              </p>
            </Field>
          )}

          {step === "subjects" && (
            <>
              {again && subjects.length > 0 && (
                <>
                  <ExistingSubjects
                    subjects={subjects}
                    grades={existing.grades}
                    timetable={timetable}
                    edits={edits}
                    scale={scale}
                    now={now}
                    onEdit={(id, edit) => setEdits((m) => new Map(m).set(id, edit))}
                    onEditTimes={setTimesFor}
                  />
                  <h3 className="text-sm font-semibold">{t("subjects.addHeading")}</h3>
                </>
              )}
              <form className="flex items-end gap-2" onSubmit={submitName}>
                <label className="flex flex-1 flex-col gap-1.5 text-sm font-medium">
                  {t("subjects.nameLabel")}
                  <TextInput data-onboarding-subject-name="" value={typed} placeholder={t("subjects.placeholder")} onChange={(e) => setTyped(e.target.value)} />
                </label>
                <Button type="submit" variant="outline" disabled={typed.trim() === ""}>
                  {t("subjects.add")}
                </Button>
              </form>
              {names.length === 0 && subjects.length === 0 ? (
                <p className="text-sm text-muted-foreground">{t("subjects.empty")}</p>
              ) : (
                names.length > 0 && (
                  <ul data-onboarding-new-subjects="" className="flex flex-wrap gap-2">
                    {names.map((name) => (
                      <li key={name} className="flex items-center gap-1 rounded-full border border-border py-0.5 pr-1 pl-3 text-sm">
                        <span>{name}</span>
                        <button
                          type="button"
                          aria-label={t("subjects.remove", { name })}
                          className="rounded-full p-0.5 text-muted-foreground hover:bg-accent"
                          onClick={() => setNames((list) => list.filter((n) => n !== name))}
                        >
                          <XIcon className="size-3.5" aria-hidden />
                        </button>
                      </li>
                    ))}
                  </ul>
                )
              )}
              <Field label={t("subjects.gradeScale")} htmlFor="onboarding-grade-scale">
                <select
                  id="onboarding-grade-scale"
                  data-onboarding-grade-scale=""
                  className="h-8 w-full max-w-xs rounded-md border border-input bg-background px-2 text-sm"
                  value={String(scale)}
                  onChange={(e) => setScale(Number(e.target.value))}
                >
                  {GRADE_SCALES.map((v) => (
                    <option key={v} value={v}>
                      {t(`settings:gradeScale.options.${v}`)}
                    </option>
                  ))}
                </select>
                {again && scale !== storedScale(settings) && (
                  <p role="status" className="text-xs text-muted-foreground">
                    {t("subjects.scaleChanged")}
                  </p>
                )}
              </Field>
            </>
          )}

          {step === "input" && (
            <Field label={t("input.label")}>
              <SegmentedChoice
                label={t("input.label")}
                value={input}
                choices={INPUTS.map((v) => ({ value: v, label: t(`input.options.${v}`) }))}
                onChange={setInput}
              />
              <p className="text-sm text-muted-foreground">{t(`input.descriptions.${input}`)}</p>
            </Field>
          )}

          {step === "dataFolder" && (
            <>
              <DataFolderCard info={info} onChosen={setFolder} />
              {folder && (
                <div data-onboarding-folder="" className="flex flex-col items-start gap-2">
                  <p className="text-sm">{t("dataFolder.pending", { path: folder.path })}</p>
                  <Button size="sm" variant="ghost" onClick={() => setFolder(null)}>
                    {t("dataFolder.keep")}
                  </Button>
                </div>
              )}
            </>
          )}

          {step === "ready" && (
            <ul data-onboarding-summary="" className="flex list-disc flex-col gap-1.5 pl-5 text-sm">
              {target && <li>{t("ready.space", { space: workspaceDisplayName(target, t) })}</li>}
              {profile === "student" ? (
                newCount > 0 ? (
                  <li>{t("ready.subjects", { count: newCount })}</li>
                ) : (
                  subjects.length === 0 && <li>{t("ready.noSubjects")}</li>
                )
              ) : (
                <li>{t(`ready.starter.${profile}`)}</li>
              )}
              {profile === "student" && updatedCount > 0 && <li>{t("ready.updated", { count: updatedCount })}</li>}
              <li>{t(`ready.input.${input}`)}</li>
              {folder && <li>{t("ready.folder", { path: folder.path })}</li>}
            </ul>
          )}
        </div>

        <footer className="flex items-center gap-2 border-t border-border px-6 py-3">
          <Button variant="ghost" data-onboarding-action="skip" disabled={busy} onClick={() => void skip()}>
            {t("actions.skip")}
          </Button>
          <div className="flex-1" />
          {index > 0 && (
            <Button variant="outline" data-onboarding-action="back" onClick={() => setStepIndex(index - 1)}>
              {t("actions.back")}
            </Button>
          )}
          {last ? (
            <Button data-onboarding-action="finish" disabled={busy} onClick={() => void finish()}>
              {t("actions.finish")}
            </Button>
          ) : (
            <Button data-onboarding-action="next" disabled={busy || (step === "subjects" && anyProblem)} onClick={next}>
              {t("actions.next")}
            </Button>
          )}
        </footer>
        {timesFor !== null && studyWorkspace && timetable && (
          <AddToTimetableDialog
            workspaceId={studyWorkspace.id}
            subjects={subjects}
            fixedSubjectId={timesFor}
            initialTime={null}
            timetable={timetable}
            onClose={() => setTimesFor(null)}
            onAdded={() => void readTimetable(studyWorkspace.id)}
          />
        )}
      </DialogContent>
    </Dialog>
  );
}

function Field({ label, htmlFor, children }: { label: string; htmlFor?: string; children: ReactNode }) {
  return (
    <div className="flex flex-col gap-2">
      {htmlFor ? (
        <label htmlFor={htmlFor} className="text-sm font-medium">
          {label}
        </label>
      ) : (
        <span className="text-sm font-medium">{label}</span>
      )}
      {children}
    </div>
  );
}
