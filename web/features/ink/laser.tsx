"use client";

// The laser pointer: a fading red trail that stores nothing.
import { type PointerEvent as ReactPointerEvent, useEffect, useRef, useState } from "react";

export const LASER_FADE_MS = 1500;

export type LaserPoint = { x: number; y: number; time: number; trail: number };

export function laserFade(age: number): number {
  if (age <= 0) return 1;
  if (age >= LASER_FADE_MS) return 0;
  return 1 - (age / LASER_FADE_MS) ** 2;
}

/** The trail's points; old ones drop off the front. */
export class LaserTrail {
  points: LaserPoint[] = [];
  private trail = 0;

  start(): number {
    this.trail += 1;
    return this.trail;
  }

  add(x: number, y: number, time: number, trail: number): void {
    this.points.push({ x, y, time, trail });
  }

  prune(now: number): void {
    let drop = 0;
    while (drop < this.points.length && now - this.points[drop].time >= LASER_FADE_MS) drop++;
    if (drop) this.points.splice(0, drop);
  }

  draw(context: CanvasRenderingContext2D, now: number): void {
    context.lineCap = "round";
    context.lineJoin = "round";
    for (let i = 0; i < this.points.length; i++) {
      const p = this.points[i];
      const prev = i > 0 && this.points[i - 1].trail === p.trail ? this.points[i - 1] : p;
      const fade = laserFade(now - p.time);
      for (const [width, alpha] of [
        [10, 0.35 * fade],
        [3, fade],
      ]) {
        context.beginPath();
        context.strokeStyle = `rgba(255, 45, 85, ${alpha})`;
        context.lineWidth = width;
        context.moveTo(prev.x, prev.y);
        context.lineTo(p.x, p.y);
        context.stroke();
      }
    }
  }
}

export function LaserLayer({ width, height, ratio }: { width: number; height: number; ratio: number }) {
  const ref = useRef<HTMLCanvasElement>(null);
  const trail = useRef(new LaserTrail());
  const active = useRef<{ pointer: number; trail: number } | null>(null);
  const frame = useRef<number | null>(null);
  const [count, setCount] = useState(0);

  const paint = () => {
    frame.current = null;
    const canvas = ref.current;
    const now = performance.now();
    trail.current.prune(now);
    const context = canvas?.getContext("2d");
    if (canvas && context) {
      context.setTransform(1, 0, 0, 1, 0, 0);
      context.clearRect(0, 0, canvas.width, canvas.height);
      context.setTransform(ratio, 0, 0, ratio, 0, 0);
      trail.current.draw(context, now);
    }
    setCount(trail.current.points.length);
    if (trail.current.points.length > 0) frame.current = requestAnimationFrame(paint);
  };
  const schedule = () => {
    if (frame.current === null) frame.current = requestAnimationFrame(paint);
  };
  useEffect(() => () => {
    if (frame.current !== null) cancelAnimationFrame(frame.current);
  }, []);

  const position = (event: { clientX: number; clientY: number }) => {
    const rect = ref.current!.getBoundingClientRect();
    const sx = rect.width > 0 ? width / rect.width : 1;
    const sy = rect.height > 0 ? height / rect.height : 1;
    return [(event.clientX - rect.left) * sx, (event.clientY - rect.top) * sy] as const;
  };

  const onDown = (event: ReactPointerEvent<HTMLCanvasElement>) => {
    if (event.pointerType === "mouse" && event.button !== 0) return;
    event.currentTarget.setPointerCapture?.(event.pointerId);
    active.current = { pointer: event.pointerId, trail: trail.current.start() };
    const [x, y] = position(event);
    trail.current.add(x, y, performance.now(), active.current.trail);
    schedule();
  };
  const onMove = (event: ReactPointerEvent<HTMLCanvasElement>) => {
    const a = active.current;
    if (!a || a.pointer !== event.pointerId) return;
    const native = event.nativeEvent;
    const samples = typeof native.getCoalescedEvents === "function" ? native.getCoalescedEvents() : [];
    const now = performance.now();
    for (const sample of samples.length ? samples : [native]) {
      const [x, y] = position(sample);
      trail.current.add(x, y, now, a.trail);
    }
    schedule();
  };
  const onEnd = (event: ReactPointerEvent<HTMLCanvasElement>) => {
    if (active.current?.pointer === event.pointerId) active.current = null;
  };

  return (
    <canvas
      ref={ref}
      data-laser-layer=""
      data-laser-points={count}
      data-fade-ms={LASER_FADE_MS}
      data-export-ignore=""
      width={Math.max(1, Math.round(width * ratio))}
      height={Math.max(1, Math.round(height * ratio))}
      style={{ position: "absolute", inset: 0, width, height, cursor: "crosshair", touchAction: "none" }}
      onPointerDown={onDown}
      onPointerMove={onMove}
      onPointerUp={onEnd}
      onPointerCancel={onEnd}
      onLostPointerCapture={onEnd}
    />
  );
}
