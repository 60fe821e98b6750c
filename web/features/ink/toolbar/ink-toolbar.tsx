"use client";

// The draw-mode row of a page's toolbar: tools, history, colours, width,
// favourite pens and the element library, with the drawing overview below.
import { Brush, ChevronDown, ChevronRight, Eraser, Hand, Highlighter, Lasso, Paintbrush, Pen, PenTool, Plus, Pointer, RectangleHorizontal, Redo2, Ruler as RulerIcon, Shapes, Undo2, X, ZoomIn } from "lucide-react";
import { type ReactNode, useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { createPortal } from "react-dom";
import { Button } from "@/components/ui/button";
import { useFeedback } from "@/lib/feedback/feedback";
import { emitWindowEvent } from "@/lib/app-events";
import { t } from "@/lib/i18n";
import { documentTheme } from "@/lib/theme";
import { Ruler } from "../aids/ruler";
import { PresentationButton } from "../aids/presentation";
import { ZoomPad, useZoomWriting, updateZoomWriting } from "../aids/zoom-pad";
import { cssToArgb, displayColour, inkColourRule } from "../colour";
import { useInkHistory } from "../history";
import { penButtonMapping, subscribePenButtons } from "../input/buttons";
import { setFingerDrawing, useFingerDrawing } from "../input/pointer";
import { LibraryButton } from "../library/panel";
import { choosePen, PEN_MODELS, PEN_OFFERS, type PenModel, setPenSettings, usePenModel, usePenSettings } from "../pens";
import { updateRuler, useRulerState } from "../ruler-state";
import { setSnapShapes, useSnapShapes } from "../shapes/settings";
import { type PenSettingName, penPanelPlacement, snapPenSetting } from "./placement";
import { previewPaths } from "./preview";
import {
  type FavoritePen,
  INK_TOOLS,
  MAX_FAVORITES,
  parseWidthText,
  sameFavorite,
  setFavoritePens,
  stepWidth,
  STROKE_WIDTH_RANGE,
  type ToolName,
  useDrawIntro,
  useFavoritePens,
  useStrokeWidth,
} from "./state";

const PEN_ICONS: Record<PenModel, typeof Pen> = { fountain: PenTool, ballpoint: Pen, brush: Paintbrush };
const TOOL_ICONS: Record<Exclude<ToolName, "pen">, typeof Pen> = { marker: Brush, highlighter: Highlighter, ribbon: RectangleHorizontal, eraser: Eraser, select: Lasso, laser: Pointer };

function shownColour(color: string, tool: string, literal: boolean): string {
  if (literal) return color;
  return displayColour(cssToArgb(color), tool === "highlighter" ? "highlighter" : "pen", inkColourRule(null, documentTheme()));
}

function Toggle({ pressed, onClick, label, name, hint, icon }: { pressed: boolean; onClick: () => void; label: string; name: string; hint: string; icon: ReactNode }) {
  return (
    <Button size="sm" variant={pressed ? "secondary" : "ghost"} aria-pressed={pressed} aria-label={label} title={hint} onClick={onClick}>
      {icon}
      <span className="hidden xl:inline">{name}</span>
    </Button>
  );
}

// ---- pen panel ---------------------------------------------------------------

const FOCUSABLE = "button:not([disabled]), input:not([disabled]):not([type=hidden]), select:not([disabled]), textarea:not([disabled]), a[href], [tabindex]:not([tabindex='-1'])";

function focusables(root: ParentNode): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>(FOCUSABLE)).filter((e) => !e.closest("[hidden], [aria-hidden='true'], [inert]"));
}

export function PenPreview({ pen }: { pen: PenModel }) {
  const settings = usePenSettings()[pen];
  const paths = useMemo(() => previewPaths(pen, settings), [pen, settings]);
  return (
    <svg role="img" viewBox="0 0 280 96" aria-label={t("ink:penPanel.preview", { pen: t(`ink:pens.${pen}`) })} className="h-24 w-full rounded-md border bg-background text-foreground">
      {paths.map((p, i) => (
        <path key={i} d={p.d} fill="currentColor" fillOpacity={p.alpha} />
      ))}
    </svg>
  );
}

export function PenSettingSlider({ pen, setting }: { pen: PenModel; setting: PenSettingName }) {
  const feedback = useFeedback();
  const settings = usePenSettings()[pen];
  const value = settings[setting];
  const stepped = setting !== "stabilization";
  const label = t(`ink:penPanel.${setting}`);
  return (
    <label className="flex flex-col gap-1 text-xs">
      <span className="flex justify-between">
        <span>{label}</span>
        <span>{t("ink:penPanel.value", { value })}</span>
      </span>
      <input
        type="range"
        min={0}
        max={100}
        step={stepped ? 25 : 1}
        value={value}
        aria-label={label}
        aria-valuetext={t("ink:penPanel.value", { value })}
        onChange={(e) => {
          const next = snapPenSetting(setting, Number(e.target.value));
          setPenSettings(pen, { ...settings, [setting]: next }).catch((failure) => feedback.report(t("ink:errors.savePenSettings"), failure));
        }}
      />
      {stepped ? (
        <span className="flex justify-between px-1">
          {[0, 25, 50, 75, 100].map((tick) => (
            <span key={tick} className={`size-1 rounded-full ${tick <= value ? "bg-primary" : "bg-muted"}`} />
          ))}
        </span>
      ) : null}
    </label>
  );
}

function usePenButtonMapping() {
  return useSyncExternalStore(subscribePenButtons, penButtonMapping, penButtonMapping);
}

export function PenPanel({ id, anchor, onClose, onPenChosen }: { id: string; anchor: HTMLElement; onClose: () => void; onPenChosen: () => void }) {
  const feedback = useFeedback();
  const pen = usePenModel();
  const snap = useSnapShapes();
  const mapping = usePenButtonMapping();
  const panel = useRef<HTMLDivElement>(null);
  const [style, setStyle] = useState<React.CSSProperties>({ visibility: "hidden" });
  const [side, setSide] = useState<"above" | "below">("below");
  const returnTo = useRef<Element | null>(null);

  useLayoutEffect(() => {
    returnTo.current = anchor.contains(document.activeElement) ? document.activeElement : null;
    const place = () => {
      const el = panel.current;
      if (!el) return;
      const a = anchor.getBoundingClientRect();
      const p = penPanelPlacement(a, { width: 320, height: el.scrollHeight }, { width: window.innerWidth, height: window.innerHeight });
      setSide(p.side);
      setStyle({ position: "fixed", left: p.left, width: p.width, maxWidth: window.innerWidth - 16, maxHeight: p.maxHeight, top: p.top, bottom: p.bottom, overflowY: "auto", ["--arrow" as string]: `${p.arrow}px` });
    };
    place();
    window.addEventListener("resize", place);
    document.addEventListener("scroll", place, true);
    panel.current?.querySelector<HTMLElement>("[aria-pressed='true']")?.focus();
    return () => {
      window.removeEventListener("resize", place);
      document.removeEventListener("scroll", place, true);
    };
  }, [anchor]);

  useEffect(() => {
    const controller = anchor.querySelector<HTMLElement>("[aria-controls]") ?? anchor;
    const back = () => ((returnTo.current as HTMLElement | null) ?? controller).focus?.();
    const onDown = (e: PointerEvent) => {
      const target = e.target as Node;
      if (!panel.current?.contains(target) && !anchor.contains(target)) onClose();
    };
    const onKey = (e: KeyboardEvent) => {
      const inside = panel.current?.contains(document.activeElement);
      if (e.key === "Escape" && (inside || anchor.contains(document.activeElement))) {
        e.preventDefault();
        onClose();
        back();
        return;
      }
      if (e.key !== "Tab" || !panel.current) return;
      const items = focusables(panel.current);
      if (!items.length) return;
      if (!e.shiftKey && document.activeElement === controller) {
        e.preventDefault();
        items[0].focus();
      } else if (e.shiftKey && document.activeElement === items[0]) {
        e.preventDefault();
        controller.focus();
      } else if (!e.shiftKey && document.activeElement === items[items.length - 1]) {
        e.preventDefault();
        onClose();
        const all = focusables(document);
        const next = all[all.indexOf(controller) + 1];
        (next && !panel.current.contains(next) ? next : controller).focus();
      }
    };
    document.addEventListener("pointerdown", onDown, true);
    document.addEventListener("keydown", onKey, true);
    return () => {
      document.removeEventListener("pointerdown", onDown, true);
      document.removeEventListener("keydown", onKey, true);
    };
  }, [anchor, onClose]);

  const action = (a: string) => t(`settings:penButtons.actions.${a}`);
  return createPortal(
    <div ref={panel} id={id} role="dialog" aria-label={t("ink:penPanel.label")} data-placement={side} data-export-ignore="" data-ink-pen-panel="" className="z-50 flex flex-col gap-3 rounded-lg border bg-popover p-3 text-popover-foreground shadow-lg" style={style}>
      <h3 className="text-sm font-semibold">{t(`ink:pens.${pen}`)}</h3>
      <PenPreview pen={pen} />
      <div role="group" aria-label={t("ink:pens.label")} className="flex gap-1">
        {PEN_MODELS.map((model) => {
          const Icon = PEN_ICONS[model];
          return (
            <Button
              key={model}
              size="sm"
              variant={model === pen ? "secondary" : "ghost"}
              aria-pressed={model === pen}
              onClick={() => {
                onPenChosen();
                choosePen(model).catch((failure) => feedback.report(t("ink:errors.savePen"), failure));
              }}
            >
              <Icon />
              {t(`ink:pens.${model}`)}
            </Button>
          );
        })}
      </div>
      {(["sharpness", "pressure", "stabilization"] as const)
        .filter((s) => PEN_OFFERS[pen][s])
        .map((s) => (
          <PenSettingSlider key={s} pen={pen} setting={s} />
        ))}
      <section className="flex flex-col gap-2 border-t pt-2">
        <h4 className="text-xs font-semibold">{t("ink:penPanel.settings")}</h4>
        <label className="flex items-start gap-2 text-xs">
          <input type="checkbox" role="switch" checked={snap} onChange={() => setSnapShapes(!snap).catch((failure) => feedback.report(t("ink:errors.saveShapeSetting"), failure))} />
          <span>
            {t("ink:penPanel.drawAndHold")}
            <span className="block text-muted-foreground">{t("ink:penPanel.drawAndHoldHint")}</span>
          </span>
        </label>
        <button
          type="button"
          data-ink-pen-gestures=""
          className="flex items-center justify-between rounded px-1 py-1 text-left text-xs hover:bg-accent"
          onClick={() => {
            onClose();
            emitWindowEvent("open-settings", { section: "stylus" });
          }}
        >
          <span>{t("ink:penPanel.gestures")}</span>
          <span className="flex items-center gap-1 text-muted-foreground">
            {t("ink:penPanel.gesturesSummary", { side: action(mapping.side), second: action(mapping.second) })}
            <ChevronRight className="size-3" />
          </span>
        </button>
      </section>
    </div>,
    document.body,
  );
}

// ---- tool picker -----------------------------------------------------------

export function ToolPicker({ tool, onChange }: { tool: string; onChange: (tool: string) => void }) {
  const feedback = useFeedback();
  const pen = usePenModel();
  const snap = useSnapShapes();
  const ruler = useRulerState();
  const zoom = useZoomWriting();
  const finger = useFingerDrawing();
  const [panelOpen, setPanelOpen] = useState(false);
  const anchor = useRef<HTMLSpanElement>(null);
  const PenIcon = PEN_ICONS[pen];
  return (
    <div role="group" aria-label={t("ink:tools.group")} className="flex flex-wrap items-center gap-0.5" data-ink-tool-picker="">
      {INK_TOOLS.map((name) => {
        const pressed = tool === name;
        if (name === "pen")
          return (
            <span key={name} ref={anchor} className="inline-flex">
              <Button
                size="sm"
                variant={pressed ? "secondary" : "ghost"}
                aria-pressed={pressed}
                aria-label={t("ink:tools.pen.label")}
                title={t("ink:tools.pen.hint")}
                data-ink-tool="pen"
                onClick={() => (pressed ? setPanelOpen((v) => !v) : onChange("pen"))}
                onContextMenu={(e) => {
                  e.preventDefault();
                  onChange("pen");
                  setPanelOpen(true);
                }}
              >
                <PenIcon />
                {t("ink:tools.pen.name")}
              </Button>
              <Button
                size="icon-sm"
                variant="ghost"
                aria-label={t("ink:penPanel.open")}
                aria-haspopup="dialog"
                aria-expanded={panelOpen}
                aria-controls="ink-pen-panel"
                onClick={() => {
                  onChange("pen");
                  setPanelOpen((v) => !v);
                }}
              >
                <ChevronDown />
              </Button>
            </span>
          );
        const Icon = TOOL_ICONS[name];
        return (
          <Button key={name} size="sm" variant={pressed ? "secondary" : "ghost"} aria-pressed={pressed} aria-label={t(`ink:tools.${name}.label`)} title={t(`ink:tools.${name}.hint`)} data-ink-tool={name} onClick={() => onChange(name)}>
            <Icon />
            <span className="hidden lg:inline">{t(`ink:tools.${name}.name`)}</span>
          </Button>
        );
      })}
      <span className="mx-1 h-5 w-px bg-border" />
      <Toggle
        pressed={snap}
        onClick={() => setSnapShapes(!snap).catch((failure) => feedback.report(t("ink:errors.saveShapeSetting"), failure))}
        label={t("ink:shapes.label")}
        name={t("ink:shapes.name")}
        hint={snap ? t("ink:shapes.on") : t("ink:shapes.off")}
        icon={<Shapes />}
      />
      <Toggle pressed={ruler.visible} onClick={() => updateRuler({ visible: !ruler.visible })} label={t("ink:ruler.label")} name={t("ink:ruler.name")} hint={ruler.visible ? t("ink:ruler.on") : t("ink:ruler.off")} icon={<RulerIcon />} />
      <Ruler />
      <Toggle pressed={zoom.visible} onClick={() => updateZoomWriting({ visible: !zoom.visible })} label={t("ink:magnifier.label")} name={t("ink:magnifier.name")} hint={zoom.visible ? t("ink:magnifier.on") : t("ink:magnifier.off")} icon={<ZoomIn />} />
      <ZoomPad tool={tool} />
      <span className="mx-1 h-5 w-px bg-border" />
      <Toggle pressed={finger} onClick={() => void setFingerDrawing(!finger).catch(() => {})} label={t("ink:finger.label")} name={t("ink:finger.name")} hint={finger ? t("ink:finger.on") : t("ink:finger.off")} icon={<Hand />} />
      <PresentationButton tool={tool} onChange={onChange} />
      {panelOpen && anchor.current ? <PenPanel id="ink-pen-panel" anchor={anchor.current} onClose={() => setPanelOpen(false)} onPenChosen={() => onChange("pen")} /> : null}
    </div>
  );
}

// ---- history, colours, width, favourites -----------------------------------

export function HistoryButtons() {
  const history = useInkHistory();
  const snapshot = useSyncExternalStore(history.subscribe, history.getSnapshot, history.getSnapshot);
  const button = (direction: "undo" | "redo", shortcut: string, Icon: typeof Undo2, enabled: boolean) => {
    const label = t(`ink:history.${direction}`);
    return (
      <Button size="icon-sm" variant="ghost" aria-label={label} title={t("ink:history.tooltip", { label, shortcut })} disabled={!enabled} onClick={() => history.step(direction)} data-ink-history={direction}>
        <Icon />
      </Button>
    );
  };
  return (
    <span className="inline-flex">
      {button("undo", "Ctrl+Z", Undo2, snapshot.canUndo)}
      {button("redo", "Ctrl+Shift+Z", Redo2, snapshot.canRedo)}
    </span>
  );
}

export function ColorSwatches({ colors, color, onChange, tool, literalColors = false }: { colors: readonly string[]; color: string; onChange: (c: string) => void; tool: string; literalColors?: boolean }) {
  return (
    <span className="inline-flex items-center gap-1">
      {colors.map((c) => {
        const current = c === color;
        return (
          <button
            key={c}
            type="button"
            aria-label={t("ink:swatch", { color: c })}
            aria-pressed={current}
            title={c}
            onClick={() => onChange(c)}
            className={`rounded-full border ${current ? "size-6 border-2 border-foreground" : "size-5"}`}
            style={{ background: shownColour(c, tool, literalColors) }}
          />
        );
      })}
    </span>
  );
}

export function StrokeWidthControl({ value, onChange, color, tool, literalColors = false, className }: { value: number; onChange: (w: number) => void; color: string; tool: string; literalColors?: boolean; className?: string }) {
  const [typed, setTyped] = useState<string | null>(null);
  const dot = Math.min(18, Math.max(2, value));
  return (
    <span className={`inline-flex items-center gap-2 ${className ?? ""}`}>
      <span className="inline-flex size-5 items-center justify-center">
        <span className="rounded-full" style={{ width: dot, height: dot, background: shownColour(color, tool, literalColors) }} />
      </span>
      <input
        type="range"
        className="w-24"
        min={STROKE_WIDTH_RANGE.min}
        max={STROKE_WIDTH_RANGE.max}
        step={STROKE_WIDTH_RANGE.step}
        value={value}
        aria-label={t("ink:strokeWidth.label")}
        onChange={(e) => onChange(Number(e.target.value))}
      />
      <input
        inputMode="decimal"
        className="w-12 rounded border bg-background px-1 text-xs"
        aria-label={t("ink:strokeWidth.value")}
        title={t("ink:strokeWidth.range", { min: STROKE_WIDTH_RANGE.min, max: STROKE_WIDTH_RANGE.max })}
        data-ink-width-field=""
        value={typed ?? value.toFixed(1)}
        onFocus={(e) => {
          setTyped(value.toFixed(1));
          e.target.select();
        }}
        onBlur={() => setTyped(null)}
        onChange={(e) => {
          setTyped(e.target.value);
          const parsed = parseWidthText(e.target.value);
          if (parsed !== null) onChange(parsed);
        }}
        onKeyDown={(e) => {
          if (e.key === "Enter" || e.key === "Escape") (e.target as HTMLInputElement).blur();
          if (e.key === "ArrowUp" || e.key === "ArrowDown") {
            e.preventDefault();
            const next = stepWidth(value, e.key === "ArrowUp" ? 1 : -1);
            onChange(next);
            setTyped(next.toFixed(1));
          }
        }}
      />
    </span>
  );
}

export function FavoritePens({ tool, color, strokeWidth, onApply, literalColors = false }: { tool: string; color: string; strokeWidth: number; onApply: (f: FavoritePen) => void; literalColors?: boolean }) {
  const feedback = useFeedback();
  const list = useFavoritePens();
  const pen = usePenModel();
  const current: FavoritePen | null = tool === "pen" || tool === "marker" || tool === "highlighter" || tool === "ribbon" ? { tool, color, width: strokeWidth, ...(tool === "pen" ? { pen } : {}) } : null;
  const save = (next: FavoritePen[]) => setFavoritePens(next).catch((failure) => feedback.report(t("ink:errors.saveFavorites"), failure));
  const known = current ? list.some((f) => sameFavorite(f, current)) : false;
  const addHint = !current ? t("ink:favorites.addTool") : list.length >= MAX_FAVORITES ? t("ink:favorites.full", { count: MAX_FAVORITES }) : known ? t("ink:favorites.known") : t("ink:favorites.addHint");
  const toolName = (f: FavoritePen) => (f.tool === "pen" && f.pen ? t(`ink:pens.${f.pen}`) : t(`ink:tools.${f.tool}.name`));
  return (
    <span role="group" aria-label={t("ink:favorites.group")} className="inline-flex items-center gap-1">
      {list.map((f, i) => {
        const name = t("ink:favorites.pen", { tool: toolName(f), color: f.color, width: f.width });
        const remove = () => save(list.filter((_, j) => j !== i));
        const d = Math.min(16, Math.max(4, f.width + 3));
        return (
          <span key={`${i}-${f.tool}-${f.color}`} className="group inline-flex items-center">
            <button
              type="button"
              aria-label={name}
              aria-pressed={!!current && sameFavorite(f, current)}
              title={t("ink:favorites.applyHint", { pen: name })}
              className="inline-flex items-center gap-1 rounded border px-1 text-xs aria-pressed:bg-secondary"
              onClick={async () => {
                if (f.tool === "pen" && f.pen) {
                  try {
                    await choosePen(f.pen);
                  } catch (failure) {
                    feedback.report(t("ink:errors.savePen"), failure);
                  }
                }
                onApply(f);
              }}
              onKeyDown={(e) => {
                if (e.key === "Delete" || e.key === "Backspace") {
                  e.preventDefault();
                  remove();
                }
              }}
            >
              <span className="rounded-full" style={{ width: d, height: d, background: shownColour(f.color, f.tool, literalColors), opacity: f.tool === "highlighter" ? 0.6 : 1 }} />
              {f.width}
            </button>
            <button type="button" aria-label={t("ink:favorites.remove", { pen: name })} className="hidden text-muted-foreground group-hover:inline" onClick={remove}>
              <X className="size-3" />
            </button>
          </span>
        );
      })}
      <Button size="icon-xs" variant="ghost" aria-label={t("ink:favorites.add")} title={addHint} disabled={!current || list.length >= MAX_FAVORITES || known} onClick={() => current && save([...list, current])}>
        <Plus />
      </Button>
    </span>
  );
}

export function DrawIntro() {
  const [state, close] = useDrawIntro();
  if (state !== "show") return null;
  const points = ["shapes", "lasso", "highlighter", "paper"];
  return (
    <section aria-label={t("ink:intro.label")} data-export-ignore="" data-ink-draw-intro="" className="relative rounded-md border bg-muted/40 p-3 text-xs">
      <h3 className="mb-1 font-semibold">{t("ink:intro.title")}</h3>
      <ul className="flex flex-col gap-1">
        {points.map((id) => (
          <li key={id}>
            <strong>{t("ink:intro.pointTitle", { title: t(`ink:intro.points.${id}.title`) })}</strong> {t(`ink:intro.points.${id}.text`)}
          </li>
        ))}
      </ul>
      <Button size="icon-xs" variant="ghost" className="absolute right-1 top-1" aria-label={t("ink:intro.close")} onClick={close}>
        <X />
      </Button>
    </section>
  );
}

export const DEFAULT_INK_COLORS = ["#e5e5e5", "#111827", "#3b82f6", "#ef4444", "#22c55e", "#facc15"] as const;

/** The whole draw-mode row, in its fixed order, for a host that owns the tool and colour. */
export function InkToolbarRow({ pageId, tool, onToolChange, color, onColorChange, colors = DEFAULT_INK_COLORS, literalColors = false }: { pageId: string; tool: string; onToolChange: (tool: string) => void; color: string; onColorChange: (color: string) => void; colors?: readonly string[]; literalColors?: boolean }) {
  const [width, setWidth] = useStrokeWidth();
  return (
    <div className="flex flex-col gap-1" data-export-ignore="" data-ink-toolbar="">
      <div className="flex flex-wrap items-center gap-2 rounded-md border bg-background/95 p-1">
        <ToolPicker tool={tool} onChange={onToolChange} />
        <HistoryButtons />
        <ColorSwatches colors={colors} color={color} onChange={onColorChange} tool={tool} literalColors={literalColors} />
        <StrokeWidthControl value={width} onChange={setWidth} color={color} tool={tool} literalColors={literalColors} />
        <FavoritePens
          tool={tool}
          color={color}
          strokeWidth={width}
          literalColors={literalColors}
          onApply={(f) => {
            onToolChange(f.tool);
            onColorChange(f.color);
            setWidth(f.width);
          }}
        />
        <LibraryButton pageId={pageId} />
      </div>
      <DrawIntro />
    </div>
  );
}
