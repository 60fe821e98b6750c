import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { beforeEach, describe, expect, it, vi } from "vitest";

const pub = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..", "public");
const sidebar = fs.readFileSync(path.join(pub, "sidebar-bootstrap.js"), "utf8");
const theme = fs.readFileSync(path.join(pub, "theme-bootstrap.js"), "utf8");

function run(source: string) {
  new Function(source)();
}

function systemPrefersDark(dark: boolean) {
  window.matchMedia = vi.fn().mockImplementation((query: string) => ({
    matches: query === "(prefers-color-scheme: dark)" ? dark : false,
    media: query,
    addEventListener() {},
    removeEventListener() {},
  })) as unknown as typeof window.matchMedia;
}

const root = document.documentElement;

beforeEach(() => {
  localStorage.clear();
  root.removeAttribute("style");
  root.removeAttribute("data-sidebar-collapsed");
  root.removeAttribute("data-page-window");
  root.removeAttribute("data-theme");
  root.className = "";
  window.history.replaceState(null, "", "/");
  vi.restoreAllMocks();
});

describe("sidebar bootstrap", () => {
  it.each([
    ["1000", "480px"],
    ["120.4", "200px"],
    ["250.6", "251px"],
    ["250.5", "251px"],
    ["300", "300px"],
    ["abc", ""],
    ["0", ""],
    ["-20", ""],
    ["Infinity", ""],
    [null, ""],
  ])("stored width %s paints %s", (stored, expected) => {
    if (stored !== null) localStorage.setItem("quorvane.sidebar.width", stored);
    run(sidebar);
    expect(root.style.getPropertyValue("--sidebar-width")).toBe(expected);
  });

  it.each([
    ["1", "1"],
    ["0", "0"],
    ["true", "0"],
    [null, "0"],
  ])("collapsed %s gives %s", (stored, expected) => {
    if (stored !== null) localStorage.setItem("quorvane.sidebar.collapsed", stored);
    run(sidebar);
    expect(root.getAttribute("data-sidebar-collapsed")).toBe(expected);
  });

  it("marks a page window only for window=page", () => {
    window.history.replaceState(null, "", "/index.html?window=page#/w/a/p/b");
    run(sidebar);
    expect(root.hasAttribute("data-page-window")).toBe(true);
    root.removeAttribute("data-page-window");
    window.history.replaceState(null, "", "/index.html?window=pages");
    run(sidebar);
    expect(root.hasAttribute("data-page-window")).toBe(false);
  });

  it("keeps the defaults when storage fails", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    expect(() => run(sidebar)).not.toThrow();
    expect(root.style.getPropertyValue("--sidebar-width")).toBe("");
    expect(root.getAttribute("data-sidebar-collapsed")).toBe("0");
  });
});

describe("theme bootstrap", () => {
  it.each([
    [null, true, "dark"],
    [null, false, "light"],
    ["light", true, "light"],
    ["dark", false, "dark"],
    ["system", true, "dark"],
    ["system", false, "light"],
    ["sepia", true, "dark"],
    ["sepia", false, "light"],
  ])("stored %s with a dark system %s paints %s", (stored, dark, expected) => {
    if (stored !== null) localStorage.setItem("appearance.theme", stored);
    systemPrefersDark(dark);
    run(theme);
    expect(root.getAttribute("data-theme")).toBe(expected);
    expect(root.classList.contains("dark")).toBe(expected === "dark");
    expect(root.style.colorScheme).toBe(expected);
  });

  it("follows the system when storage fails", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    systemPrefersDark(true);
    run(theme);
    expect(root.getAttribute("data-theme")).toBe("dark");
  });
});
