"use client";

import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useFeedback } from "@/lib/feedback/feedback";
import { onWindowEvent } from "@/lib/app-events";
import { t as translate } from "@/lib/i18n";
import { listPages, onPagesChanged, type PageRecord } from "@/lib/pages";
import { isInsideShell, shellBridge, shellInvoke } from "@/lib/shell-bridge";
import { inkTestPage } from "./test-routes";
import { formatRoute, openSettingsInMain, PaneContext, parseRoute, sendToMainWindow } from "@/lib/navigation";
import { PageBody } from "./main-shell";
import { useFullScreenMode } from "./full-screen";
import { useShellActions } from "./shell-actions";
import { TitleBar } from "./title-bar";

const pagePane = { primary: false, isActive: true };

function closeWindow(): void {
  if (isInsideShell()) shellInvoke("plugin:window|close", {}).catch(() => {});
}

/** The body of a page window: one page, read once from the address. */
export function PageWindowView() {
  const { t } = useTranslation("shell");
  const feedback = useFeedback();
  const [route] = useState(() => parseRoute(window.location.hash));
  const [page, setPage] = useState<PageRecord | null>(null);
  const counter = useRef(0);
  const mode = useFullScreenMode();
  const { ExportDialog } = useShellActions();
  const [exporting, setExporting] = useState(false);

  useEffect(() => {
    const ws = route.workspaceId;
    const id = route.pageId;
    if (!ws || !id) return;
    const load = async () => {
      const mine = ++counter.current;
      try {
        const list = await listPages(ws);
        if (mine !== counter.current) return;
        const found = Array.isArray(list) ? list.find((p) => p.id === id) : undefined;
        if (!found) {
          closeWindow();
          return;
        }
        setPage(found);
      } catch (failure) {
        if (mine === counter.current) feedback.report(translate("shell:errors.loadPage"), failure);
      }
    };
    void load();
    return onPagesChanged((d) => {
      if (d.workspaceId === ws) void load();
    });
  }, [route, feedback]);

  const title = page ? page.title || t("untitled") : undefined;
  useEffect(() => {
    if (title !== undefined && isInsideShell()) shellInvoke("plugin:window|set_title", { value: title }).catch(() => {});
  }, [title]);

  // A link followed inside the page opens the other page in the main window.
  useEffect(() => {
    const own = formatRoute(route);
    const follow = () => {
      // A test build switches the window to the ink test host; AppRoot takes that.
      if (shellBridge()?.testHooks && inkTestPage() !== null) return;
      const next = parseRoute(window.location.hash);
      if (next.pageId === route.pageId && next.workspaceId === route.workspaceId) return;
      const { pathname, search } = window.location;
      window.history.replaceState(window.history.state, "", `${pathname}${search}${own}`);
      try {
        sendToMainWindow(next);
      } catch (failure) {
        feedback.report(translate("shell:errors.openPage"), failure);
      }
    };
    window.addEventListener("hashchange", follow);
    return () => window.removeEventListener("hashchange", follow);
  }, [route, feedback]);

  useEffect(() => onWindowEvent<{ section?: string }>("open-settings", (d) => openSettingsInMain(d?.section)), []);

  const exportable = !!page && page.pageType !== "folder";
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if ((e.ctrlKey || e.metaKey) && e.shiftKey && e.key.toLowerCase() === "e" && exportable) {
        e.preventDefault();
        setExporting(true);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [exportable]);

  return (
    <div data-page-window-view="" className="flex h-screen flex-col bg-background text-foreground">
      {!mode.fullScreen && <TitleBar title={title} onFullScreen={mode.toggle} />}
      <div className="min-h-0 flex-1 overflow-auto">
        {!route.workspaceId || !route.pageId ? (
          <p className="p-6 text-sm text-muted-foreground">{t("pageWindow.none")}</p>
        ) : page ? (
          <PaneContext.Provider value={pagePane}>
            <PageBody page={page} />
          </PaneContext.Provider>
        ) : (
          <p role="status" className="p-6 text-sm text-muted-foreground">
            {t("pageWindow.loading")}
          </p>
        )}
      </div>
      {exporting && page && ExportDialog && <ExportDialog page={page} onClose={() => setExporting(false)} />}
    </div>
  );
}
