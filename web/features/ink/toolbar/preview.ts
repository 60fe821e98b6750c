// The sample stroke the pen panel draws to show a pen type with its settings.
import { strokeOutlinePasses } from "../outline";
import { CURRENT_PEN_MODEL, type PenModel, type PenSettings, strokePenSettings } from "../pens";
import { stabilizeStroke } from "../stabilizer";

const T_STEP = 2000; // t moves in steps of 1/2000
const SPAN = 232;

function baseY(t: number): number {
  return 48 - 26 * Math.sin(2 * Math.PI * t);
}

function buildPreviewStroke(): number[] {
  const out: number[] = [];
  // t is kept as a whole number of steps so that the last point lands on 1 exactly.
  let k = 0;
  let d = 0;
  let time = 0;
  for (;;) {
    const t = k / T_STEP;
    const wobble = Math.cos(Math.PI * t) ** 4 * (1.4 * Math.sin((2 * Math.PI * d) / 24) + 0.6 * Math.sin((2 * Math.PI * d) / 15 + 1));
    const pressure = 0.25 + 0.6 * Math.sin(Math.min(1, 1.4 * t) * Math.PI);
    out.push(24 + SPAN * t, baseY(t) + wobble, pressure, 0, time);
    if (k === T_STEP) return out;
    // Slow at both ends, fast in the middle, as a hand writes.
    const reach = (0.05 + 0.4 * Math.sin(Math.PI * t) ** 2) * 8;
    let walked = 0;
    while (walked < reach && k < T_STEP) {
      const a = k / T_STEP;
      const b = (k + 1) / T_STEP;
      walked += Math.hypot(SPAN * (b - a), baseY(b) - baseY(a));
      k++;
    }
    d += walked;
    time += 8;
  }
}

let PREVIEW_STROKE: number[] | null = null;

/** The sample stroke's points (x, y, pressure, tilt, time), built once per window. */
export function previewStroke(): readonly number[] {
  PREVIEW_STROKE ??= buildPreviewStroke();
  return PREVIEW_STROKE;
}

export type PreviewPath = { d: string; alpha: number };

/** One SVG path per outline pass of the sample stroke drawn with `pen`. */
export function previewPaths(pen: PenModel, settings: PenSettings): PreviewPath[] {
  const { penSharpness, penPressure } = strokePenSettings(pen, settings);
  const passes = strokeOutlinePasses(
    {
      tool: "pen",
      pen,
      penModel: CURRENT_PEN_MODEL,
      penSharpness: penSharpness ?? undefined,
      penPressure: penPressure ?? undefined,
      width: 2,
      points: stabilizeStroke(previewStroke(), settings.stabilization),
    },
    "normal",
  );
  return passes
    .filter((p) => p.outline.length >= 2)
    .map((p) => {
      const parts: string[] = [];
      for (let i = 0; i + 1 < p.outline.length; i += 2) parts.push(`${i === 0 ? "M" : "L"}${p.outline[i].toFixed(2)} ${p.outline[i + 1].toFixed(2)}`);
      return { d: `${parts.join(" ")} Z`, alpha: p.alpha };
    });
}
