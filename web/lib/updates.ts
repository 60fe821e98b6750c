// The update commands of the main window.
import { invokeCommand } from "./invoke";

export type UpdateInfo = { version: string; ready: boolean; downloadUrl: string | null; urgent: boolean };

export function pendingUpdate(): Promise<UpdateInfo | null> {
  return invokeCommand<UpdateInfo | null>("pending_update", {});
}

export function installUpdate(): Promise<void> {
  return invokeCommand<void>("install_update", {});
}

export function openUpdateDownload(): Promise<void> {
  return invokeCommand<void>("open_update_download", {});
}

/** A well-formed offer, or null. */
export function readUpdateInfo(value: unknown): UpdateInfo | null {
  if (!value || typeof value !== "object") return null;
  const v = value as Record<string, unknown>;
  if (typeof v.version !== "string") return null;
  return {
    version: v.version,
    ready: v.ready === true,
    downloadUrl: typeof v.downloadUrl === "string" && v.downloadUrl !== "" ? v.downloadUrl : null,
    urgent: v.urgent === true,
  };
}
