import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { FeedbackProvider } from "@/lib/feedback/feedback";
import { DataFolderCard } from "@/features/settings/data-folder-card";
import { DataFolderNotice } from "@/features/shell/data-folder-notice";
import { resetAppEventsForTests } from "@/lib/app-events";
import type { AppInfo } from "@/lib/data-folder";
import { installFakeShell } from "@/test-kit/fake-shell";
import { type Mounted, mount, settle } from "./render";

let view: Mounted | undefined;
afterEach(() => {
  view?.unmount();
  view = undefined;
  document.body.innerHTML = "";
  resetAppEventsForTests();
});

const info = (extra: Partial<AppInfo> = {}): AppInfo => ({
  dataFolder: "/home/u/.local/share/app.quorvane.desktop",
  defaultDataFolder: true,
  dataFolderCloud: null,
  schemaVersion: 7,
  pageCount: 1234,
  trashedCount: 2,
  systemTray: false,
  tilingCompositor: false,
  ...extra,
});


function clickEl(sel: string) {
  act(() => (document.querySelector(sel) as HTMLElement).click());
}

async function answerDialog(confirm: boolean) {
  await settle();
  const button = [...document.querySelectorAll("[data-slot='alert-dialog-content'] button")].find((b) =>
    confirm ? b.textContent === "Move and restart" || b.textContent === "Open and restart" : b.textContent === "Cancel",
  ) as HTMLElement;
  act(() => button.click());
  await settle();
}

describe("the data-folder card", () => {
  it("shows the folder, its figures and no default button on the default folder", async () => {
    installFakeShell();
    view = mount(<FeedbackProvider><DataFolderCard info={info()} /></FeedbackProvider>);
    await settle();
    const card = document.querySelector("[data-data-folder-card]")!;
    expect(card.textContent).toContain("Default");
    expect(card.textContent).toContain("Schema v7 · 1,234 pages · 2 in trash");
    expect(document.querySelector("[data-data-folder-default]")).toBeNull();
    view.unmount();
    view = mount(<FeedbackProvider><DataFolderCard info={info({ defaultDataFolder: false, dataFolderCloud: "Drive" })} /></FeedbackProvider>);
    await settle();
    expect(document.querySelector("[data-data-folder-default]")?.textContent).toBe("Use the default folder");
    expect(document.querySelector("[data-data-folder-cloud]")?.textContent).toBe(
      "Synchronized by Drive: never open Quorvane on two computers at the same time.",
    );
  });

  it("only tells when the chosen folder is the one in use", async () => {
    const shell = installFakeShell().handle("choose_data_folder", () => ({ action: "current", path: "/x", cloud: null }));
    view = mount(<FeedbackProvider><DataFolderCard info={info()} /></FeedbackProvider>);
    await settle();
    clickEl("[data-data-folder-change]");
    await settle();
    expect(document.body.textContent).toContain("Quorvane already keeps its data in this folder.");
    expect(document.querySelector("[data-slot='alert-dialog-content']")).toBeNull();
    expect(shell.callsOf("change_data_folder")).toEqual([]);
    expect(shell.callsOf("choose_data_folder").map((c) => c.args)).toEqual([{ useDefault: false }]);
  });

  it("moves after the question, with the cloud warning appended", async () => {
    const shell = installFakeShell()
      .handle("choose_data_folder", () => ({ action: "move", path: "/mnt/new/Quorvane", cloud: "Drive" }))
      .handle("change_data_folder", () => null);
    view = mount(<FeedbackProvider><DataFolderCard info={info()} /></FeedbackProvider>);
    await settle();
    clickEl("[data-data-folder-change]");
    await settle();
    const body = document.querySelector("[data-slot='alert-dialog-content']")!.textContent!;
    expect(body).toContain("Move your data?");
    expect(body).toContain(
      "Your database, pages, PDFs and backups are copied to /mnt/new/Quorvane, then the copy in /home/u/.local/share/app.quorvane.desktop is deleted once the new folder has opened. Large libraries can take a while. This folder seems to be synchronized by Drive.",
    );
    await answerDialog(true);
    expect(shell.callsOf("change_data_folder")).toHaveLength(1);
  });

  it("hands a confirmed choice to the callback and never changes the folder itself", async () => {
    const choice = { action: "open", path: "/mnt/old/Quorvane", cloud: null };
    const shell = installFakeShell().handle("choose_data_folder", () => choice).handle("change_data_folder", () => null);
    const onChosen = vi.fn();
    view = mount(<FeedbackProvider><DataFolderCard info={info({ defaultDataFolder: false })} onChosen={onChosen} /></FeedbackProvider>);
    await settle();
    clickEl("[data-data-folder-default]");
    await settle();
    expect(document.body.textContent).toContain("Open the data in this folder?");
    await answerDialog(true);
    expect(onChosen).toHaveBeenCalledWith(choice);
    expect(shell.callsOf("change_data_folder")).toEqual([]);
    expect(shell.callsOf("choose_data_folder").map((c) => c.args)).toEqual([{ useDefault: true }]);
  });

  it("reports a refused folder", async () => {
    installFakeShell()
      .handle("choose_data_folder", () => Promise.reject({ code: "invalid", message: "unusable folder: not empty" }))
      .handle("report_frontend_error", () => null);
    view = mount(<FeedbackProvider><DataFolderCard info={info()} /></FeedbackProvider>);
    await settle();
    clickEl("[data-data-folder-change]");
    await settle();
    expect(document.body.textContent).toContain("Could not change the data folder: unusable folder: not empty");
    expect((document.querySelector("[data-data-folder-change]") as HTMLButtonElement).disabled).toBe(false);
  });
});

describe("the data-folder notice", () => {
  const notice = () => document.querySelector("[data-data-folder-notice]");

  it("shows the other device as text, and comes back only for different warnings", async () => {
    const name = "<b>x</b><0>y</0>";
    const shell = installFakeShell().handle("data_folder_warnings", () => ({ otherDevice: { name: "A", lastActive: 1 }, conflictCopies: [] }));
    view = mount(<DataFolderNotice />);
    await settle();
    expect(notice()?.textContent).toContain("Also open on A");
    clickEl("[data-data-folder-dismiss]");
    expect(notice()).toBeNull();
    act(() => shell.emitNative("quorvane://data-folder-warnings", { otherDevice: { name, lastActive: 2 }, conflictCopies: [] }));
    expect(notice()?.textContent).toContain(`Also open on ${name}`);
    expect(notice()?.querySelector("b")).toBeNull();
    clickEl("[data-data-folder-dismiss]");
    act(() => shell.emitNative("quorvane://data-folder-warnings", { otherDevice: { name, lastActive: 3 }, conflictCopies: [] }));
    expect(notice()).toBeNull();
    act(() => shell.emitNative("quorvane://data-folder-warnings", { otherDevice: null, conflictCopies: ["Quorvane (conflicted copy).db"] }));
    expect(notice()?.textContent).toContain(
      "Your cloud drive kept changes made elsewhere in separate files, which Quorvane does not show: Quorvane (conflicted copy).db. They are in your data folder (Settings → Data folder).",
    );
    act(() => shell.emitNative("quorvane://data-folder-warnings", { otherDevice: null, conflictCopies: [] }));
    expect(notice()).toBeNull();
  });
});
