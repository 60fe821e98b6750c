// The settings record and its one ordered write queue.
import { emitAppEvent, listenAppEvent } from "./app-events";
import { invokeCommand } from "./invoke";
import { trackWrite } from "./pending-writes";
import { isInsideShell } from "./shell-bridge";

export type SettingsRecord = Record<string, string>;
export type SettingChange = { key: string; value: string };

export function loadSettings(): Promise<SettingsRecord> {
  return invokeCommand<SettingsRecord>("get_settings");
}

let queue: Promise<unknown> = Promise.resolve();

export function saveSetting(key: string, value: string): Promise<void> {
  // One write at a time, in call order, whatever became of the one before.
  const write = queue.then(
    () => invokeCommand<void>("set_setting", { key, value }),
    () => invokeCommand<void>("set_setting", { key, value }),
  );
  queue = write.catch(() => {});
  trackWrite(write);
  return write.then(() => {
    if (isInsideShell()) emitAppEvent("quorvane://setting-changed", { key, value });
  });
}

export function onSettingChanged(handler: (change: SettingChange) => void): () => void {
  if (!isInsideShell()) return () => {};
  return listenAppEvent<SettingChange>("quorvane://setting-changed", (change) => {
    if (change && typeof change.key === "string") handler({ key: change.key, value: String(change.value ?? "") });
  });
}

/** The record with one change applied. */
export function withSetting(record: SettingsRecord, change: SettingChange): SettingsRecord {
  return { ...record, [change.key]: change.value };
}

/**
 * Saves a control's new value; when the write fails the control shows the
 * stored value again and the failure is reported.
 */
export async function saveSettingControl(
  key: string,
  value: string,
  stored: string,
  show: (value: string) => void,
  report: (action: string, error: unknown) => void,
  action: string,
): Promise<boolean> {
  show(value);
  try {
    await saveSetting(key, value);
    return true;
  } catch (failure) {
    show(stored);
    report(action, failure);
    return false;
  }
}
