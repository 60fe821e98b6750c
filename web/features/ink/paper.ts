// Paper backgrounds of ink layers and sheets.
import { invertLightness, parseCssColor, rgbaText } from "./colour";

export type PaperStyle = "blank" | "lined" | "grid" | "dotted";

export const DARK_PAPER = "#0d0d0f";
export const LIGHT_PAPER = "#ffffff";
const LINE_COLOUR = "rgba(148, 163, 184, 0.16)";
const DOT_COLOUR = "rgba(148, 163, 184, 0.28)";

function themed(colour: string, theme: string): string {
  return theme === "light" ? rgbaText(invertLightness(parseCssColor(colour))) : colour;
}

export function paperColours(theme: string): { paper: string; line: string; dot: string } {
  return { paper: theme === "light" ? LIGHT_PAPER : DARK_PAPER, line: themed(LINE_COLOUR, theme), dot: themed(DOT_COLOUR, theme) };
}

export function paintPaper(context: CanvasRenderingContext2D, paperStyle: string, width: number, height: number, theme: string): void {
  const colours = paperColours(theme);
  context.fillStyle = colours.paper;
  context.fillRect(0, 0, width, height);
  if (paperStyle === "dotted") {
    context.fillStyle = colours.dot;
    context.beginPath();
    for (let x = 24; x < width; x += 24) {
      for (let y = 24; y < height; y += 24) {
        context.moveTo(x + 1, y);
        context.arc(x, y, 1, 0, Math.PI * 2);
      }
    }
    context.fill();
    return;
  }
  if (paperStyle !== "lined" && paperStyle !== "grid") return;
  context.strokeStyle = colours.line;
  context.lineWidth = 1;
  context.beginPath();
  const step = paperStyle === "lined" ? 28 : 24;
  for (let y = step; y < height; y += step) {
    context.moveTo(0, y + 0.5);
    context.lineTo(width, y + 0.5);
  }
  if (paperStyle === "grid") {
    for (let x = 24; x < width; x += 24) {
      context.moveTo(x + 0.5, 0);
      context.lineTo(x + 0.5, height);
    }
  }
  context.stroke();
}

