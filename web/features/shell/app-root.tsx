"use client";

import { useEffect, useRef, useState } from "react";
import { I18nextProvider, useTranslation } from "react-i18next";
import { mergeBlockLists } from "@/features/editor/document/merge";
import { mathBenchHooks } from "@/features/editor/math/bench-hooks";
import { pageViewBench } from "@/features/editor/page-view/bench-hooks";
import { registerInkSettingAppliers } from "@/features/ink/setting-appliers";
import { AudioHost } from "@/features/audio/audio-host";
import { ExportHost } from "@/features/export/export-host";
import { exportTestHooks } from "@/features/export/test-hooks";
import { FindTestHost, isFindTestRoute } from "@/features/find/test-host";
import { InkTestHost, inkTestPage } from "@/features/ink/test-host";
import { FeedbackProvider, type Feedback, useFeedback } from "@/features/feedback/feedback";
import { DataFolderTestMount } from "@/features/settings/data-folder-test-mount";
import { SettingsDialog } from "@/features/settings/settings-dialog";
import { onWindowEvent, relayPagesChanged } from "@/lib/app-events";
import { applyLanguage, i18n } from "@/lib/i18n";
import { invokeCommand } from "@/lib/invoke";
import { flushPendingWrites, registerFlusher, trackWrite } from "@/lib/pending-writes";
import { applySettingsRecord } from "@/lib/setting-appliers";
import { loadSettings, onSettingChanged, saveSetting, type SettingsRecord, withSetting } from "@/lib/settings";
import { shellBridge } from "@/lib/shell-bridge";
import { applyTheme, setThemePreference, THEME_KEY } from "@/lib/theme";
import { CloseGuard } from "./close-guard";
import { rememberPlace, runMainStart, type Workspace } from "./main-start";
import { MainShellView } from "./main-shell";
import { currentRoute, type Route } from "./navigation";
import { PageWindowView } from "./page-window";
import { type Release, releases } from "./releases";
import { navigateStartRoute, readStartRoute } from "./start-route";
import { WhatsNewDialog } from "./whats-new-dialog";

registerInkSettingAppliers();

export type WindowKind = "main" | "page";

export function windowKind(search: string = typeof window === "undefined" ? "" : window.location.search): WindowKind {
  try {
    return new URLSearchParams(search).get("window") === "page" ? "page" : "main";
  } catch {
    return "main";
  }
}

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
    mergeBlockLists,
    mathBench: mathBenchHooks,
    pageViewBench,
    ...exportTestHooks,
  };
}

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
      navigate: (place) => {
        navigateStartRoute(place);
        setRoute(readStartRoute());
      },
      report: feedback.report,
      notify: feedback.notify,
      choose: feedback.choose,
      loaded: (list, settings) => {
        setWorkspaces(list);
        setRecord(settings);
      },
      // The setup assistant fills this.
      showOnboarding: async () => undefined,
      showWhatsNew: (list) => setWhatsNew(list),
    }).then(() => setWorkspaces((list) => list ?? []));
  }, [feedback, setRecord]);

  return (
    <>
      <AudioHost />
      <MainShellView
        workspaces={workspaces}
        route={route}
        takeRoute={setRoute}
        settings={() => settingsRef.current}
        feedback={feedback}
      />
      <DataFolderTestMount />
      <ExportHost />
      <SettingsDialog
        open={settingsOpen !== null}
        section={settingsOpen?.section}
        onClose={() => setSettingsOpen(null)}
        onChanged={setRecord}
        onOpenWhatsNew={() => setWhatsNew(releases.slice(0, 1))}
      />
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

// The ink test host's page, followed through the address; only for a test build's bridge.
function useInkTestPage(): string | null {
  const allowed = !!shellBridge()?.testHooks;
  const [page, setPage] = useState(() => (allowed ? inkTestPage() : null));
  useEffect(() => {
    if (!allowed) return;
    const follow = () => setPage(inkTestPage());
    window.addEventListener("hashchange", follow);
    return () => window.removeEventListener("hashchange", follow);
  }, [allowed]);
  return page;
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

/** The root of every window. */
export function AppRoot() {
  const [kind] = useState(windowKind);
  const inkTest = useInkTestPage();
  const [findTest] = useState(() => !!shellBridge()?.testHooks && isFindTestRoute());
  const body = findTest ? (
    <FindTestHost />
  ) : inkTest !== null ? (
    <InkTestWindow kind={kind} pageId={inkTest} />
  ) : kind === "page" ? (
    <PageWindow />
  ) : (
    <MainShell />
  );
  return (
    <I18nextProvider i18n={i18n}>
      <div data-app-root="mounted" data-window-kind={kind}>
        <CloseGuard>
          <FeedbackProvider>{body}</FeedbackProvider>
        </CloseGuard>
      </div>
    </I18nextProvider>
  );
}
