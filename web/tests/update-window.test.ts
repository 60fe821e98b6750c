import fs from "node:fs";
import path from "node:path";
import { beforeEach, describe, expect, it } from "vitest";

const publicDir = path.resolve(__dirname, "..", "public");
const html = fs.readFileSync(path.join(publicDir, "update.html"), "utf8");
const script = fs.readFileSync(path.join(publicDir, "update.js"), "utf8");

type Progress = { phase: string; version?: string | null; downloadedBytes?: number; totalBytes?: number | null };
const w = window as unknown as { __quorvaneUpdateProgress?: Progress };

function load() {
  const body = /<body[^>]*>([\s\S]*)<\/body>/.exec(html)![1].replace(/<script[\s\S]*?<\/script>/g, "");
  document.body.innerHTML = body;
  (0, eval)(script);
}

function push(state: Progress) {
  w.__quorvaneUpdateProgress = state;
  window.dispatchEvent(new CustomEvent("quorvane:update-progress", { detail: state }));
}

const text = (id: string) => document.getElementById(id)!.textContent;
const bar = () => document.getElementById("bar")!;

describe("the update window", () => {
  beforeEach(() => {
    delete w.__quorvaneUpdateProgress;
  });

  it("shows a state assigned before the script ran", () => {
    w.__quorvaneUpdateProgress = { phase: "checking" };
    load();
    expect(document.body.dataset.phase).toBe("checking");
    expect(text("status")).toBe("Checking for updates…");
    expect(text("detail")).toBe("Opening the app if no update is available.");
  });

  it.each([
    [{ downloadedBytes: 0, totalBytes: 0 }, "0.0 MB downloaded", null, "40%"],
    [{ downloadedBytes: -5, totalBytes: null }, "0.0 MB downloaded", null, "40%"],
    [{ downloadedBytes: 5_242_880, totalBytes: 10_485_760 }, "5.0 MB / 10.0 MB · 50%", "50", "50%"],
    [{ downloadedBytes: 20_971_520, totalBytes: 10_485_760 }, "20.0 MB / 10.0 MB · 100%", "100", "100%"],
  ])("downloading %o reads %s", (sizes, detail, value, width) => {
    load();
    push({ phase: "downloading", version: "2.0.0", ...sizes });
    expect(text("status")).toBe("Downloading Quorvane 2.0.0…");
    expect(text("detail")).toBe(detail);
    expect(bar().getAttribute("aria-valuenow")).toBe(value);
    expect(bar().getAttribute("role")).toBe(value === null ? null : "progressbar");
    expect(document.getElementById("fill")!.style.width).toBe(width);
    // The next phase is indeterminate again.
    push({ phase: "installing", version: null });
    expect(text("status")).toBe("Installing Quorvane…");
    expect(bar().hasAttribute("role")).toBe(false);
    expect(document.getElementById("fill")!.style.width).toBe("40%");
  });

  it("shows a version holding markup as text and adds no element", () => {
    load();
    const count = document.querySelectorAll("*").length;
    const version = "</span><img src=x onerror=alert(1)>\u2028";
    push({ phase: "installing", version });
    expect(text("status")).toBe(`Installing Quorvane ${version}…`);
    expect(document.querySelectorAll("*").length).toBe(count);
    expect(document.querySelector("img")).toBeNull();
    push({ phase: "restarting" });
    expect([text("status"), text("detail")]).toEqual(["Restarting Quorvane…", "Opening the updated application."]);
  });
});
