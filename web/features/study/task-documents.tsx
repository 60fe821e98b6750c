"use client";

// The documents of a task: pages and PDF sheets of the workspace linked to it
// (queued until a new task exists), attached files, and opening them, a file
// that can run programs only after the user says so.
import { FileIcon, FileTextIcon, XIcon } from "lucide-react";
import { useCallback, useEffect, useId, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "@/components/ui/button";
import { Input } from "@/components/ui/input";
import { getPdfDocument } from "@/lib/pdf-document";
import { useFeedback } from "@/lib/feedback/feedback";
import { announcePagesChanged, listPages, onPagesChanged, type PageRecord } from "@/lib/pages";
import {
  importTaskDocument,
  linkTaskDocument,
  listTaskDocumentLinks,
  onStudyChanged,
  openTaskDocument,
  openTaskDocumentFile,
  type TaskDocument,
  unlinkTaskDocument,
} from "./client";
import { StudySelect } from "./form";
import { newLineKey } from "./subtasks";
import { useSubmitGuard } from "./submit-guard";
import { useListLoad } from "./list-load";

export type DocumentDraft = { key: string; pageId: string; title: string; pdfPageIndex: number | null; expectedHash: string | null };

export type CarriedDocuments = { drafts: DocumentDraft[]; attach: boolean };

export type TaskDocumentsSectionProps = {
  workspaceId: string;
  taskId: string | null;
  drafts: readonly DocumentDraft[];
  onDraftsChange: (drafts: DocumentDraft[]) => void;
  carried?: CarriedDocuments | null;
  onSaveAndAttach?: () => void;
  disabled?: boolean;
  onBusy?: (busy: boolean) => void;
};

type Geometry = { pageId: string; updatedAt: number; status: "loading" } | { pageId: string; updatedAt: number; status: "failed" } | { pageId: string; updatedAt: number; status: "ready"; count: number; hash: string };

/** The sheet typed in the field: none (whole document), a zero-based index, or out of range. */
export function readSheet(text: string, count: number): number | null | "invalid" {
  const trimmed = text.trim();
  if (trimmed === "") return null;
  if (!/^\d+$/.test(trimmed)) return "invalid";
  const n = Number(trimmed);
  return n >= 1 && n <= count ? n - 1 : "invalid";
}

export function TaskDocumentsSection(props: TaskDocumentsSectionProps) {
  const { t } = useTranslation("study");
  const feedback = useFeedback();
  const id = useId();
  const { workspaceId, taskId } = props;
  const [chosen, setChosen] = useState("");
  const [sheet, setSheet] = useState("");
  const [geometry, setGeometry] = useState<Geometry | null>(null);
  const [pending, setPending] = useState<DocumentDraft[]>(props.carried?.drafts ?? []);
  const guard = useSubmitGuard((on) => seams.current.onBusy?.(on));
  const busy = guard.busy;
  const carriedDone = useRef(false);
  const seams = useRef({ t, feedback, onBusy: props.onBusy });
  seams.current = { t, feedback, onBusy: props.onBusy };

  const report = (errorKey: string) => (failure: unknown) => seams.current.feedback.report(seams.current.t(errorKey), failure);
  const {
    list: { pages, links },
    load: read,
  } = useListLoad<{ pages: PageRecord[]; links: TaskDocument[] }>(
    { pages: [], links: [] },
    async () => {
      const [listed, linked] = await Promise.all([listPages(workspaceId), taskId ? listTaskDocumentLinks({ assignmentId: taskId }) : Promise.resolve([])]);
      return { pages: listed.filter((p) => p.pageType !== "folder"), links: linked };
    },
    report("taskDocuments.loadError"),
  );
  const load = useCallback((errorKey?: string) => read(errorKey ? report(errorKey) : undefined), [read]); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => {
    void load();
    const stopStudy = onStudyChanged(() => void load());
    const stopPages = onPagesChanged((d) => d.workspaceId === workspaceId && void load());
    return () => {
      stopStudy();
      stopPages();
    };
  }, [load, workspaceId, taskId]);

  const page = pages.find((p) => p.id === chosen);
  const isPdf = page?.pageType === "pdf";
  const loadGeometry = useCallback(async (target: PageRecord) => {
    setGeometry({ pageId: target.id, updatedAt: target.updatedAt, status: "loading" });
    try {
      const doc = await getPdfDocument(target.id);
      setGeometry((g) => (g?.pageId === target.id ? { pageId: target.id, updatedAt: target.updatedAt, status: "ready", count: doc.pageCount, hash: doc.documentHash } : g));
    } catch (failure) {
      setGeometry((g) => (g?.pageId === target.id ? { pageId: target.id, updatedAt: target.updatedAt, status: "failed" } : g));
      seams.current.feedback.report(seams.current.t("taskDocuments.loadSheetsError"), failure);
    }
  }, []);
  useEffect(() => {
    if (!page || page.pageType !== "pdf") {
      setGeometry(null);
      return;
    }
    if (geometry && geometry.pageId === page.id && geometry.updatedAt === page.updatedAt) return;
    void loadGeometry(page);
  }, [page?.id, page?.updatedAt]); // eslint-disable-line react-hooks/exhaustive-deps

  // One document operation at a time; the links load again after each.
  const operate = (errorKey: string, work: () => Promise<unknown>): Promise<boolean> =>
    guard.run(async () => {
      let ok = true;
      try {
        await work();
      } catch (failure) {
        ok = false;
        seams.current.feedback.report(seams.current.t(errorKey), failure);
      } finally {
        await load("taskDocuments.refreshError");
      }
      return ok;
    }, false);

  const attach = async (assignmentId: string) => {
    const linked = await importTaskDocument(assignmentId);
    if (linked && linked.documentType === "pdf") announcePagesChanged(workspaceId);
  };

  const linkDrafts = async (assignmentId: string, list: readonly DocumentDraft[]) => {
    for (const draft of list) {
      await linkTaskDocument({ assignmentId, pageId: draft.pageId, pdfPageIndex: draft.pdfPageIndex, rect: null, expectedHash: draft.expectedHash });
      setPending((p) => p.filter((d) => d.key !== draft.key));
    }
  };

  // What the user asked for before the task existed runs once it does.
  useEffect(() => {
    if (carriedDone.current || props.disabled || !taskId || !props.carried) return;
    carriedDone.current = true;
    const { attach: wanted, drafts } = props.carried;
    void operate("taskDocuments.attachAfterSaveError", async () => {
      if (wanted) await attach(taskId);
      await linkDrafts(taskId, drafts);
    });
  }, [props.disabled, taskId]); // eslint-disable-line react-hooks/exhaustive-deps

  const count = geometry?.status === "ready" ? geometry.count : 0;
  const sheetIndex = isPdf ? readSheet(sheet, count) : null;
  const sheetBad = isPdf && geometry?.status === "ready" && sheetIndex === "invalid";
  const off = busy || props.disabled;
  const canLink = !off && page !== undefined && (!isPdf || (geometry?.status === "ready" && sheetIndex !== "invalid"));

  const link = () => {
    if (!page || !canLink) return;
    const pdfPageIndex = isPdf ? (sheetIndex as number | null) : null;
    const expectedHash = isPdf && pdfPageIndex !== null && geometry?.status === "ready" ? geometry.hash : null;
    if (!taskId) {
      props.onDraftsChange([...props.drafts, { key: newLineKey(), pageId: page.id, title: page.title, pdfPageIndex, expectedHash }]);
      setChosen("");
      setSheet("");
      return;
    }
    void operate("taskDocuments.linkError", () => linkTaskDocument({ assignmentId: taskId, pageId: page.id, pdfPageIndex, rect: null, expectedHash })).then((ok) => {
      if (ok) {
        setChosen("");
        setSheet("");
      }
    });
  };

  const open = async (doc: TaskDocument) => {
    if (doc.pageId) {
      openTaskDocument(doc);
      return;
    }
    await guard.run(async () => {
      try {
        const answer = await openTaskDocumentFile(doc.id, null);
        if (answer.status === "needsConfirmation" && "token" in answer) {
          const sure = await feedback.confirm({
            title: t("taskDocuments.executable.title"),
            body: t("taskDocuments.executable.body", { name: answer.fileName }),
            confirmLabel: t("taskDocuments.executable.open"),
            destructive: true,
            cancelByDefault: true,
          });
          if (sure) await openTaskDocumentFile(doc.id, answer.token);
        }
      } catch (failure) {
        feedback.report(t("taskDocuments.openError"), failure);
      }
    }, undefined);
  };

  const suffix = (index: number | null) => (index === null ? "" : t("taskDocuments.sheetSuffix", { number: index + 1 }));
  const typeLabel = (p: PageRecord) => t(p.pageType === "pdf" ? "taskDocuments.type.pdf" : "taskDocuments.type.note");
  const where = (doc: TaskDocument) =>
    doc.pdfPageIndex !== null
      ? t("taskDocuments.sheetNumber", { number: doc.pdfPageIndex + 1 }) + (doc.rect ? t("taskDocuments.selectedArea") : "")
      : doc.pageId === null
        ? t("taskDocuments.attachedFile")
        : t("taskDocuments.wholeDocument");

  return (
    <section data-task-documents="" aria-labelledby={`${id}-title`} className="flex flex-col gap-2 sm:col-span-2">
      <h3 id={`${id}-title`} className="text-sm font-medium">
        {t("taskDocuments.section")}
      </h3>
      <div className="flex flex-wrap items-end gap-2">
        <label className="flex min-w-48 flex-1 flex-col gap-1 text-xs">
          {t("taskDocuments.documents")}
          <StudySelect
            value={chosen}
            disabled={off}
            onChange={(v) => {
              setChosen(v);
              setSheet("");
            }}
            choices={[{ value: "", label: t("taskDocuments.choose") }, ...pages.map((p) => ({ value: p.id, label: t("taskDocuments.pageOption", { title: p.title, type: typeLabel(p) }) }))]}
          />
        </label>
        {isPdf && geometry?.status === "ready" && (
          <label className="flex flex-col gap-1 text-xs">
            {t("taskDocuments.sheet")}
            <Input
              aria-invalid={sheetBad || undefined}
              inputMode="numeric"
              placeholder={t("taskDocuments.wholeDocument")}
              value={sheet}
              disabled={off}
              onChange={(e) => setSheet(e.currentTarget.value)}
              className="h-8 w-32"
            />
          </label>
        )}
        <Button size="sm" variant="outline" data-task-document-link="" disabled={!canLink} onClick={link}>
          {t(taskId ? "taskDocuments.link" : "taskDocuments.queue")}
        </Button>
        {taskId ? (
          <Button size="sm" variant="outline" disabled={off} onClick={() => void operate("taskDocuments.attachFileError", () => attach(taskId))}>
            {t("taskDocuments.attachFile")}
          </Button>
        ) : (
          <Button size="sm" variant="outline" disabled={off || !props.onSaveAndAttach} onClick={() => props.onSaveAndAttach?.()}>
            {t("taskDocuments.saveAndAttach")}
          </Button>
        )}
      </div>
      {isPdf && geometry?.status === "loading" && <p className="text-xs text-muted-foreground">{t("taskDocuments.loadingGeometry")}</p>}
      {isPdf && geometry?.status === "failed" && page && (
        <p className="flex items-center gap-2 text-xs text-destructive">
          {t("taskDocuments.geometryUnavailable")}
          <Button size="xs" variant="outline" onClick={() => void loadGeometry(page)}>
            {t("taskDocuments.retryGeometry")}
          </Button>
        </p>
      )}
      {isPdf && geometry?.status === "ready" && <p className="text-xs text-muted-foreground">{t("taskDocuments.sheets", { count })}</p>}
      {sheetBad && (
        <p role="alert" className="text-xs text-destructive">
          {t("taskDocuments.sheetRange", { count })}
        </p>
      )}
      {!taskId && <p className="text-xs text-muted-foreground">{t("taskDocuments.queuedHint")}</p>}
      {props.drafts.length > 0 && (
        <ul className="flex flex-col gap-1">
          {props.drafts.map((d) => (
            <li key={d.key} data-task-document-draft={d.key} className="flex items-center gap-2 text-sm">
              <FileTextIcon className="size-3.5 text-muted-foreground" />
              <span className="min-w-0 flex-1 truncate">{`${d.title}${suffix(d.pdfPageIndex)}${t("taskDocuments.queued")}`}</span>
              <Button variant="ghost" size="icon-xs" aria-label={t("taskDocuments.removeNamed", { title: d.title })} disabled={off} onClick={() => props.onDraftsChange(props.drafts.filter((x) => x.key !== d.key))}>
                <XIcon />
              </Button>
            </li>
          ))}
        </ul>
      )}
      {pending.length > 0 && (
        <div data-task-documents-pending="" className="flex flex-col gap-1 rounded-md border border-warning/50 p-2">
          <p className="text-xs">{t("taskDocuments.pending")}</p>
          {pending.map((d) => (
            <div key={d.key} className="flex items-center gap-2 text-sm">
              <span className="min-w-0 flex-1 truncate">{`${d.title}${suffix(d.pdfPageIndex)}`}</span>
              <Button variant="ghost" size="icon-xs" aria-label={t("taskDocuments.discardNamed", { title: d.title })} disabled={off} onClick={() => setPending((p) => p.filter((x) => x.key !== d.key))}>
                <XIcon />
              </Button>
            </div>
          ))}
          <Button size="xs" variant="outline" className="self-start" disabled={off || !taskId} onClick={() => taskId && void operate("taskDocuments.attachQueuedError", () => linkDrafts(taskId, pending))}>
            {t("taskDocuments.retryAttachments")}
          </Button>
        </div>
      )}
      {links.length > 0 && (
        <ul className="flex flex-col gap-1">
          {links.map((doc) => (
            <li key={doc.id} data-task-document={doc.id} className="flex items-center gap-2">
              <button type="button" disabled={off} onClick={() => void open(doc)} className="flex min-w-0 flex-1 items-center gap-2 rounded-md px-1 py-0.5 text-left hover:bg-accent disabled:opacity-60">
                {doc.pageId ? <FileTextIcon className="size-3.5 shrink-0 text-muted-foreground" /> : <FileIcon className="size-3.5 shrink-0 text-muted-foreground" />}
                <span className="flex min-w-0 flex-col">
                  <span className="truncate text-sm">{doc.title}</span>
                  <span className="truncate text-xs text-muted-foreground">{where(doc)}</span>
                </span>
              </button>
              <Button variant="ghost" size="icon-xs" aria-label={t("taskDocuments.detachNamed", { title: doc.title })} title={t("taskDocuments.detachNamed", { title: doc.title })} disabled={off} onClick={() => void operate("taskDocuments.detachError", () => unlinkTaskDocument(doc.id))}>
                <XIcon />
              </Button>
            </li>
          ))}
        </ul>
      )}
      {taskId && links.length === 0 && pending.length === 0 && <p className="text-xs text-muted-foreground">{t("taskDocuments.none")}</p>}
    </section>
  );
}
