import "vitest-canvas-mock";
import { act } from "react";
import { toast } from "sonner";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FeedbackProvider } from "@/lib/feedback/feedback";
import { noteButtons, resetPenButtons, SIDE } from "@/features/ink/input/buttons";
import { resetNativePenSession } from "@/features/ink/input/native-session";
import { SettingsDialog, type SettingsDialogProps } from "@/features/settings/settings-dialog";
import { AppRoot } from "@/features/shell/app-root";
import { resetAppEventsForTests } from "@/lib/app-events";
import type { AppInfo } from "@/lib/data-folder";
import { i18n } from "@/lib/i18n";
import { installFakeShell } from "@/test-kit/fake-shell";
import { type Mounted, mount, settle } from "./render";

let view: Mounted | undefined;
let shown: string[] = [];
beforeEach(() => {
  localStorage.clear();
  shown = [];
  for (const kind of ["error", "success", "info"] as const) {
    vi.spyOn(toast, kind).mockImplementation((text) => {
      shown.push(String(text));
      return 0;
    });
  }
});
afterEach(async () => {
  view?.unmount();
  view = undefined;
  document.body.innerHTML = "";
  resetAppEventsForTests();
  resetNativePenSession();
  resetPenButtons();
  vi.restoreAllMocks();
  await i18n.changeLanguage("en");
});

const info = (extra: Partial<AppInfo> = {}): AppInfo => ({
  dataFolder: "/home/u/.local/share/app.quorvane.desktop",
  defaultDataFolder: true,
  dataFolderCloud: null,
  schemaVersion: 7,
  pageCount: 3,
  trashedCount: 0,
  systemTray: true,
  tilingCompositor: false,
  ...extra,
});

function shellWith(record: Record<string, string>, extra: Partial<AppInfo> = {}) {
  const stored: Record<string, string> = { ...record };
  const shell = installFakeShell(["main"])
    .handle("get_settings", () => ({ ...stored }))
    .handle("app_info", () => info(extra))
    .handle("set_setting", (a: { key: string; value: string }) => {
      stored[a.key] = a.value;
      return null;
    })
    .handle("plugin:app|version", () => "0.2.0-preview.29")
    .handle("resolve_language", (a: { setting: string }) => (a.setting === "fr" ? "fr" : "en"))
    .handle("send_test_notification", () => null);
  return { shell, stored };
}

async function openDialog(props: Partial<SettingsDialogProps> = {}) {
  const changed: Record<string, string>[] = [];
  const whatsNew = vi.fn();
  view = mount(
    <FeedbackProvider>
      <SettingsDialog open onClose={() => {}} onChanged={(r) => changed.push(r)} onOpenWhatsNew={whatsNew} {...props} />
    </FeedbackProvider>,
  );
  await settle();
  return { changed, whatsNew };
}

const control = <T extends HTMLElement = HTMLElement>(key: string) => document.querySelector<T>(`[data-setting="${key}"]`);
const select = (key: string) => control<HTMLSelectElement>(key)!;
const shownText = (key: string) => select(key).selectedOptions[0]?.textContent ?? "";
const isOn = (key: string) => control(key)!.getAttribute("aria-checked") === "true";
const writes = (shell: ReturnType<typeof installFakeShell>) => shell.callsOf("set_setting").map((c) => c.args);
const notices = () => shown;

async function choose(key: string, value: string) {
  act(() => {
    const s = select(key);
    s.value = value;
    s.dispatchEvent(new Event("change", { bubbles: true }));
  });
  await settle();
}

async function click(element: Element | null) {
  act(() => (element as HTMLElement).click());
  await settle();
}

describe("the settings dialog's readings", () => {
  it("shows the twenty settings in their order", async () => {
    shellWith({}, { tilingCompositor: true });
    await openDialog();
    const keys = [...document.querySelectorAll("[data-setting]")].map((e) => e.getAttribute("data-setting"));
    expect(keys).toEqual([
      "defaultPaperStyle",
      "defaultPageLayout",
      "ink.snapShapes",
      "ink.shapeHoldDelay",
      "ink.angleSnap",
      "ink.pressureCurve",
      "ink.penButton",
      "ink.penButton2",
      "ink.nativePen",
      "appearance.theme",
      "language",
      "study.gradeScale",
      "dateFormat",
      "timeFormat",
      "window.floatOnTilingCompositor",
      "window.keepRunningInBackground",
      "session.launchAtLogin",
      "reminders.systemNotifications",
      "study.pendingGradeReminder",
      "errorReports.enabled",
    ]);
  });

  it.each([
    // A missing key shows the default.
    [{}, "defaultPaperStyle", "Blank"],
    [{}, "ink.shapeHoldDelay", "Normal (0.45 s)"],
    [{}, "ink.angleSnap", "Light"],
    [{}, "ink.penButton", "Eraser"],
    [{}, "ink.penButton2", "Nothing"],
    [{}, "appearance.theme", "System"],
    [{}, "language", "System"],
    [{}, "study.gradeScale", "Out of 6 (Switzerland)"],
    // Unknown values: the default for these...
    [{ "study.gradeScale": "15" }, "study.gradeScale", "Out of 6 (Switzerland)"],
    [{ "appearance.theme": "sepia" }, "appearance.theme", "System"],
    [{ "ink.shapeHoldDelay": "5" }, "ink.shapeHoldDelay", "Normal (0.45 s)"],
    [{ "ink.pressureCurve": "hard" }, "ink.pressureCurve", "Normal"],
    [{ "ink.penButton2": "pen" }, "ink.penButton2", "Nothing"],
    // ...and nothing selected for these.
    [{ defaultPaperStyle: "wavy" }, "defaultPaperStyle", ""],
    [{ language: "de" }, "language", ""],
    [{ dateFormat: "dd.mm.yy" }, "dateFormat", ""],
    [{ timeFormat: "36h" }, "timeFormat", ""],
  ])("%o shows %s as “%s”", async (record, key, text) => {
    shellWith(record);
    await openDialog();
    expect(shownText(key)).toBe(text);
  });

  it.each([
    [{}, { "ink.snapShapes": false, "window.keepRunningInBackground": true, "session.launchAtLogin": false, "reminders.systemNotifications": true, "study.pendingGradeReminder": true, "errorReports.enabled": true }],
    [
      { "ink.snapShapes": "yes", "window.keepRunningInBackground": "no", "session.launchAtLogin": "1", "reminders.systemNotifications": "false", "study.pendingGradeReminder": "", "errorReports.enabled": "false" },
      { "ink.snapShapes": false, "window.keepRunningInBackground": true, "session.launchAtLogin": false, "reminders.systemNotifications": false, "study.pendingGradeReminder": true, "errorReports.enabled": false },
    ],
  ])("switches of %o read %o", async (record, expected) => {
    shellWith(record);
    await openDialog();
    for (const [key, on] of Object.entries(expected)) expect(isOn(key), key).toBe(on);
  });

  it("disables the hold delay until shapes snap", async () => {
    const { shell } = shellWith({});
    await openDialog();
    expect(select("ink.shapeHoldDelay").disabled).toBe(true);
    expect(shownText("ink.shapeHoldDelay")).toBe("Normal (0.45 s)");
    await click(control("ink.snapShapes"));
    expect(writes(shell)).toEqual([{ key: "ink.snapShapes", value: "true" }]);
    expect(select("ink.shapeHoldDelay").disabled).toBe(false);
  });

  it.each([
    [{ tilingCompositor: true, systemTray: true }, true, false],
    [{ tilingCompositor: false, systemTray: false }, false, true],
  ])("with %o the float switch shows: %s, the no-tray line: %s", async (extra, float, noTray) => {
    const { shell } = shellWith({}, extra);
    await openDialog();
    expect(control("window.floatOnTilingCompositor") !== null).toBe(float);
    const line = document.querySelector("[data-settings-no-tray]");
    expect(line?.textContent ?? null).toBe(noTray ? "No system tray detected: closing the window quits Quorvane." : null);
    // Without a tray the background switch still works.
    await click(control("window.keepRunningInBackground"));
    expect(writes(shell)).toEqual([{ key: "window.keepRunningInBackground", value: "false" }]);
    expect(isOn("window.keepRunningInBackground")).toBe(false);
  });
});

describe("writing settings", () => {
  it("writes the chosen value and hands the whole record on", async () => {
    const { shell } = shellWith({ last_workspace_id: "w" });
    const { changed } = await openDialog();
    await choose("defaultPaperStyle", "grid");
    await choose("dateFormat", "yyyy-mm-dd");
    expect(writes(shell)).toEqual([
      { key: "defaultPaperStyle", value: "grid" },
      { key: "dateFormat", value: "yyyy-mm-dd" },
    ]);
    expect(changed.at(-1)).toEqual({ last_workspace_id: "w", defaultPaperStyle: "grid", dateFormat: "yyyy-mm-dd" });
  });

  it("puts a failed write back and reports it", async () => {
    const { shell } = shellWith({ "ink.angleSnap": "normal" });
    shell.handle("set_setting", () => Promise.reject({ code: "database", message: "disk full" }));
    const { changed } = await openDialog();
    await choose("ink.angleSnap", "off");
    expect(shownText("ink.angleSnap")).toBe("Normal");
    expect(notices()).toContain("Could not save the setting: disk full");
    expect(changed).toEqual([]);
  });

  it("puts a failed login switch back with its own report only", async () => {
    const { shell } = shellWith({});
    shell.handle("set_setting", () => Promise.reject({ code: "io", message: "no autostart folder" }));
    await openDialog();
    await click(control("session.launchAtLogin"));
    expect(writes(shell)).toEqual([{ key: "session.launchAtLogin", value: "true" }]);
    expect(isOn("session.launchAtLogin")).toBe(false);
    expect(notices()).toEqual(["Could not change “Start when I log in”: no autostart folder"]);
  });

  it("asks before turning error reports off; cancelling writes nothing", async () => {
    const { shell } = shellWith({});
    await openDialog();
    await click(control("errorReports.enabled"));
    const question = document.querySelector('[data-slot="alert-dialog-content"]')!;
    expect(question.textContent).toContain("Turn off error reports?");
    await click([...question.querySelectorAll("button")].find((b) => b.textContent === "Cancel")!);
    expect(isOn("errorReports.enabled")).toBe(true);
    expect(writes(shell)).toEqual([]);

    await click(control("errorReports.enabled"));
    await click([...document.querySelectorAll('[data-slot="alert-dialog-content"] button')].find((b) => b.textContent === "Turn off")!);
    expect(writes(shell)).toEqual([{ key: "errorReports.enabled", value: "false" }]);
    // Back on needs no question.
    await click(control("errorReports.enabled"));
    expect(writes(shell).at(-1)).toEqual({ key: "errorReports.enabled", value: "true" });
    expect(document.querySelector('[data-slot="alert-dialog-content"]')).toBeNull();
  });

  it("changes the appearance once at a time, through the theme preference", async () => {
    const { shell } = shellWith({});
    let finish: () => void = () => {};
    shell.handle("set_setting", (a: { key: string }) => (a.key === "appearance.theme" ? new Promise<null>((r) => (finish = () => r(null))) : null));
    const { changed } = await openDialog();
    await choose("appearance.theme", "dark");
    await choose("appearance.theme", "light");
    finish();
    await settle();
    expect(writes(shell)).toEqual([{ key: "appearance.theme", value: "dark" }]);
    expect(localStorage.getItem("appearance.theme")).toBe("dark");
    expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
    expect(shownText("appearance.theme")).toBe("Dark");
    expect(changed.at(-1)).toEqual({ "appearance.theme": "dark" });
  });

  it("reports a failed appearance change", async () => {
    const { shell } = shellWith({ "appearance.theme": "light" });
    shell.handle("set_setting", () => Promise.reject({ code: "database", message: "locked" }));
    await openDialog();
    await choose("appearance.theme", "dark");
    expect(notices()).toEqual(["Could not change the appearance: locked"]);
    expect(shownText("appearance.theme")).toBe("Light");
  });

  it("switches the language at once, and back when it could not be stored", async () => {
    const { shell } = shellWith({});
    await openDialog();
    await choose("language", "fr");
    expect(i18n.language).toBe("fr");
    expect(document.querySelector("[data-settings-dialog] h2")?.textContent).toBe("Réglages");
    expect(writes(shell)).toEqual([{ key: "language", value: "fr" }]);

    shell.handle("set_setting", () => Promise.reject({ code: "database", message: "verrouillée" }));
    await choose("language", "en");
    expect(i18n.language).toBe("fr");
    expect(shownText("language")).toBe("Français");
  });

  it.each([
    [() => null, ["Test notification sent. If nothing appeared, check the system notification settings."]],
    [
      () => Promise.reject({ code: "invalid", message: "Notifications are not allowed for Quorvane in the system settings." }),
      ["Could not send the test notification: Notifications are not allowed for Quorvane in the system settings."],
    ],
  ])("sends a test notification (%#)", async (answer, texts) => {
    const { shell } = shellWith({});
    shell.handle("send_test_notification", answer);
    await openDialog();
    await click(document.querySelector("[data-settings-test-notification]"));
    expect(shell.callsOf("send_test_notification").map((c) => c.args)).toEqual([{}]);
    expect(notices()).toEqual(texts);
  });
});

describe("the dialog's views", () => {
  it("brings the stylus group into view once the information has loaded", async () => {
    const { shell } = shellWith({});
    let answer: (v: AppInfo) => void = () => {};
    shell.handle("app_info", () => new Promise<AppInfo>((r) => (answer = r)));
    const scrolled: Element[] = [];
    Element.prototype.scrollIntoView = function (this: Element) {
      scrolled.push(this);
    };
    await openDialog({ section: "stylus" });
    expect(scrolled).toEqual([]);
    answer(info());
    await settle();
    expect(scrolled).toEqual([document.querySelector("[data-settings-stylus]")]);
  });

  it("marks pen buttons never seen, with the link to the pen test, until they are", async () => {
    shellWith({ "ink.penButton": "lasso" });
    const scrolled: Element[] = [];
    Element.prototype.scrollIntoView = function (this: Element) {
      scrolled.push(this);
    };
    await openDialog();
    const side = () => document.querySelector('[data-pen-button="ink.penButton"]')!;
    expect(side().querySelector("[data-pen-button-not-seen]")?.textContent).toBe("never seen");
    expect(side().querySelector("[data-pen-button-test]")?.textContent).toBe(
      "Never seen by “Test my pen”. Press it while hovering over the pad below to check.",
    );
    expect(document.getElementById("settings-pen-test")?.querySelector("[data-pen-pad]")).not.toBeNull();
    await click(side().querySelector("[data-pen-button-test] button"));
    expect(scrolled).toEqual([document.getElementById("settings-pen-test")]);

    act(() => noteButtons(SIDE, 2));
    await settle();
    expect(side().querySelector("[data-pen-button-not-seen]")).toBeNull();
    expect(side().textContent).toContain("Lasso: the stroke draws a selection around ink, without changing tools.");
    expect(document.querySelector('[data-pen-button="ink.penButton2"] [data-pen-button-not-seen]')).not.toBeNull();
  });

  it("shows the version, the data folder and the help buttons", async () => {
    shellWith({});
    const again = vi.fn();
    const { whatsNew } = await openDialog({ onRunSetupAgain: again });
    expect(document.querySelector("[data-settings-version]")?.textContent).toBe("Quorvane 0.2.0-preview.29");
    expect(document.querySelector("[data-data-folder-path]")?.textContent).toBe("/home/u/.local/share/app.quorvane.desktop");
    await click(document.querySelector('[data-settings-help="whats-new"]'));
    expect(whatsNew).toHaveBeenCalledTimes(1);
    await click(document.querySelector('[data-settings-help="setup-again"]'));
    expect(again).toHaveBeenCalledTimes(1);

    // The Help section sits far down: the list opens at its top, and the way
    // back returns to where the settings were left.
    const box = document.querySelector<HTMLElement>("[data-settings-view]")!;
    box.scrollTop = 1400;
    await click(document.querySelector('[data-settings-help="shortcuts"]'));
    expect(box.getAttribute("data-settings-view")).toBe("shortcuts");
    expect(box.scrollTop).toBe(0);
    expect(document.querySelector('[data-shortcut="search"]')?.textContent).toBe("Search pages and content (also Ctrl+P)CtrlK");
    box.scrollTop = 300;
    await click(document.querySelector("[data-shortcuts-back]"));
    expect(box.getAttribute("data-settings-view")).toBe("settings");
    expect(box.scrollTop).toBe(1400);
  });

  it("leaves the setup assistant's button disabled while nothing runs it", async () => {
    shellWith({});
    await openDialog();
    expect(document.querySelector<HTMLButtonElement>('[data-settings-help="setup-again"]')!.disabled).toBe(true);
  });

  it("loads afresh at each opening and opens on the settings view", async () => {
    const { shell } = shellWith({});
    const props = { onClose: () => {}, onChanged: () => {}, onOpenWhatsNew: () => {} };
    view = mount(
      <FeedbackProvider>
        <SettingsDialog open {...props} />
      </FeedbackProvider>,
    );
    await settle();
    await click(document.querySelector('[data-settings-help="shortcuts"]'));
    act(() =>
      view!.root.render(
        <FeedbackProvider>
          <SettingsDialog open={false} {...props} />
        </FeedbackProvider>,
      ),
    );
    await settle();
    act(() =>
      view!.root.render(
        <FeedbackProvider>
          <SettingsDialog open {...props} />
        </FeedbackProvider>,
      ),
    );
    await settle();
    expect(document.querySelector("[data-settings-view]")?.getAttribute("data-settings-view")).toBe("settings");
    expect(shell.callsOf("get_settings")).toHaveLength(2);
    expect(shell.callsOf("app_info")).toHaveLength(2);
  });
});

describe("in the main window", () => {
  function fullShell(settings: Record<string, string>) {
    return installFakeShell(["main"])
      .handle("register_close_handler", () => null)
      .handle("list_workspaces", () => [{ id: "s", name: "Study", kind: "study" }])
      .handle("list_pages", () => [])
      .handle("list_page_windows", () => [])
      .handle("take_reminder_open", () => null)
      .handle("get_settings", () => settings)
      .handle("app_info", () => info())
      .handle("resolve_language", () => "en")
      .handle("log_frontend", () => null)
      .handle("report_timing", () => null)
      .handle("tablet_native_crashed", () => false)
      .handle("plugin:app|version", () => "0.2.0-preview.29")
      .handle("plugin:window|set_focus", () => null)
      .handle("set_setting", () => null);
  }

  it("opens the dialog from the sidebar and applies what it changes", async () => {
    fullShell({ "errorReports.noticeShown": "true", "onboarding.completed": "true", last_workspace_id: "s" });
    window.history.replaceState(null, "", "/");
    view = mount(<AppRoot />);
    await settle(10);
    await click(sidebarButton("Settings"));
    expect(document.querySelector("[data-settings-dialog]")).not.toBeNull();
    await choose("dateFormat", "yyyy-mm-dd");
    const { formatDate } = await import("@/lib/date-format");
    expect(formatDate(new Date(2026, 2, 28).getTime())).toBe("2026-03-28");
  });

  it("enables the Help menu's shortcuts and writes Command on a Mac", async () => {
    vi.spyOn(navigator, "platform", "get").mockReturnValue("MacIntel");
    fullShell({ "errorReports.noticeShown": "true", "onboarding.completed": "true", last_workspace_id: "s" });
    window.history.replaceState(null, "", "/");
    view = mount(<AppRoot />);
    await settle(10);
    const trigger = document.querySelector<HTMLElement>("[data-help-menu]")!;
    act(() => {
      trigger.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
      trigger.dispatchEvent(new MouseEvent("click", { bubbles: true }));
    });
    await settle();
    const item = [...document.querySelectorAll('[role="menuitem"]')].find((m) => m.textContent === "Keyboard shortcuts") as HTMLElement;
    expect(item.getAttribute("aria-disabled")).not.toBe("true");
    await click(item);
    const list = document.querySelector("[data-shortcuts-dialog] [data-shortcut-list]")!;
    expect(list.querySelector('[data-shortcut="search"]')?.textContent).toBe("Search pages and content (also Command+P)CommandK");
  });
});

function sidebarButton(label: string): HTMLElement {
  const found = [...document.querySelectorAll("[data-sidebar-expanded] button")].find((b) => b.textContent?.trim() === label);
  if (!found) throw new Error(`no sidebar entry ${label}`);
  return found as HTMLElement;
}
