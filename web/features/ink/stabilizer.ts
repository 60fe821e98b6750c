// Smooths the position of a pen stroke while it is drawn, and lets it catch
// up with the pen when the stroke ends.

function k(tau: number, dt: number): number {
  return 1 - Math.exp(-(dt > 0 ? dt : 8) / tau);
}

export function stabilizerStrength(stabilization: number): number {
  const s = Number.isFinite(stabilization) ? Math.min(100, Math.max(0, stabilization)) : 0;
  return (s / 100) * 20;
}

type State = { ax: number; ay: number; x: number; y: number; px: number; py: number; speed: number; t: number };

function start(points: ArrayLike<number>): State {
  const [x, y] = [points[0], points[1]];
  return { ax: x, ay: y, x, y, px: x, py: y, speed: 0, t: points[4] };
}

function pull(fromX: number, fromY: number, toX: number, toY: number, limit: number): [number, number] {
  const d = Math.hypot(toX - fromX, toY - fromY);
  if (d <= limit) return [fromX, fromY];
  const f = (d - limit) / d;
  return [fromX + (toX - fromX) * f, fromY + (toY - fromY) * f];
}

function advance(s: State, X: number, Y: number, time: number, strength: number): void {
  const dt = time - s.t > 0 ? time - s.t : 8;
  const kp = k(30, dt);
  const px = s.px + (X - s.px) * kp;
  const py = s.py + (Y - s.py) * kp;
  const moved = Math.hypot(px - s.px, py - s.py);
  s.px = px;
  s.py = py;
  s.speed += (moved / dt - s.speed) * k(40, dt);
  const h = k(strength / (s.speed + 0.06) / 2, dt);
  s.ax += (X - s.ax) * h;
  s.ay += (Y - s.ay) * h;
  s.x += (s.ax - s.x) * h;
  s.y += (s.ay - s.y) * h;
  [s.ax, s.ay] = pull(s.ax, s.ay, X, Y, strength);
  [s.x, s.y] = pull(s.x, s.y, X, Y, strength);
  s.t = time;
}

/** The whole stroke stabilised, without the catch-up. */
export function stabilizePoints(points: ArrayLike<number>, stabilization: number): number[] {
  const out = Array.from(points);
  const strength = stabilizerStrength(stabilization);
  if (strength === 0 || out.length < 10) return out;
  const s = start(points);
  for (let i = 5; i + 4 < out.length; i += 5) {
    advance(s, points[i], points[i + 1], points[i + 4], strength);
    out[i] = s.x;
    out[i + 1] = s.y;
  }
  return out;
}

/** Appends the points that carry the stabilised end onto the real last point. */
export function catchUp(stabilized: number[], realX: number, realY: number): number[] {
  const n = Math.floor(stabilized.length / 5);
  if (n === 0) return stabilized;
  const out = stabilized.slice();
  const li = (n - 1) * 5;
  const lx = out[li];
  const ly = out[li + 1];
  const D = Math.hypot(realX - lx, realY - ly);
  if (D < 0.05) {
    out[li] = realX;
    out[li + 1] = realY;
    return out;
  }
  let vx = 0;
  let vy = 0;
  if (n > 1) {
    vx = lx - out[li - 5];
    vy = ly - out[li - 4];
  }
  const h = Math.hypot(vx, vy);
  const p = h === 0 ? 0 : Math.max(0, (vx * (realX - lx) + vy * (realY - ly)) / (h * D));
  const cx = lx + (h === 0 ? 0 : (vx / h) * D * 0.5 * p);
  const cy = ly + (h === 0 ? 0 : (vy / h) * D * 0.5 * p);
  const count = Math.min(16, Math.max(1, Math.ceil(D / Math.max(0.5, h))));
  const [pressure, tilt, time] = [out[li + 2], out[li + 3], out[li + 4]];
  for (let j = 1; j <= count; j++) {
    const t = j / count;
    const u = 1 - t;
    const x = j === count ? realX : u * u * lx + 2 * u * t * cx + t * t * realX;
    const y = j === count ? realY : u * u * ly + 2 * u * t * cy + t * t * realY;
    out.push(x, y, pressure, tilt, time);
  }
  return out;
}

/** A committed stroke: stabilised, then caught up with the pen. */
export function stabilizeStroke(points: ArrayLike<number>, stabilization: number): number[] {
  const strength = stabilizerStrength(stabilization);
  if (strength === 0 || points.length < 10) return Array.from(points);
  const n = Math.floor(points.length / 5);
  return catchUp(stabilizePoints(points, stabilization), points[(n - 1) * 5], points[(n - 1) * 5 + 1]);
}

/**
 * The live stabiliser: works only on the points added since its last
 * committed point (every point but the newest is committed).
 */
export class Stabilizer {
  readonly strength: number;
  private state: State | null = null;
  private committed = 0;
  private out: number[] = [];
  private sensed: boolean | null = null;
  lastWork = 0;

  constructor(stabilization: number) {
    this.strength = stabilizerStrength(stabilization);
  }

  /** The stabilised copy of `raw`; `sensed` is whether the stroke senses pressure yet. */
  update(raw: ArrayLike<number>, sensed = false): number[] {
    this.lastWork = 0;
    const n = Math.floor(raw.length / 5);
    if (this.strength === 0 || n < 2) {
      this.state = null;
      this.committed = 0;
      this.out = Array.from(raw);
      return this.out.slice();
    }
    if (!this.state || n < this.committed + 1) {
      this.state = start(raw);
      this.committed = 1;
      this.out = Array.from(raw).slice(0, 5);
    }
    if (this.sensed !== null && this.sensed !== sensed) {
      for (let i = 0; i < this.committed; i++) {
        this.out[i * 5 + 2] = raw[i * 5 + 2];
        this.out[i * 5 + 3] = raw[i * 5 + 3];
      }
    }
    this.sensed = sensed;
    this.out.length = this.committed * 5;
    const s = { ...this.state };
    for (let i = this.committed; i < n; i++) {
      const b = i * 5;
      advance(s, raw[b], raw[b + 1], raw[b + 4], this.strength);
      this.out.push(s.x, s.y, raw[b + 2], raw[b + 3], raw[b + 4]);
      this.lastWork++;
      if (i < n - 1) {
        this.committed = i + 1;
        this.state = { ...s };
      }
    }
    return this.out.slice();
  }
}
