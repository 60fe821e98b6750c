"use client";

// The rows above a text page: typing or drawing, paper, layout, heading
// numbering and zoom; in draw mode a second row of drawing tools.
import { memo, type ReactNode, useState } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "@/components/ui/button";
import { Popover, PopoverContent, PopoverTrigger, SegmentedChoice } from "@/components/ui/controls";
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
} from "@/components/ui/dropdown-menu";
import { useFeedback } from "@/lib/feedback/feedback";
import { PenTestDialog } from "@/features/ink/pen-test/pen-test-dialog";
import { clampMarginMm, PAPER_STYLES, type PageLayout, type PaperSize, type PaperStyle } from "@/lib/page-layout";
import type { HeadingNumbering } from "@/lib/pages";
import { cn } from "@/lib/utils";
import { clampZoom, ZOOM_MAX, ZOOM_MIN, zoomIn, zoomOut } from "./zoom";

export type PageMode = "keyboard" | "stylus";

/** Colours offered for drawing on a text page; the first is the default. */
export const PAGE_INK_COLOURS = ["#e5e5e5", "#f87171", "#fbbf24", "#34d399", "#60a5fa", "#c084fc"] as const;
export const DEFAULT_PAGE_TOOL = "pen";

export const NUMBERING_EXAMPLES: Record<HeadingNumbering, string> = {
  none: "",
  decimal: "1.  1.1  1.1.1",
  outline: "I.  A.  1.  a.",
};

export type DrawRowProps = {
  pageId: string;
  tool: string;
  color: string;
  strokeWidth: number;
  onToolChange: (tool: string) => void;
  onColorChange: (color: string) => void;
  onStrokeWidthChange: (width: number) => void;
};

export type PageToolbarProps = {
  pageId: string;
  mode: PageMode;
  onModeChange: (mode: PageMode) => void;
  paperStyle: PaperStyle;
  onPaperStyleChange: (style: PaperStyle) => void;
  layout: PageLayout;
  onLayoutChange: (layout: PageLayout) => void;
  headingNumbering: HeadingNumbering;
  onHeadingNumberingChange: (value: HeadingNumbering) => void;
  tool: string;
  onToolChange: (tool: string) => void;
  color: string;
  onColorChange: (color: string) => void;
  strokeWidth: number;
  onStrokeWidthChange: (width: number) => void;
  onClearInk: () => void;
  zoom: number;
  onZoom: (zoom: number) => void;
  /** The draw-mode row of drawing tools, placed under the first row in draw mode. */
  renderDrawRow?: (props: DrawRowProps) => ReactNode;
};

const SIZE_NAMES: Record<PaperSize, string> = { a4: "A4", a5: "A5", letter: "Letter" };

// Redrawn only when one of its props changes: the page view re-renders with
// every change of its blocks.
export const PageToolbar = memo(function PageToolbar(p: PageToolbarProps) {
  const { t } = useTranslation("editor");
  const { confirm } = useFeedback();
  const [penTest, setPenTest] = useState(false);
  const stylus = p.mode === "stylus";
  const paginated = p.layout.mode === "paginated";
  const effective: PaperStyle = paginated ? p.paperStyle : "blank";
  const layoutLabel = paginated
    ? t("pageToolbar.layoutLabel", { size: SIZE_NAMES[p.layout.paperSize], orientation: t(`pageToolbar.orientationShort.${p.layout.orientation}`) })
    : t("pageToolbar.continuous");

  const clearInk = async () => {
    const ok = await confirm({
      title: t("pageToolbar.clearInkTitle"),
      body: t("pageToolbar.clearInkBody"),
      confirmLabel: t("pageToolbar.clearInkConfirm"),
      destructive: true,
    });
    if (ok) p.onClearInk();
  };

  return (
    <div data-page-toolbar={p.pageId} data-export-ignore="" className="flex shrink-0 flex-col border-b bg-background">
      <div data-toolbar-row="page" className="flex items-center gap-3 overflow-x-auto px-3 py-1.5">
        <div role="group" aria-label={t("pageToolbar.mode")} className="flex items-center gap-1">
          {(["keyboard", "stylus"] as const).map((m) => (
            <Button
              key={m}
              size="sm"
              variant={p.mode === m ? "secondary" : "ghost"}
              aria-pressed={p.mode === m}
              data-page-mode={m}
              onClick={() => p.onModeChange(m)}
            >
              {t(`pageToolbar.${m}`)}
            </Button>
          ))}
        </div>
        {(paginated || stylus) && (
          <div role="group" aria-label={t("pageToolbar.page")} className="flex items-center gap-1">
            <span className="text-xs text-muted-foreground">{t("pageToolbar.paper")}</span>
            {PAPER_STYLES.map((style) => {
              const hint = t(`pageToolbar.paperHint.${style}`);
              return (
                <Button
                  key={style}
                  size="xs"
                  variant={effective === style ? "secondary" : "ghost"}
                  aria-pressed={effective === style}
                  data-paper-choice={style}
                  title={!paginated && style !== "blank" ? t("pageToolbar.splitsSheets", { hint }) : hint}
                  onClick={() => p.onPaperStyleChange(style)}
                >
                  {t(`pageToolbar.paperStyle.${style}`)}
                </Button>
              );
            })}
          </div>
        )}
        <Popover>
          <PopoverTrigger render={<Button size="sm" variant="ghost" title={t("pageToolbar.pageLayout")} data-layout-button="" />}>{layoutLabel}</PopoverTrigger>
          <PopoverContent className="w-72" data-layout-popover="">
            <PageLayoutEditor layout={p.layout} onChange={p.onLayoutChange} />
          </PopoverContent>
        </Popover>
        {!stylus && <HeadingNumberingMenu value={p.headingNumbering} onChange={p.onHeadingNumberingChange} />}
        <div className="ml-auto flex items-center gap-1">
          <ZoomControls zoom={p.zoom} onZoom={p.onZoom} />
          {stylus && (
            <DropdownMenu>
              <DropdownMenuTrigger render={<Button size="sm" variant="ghost" data-ink-actions="" />}>{t("pageToolbar.inkActions")}</DropdownMenuTrigger>
              <DropdownMenuContent align="end">
                <DropdownMenuItem onClick={() => setPenTest(true)}>{t("pageToolbar.testPen")}</DropdownMenuItem>
                <DropdownMenuSeparator />
                <DropdownMenuItem variant="destructive" data-clear-ink="" onClick={() => void clearInk()}>
                  {t("pageToolbar.clearInk")}
                </DropdownMenuItem>
              </DropdownMenuContent>
            </DropdownMenu>
          )}
        </div>
      </div>
      {stylus && p.renderDrawRow && (
        <div data-toolbar-row="ink" className="flex items-center gap-3 overflow-x-auto border-t px-3 py-1.5">
          {p.renderDrawRow({
            pageId: p.pageId,
            tool: p.tool,
            color: p.color,
            strokeWidth: p.strokeWidth,
            onToolChange: p.onToolChange,
            onColorChange: p.onColorChange,
            onStrokeWidthChange: p.onStrokeWidthChange,
          })}
        </div>
      )}
      <PenTestDialog open={penTest} onOpenChange={setPenTest} />
    </div>
  );
});

/**
 * What typing `text` in the margin field does: apply a margin, or keep the text pending.
 * A single digit stays pending: it is most often the first of two.
 */
export function marginInput(text: string, current: number): { apply: number | null; pending: string | null } {
  const trimmed = text.trim();
  if (/^\d{2,}$/.test(trimmed)) {
    const n = Number(trimmed);
    if (n >= 5 && n <= 50) return { apply: n === current ? null : n, pending: null };
  }
  return { apply: null, pending: text };
}

/** What leaving the margin field with `text` applies. */
export function marginCommit(text: string, current: number): number | null {
  const trimmed = text.trim();
  if (trimmed === "" || !Number.isFinite(Number(trimmed))) return null;
  const n = clampMarginMm(Number(trimmed));
  return n === current ? null : n;
}

export function PageLayoutEditor({ layout, onChange }: { layout: PageLayout; onChange: (layout: PageLayout) => void }) {
  const { t } = useTranslation("editor");
  const [pending, setPending] = useState<string | null>(null);
  const set = <K extends keyof PageLayout>(key: K, value: PageLayout[K]) => onChange({ ...layout, [key]: value });
  const commit = (text: string) => {
    setPending(null);
    const n = marginCommit(text, layout.marginMm);
    if (n !== null) set("marginMm", n);
  };
  return (
    <div data-page-layout-editor="" className="grid grid-cols-[auto_1fr] items-center gap-x-3 gap-y-2 text-sm">
      <span>{t("pageToolbar.layout")}</span>
      <SegmentedChoice<PageLayout["mode"]>
        label={t("pageToolbar.layout")}
        value={layout.mode}
        choices={[
          { value: "continuous", label: t("pageToolbar.continuous") },
          { value: "paginated", label: t("pageToolbar.paginated") },
        ]}
        onChange={(v) => set("mode", v)}
      />
      <span>{t("pageToolbar.paper")}</span>
      <select
        aria-label={t("pageToolbar.paperSize")}
        data-paper-size=""
        className="h-8 rounded-md border bg-transparent px-2"
        value={layout.paperSize}
        onChange={(e) => set("paperSize", e.target.value as PaperSize)}
      >
        {(Object.keys(SIZE_NAMES) as PaperSize[]).map((s) => (
          <option key={s} value={s}>
            {SIZE_NAMES[s]}
          </option>
        ))}
      </select>
      <span>{t("pageToolbar.orientation")}</span>
      <SegmentedChoice<PageLayout["orientation"]>
        label={t("pageToolbar.orientation")}
        value={layout.orientation}
        choices={[
          { value: "portrait", label: t("pageToolbar.portrait") },
          { value: "landscape", label: t("pageToolbar.landscape") },
        ]}
        onChange={(v) => set("orientation", v)}
      />
      <span>{t("pageToolbar.margins")}</span>
      <span className="flex items-center gap-1">
        <input
          type="number"
          aria-label={t("pageToolbar.marginsLabel")}
          data-margin-field=""
          min={5}
          max={50}
          step={1}
          className="h-8 w-20 rounded-md border bg-transparent px-2"
          value={pending ?? String(layout.marginMm)}
          onChange={(e) => {
            const r = marginInput(e.target.value, layout.marginMm);
            setPending(r.pending);
            if (r.apply !== null) set("marginMm", r.apply);
          }}
          onBlur={(e) => commit(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") commit(e.currentTarget.value);
          }}
        />
        mm
      </span>
    </div>
  );
}

export function HeadingNumberingMenu({ value, onChange }: { value: HeadingNumbering; onChange: (value: HeadingNumbering) => void }) {
  const { t } = useTranslation("editor");
  const label = value === "none" ? t("pageToolbar.headings") : NUMBERING_EXAMPLES[value].split(/\s+/).slice(0, 2).join(" ");
  return (
    <DropdownMenu>
      <DropdownMenuTrigger render={<Button size="sm" variant="ghost" title={t("pageToolbar.headingNumbering")} data-numbering-button="" />}>{label}</DropdownMenuTrigger>
      <DropdownMenuContent className="w-72">
        {(["none", "decimal", "outline"] as const).map((style) => (
          <DropdownMenuItem key={style} data-numbering-choice={style} onClick={() => onChange(style)}>
            <span className="w-4">{value === style ? "✓" : ""}</span>
            <span className="flex-1">{t(`pageToolbar.numbering.${style}`)}</span>
            <span className="text-xs text-muted-foreground">{style === "none" ? t("pageToolbar.numberingTitle") : NUMBERING_EXAMPLES[style]}</span>
          </DropdownMenuItem>
        ))}
        <DropdownMenuSeparator />
        <p className="px-2 py-1.5 text-xs text-muted-foreground">{t("pageToolbar.numberingHelp")}</p>
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

export function ZoomControls({ zoom, onZoom }: { zoom: number; onZoom: (zoom: number) => void }) {
  const { t, i18n } = useTranslation("editor");
  const percent = new Intl.NumberFormat(i18n.language, { style: "percent", maximumFractionDigits: 0 }).format(clampZoom(zoom));
  return (
    <div role="group" className="flex items-center gap-0.5" data-zoom-controls="">
      <Button size="icon-sm" variant="ghost" aria-label={t("pageToolbar.zoomOut")} title={t("pageToolbar.zoomOut")} data-zoom-out="" disabled={zoom <= ZOOM_MIN} onClick={() => onZoom(zoomOut(zoom))}>
        −
      </Button>
      <Button size="sm" variant="ghost" title={t("pageToolbar.zoomReset")} data-zoom-value="" className={cn("min-w-14 tabular-nums")} onClick={() => onZoom(1)}>
        {percent}
      </Button>
      <Button size="icon-sm" variant="ghost" aria-label={t("pageToolbar.zoomIn")} title={t("pageToolbar.zoomIn")} data-zoom-in="" disabled={zoom >= ZOOM_MAX} onClick={() => onZoom(zoomIn(zoom))}>
        +
      </Button>
    </div>
  );
}
