"use client";

// Timetables imported from .ics files or links: refreshed only when asked,
// with local changes kept unless the user replaces them.
import { PlusIcon, RefreshCwIcon, UnlinkIcon } from "lucide-react";
import { useCallback, useEffect, useId, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "@/components/ui/button";
import { Input } from "@/components/ui/input";
import { describeError } from "@/lib/feedback/describe-error";
import { useFeedback } from "@/lib/feedback/feedback";
import { formatDateTime } from "@/lib/date-format";
import { useDateFormats } from "@/lib/use-date-formats";
import {
  type CalendarSource,
  type CalendarSyncResult,
  deleteCalendarSource,
  importCalendarSource,
  listCalendarSources,
  refreshCalendarSource,
  type StudySubject,
} from "./client";
import { EmptyText, StudyDialog, StudyField, StudySection, StudySelect } from "./form";
import { useSubmitGuard } from "./submit-guard";
import { useListLoad } from "./list-load";

/** A subscription link: http or https in any letter case, then two slashes. */
export function isCalendarLink(text: string): boolean {
  return /^https?:\/\//i.test(text.trim());
}

export function CalendarImportDialog({
  workspaceId,
  subjects,
  onClose,
  onImported,
}: {
  workspaceId: string;
  subjects: readonly StudySubject[];
  onClose: () => void;
  onImported: (result: CalendarSyncResult) => Promise<void>;
}) {
  const { t } = useTranslation("study");
  const id = useId();
  const [kind, setKind] = useState<"file" | "url">("file");
  const [name, setName] = useState("");
  const [url, setUrl] = useState("");
  const [subjectId, setSubjectId] = useState("");
  const [error, setError] = useState<string | null>(null);
  const guard = useSubmitGuard();
  const busy = guard.busy;
  const submit = async () => {
    if (guard.running()) return;
    if (name.trim() === "") return setError(t("calendarSources.dialog.nameRequired"));
    if (kind === "url" && !isCalendarLink(url)) return setError(t("calendarSources.dialog.urlRequired"));
    setError(null);
    await guard.run(async () => {
      try {
        const result = await importCalendarSource({
          overwriteLocal: false,
          workspaceId,
          name: name.trim(),
          location: kind === "file" ? null : url.trim(),
          subjectId: subjectId || null,
        });
        await onImported(result);
        onClose();
      } catch (failure) {
        setError(describeError(failure));
      }
    }, undefined);
  };
  return (
    <StudyDialog
      title={t("calendarSources.dialog.title")}
      description={t("calendarSources.dialog.description")}
      submitLabel={t(kind === "file" ? "calendarSources.dialog.chooseFile" : "calendarSources.dialog.importLink")}
      busy={busy}
      error={error}
      onClose={onClose}
      onSubmit={() => void submit()}
    >
      <details className="text-xs text-muted-foreground sm:col-span-2">
        <summary className="cursor-pointer text-sm text-foreground">{t("calendarSources.help.title")}</summary>
        <div className="mt-2 flex flex-col gap-2">
          <p>{t("calendarSources.help.findExport")}</p>
          <p>{t("calendarSources.help.file")}</p>
          <p>{t("calendarSources.help.link")}</p>
          <p>{t("calendarSources.help.limits")}</p>
        </div>
      </details>
      <StudyField label={t("calendarSources.dialog.source")} htmlFor={`${id}-kind`}>
        <StudySelect
          id={`${id}-kind`}
          value={kind}
          onChange={(v) => setKind(v === "url" ? "url" : "file")}
          choices={[
            { value: "file", label: t("calendarSources.dialog.localFile") },
            { value: "url", label: t("calendarSources.dialog.calendarLink") },
          ]}
        />
      </StudyField>
      <StudyField label={t("calendarSources.dialog.name")} htmlFor={`${id}-name`}>
        <Input id={`${id}-name`} value={name} placeholder={t("calendarSources.dialog.namePlaceholder")} onChange={(e) => setName(e.currentTarget.value)} />
      </StudyField>
      {kind === "url" && (
        <StudyField label={t("calendarSources.dialog.url")} htmlFor={`${id}-url`} wide>
          <Input id={`${id}-url`} type="url" value={url} placeholder="https://school.example/timetable.ics" onChange={(e) => setUrl(e.currentTarget.value)} />
        </StudyField>
      )}
      <StudyField label={t("calendarSources.dialog.subject")} htmlFor={`${id}-subject`} wide>
        <StudySelect id={`${id}-subject`} value={subjectId} onChange={setSubjectId} choices={[{ value: "", label: t("fields.noSubject") }, ...subjects.map((s) => ({ value: s.id, label: s.name }))]} />
      </StudyField>
    </StudyDialog>
  );
}

export function CalendarSourcesPanel({ workspaceId, subjects, onChanged }: { workspaceId: string; subjects: readonly StudySubject[]; onChanged: () => Promise<void> }) {
  const { t } = useTranslation("study");
  useDateFormats();
  const feedback = useFeedback();
  const [result, setResult] = useState<CalendarSyncResult | null>(null);
  const [importing, setImporting] = useState(false);
  const [working, setWorking] = useState(false);
  const seams = useRef({ t, feedback });
  seams.current = { t, feedback };
  const { list: sources, load } = useListLoad<CalendarSource[]>(
    [],
    () => listCalendarSources(workspaceId),
    (failure) => seams.current.feedback.report(seams.current.t("calendarSources.loadError"), failure),
  );
  useEffect(() => {
    void load();
  }, [load, workspaceId]);
  const after = async (next: CalendarSyncResult | null) => {
    setResult(next);
    await load();
    try {
      await onChanged();
    } catch {
      /* the hub reports its own load failures */
    }
  };
  const refresh = async (sourceId: string, overwriteLocal: boolean) => {
    setWorking(true);
    try {
      await after(await refreshCalendarSource(sourceId, overwriteLocal));
    } catch (failure) {
      feedback.report(t("calendarSources.refreshError"), failure);
    } finally {
      setWorking(false);
    }
  };
  const replace = async (sourceId: string) => {
    const sure = await feedback.confirm({
      title: t("calendarSources.replace.title"),
      body: t("calendarSources.replace.body"),
      confirmLabel: t("calendarSources.replace.confirm"),
      destructive: true,
    });
    if (sure) await refresh(sourceId, true);
  };
  const disconnect = async (source: CalendarSource) => {
    const sure = await feedback.confirm({
      title: t("calendarSources.disconnect.title", { name: source.name }),
      body: t("calendarSources.disconnect.body"),
      confirmLabel: t("calendarSources.disconnect.confirm"),
      destructive: true,
    });
    if (!sure) return;
    setWorking(true);
    try {
      await deleteCalendarSource(source.id);
      setResult(null);
      await load();
    } catch (failure) {
      feedback.report(t("calendarSources.disconnect.error"), failure);
    } finally {
      setWorking(false);
    }
  };
  return (
    <StudySection
      data-calendar-sources=""
      title={t("calendarSources.title")}
      description={t("calendarSources.description")}
      action={
        <Button size="sm" variant="outline" onClick={() => setImporting(true)}>
          <PlusIcon />
          {t("calendarSources.import")}
        </Button>
      }
    >
      {sources.length === 0 ? (
        <EmptyText>{t("calendarSources.empty")}</EmptyText>
      ) : (
        <ul aria-label={t("calendarSources.list")} className="flex flex-col gap-1">
          {sources.map((s) => (
            <li key={s.id} data-calendar-source={s.id} className="flex items-center gap-2 text-sm">
              <span className="flex min-w-0 flex-1 flex-col">
                <span className="font-medium">{s.name}</span>
                <span className="truncate text-xs text-muted-foreground" title={s.location}>
                  {`${t(s.kind === "url" ? "calendarSources.link" : "calendarSources.file")} · ${s.location}`}
                </span>
                <span className="text-xs text-muted-foreground">{t("calendarSources.summary", { count: s.eventCount, when: formatDateTime(s.updatedAt) })}</span>
              </span>
              <Button size="sm" variant="outline" aria-label={t("calendarSources.refreshNamed", { name: s.name })} disabled={working} onClick={() => void refresh(s.id, false)}>
                <RefreshCwIcon />
                {t("calendarSources.refresh")}
              </Button>
              <Button variant="ghost" size="icon-sm" aria-label={t("calendarSources.disconnectNamed", { name: s.name })} title={t("calendarSources.disconnectNamed", { name: s.name })} disabled={working} onClick={() => void disconnect(s)}>
                <UnlinkIcon />
              </Button>
            </li>
          ))}
        </ul>
      )}
      {result && (
        <div role="status" data-calendar-result="" className="flex flex-wrap items-center gap-2 text-xs">
          <span>{t("calendarSources.result", { created: result.created, updated: result.updated, removed: result.removed })}</span>
          {result.preserved > 0 && (
            <>
              <span>{t("calendarSources.preserved", { count: result.preserved })}</span>
              <Button size="xs" variant="outline" disabled={working} onClick={() => void replace(result.source.id)}>
                {t("calendarSources.replaceAction")}
              </Button>
            </>
          )}
        </div>
      )}
      {importing && <CalendarImportDialog workspaceId={workspaceId} subjects={subjects} onClose={() => setImporting(false)} onImported={after} />}
    </StudySection>
  );
}
