"use client";

import {
  ArrowLeftRightIcon,
  BookOpenIcon,
  BriefcaseBusinessIcon,
  BugIcon,
  CalendarDaysIcon,
  CheckIcon,
  ChevronDownIcon,
  ChevronRightIcon,
  ExternalLinkIcon,
  FileDownIcon,
  FilePlusIcon,
  FolderPlusIcon,
  HelpCircleIcon,
  HistoryIcon,
  HouseIcon,
  LayoutDashboardIcon,
  LayoutTemplateIcon,
  MaximizeIcon,
  MoreHorizontalIcon,
  PanelLeftCloseIcon,
  PanelLeftOpenIcon,
  PenLineIcon,
  SearchIcon,
  SettingsIcon,
  StarIcon,
  Trash2Icon,
  UserRoundIcon,
  XIcon,
} from "lucide-react";
import { Fragment, type ReactNode, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "@/components/ui/button";
import { Dialog, DialogContent, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuSeparator,
  DropdownMenuShortcut,
  DropdownMenuTrigger,
} from "@/components/ui/dropdown-menu";
import {
  SidebarContent,
  SidebarFooter,
  SidebarGroup,
  SidebarGroupContent,
  SidebarHeader,
  SidebarMenu,
  SidebarMenuItem,
} from "@/components/ui/sidebar";
import { BugReportHost } from "@/lib/feedback/bug-report-dialog";
import type { Feedback } from "@/lib/feedback/feedback";
import { drawModePages, titleToSelect } from "@/features/editor/page-open";
import type { StudyTab } from "@/features/study/hub-tabs";
import { CollectionsSection } from "@/features/collections/collections-section";
import { MyTemplatesSection } from "@/features/templates/my-templates-section";
import { TemplatesHost } from "@/features/templates/templates-host";
import { TrashHost } from "@/features/trash/trash-dialog";
import { listenAppEvent, emitWindowEvent } from "@/lib/app-events";
import { invokeCommand } from "@/lib/invoke";
import { type PageRecord, recentPages } from "@/lib/pages";
import type { SettingsRecord } from "@/lib/settings";
import { lazyView, preloadLazyViewsWhenIdle } from "@/lib/lazy-view";
import { isInsideShell, shellInvoke } from "@/lib/shell-bridge";
import { cn } from "@/lib/utils";
import type { Workspace } from "./main-start";
import {
  dividerRatio,
  listPageWindows,
  navigate,
  openPageWindow,
  pageViewKind,
  PaneContext,
  type Route,
  visibleSidePage,
} from "@/lib/navigation";
import { useFullScreenMode } from "./full-screen";
import { DataFolderNotice } from "./data-folder-notice";
import { ShellImports } from "./file-drop/use-shell-imports";
import { CommandPalette } from "./palette";
import { PageTree, PageTypeIcon } from "./page-tree";
import { type ShellActions, useShellActions } from "./shell-actions";
import { TitleBar } from "./title-bar";
import { UpdateNotice } from "./update-notice";
import { useShellPages } from "./use-shell-pages";
import { useSidebarLayout } from "./use-sidebar-layout";
import { WorkspaceIcon, workspaceDisplayName } from "./workspaces";

export type { StudyTab };

// The views of the main area, each loaded when it is first shown.
const TextPageView = lazyView(() => import("@/features/editor/text-page-view").then((m) => m.TextPageView));
const PdfPage = lazyView(() => import("@/features/pdf/pdf-page").then((m) => m.PdfPage));
const StudyHub = lazyView(() => import("@/features/study/hub").then((m) => m.StudyHub));

// The sidebar and the rail list three tabs; the tags tab opens from the dashboard.
const STUDY_TABS = [
  ["today", LayoutDashboardIcon],
  ["planning", CalendarDaysIcon],
  ["subjects", BookOpenIcon],
] as const;

function isMac(): boolean {
  return typeof navigator !== "undefined" && /mac/i.test(navigator.platform || "");
}

export function shortcutLabel(keys: string[]): string {
  return keys.map((k) => (k === "Ctrl" && isMac() ? "Command" : k)).join("+");
}

/** A clicked reminder notification's target, as the native side stored it. */
export type ReminderTarget = { kind: string; workspaceId?: string | null; [key: string]: unknown };
export type ReminderRequest = { id: number; target: ReminderTarget & { workspaceId: string } };

/**
 * Where a reminder opens: its own workspace when that is known, else the first
 * study workspace; an item opens the planning, anything else the dashboard.
 */
export function reminderPlace(target: ReminderTarget, workspaces: readonly Workspace[]): { workspaceId: string; tab: StudyTab } | null {
  const own = target.workspaceId ? workspaces.find((w) => w.id === target.workspaceId) : undefined;
  const workspace = own ?? workspaces.find((w) => w.kind === "study");
  if (!workspace) return null;
  return { workspaceId: workspace.id, tab: target.kind === "item" ? "planning" : "today" };
}

export type MainShellProps = {
  workspaces: Workspace[] | null;
  route: Route;
  takeRoute: (route: Route) => void;
  settings: () => SettingsRecord;
  feedback: Feedback;
};

export function MainShellView({ workspaces, route, takeRoute, settings, feedback }: MainShellProps) {
  const { t } = useTranslation("shell");
  const layout = useSidebarLayout();
  const go = useCallback((r: Route, replace = false) => navigate(r, replace, takeRoute), [takeRoute]);
  const actions = useShellActions();
  const actionsRef = useRef(actions);
  actionsRef.current = actions;
  const shell = useShellPages({
    route,
    feedback,
    settings,
    navigate: (r) => go(r),
    importPdf: (target) => actionsRef.current.importPdf?.(target),
    // The page view takes these once, when the new page opens.
    focusTitle: (id) => {
      titleToSelect.pageId = id;
    },
    openInDrawMode: (id) => drawModePages.add(id),
  });
  const { pages } = shell;
  const [studyTab, setStudyTab] = useState<StudyTab>("today");
  const [paletteOpen, setPaletteOpen] = useState(false);
  const [detached, setDetached] = useState<Set<string>>(new Set());
  const mode = useFullScreenMode();
  const { fullScreen } = mode;
  const [exportPageId, setExportPageId] = useState<string | null>(null);
  const [shortcutsOpen, setShortcutsOpen] = useState(false);
  const [ratio, setRatio] = useState(0.5);
  const [activePane, setActivePane] = useState<"main" | "side">("main");

  // The start benchmark's mark: the shell is on screen.
  useLayoutEffect(() => {
    performance.mark("qv:shell");
  }, []);
  const workspace = workspaces?.find((w) => w.id === route.workspaceId);
  const mainPage = route.pageId ? pages.find((p) => p.id === route.pageId) : undefined;
  const sidePage = visibleSidePage(pages, shell.sideId, route.pageId);
  const shownPage = sidePage && activePane === "side" ? sidePage : mainPage;

  // A workspace opens on the dashboard, unless a reminder asked for a tab.
  const pendingTab = useRef<StudyTab | null>(null);
  useEffect(() => {
    setStudyTab(pendingTab.current ?? "today");
    pendingTab.current = null;
  }, [route.workspaceId]);
  useEffect(() => {
    layout.closeOverlay();
  }, [route.workspaceId, route.pageId, studyTab]); // eslint-disable-line react-hooks/exhaustive-deps
  // Opening the side page in the main pane ends the split.
  useEffect(() => {
    if (route.pageId && shell.sideId === route.pageId) shell.setSideId(null);
  }, [route.pageId]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => setActivePane(sidePage ? "side" : "main"), [sidePage?.id]); // eslint-disable-line react-hooks/exhaustive-deps
  // The export dialog belongs to the page it was opened for.
  useEffect(() => setExportPageId(null), [route.pageId, sidePage?.id]);

  useEffect(() => {
    if (!isInsideShell()) return;
    listPageWindows().then(
      (ids) => setDetached(new Set(ids)),
      (failure) => feedback.report(t("errors.listWindows"), failure),
    );
    return listenAppEvent<unknown>("quorvane://page-windows", (ids) => {
      if (Array.isArray(ids)) setDetached(new Set(ids.filter((i): i is string => typeof i === "string")));
    });
  }, [feedback, t]);

  useEffect(
    () =>
      listenAppEvent<Route>(
        "quorvane://open-in-main",
        (r) => {
          if (!r || typeof r !== "object") return;
          shellInvoke("plugin:window|set_focus", {}).catch(() => {});
          go({ workspaceId: r.workspaceId, pageId: r.pageId, taskLinkId: r.taskLinkId });
          if (r.pageId && r.taskLinkId) emitWindowEvent("open-task-document", { pageId: r.pageId, linkId: r.taskLinkId });
        },
        "main",
      ),
    [go],
  );

  useEffect(
    () =>
      listenAppEvent<{ section?: string } | null>(
        "quorvane://open-settings-in-main",
        (d) => {
          shellInvoke("plugin:window|set_focus", {}).catch(() => {});
          emitWindowEvent("open-settings", { section: d && typeof d.section === "string" ? d.section : undefined });
        },
        "main",
      ),
    [],
  );

  const [reminder, setReminder] = useState<ReminderRequest | null>(null);
  const reminderCount = useRef(0);
  const reminderSeams = useRef({ workspaces, go, feedback, t });
  reminderSeams.current = { workspaces, go, feedback, t };
  const loaded = workspaces !== null;
  // Once the first screen has its data, the other views load while the
  // window is idle.
  useEffect(() => {
    if (loaded) return preloadLazyViewsWhenIdle();
  }, [loaded]);
  useEffect(() => {
    if (!loaded || !isInsideShell()) return;
    // `clicked`: a notification was clicked just now, so a failure is the
    // user's to see; the look at start finds nothing most of the time.
    const take = (clicked: boolean) => {
      invokeCommand<ReminderTarget | null>("take_reminder_open", {}).then(
        (target) => {
          if (!target || typeof target !== "object" || typeof target.kind !== "string") return;
          const place = reminderPlace(target, reminderSeams.current.workspaces ?? []);
          if (!place) return;
          pendingTab.current = place.tab;
          setStudyTab(place.tab);
          reminderSeams.current.go({ workspaceId: place.workspaceId });
          setReminder({ id: ++reminderCount.current, target: { ...target, workspaceId: place.workspaceId } });
        },
        (failure) => {
          const { feedback: f, t: tr } = reminderSeams.current;
          if (clicked) f.report(tr("errors.openReminder"), failure);
          else console.warn("take_reminder_open at start failed", failure);
        },
      );
    };
    take(false);
    return listenAppEvent("reminder-open", () => take(true), "main");
  }, [loaded]);

  const openWorkspace = (id: string) => {
    setStudyTab("today");
    go({ workspaceId: id });
  };
  const openPage = (page: { id: string; workspaceId: string }) => go({ workspaceId: page.workspaceId, pageId: page.id });
  const openBeside = (page: PageRecord) => {
    layout.closeOverlay();
    if (page.pageType === "folder" || page.id === route.pageId) return;
    if (route.pageId) shell.setSideId(page.id);
    else openPage(page);
  };
  const openWindow = (page: PageRecord) => {
    if (page.pageType === "folder") return;
    layout.closeOverlay();
    openPageWindow(page.id).catch((failure) => feedback.report(t("errors.openWindow"), failure));
  };
  const swap = () => {
    if (!sidePage) return;
    const former = mainPage && mainPage.pageType !== "folder" ? mainPage.id : null;
    go({ workspaceId: sidePage.workspaceId, pageId: sidePage.id });
    shell.setSideId(former);
  };

  const openExport = (page: PageRecord) => {
    if (page.pageType !== "folder" && actionsRef.current.ExportDialog) setExportPageId(page.id);
  };
  const importInto = (name: "importPdf" | "importPage") => {
    const run = actions[name];
    const ws = route.workspaceId;
    if (!run || !ws) return undefined;
    return (parentId: string | null) => {
      layout.closeOverlay();
      run({ workspaceId: ws, parentId });
    };
  };

  const keyState = useRef({ shownPage, openWindow, openExport, create: shell.create, toggle: layout.toggle });
  keyState.current = { shownPage, openWindow, openExport, create: shell.create, toggle: layout.toggle };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const mod = e.ctrlKey || e.metaKey;
      const key = e.key.toLowerCase();
      const k = keyState.current;
      if (mod && !e.shiftKey && (key === "k" || key === "p")) {
        e.preventDefault();
        setPaletteOpen(true);
      } else if (mod && key === "n") {
        e.preventDefault();
        if (e.shiftKey) {
          if (k.shownPage) k.openWindow(k.shownPage);
        } else void k.create("markdown");
      } else if (mod && e.shiftKey && key === "e") {
        e.preventDefault();
        if (k.shownPage) k.openExport(k.shownPage);
      } else if (mod && e.key === "\\") {
        e.preventDefault();
        k.toggle();
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);

  // The overlay sidebar closes when the user goes somewhere from it.
  const fromSidebar = (run: () => void) => () => {
    layout.closeOverlay();
    run();
  };
  const favourites = useMemo(() => pages.filter((p) => p.isFavorite), [pages]);
  const exportPage = exportPageId ? pages.find((p) => p.id === exportPageId && p.pageType !== "folder") : undefined;
  const study = workspace?.kind === "study";

  const sidebar = (overlay: boolean) => (
    <aside
      data-sidebar-expanded=""
      data-sidebar-overlay={overlay ? "" : undefined}
      style={{ width: overlay ? layout.width : "var(--sidebar-width, 248px)" }}
      className={cn(
        "flex h-full shrink-0 flex-col border-r border-sidebar-border bg-sidebar text-sidebar-foreground",
        overlay && "fixed top-8 bottom-0 left-0 z-40 h-auto shadow-xl",
      )}
    >
      <SidebarHeader className="flex-row items-center">
        <DropdownMenu>
          <DropdownMenuTrigger
            data-workspace-switcher=""
            title={t("sidebar.switchSpace")}
            className="flex min-w-0 flex-1 items-center gap-2 rounded-md px-2 py-1.5 text-sm font-medium hover:bg-sidebar-accent"
          >
            <WorkspaceIcon workspace={workspace} className="size-4 shrink-0" />
            <span className="truncate" data-workspace-title="">
              {workspace ? workspaceDisplayName(workspace, t) : "Quorvane"}
            </span>
            <ChevronDownIcon className="ml-auto size-3.5 shrink-0 opacity-60" />
          </DropdownMenuTrigger>
          <DropdownMenuContent>
            {(workspaces ?? []).map((w) => (
              <DropdownMenuItem key={w.id} data-workspace-choice={w.id} onClick={() => openWorkspace(w.id)}>
                <WorkspaceIcon workspace={w} />
                <span className="flex-1">{workspaceDisplayName(w, t)}</span>
                {w.id === route.workspaceId && <CheckIcon />}
              </DropdownMenuItem>
            ))}
          </DropdownMenuContent>
        </DropdownMenu>
        <Button variant="ghost" size="icon-sm" aria-label={t("sidebar.collapseShortcut")} title={t("sidebar.collapseShortcut")} onClick={layout.toggle}>
          <PanelLeftCloseIcon />
        </Button>
      </SidebarHeader>
      <SidebarContent key={route.workspaceId ?? ""}>
        <SidebarGroup>
          <SidebarMenu>
            <SideCommand icon={<SearchIcon />} label={t("sidebar.search")} hint={shortcutLabel(["Ctrl", "K"])} onClick={fromSidebar(() => setPaletteOpen(true))} />
            <SideCommand icon={<SettingsIcon />} label={t("sidebar.settings")} onClick={fromSidebar(() => emitWindowEvent("open-settings", {}))} />
            <SideCommand icon={<Trash2Icon />} label={t("sidebar.trash")} onClick={fromSidebar(() => emitWindowEvent("open-trash", {}))} />
            <SideCommand icon={<BugIcon />} label={t("sidebar.reportBug")} onClick={fromSidebar(() => emitWindowEvent("open-bug-report", {}))} />
          </SidebarMenu>
        </SidebarGroup>
        {study && (
          <SidebarGroup>
            <SidebarMenu>
              {STUDY_TABS.map(([tab, Icon]) => (
                <SideCommand
                  key={tab}
                  icon={<Icon />}
                  label={t(tab === "today" ? "sidebar.dashboard" : `sidebar.${tab}`)}
                  active={studyTab === tab && !route.pageId}
                  onClick={() => {
                    setStudyTab(tab);
                    if (route.workspaceId) go({ workspaceId: route.workspaceId });
                  }}
                />
              ))}
            </SidebarMenu>
          </SidebarGroup>
        )}
        {favourites.length > 0 && (
          <SidebarGroup data-favourites="">
            <h3 className="px-2 pb-1 text-xs font-medium text-muted-foreground">{t("sidebar.favourites")}</h3>
            <SidebarMenu>
              {favourites.map((p) => (
                <SidebarMenuItem key={p.id}>
                  <button
                    type="button"
                    data-favourite-row={p.id}
                    onClick={(e) => ((e.ctrlKey || e.metaKey) && p.pageType !== "folder" ? openBeside(p) : openPage(p))}
                    className="flex h-7 w-full items-center gap-2 rounded-md px-2 text-sm hover:bg-sidebar-accent"
                  >
                    {p.icon ? <span>{p.icon}</span> : <StarIcon className="size-3.5 text-warning" />}
                    <span className="truncate">{p.title || t("untitled")}</span>
                  </button>
                </SidebarMenuItem>
              ))}
            </SidebarMenu>
          </SidebarGroup>
        )}
        <SidebarGroup className="min-h-48 flex-1">
          <div className="group/pages flex items-center">
            <button
              type="button"
              title={t("sidebar.spaceHome")}
              onClick={() => route.workspaceId && go({ workspaceId: route.workspaceId })}
              className="flex-1 px-2 pb-1 text-left text-xs font-medium text-muted-foreground hover:text-foreground"
            >
              {t("sidebar.pages")}
            </button>
            <Button
              variant="ghost"
              size="icon-xs"
              data-new-page=""
              aria-label={t("sidebar.newPage")}
              title={`${t("sidebar.newPage")} (${shortcutLabel(["Ctrl", "N"])})`}
              onClick={() => void shell.create("markdown")}
            >
              <FilePlusIcon />
            </Button>
            {actions.TemplatePicker && (
              <actions.TemplatePicker
                trigger={
                  <Button variant="ghost" size="icon-xs" data-template-picker="" aria-label={t("templates.fromTemplate")}>
                    <LayoutTemplateIcon />
                  </Button>
                }
                onBlank={() => void shell.create("markdown")}
                onPick={(choice) => void shell.createFromTemplate(choice)}
              />
            )}
            <Button variant="ghost" size="icon-xs" data-new-folder="" aria-label={t("sidebar.newFolder")} title={t("sidebar.newFolder")} onClick={() => void shell.create("folder")}>
              <FolderPlusIcon />
            </Button>
          </div>
          <SidebarGroupContent className="flex min-h-0 flex-1 flex-col">
            <PageTree
              pages={pages}
              activeId={route.pageId}
              sideId={sidePage?.id ?? null}
              renamingId={shell.renamingId}
              detached={detached}
              onOpen={openPage}
              onOpenBeside={openBeside}
              onOpenWindow={openWindow}
              onStartRename={(p) => shell.setRenamingId(p.id)}
              onRename={shell.rename}
              onMove={(p, parent) => void shell.move(p, parent)}
              onDelete={(p) => void shell.trash(p)}
              onCreate={(type, drawing, parentId) => void shell.create(type, { drawing, parentId })}
              onToggleFavourite={(p) => void shell.toggleFavourite(p)}
              onImportPdf={importInto("importPdf")}
              onImportPage={importInto("importPage")}
              onSaveAsTemplate={actions.saveAsTemplate}
            />
          </SidebarGroupContent>
        </SidebarGroup>
      </SidebarContent>
      <SidebarFooter className="grid grid-cols-4 gap-1">
        <FooterButton icon={<FilePlusIcon />} label={t("sidebar.footer.page")} onClick={() => void shell.create("markdown")} />
        <FooterButton icon={<PenLineIcon />} label={t("sidebar.footer.draw")} onClick={() => void shell.create("markdown", { drawing: true })} />
        <FooterButton icon={<PageTypeIcon type="pdf" />} label={t("sidebar.footer.pdf")} disabled={!actions.importPdf} onClick={() => void shell.create("pdf")} />
        <FooterButton icon={<FolderPlusIcon />} label={t("sidebar.footer.folder")} onClick={() => void shell.create("folder")} />
      </SidebarFooter>
    </aside>
  );

  const rail = (
    <nav data-sidebar-rail="" className="flex w-12 shrink-0 flex-col items-center gap-1 border-r border-sidebar-border bg-sidebar py-2">
      <RailButton label={t("sidebar.expand")} onClick={layout.toggle} icon={<PanelLeftOpenIcon />} />
      <RailButton label={t("sidebar.search")} onClick={() => setPaletteOpen(true)} icon={<SearchIcon />} />
      <RailButton label={t("sidebar.settings")} onClick={() => emitWindowEvent("open-settings", {})} icon={<SettingsIcon />} />
      <RailButton label={t("sidebar.trash")} onClick={() => emitWindowEvent("open-trash", {})} icon={<Trash2Icon />} />
      <RailButton label={t("sidebar.reportBug")} onClick={() => emitWindowEvent("open-bug-report", {})} icon={<BugIcon />} />
      {workspace && (
        <RailButton
          label={t("sidebar.dashboard")}
          active={study ? studyTab === "today" && !route.pageId : !route.pageId}
          onClick={() => (study ? setStudyTab("today") : go({ workspaceId: workspace.id }))}
          icon={<LayoutDashboardIcon />}
        />
      )}
      {workspace &&
        study &&
        STUDY_TABS.slice(1).map(([tab, Icon]) => (
          <RailButton
            key={tab}
            label={t(`sidebar.${tab}`)}
            active={studyTab === tab && !route.pageId}
            onClick={() => {
              setStudyTab(tab);
              go({ workspaceId: workspace.id });
            }}
            icon={<Icon />}
          />
        ))}
    </nav>
  );

  const showRail = layout.narrow || layout.collapsed;

  return (
    <div data-main-shell="" className="flex h-screen flex-col overflow-hidden bg-background text-foreground">
      {!fullScreen && <TitleBar />}
      <div className="flex min-h-0 flex-1">
        {!fullScreen && (showRail ? rail : sidebar(false))}
        {!fullScreen && !showRail && (
          <div
            role="separator"
            aria-orientation="vertical"
            aria-label={t("resizeSidebar.label")}
            title={t("resizeSidebar.hint")}
            data-sidebar-resize=""
            onPointerDown={(e) => {
              e.currentTarget.setPointerCapture?.(e.pointerId);
              layout.resizeStart(e.clientX);
              document.body.style.cursor = "col-resize";
              document.body.style.userSelect = "none";
            }}
            onPointerMove={(e) => layout.resizeMove(e.clientX)}
            onPointerUp={() => {
              layout.resizeEnd();
              document.body.style.cursor = "";
              document.body.style.userSelect = "";
            }}
            onPointerCancel={() => layout.resizeEnd()}
            onDoubleClick={layout.resetWidth}
            className="w-1 shrink-0 cursor-col-resize hover:bg-primary/40"
          />
        )}
        {layout.overlayOpen && layout.narrow && (
          <>
            <button type="button" aria-label={t("closeSidebar")} className="fixed inset-0 top-8 z-30 bg-black/40" onClick={layout.closeOverlay} />
            {sidebar(true)}
          </>
        )}
        <div className="flex min-w-0 flex-1 flex-col">
          {!fullScreen && (
            <TopBar
              workspace={workspace}
              page={mainPage}
              pages={pages}
              onHome={() => route.workspaceId && go({ workspaceId: route.workspaceId })}
              onOpen={openPage}
              onSearch={() => setPaletteOpen(true)}
              onFavourite={(p) => void shell.toggleFavourite(p)}
              onTrash={(p) => void shell.trash(p)}
              onOpenWindow={openWindow}
              onExport={openExport}
              onFullScreen={mode.toggle}
              onShortcuts={() => setShortcutsOpen(true)}
              actions={actions}
            />
          )}
          <SplitView
            ratio={ratio}
            setRatio={setRatio}
            activePane={activePane}
            setActivePane={setActivePane}
            main={
              <MainView
                workspaces={workspaces}
                workspace={workspace}
                page={mainPage}
                route={route}
                pages={pages}
                studyTab={studyTab}
                onStudyTabChange={setStudyTab}
                onOpen={openPage}
                onCreate={(d) => void shell.create("markdown", { drawing: d })}
                onImportPdf={importInto("importPdf")}
                onImportPage={importInto("importPage")}
                reminder={reminder}
                onReminderOpened={(id) => setReminder((r) => (r?.id === id ? null : r))}
              />
            }
            side={sidePage}
            fullScreen={fullScreen}
            onSwap={swap}
            onPopOut={() => sidePage && openWindow(sidePage)}
            onClose={() => shell.setSideId(null)}
          />
        </div>
      </div>
      <BugReportHost />
      <UpdateNotice feedback={feedback} />
      <DataFolderNotice />
      <TrashHost feedback={feedback} />
      <TemplatesHost />
      <ShellImports workspaceId={route.workspaceId} pages={pages} feedback={feedback} navigate={go} />
      <CommandPalette
        open={paletteOpen}
        onClose={() => setPaletteOpen(false)}
        workspaceId={route.workspaceId}
        workspaces={workspaces ?? []}
        pages={pages}
        openWorkspace={openWorkspace}
        openPage={openPage}
        feedback={feedback}
      />
      {exportPage && actions.ExportDialog && <actions.ExportDialog page={exportPage} onClose={() => setExportPageId(null)} />}
      <Dialog open={shortcutsOpen && !!actions.ShortcutList} onOpenChange={setShortcutsOpen}>
        <DialogContent data-shortcuts-dialog="" className="max-w-2xl">
          <DialogHeader>
            <DialogTitle>{t("help.shortcuts")}</DialogTitle>
          </DialogHeader>
          {actions.ShortcutList && <actions.ShortcutList />}
        </DialogContent>
      </Dialog>
    </div>
  );
}

function SideCommand({ icon, label, hint, active, onClick }: { icon: ReactNode; label: string; hint?: string; active?: boolean; onClick: () => void }) {
  return (
    <SidebarMenuItem>
      <button
        type="button"
        aria-current={active ? "page" : undefined}
        onClick={onClick}
        className={cn("flex h-7 w-full items-center gap-2 rounded-md px-2 text-sm hover:bg-sidebar-accent [&_svg]:size-4", active && "bg-sidebar-accent font-medium")}
      >
        {icon}
        <span className="flex-1 truncate text-left">{label}</span>
        {hint && <kbd className="text-[10px] text-muted-foreground">{hint}</kbd>}
      </button>
    </SidebarMenuItem>
  );
}

function FooterButton({ icon, label, disabled, onClick }: { icon: ReactNode; label: string; disabled?: boolean; onClick: () => void }) {
  return (
    <button
      type="button"
      disabled={disabled}
      onClick={onClick}
      className="flex flex-col items-center gap-0.5 rounded-md py-1 text-[10px] text-muted-foreground hover:bg-sidebar-accent hover:text-foreground disabled:pointer-events-none disabled:opacity-50 [&_svg]:size-4"
    >
      {icon}
      {label}
    </button>
  );
}

function RailButton({ icon, label, active, onClick }: { icon: ReactNode; label: string; active?: boolean; onClick: () => void }) {
  return (
    <Button variant="ghost" size="icon-sm" aria-label={label} title={label} aria-current={active ? "page" : undefined} onClick={onClick} className={cn(active && "bg-sidebar-accent")}>
      {icon}
    </Button>
  );
}

/** The open page's ancestors from the root down; a missing parent ends the chain. */
export function ancestorsOf(page: PageRecord, pages: readonly PageRecord[]): PageRecord[] {
  const byId = new Map(pages.map((p) => [p.id, p]));
  const chain: PageRecord[] = [];
  const seen = new Set<string>([page.id]);
  let parent = page.parentId ? byId.get(page.parentId) : undefined;
  while (parent && !seen.has(parent.id)) {
    chain.unshift(parent);
    seen.add(parent.id);
    parent = parent.parentId ? byId.get(parent.parentId) : undefined;
  }
  return chain;
}

/** Which entries the top bar's "More" menu offers for a page. */
export function moreMenuEntries(page: PageRecord, can: { export: boolean }): ("history" | "export" | "openWindow" | "fullScreen" | "trash" | "dates")[] {
  const text = page.pageType !== "folder";
  return [
    ...(text ? (["history"] as const) : []),
    ...(text && can.export ? (["export"] as const) : []),
    ...(text ? (["openWindow"] as const) : []),
    "fullScreen" as const,
    "trash" as const,
    ...(text ? (["dates"] as const) : []),
  ];
}

function TopBar(props: {
  workspace: Workspace | undefined;
  page: PageRecord | undefined;
  pages: readonly PageRecord[];
  onHome: () => void;
  onOpen: (p: PageRecord) => void;
  onSearch: () => void;
  onFavourite: (p: PageRecord) => void;
  onTrash: (p: PageRecord) => void;
  onOpenWindow: (p: PageRecord) => void;
  onExport: (p: PageRecord) => void;
  onFullScreen: () => void;
  onShortcuts: () => void;
  actions: Partial<ShellActions>;
}) {
  const { t } = useTranslation("shell");
  const { page, actions } = props;
  const ancestors = useMemo(() => (page ? ancestorsOf(page, props.pages) : []), [page, props.pages]);
  const { RecorderControl, PageDates } = actions;
  const more = page ? moreMenuEntries(page, { export: !!actions.ExportDialog }) : [];
  return (
    <div data-topbar="" className="flex h-11 shrink-0 items-center gap-2 border-b border-border px-3">
      <nav aria-label={t("topbar.breadcrumb")} className="flex min-w-0 flex-1 items-center gap-1 text-sm">
        <button type="button" onClick={props.onHome} className="shrink-0 rounded px-1 hover:bg-accent">
          {props.workspace ? workspaceDisplayName(props.workspace, t) : "Quorvane"}
        </button>
        {ancestors.map((a) => (
          <span key={a.id} className="flex min-w-0 items-center gap-1">
            <ChevronRightIcon className="size-3.5 shrink-0 text-muted-foreground" />
            <button type="button" onClick={() => props.onOpen(a)} className="max-w-40 truncate rounded px-1 hover:bg-accent">
              {a.title || t("untitled")}
            </button>
          </span>
        ))}
        {page && (
          <span className="flex min-w-0 items-center gap-1">
            <ChevronRightIcon className="size-3.5 shrink-0 text-muted-foreground" />
            <button type="button" data-breadcrumb-page="" onClick={() => emitWindowEvent("focus-page-title", {})} className="truncate rounded px-1 font-medium hover:bg-accent">
              {page.icon ? `${page.icon} ` : ""}
              {page.title || t("untitled")}
            </button>
          </span>
        )}
      </nav>
      {page && RecorderControl && <RecorderControl page={page} />}
      <DropdownMenu>
        <DropdownMenuTrigger data-help-menu="" aria-label={t("help.menu")} title={t("help.menu")} className="flex size-8 items-center justify-center rounded-md text-muted-foreground hover:bg-accent hover:text-foreground [&_svg]:size-4">
          <HelpCircleIcon />
        </DropdownMenuTrigger>
        <DropdownMenuContent align="end">
          <DropdownMenuItem disabled={!actions.ShortcutList} onClick={props.onShortcuts}>
            {t("help.shortcuts")}
          </DropdownMenuItem>
        </DropdownMenuContent>
      </DropdownMenu>
      <Button variant="ghost" size="sm" data-topbar-search="" onClick={props.onSearch} aria-label={t("topbar.search")}>
        <SearchIcon />
        <span className="hidden text-xs text-muted-foreground lg:inline">{shortcutLabel(["Ctrl", "K"])}</span>
      </Button>
      {page && (
        <>
          {page.pageType !== "folder" && (
            <Button variant="ghost" size="icon-sm" data-topbar-history="" aria-label={t("topbar.pageHistory")} title={t("topbar.pageHistory")} onClick={() => emitWindowEvent("open-history", { pageId: page.id })}>
              <HistoryIcon />
            </Button>
          )}
          <Button
            variant="ghost"
            size="icon-sm"
            data-favourite-toggle=""
            aria-pressed={page.isFavorite}
            aria-label={page.isFavorite ? t("topbar.removeFavourite") : t("topbar.addFavourite")}
            title={page.isFavorite ? t("topbar.removeFavourite") : t("topbar.addFavourite")}
            onClick={() => props.onFavourite(page)}
          >
            <StarIcon className={cn(page.isFavorite && "fill-warning text-warning")} />
          </Button>
          <DropdownMenu>
            <DropdownMenuTrigger data-topbar-more="" aria-label={t("topbar.more")} title={t("topbar.more")} className="flex size-8 items-center justify-center rounded-md text-muted-foreground hover:bg-accent hover:text-foreground [&_svg]:size-4">
              <MoreHorizontalIcon />
            </DropdownMenuTrigger>
            <DropdownMenuContent align="end" className="min-w-56">
              {more.map((entry) => {
                switch (entry) {
                  case "history":
                    return (
                      <DropdownMenuItem key={entry} data-more-action={entry} onClick={() => emitWindowEvent("open-history", { pageId: page.id })}>
                        <HistoryIcon />
                        {t("topbar.pageHistory")}
                      </DropdownMenuItem>
                    );
                  case "export":
                    return (
                      <DropdownMenuItem key={entry} data-more-action={entry} onClick={() => props.onExport(page)}>
                        <FileDownIcon />
                        {t("topbar.export")}
                        <DropdownMenuShortcut>{t("shortcuts.export")}</DropdownMenuShortcut>
                      </DropdownMenuItem>
                    );
                  case "openWindow":
                    return (
                      <DropdownMenuItem key={entry} data-more-action={entry} onClick={() => props.onOpenWindow(page)}>
                        <ExternalLinkIcon />
                        {t("topbar.openInWindow")}
                        <DropdownMenuShortcut>{t("shortcuts.newWindow")}</DropdownMenuShortcut>
                      </DropdownMenuItem>
                    );
                  case "fullScreen":
                    return (
                      <DropdownMenuItem key={entry} data-more-action={entry} onClick={props.onFullScreen}>
                        <MaximizeIcon />
                        {t("topbar.fullScreen")}
                        <DropdownMenuShortcut>{t("shortcuts.fullScreen")}</DropdownMenuShortcut>
                      </DropdownMenuItem>
                    );
                  case "trash":
                    return (
                      <Fragment key={entry}>
                        <DropdownMenuSeparator />
                        <DropdownMenuItem data-more-action={entry} variant="destructive" onClick={() => props.onTrash(page)}>
                          <Trash2Icon />
                          {t("topbar.moveToTrash")}
                        </DropdownMenuItem>
                      </Fragment>
                    );
                  case "dates":
                    return PageDates ? (
                      <Fragment key={entry}>
                        <DropdownMenuSeparator />
                        <PageDates page={page} />
                      </Fragment>
                    ) : null;
                }
              })}
            </DropdownMenuContent>
          </DropdownMenu>
        </>
      )}
    </div>
  );
}

/** The view of a page: a folder's hint, the PDF view or the text page view. */
export function PageBody({ page }: { page: PageRecord }) {
  const { t } = useTranslation("shell");
  switch (pageViewKind(page.pageType)) {
    case "folder":
      return <p className="m-auto p-6 text-sm text-muted-foreground">{t("folderHint", { title: page.title || t("untitled") })}</p>;
    case "pdf":
      return <PdfPage page={page} />;
    case "text":
      return <TextPageView page={page} />;
  }
}

function MainView(props: {
  workspaces: Workspace[] | null;
  workspace: Workspace | undefined;
  page: PageRecord | undefined;
  route: Route;
  pages: readonly PageRecord[];
  studyTab: StudyTab;
  onStudyTabChange: (tab: StudyTab) => void;
  onOpen: (p: PageRecord) => void;
  onCreate: (drawing: boolean) => void;
  onImportPdf?: (parentId: string | null) => void;
  onImportPage?: (parentId: string | null) => void;
  /** A reminder for the study view to open, until it says it has. */
  reminder?: ReminderRequest | null;
  onReminderOpened?: (id: number) => void;
}) {
  const { t } = useTranslation("shell");
  if (props.workspaces === null) {
    return (
      <p role="status" className="m-auto text-sm text-muted-foreground">
        {t("loadingWorkspaces")}
      </p>
    );
  }
  const { page } = props;
  if (page) return <PageBody page={page} />;
  if (props.route.pageId) return null;
  if (props.workspace?.kind === "study") {
    return (
      <StudyHub
        workspaceId={props.workspace.id}
        tab={props.studyTab}
        onTabChange={props.onStudyTabChange}
        reminder={props.reminder}
        onReminderOpened={props.onReminderOpened}
      />
    );
  }
  return (
    <WorkspaceHome
      workspace={props.workspace}
      pages={props.pages}
      onOpen={props.onOpen}
      onCreate={props.onCreate}
      onImportPdf={props.onImportPdf && (() => props.onImportPdf!(null))}
      onImportPage={props.onImportPage && (() => props.onImportPage!(null))}
    />
  );
}

export { recentPages };

/** The home's look by workspace name: its icon, eyebrow line and accent colour. */
export function homeLook(name: string | undefined): { icon: "work" | "personal" | "default"; eyebrow: string; accent: string } {
  if (name === "Work") return { icon: "work", eyebrow: "overview.eyebrow.work", accent: "var(--warning)" };
  if (name === "Personal") return { icon: "personal", eyebrow: "overview.eyebrow.personal", accent: "var(--primary)" };
  return { icon: "default", eyebrow: "overview.eyebrow.default", accent: "var(--success)" };
}

const HOME_ICONS = { work: BriefcaseBusinessIcon, personal: UserRoundIcon, default: HouseIcon };

function WorkspaceHome(props: {
  workspace: Workspace | undefined;
  pages: readonly PageRecord[];
  onOpen: (p: PageRecord) => void;
  onCreate: (drawing: boolean) => void;
  onImportPdf?: () => void;
  onImportPage?: () => void;
}) {
  const { workspace, pages, onOpen, onCreate } = props;
  const { t } = useTranslation("shell");
  const recent = useMemo(() => recentPages(pages, 6), [pages]);
  const look = homeLook(workspace?.name);
  const Icon = HOME_ICONS[look.icon];
  const cards: { kind: "emptyPage" | "drawing" | "importPdf" | "importPage"; run?: () => void }[] = [
    { kind: "emptyPage", run: () => onCreate(false) },
    { kind: "drawing", run: () => onCreate(true) },
    { kind: "importPdf", run: props.onImportPdf },
    { kind: "importPage", run: props.onImportPage },
  ];
  return (
    <div data-workspace-home="" className="mx-auto w-full max-w-3xl overflow-auto p-8">
      <div className="mb-8 flex items-center gap-4">
        <div
          data-home-tile={look.icon}
          style={{ color: look.accent, background: `color-mix(in srgb, ${look.accent} 15%, var(--background))` }}
          className="flex size-16 shrink-0 items-center justify-center rounded-2xl"
        >
          <Icon className="size-7" aria-hidden />
        </div>
        <div className="min-w-0">
          <p className="text-xs font-medium text-muted-foreground">{t(look.eyebrow)}</p>
          <h1 data-workspace-home-title="" className="truncate text-2xl font-semibold">
            {workspace ? workspaceDisplayName(workspace, t) : ""}
          </h1>
        </div>
      </div>
      <div className="mb-2 flex items-baseline justify-between">
        <h2 className="text-sm font-medium">{t("overview.getStarted")}</h2>
        <span className="text-xs text-muted-foreground">{t("overview.choosePageType")}</span>
      </div>
      <div className="mb-8 grid grid-cols-1 gap-3 sm:grid-cols-2">
        {cards.map(({ kind, run }) => (
          <button
            key={kind}
            type="button"
            data-slot="card"
            data-home-card={kind}
            disabled={!run}
            onClick={run}
            className="rounded-lg border border-border bg-card p-4 text-left hover:bg-accent disabled:pointer-events-none disabled:opacity-50"
          >
            <div className="text-sm font-medium">{t(`overview.${kind}.title`)}</div>
            <div className="text-xs text-muted-foreground">{t(`overview.${kind}.description`)}</div>
          </button>
        ))}
      </div>
      {workspace && <CollectionsSection workspaceId={workspace.id} />}
      <MyTemplatesSection />
      <div className="mb-2 flex items-baseline justify-between">
        <h2 className="text-sm font-medium">{t("overview.recentlyVisited")}</h2>
        <span className="text-xs text-muted-foreground">{t("overview.recentCount", { shown: recent.length, total: pages.length })}</span>
      </div>
      {recent.length === 0 ? (
        <button type="button" onClick={() => onCreate(false)} className="w-full rounded-lg border border-dashed border-border p-4 text-sm text-muted-foreground hover:bg-accent">
          {t("overview.createFirstPage")}
        </button>
      ) : (
        <ul className="flex flex-col gap-1">
          {recent.map((p) => (
            <li key={p.id}>
              <button type="button" onClick={() => onOpen(p)} className="flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-sm hover:bg-accent">
                <PageTypeIcon type={p.pageType} />
                <span className="flex-1 truncate text-left">{p.title || t("untitled")}</span>
                <span className="text-xs text-muted-foreground">{t(`pageTypes.${p.pageType}`, p.pageType)}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

function SplitView(props: {
  ratio: number;
  setRatio: (r: number) => void;
  activePane: "main" | "side";
  setActivePane: (p: "main" | "side") => void;
  main: ReactNode;
  side: PageRecord | null;
  fullScreen: boolean;
  onSwap: () => void;
  onPopOut: () => void;
  onClose: () => void;
}) {
  const { t } = useTranslation("shell");
  const area = useRef<HTMLDivElement>(null);
  const dragging = useRef(false);
  const { side } = props;
  const mainPane = useMemo(() => ({ primary: true, isActive: !side || props.activePane === "main" }), [side, props.activePane]);
  const sidePane = useMemo(() => ({ primary: false, isActive: !!side && props.activePane === "side" }), [side, props.activePane]);
  return (
    <div ref={area} data-split-view="" className="flex min-h-0 flex-1">
      <section
        data-pane="main"
        style={{ flex: side ? props.ratio : 1 }}
        className="flex min-w-0 flex-col overflow-auto"
        onPointerDownCapture={() => props.setActivePane("main")}
        onFocusCapture={() => props.setActivePane("main")}
      >
        <PaneContext.Provider value={mainPane}>{props.main}</PaneContext.Provider>
      </section>
      {side && (
        <>
          <div
            role="separator"
            aria-orientation="vertical"
            aria-label={t("split.resize.label")}
            title={t("split.resize.hint")}
            className="w-1 shrink-0 cursor-col-resize bg-border hover:bg-primary/40"
            onPointerDown={(e) => {
              dragging.current = true;
              e.currentTarget.setPointerCapture?.(e.pointerId);
            }}
            onPointerMove={(e) => {
              const box = area.current?.getBoundingClientRect();
              if (dragging.current && box) props.setRatio(dividerRatio(e.clientX, box.left, box.width));
            }}
            onPointerUp={() => {
              dragging.current = false;
            }}
            onDoubleClick={() => props.setRatio(0.5)}
          />
          <section
            data-pane="side"
            aria-label={t("split.sideLabel", { title: side.title || t("untitled") })}
            style={{ flex: 1 - props.ratio }}
            className="flex min-w-0 flex-col overflow-auto"
            onPointerDownCapture={() => props.setActivePane("side")}
            onFocusCapture={() => props.setActivePane("side")}
          >
            {!props.fullScreen && (
              <div className="flex h-9 shrink-0 items-center gap-2 border-b border-border px-2 text-sm">
                <PageTypeIcon type={side.pageType} />
                {side.icon && <span>{side.icon}</span>}
                <span className={cn("flex-1 truncate", !sidePane.isActive && "text-muted-foreground")}>{side.title || t("untitled")}</span>
                <Button variant="ghost" size="icon-xs" aria-label={t("split.swap")} title={t("split.swap")} onClick={props.onSwap}>
                  <ArrowLeftRightIcon />
                </Button>
                <Button variant="ghost" size="icon-xs" aria-label={t("split.popOut.aria")} title={t("split.popOut.label")} onClick={props.onPopOut}>
                  <ExternalLinkIcon />
                </Button>
                <Button variant="ghost" size="icon-xs" aria-label={t("split.close.aria")} title={t("split.close.label")} onClick={props.onClose}>
                  <XIcon />
                </Button>
              </div>
            )}
            <PaneContext.Provider value={sidePane}>
              <PageBody page={side} />
            </PaneContext.Provider>
          </section>
        </>
      )}
    </div>
  );
}
