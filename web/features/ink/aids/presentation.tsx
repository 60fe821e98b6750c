"use client";

// Presentation mode: the page's scrolling surface full screen, on another
// monitor when there is one, with the laser pointer; Escape leaves.
import { MonitorPlay } from "lucide-react";
import { useRef, useSyncExternalStore } from "react";
import { createPortal } from "react-dom";
import { Button } from "@/components/ui/button";
import { useFeedback } from "@/lib/feedback/feedback";
import { t } from "@/lib/i18n";
import { isInsideShell, shellInvoke } from "@/lib/shell-bridge";

export type Monitor = { name: string; position: { x: number; y: number } };
type Active = {
  surface: HTMLElement;
  style: string;
  exit: () => void;
  position: { x: number; y: number } | null;
  ended: boolean;
  // While the monitor steps run, an exit leaves them to go back.
  entering: boolean;
};

let active: Active | null = null;
const listeners = new Set<() => void>();
const notify = () => {
  for (const fn of [...listeners]) fn();
};

export function presenting(): boolean {
  return active !== null;
}

function subscribe(fn: () => void): () => void {
  listeners.add(fn);
  return () => {
    listeners.delete(fn);
  };
}

/** The monitor to present on: the first whose name or position differs from the current one. */
export function presentationTarget(monitors: readonly Monitor[], current: Monitor | null): Monitor | null {
  if (!current) return null;
  return monitors.find((m) => m.name !== current.name || m.position.x !== current.position.x || m.position.y !== current.position.y) ?? null;
}

const PASSING = new Set(["ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "PageUp", "PageDown", "Home", "End", " "]);

/** Whether a key press reaches the page while presenting (Escape is handled apart). */
export function keyPassesPresentation(e: Pick<KeyboardEvent, "key" | "ctrlKey" | "metaKey" | "altKey">): boolean {
  return PASSING.has(e.key) && !e.ctrlKey && !e.metaKey && !e.altKey;
}

/** The surface a button presents: the first ancestor's element marked as a presentation surface. */
export function findPresentationSurface(from: Element): HTMLElement | null {
  for (let e: Element | null = from; e; e = e.parentElement) {
    const found = e.querySelector<HTMLElement>("[data-presentation-surface]");
    if (found) return found;
  }
  return null;
}

export function startPresentation(surface: HTMLElement, restoreTool: () => void, report: (message: string, error: unknown) => void): void {
  if (active) return;
  const state: Active = { surface, style: surface.getAttribute("style") ?? "", exit: () => {}, position: null, ended: false, entering: false };
  active = state;
  surface.setAttribute("data-presenting", "");
  Object.assign(surface.style, { position: "fixed", inset: "0", zIndex: "100", overflow: "auto", background: "var(--background)" });
  const onKey = (e: KeyboardEvent) => {
    if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      state.exit();
      return;
    }
    if (keyPassesPresentation(e)) return;
    e.preventDefault();
    e.stopPropagation();
  };
  const onMenu = (e: Event) => {
    e.preventDefault();
    e.stopPropagation();
  };
  window.addEventListener("keydown", onKey, true);
  window.addEventListener("contextmenu", onMenu, true);
  const fail = (failure: unknown) => report(t("shell:presentation.error"), failure);
  state.exit = () => {
    if (state.ended) return;
    state.ended = true;
    window.removeEventListener("keydown", onKey, true);
    window.removeEventListener("contextmenu", onMenu, true);
    surface.setAttribute("style", state.style);
    if (!state.style) surface.removeAttribute("style");
    surface.removeAttribute("data-presenting");
    active = null;
    notify();
    restoreTool();
    if (isInsideShell() && !state.entering) void leaveFullScreen(state.position).catch(fail);
  };
  notify();
  if (isInsideShell()) {
    state.entering = true;
    void enterFullScreen(state).catch(fail);
  }
}

async function enterFullScreen(state: Active): Promise<void> {
  let position: { x: number; y: number } | null = null;
  try {
    const monitors = await shellInvoke<Monitor[]>("plugin:window|available_monitors");
    const current = await shellInvoke<Monitor | null>("plugin:window|current_monitor");
    const target = presentationTarget(Array.isArray(monitors) ? monitors : [], current);
    if (!target) {
      await shellInvoke("plugin:window|set_fullscreen", { value: true });
    } else {
      position = await shellInvoke<{ x: number; y: number }>("plugin:window|outer_position");
      await shellInvoke("plugin:window|set_fullscreen_on_monitor", { x: target.position.x, y: target.position.y });
    }
  } finally {
    state.entering = false;
    // An Escape that came before these steps finished: go straight back.
    if (state.ended) await leaveFullScreen(position);
    else state.position = position;
  }
}

async function leaveFullScreen(position: { x: number; y: number } | null): Promise<void> {
  await shellInvoke("plugin:window|set_fullscreen", { value: false });
  if (position) await shellInvoke("plugin:window|set_position", { x: position.x, y: position.y });
}

export function PresentationButton({ tool, onChange }: { tool: string; onChange: (tool: string) => void }) {
  const feedback = useFeedback();
  const on = useSyncExternalStore(subscribe, presenting, presenting);
  const button = useRef<HTMLButtonElement>(null);
  return (
    <>
      <Button
        ref={button}
        size="sm"
        variant={on ? "secondary" : "ghost"}
        aria-label={t("shell:presentation.label")}
        title={t("shell:presentation.hint")}
        data-ink-present=""
        onClick={() => {
          const surface = button.current ? findPresentationSurface(button.current) : null;
          if (!surface) return;
          const before = tool;
          onChange("laser");
          startPresentation(surface, () => onChange(before), (m, e) => feedback.report(m, e));
        }}
      >
        <MonitorPlay />
        <span className="hidden xl:inline">{t("shell:presentation.name")}</span>
      </Button>
      {on && typeof document !== "undefined"
        ? createPortal(
            <div data-export-ignore="" data-presentation-chip="" className="fixed left-1/2 top-2 z-[101] -translate-x-1/2 rounded-full bg-foreground/80 px-3 py-1 text-xs text-background">
              {t("shell:presentation.exit")}
            </div>,
            document.body,
          )
        : null}
    </>
  );
}
