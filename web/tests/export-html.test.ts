import { beforeEach, describe, expect, it } from "vitest";
import { buildAnnotatedPages } from "@/features/export/annotated";
import type { ExportScene, SceneItem } from "@/features/export/client";
import { base64Of, buildExportFontFaces, buildHtmlExport, cleanExportClone, smoothPathData } from "@/features/export/html";
import { i18n } from "@/lib/i18n";
import { contractFaults } from "@/test-kit/command-contract";
import { type FakeShell, installFakeShell } from "@/test-kit/fake-shell";

let shell: FakeShell;
beforeEach(async () => {
  await i18n.changeLanguage("en");
  document.documentElement.setAttribute("data-theme", "light");
  shell = installFakeShell(["main"]).handle("export_font_subset", () => new Uint8Array([0, 1, 2]));
});

const text = (t: string, font: "sans" | "mono" = "sans", weight = 400, italic = false): SceneItem => ({
  kind: "text",
  x: 0,
  y: 10,
  text: t,
  font,
  weight,
  italic,
  size: 16,
  color: [0, 0, 0, 1],
  underline: false,
  strike: false,
  link: null,
});
const scene = (items: SceneItem[]): ExportScene => ({ title: "A <b> & 'c'", width: 300, height: 200, background: [255, 255, 255, 1], items, breaks: [], pageBreaks: [], blocks: [] });

describe("font faces", () => {
  it("asks for the blank and both cases of every letter, one rule per font group", async () => {
    const rules = await buildExportFontFaces(scene([text("Ab"), text("b"), text("x", "mono", 700, true)]));
    const calls = shell.callsOf("export_font_subset");
    expect(calls).toHaveLength(2);
    const [sans, mono] = calls.map((c) => c.args as { font: unknown; text: string });
    expect(sans.font).toEqual({ family: "sans", weight: 400, italic: false });
    expect([...sans.text].sort()).toEqual([" ", "A", "B", "a", "b"]);
    expect(mono.font).toEqual({ family: "mono", weight: 700, italic: true });
    for (const call of calls) expect(contractFaults(call)).toEqual([]);
    const lines = rules.split("\n");
    expect(lines).toHaveLength(2);
    expect(lines[0]).toBe(
      "@font-face { font-family: 'Inter'; font-style: normal; font-weight: 400; font-display: block; src: url(data:font/ttf;base64,AAEC) format('truetype'); }",
    );
    expect(lines[1]).toContain("font-family: 'JetBrains Mono'; font-style: italic; font-weight: 700;");
  });

  it("builds Base64 of more than one chunk", () => {
    const bytes = Uint8Array.from({ length: 70_000 }, (_, i) => i % 251);
    expect(atob(base64Of(bytes)).length).toBe(70_000);
    expect(base64Of(bytes)).toBe(Buffer.from(bytes).toString("base64"));
  });
});

describe("the cleaned clone", () => {
  function page(): HTMLElement {
    const root = document.createElement("div");
    root.setAttribute("data-export-root", "p");
    root.setAttribute("data-paper-style", "lined");
    root.setAttribute("data-ink-layer-id", "L");
    root.innerHTML = `
      <div data-block-id="b1" onclick="alert(1)" contenteditable="true" spellcheck="false" data-export-layout="{}" style="color: rgb(10, 20, 30)">Hello</div>
      <div data-export-ignore=""><button>handle</button></div>
      <img srcset="a.png 2x" alt="">
      <input type="checkbox" class="box">
      <input type="text" class="field" style="color: red">
      <textarea>x</textarea><canvas></canvas>`;
    document.body.appendChild(root);
    (root.querySelector('input[type="checkbox"]') as HTMLInputElement).checked = true;
    (root.querySelector('input[type="text"]') as HTMLInputElement).value = "typed";
    return root;
  }

  it("drops handlers, editing marks, export marks and ignored chrome, and freezes inputs", async () => {
    const source = page();
    const { clone, done } = cleanExportClone(source, "keep");
    await done;
    const html = clone.outerHTML;
    expect(html).not.toMatch(/onclick|contenteditable|spellcheck|srcset|data-export-|data-ink-layer-id|data-paper-style/);
    expect(clone.querySelector("button")).toBeNull();
    expect(clone.querySelector("textarea, canvas")).toBeNull();
    const box = clone.querySelector('input[type="checkbox"]')!;
    expect(box.hasAttribute("checked")).toBe(true);
    expect(box.hasAttribute("disabled")).toBe(true);
    expect(clone.querySelector('input[type="text"]')).toBeNull();
    const span = clone.querySelector("span.field") as HTMLElement;
    expect(span.textContent).toBe("typed");
    expect(span.style.display).toBe("inline-block");
    expect(span.style.whiteSpace).toBe("nowrap");
    expect((clone.querySelector('[data-block-id="b1"]') as HTMLElement).style.color).toBe("rgb(10, 20, 30)");
    source.remove();
  });

  it("writes a whole document with the title escaped and ink as smooth paths", async () => {
    document.documentElement.setAttribute("data-theme", "dark");
    const source = page();
    const ink: SceneItem = { kind: "path", points: [0, 0, 10, 0, 10, 10], fill: [255, 0, 0, 0.5], opacity: 0.8, blend: "screen", smooth: true, ink: true };
    const html = await buildHtmlExport(source, scene([text("Hi"), ink]), { theme: "dark", includePaper: true });
    expect(html.startsWith("<!DOCTYPE html>\n<html lang=\"en\" data-theme=\"dark\" class=\"dark\">")).toBe(true);
    expect(html).toContain("<title>A &lt;b&gt; &amp; &#39;c&#39;</title>");
    expect(html).toContain('<meta name="generator" content="Quorvane">');
    expect(html).toContain('id="quorvane-paper-rows"');
    expect(html).toContain('d="M0 0 Q0 0 5 0 Q10 0 10 5 Z"');
    expect(html).toContain("mix-blend-mode:screen");
    expect(html).not.toMatch(/<script|onclick/);
    source.remove();
  });

  it("smooths an outline through the midpoints", () => {
    expect(smoothPathData([0, 0, 1, 1])).toBe("M0 0 Q0 0 0.5 0.5 Z");
  });
});

describe("annotated pages", () => {
  const stroke = { id: "s", tool: "pen", color: 0xff000000, width: 3, points: [10, 10, 0.5, 0, 0, 30, 20, 0.5, 0, 16, 50, 10, 0.5, 0, 32] };

  it("sends the pages with handwriting in page order, and nothing for a page without any", async () => {
    shell
      .handle("list_ink_layers", () => [
        { id: "L3", pageId: "p", pdfPageIndex: 3, paperStyle: "blank", width: 600, height: 800 },
        { id: "Lt", pageId: "p", pdfPageIndex: null, paperStyle: "blank", width: 600, height: 800 },
        { id: "L1", pageId: "p", pdfPageIndex: 1, paperStyle: "blank", width: 600, height: 800 },
        { id: "L2", pageId: "p", pdfPageIndex: 2, paperStyle: "blank", width: 600, height: 800 },
      ])
      .handle("list_ink_strokes", ({ layerId }) => (layerId === "L2" ? [] : [stroke]))
      .handle("list_pdf_annotations", () => []);
    const pages = await buildAnnotatedPages("p", true);
    expect(pages.map((p) => p.pageIndex)).toEqual([1, 3]);
    expect(pages[0]).toMatchObject({ width: 600, height: 800, items: [] });
    // Colours as stored: no inversion for the PDF's own paper.
    expect(pages[0].paths[0]).toMatchObject({ fill: [0, 0, 0, 1], blend: "normal", ink: true });
    expect(shell.callsOf("list_ink_strokes").map((c) => (c.args as { layerId: string }).layerId).sort()).toEqual(["L1", "L2", "L3"]);
    for (const call of shell.calls) expect(contractFaults(call)).toEqual([]);

    shell.handle("list_ink_layers", () => []);
    expect(await buildAnnotatedPages("p", true)).toEqual([]);
  });
});
