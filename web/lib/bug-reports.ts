// The bug report commands.
import { invokeCommand } from "./invoke";
import { isInsideShell } from "./shell-bridge";

export type BugReport = { description: string; logs: string | null; screenshot: string | null };

/** The end of the program log; outside the program, the empty text. */
export function readRecentLog(): Promise<string> {
  if (!isInsideShell()) return Promise.resolve("");
  return invokeCommand<string>("read_recent_log", {});
}

export function openLogFolder(): Promise<void> {
  return invokeCommand<void>("open_log_folder", {});
}

/** Answers the report's short id. */
export function sendBugReport(report: BugReport): Promise<string> {
  return invokeCommand<string>("send_bug_report", { report });
}
