// The data folder commands: where the data is, choosing another folder and
// the warnings about a second computer or conflicting copies.
import { invokeCommand } from "./invoke";

export type AppInfo = {
  dataFolder: string;
  defaultDataFolder: boolean;
  dataFolderCloud: string | null;
  schemaVersion: number;
  pageCount: number;
  trashedCount: number;
  systemTray: boolean;
  tilingCompositor: boolean;
};

export type FolderChoice = { action: "current" | "open" | "move"; path: string; cloud: string | null };

export type DataFolderWarnings = {
  otherDevice: { name: string; lastActive: number } | null;
  conflictCopies: string[];
};

export function appInfo(): Promise<AppInfo> {
  return invokeCommand<AppInfo>("app_info", {});
}

/** Null when the user cancelled the folder dialog. */
export function chooseDataFolder(useDefault: boolean): Promise<FolderChoice | null> {
  return invokeCommand<FolderChoice | null>("choose_data_folder", { useDefault });
}

/** Saves, closes every window and restarts on the folder chosen last. */
export function changeDataFolder(): Promise<void> {
  return invokeCommand<void>("change_data_folder", {});
}

export function dataFolderWarnings(): Promise<DataFolderWarnings> {
  return invokeCommand<DataFolderWarnings>("data_folder_warnings", {});
}

/** A well-formed warnings record, or null. */
export function readWarnings(value: unknown): DataFolderWarnings | null {
  if (!value || typeof value !== "object") return null;
  const v = value as Record<string, unknown>;
  const device = v.otherDevice as Record<string, unknown> | null | undefined;
  return {
    otherDevice:
      device && typeof device === "object" && typeof device.name === "string"
        ? { name: device.name, lastActive: typeof device.lastActive === "number" ? device.lastActive : 0 }
        : null,
    conflictCopies: Array.isArray(v.conflictCopies) ? v.conflictCopies.filter((c): c is string => typeof c === "string") : [],
  };
}
