import { beforeEach, describe, expect, it } from "vitest";
import {
  checkMarkColour,
  checkMarkOutline,
  computeBreaks,
  imageUrlText,
  inkToScenePaths,
  outside,
  paperItems,
  resolveExportThemes,
} from "@/features/export/scene";
import type { SceneItem, SceneLine, SceneRect } from "@/features/export/client";
import { invertLightness } from "@/features/ink/colour";
import type { StoredStroke } from "@/features/ink/client";
import { i18n } from "@/lib/i18n";
import { pageGeometry, SHEET_GAP } from "@/lib/page-layout";

beforeEach(async () => {
  await i18n.changeLanguage("en");
});

describe("export themes", () => {
  it.each([
    ["light", "dark", { textMode: "invert", paperTheme: "light" }],
    ["light", "light", { textMode: "keep", paperTheme: "light" }],
    ["dark", "dark", { textMode: "keep", paperTheme: "dark" }],
    ["dark", "light", { textMode: "keep", paperTheme: "light" }],
  ] as const)("exporting %s from a %s screen", (requested, screen, expected) => {
    expect(resolveExportThemes(requested, screen)).toEqual(expected);
  });

  it("reads the screen theme from the document", () => {
    document.documentElement.setAttribute("data-theme", "light");
    expect(resolveExportThemes("dark").paperTheme).toBe("light");
    document.documentElement.setAttribute("data-theme", "dark");
    expect(resolveExportThemes("dark").paperTheme).toBe("dark");
  });

  it.each([
    [[255, 255, 255, 1], [0, 0, 0, 1]],
    [[0, 0, 0, 0.5], [255, 255, 255, 0.5]],
    [[255, 0, 0, 1], [255, 0, 0, 1]],
    [[30, 60, 90, 1], [165, 195, 225, 1]],
  ])("mirrors the lightness of %j", (colour, mirrored) => {
    expect(invertLightness(colour as [number, number, number, number])).toEqual(mirrored);
  });
});

describe("the check box", () => {
  it.each([
    [[250, 204, 21, 1], [0, 0, 0, 0.5]],
    [[30, 58, 138, 1], [255, 255, 255, 0.5]],
    [[35, 131, 226, 1], [255, 255, 255, 0.5]],
  ])("marks an accent of %j with %j", (accent, mark) => {
    expect(checkMarkColour(accent as [number, number, number, number], 0.5)).toEqual(mark);
  });

  it("outlines the tick at a half width of 0.07 s", () => {
    const points = checkMarkOutline(16);
    expect(points).toHaveLength(12);
    const pairs = Array.from({ length: 6 }, (_, i) => [points[2 * i], points[2 * i + 1]]);
    const centre = [
      [3.52, 8.32],
      [6.72, 11.52],
      [12.8, 4.8],
    ];
    // Each end point lies 1.12 px either side of the centre line.
    for (const [a, b] of [
      [0, 5],
      [2, 3],
    ]) {
      const c = centre[a === 0 ? 0 : 2];
      expect(Math.hypot(pairs[a][0] - c[0], pairs[a][1] - c[1])).toBeCloseTo(1.12, 6);
      expect(Math.hypot(pairs[b][0] - c[0], pairs[b][1] - c[1])).toBeCloseTo(1.12, 6);
      expect((pairs[a][0] + pairs[b][0]) / 2).toBeCloseTo(c[0], 6);
    }
    // The corner is mitred: its offset is longer than the half width.
    const corner = Math.hypot(pairs[1][0] - centre[1][0], pairs[1][1] - centre[1][1]);
    expect(corner).toBeGreaterThan(1.12);
    expect(pairs[1][1]).toBeLessThan(centre[1][1]);
    expect(pairs[4][1]).toBeGreaterThan(centre[1][1]);
  });
});

describe("the paper", () => {
  const rects = (items: SceneItem[]) => items.filter((i): i is SceneRect => i.kind === "rect");
  const lines = (items: SceneItem[]) => items.filter((i): i is SceneLine => i.kind === "line");

  it.each([
    ["blank", 1, 0],
    ["dotted", 1 + 4 * 4, 0],
    ["lined", 1, 3],
    ["grid", 1, 4 + 4],
  ])("draws %s paper of one 100 × 100 sheet", (style, rectCount, lineCount) => {
    const items = paperItems(style, 100, 100, null, "dark");
    expect(rects(items)).toHaveLength(rectCount);
    expect(lines(items)).toHaveLength(lineCount);
    expect(items[0]).toEqual({ kind: "rect", x: 0, y: 0, w: 100, h: 100, radius: 0, fill: [13, 13, 15, 1], stroke: null, strokeWidth: 0 });
  });

  it("places dots and lines on the sheet grid, inverted on light paper", () => {
    const dots = rects(paperItems("dotted", 50, 50, null, "light"));
    expect(dots[0].fill).toEqual([255, 255, 255, 1]);
    expect(dots.slice(1).map((d) => [d.x, d.y, d.w, d.radius])).toEqual([
      [23, 23, 2, 1],
      [47, 23, 2, 1],
      [23, 47, 2, 1],
      [47, 47, 2, 1],
    ]);
    expect(dots[1].fill).toEqual(invertLightness([148, 163, 184, 0.28]));
    const lined = lines(paperItems("lined", 60, 60, null, "dark"));
    expect(lined.map((l) => [l.x1, l.y1, l.x2, l.y2, l.width])).toEqual([
      [0, 28.5, 60, 28.5, 1],
      [0, 56.5, 60, 56.5, 1],
    ]);
    expect(lined[0].color).toEqual([148, 163, 184, 0.16]);
  });

  it("gives a paginated page one paper per sheet and nothing in the gaps", () => {
    const layout = { mode: "paginated", paperSize: "a5", orientation: "landscape", marginMm: 15 } as const;
    const g = pageGeometry(layout);
    const height = Math.floor(3 * g.height + 2 * SHEET_GAP);
    const items = paperItems("lined", g.width, height, layout, "light");
    const sheets = rects(items);
    expect(sheets.map((s) => s.y)).toEqual([0, 1, 2].map((i) => Math.round(i * (g.height + SHEET_GAP) * 100) / 100));
    for (const line of lines(items)) {
      const inSheet = sheets.some((s) => line.y1 > s.y && line.y1 < s.y + s.h);
      expect(inSheet, `line at ${line.y1}`).toBe(true);
    }
    // Every sheet starts its lines afresh 28 px below its top.
    for (const s of sheets) expect(lines(items).some((l) => Math.abs(l.y1 - (s.y + 28.5)) < 0.01)).toBe(true);
  });
});

describe("soft breaks", () => {
  const solids: [number, number][] = [
    [10, 20],
    [19.8, 30],
    [40, 50],
  ];

  it.each([
    [10.4, true],
    [10.6, false],
    [29.6, true],
    [29.4, false],
    [35, true],
  ])("a candidate at %d is kept: %s", (c, kept) => {
    const breaks = computeBreaks(solids, [{ id: "b", top: c, bottom: 100 }], 200);
    expect(breaks.includes(c)).toBe(kept);
  });

  it("drops duplicates and candidates outside the page, ascending", () => {
    const breaks = computeBreaks(
      [[0, 20]],
      [
        { id: "a", top: 0, bottom: 20 },
        { id: "b", top: 20, bottom: 120 },
      ],
      120,
    );
    expect(breaks).toEqual([20]);
  });
});

describe("ink paths", () => {
  const points = (x: number) => [x, 10, 0.5, 0, 0, x + 20, 14, 0.5, 0, 16, x + 40, 10, 0.5, 0, 32];
  const at: Record<string, number> = { a: 0, h: 100, b: 200, r: 300, v: 400 };
  const stroke = (id: string, tool: string, color: number, ribbon: string | null = null): StoredStroke => ({
    id,
    tool,
    color,
    width: 4,
    points: points(at[id]),
    ribbon,
  });
  const strokes = [
    stroke("r", "pen", 0xff00ff00, "hidden"),
    stroke("a", "pen", 0xffffffff),
    stroke("v", "pen", 0xff000000, "revealed"),
    stroke("h", "highlighter", 0x80ffff00),
    stroke("b", "pen", -16777216),
  ];

  it("lists plain strokes in order, then hidden ribbons when asked, never revealed ones", () => {
    const first = (x: number) => (p: { points: number[] }) => Math.min(...p.points.filter((_, i) => i % 2 === 0)) > x - 20 && Math.max(...p.points.filter((_, i) => i % 2 === 0)) < x + 60;
    const withRibbons = inkToScenePaths(strokes, { invertColors: false, lightPaper: false, includeRibbons: true });
    const owners = withRibbons.map((p) => ["a", "h", "b", "r", "v"].find((id) => first(at[id])(p)));
    expect([...new Set(owners)]).toEqual(["a", "h", "b", "r"]);
    const without = inkToScenePaths(strokes, { invertColors: false, lightPaper: false, includeRibbons: false });
    expect(without.some(first(at.r))).toBe(false);
    for (const p of withRibbons) {
      expect(p.points.length).toBeGreaterThanOrEqual(6);
      expect(p.points.every((v) => Math.round(v * 100) / 100 === v)).toBe(true);
      expect(p).toMatchObject({ kind: "path", smooth: true, ink: true });
    }
  });

  it("inverts ink for light paper but not the highlighter, which multiplies there and screens on dark", () => {
    const light = inkToScenePaths(strokes, { invertColors: true, lightPaper: true, includeRibbons: false });
    const dark = inkToScenePaths(strokes, { invertColors: false, lightPaper: false, includeRibbons: false });
    const highlight = (list: typeof light) => list.filter((p) => p.blend !== "normal");
    expect(light[0].fill).toEqual([0, 0, 0, 1]);
    expect(dark[0].fill).toEqual([255, 255, 255, 1]);
    expect(highlight(light)[0]).toMatchObject({ fill: [255, 255, 0, 128 / 255], blend: "multiply" });
    expect(highlight(dark)[0]).toMatchObject({ fill: [255, 255, 0, 128 / 255], blend: "screen" });
    // A colour stored as a signed integer is its unsigned value.
    expect(dark.at(-1)!.fill).toEqual([0, 0, 0, 1]);
  });
});

describe("captured items", () => {
  it.each([
    ["data:image/png;base64,AAAA", "embedded data"],
    ["https://example.org/a.png", "https://example.org/a.png"],
    ["h".repeat(60), "h".repeat(60)],
    ["h".repeat(61), `${"h".repeat(57)}…`],
  ])("names the failed image %s as %s", (source, text) => {
    expect(imageUrlText(source)).toBe(text);
  });

  it.each([
    [{ left: 0, top: 0, right: 10, bottom: 10 }, false],
    [{ left: 99.6, top: 0, right: 120, bottom: 10 }, true],
    [{ left: 99.4, top: 0, right: 120, bottom: 10 }, false],
    [{ left: 0, top: -20, right: 10, bottom: 0.5 }, true],
  ])("tells a box %j outside the clip: %s", (box, expected) => {
    expect(outside(box, { left: 0, top: 0, right: 100, bottom: 100 })).toBe(expected);
  });
});
