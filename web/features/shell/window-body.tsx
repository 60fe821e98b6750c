"use client";

// The window's own views inside the close guard: the main window's shell
// with its start, dialogs and hosts, a page window, and a test build's
// stand-in views. The root loads this code while the close guard registers.
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { registerInkSettingAppliers } from "@/features/ink/setting-appliers";
import { AudioHost } from "@/features/audio/audio-host";
import { ExportHost } from "@/features/export/export-host";
import { FeedbackProvider, type Feedback, useFeedback } from "@/lib/feedback/feedback";
import { DataFolderTestMount } from "@/features/settings/data-folder-test-mount";
import { SettingsHost } from "@/features/settings/settings-host";
import { onWindowEvent, relayPagesChanged } from "@/lib/app-events";
import { type AppInfo, appInfo } from "@/lib/data-folder";
import { applyLanguage } from "@/lib/i18n";
import { invokeCommand } from "@/lib/invoke";
import { lazyView } from "@/lib/lazy-view";
import { announcePagesChanged } from "@/lib/pages";
import { flushPendingWrites, registerFlusher, trackWrite } from "@/lib/pending-writes";
import { applySettingsRecord } from "@/lib/setting-appliers";
import { loadSettings, onSettingChanged, saveSetting, type SettingsRecord, withSetting } from "@/lib/settings";
import { shellBridge } from "@/lib/shell-bridge";
import { applyTheme, setThemePreference, THEME_KEY } from "@/lib/theme";
import { rememberPlace, runMainStart, type Workspace } from "./main-start";
import { MainShellView } from "./main-shell";
import { currentRoute, type Route, type WindowKind } from "@/lib/navigation";
import { PageWindowView } from "./page-window";
import { type Release, releases } from "./releases";
import { navigateStartRoute, readStartRoute, type StartRoute } from "./start-route";

// What the first screen does not show loads when it is first drawn.
const SetupAssistant = lazyView(() => import("@/features/onboarding/setup-assistant").then((m) => m.SetupAssistant));
const WhatsNewDialog = lazyView(() => import("./whats-new-dialog").then((m) => m.WhatsNewDialog));
const FindTestHost = lazyView(() => import("@/features/find/test-host").then((m) => m.FindTestHost), null, { idle: false });
const InkTestHost = lazyView(() => import("@/features/ink/test-host").then((m) => m.InkTestHost), null, { idle: false });

registerInkSettingAppliers();

function installTestHooks(feedback: Feedback): void {
  // Only a test build's bridge asks for these.
  if (!shellBridge()?.testHooks) return;
  window.__quorvaneTest = {
    // Areas add their own hooks (the ink test host's `ink`); keep them.
    ...window.__quorvaneTest,
    invokeCommand,
    applyTheme,
    setThemePreference,
    applyLanguage,
    saveSetting,
    trackWrite,
    registerFlusher,
    flushPendingWrites,
    confirm: feedback.confirm,
    choose: feedback.choose,
    notify: feedback.notify,
    // The export's hooks answer promises: they wait for their code.
    ...Object.fromEntries(
      EXPORT_HOOKS.map((name) => [
        name,
        async (...args: unknown[]) => ((await areaHooks()).exportTestHooks[name] as (...a: unknown[]) => unknown)(...args),
      ]),
    ),
  };
  // The benchmarks' hooks come with the areas' code, after the start.
  void areaHooks().then((m) => {
    window.__quorvaneTest = { ...window.__quorvaneTest, ...m.benchHooks };
  });
}

const EXPORT_HOOKS = ["buildAnnotatedPages", "captureExportScene", "openPreviewPdf", "renderPreviewPage"] as const;
let areaHooksLoad: Promise<typeof import("./area-test-hooks")> | null = null;

function areaHooks() {
  areaHooksLoad ??= import("./area-test-hooks");
  return areaHooksLoad;
}

type Onboarding = {
  info: AppInfo;
  settings: SettingsRecord;
  again: boolean;
  done: (workspace: Workspace | undefined) => void;
};

// The settings record of the window, kept current and handed to the appliers.
function useSettingsRecord(kind: WindowKind) {
  const [record, setRecord] = useState<SettingsRecord | null>(null);
  useEffect(() => onSettingChanged((change) => setRecord((r) => withSetting(r ?? {}, change))), []);
  useEffect(() => {
    if (record) applySettingsRecord(record, kind);
  }, [record, kind]);
  return [record, setRecord] as const;
}

function MainShell() {
  const { t } = useTranslation("shell");
  const feedback = useFeedback();
  const [workspaces, setWorkspaces] = useState<Workspace[] | null>(null);
  const [record, setRecord] = useSettingsRecord("main");
  const settingsRef = useRef<SettingsRecord>({});
  settingsRef.current = record ?? {};
  const [route, setRoute] = useState<Route>(currentRoute);
  const started = useRef(false);
  const [settingsOpen, setSettingsOpen] = useState<{ section?: "stylus" } | null>(null);
  const [whatsNew, setWhatsNew] = useState<Release[] | null>(null);
  const [onboarding, setOnboarding] = useState<Onboarding | null>(null);
  // A new key remounts the main view after the assistant ran again.
  const [viewKey, setViewKey] = useState(0);

  const go = (place: StartRoute) => {
    navigateStartRoute(place);
    setRoute(readStartRoute());
  };

  const runSetupAgain = async () => {
    setSettingsOpen(null);
    let settings: SettingsRecord;
    let info: AppInfo;
    try {
      [settings, info] = await Promise.all([loadSettings(), appInfo()]);
    } catch (failure) {
      feedback.report(t("errors.loadSettings"), failure);
      return;
    }
    setOnboarding({
      info,
      settings,
      again: true,
      done: (workspace) => {
        setOnboarding(null);
        if (!workspace) return;
        go({ workspaceId: workspace.id });
        setViewKey((k) => k + 1);
        announcePagesChanged(workspace.id);
        loadSettings().then(setRecord, (failure) => feedback.report(t("errors.loadSettings"), failure));
      },
    });
  };

  // The sidebar, the rail and page windows (through main) ask for the dialog.
  useEffect(
    () =>
      onWindowEvent<{ section?: string } | null>("open-settings", (detail) =>
        setSettingsOpen({ section: detail?.section === "stylus" ? "stylus" : undefined }),
      ),
    [],
  );

  useEffect(() => installTestHooks(feedback), [feedback]);
  useEffect(() => relayPagesChanged(), []);
  useEffect(() => {
    const follow = () => setRoute(currentRoute());
    window.addEventListener("hashchange", follow);
    return () => window.removeEventListener("hashchange", follow);
  }, []);
  useEffect(() => {
    if (workspaces) rememberPlace(route);
  }, [route.workspaceId, route.pageId, workspaces !== null]); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => {
    if (started.current) return;
    started.current = true;
    void runMainStart({
      route: readStartRoute,
      navigate: go,
      report: feedback.report,
      notify: feedback.notify,
      choose: feedback.choose,
      loaded: (list, settings) => {
        setWorkspaces(list);
        setRecord(settings);
      },
      showOnboarding: (info, settings) =>
        new Promise((resolve) =>
          setOnboarding({
            info: info as AppInfo,
            settings,
            again: false,
            done: (workspace) => {
              setOnboarding(null);
              resolve(workspace?.id);
            },
          }),
        ),
      showWhatsNew: (list) => setWhatsNew(list),
    }).then(() => setWorkspaces((list) => list ?? []));
  }, [feedback, setRecord]);

  return (
    <>
      <AudioHost />
      <MainShellView
        key={viewKey}
        workspaces={workspaces}
        route={route}
        takeRoute={setRoute}
        settings={() => settingsRef.current}
        feedback={feedback}
      />
      <DataFolderTestMount />
      <ExportHost />
      <SettingsHost
        open={settingsOpen !== null}
        section={settingsOpen?.section}
        onClose={() => setSettingsOpen(null)}
        onChanged={setRecord}
        onOpenWhatsNew={() => setWhatsNew(releases.slice(0, 1))}
        onRunSetupAgain={() => void runSetupAgain()}
      />
      {onboarding && (
        <SetupAssistant
          workspaces={workspaces ?? []}
          info={onboarding.info}
          settings={onboarding.settings}
          again={onboarding.again}
          onDone={onboarding.done}
        />
      )}
      {whatsNew && <WhatsNewDialog entries={whatsNew} onClose={() => setWhatsNew(null)} />}
    </>
  );
}

function PageWindow() {
  const feedback = useFeedback();
  const [, setRecord] = useSettingsRecord("page");
  useEffect(() => installTestHooks(feedback), [feedback]);
  useEffect(() => relayPagesChanged(), []);
  useEffect(() => {
    loadSettings().then(
      (settings) => {
        setRecord(settings);
        applyTheme(settings[THEME_KEY]);
        applyLanguage(settings.language).catch(() => {});
      },
      () => {},
    );
  }, [setRecord]);
  return (
    <div data-page-window-root="">
      <AudioHost />
      <PageWindowView />
      <ExportHost />
    </div>
  );
}

function InkTestWindow({ kind, pageId }: { kind: WindowKind; pageId: string }) {
  const feedback = useFeedback();
  const [, setRecord] = useSettingsRecord(kind);
  useEffect(() => installTestHooks(feedback), [feedback]);
  useEffect(() => {
    loadSettings().then(
      (settings) => {
        setRecord(settings);
        applyTheme(settings[THEME_KEY]);
      },
      () => {},
    );
  }, [setRecord]);
  return <InkTestHost pageId={pageId} />;
}

/** The body of a window of `kind`, inside its feedback. */
export function WindowBody({ kind, inkTest, findTest }: { kind: WindowKind; inkTest: string | null; findTest: boolean }) {
  const body = findTest ? (
    <FindTestHost />
  ) : inkTest !== null ? (
    <InkTestWindow kind={kind} pageId={inkTest} />
  ) : kind === "page" ? (
    <PageWindow />
  ) : (
    <MainShell />
  );
  return <FeedbackProvider>{body}</FeedbackProvider>;
}
