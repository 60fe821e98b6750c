// Stored colours are unsigned 32-bit ARGB numbers, read the same way by
// every area that draws them.
export type Rgba = [number, number, number, number];

/** Red, green and blue 0..255, and alpha 0..1. */
export function argbChannels(argb: number): Rgba {
  const v = argb >>> 0;
  return [(v >>> 16) & 255, (v >>> 8) & 255, v & 255, (v >>> 24) / 255];
}
