// The MathJax document of a window: TeX in, SVG out, without a page of its
// own. This module is heavy and is loaded in a chunk of its own (see
// render-tex.ts); nothing else imports MathJax.
import { LiteAdaptor } from "mathjax-full/js/adaptors/liteAdaptor.js";
import type { LiteElement } from "mathjax-full/js/adaptors/lite/Element.js";
import type { MmlNode } from "mathjax-full/js/core/MmlTree/MmlNode.js";
import { RegisterHTMLHandler } from "mathjax-full/js/handlers/html.js";
import { TeX } from "mathjax-full/js/input/tex.js";
import "mathjax-full/js/input/tex/ams/AmsConfiguration.js";
import "mathjax-full/js/input/tex/base/BaseConfiguration.js";
import "mathjax-full/js/input/tex/boldsymbol/BoldsymbolConfiguration.js";
import "mathjax-full/js/input/tex/braket/BraketConfiguration.js";
import "mathjax-full/js/input/tex/cancel/CancelConfiguration.js";
import { MapHandler } from "mathjax-full/js/input/tex/MapHandler.js";
import "mathjax-full/js/input/tex/newcommand/NewcommandConfiguration.js";
import TexError from "mathjax-full/js/input/tex/TexError.js";
import "mathjax-full/js/input/tex/textmacros/TextMacrosConfiguration.js";
import { mathjax } from "mathjax-full/js/mathjax.js";
import { SVG } from "mathjax-full/js/output/svg.js";
import { isColourValue } from "../markdown/inline";

/** Exactly these TeX packages: no html, no require, no autoload. */
export const TEX_PACKAGES = ["base", "ams", "newcommand", "boldsymbol", "cancel", "braket", "textmacros"];

type Measurer = { font: string; measureText(text: string): { width: number } };

function canvasContext(): Measurer | null {
  try {
    if (typeof OffscreenCanvas !== "undefined") {
      const context = new OffscreenCanvas(1, 1).getContext("2d");
      if (context) return context as unknown as Measurer;
    }
  } catch {
    /* the document's canvas below */
  }
  try {
    if (typeof document === "undefined") return null;
    return (document.createElement("canvas").getContext("2d") as Measurer | null) ?? null;
  } catch {
    return null;
  }
}

/**
 * The lite adaptor with the widths of text that MathJax's own fonts do not
 * cover (\text{日本語}, accented letters) measured on a canvas; without a
 * canvas its own estimate stays.
 */
class MeasuringAdaptor extends LiteAdaptor {
  private measurer: Measurer | null | undefined;

  private fontPart(node: LiteElement, name: string, fallback: string): string {
    return this.getAttribute(node, name) || this.getStyle(node, name) || fallback;
  }

  nodeSize(node: LiteElement, em = 1, local: boolean | null = null): [number, number] {
    const estimate = super.nodeSize(node, em, local as boolean) as [number, number];
    if (this.measurer === undefined) this.measurer = canvasContext();
    const measurer = this.measurer;
    if (!measurer) return estimate;
    const style = this.fontPart(node, "font-style", "normal");
    const weight = this.fontPart(node, "font-weight", "normal");
    const family = this.fontPart(node, "font-family", "serif");
    // An unreadable font text leaves the previous one: start from a known one.
    measurer.font = "normal normal 100px serif";
    measurer.font = `${style} ${weight} 100px ${family}`;
    const width = measurer.measureText(this.textContent(node)).width / 100;
    return [width, estimate[1]];
  }
}

const NEW_DEFINITIONS = ["new-Command", "new-Delimiter", "new-Environment"];

// Definitions made with \newcommand, \def or \let belong to the formula that
// makes them: each formula starts from the same macros, so that a cached
// rendering never depends on what was rendered before.
function forgetDefinitions(): void {
  for (const name of NEW_DEFINITIONS) {
    const map = MapHandler.getMap(name) as unknown as { map?: Map<string, unknown> } | undefined;
    map?.map?.clear();
  }
}

const ATTRIBUTE_REFUSED = ["style", "class", "id"];
const COLOUR_ATTRIBUTES = ["mathcolor", "mathbackground", "color", "background"];

// Whatever route a formula takes (\mmlToken and friends), the SVG carries no
// address, style, class or identifier of the source's making, and colours are
// plain colour values.
function refuseOutsideAttributes({ data }: { data: { root: MmlNode } }): void {
  data.root.walkTree((tree) => {
    const attributes = (tree as MmlNode).attributes;
    const href = attributes.getExplicit("href");
    if (href !== undefined && !String(href).startsWith("#")) {
      throw new TexError("RefusedAddress", "Links are not allowed in formulas");
    }
    for (const name of ATTRIBUTE_REFUSED) {
      const value = attributes.getExplicit(name);
      if (value !== undefined && !(name === "class" && value === "MathJax_ref")) {
        throw new TexError("RefusedAttribute", "%1 is not allowed in formulas", name);
      }
    }
    for (const name of COLOUR_ATTRIBUTES) {
      const value = attributes.getExplicit(name);
      if (value !== undefined && !isColourValue(String(value))) {
        throw new TexError("RefusedColour", "%1 is not a colour", String(value));
      }
    }
  });
}

export type TexConverter = (source: string, display: boolean) => string;

/** Builds the window's one MathJax document; the converter throws on any error. */
export function createTexConverter(): TexConverter {
  const adaptor = new MeasuringAdaptor(null);
  RegisterHTMLHandler(adaptor);
  const tex = new TeX({
    packages: TEX_PACKAGES,
    formatError: (_jax: unknown, error: Error) => {
      throw error;
    },
  });
  tex.preFilters.add(forgetDefinitions, -10);
  tex.postFilters.add(refuseOutsideAttributes as never, 100);
  const svg = new SVG({ fontCache: "none" });
  const document = mathjax.document("", { InputJax: tex, OutputJax: svg });
  return (source, display) => {
    const node = document.convert(source, { display, em: 16, ex: 8, containerWidth: 80 * 16 }) as LiteElement;
    return adaptor.outerHTML(node);
  };
}
