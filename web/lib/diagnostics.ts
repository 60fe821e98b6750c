// What the native error reporting learns of this window: handled and
// uncaught errors, rejected promises and console warnings and errors.
import { addBreadcrumb, readBreadcrumbs } from "./breadcrumbs";
import { isInsideShell, shellInvoke } from "./shell-bridge";

export type FrontendErrorKind = "uncaught" | "rejection" | "handled";

const IGNORED_CONSOLE_PREFIXES = ["command channel request failed"];
const DIAGNOSTIC_COMMANDS = ["log_frontend", "report_frontend_error", "report_hang", "report_timing"];

/** A value as one log text. */
export function formatLogValue(value: unknown): string {
  if (value instanceof Error) return `${value.name}: ${value.message}`;
  if (typeof value === "string") return value;
  if (value !== null && typeof value === "object" && "message" in value) {
    const named = value as { name?: unknown; message?: unknown };
    return `${typeof named.name === "string" ? named.name : "Error"}: ${String(named.message)}`;
  }
  try {
    const text = JSON.stringify(value);
    return text === undefined ? String(value) : text;
  } catch {
    return String(value);
  }
}

function quietly(cmd: string, args: Record<string, unknown>): void {
  if (!isInsideShell()) return;
  try {
    shellInvoke(cmd, args).catch(() => {});
  } catch {
    /* diagnostics never report their own failures */
  }
}

export function reportFrontendError(kind: FrontendErrorKind, error: unknown, action?: string | null): void {
  const isError = error instanceof Error;
  // The native record refuses a null name or message: both are always texts.
  quietly("report_frontend_error", {
    error: {
      kind,
      name: isError && typeof error.name === "string" ? error.name : "Error",
      message: isError ? String(error.message) : formatLogValue(error),
      stack: isError ? (error.stack ?? null) : null,
      action: action ?? null,
      breadcrumbs: readBreadcrumbs(),
    },
  });
}

/** A short name of the element a click or key went to, for the trail. */
export function describeTarget(target: unknown): string {
  if (typeof Element === "undefined" || !(target instanceof Element)) return "unknown";
  const chosen =
    target.closest("button, a, input, textarea, select, canvas, [role], [data-slot], [contenteditable='true']") ?? target;
  let text = chosen.tagName.toLowerCase();
  const role = chosen.getAttribute("role");
  if (role) text += `[${role}]`;
  const slot = chosen.getAttribute("data-slot");
  if (slot) text += `{${slot}}`;
  return text;
}

const MODIFIER_KEYS = new Set(["Control", "Meta", "Alt", "Shift"]);

/** The combination a key press stands for, or null for plain typing. */
export function keyCombination(event: Pick<KeyboardEvent, "key" | "ctrlKey" | "metaKey" | "altKey" | "shiftKey">): string | null {
  const { key } = event;
  if (MODIFIER_KEYS.has(key)) return null;
  const parts: string[] = [];
  if (event.ctrlKey) parts.push("Ctrl");
  if (event.metaKey) parts.push("Meta");
  if (event.altKey) parts.push("Alt");
  const single = [...key].length === 1;
  if (parts.length === 0 && single) return null;
  if (event.shiftKey && !single) parts.push("Shift");
  parts.push(single ? key.toUpperCase() : key);
  return parts.join("+");
}

export const HANG_TICK_MS = 250;
const HANG_MIN_MS = 1000;
const HANG_MAX_MS = 60_000;

export type HangWatchSeams = {
  now: () => number;
  visible: () => boolean;
  focused: () => boolean;
  report: (durationMs: number) => void;
};

/**
 * The watchdog's measure: each firing compares its time with the previous
 * one. A visibility or focus change restarts the measure, since a hidden or
 * blurred window's timers are throttled rather than stalled.
 */
export function createHangWatch(seams: HangWatchSeams) {
  let previous = seams.now();
  let disturbed = false;
  return {
    fire(): void {
      const now = seams.now();
      const lateness = now - previous - HANG_TICK_MS;
      previous = now;
      const quiet = !disturbed;
      disturbed = false;
      if (quiet && seams.visible() && seams.focused() && lateness > HANG_MIN_MS && lateness < HANG_MAX_MS) {
        seams.report(Math.max(0, Math.round(lateness)));
      }
    },
    disturb(): void {
      disturbed = true;
      previous = seams.now();
    },
  };
}

function reportHang(durationMs: number): void {
  quietly("report_hang", { hang: { durationMs, breadcrumbs: readBreadcrumbs() } });
}

function installHangWatch(): void {
  const watch = createHangWatch({
    now: () => performance.now(),
    // A window being torn down has no document left to ask.
    visible: () => typeof document !== "undefined" && document.visibilityState === "visible",
    focused: () => typeof document !== "undefined" && document.hasFocus(),
    report: reportHang,
  });
  setInterval(watch.fire, HANG_TICK_MS);
  document.addEventListener("visibilitychange", watch.disturb);
  window.addEventListener("blur", watch.disturb);
  window.addEventListener("focus", watch.disturb);
}

let installed = false;
let forwarding = false;
let lastChannelFailureLine = -Infinity;

function forwardConsole(level: "warn" | "error", args: unknown[]): void {
  // A console line written while forwarding (by the bridge, say) is not forwarded again.
  if (forwarding) return;
  const message = args.map(formatLogValue).join(" ");
  if (DIAGNOSTIC_COMMANDS.some((name) => message.includes(name))) return;
  const ignored = IGNORED_CONSOLE_PREFIXES.some((prefix) => message.startsWith(prefix));
  if (ignored) {
    // A failing channel writes a line per request: one a second is enough.
    const now = performance.now();
    if (now - lastChannelFailureLine < 1000) return;
    lastChannelFailureLine = now;
  }
  forwarding = true;
  try {
    quietly("log_frontend", { entry: { level, message, report: !ignored, breadcrumbs: readBreadcrumbs() } });
  } finally {
    forwarding = false;
  }
}

/** Installs the window's error capture once, inside the shell only. */
export function installErrorCapture(): void {
  if (installed || !isInsideShell()) return;
  installed = true;
  window.addEventListener("error", (event) => {
    reportFrontendError("uncaught", event.error ?? event.message);
  });
  window.addEventListener("unhandledrejection", (event) => {
    reportFrontendError("rejection", event.reason);
  });
  window.addEventListener(
    "pointerdown",
    (event) => addBreadcrumb({ category: "ui.click", message: describeTarget(event.target), level: "info" }),
    { capture: true, passive: true },
  );
  window.addEventListener(
    "keydown",
    (event) => {
      const combination = keyCombination(event);
      if (combination) addBreadcrumb({ category: "ui.key", message: `${combination} in ${describeTarget(event.target)}`, level: "info" });
    },
    { capture: true, passive: true },
  );
  installHangWatch();
  for (const level of ["warn", "error"] as const) {
    const former = console[level].bind(console);
    console[level] = (...args: unknown[]) => {
      former(...args);
      forwardConsole(level, args);
    };
  }
}
