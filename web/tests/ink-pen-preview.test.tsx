import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { strokeOutlinePasses } from "@/features/ink/outline";
import { choosePen, DEFAULT_PEN_SETTINGS, type PenModel, type PenSettings, resetPenStores, setPenSettings } from "@/features/ink/pens";
import { PenPanel, PenPreview } from "@/features/ink/toolbar/ink-toolbar";
import { previewStroke } from "@/features/ink/toolbar/preview";
import { FeedbackProvider } from "@/lib/feedback/feedback";
import { i18n } from "@/lib/i18n";
import { installFakeShell } from "@/test-kit/fake-shell";
import { type Mounted, mount as mountTree, settle } from "./render";

const base = (t: number) => 48 - 26 * Math.sin(2 * Math.PI * t);
// Length of the base curve from 0 to t, measured over steps of 1/2000.
function arc(t: number): number {
  let length = 0;
  for (let k = 0; k < Math.round(t * 2000); k++) length += Math.hypot(232 / 2000, base((k + 1) / 2000) - base(k / 2000));
  return length;
}

type Point = { x: number; y: number; pressure: number; tilt: number; time: number; t: number };
function points(): Point[] {
  const flat = previewStroke();
  const out: Point[] = [];
  for (let i = 0; i < flat.length; i += 5) out.push({ x: flat[i], y: flat[i + 1], pressure: flat[i + 2], tilt: flat[i + 3], time: flat[i + 4], t: (flat[i] - 24) / 232 });
  return out;
}

describe("the preview stroke", () => {
  it("runs from x 24 at t = 0 to x 256 at t = 1, 8 ms apart, and is built once", () => {
    const p = points();
    expect(p[0]).toMatchObject({ x: 24, time: 0 });
    expect(p[p.length - 1].x).toBe(256);
    expect(p.filter((q) => q.x >= 256)).toHaveLength(1);
    p.forEach((q, i) => expect(q.time).toBe(8 * i));
    expect(previewStroke()).toBe(previewStroke());
  });

  it("lies on the wavy curve, with its pressure and no tilt", () => {
    const p = points();
    p.forEach(({ t, y, pressure, tilt }, i) => {
      const d = arc(t);
      const wave = Math.cos(Math.PI * t) ** 4 * (1.4 * Math.sin((2 * Math.PI * d) / 24) + 0.6 * Math.sin((2 * Math.PI * d) / 15 + 1));
      expect(y, `point ${i}`).toBeCloseTo(base(t) + wave, 6);
      expect(pressure, `point ${i}`).toBeCloseTo(0.25 + 0.6 * Math.sin(Math.min(1, 1.4 * t) * Math.PI), 9);
      expect(tilt).toBe(0);
    });
  });

  it("puts each point where the walk along the base curve first reaches its distance", () => {
    const p = points();
    for (let i = 0; i + 2 < p.length; i++) {
      const reach = (0.05 + 0.4 * Math.sin(Math.PI * p[i].t) ** 2) * 8;
      // The next point is the first step at which the walk reaches the wanted distance.
      expect(arc(p[i + 1].t) - arc(p[i].t)).toBeGreaterThanOrEqual(reach - 1e-9);
      expect(arc(p[i + 1].t - 1 / 2000) - arc(p[i].t)).toBeLessThan(reach);
    }
  });
});

describe("PenPreview", () => {
  const mounted: Mounted[] = [];
  const mount = (node: React.ReactNode) => mounted.push(mountTree(node));
  beforeEach(() => {
    installFakeShell(["main"]).handle("get_settings", () => ({})).handle("set_setting", () => null);
  });
  afterEach(async () => {
    for (const m of mounted.splice(0)) m.unmount();
    resetPenStores();
    document.body.innerHTML = "";
    await i18n.changeLanguage("en");
  });

  const svg = () => document.querySelector("svg[role='img']") as SVGSVGElement;
  const shape = () => [...svg().querySelectorAll("path")].map((p) => p.getAttribute("d"));

  it("draws each outline pass as one closed path with two-decimal coordinates", async () => {
    mount(<PenPreview pen="fountain" />);
    await settle();
    const passes = strokeOutlinePasses({ tool: "pen", pen: "fountain", penModel: 2, penSharpness: 50, penPressure: 50, width: 2, points: previewStroke() }, "normal");
    expect(svg().getAttribute("viewBox")).toBe("0 0 280 96");
    const paths = [...svg().querySelectorAll("path")];
    expect(paths).toHaveLength(passes.length);
    paths.forEach((path, i) => {
      const d = path.getAttribute("d")!;
      expect(d).toMatch(/^M\S+ \S+( L\S+ \S+)+ Z$/);
      const numbers = d.match(/-?\d+(\.\d+)?/g)!;
      expect(numbers.every((n) => /^-?\d+\.\d{2}$/.test(n))).toBe(true);
      expect(numbers.map(Number)).toEqual(passes[i].outline.map((v) => Number(v.toFixed(2))));
      expect(path.getAttribute("fill")).toBe("currentColor");
      expect(Number(path.getAttribute("fill-opacity"))).toBe(passes[i].alpha);
    });
  });

  it.each([
    ["en", "brush", "Preview of the Brush stroke"],
    ["fr", "ballpoint", "Aperçu du trait «\u00a0Bille\u00a0»"],
  ] as const)("is labelled in %s", async (language, pen, label) => {
    await i18n.changeLanguage(language);
    mount(<PenPreview pen={pen} />);
    await settle();
    expect(svg().getAttribute("aria-label")).toBe(label);
  });

  const tweak = (pen: PenModel, change: Partial<PenSettings>) => () => void setPenSettings(pen, { ...DEFAULT_PEN_SETTINGS, ...change });
  it.each([
    ["the pen type", () => void choosePen("brush"), true],
    ["the sharpness", tweak("fountain", { sharpness: 100 }), true],
    ["the pressure", tweak("fountain", { pressure: 0 }), true],
    ["the stabilization", tweak("fountain", { stabilization: 80 }), true],
    ["another pen's settings", tweak("brush", { pressure: 0 }), false],
  ])("in the pen panel follows %s", async (_name, change, redrawn) => {
    const anchor = document.createElement("span");
    document.body.append(anchor);
    mount(
      <FeedbackProvider>
        <PenPanel id="p" anchor={anchor} onClose={() => {}} onPenChosen={() => {}} />
      </FeedbackProvider>,
    );
    await settle();
    expect(document.querySelector("[role='dialog']")!.contains(svg())).toBe(true);
    const before = shape();
    act(change);
    await settle();
    if (redrawn) expect(shape()).not.toEqual(before);
    else expect(shape()).toEqual(before);
  });

  it("leaves out the settings a pen type does not offer", async () => {
    mount(<PenPreview pen="ballpoint" />);
    await settle();
    const before = shape();
    act(tweak("ballpoint", { sharpness: 0, pressure: 100 }));
    await settle();
    expect(shape()).toEqual(before);
  });
});
