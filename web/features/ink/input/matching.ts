// The window's buffer of native pen contacts, and the matching of pointer
// events to it by time and position.

export type TrackPoint = {
  time: number;
  x: number;
  y: number;
  pressure: number;
  tiltX: number;
  tiltY: number;
  eraser: boolean;
  barrel?: number;
  contact: number;
};

export type NativePenTrack = {
  points: TrackPoint[];
  skew: number;
  near: string | null;
  contacts: number;
  seenAt: number;
};

export const TRACK_MAX_POINTS = 8192;
export const TRACK_MAX_AGE_MS = 20000;
export const MATCH_WINDOW_MS = 100;
export const MATCH_DISTANCE_PX = 48;

export function newTrack(): NativePenTrack {
  return { points: [], skew: 0, near: null, contacts: 0, seenAt: -Infinity };
}

/** Inserts keeping the points sorted by time; searches from the end since samples come almost in order. */
export function insertTrackPoint(track: NativePenTrack, point: TrackPoint): void {
  const list = track.points;
  let i = list.length;
  while (i > 0 && list[i - 1].time > point.time) i--;
  list.splice(i, 0, point);
}

/** Drops points older than 20 s before the newest, then the oldest beyond 8,192. */
export function boundTrack(track: NativePenTrack): void {
  const list = track.points;
  if (list.length === 0) return;
  const newest = list[list.length - 1].time;
  let cut = 0;
  while (cut < list.length && list[cut].time < newest - TRACK_MAX_AGE_MS) cut++;
  cut = Math.max(cut, list.length - TRACK_MAX_POINTS);
  if (cut > 0) list.splice(0, cut);
}

export type NativeMatch = { x: number; y: number; pressure: number; tiltX: number; tiltY: number; eraser: boolean; barrel: number; contact: number };

function asMatch(p: TrackPoint): NativeMatch {
  return { x: p.x, y: p.y, pressure: p.pressure, tiltX: p.tiltX, tiltY: p.tiltY, eraser: p.eraser, barrel: p.barrel ?? 0, contact: p.contact };
}

/** The native state at `time`, from contacts numbered above `after`. */
export function nativeSampleAt(points: readonly TrackPoint[], time: number, after: number): NativeMatch | null {
  let lo = 0;
  let hi = points.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (points[mid].time > time) hi = mid;
    else lo = mid + 1;
  }
  const before = lo > 0 && points[lo - 1].contact > after ? points[lo - 1] : null;
  const later = lo < points.length && points[lo].contact > after ? points[lo] : null;
  if (before && later && before.contact === later.contact && later.time - before.time <= MATCH_WINDOW_MS) {
    const span = later.time - before.time;
    const f = span > 0 ? (time - before.time) / span : 0;
    const mix = (a: number, b: number) => a + (b - a) * f;
    return {
      x: mix(before.x, later.x),
      y: mix(before.y, later.y),
      pressure: mix(before.pressure, later.pressure),
      tiltX: mix(before.tiltX, later.tiltX),
      tiltY: mix(before.tiltY, later.tiltY),
      eraser: before.eraser,
      barrel: before.barrel ?? 0,
      contact: before.contact,
    };
  }
  let nearest: TrackPoint | null = null;
  if (before && later) nearest = time - before.time <= later.time - time ? before : later;
  else nearest = before ?? later;
  if (!nearest || Math.abs(nearest.time - time) > MATCH_WINDOW_MS) return null;
  return asMatch(nearest);
}

export function matchNativeSample(
  track: NativePenTrack,
  time: number,
  clientX: number,
  clientY: number,
  skew: number,
  after: number,
): Omit<NativeMatch, "x" | "y"> | null {
  const found = nativeSampleAt(track.points, time + skew, after);
  if (!found || Math.hypot(found.x - clientX, found.y - clientY) > MATCH_DISTANCE_PX) return null;
  return { pressure: found.pressure, tiltX: found.tiltX, tiltY: found.tiltY, eraser: found.eraser, barrel: found.barrel, contact: found.contact };
}

export function nativeFlowing(track: NativePenTrack | null, time: number): boolean {
  if (!track || track.points.length === 0) return false;
  return Math.abs(track.points[track.points.length - 1].time - (time + track.skew)) <= MATCH_WINDOW_MS;
}

export type ClientSample = { x: number; y: number; time: number };

function meanDistance(track: NativePenTrack, samples: readonly ClientSample[], shift: number): number | null {
  let sum = 0;
  let found = 0;
  for (const s of samples) {
    const p = nativeSampleAt(track.points, s.time + shift, -1);
    if (!p) continue;
    sum += Math.hypot(p.x - s.x, p.y - s.y);
    found++;
  }
  if (found === 0 || found < samples.length / 2) return null;
  return sum / found;
}

/** The shift (ms) that best lays the stroke's client samples over the track. */
export function estimateSkew(track: NativePenTrack, samples: readonly ClientSample[]): number {
  const current = track.skew;
  if (samples.length < 2 || track.points.length < 2) return current;
  let minX = Infinity;
  let maxX = -Infinity;
  let minY = Infinity;
  let maxY = -Infinity;
  for (const s of samples) {
    minX = Math.min(minX, s.x);
    maxX = Math.max(maxX, s.x);
    minY = Math.min(minY, s.y);
    maxY = Math.max(maxY, s.y);
  }
  if (maxX - minX < 8 && maxY - minY < 8) return current;
  let best: number | null = null;
  let bestMean = Infinity;
  for (let shift = -60; shift <= 60; shift += 2) {
    const mean = meanDistance(track, samples, shift);
    if (mean === null) continue;
    const better =
      best === null || mean < bestMean - 0.5 || (Math.abs(mean - bestMean) <= 0.5 && Math.abs(shift - current) < Math.abs(best - current));
    if (better) best = shift;
    bestMean = Math.min(bestMean, mean);
  }
  if (best === null || bestMean > MATCH_DISTANCE_PX) return current;
  return best;
}

export type MergeResult = { merged: boolean; points: number[] | null; skew: number };

/**
 * Lays native pressure and tilt over a finished stroke's points (x, y,
 * pressure, tilt, time per point). `capture` turns a matched pressure into
 * the stored one, starting its sensing over when `restart` is called.
 */
export function mergeNativeSamples(
  track: NativePenTrack,
  samples: readonly ClientSample[],
  points: readonly number[],
  matchedWhileDrawing: boolean,
  capture: { restart: () => void; pressure: (reading: number, points: number[]) => number },
): MergeResult {
  const shift = estimateSkew(track, samples);
  const matches = samples.map((s) => matchNativeSample(track, s.time, s.x, s.y, shift, -1));
  const none = matches.every((m) => m === null);
  if (none || samples.length !== Math.floor(points.length / 5)) return { merged: matchedWhileDrawing, points: null, skew: track.skew };
  track.skew = shift;
  capture.restart();
  const out: number[] = [];
  for (let i = 0; i < samples.length; i++) {
    const m = matches[i];
    const b = i * 5;
    out.push(points[b], points[b + 1], 0, m ? Math.hypot(m.tiltX, m.tiltY) : points[b + 3], points[b + 4]);
    out[b + 2] = capture.pressure(m ? m.pressure : 0, out);
  }
  return { merged: true, points: out, skew: shift };
}
