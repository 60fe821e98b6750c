// The native commands of the settings dialog beyond the settings record and
// the data folder.
import { invokeCommand } from "@/lib/invoke";
import { shellInvoke } from "@/lib/shell-bridge";

export function sendTestNotification(): Promise<void> {
  return invokeCommand<void>("send_test_notification", {});
}

/** The program's version, as the shell reports it. */
export function appVersion(): Promise<string> {
  return shellInvoke<string>("plugin:app|version").then(String);
}
