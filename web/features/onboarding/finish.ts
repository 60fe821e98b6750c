// What "Open my space" writes and creates, on a first run and when the
// assistant runs again. Every step may fail; pressing again then repeats the
// settings writes, creates only the subjects still missing and never adds
// the starter pages twice in one run of the assistant.
import { createSubject, listSubjects, type StudySubject, updateSubject } from "@/features/study/client";
import { instantiateBuiltinTemplate } from "@/features/templates/client";
import { announcePagesChanged } from "@/lib/pages";
import { saveSetting, type SettingsRecord } from "@/lib/settings";
import { setThemePreference, type ThemePreference } from "@/lib/theme";
import {
  currentInput,
  type Input,
  type LanguageChoice,
  nameKey,
  paletteColour,
  PRESETS,
  presetLayout,
  type Profile,
  STARTER_TEMPLATES,
  storedScale,
  storedTheme,
  type SubjectEdit,
  subjectChange,
  targetWorkspace,
  type WorkspaceRef,
} from "./model";

export type Choices = {
  profile: Profile;
  language: LanguageChoice;
  theme: ThemePreference;
  input: Input;
  scale: number;
  /** The new-subject list. */
  names: readonly string[];
};

export type Run = {
  again: boolean;
  /** The settings record the assistant opened with. */
  settings: SettingsRecord;
  workspaces: readonly WorkspaceRef[];
  locale: string;
  /** Run again: the study workspace's subjects as shown, and their edits. */
  existing: readonly StudySubject[];
  edits: ReadonlyMap<string, SubjectEdit>;
  /** Set once the starter pages are made, for the life of the assistant. */
  starter: { done: boolean };
};

async function writeSettings(c: Choices, run: Run): Promise<void> {
  const s = run.settings;
  const student = c.profile === "student";
  const preset = PRESETS[c.input];
  if (!run.again) {
    await saveSetting("language", c.language);
    await setThemePreference(c.theme);
    await saveSetting("defaultPaperStyle", preset.paper);
    await saveSetting("defaultPageLayout", JSON.stringify(presetLayout(c.input)));
    if (student) await saveSetting("study.gradeScale", String(c.scale));
    return;
  }
  if (c.language !== (s.language ?? "system")) await saveSetting("language", c.language);
  if (c.theme !== storedTheme(s)) await setThemePreference(c.theme);
  if (c.input !== currentInput(s)) {
    await saveSetting("defaultPaperStyle", preset.paper);
    await saveSetting("defaultPageLayout", JSON.stringify(presetLayout(c.input, s.defaultPageLayout)));
  }
  if (student && c.scale !== storedScale(s)) await saveSetting("study.gradeScale", String(c.scale));
}

/** Creates each new name whose key no subject of the workspace has yet. */
async function createMissing(workspaceId: string, c: Choices, run: Run): Promise<void> {
  const present = await listSubjects(workspaceId);
  const keys = new Set(present.map((s) => nameKey(s.name, run.locale)));
  let count = present.length;
  for (const [position, name] of c.names.entries()) {
    const key = nameKey(name, run.locale);
    if (keys.has(key)) continue;
    // A first run colours by place in the list, so a retry keeps each colour;
    // run again continues from the subjects already there.
    const color = paletteColour(run.again ? count : position);
    await createSubject({ workspaceId, name, coefficient: 1, color, code: null, teacher: null, targetGrade: null, defaultGradeScale: null });
    keys.add(key);
    count++;
  }
}

async function saveEdits(run: Run, scale: number): Promise<void> {
  for (const subject of run.existing) {
    const change = subjectChange(subject, run.existing, run.edits, scale, run.locale);
    if (!change) continue;
    await updateSubject({
      subjectId: subject.id,
      name: change.name,
      color: change.color,
      targetGrade: change.targetGrade,
      code: subject.code,
      teacher: subject.teacher,
      coefficient: subject.coefficient,
      defaultGradeScale: subject.defaultGradeScale,
    });
  }
}

/** Writes and creates everything; answers the workspace to open. */
export async function finishSetup<W extends WorkspaceRef>(c: Choices, run: Run & { workspaces: readonly W[] }): Promise<W | undefined> {
  await writeSettings(c, run);
  const target = targetWorkspace(c.profile, run.workspaces);
  if (target) {
    try {
      if (c.profile === "student") {
        if (run.again) await saveEdits(run, c.scale);
        await createMissing(target.id, c, run);
      } else if (!run.starter.done) {
        await instantiateBuiltinTemplate(STARTER_TEMPLATES[c.profile], target.id, null);
        run.starter.done = true;
      }
    } finally {
      // The shell lists only pages it was told of; a folder page made without
      // this would not show, and routing to it would show nothing. Told after
      // a failure too: the subjects made before it keep their folders.
      announcePagesChanged(target.id);
    }
    if (!run.again) await saveSetting("last_workspace_id", target.id);
  }
  if (!run.again) await saveSetting("onboarding.completed", "true");
  return target;
}
