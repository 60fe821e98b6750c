import fs from "node:fs";
import path from "node:path";
import { afterEach, describe, expect, it, vi } from "vitest";
import { holdStartScripts, startLoader } from "../scripts/hold-start-scripts.mjs";

const chunk = (name: string) => `<script src="/_next/static/chunks/${name}.js" async=""></script>`;
const page = (head: string, body: string) =>
  `<!DOCTYPE html><html lang="en"><head>${head}</head><body class="min-h-screen">${body}</body></html>`;

const scriptsOf = (html: string) => [...html.matchAll(/<script[^>]*>[\s\S]*?<\/script>/g)].map((m) => m[0]);
const heldSources = (html: string): string[] => {
  const loader = html.match(/<script>\(\(\)=>\{const s=(\[[^\]]*\]);/);
  return loader ? JSON.parse(loader[1]) : [];
};

describe("holding the start page's framework chunks", () => {
  const bootstraps = '<script src="./sidebar-bootstrap.js"></script><script src="./theme-bootstrap.js"></script>';
  const legacy = '<script src="/_next/static/chunks/legacy.js" noModule=""></script>';
  const flight = "<script>(self.__next_f=self.__next_f||[]).push([0])</script>";
  const cases: { name: string; html: string; held: string[]; kept: string[] }[] = [
    {
      name: "chunks in the head and the body, in document order",
      html: page(chunk("a") + chunk("b") + bootstraps + legacy, `<div role="status">Opening</div>${flight}${chunk("c")}`),
      held: ["/_next/static/chunks/a.js", "/_next/static/chunks/b.js", "/_next/static/chunks/c.js"],
      kept: [
        '<script src="./sidebar-bootstrap.js"></script>',
        '<script src="./theme-bootstrap.js"></script>',
        legacy,
        flight,
      ],
    },
    {
      name: "one chunk, nothing else",
      html: page("", chunk("only")),
      held: ["/_next/static/chunks/only.js"],
      kept: [],
    },
    {
      name: "a synchronous script of the same folder stays",
      html: page('<script src="/_next/static/chunks/sync.js"></script>' + chunk("a"), ""),
      held: ["/_next/static/chunks/a.js"],
      kept: ['<script src="/_next/static/chunks/sync.js"></script>'],
    },
  ];

  it.each(cases)("$name", ({ html, held, kept }) => {
    const out = holdStartScripts(html);
    expect(out).not.toMatch(/async=""/);
    expect(heldSources(out)).toEqual(held);
    // What stays runs as before and in the same order; the loader comes last, in the body.
    const scripts = scriptsOf(out);
    expect(scripts.slice(0, -1)).toEqual(kept);
    expect(out.endsWith(`<script>${startLoader(held)}</script></body></html>`)).toBe(true);
    expect(out.replace(scripts[scripts.length - 1], "")).toBe(
      html.replace(/<script src="\/_next\/static\/chunks\/[^"]+" async=""><\/script>/g, ""),
    );
  });

  it.each([
    ["a page without chunks", page(bootstraps, "<div></div>")],
    ["a page without a body end", `<html><head>${chunk("a")}</head><body>`],
  ])("refuses %s, so that a changed export fails the build", (_name, html) => {
    expect(() => holdStartScripts(html)).toThrow();
  });

  it("is applied to the exported start page", () => {
    const built = path.join(__dirname, "..", "out", "index.html");
    expect(fs.existsSync(built), "the interface export (web/out) is built before these tests").toBe(true);
    const html = fs.readFileSync(built, "utf8");
    expect(html).not.toMatch(/<script src="\/_next\/static\/chunks\/[^"]+" async="">/);
    expect(heldSources(html).length).toBeGreaterThan(0);
    expect(html.indexOf("./theme-bootstrap.js")).toBeLessThan(html.indexOf("Opening Quorvane"));
  });
});

describe("the start loader", () => {
  let frames: FrameRequestCallback[] = [];

  const run = (visibility: DocumentVisibilityState, sources: string[]) => {
    vi.useFakeTimers();
    frames = [];
    vi.spyOn(window, "requestAnimationFrame").mockImplementation((cb) => {
      frames.push(cb);
      return frames.length;
    });
    Object.defineProperty(document, "visibilityState", { configurable: true, get: () => visibility });
    document.head.innerHTML = "";
    new Function(startLoader(sources))();
  };
  const added = () =>
    [...document.head.querySelectorAll("script")].map((s) => ({ src: s.getAttribute("src"), async: s.async }));

  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
    delete (document as unknown as Record<string, unknown>).visibilityState;
  });

  const both = [
    { src: "/a.js", async: true },
    { src: "/b.js", async: true },
  ];

  it("adds the chunks in order once the first frame has been drawn, and only once", () => {
    run("visible", ["/a.js", "/b.js"]);
    expect(added()).toEqual([]);
    vi.advanceTimersByTime(500);
    expect(added()).toEqual([]);
    frames.forEach((cb) => cb(0));
    expect(added()).toEqual([]);
    vi.advanceTimersByTime(0);
    expect(added()).toEqual(both);
    vi.advanceTimersByTime(2000);
    expect(added()).toEqual(both);
  });

  it("adds them after a second when no frame comes", () => {
    run("visible", ["/a.js", "/b.js"]);
    vi.advanceTimersByTime(999);
    expect(added()).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(added()).toEqual(both);
    frames.forEach((cb) => cb(0));
    vi.advanceTimersByTime(10);
    expect(added()).toEqual(both);
  });

  it.each(["hidden", "prerender"] as DocumentVisibilityState[])("adds them at once in a %s window", (state) => {
    run(state, ["/a.js", "/b.js"]);
    expect(added()).toEqual(both);
    expect(frames).toEqual([]);
  });
});
