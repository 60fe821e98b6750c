// The open workspace's page list and every page action of the main window.
import { useCallback, useEffect, useRef, useState } from "react";
import type { Feedback } from "@/lib/feedback/feedback";
import { t } from "@/lib/i18n";
import { invokeCommand } from "@/lib/invoke";
import { parsePageLayout, parsePaperStyle } from "@/lib/page-layout";
import {
  announcePagesChanged,
  createPage,
  deletePage,
  listPages,
  movePage,
  onPagesChanged,
  type PageRecord,
  type PageType,
  renamePage,
  reusePageRecords,
  setPageFavorite,
  subtreeIds,
} from "@/lib/pages";
import { trackWrite } from "@/lib/pending-writes";
import type { SettingsRecord } from "@/lib/settings";
import { currentRoute, type Route } from "@/lib/navigation";

export type ShellPagesSeams = {
  route: Route;
  feedback: Pick<Feedback, "notify" | "report" | "confirm">;
  settings: () => SettingsRecord;
  navigate: (route: Route) => void;
  /** A text page just created here, whose title the editor focuses once. */
  focusTitle?: (pageId: string) => void;
  /** Drawing pages open in drawing mode once. */
  openInDrawMode?: (pageId: string) => void;
  /** The PDF import, which new PDF pages go through. */
  importPdf?: (target: { workspaceId: string; parentId: string | null }) => void;
};

/** A template chosen in the template picker. */
export type TemplateChoice = { source: "builtin" | "user"; id: string };

export function defaultParent(pages: readonly PageRecord[], openPageId: string | undefined): string | null {
  const open = openPageId ? pages.find((p) => p.id === openPageId) : undefined;
  if (!open) return null;
  return open.pageType === "folder" ? open.id : open.parentId;
}

export function useShellPages(seams: ShellPagesSeams) {
  const { route } = seams;
  const seamsRef = useRef(seams);
  seamsRef.current = seams;
  const [pages, setPages] = useState<PageRecord[]>([]);
  const [renamingId, setRenamingId] = useState<string | null>(null);
  const [sideId, setSideId] = useState<string | null>(null);
  const counter = useRef(0);
  const pagesRef = useRef(pages);
  pagesRef.current = pages;
  const workspaceId = route.workspaceId;

  const invalidate = useCallback(() => {
    counter.current++;
  }, []);

  const refresh = useCallback(async (ws: string) => {
    if (currentRoute().workspaceId !== ws) return;
    const mine = ++counter.current;
    try {
      const list = await listPages(ws);
      if (mine === counter.current && currentRoute().workspaceId === ws) setPages((old) => reusePageRecords(old, Array.isArray(list) ? list : []));
    } catch (failure) {
      if (mine === counter.current) seamsRef.current.feedback.report(t("shell:errors.loadPages"), failure);
    }
  }, []);

  useEffect(() => {
    invalidate();
    setPages([]);
    setSideId(null);
    setRenamingId(null);
    if (workspaceId) void refresh(workspaceId);
    return invalidate;
  }, [workspaceId, invalidate, refresh]);

  useEffect(
    () =>
      onPagesChanged((d) => {
        if (d.workspaceId === currentRoute().workspaceId) void refresh(d.workspaceId);
      }),
    [refresh],
  );

  const create = useCallback(
    async (pageType: PageType, options: { drawing?: boolean; parentId?: string | null } = {}) => {
      const { feedback, settings } = seamsRef.current;
      const start = currentRoute();
      const ws = start.workspaceId;
      if (!ws) {
        feedback.notify(t("shell:errors.noSpace"), "error");
        return;
      }
      if (pageType === "pdf") {
        seamsRef.current.importPdf?.({
          workspaceId: ws,
          parentId: options.parentId !== undefined ? options.parentId : defaultParent(pagesRef.current, start.pageId),
        });
        return;
      }
      const record = settings();
      const text = pageType !== "folder";
      let page: PageRecord;
      try {
        page = await createPage({
          workspaceId: ws,
          parentId: options.parentId !== undefined ? options.parentId : defaultParent(pagesRef.current, start.pageId),
          title: "",
          pageType,
          paperStyle: text ? parsePaperStyle(record.defaultPaperStyle) : "blank",
          layout: text ? parsePageLayout(record.defaultPageLayout) : null,
        });
      } catch (failure) {
        feedback.report(t("shell:errors.createPage"), failure);
        return;
      }
      invalidate();
      const now = currentRoute();
      if (now.workspaceId === ws) setPages((list) => [...list.filter((p) => p.id !== page.id), page]);
      announcePagesChanged(ws);
      if (now.workspaceId !== ws || now.pageId !== start.pageId) return;
      if (pageType === "folder") {
        setRenamingId(page.id);
        return;
      }
      if (options.drawing) seamsRef.current.openInDrawMode?.(page.id);
      seamsRef.current.focusTitle?.(page.id);
      seamsRef.current.navigate({ workspaceId: ws, pageId: page.id });
    },
    [invalidate],
  );

  const createFromTemplate = useCallback(
    async (choice: TemplateChoice) => {
      const { feedback } = seamsRef.current;
      const start = currentRoute();
      const ws = start.workspaceId;
      if (!ws) {
        feedback.notify(t("shell:errors.noSpace"), "error");
        return;
      }
      let made: unknown;
      try {
        made = await trackWrite(
          invokeCommand(choice.source === "builtin" ? "instantiate_builtin_template" : "instantiate_user_template", {
            id: choice.id,
            workspaceId: ws,
            parentId: defaultParent(pagesRef.current, start.pageId),
          }),
        );
      } catch (failure) {
        feedback.report(t("shell:templates.createError"), failure);
        return;
      }
      invalidate();
      await refresh(ws);
      announcePagesChanged(ws);
      // Both commands answer the created pages, first the one to open.
      const created = Array.isArray(made) ? made : (made as { pages?: unknown } | null)?.pages;
      const first = Array.isArray(created) ? (created[0] as PageRecord | undefined) : undefined;
      if (first && typeof first.id === "string" && currentRoute().workspaceId === ws) seamsRef.current.navigate({ workspaceId: ws, pageId: first.id });
    },
    [invalidate, refresh],
  );

  /** Resolves true when renaming is over, false when it failed and the field stays. */
  const rename = useCallback(
    async (page: PageRecord, title: string): Promise<boolean> => {
      if (title === page.title) {
        setRenamingId((r) => (r === page.id ? null : r));
        return true;
      }
      try {
        await renamePage(page.id, title);
      } catch (failure) {
        seamsRef.current.feedback.report(t("shell:errors.renamePage"), failure);
        return false;
      }
      invalidate();
      setPages((list) => list.map((p) => (p.id === page.id ? { ...p, title } : p)));
      setRenamingId((r) => (r === page.id ? null : r));
      announcePagesChanged(page.workspaceId);
      return true;
    },
    [invalidate],
  );

  const move = useCallback(
    async (page: PageRecord, parentId: string | null) => {
      try {
        await movePage(page.id, parentId);
      } catch (failure) {
        seamsRef.current.feedback.report(t("shell:errors.movePage"), failure);
        return;
      }
      invalidate();
      setPages((list) => list.map((p) => (p.id === page.id ? { ...p, parentId } : p)));
      announcePagesChanged(page.workspaceId);
    },
    [invalidate],
  );

  const toggleFavourite = useCallback(
    async (page: PageRecord) => {
      const favorite = !page.isFavorite;
      try {
        await setPageFavorite(page.id, favorite);
      } catch (failure) {
        seamsRef.current.feedback.report(t("shell:errors.updateFavourite"), failure);
        return;
      }
      invalidate();
      setPages((list) => list.map((p) => (p.id === page.id ? { ...p, isFavorite: favorite } : p)));
      announcePagesChanged(page.workspaceId);
    },
    [invalidate],
  );

  const trash = useCallback(
    async (page: PageRecord) => {
      const { feedback } = seamsRef.current;
      const nested = subtreeIds(pagesRef.current, page.id).size - 1;
      const title = page.title || t("shell:untitled");
      const ok = await feedback.confirm({
        title: t("shell:trash.title"),
        body: nested === 0 ? t("shell:trash.body", { title }) : t("shell:trash.bodyNested", { title, count: nested }),
        confirmLabel: t("shell:topbar.moveToTrash"),
        destructive: true,
      });
      if (!ok) return;
      const gone = subtreeIds(pagesRef.current, page.id);
      try {
        await deletePage(page.id);
      } catch (failure) {
        feedback.report(t("shell:errors.deletePage"), failure);
        return;
      }
      invalidate();
      setPages((list) => list.filter((p) => !gone.has(p.id)));
      const now = currentRoute();
      if (now.workspaceId === page.workspaceId && now.pageId && gone.has(now.pageId)) {
        seamsRef.current.navigate({ workspaceId: page.workspaceId });
      }
      setSideId((s) => (s && gone.has(s) ? null : s));
      setRenamingId((r) => (r && gone.has(r) ? null : r));
      announcePagesChanged(page.workspaceId);
    },
    [invalidate],
  );

  return { pages, renamingId, setRenamingId, sideId, setSideId, create, createFromTemplate, rename, move, toggleFavourite, trash, refresh };
}
