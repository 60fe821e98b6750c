// The stand-alone HTML export: a cleaned clone of the rendered page with its
// colours frozen and its pictures inlined, the paper and the ink as SVG
// layers, the window's style rules and subset fonts, all in one file.
import { parseCssColor, type Rgba } from "@/features/ink/colour";
import { t } from "@/lib/i18n";
import { exportFontSubset, type ExportScene, type SceneColor, type ScenePath, type SceneText } from "./client";
import { applyTextMode, type ExportTheme, rasterizeImageElement, resolveExportThemes, round2, type TextMode } from "./scene";

export type HtmlExportOptions = { theme: ExportTheme; includePaper: boolean };

const FROZEN = [
  "color",
  "background-color",
  "border-top-color",
  "border-right-color",
  "border-bottom-color",
  "border-left-color",
  "outline-color",
  "text-decoration-color",
  "accent-color",
];
const DROPPED = new Set(["contenteditable", "draggable", "spellcheck", "data-placeholder", "data-ink-layer-id", "data-paper-style", "srcset"]);
const SVG_NS = "http://www.w3.org/2000/svg";
const DOT_COLOUR = "rgba(148, 163, 184, 0.28)";
const LINE_COLOUR = "rgba(148, 163, 184, 0.16)";
const DARK_PAPER: SceneColor = [13, 13, 15, 1];

function colourText([r, g, b, a]: Rgba): string {
  return a >= 1 ? `rgb(${Math.round(r)}, ${Math.round(g)}, ${Math.round(b)})` : `rgba(${Math.round(r)}, ${Math.round(g)}, ${Math.round(b)}, ${a})`;
}

function paintable(value: string): boolean {
  return !!value && value !== "none" && !value.startsWith("url(");
}

function cleanAttributes(element: Element): void {
  for (const name of element.getAttributeNames()) {
    const lower = name.toLowerCase();
    if (DROPPED.has(lower) || lower.startsWith("data-export-") || lower.startsWith("on")) element.removeAttribute(name);
  }
}

/** The page element as a clean tree to write out; pictures are inlined when `jobs` settle. */
export function cleanExportClone(page: HTMLElement, textMode: TextMode): { clone: HTMLElement; done: Promise<void> } {
  const clone = page.cloneNode(true) as HTMLElement;
  const removals: Element[] = [];
  const jobs: Promise<void>[] = [];
  const freeze = (source: Element, target: HTMLElement | SVGElement, style: CSSStyleDeclaration) => {
    for (const name of FROZEN) {
      const value = style.getPropertyValue(name);
      if (value && value !== "auto") target.style.setProperty(name, colourText(applyTextMode(parseCssColor(value), textMode)));
    }
    if (source instanceof SVGElement) {
      for (const name of ["fill", "stroke"]) {
        const value = style.getPropertyValue(name);
        if (paintable(value)) target.style.setProperty(name, colourText(applyTextMode(parseCssColor(value), textMode)));
      }
    }
  };
  const walk = (source: Element, target: Element, root: boolean) => {
    if (!root && source.hasAttribute("data-export-ignore")) {
      removals.push(target);
      return;
    }
    const style = getComputedStyle(source);
    const tag = source.localName.toLowerCase();
    if (tag !== "img") freeze(source, target as HTMLElement, style);
    cleanAttributes(target);
    if (tag === "input") {
      const input = source as HTMLInputElement;
      if (input.type === "checkbox" || input.type === "radio") {
        if (input.checked) target.setAttribute("checked", "");
        else target.removeAttribute("checked");
        target.setAttribute("disabled", "");
      } else {
        const span = target.ownerDocument.createElement("span");
        const classes = target.getAttribute("class");
        if (classes) span.setAttribute("class", classes);
        span.setAttribute("style", target.getAttribute("style") ?? "");
        Object.assign(span.style, {
          display: "inline-block",
          width: `${input.getBoundingClientRect().width}px`,
          margin: style.margin || `${style.marginTop} ${style.marginRight} ${style.marginBottom} ${style.marginLeft}`,
          whiteSpace: "nowrap",
          overflow: "hidden",
        });
        span.textContent = input.value;
        target.replaceWith(span);
      }
      return;
    }
    if (tag === "select" || tag === "textarea" || tag === "canvas") {
      removals.push(target);
      return;
    }
    if (tag === "img") {
      const image = source as HTMLImageElement;
      const copy = target as HTMLImageElement;
      const rect = image.getBoundingClientRect();
      if (rect.width > 0 && rect.height > 0) {
        const background = parseCssColor(style.backgroundColor);
        jobs.push(
          rasterizeImageElement(image, rect, 0, 1, background[3] > 0 ? applyTextMode(background, textMode) : null).then(
            (png) => {
              copy.setAttribute("src", `data:image/png;base64,${png}`);
              copy.style.setProperty("background-color", "transparent");
            },
            () => {
              const current = image.currentSrc || image.src;
              if (current) copy.setAttribute("src", current);
            },
          ),
        );
      }
      return;
    }
    const sources = [...source.children];
    const targets = [...target.children];
    sources.forEach((s, i) => {
      if (targets[i]) walk(s, targets[i], false);
    });
  };
  walk(page, clone, true);
  const done = Promise.all(jobs).then(() => {
    for (const element of removals) element.remove();
  });
  return { clone, done };
}

function paperLayer(scene: ExportScene, paperStyle: string, paperTheme: ExportTheme): SVGSVGElement {
  const svg = document.createElementNS(SVG_NS, "svg");
  const { width, height } = scene;
  const set = (element: Element, attributes: Record<string, string | number>) => {
    for (const [k, v] of Object.entries(attributes)) element.setAttribute(k, String(v));
    return element;
  };
  set(svg, { xmlns: SVG_NS, width, height, viewBox: `0 0 ${width} ${height}`, "aria-hidden": "true", style: "position:absolute;left:0;top:0;pointer-events:none" });
  const themed = (text: string) => {
    const c = parseCssColor(text);
    return colourText(paperTheme === "light" ? applyTextMode(c, "invert") : c);
  };
  const defs = document.createElementNS(SVG_NS, "defs");
  svg.appendChild(defs);
  svg.appendChild(set(document.createElementNS(SVG_NS, "rect"), { width, height, fill: colourText(scene.background ?? DARK_PAPER) }));
  const pattern = (id: string, attributes: Record<string, string | number>, child: Element, from: [number, number]) => {
    const p = set(document.createElementNS(SVG_NS, "pattern"), { id, patternUnits: "userSpaceOnUse", ...attributes });
    p.appendChild(child);
    defs.appendChild(p);
    svg.appendChild(set(document.createElementNS(SVG_NS, "rect"), { x: from[0], y: from[1], width: width - from[0], height: height - from[1], fill: `url(#${id})` }));
  };
  if (paperStyle === "dotted") {
    pattern("quorvane-paper-dots", { x: 12, y: 12, width: 24, height: 24 }, set(document.createElementNS(SVG_NS, "circle"), { cx: 12, cy: 12, r: 1, fill: themed(DOT_COLOUR) }), [12, 12]);
  } else if (paperStyle === "lined" || paperStyle === "grid") {
    const spacing = paperStyle === "lined" ? 28 : 24;
    const half = spacing / 2;
    const row = set(document.createElementNS(SVG_NS, "line"), { x1: 0, y1: half + 0.5, x2: width, y2: half + 0.5, stroke: themed(LINE_COLOUR), "stroke-width": 1 });
    pattern("quorvane-paper-rows", { x: 0, y: half, width, height: spacing }, row, [0, half]);
    if (paperStyle === "grid") {
      const column = set(document.createElementNS(SVG_NS, "line"), { x1: 12.5, y1: 0, x2: 12.5, y2: height, stroke: themed(LINE_COLOUR), "stroke-width": 1 });
      pattern("quorvane-paper-columns", { x: 12, y: 0, width: 24, height }, column, [12, 0]);
    }
  }
  return svg;
}

/** An outline as quadratic segments through the midpoints of its points. */
export function smoothPathData(points: readonly number[]): string {
  if (points.length < 2) return "";
  const parts = [`M${points[0]} ${points[1]}`];
  for (let i = 2; i + 1 < points.length; i += 2) {
    const px = points[i - 2];
    const py = points[i - 1];
    parts.push(`Q${px} ${py} ${round2((px + points[i]) / 2)} ${round2((py + points[i + 1]) / 2)}`);
  }
  parts.push("Z");
  return parts.join(" ");
}

function inkLayer(scene: ExportScene, paths: ScenePath[]): SVGSVGElement {
  const svg = document.createElementNS(SVG_NS, "svg");
  svg.setAttribute("xmlns", SVG_NS);
  svg.setAttribute("width", String(scene.width));
  svg.setAttribute("height", String(scene.height));
  svg.setAttribute("viewBox", `0 0 ${scene.width} ${scene.height}`);
  svg.setAttribute("style", "position:absolute;left:0;top:0;overflow:visible;pointer-events:none");
  for (const item of paths) {
    const path = document.createElementNS(SVG_NS, "path");
    const [r, g, b, a] = item.fill;
    path.setAttribute("d", smoothPathData(item.points));
    path.setAttribute("fill", `rgb(${Math.round(r)}, ${Math.round(g)}, ${Math.round(b)})`);
    path.setAttribute("fill-opacity", String(a));
    path.setAttribute("opacity", String(item.opacity));
    if (item.blend !== "normal") path.setAttribute("style", `mix-blend-mode:${item.blend}`);
    svg.appendChild(path);
  }
  return svg;
}

/** Base64 of bytes, built in chunks so no call takes too many arguments. */
export function base64Of(bytes: Uint8Array): string {
  let text = "";
  for (let i = 0; i < bytes.length; i += 32_768) text += String.fromCharCode(...bytes.subarray(i, i + 32_768));
  return btoa(text);
}

/** One subset font-face rule for every font, weight and slant the scene's text uses. */
export async function buildExportFontFaces(scene: ExportScene): Promise<string> {
  const groups = new Map<string, { item: SceneText; characters: Set<string> }>();
  for (const item of scene.items) {
    if (item.kind !== "text") continue;
    const key = `${item.font}|${item.weight}|${item.italic}`;
    let group = groups.get(key);
    if (!group) {
      group = { item, characters: new Set([" "]) };
      groups.set(key, group);
    }
    for (const c of item.text) {
      for (const form of [c, c.toLowerCase(), c.toUpperCase()]) for (const part of form) group.characters.add(part);
    }
  }
  const rules = await Promise.all(
    [...groups.values()].map(async ({ item, characters }) => {
      const bytes = await exportFontSubset({ family: item.font, weight: item.weight, italic: item.italic }, [...characters].join(""));
      const family = item.font === "mono" ? "JetBrains Mono" : "Inter";
      return `@font-face { font-family: '${family}'; font-style: ${item.italic ? "italic" : "normal"}; font-weight: ${item.weight}; font-display: block; src: url(data:font/ttf;base64,${base64Of(bytes)}) format('truetype'); }`;
    }),
  );
  return rules.join("\n");
}

function isRule<T>(rule: CSSRule, name: string): rule is CSSRule & T {
  const ctor = (globalThis as Record<string, unknown>)[name];
  return typeof ctor === "function" && rule instanceof (ctor as new () => unknown);
}

function rulesText(rules: CSSRuleList): string {
  return [...rules].map(ruleText).filter(Boolean).join("\n");
}

function ruleText(rule: CSSRule): string {
  if (isRule<CSSFontFaceRule>(rule, "CSSFontFaceRule")) return "";
  if (isRule<CSSMediaRule>(rule, "CSSMediaRule")) return window.matchMedia(rule.media.mediaText).matches ? rulesText(rule.cssRules) : "";
  if (isRule<CSSLayerBlockRule>(rule, "CSSLayerBlockRule")) return `@layer ${rule.name} {\n${rulesText(rule.cssRules)}\n}`.replace("@layer  {", "@layer {");
  if (isRule<CSSSupportsRule>(rule, "CSSSupportsRule")) return `@supports ${rule.conditionText} {\n${rulesText(rule.cssRules)}\n}`;
  if (isRule<CSSStyleRule>(rule, "CSSStyleRule") && rule.cssRules && rule.cssRules.length > 0) {
    return `${rule.selectorText} { ${rule.style.cssText}\n${rulesText(rule.cssRules)}\n}`;
  }
  return rule.cssText;
}

/** Every readable style rule of the window, as it applies now. */
export function serializeStylesheets(): string {
  const sheets: string[] = [];
  for (const sheet of document.styleSheets) {
    let rules: CSSRuleList;
    try {
      rules = sheet.cssRules;
    } catch {
      continue;
    }
    sheets.push(rulesText(rules));
  }
  return sheets.join("\n");
}

function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" })[c]!);
}

export async function buildHtmlExport(page: HTMLElement, scene: ExportScene, options: HtmlExportOptions): Promise<string> {
  const { textMode, paperTheme } = resolveExportThemes(options.theme);
  const { clone, done } = cleanExportClone(page, textMode);
  const paperStyle = page.getAttribute("data-paper-style") ?? "blank";
  await done;
  clone.style.position = "relative";
  clone.style.minHeight = `${scene.height}px`;
  clone.style.colorScheme = paperTheme;
  if (options.includePaper) clone.insertBefore(paperLayer(scene, paperStyle, paperTheme), clone.firstChild);
  const ink = scene.items.filter((i): i is ScenePath => i.kind === "path" && i.ink);
  if (ink.length > 0) clone.appendChild(inkLayer(scene, ink));
  const fonts = await buildExportFontFaces(scene);
  const sheets = serializeStylesheets();
  const title = escapeHtml(scene.title || t("export:untitled"));
  const background = scene.background ? colourText(scene.background) : "transparent";
  const dark = paperTheme === "dark";
  return [
    "<!DOCTYPE html>",
    `<html lang="en" data-theme="${paperTheme}"${dark ? ' class="dark"' : ""}>`,
    "<head>",
    '<meta charset="utf-8">',
    '<meta name="viewport" content="width=device-width, initial-scale=1">',
    '<meta name="generator" content="Quorvane">',
    `<title>${title}</title>`,
    `<style>\n${fonts}\n${sheets}\nhtml, body { background: ${background}; height: auto; }\nbody { margin: 0; }\n</style>`,
    "</head>",
    `<body style="background: ${background};">`,
    `<main style="position: relative; width: ${scene.width}px; margin-left: auto; margin-right: auto;">${clone.outerHTML}</main>`,
    "</body>",
    "</html>",
    "",
  ].join("\n");
}
