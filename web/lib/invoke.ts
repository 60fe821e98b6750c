// The one way to call a native command.
import { addBreadcrumb } from "./breadcrumbs";
import { type InvokeOptions, type RawBody, shellInvoke } from "./shell-bridge";

/** Commands handed straight to the shell: dialogs, restarts and diagnostics. */
export const untimedCommands: ReadonlySet<string> = new Set([
  "pick_pdf_files",
  "pick_page_import_files",
  "save_export",
  "install_update",
  "choose_data_folder",
  "change_data_folder",
  "log_frontend",
  "report_hang",
  "report_timing",
  "report_frontend_error",
  "send_bug_report",
]);

const SLOW_CALL_MS = 1000;
const TIMING_SAMPLE = 0.1;

export const clock = {
  now: () => performance.now(),
  random: () => Math.random(),
  visible: () => typeof document === "undefined" || document.visibilityState === "visible",
};

function sendQuietly(cmd: string, args: Record<string, unknown>): void {
  // Diagnostics never report their own failures, nor delay the caller.
  try {
    shellInvoke(cmd, args).catch(() => {});
  } catch {
    /* ignored */
  }
}

export async function invokeCommand<T = unknown>(
  name: string,
  args?: Record<string, unknown> | RawBody,
  options?: InvokeOptions,
): Promise<T> {
  if (untimedCommands.has(name)) return shellInvoke<T>(name, args, options);
  const started = clock.now();
  let failed = false;
  try {
    return await shellInvoke<T>(name, args, options);
  } catch (failure) {
    failed = true;
    throw failure;
  } finally {
    const duration = Math.round(clock.now() - started);
    addBreadcrumb({ category: "ipc", message: name, level: failed ? "error" : "info", data: { duration_ms: duration } });
    if (clock.visible()) {
      if (clock.random() < TIMING_SAMPLE) {
        sendQuietly("report_timing", { timing: { kind: "command", name, durationMs: duration } });
      }
      if (duration > SLOW_CALL_MS) {
        sendQuietly("log_frontend", { entry: { level: "warn", message: `command ${name} took ${duration} ms` } });
      }
    }
  }
}

/** A command whose answer is raw bytes, in whichever form the bridge hands them over. */
export async function invokeBytes(cmd: string, args: Record<string, unknown>): Promise<Uint8Array> {
  const answer = await invokeCommand<unknown>(cmd, args);
  if (answer instanceof Uint8Array) return answer;
  if (answer instanceof ArrayBuffer) return new Uint8Array(answer);
  if (ArrayBuffer.isView(answer)) return new Uint8Array(answer.buffer, answer.byteOffset, answer.byteLength);
  if (Array.isArray(answer)) return Uint8Array.from(answer as number[]);
  throw new Error(`${cmd} answered without bytes`);
}
