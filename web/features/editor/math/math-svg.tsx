"use client";
// A rendered formula. Its only markup is MathJax's SVG; a formula that does
// not render shows its source as text, with the error as the title.
import { memo } from "react";
import { cn } from "@/lib/utils";
import { renderTex } from "./render-tex";

export const EQUATION_SIZES = ["small", "medium", "large", "huge"] as const;
export type EquationSize = (typeof EQUATION_SIZES)[number];

export const SIZE_SCALE: Record<EquationSize, string> = { small: "0.85em", medium: "1em", large: "1.25em", huge: "1.6em" };
export const SIZE_LABEL: Record<EquationSize, string> = { small: "S", medium: "M", large: "L", huge: "XL" };

export function readEquationSize(value: unknown): EquationSize {
  return EQUATION_SIZES.includes(value as EquationSize) ? (value as EquationSize) : "medium";
}

type Props = {
  source: string;
  display: boolean;
  className?: string;
  /** Shown in place of a formula that does not render; by default its source. */
  fallback?: string;
};

export const MathSvg = memo(function MathSvg({ source, display, className, fallback }: Props) {
  const { svg, error } = renderTex(source, display);
  if (!svg) {
    return (
      <span data-math-error="" title={error ?? undefined} className={cn("font-mono text-destructive", className)}>
        {fallback ?? source}
      </span>
    );
  }
  return <span data-math-svg="" className={className} dangerouslySetInnerHTML={{ __html: svg }} />;
});
