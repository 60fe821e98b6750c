import { beforeAll, describe, expect, it } from "vitest";
import { RenderCache, loadMathRenderer, prepareTexSource, renderCache, renderTex } from "@/features/editor/math/render-tex";
import { TEX_PACKAGES } from "@/features/editor/math/tex-engine";
import { hydrateMathChips } from "@/features/editor/math/inline-chips";
import { renderInlineMarkdown, serializeInlineMarkdown } from "@/features/editor/markdown/inline";

beforeAll(() => loadMathRenderer(), 60_000);

describe("renderTex", () => {
  it("gives MathJax's SVG with every glyph written into it", () => {
    const { svg, error } = renderTex("\\frac{a}{b} + x^2", false);
    expect(error).toBeNull();
    const holder = document.createElement("div");
    holder.innerHTML = svg;
    expect(holder.querySelector("svg")).not.toBeNull();
    expect(holder.querySelector("use")).toBeNull();
    expect(holder.querySelectorAll("path").length).toBeGreaterThan(3);
  });

  it("keeps exactly the seven TeX packages", () => {
    expect(TEX_PACKAGES).toEqual(["base", "ams", "newcommand", "boldsymbol", "cancel", "braket", "textmacros"]);
    for (const source of ["\\cancel{x}", "\\boldsymbol{x}", "\\bra{a}", "\\text{a $b$}", "\\begin{aligned} a &= b \\end{aligned}"]) {
      expect(renderTex(source, true).error, source).toBeNull();
    }
  });

  it("gives an error, not a throw, for a source that does not parse", () => {
    expect(renderTex("\\frac{a", false)).toEqual({ svg: "", error: expect.stringMatching(/brace/i) });
  });

  it.each([
    "\\href{javascript:alert(1)}{x}",
    "\\href{https://example.org}{x}",
    "\\class{evil}{x}",
    "\\style{position:fixed}{x}",
    "\\cssId{evil}{x}",
    "\\require{html}",
    '\\mmlToken{mi}[href="javascript:alert(1)"]{x}',
    '\\mmlToken{mi}[style="position:fixed"]{x}',
    '\\mmlToken{mi}[mathcolor="url(https://example.org/x)"]{x}',
  ])("refuses %s with an empty SVG and an error", (source) => {
    const result = renderTex(source, false);
    expect(result.svg).toBe("");
    expect(result.error).toBeTruthy();
  });

  it("keeps each formula's own definitions to itself", () => {
    expect(renderTex("\\newcommand{\\qvx}{y}\\qvx", false).error).toBeNull();
    expect(renderTex("\\qvx", false).error).toMatch(/qvx/);
  });

  it("wraps the lines of a displayed formula but not an inline one", () => {
    expect(prepareTexSource("a = b \\\\ = c", true)).toBe("\\begin{aligned}&a = b \\\\ &= c\\end{aligned}");
    expect(prepareTexSource("a = b \\\\ = c", false)).toBe("a = b \\\\ = c");
    expect(prepareTexSource("é", false)).toBe("{\\acute{e}}");
  });

  it("caches by mode and source", () => {
    renderCache().clear();
    const first = renderTex("x_1", true);
    expect(renderTex("x_1", true)).toBe(first);
    expect(renderTex("x_1", false)).not.toBe(first);
    expect(renderCache().has("Dx_1") && renderCache().has("Ix_1")).toBe(true);
  });
});

describe("RenderCache", () => {
  it("drops the oldest entry when the 501st comes in", () => {
    const cache = new RenderCache();
    for (let i = 0; i < 501; i++) cache.set(`I${i}`, { svg: String(i), error: null });
    expect(cache.length).toBe(500);
    expect(cache.has("I0")).toBe(false);
    expect(cache.has("I1") && cache.has("I500")).toBe(true);
  });
});

describe("formula chips", () => {
  it("draw MathJax's SVG and keep the source for the stored text", () => {
    const el = document.createElement("div");
    el.innerHTML = renderInlineMarkdown("area $\\pi r^2$ here");
    hydrateMathChips(el);
    const chip = el.querySelector<HTMLElement>("[data-math]")!;
    expect(chip.querySelector("svg")).not.toBeNull();
    expect(chip.getAttribute("contenteditable")).toBe("false");
    expect(chip.nextSibling?.textContent?.startsWith("\u200b")).toBe(true);
    expect(serializeInlineMarkdown(el)).toBe("area $\\pi r^2$ here");
  });

  it("show a hostile source literally, as an attribute and as text, and make no element of it", () => {
    const source = '\\x"><img src=x onerror=alert(1)>';
    const el = document.createElement("div");
    el.innerHTML = renderInlineMarkdown(`see $${source}$`);
    hydrateMathChips(el);
    const chip = el.querySelector<HTMLElement>("[data-math]")!;
    expect(chip.getAttribute("data-math")).toBe(source);
    expect(chip.textContent).toBe(`$${source}$`);
    expect(chip.title).toMatch(/\\x/);
    expect(chip.hasAttribute("data-math-error")).toBe(true);
    expect(el.querySelector("img")).toBeNull();
    expect(serializeInlineMarkdown(el)).toBe(`see $${source}$`);
  });

  it("show text of the source as text inside the SVG, never as markup", () => {
    const el = document.createElement("div");
    el.innerHTML = renderInlineMarkdown("$\\text{<img src=x onerror=alert(1)>}$");
    hydrateMathChips(el);
    expect(el.querySelector("[data-math] svg")).not.toBeNull();
    expect(el.querySelector("img")).toBeNull();
  });
});
