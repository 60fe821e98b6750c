import { beforeEach, describe, expect, it, vi } from "vitest";
import { applyTheme, documentTheme, setThemePreference, subscribeTheme } from "@/lib/theme";
import { installFakeShell } from "@/test-kit/fake-shell";

let systemDark = false;
const mediaListeners: (() => void)[] = [];
window.matchMedia = ((query: string) => ({
  get matches() {
    return query === "(prefers-color-scheme: dark)" && systemDark;
  },
  media: query,
  addEventListener: (_: string, fn: () => void) => mediaListeners.push(fn),
  removeEventListener() {},
})) as unknown as typeof window.matchMedia;

const root = document.documentElement;

beforeEach(() => {
  systemDark = false;
  localStorage.clear();
});

describe("applyTheme", () => {
  it.each([
    ["dark", false, "dark"],
    ["light", true, "light"],
    ["system", true, "dark"],
    ["sepia", true, "dark"],
    [undefined, false, "light"],
  ])("%s with a dark system %s resolves to %s", (preference, dark, expected) => {
    systemDark = dark;
    applyTheme(preference);
    expect(root.getAttribute("data-theme")).toBe(expected);
    expect(root.classList.contains("dark")).toBe(expected === "dark");
    expect(root.style.colorScheme).toBe(expected);
    expect(documentTheme()).toBe(expected);
  });

  it("follows the desktop live for system, and notifies subscribers", () => {
    const seen: string[] = [];
    const stop = subscribeTheme((t) => seen.push(t));
    applyTheme("system");
    systemDark = true;
    mediaListeners.forEach((fn) => fn());
    expect(root.getAttribute("data-theme")).toBe("dark");
    expect(seen).toEqual(["light", "dark"]);
    stop();
  });

  it("applies a change made in another window", () => {
    applyTheme("light");
    localStorage.setItem("appearance.theme", "dark");
    window.dispatchEvent(new StorageEvent("storage", { key: "appearance.theme", newValue: "dark", storageArea: localStorage }));
    expect(root.getAttribute("data-theme")).toBe("dark");
    window.dispatchEvent(new StorageEvent("storage", { key: "other", newValue: "light", storageArea: localStorage }));
    expect(root.getAttribute("data-theme")).toBe("dark");
    localStorage.clear();
    window.dispatchEvent(new StorageEvent("storage", { key: null, storageArea: localStorage }));
    expect(root.getAttribute("data-theme")).toBe("light");
  });
});

describe("setThemePreference", () => {
  it("saves the setting, then stores and applies the normalised value", async () => {
    const shell = installFakeShell().handle("set_setting", () => null);
    await setThemePreference("dark");
    expect(shell.callsOf("set_setting")[0].args).toEqual({ key: "appearance.theme", value: "dark" });
    expect(localStorage.getItem("appearance.theme")).toBe("dark");
    expect(root.getAttribute("data-theme")).toBe("dark");
    await setThemePreference("sepia");
    expect(localStorage.getItem("appearance.theme")).toBe("system");
  });

  it("changes nothing when the save fails", async () => {
    applyTheme("light");
    const save = vi.fn().mockRejectedValue({ code: "database", message: "disk full" });
    await expect(setThemePreference("dark", save)).rejects.toEqual({ code: "database", message: "disk full" });
    expect(localStorage.getItem("appearance.theme")).toBeNull();
    expect(root.getAttribute("data-theme")).toBe("light");
  });
});
