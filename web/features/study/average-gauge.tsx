"use client";

// An average as a gauge: a 240° arc filled as far as the average goes on its
// scale, in the colour of its band.
import { useTranslation } from "react-i18next";
import { BAND_STROKE, type GradeBand, twoDecimals } from "./grades";

const CX = 100;
const CY = 100;
const R = 78;
const FROM = 150;
const SWEEP = 240;

function point(degrees: number): [number, number] {
  const a = (degrees * Math.PI) / 180;
  return [CX + R * Math.cos(a), CY + R * Math.sin(a)];
}

const fixed = (n: number) => Number(n.toFixed(3));

/** The path of the arc from 150° over `span` degrees, clockwise on screen. */
export function gaugeArc(span: number): string {
  const [x0, y0] = point(FROM);
  const [x1, y1] = point(FROM + span);
  return `M ${fixed(x0)} ${fixed(y0)} A ${R} ${R} 0 ${span > 180 ? 1 : 0} 1 ${fixed(x1)} ${fixed(y1)}`;
}

export function gaugeSpan(average: number | null, scale: number): number {
  if (average === null || !(scale > 0)) return 0;
  return SWEEP * Math.min(1, Math.max(0, average / scale));
}

export function AverageGauge({ average, scale, band, caption }: { average: number | null; scale: number; band: GradeBand; caption: string }) {
  const { t } = useTranslation("study");
  const value = average === null ? t("gauge.notGraded") : t("gauge.outOf", { value: twoDecimals(average), max: scale });
  const span = gaugeSpan(average, scale);
  return (
    <figure data-average-gauge="" className="flex w-44 flex-col items-center">
      <svg role="img" aria-label={t("gauge.label", { caption, value })} viewBox="0 0 200 156" className="w-full">
        <path d={gaugeArc(SWEEP)} fill="none" stroke="var(--muted)" strokeWidth={14} strokeLinecap="round" />
        {span > 0 && <path data-gauge-value="" d={gaugeArc(span)} fill="none" stroke={BAND_STROKE[band]} strokeWidth={14} strokeLinecap="round" />}
        <text x={100} y={106} textAnchor="middle" className="fill-foreground text-[28px] font-semibold tabular-nums">
          {average === null ? "—" : twoDecimals(average)}
        </text>
        <text x={100} y={130} textAnchor="middle" className="fill-muted-foreground text-[14px]">
          {`/ ${scale}`}
        </text>
      </svg>
      <figcaption className="text-xs text-muted-foreground">{caption}</figcaption>
    </figure>
  );
}
