// The main window's first data (its workspaces and settings), asked for the
// moment the start page's own script runs, while the interface's code is
// still loading, and handed once to the start.
import { invokeCommand } from "@/lib/invoke";
import { loadSettings, type SettingsRecord } from "@/lib/settings";
import { isInsideShell } from "@/lib/shell-bridge";
import { windowKind } from "@/lib/navigation";
import { inkTestPage, isFindTestRoute } from "./test-routes";

export type Workspace = { id: string; name: string; kind: string };

type StartData = Promise<[Workspace[], SettingsRecord]>;

let early: StartData | null = null;

function request(): StartData {
  return Promise.all([invokeCommand<Workspace[]>("list_workspaces"), loadSettings()]);
}

/** Asks now, in the program's main window; the test builds' stand-in views ask nothing. */
export function requestStartData(): void {
  if (early || !isInsideShell() || windowKind() !== "main" || isFindTestRoute() || inkTestPage() !== null) return;
  early = request();
  // The start takes the failure and reports it.
  early.catch(() => {});
}

/** The early answer, taken once; a later start asks again. */
export function takeStartData(): StartData {
  const data = early ?? request();
  early = null;
  return data;
}
