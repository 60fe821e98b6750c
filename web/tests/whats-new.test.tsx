import fs from "node:fs";
import path from "node:path";
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { AppRoot } from "@/features/shell/app-root";
import { type Release, releases, releasesSince } from "@/features/shell/releases";
import { WhatsNewDialog } from "@/features/shell/whats-new-dialog";
import { emitWindowEvent, resetAppEventsForTests } from "@/lib/app-events";
import { applyDateTimeSettings } from "@/lib/date-format";
import { i18n } from "@/lib/i18n";
import { installFakeShell } from "@/test-kit/fake-shell";
import { type Mounted, mount, settle } from "./render";

let view: Mounted | undefined;
afterEach(async () => {
  view?.unmount();
  view = undefined;
  document.body.innerHTML = "";
  resetAppEventsForTests();
  applyDateTimeSettings({});
  await i18n.changeLanguage("en");
});

const release = (version: string, date: string, changes: Release["changes"] = [{ kind: "new", title: `Thing of ${version}` }]): Release => ({
  version,
  date,
  headline: `Headline ${version}`,
  fr: { headline: `Titre ${version}` },
  changes,
});

const list: Release[] = [
  release("0.2.0-preview.29", "2026-11-23", [
    { kind: "fixed", title: "Reopening after an update", detail: "It opens again.", fr: { title: "Réouverture après une mise à jour", detail: "Elle rouvre." } },
    { kind: "new", title: "Edit the points of a shape", detail: "Drag a point.", fr: { title: "Modifier les points d’une forme" } },
    { kind: "new", title: "Pinch to zoom" },
  ]),
  release("0.2.0-preview.28", "2026-11-17"),
  release("0.2.0-preview.26", "2026-10-26"),
  release("0.2.0-preview.25", "2026-10-25"),
  release("0.2.0-preview.24", "2026-10-20"),
];

const shownReleases = () => [...document.querySelectorAll("[data-whats-new] [data-release]")].map((r) => r.getAttribute("data-release"));

function show(entries: Release[], onClose = () => {}) {
  view = mount(<WhatsNewDialog entries={entries} list={list} onClose={onClose} />);
}

describe("What's new", () => {
  it("shows the releases after the last seen one, and the rest under Earlier updates", async () => {
    const entries = releasesSince("0.2.0-preview.25", list);
    show(entries);
    await settle();
    expect(shownReleases()).toEqual(["0.2.0-preview.29", "0.2.0-preview.28", "0.2.0-preview.26"]);
    const earlier = document.querySelector("[data-whats-new-earlier]")!;
    expect(earlier.getAttribute("data-whats-new-earlier")).toBe("closed");
    act(() => earlier.querySelector("button")!.click());
    await settle();
    expect(shownReleases()).toEqual(["0.2.0-preview.29", "0.2.0-preview.28", "0.2.0-preview.26", "0.2.0-preview.25", "0.2.0-preview.24"]);
  });

  it("shows only the newest release after an unknown version, with the whole rest as earlier updates", async () => {
    const entries = releasesSince("0.2.0-preview.27", list);
    expect(entries.map((r) => r.version)).toEqual(["0.2.0-preview.29"]);
    show(entries);
    await settle();
    expect(document.querySelector("[data-whats-new] h2")?.textContent).toBe("Headline 0.2.0-preview.29");
    act(() => document.querySelector<HTMLElement>("[data-whats-new-earlier] button")!.click());
    await settle();
    expect(shownReleases()).toEqual(list.map((r) => r.version));
  });

  it("shows only the kinds a release has, in order, and a title alone without a detail", async () => {
    show([list[0]]);
    await settle();
    const first = document.querySelector('[data-release="0.2.0-preview.29"]')!;
    const sections = [...first.querySelectorAll("[data-change-kind]")];
    expect(sections.map((s) => s.getAttribute("data-change-kind"))).toEqual(["new", "fixed"]);
    expect(sections.map((s) => s.querySelector("span")?.textContent)).toEqual(["New", "Fixed"]);
    const rows = [...sections[0].querySelectorAll("[data-change]")].map((c) => [...c.querySelectorAll("span span")].map((s) => s.textContent));
    expect(rows).toEqual([["Edit the points of a shape", "Drag a point."], ["Pinch to zoom"]]);
  });

  it("takes each French text from its release, else the English one", async () => {
    await i18n.changeLanguage("fr");
    show([list[0]]);
    await settle();
    expect(document.querySelector("[data-whats-new] h2")?.textContent).toBe("Titre 0.2.0-preview.29");
    const rows = [...document.querySelectorAll("[data-change]")].map((c) => [...c.querySelectorAll("span span")].map((s) => s.textContent));
    expect(rows).toEqual([
      ["Modifier les points d’une forme", "Drag a point."],
      ["Pinch to zoom"],
      ["Réouverture après une mise à jour", "Elle rouvre."],
    ]);
    expect(document.querySelector("[data-whats-new]")?.textContent).toContain("Nouveau");
  });

  it("writes release dates in the date format", async () => {
    applyDateTimeSettings({ dateFormat: "dd/mm/yyyy" });
    show(list.slice(0, 2));
    await settle();
    expect(document.querySelector("[data-whats-new-version]")?.textContent).toBe("Version 0.2.0-preview.29 · 23/11/2026");
    expect(document.querySelector('[data-release="0.2.0-preview.28"] p')?.textContent).toBe("0.2.0-preview.28 · 17/11/2026");
  });

  it("focuses Got it, which closes; an empty list shows nothing", async () => {
    const onClose = vi.fn();
    show([list[0]], onClose);
    await settle();
    const gotIt = document.querySelector<HTMLButtonElement>("[data-whats-new-got-it]")!;
    await vi.waitFor(() => expect(document.activeElement).toBe(gotIt));
    act(() => gotIt.click());
    expect(onClose).toHaveBeenCalledTimes(1);
    view!.unmount();
    show([]);
    await settle();
    expect(document.querySelector("[data-whats-new]")).toBeNull();
  });
});

describe("the release list", () => {
  it("has an entry for the version being built, newest first, each text in French too", () => {
    const pkg = JSON.parse(fs.readFileSync(path.join(__dirname, "..", "package.json"), "utf8")) as { version: string };
    expect(releases[0].version).toBe(pkg.version);
    const days = releases.map((r) => r.date);
    expect([...days].sort().reverse()).toEqual(days);
    for (const r of releases) {
      expect(r.fr?.headline, r.version).toBeTruthy();
      for (const c of r.changes) expect(c.fr?.title && (!c.detail || c.fr.detail), `${r.version}: ${c.title}`).toBeTruthy();
    }
  });
});

describe("in the main window", () => {
  function shellWith(settings: Record<string, string>) {
    return installFakeShell(["main"])
      .handle("register_close_handler", () => null)
      .handle("list_workspaces", () => [{ id: "s", name: "Study", kind: "study" }])
      .handle("list_pages", () => [])
      .handle("list_page_windows", () => [])
      .handle("take_reminder_open", () => null)
      .handle("get_settings", () => settings)
      .handle("app_info", () => ({ dataFolder: "/d", defaultDataFolder: true, dataFolderCloud: null, schemaVersion: 7, pageCount: 1, trashedCount: 0, systemTray: true, tilingCompositor: false }))
      .handle("resolve_language", () => "en")
      .handle("log_frontend", () => null)
      .handle("report_timing", () => null)
      .handle("tablet_native_crashed", () => false)
      .handle("plugin:app|version", () => releases[0].version)
      .handle("set_setting", () => null);
  }

  it("opens with the newest release after an update from an unknown version, and remembers the version", async () => {
    const shell = shellWith({ last_workspace_id: "s", "errorReports.noticeShown": "true", "changelog.lastSeenVersion": "0.0.9" });
    window.history.replaceState(null, "", "/");
    view = mount(<AppRoot />);
    await settle(15);
    expect(shownReleases()).toEqual([releases[0].version]);
    expect(shell.callsOf("set_setting").map((c) => c.args)).toContainEqual({ key: "changelog.lastSeenVersion", value: releases[0].version });
    act(() => document.querySelector<HTMLElement>("[data-whats-new-got-it]")!.click());
    await settle();
    expect(document.querySelector("[data-whats-new]")).toBeNull();
  });

  it("opens the newest release from the settings dialog", async () => {
    shellWith({ last_workspace_id: "s", "errorReports.noticeShown": "true", "changelog.lastSeenVersion": releases[0].version });
    window.history.replaceState(null, "", "/");
    view = mount(<AppRoot />);
    await settle(10);
    expect(document.querySelector("[data-whats-new]")).toBeNull();
    act(() => emitWindowEvent("open-settings", {}));
    await settle();
    act(() => document.querySelector<HTMLElement>('[data-settings-help="whats-new"]')!.click());
    await settle();
    expect(shownReleases()).toEqual([releases[0].version]);
  });
});
