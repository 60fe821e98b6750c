// What the native error reporting learns of this window: handled and
// uncaught errors, rejected promises and console warnings and errors.
import { breadcrumbs } from "./breadcrumbs";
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
  quietly("report_frontend_error", {
    error: {
      kind,
      name: isError ? error.name : "Error",
      message: isError ? error.message : formatLogValue(error),
      stack: isError ? (error.stack ?? null) : null,
      action: action ?? null,
      breadcrumbs: [...breadcrumbs()],
    },
  });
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
    quietly("log_frontend", { entry: { level, message, report: !ignored, breadcrumbs: [...breadcrumbs()] } });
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
  for (const level of ["warn", "error"] as const) {
    const former = console[level].bind(console);
    console[level] = (...args: unknown[]) => {
      former(...args);
      forwardConsole(level, args);
    };
  }
}
