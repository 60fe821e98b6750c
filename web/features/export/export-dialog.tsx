"use client";

// Exports one page: the format and its options on the left, a live preview
// of exactly the bytes that will be saved on the right, and Export, which
// saves those bytes through the native save dialog.
import { Loader2Icon } from "lucide-react";
import { memo, useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "@/components/ui/button";
import { SegmentedChoice, Slider, Switch } from "@/components/ui/controls";
import { Dialog, DialogContent, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { describeError } from "@/lib/feedback/describe-error";
import { useFeedback } from "@/lib/feedback/feedback";
import { listInkStrokes } from "@/features/ink/client";
import type { ExportDialogProps } from "@/features/shell/shell-actions";
import { t as translate } from "@/lib/i18n";
import { type PageLayout, paginatedLayoutOf } from "@/lib/page-layout";
import { cn } from "@/lib/utils";
import { type ExportResult, saveExport } from "./client";
import {
  buildExportSpec,
  type ExportFormat,
  type ExportOptions,
  formatByteSize,
  formatGroups,
  initialOptions,
  marginChoices,
  PAPER_SIZES,
  SCALES,
  sheetsMatch,
} from "./formats";
import { ExportPreview } from "./preview";
import { dropAhead, openAhead } from "./preview-ahead";
import { captureMemo, PreviewSchedule, renderExportPreview } from "./render";

/** The page element of `pageId` open in this window, if any; PDF pages have none. */
export function findExportRoot(pageId: string, pageType: string): HTMLElement | null {
  if (pageType === "pdf") return null;
  for (const el of document.querySelectorAll<HTMLElement>("[data-export-root]")) if (el.getAttribute("data-export-root") === pageId) return el;
  return null;
}

function exportTitle(element: HTMLElement | null, recordTitle: string): string {
  const shown = element?.querySelector("[data-export-title]")?.textContent?.trim();
  return shown || recordTitle.trim() || translate("export:untitled");
}

/**
 * The warnings above the preview: drawings the format leaves out or moves,
 * then the preview's (the capture's, then the render's).
 */
export function exportWarnings(
  format: ExportFormat,
  hasDrawings: boolean,
  preview: { warnings: string[]; result: { warnings: string[] } } | null,
): string[] {
  const shown = preview?.warnings ?? [];
  if (hasDrawings && (format === "markdown" || format === "plainText")) return [translate("export:drawings.notExported"), ...shown];
  if (hasDrawings && format === "docx") {
    // The Word writer's only warning says what this one says: it is shown
    // once, from the moment the dialog knows of the drawings. The capture's
    // own warnings (a picture left out) stay.
    const written = new Set(preview?.result.warnings ?? []);
    return [translate("export:drawings.wordReflow"), ...shown.filter((w) => !written.has(w))];
  }
  return shown;
}

export function exportSummary(format: ExportFormat, result: ExportResult): string {
  const parts = [translate(`export:formats.${format}`), formatByteSize(result.byteLength)];
  if (result.pageCount !== null && result.pageCount !== undefined) parts.push(translate("export:dialog.pages", { count: result.pageCount }));
  if (result.attachmentCount > 0) parts.push(translate("export:dialog.images", { count: result.attachmentCount }));
  return parts.join(" · ");
}

function OptionRow({ label, children, hint }: { label: string; children: React.ReactNode; hint?: string }) {
  return (
    <div className="flex flex-col gap-1.5 text-sm">
      <span className="font-medium">{label}</span>
      {children}
      {hint && <p className="text-xs text-muted-foreground">{hint}</p>}
    </div>
  );
}

function SwitchRow({ label, checked, onChange, mark, hint }: { label: string; checked: boolean; onChange: (v: boolean) => void; mark: string; hint?: string }) {
  return (
    <div className="flex flex-col gap-1">
      <label className="flex items-center justify-between gap-3 text-sm">
        <span>{label}</span>
        <Switch data-export-option={mark} checked={checked} onCheckedChange={(v: boolean) => onChange(v)} />
      </label>
      {hint && <p className="text-xs text-muted-foreground">{hint}</p>}
    </div>
  );
}

const selectClass = "h-8 w-full rounded-md border bg-transparent px-2 text-sm";

// Not drawn again when only the preview changes: a render's answer goes to the preview at once.
export const ExportOptionsPanel = memo(function ExportOptionsPanel(props: {
  pageType: string;
  format: ExportFormat;
  options: ExportOptions;
  layout: PageLayout | null;
  onFormat: (f: ExportFormat) => void;
  onOptions: (o: ExportOptions) => void;
}) {
  const { t } = useTranslation("export");
  const { format, options, layout } = props;
  const set = <K extends keyof ExportOptions>(key: K, value: ExportOptions[K]) => props.onOptions({ ...options, [key]: value });
  const drawn = ["pdf", "docx", "html", "png", "jpeg", "webp", "svg"].includes(format);
  return (
    <div data-export-options="" className="flex flex-col gap-4">
      {formatGroups(props.pageType).map((group) => (
        <div key={group.id} className="flex flex-col gap-1.5">
          <span className="text-xs font-semibold tracking-wide text-muted-foreground uppercase">{t(`groups.${group.id}`)}</span>
          <div
            role="radiogroup"
            aria-label={t("groups.formats", { group: t(`groups.${group.id}`) })}
            className={cn("grid gap-1.5", group.formats.length === 2 ? "grid-cols-2" : "grid-cols-3")}
          >
            {group.formats.map((f) => (
              <Button
                key={f}
                type="button"
                role="radio"
                aria-checked={f === format}
                data-format={f}
                variant={f === format ? "default" : "outline"}
                size="sm"
                className={cn("h-auto min-h-8 whitespace-normal", group.formats.length === 1 && "col-span-full")}
                onClick={() => props.onFormat(f)}
              >
                {t(`formats.${f}`)}
              </Button>
            ))}
          </div>
        </div>
      ))}
      <hr className="border-border" />
      {format === "annotatedPdf" && <p className="text-sm text-muted-foreground">{t("options.annotatedPdf")}</p>}
      {format === "pdf" && (
        <>
          <OptionRow label={t("options.paperSize")} hint={layout ? t(sheetsMatch(options, layout) ? "options.sheetsMatch" : "options.sheetsDiffer") : undefined}>
            <select aria-label={t("options.paperSize")} data-export-option="paperSize" className={selectClass} value={options.paperSize} onChange={(e) => set("paperSize", e.target.value as ExportOptions["paperSize"])}>
              {PAPER_SIZES.map((s) => (
                <option key={s} value={s}>
                  {t(`paper.${s}`)}
                </option>
              ))}
            </select>
          </OptionRow>
          <OptionRow label={t("options.orientation")}>
            <SegmentedChoice
              label={t("options.orientation")}
              value={options.orientation}
              choices={[
                { value: "portrait" as const, label: t("options.portrait") },
                { value: "landscape" as const, label: t("options.landscape") },
              ]}
              onChange={(v) => set("orientation", v)}
            />
          </OptionRow>
          <OptionRow label={t("options.margins")}>
            <select aria-label={t("options.margins")} data-export-option="margins" className={selectClass} value={options.marginMm} onChange={(e) => set("marginMm", Number(e.target.value))}>
              {marginChoices(layout).map((m) => (
                <option key={m.value} value={m.value}>
                  {t(`margins.${m.key}`, { mm: m.value })}
                </option>
              ))}
            </select>
          </OptionRow>
        </>
      )}
      {drawn && (
        <OptionRow label={t("options.theme")} hint={format === "docx" ? t("options.wordLight") : undefined}>
          <SegmentedChoice
            label={t("options.theme")}
            value={format === "docx" ? "light" : options.theme}
            disabled={format === "docx"}
            choices={[
              { value: "light", label: t("options.light") },
              { value: "dark", label: t("options.asOnScreen") },
            ]}
            onChange={(v) => set("theme", v as ExportOptions["theme"])}
          />
        </OptionRow>
      )}
      {drawn && format !== "docx" && <SwitchRow mark="includePaper" label={t("options.includePaper")} checked={options.includePaper} onChange={(v) => set("includePaper", v)} />}
      {(drawn || format === "annotatedPdf") && (
        <SwitchRow mark="includeRibbons" label={t("options.includeRibbons")} hint={t("options.ribbonsHint")} checked={options.includeRibbons} onChange={(v) => set("includeRibbons", v)} />
      )}
      {(format === "png" || format === "jpeg" || format === "webp") && (
        <OptionRow label={t("options.scale")}>
          <SegmentedChoice label={t("options.scale")} value={options.scale} choices={SCALES.map((s) => ({ value: s, label: t("options.scaleValue", { scale: s }) }))} onChange={(v) => set("scale", v)} />
        </OptionRow>
      )}
      {format === "jpeg" && (
        <OptionRow label={t("options.quality", { quality: options.quality })}>
          <Slider min={1} max={100} value={options.quality} thumbLabel={t("options.jpegQuality")} onValueChange={(v: number | readonly number[]) => set("quality", Array.isArray(v) ? v[0] : (v as number))} />
        </OptionRow>
      )}
      {format === "markdown" && <p className="text-sm text-muted-foreground">{t("options.markdown")}</p>}
      {format === "quorvane" && <p className="text-sm text-muted-foreground">{t("options.quorvane")}</p>}
    </div>
  );
});

export function ExportDialog({ page, onClose }: ExportDialogProps) {
  const { t } = useTranslation("export");
  const { t: common } = useTranslation("common");
  const feedback = useFeedback();
  // Looked up once: the page as it is open in this window.
  const [element] = useState(() => findExportRoot(page.id, page.pageType));
  const [layout] = useState(() => paginatedLayoutOf(element));
  const [title] = useState(() => exportTitle(element, page.title ?? ""));
  const [format, setFormat] = useState<ExportFormat>(page.pageType === "pdf" ? "annotatedPdf" : "pdf");
  const [options, setOptions] = useState<ExportOptions>(() => initialOptions(layout));
  const [hasDrawings, setHasDrawings] = useState(false);
  const [saving, setSaving] = useState(false);
  const savingRef = useRef(false);

  const context = useMemo(() => ({ pageId: page.id, element, capture: captureMemo(element) }), [page.id, element]);
  const schedule = useMemo(() => {
    const watchers = new Set<() => void>();
    let version = 0;
    const runner = new PreviewSchedule(
      (spec) => renderExportPreview(spec, context),
      () => {
        version += 1;
        for (const w of watchers) w();
      },
      (rendered) => {
        if (rendered.source.kind === "pdf") openAhead(rendered.source.bytes);
      },
    );
    return {
      runner,
      subscribe: (w: () => void) => {
        watchers.add(w);
        return () => watchers.delete(w);
      },
      version: () => version,
    };
  }, [context]);
  useSyncExternalStore(schedule.subscribe, schedule.version, schedule.version);

  const spec = useMemo(() => buildExportSpec(format, options, layout), [format, options, layout]);
  useEffect(() => schedule.runner.request(spec), [schedule, spec]);
  // A change asks for its render at once, so that the pause runs from the change
  // rather than from the end of the dialog's drawing of it; the effect above
  // then finds the same spec asked for.
  const chooseFormat = useCallback(
    (f: ExportFormat) => {
      setFormat(f);
      schedule.runner.request(buildExportSpec(f, options, layout));
    },
    [schedule, options, layout],
  );
  const chooseOptions = useCallback(
    (o: ExportOptions) => {
      setOptions(o);
      schedule.runner.request(buildExportSpec(format, o, layout));
    },
    [schedule, format, layout],
  );
  useEffect(
    () => () => {
      schedule.runner.close();
      dropAhead();
    },
    [schedule],
  );

  useEffect(() => {
    const layerId = element?.getAttribute("data-ink-layer-id");
    if (!layerId) return;
    let gone = false;
    listInkStrokes(layerId).then(
      (strokes) => {
        if (!gone) setHasDrawings(strokes.length > 0);
      },
      (error) => feedback.notify(translate("export:drawings.readFailed", { error: describeError(error) }), "error"),
    );
    return () => {
      gone = true;
    };
  }, [element, feedback]);

  const state = schedule.runner.state();
  const warnings = exportWarnings(format, hasDrawings, state.current ?? null);

  const close = () => {
    if (!savingRef.current) onClose();
  };

  const save = async () => {
    const current = state.current;
    if (!current || savingRef.current) return;
    savingRef.current = true;
    setSaving(true);
    try {
      const path = await saveExport(current.result.token, title);
      savingRef.current = false;
      setSaving(false);
      if (path === null) return;
      const images = current.result.attachmentCount > 0 ? t("dialog.images", { count: current.result.attachmentCount }) : null;
      feedback.notify(images ? t("dialog.exportedWithImages", { path, images }) : t("dialog.exported", { path }), "success");
      onClose();
    } catch (error) {
      savingRef.current = false;
      setSaving(false);
      feedback.notify(t("dialog.exportFailed", { error: describeError(error) }), "error");
    }
  };

  return (
    <Dialog open onOpenChange={(open) => !open && close()} disablePointerDismissal={saving}>
      <DialogContent data-export-dialog={page.id} showCloseButton={!saving} className="flex h-[min(88vh,820px)] w-[min(96vw,1100px)] max-w-none flex-col gap-4 p-5">
        <DialogHeader>
          <DialogTitle>{t("dialog.title", { title })}</DialogTitle>
        </DialogHeader>
        <div className="flex min-h-0 flex-1 gap-4">
          <aside aria-label={t("dialog.options")} className="w-72 shrink-0 overflow-y-auto pr-1">
            <ExportOptionsPanel pageType={page.pageType} format={format} options={options} layout={layout} onFormat={chooseFormat} onOptions={chooseOptions} />
          </aside>
          <section aria-label={t("dialog.preview")} className="flex min-w-0 flex-1 flex-col gap-2">
            {warnings.length > 0 && (
              <div role="status" data-export-warnings="" className="rounded-md border border-amber-500/40 bg-amber-500/10 px-3 py-2 text-xs">
                <ul className="flex list-disc flex-col gap-0.5 pl-4">
                  {warnings.map((w) => (
                    <li key={w}>{w}</li>
                  ))}
                </ul>
              </div>
            )}
            <div data-export-preview="" className="relative min-h-0 flex-1 overflow-hidden rounded-md border bg-muted/40">
              {state.failed ? (
                <p role="alert" data-export-failed="" className="p-4 text-sm text-destructive">
                  {t("dialog.failed", { format: t(`formats.${format}`), error: describeError(state.error) })}
                </p>
              ) : (
                state.last && (
                  <div className={cn("h-full", state.busy && "opacity-50")}>
                    <ExportPreview source={state.last.source} />
                  </div>
                )
              )}
              {state.busy && (
                <div data-export-rendering="" className="absolute top-3 right-3 flex items-center gap-2 rounded-md border bg-popover px-2 py-1 text-xs shadow">
                  <Loader2Icon className="size-3.5 animate-spin" />
                  {t("dialog.rendering")}
                </div>
              )}
            </div>
          </section>
        </div>
        <DialogFooter className="items-center sm:justify-between">
          <span data-export-summary="" className="text-xs text-muted-foreground">
            {state.current ? exportSummary(format, state.current.result) : ""}
          </span>
          <div className="flex gap-2">
            <Button type="button" variant="outline" disabled={saving} onClick={close}>
              {common("actions.cancel")}
            </Button>
            <Button type="button" data-export-save="" disabled={!state.current || saving} onClick={() => void save()}>
              {t("dialog.export")}
            </Button>
          </div>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
