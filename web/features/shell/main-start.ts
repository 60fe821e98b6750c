// The main window's start: workspaces and settings, theme and language, the
// first-run check, the tasks after start and the first place to open.
import type { ChoiceRequest, NoticeAction, NoticeKind } from "@/lib/feedback/feedback";
import { applyLanguage, t } from "@/lib/i18n";
import { invokeCommand } from "@/lib/invoke";
import { loadSettings, saveSetting, type SettingsRecord } from "@/lib/settings";
import { isInsideShell, shellInvoke } from "@/lib/shell-bridge";
import { applyTheme, THEME_KEY } from "@/lib/theme";
import { setNativePen } from "@/features/ink/input/native-session";
import { tabletCrashed } from "@/features/ink/input/stream";
import { type Release, releasesSince } from "./releases";
import { takeStartData, type Workspace } from "./start-data";
import type { StartRoute } from "./start-route";

export type { Workspace };
export type AppInfo = { pageCount: number; trashedCount: number; [key: string]: unknown };

export type StartSeams = {
  route: () => StartRoute;
  navigate: (route: StartRoute) => void;
  report: (action: string, error: unknown) => void;
  notify: (text: string, kind?: NoticeKind, action?: NoticeAction) => void;
  choose: (request: ChoiceRequest) => Promise<string | null>;
  loaded: (workspaces: Workspace[], settings: SettingsRecord) => void;
  /** Shows the first-run assistant; resolves with the workspace it names, if any. */
  showOnboarding: (info: AppInfo, settings: SettingsRecord) => Promise<string | undefined>;
  showWhatsNew: (releases: Release[]) => void;
};

export function hasSetting(settings: SettingsRecord, key: string): boolean {
  return typeof settings[key] === "string" && settings[key] !== "";
}

/** The workspace (and page) to open when the address names none. */
export function chooseStartPlace(workspaces: Workspace[], settings: SettingsRecord): StartRoute | null {
  const remembered = workspaces.find((w) => w.id === settings.last_workspace_id);
  if (remembered) {
    const page = settings.last_page_id;
    return page ? { workspaceId: remembered.id, pageId: page } : { workspaceId: remembered.id };
  }
  const first = workspaces.find((w) => w.kind === "study") ?? workspaces[0];
  return first ? { workspaceId: first.id } : null;
}

export function isFirstRun(settings: SettingsRecord, info: AppInfo | null): boolean {
  if (hasSetting(settings, "onboarding.completed") || hasSetting(settings, "last_workspace_id")) return false;
  return !!info && info.pageCount === 0 && info.trashedCount === 0;
}

let startLogged = false;

function logStartTime(): void {
  if (startLogged || !isInsideShell()) return;
  startLogged = true;
  const ms = Math.round(performance.now());
  shellInvoke("log_frontend", { entry: { level: "info", message: `started in ${ms} ms` } }).catch(() => {});
  shellInvoke("report_timing", { timing: { kind: "startup", durationMs: ms } }).catch(() => {});
}

function storeTheme(value: string | undefined): void {
  try {
    window.localStorage.setItem(THEME_KEY, value ?? "system");
  } catch {
    /* the start page then follows the system until the next start */
  }
  applyTheme(value);
}

export async function runPostStart(settings: SettingsRecord, seams: StartSeams): Promise<void> {
  if (settings["errorReports.noticeShown"] !== "true") {
    await seams.choose({
      title: t("shell:errorReportsNotice.title"),
      body: t("shell:errorReportsNotice.body"),
      choices: [{ id: "ok", label: t("shell:errorReportsNotice.ok") }],
      cancelable: false,
    });
    await saveSetting("errorReports.noticeShown", "true").catch(() => {});
  }

  const crashed = await tabletCrashed().catch(() => false);
  if (crashed === true) {
    seams.notify(t("ink:penTest.native.crashed"), "info", {
      label: t("ink:penTest.native.reenable"),
      run: () => {
        setNativePen(true).catch((failure) => seams.report(t("ink:penTest.native.saveFailed"), failure));
      },
    });
  }

  let version: string;
  try {
    version = String(await shellInvoke<string>("plugin:app|version"));
  } catch {
    return;
  }
  const stored = settings["changelog.lastSeenVersion"];
  if (stored === version) return;
  saveSetting("changelog.lastSeenVersion", version).catch(() => {});
  if (stored === undefined && !hasSetting(settings, "last_workspace_id")) return;
  const notes = releasesSince(stored);
  if (notes.length > 0) seams.showWhatsNew(notes);
}

/** Runs the whole start; resolves when the first place is chosen (or the assistant closed). */
export async function runMainStart(seams: StartSeams): Promise<void> {
  let workspaces: Workspace[];
  let settings: SettingsRecord;
  try {
    [workspaces, settings] = await takeStartData();
  } catch (failure) {
    seams.report(t("shell:errors.loadWorkspaces"), failure);
    return;
  }
  workspaces = Array.isArray(workspaces) ? workspaces : [];
  settings = settings && typeof settings === "object" ? settings : {};
  seams.loaded(workspaces, settings);
  // The start benchmark's end: the first screen has its data.
  performance.mark("qv:start-data");
  storeTheme(settings[THEME_KEY]);
  const language = applyLanguage(settings.language).then(
    () => undefined,
    (failure) => seams.report(t("shell:errors.applyLanguage"), failure),
  );
  logStartTime();

  if (isInsideShell() && !hasSetting(settings, "onboarding.completed") && !hasSetting(settings, "last_workspace_id")) {
    const info = await invokeCommand<AppInfo>("app_info").catch(() => null);
    if (isFirstRun(settings, info)) {
      await language;
      const named = await seams.showOnboarding(info as AppInfo, settings);
      const place = named ? { workspaceId: named } : chooseStartPlace(workspaces, {});
      if (place) seams.navigate(place);
      try {
        seams.loaded(workspaces, await loadSettings());
      } catch (failure) {
        seams.report(t("shell:errors.loadSettings"), failure);
      }
      await runPostStart(settings, seams);
      return;
    }
  }

  if (isInsideShell()) void language.then(() => runPostStart(settings, seams));

  if (!seams.route().workspaceId) {
    const place = chooseStartPlace(workspaces, settings);
    if (place) seams.navigate(place);
  }
}

/** Saves where the window is, whenever it moves; failures are ignored. */
export function rememberPlace(route: StartRoute): void {
  if (!route.workspaceId) return;
  saveSetting("last_workspace_id", route.workspaceId).catch(() => {});
  saveSetting("last_page_id", route.pageId ?? "").catch(() => {});
}
