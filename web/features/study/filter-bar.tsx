"use client";

// The search field, the filter panel and the chips of the active filters.
import { FilterIcon, SearchIcon, XIcon } from "lucide-react";
import { forwardRef, useId, useState } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "@/components/ui/button";
import type { StudySubject, StudyTag } from "./client";
import { DEFAULT_FILTERS, type FilterName, activeFilters, type PlanningFilters } from "./filters";
import { StudySelect } from "./form";
import { PRIORITY_NAMES } from "./look";

export type PdfPageChoice = { pageId: string; title: string };

export type FilterBarProps = {
  filters: PlanningFilters;
  onChange: (filters: PlanningFilters) => void;
  subjects: readonly StudySubject[];
  tags: readonly StudyTag[];
  pdfPages: readonly PdfPageChoice[];
};

const ALL = "__all";
const NONE = "__none";

const CHIP_ORDER: readonly FilterName[] = ["query", "kind", "status", "deadline", "priority", "subjectId", "tagId", "document", "pdfPageId"];

export const FilterBar = forwardRef<HTMLInputElement, FilterBarProps>(function FilterBar({ filters, onChange, subjects, tags, pdfPages }, searchRef) {
  const { t } = useTranslation("study");
  const [open, setOpen] = useState(false);
  const helpId = useId();
  const panelId = useId();
  const set = (change: Partial<PlanningFilters>) => onChange({ ...filters, ...change });
  const active = activeFilters(filters);
  const chips = CHIP_ORDER.filter((name) => active.includes(name));
  const priorityLabel = (p: number) => t(`priority.${PRIORITY_NAMES[p]}`);

  const chipLabel = (name: FilterName): string => {
    switch (name) {
      case "query":
        return t("filters.chip.search", { query: filters.query });
      case "kind":
        return t(`filters.kind.${filters.kind}`);
      case "status":
        return t(`filters.status.${filters.status}`);
      case "deadline":
        return t(`filters.deadline.${filters.deadline}`);
      case "priority":
        return t("chips.priority", { priority: priorityLabel(filters.priority ?? 2) });
      case "subjectId": {
        if (filters.subjectId === "") return t("fields.noSubject");
        const s = subjects.find((x) => x.id === filters.subjectId);
        return s ? t("filters.chip.subject", { name: s.name }) : t("filters.chip.unavailableSubject");
      }
      case "tagId": {
        const g = tags.find((x) => x.id === filters.tagId);
        return g ? t("filters.chip.tag", { name: g.name }) : t("filters.chip.unavailableTag");
      }
      case "document":
        return t(`filters.document.${filters.document}`);
      case "pdfPageId": {
        const p = pdfPages.find((x) => x.pageId === filters.pdfPageId);
        return p ? t("filters.chip.pdf", { title: p.title }) : t("filters.chip.unavailablePdf");
      }
    }
  };
  const clear = (name: FilterName) => {
    if (name === "document") set({ document: "all", pdfPageId: null });
    else set({ [name]: DEFAULT_FILTERS[name] } as Partial<PlanningFilters>);
  };

  return (
    <div data-filter-bar="" className="flex flex-col gap-2">
      <div className="flex flex-wrap items-center gap-2">
        <label className="flex h-8 min-w-56 flex-1 items-center gap-2 rounded-md border border-input px-2 focus-within:ring-2 focus-within:ring-ring/60">
          <SearchIcon className="size-4 text-muted-foreground" />
          <input
            ref={searchRef}
            type="search"
            data-filter-search=""
            aria-label={t("filters.searchLabel")}
            aria-describedby={helpId}
            placeholder={t("filters.searchPlaceholder")}
            value={filters.query}
            onChange={(e) => set({ query: e.currentTarget.value })}
            className="min-w-0 flex-1 bg-transparent text-sm outline-none"
          />
        </label>
        <span id={helpId} hidden>
          {t("filters.help")}
        </span>
        <Button variant="outline" size="sm" aria-expanded={open} aria-controls={panelId} onClick={() => setOpen((o) => !o)}>
          <FilterIcon />
          {chips.length > 0 ? `${t("filters.button")} (${chips.length})` : t("filters.button")}
        </Button>
      </div>
      {open && (
        <div id={panelId} role="region" aria-label={t("filters.panelLabel")} className="flex flex-wrap gap-2 rounded-md border border-border p-2">
          <StudySelect
            label={t("filters.type")}
            value={filters.kind}
            onChange={(v) => set({ kind: v as PlanningFilters["kind"] })}
            choices={[
              { value: "all", label: t("filters.allTypes") },
              ...(["exam", "task", "event"] as const).map((k) => ({ value: k, label: t(`filters.kind.${k}`) })),
            ]}
          />
          <StudySelect
            label={t("filters.statusLabel")}
            value={filters.status}
            onChange={(v) => set({ status: v as PlanningFilters["status"] })}
            choices={(["all", "todo", "in_progress", "done", "cancelled"] as const).map((k) => ({ value: k, label: t(`filters.status.${k}`) }))}
          />
          <StudySelect
            label={t("filters.deadlineLabel")}
            value={filters.deadline}
            onChange={(v) => set({ deadline: v as PlanningFilters["deadline"] })}
            choices={(["all", "overdue", "today", "week", "next_week", "undated"] as const).map((k) => ({ value: k, label: t(`filters.deadline.${k}`) }))}
          />
          <StudySelect
            label={t("filters.priority")}
            value={filters.priority === null ? ALL : String(filters.priority)}
            onChange={(v) => set({ priority: v === ALL ? null : Number(v) })}
            choices={[{ value: ALL, label: t("filters.allPriorities") }, ...PRIORITY_NAMES.map((_, p) => ({ value: String(p), label: priorityLabel(p) }))]}
          />
          <StudySelect
            label={t("fields.subject")}
            value={filters.subjectId === null ? ALL : filters.subjectId === "" ? NONE : filters.subjectId}
            onChange={(v) => set({ subjectId: v === ALL ? null : v === NONE ? "" : v })}
            choices={[
              { value: ALL, label: t("filters.allSubjects") },
              { value: NONE, label: t("fields.noSubject") },
              ...subjects.map((s) => ({ value: s.id, label: s.name })),
            ]}
          />
          <StudySelect
            label={t("filters.tag")}
            value={filters.tagId ?? ALL}
            onChange={(v) => set({ tagId: v === ALL ? null : v })}
            choices={[{ value: ALL, label: t("filters.allTags") }, ...tags.map((g) => ({ value: g.id, label: g.name }))]}
          />
          <StudySelect
            label={t("filters.attachments")}
            value={filters.document}
            onChange={(v) => set({ document: v as PlanningFilters["document"], pdfPageId: null })}
            choices={(["all", "with", "without", "pdf"] as const).map((k) => ({ value: k, label: t(`filters.document.${k}`) }))}
          />
          {filters.document === "pdf" && (
            <StudySelect
              label={t("filters.document.pdf")}
              value={filters.pdfPageId ?? ALL}
              onChange={(v) => set({ pdfPageId: v === ALL ? null : v })}
              choices={[{ value: ALL, label: t("filters.anyPdf") }, ...pdfPages.map((p) => ({ value: p.pageId, label: p.title }))]}
            />
          )}
        </div>
      )}
      {chips.length > 0 && (
        <div role="group" aria-label={t("filters.activeLabel")} className="flex flex-wrap items-center gap-1">
          {chips.map((name) => {
            const label = chipLabel(name);
            return (
              <span key={name} data-filter-chip={name} className="flex items-center gap-1 rounded-full bg-secondary py-0.5 pr-1 pl-2 text-xs">
                {label}
                <button type="button" aria-label={t("filters.removeChip", { label })} onClick={() => clear(name)} className="rounded-full p-0.5 hover:bg-accent">
                  <XIcon className="size-3" />
                </button>
              </span>
            );
          })}
          <Button variant="link" size="xs" onClick={() => onChange(DEFAULT_FILTERS)}>
            {t("filters.clearAll")}
          </Button>
        </div>
      )}
    </div>
  );
});
