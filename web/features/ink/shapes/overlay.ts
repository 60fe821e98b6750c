// Draws a shape's handles, guides and measurement chip over the live canvas.
import type { Pt } from "./geometry";
import type { Guide, Measure, ShapeHandles } from "./handles";
import type { Rect } from "../paint";

export type OverlayOptions = {
  scale: number;
  colour: string;
  paper: string;
  subtle?: boolean;
  hovered?: number | null;
  dragged?: number | null;
  selected?: number | null;
  guides?: readonly Guide[];
  chip?: { measure: Measure; at: Pt } | null;
  canvasWidth?: number;
  canvasHeight?: number;
};

export function chipText(measure: Measure): string {
  if (measure.kind === "box") return `${Math.round(measure.width)} × ${Math.round(measure.height)} px`;
  const mark = measure.snapped === "square" ? " ⟂" : measure.snapped === "diagonal" ? " ∠" : "";
  return `${measure.angle}°${mark} · ${Math.round(measure.length)} px`;
}

class Bounds {
  x0 = Infinity;
  y0 = Infinity;
  x1 = -Infinity;
  y1 = -Infinity;
  add(x: number, y: number, r = 0): void {
    this.x0 = Math.min(this.x0, x - r);
    this.y0 = Math.min(this.y0, y - r);
    this.x1 = Math.max(this.x1, x + r);
    this.y1 = Math.max(this.y1, y + r);
  }
  rect(): Rect | null {
    return this.x1 >= this.x0 ? { x: this.x0, y: this.y0, width: this.x1 - this.x0, height: this.y1 - this.y0 } : null;
  }
}

export function paintShapeOverlay(ctx: CanvasRenderingContext2D, handles: ShapeHandles, o: OverlayOptions): Rect | null {
  const s = o.scale;
  const b = new Bounds();
  ctx.save();
  ctx.strokeStyle = o.colour;
  const line = (a: Pt, c: Pt) => {
    ctx.beginPath();
    ctx.moveTo(a.x, a.y);
    ctx.lineTo(c.x, c.y);
    ctx.stroke();
    b.add(a.x, a.y, 2 * s);
    b.add(c.x, c.y, 2 * s);
  };
  ctx.setLineDash([4 * s, 4 * s]);
  ctx.lineWidth = s;
  ctx.globalAlpha = o.subtle ? 0.55 : 0.85;
  for (const [a, c] of handles.segments) line(a, c);
  if (handles.closing) {
    ctx.globalAlpha = o.subtle ? 0.75 : 1;
    ctx.lineWidth = 2 * s;
    ctx.setLineDash([2 * s, 3 * s]);
    line(handles.closing[0], handles.closing[1]);
  }
  ctx.globalAlpha = 0.5;
  ctx.lineWidth = s;
  ctx.setLineDash([2 * s, 3 * s]);
  for (const g of o.guides ?? []) {
    const len = Math.hypot(g.to.x - g.from.x, g.to.y - g.from.y) + 24 * s;
    line(g.from, { x: g.from.x + len * Math.cos(g.angle), y: g.from.y + len * Math.sin(g.angle) });
  }
  ctx.setLineDash([]);
  ctx.lineWidth = 1.5 * s;
  handles.handles.forEach((h, i) => {
    const dragged = o.dragged === i;
    if (dragged || o.hovered === i) {
      ctx.globalAlpha = 0.2;
      ctx.fillStyle = o.colour;
      ctx.beginPath();
      ctx.arc(h.x, h.y, 10 * s, 0, 2 * Math.PI);
      ctx.fill();
    }
    if (o.selected === i) {
      ctx.globalAlpha = 1;
      ctx.beginPath();
      ctx.arc(h.x, h.y, 8 * s, 0, 2 * Math.PI);
      ctx.stroke();
    }
    ctx.globalAlpha = o.subtle && !dragged ? 0.8 : 1;
    ctx.fillStyle = dragged || o.selected === i ? o.colour : o.paper;
    ctx.beginPath();
    ctx.arc(h.x, h.y, 5 * s, 0, 2 * Math.PI);
    ctx.fill();
    ctx.stroke();
    b.add(h.x, h.y, 11 * s);
  });
  if (o.chip) {
    const text = chipText(o.chip.measure);
    ctx.globalAlpha = 1;
    ctx.font = `${12 * s}px sans-serif`;
    const w = ctx.measureText(text).width + 16 * s;
    const h = 22 * s;
    let x = o.chip.at.x + 18 * s;
    let y = o.chip.at.y - 18 * s - h;
    if (o.canvasWidth !== undefined && x + w > o.canvasWidth) x = o.chip.at.x - 18 * s - w;
    if (y < 0) y = o.chip.at.y + 18 * s;
    ctx.fillStyle = o.paper;
    ctx.beginPath();
    ctx.roundRect?.(x, y, w, h, h / 2);
    ctx.fill();
    ctx.stroke();
    ctx.fillStyle = o.colour;
    ctx.textBaseline = "middle";
    ctx.fillText(text, x + 8 * s, y + h / 2);
    b.add(x, y, 2 * s);
    b.add(x + w, y + h, 2 * s);
  }
  ctx.restore();
  return b.rect();
}
