"use client";

// The tasks of a PDF page: the areas and chips drawn over each sheet, and
// the side panel that links the document, a sheet or an area to a task.
import { type ReactNode, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "@/components/ui/button";
import type { StudyAssignment, TaskDocument, TaskDocumentRect } from "@/features/study/client";
import type { AttachTarget, PdfTaskLinks } from "./task-links";

/** The smallest area, as a fraction of the sheet, that counts as dragged. */
export const MIN_AREA_FRACTION = 0.005;

const clamp01 = (v: number) => Math.min(1, Math.max(0, v));

/** The rectangle between two points given as fractions of the sheet. */
export function areaBetween(a: { x: number; y: number }, b: { x: number; y: number }): TaskDocumentRect {
  const x = Math.min(a.x, b.x);
  const y = Math.min(a.y, b.y);
  return { x, y, width: Math.abs(a.x - b.x), height: Math.abs(a.y - b.y) };
}

export type TaskAreaOverlayProps = {
  pageIndex: number;
  links: TaskDocument[];
  tasks: Map<string, StudyAssignment>;
  choosing: boolean;
  disabled: boolean;
  reading: boolean;
  focusedLinkId: string | null;
  onChoose: (anchor: { pdfPageIndex: number; rect: TaskDocumentRect }) => void;
  onOpen: (link: TaskDocument) => void;
  onToggle: (task: StudyAssignment) => void;
};

export function TaskAreaOverlay(p: TaskAreaOverlayProps) {
  const { t } = useTranslation("pdf");
  const surface = useRef<HTMLDivElement>(null);
  const drag = useRef<{ pointerId: number; start: { x: number; y: number } } | null>(null);
  const [rect, setRect] = useState<TaskDocumentRect | null>(null);
  const taking = p.choosing && !p.disabled;

  // Leaving the choosing state lets the pointer go.
  useEffect(() => {
    if (taking) return;
    const d = drag.current;
    drag.current = null;
    setRect(null);
    if (d && surface.current?.hasPointerCapture?.(d.pointerId)) surface.current.releasePointerCapture(d.pointerId);
  }, [taking]);

  const at = (e: React.PointerEvent) => {
    const box = surface.current!.getBoundingClientRect();
    return { x: clamp01((e.clientX - box.left) / (box.width || 1)), y: clamp01((e.clientY - box.top) / (box.height || 1)) };
  };
  const reset = () => {
    drag.current = null;
    setRect(null);
  };

  const chipsOff = p.choosing || !p.reading;
  const controlsOff = p.choosing || p.disabled || !p.reading;
  let stacked = 0;

  return (
    <div
      ref={surface}
      data-task-area-overlay={p.pageIndex}
      data-export-ignore=""
      className="absolute inset-0"
      style={taking ? { cursor: "crosshair", touchAction: "none" } : { pointerEvents: "none" }}
      onPointerDown={(e) => {
        if (!taking || e.button !== 0) return;
        e.preventDefault();
        e.stopPropagation();
        const start = at(e);
        drag.current = { pointerId: e.pointerId, start };
        try {
          e.currentTarget.setPointerCapture(e.pointerId);
        } catch {
          /* a synthetic pointer cannot be captured */
        }
        setRect({ x: start.x, y: start.y, width: 0, height: 0 });
      }}
      onPointerMove={(e) => {
        const d = drag.current;
        if (!d || d.pointerId !== e.pointerId) return;
        setRect(areaBetween(d.start, at(e)));
      }}
      onPointerUp={(e) => {
        const d = drag.current;
        if (!d || d.pointerId !== e.pointerId) return;
        const area = areaBetween(d.start, at(e));
        reset();
        if (area.width > MIN_AREA_FRACTION && area.height > MIN_AREA_FRACTION) p.onChoose({ pdfPageIndex: p.pageIndex, rect: area });
      }}
      onPointerCancel={reset}
      onLostPointerCapture={(e) => {
        if (drag.current?.pointerId === e.pointerId) reset();
      }}
    >
      {rect && (
        <div
          data-task-area-draft=""
          className="absolute border-2 border-dashed border-primary bg-primary/10"
          style={{ left: `${rect.x * 100}%`, top: `${rect.y * 100}%`, width: `${rect.width * 100}%`, height: `${rect.height * 100}%` }}
        />
      )}
      {p.links.map((link) => {
        const task = p.tasks.get(link.assignmentId);
        if (!task) return null;
        const chip = (
          <TaskChip task={task} link={link} controlsOff={controlsOff} onOpen={p.onOpen} onToggle={p.onToggle} label={t("tasks.complete", { title: task.title })} />
        );
        const style = chipsOff ? { pointerEvents: "none" as const } : { pointerEvents: "auto" as const };
        if (link.rect) {
          const focused = p.focusedLinkId === link.id;
          return (
            <div
              key={link.id}
              data-task-area={link.id}
              data-focused={focused ? "true" : undefined}
              className={`absolute rounded-sm border-2 ${focused ? "border-primary bg-primary/15" : "border-amber-500/80 bg-amber-300/10"}`}
              style={{ left: `${link.rect.x * 100}%`, top: `${link.rect.y * 100}%`, width: `${link.rect.width * 100}%`, height: `${link.rect.height * 100}%`, pointerEvents: "none" }}
            >
              <div className="absolute left-0 top-0 -translate-y-full" style={style}>
                {chip}
              </div>
            </div>
          );
        }
        const i = stacked++;
        return (
          <div key={link.id} className="absolute" style={{ left: "0.5rem", top: `${0.5 + 2 * i}rem`, ...style }}>
            {chip}
          </div>
        );
      })}
    </div>
  );
}

function TaskChip(p: { task: StudyAssignment; link: TaskDocument; controlsOff: boolean; label: string; onOpen: (link: TaskDocument) => void; onToggle: (task: StudyAssignment) => void }) {
  return (
    <span className="flex items-center gap-1 rounded-md border bg-background/95 px-1.5 py-0.5 text-xs text-foreground shadow-sm">
      <input type="checkbox" aria-label={p.label} checked={p.task.status === "done"} disabled={p.controlsOff} onChange={() => p.onToggle(p.task)} />
      <button type="button" data-task-link-id={p.link.id} disabled={p.controlsOff} className="max-w-48 truncate hover:underline disabled:opacity-60" onClick={() => p.onOpen(p.link)}>
        {p.task.title}
      </button>
    </span>
  );
}

/** The inline editor of a selected task, filled in by the planner's editor. */
export type TaskItemEditor = (props: { task: StudyAssignment; onClose: () => void; onSaved: () => void }) => ReactNode;

export type PdfTasksPanelProps = {
  links: PdfTaskLinks;
  currentSheet: number;
  containerBusy: boolean;
  itemEditor?: TaskItemEditor;
};

export function PdfTasksPanel({ links, currentSheet, containerBusy, itemEditor }: PdfTasksPanelProps) {
  const { t } = useTranslation("pdf");
  const off = containerBusy || links.busy || !links.loaded;
  const selected = links.selected ? links.tasks.get(links.selected) : undefined;
  const close = () => links.setOpen(false);

  return (
    <aside data-pdf-tasks="" data-export-ignore="" aria-label={t("tasks.panel")} className="flex w-80 shrink-0 flex-col gap-2 overflow-y-auto border-l p-3 text-sm">
      <div className="flex items-center justify-between">
        <h2 className="font-medium">{t("tasks.title")}</h2>
        <Button size="sm" variant="ghost" aria-label={t("tasks.close")} onClick={close}>
          ×
        </Button>
      </div>
      {selected ? (
        itemEditor ? (
          itemEditor({ task: selected, onClose: () => links.select(null), onSaved: () => void links.reload() })
        ) : (
          <SelectedTask task={selected} onClose={() => links.select(null)} />
        )
      ) : (
        <>
          <div className="flex flex-wrap gap-1">
            <Button size="sm" variant="outline" disabled={off} onClick={() => links.chooseAnchor(null, null)}>
              {t("tasks.linkDocument")}
            </Button>
            <Button size="sm" variant="outline" disabled={off} onClick={() => links.chooseAnchor(currentSheet, null)}>
              {t("tasks.linkSheet", { sheet: currentSheet + 1 })}
            </Button>
            <Button size="sm" variant="outline" data-pdf-task-action="area" aria-pressed={links.areaMode} disabled={off} onClick={links.beginArea}>
              {t("tasks.selectArea")}
            </Button>
          </div>
          {links.areaMode && <p className="text-muted-foreground">{t("tasks.areaHint")}</p>}
          {links.anchor && <LinkForm links={links} off={off} />}
          {!links.loaded && <p role="status">{t("tasks.loading")}</p>}
          {links.loaded && links.links.length === 0 && <p className="text-muted-foreground">{t("tasks.empty")}</p>}
          <ul className="flex flex-col gap-1">
            {links.links.map((link) => {
              const task = links.tasks.get(link.assignmentId);
              if (!task) return null;
              const where =
                link.pdfPageIndex === null
                  ? t("tasks.wholeDocument")
                  : link.rect
                    ? t("tasks.sheetArea", { sheet: link.pdfPageIndex + 1 })
                    : t("tasks.sheet", { sheet: link.pdfPageIndex + 1 });
              return (
                <li key={link.id} data-pdf-task-link={link.id} className="flex items-center gap-2 rounded-md border px-2 py-1">
                  <input type="checkbox" aria-label={t("tasks.complete", { title: task.title })} checked={task.status === "done"} disabled={off} onChange={() => void links.toggle(task)} />
                  <button type="button" className="flex min-w-0 flex-1 flex-col text-left disabled:opacity-60" disabled={off} onClick={() => links.focusLink(link.id)}>
                    <span className="truncate">{task.title}</span>
                    <span className="text-xs text-muted-foreground">{where}</span>
                  </button>
                  <Button size="sm" variant="ghost" aria-label={t("tasks.unlink", { title: task.title })} disabled={off} onClick={() => void links.unlink(link.id)}>
                    ×
                  </Button>
                </li>
              );
            })}
          </ul>
        </>
      )}
    </aside>
  );
}

function SelectedTask({ task, onClose }: { task: StudyAssignment; onClose: () => void }) {
  const { t: tc } = useTranslation("common");
  return (
    <div data-pdf-task-selected={task.id} className="flex flex-col gap-2 rounded-md border p-2">
      <span className="font-medium">{task.title}</span>
      <span className="text-xs text-muted-foreground">{task.status}</span>
      <Button size="sm" variant="outline" onClick={onClose}>
        {tc("actions.close")}
      </Button>
    </div>
  );
}

function LinkForm({ links, off }: { links: PdfTaskLinks; off: boolean }) {
  const { t } = useTranslation("pdf");
  const { t: tc } = useTranslation("common");
  const [choice, setChoice] = useState(links.draftTaskId ?? "");
  const [title, setTitle] = useState("");
  useEffect(() => setChoice(links.draftTaskId ?? ""), [links.draftTaskId]);
  const anchor = links.anchor!;
  const heading =
    anchor.pdfPageIndex === null
      ? t("tasks.linkTheDocument")
      : anchor.rect
        ? t("tasks.linkSheetAreaTo", { sheet: anchor.pdfPageIndex + 1 })
        : t("tasks.linkSheetTo", { sheet: anchor.pdfPageIndex + 1 });
  const retry = links.created !== null;
  const chosen = !retry && choice !== "";
  const canCreate = !retry && !chosen && title.trim() !== "" && !links.uncertain;
  const enabled = !off && (retry || chosen || canCreate);
  const label = links.busy ? t("tasks.linking") : retry ? t("tasks.retry") : chosen ? t("tasks.link") : t("tasks.createAndLink");
  const target = (): AttachTarget => (chosen ? { taskId: choice } : { title });
  const open = [...links.tasks.values()].filter((task) => task.status !== "cancelled");

  return (
    <form
      data-pdf-task-form=""
      className="flex flex-col gap-2 rounded-md border p-2"
      onSubmit={(e) => {
        e.preventDefault();
        if (!enabled) return;
        void links.attach(target()).then((ok) => ok && setTitle(""));
      }}
    >
      <span className="font-medium">{heading}</span>
      {retry ? (
        <p>{t("tasks.created", { title: links.created!.title })}</p>
      ) : (
        <>
          <label className="flex flex-col gap-1">
            <span>{t("tasks.existing")}</span>
            <select data-pdf-task-existing="" className="rounded-md border bg-background px-2 py-1" value={choice} disabled={off} onChange={(e) => setChoice(e.target.value)}>
              <option value="">{t("tasks.choose")}</option>
              {open.map((task) => (
                <option key={task.id} value={task.id}>
                  {task.title}
                </option>
              ))}
            </select>
          </label>
          {!chosen &&
            (links.uncertain ? (
              <p role="alert">{t("tasks.uncertain")}</p>
            ) : (
              <label className="flex flex-col gap-1">
                <span>{t("tasks.newTitle")}</span>
                <input data-pdf-task-title="" className="rounded-md border bg-background px-2 py-1" value={title} disabled={off} onChange={(e) => setTitle(e.target.value)} />
              </label>
            ))}
        </>
      )}
      <div className="flex gap-2">
        <Button size="sm" type="submit" data-pdf-task-submit="" disabled={!enabled}>
          {label}
        </Button>
        <Button size="sm" type="button" variant="outline" onClick={links.cancelAnchor}>
          {tc("actions.cancel")}
        </Button>
      </div>
    </form>
  );
}
