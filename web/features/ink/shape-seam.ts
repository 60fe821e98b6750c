// Where the capture meets shape recognition. `shapes/settings.ts` fills it in
// as it loads, from the window's shape settings; the defaults here read as
// off (no hold starts, no stroke snaps) for a capture loaded without it.
export type ShapeSeams = {
  /** Whether a held stroke of this tool may become a shape. */
  enabled: (tool: string) => boolean;
  holdDelay: () => number;
  /** The shape's point list for a held stroke, or null. */
  recognise: (points: readonly number[]) => { points: number[] } | null;
};

let seams: ShapeSeams = { enabled: () => false, holdDelay: () => 450, recognise: () => null };

export function shapeSeams(): ShapeSeams {
  return seams;
}

export function setShapeSeams(next: Partial<ShapeSeams>): void {
  seams = { ...seams, ...next };
}
