// The ink data layer: the stroke record and its point layout, provisional
// ids, the window's one ordered write queue and the command wrappers.
import { audioSeams } from "@/features/editor/document/audio-seams";
import { invokeCommand } from "@/lib/invoke";
import { trackWrite } from "@/lib/pending-writes";
import { unsignedArgb } from "./colour";
import { type PenModel, PEN_MODELS } from "./pens";

/** Values per point: x, y, pressure, tilt, time. */
export const POINT_STRIDE = 5;
export { PEN_MODELS };
export const PENDING_PREFIX = "pending:";

export type InkLayer = { id: string; pageId: string; pdfPageIndex: number | null; paperStyle: string; width: number; height: number };

export type InkStrokeRecord = {
  id: string;
  tool: string;
  pen: PenModel | null;
  penModel: number | null;
  penSharpness: number | null;
  penPressure: number | null;
  ribbon: string | null;
  color: number;
  width: number;
  points: number[];
  minX: number;
  minY: number;
  maxX: number;
  maxY: number;
  audioAnchor?: unknown;
};

export type StrokePenValues = { penSharpness?: number | null; penPressure?: number | null } | null | undefined;

let pendingCounter = 0;
export function newPendingStrokeId(): string {
  pendingCounter += 1;
  return `${PENDING_PREFIX}${pendingCounter}`;
}

export function isPendingId(id: string): boolean {
  return id.startsWith(PENDING_PREFIX);
}

export function pointsBox(points: ArrayLike<number>): { minX: number; minY: number; maxX: number; maxY: number } {
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  for (let i = 0; i + 4 < points.length; i += POINT_STRIDE) {
    const x = points[i];
    const y = points[i + 1];
    if (x < minX) minX = x;
    if (x > maxX) maxX = x;
    if (y < minY) minY = y;
    if (y > maxY) maxY = y;
  }
  if (minX === Infinity) return { minX: 0, minY: 0, maxX: 0, maxY: 0 };
  return { minX, minY, maxX, maxY };
}

export function makeInkStroke(
  id: string,
  tool: string,
  color: number,
  width: number,
  points: number[],
  pen?: string | null,
  ribbon?: string | null,
  audioAnchor?: unknown,
  penModel?: number | null,
  settings?: StrokePenValues,
): InkStrokeRecord {
  const keptRibbon = tool === "pen" ? (ribbon ?? null) : null;
  const keptPen = tool === "pen" && keptRibbon === null && PEN_MODELS.includes(pen as PenModel) ? (pen as PenModel) : null;
  const keptModel = keptPen !== null ? (penModel ?? null) : null;
  const withSettings = keptPen !== null && keptModel !== null;
  const record: InkStrokeRecord = {
    id,
    tool,
    pen: keptPen,
    penModel: keptModel,
    penSharpness: withSettings ? (settings?.penSharpness ?? null) : null,
    penPressure: withSettings ? (settings?.penPressure ?? null) : null,
    ribbon: keptRibbon,
    color: unsignedArgb(color),
    width,
    points,
    ...pointsBox(points),
  };
  if (audioAnchor !== undefined && audioAnchor !== null) record.audioAnchor = audioSeams().resolveAudioAnchor(audioAnchor);
  return record;
}

/** New points and width, written into the same object that history entries hold. */
export function setStrokeGeometry(stroke: InkStrokeRecord, points: number[], width: number): void {
  stroke.points = points;
  stroke.width = width;
  Object.assign(stroke, pointsBox(points));
}

function finite(value: unknown, fallback = 0): number {
  return typeof value === "number" && Number.isFinite(value) ? value : fallback;
}

function optionalNumber(value: unknown): number | null {
  return typeof value === "number" && Number.isFinite(value) ? value : null;
}

/** Only finite numbers travel; the point list keeps whole points. */
export function cleanPoints(points: ArrayLike<unknown>): number[] {
  const whole = points.length - (points.length % POINT_STRIDE);
  const out = new Array<number>(whole);
  for (let i = 0; i < whole; i++) out[i] = finite(points[i]);
  return out;
}

export type StoredStroke = {
  id: string;
  tool: string;
  pen?: string | null;
  penModel?: number | null;
  penSharpness?: number | null;
  penPressure?: number | null;
  ribbon?: string | null;
  audioAnchor?: unknown;
  color: number;
  width: number;
  points: (number | null)[];
};

/** A stroke as the native side lists it; left-out keys read as null. */
export function strokeFromStored(raw: StoredStroke): InkStrokeRecord {
  return makeInkStroke(
    String(raw.id),
    String(raw.tool),
    unsignedArgb(raw.color),
    finite(raw.width, 1),
    cleanPoints(Array.isArray(raw.points) ? raw.points : []),
    raw.pen ?? null,
    raw.ribbon ?? null,
    raw.audioAnchor ?? undefined,
    optionalNumber(raw.penModel),
    { penSharpness: optionalNumber(raw.penSharpness), penPressure: optionalNumber(raw.penPressure) },
  );
}

// One queue per window: a write starts once every earlier one settled.
let tail: Promise<unknown> = Promise.resolve();

export function queueInkWrite<T = unknown>(command: string, args: Record<string, unknown>): Promise<T> {
  const run = tail.then(() => invokeCommand<T>(command, args));
  tail = run.catch(() => {});
  return trackWrite(run);
}

/** Waits for the writes queued before this call, not for later ones. */
export function readAfterInkWrites<T = unknown>(command: string, args: Record<string, unknown>): Promise<T> {
  return tail.then(() => invokeCommand<T>(command, args));
}

export function listInkLayers(pageId: string): Promise<InkLayer[]> {
  return readAfterInkWrites<InkLayer[]>("list_ink_layers", { pageId });
}

export function ensureInkLayer(pageId: string, pdfPageIndex: number | null, paperStyle: string, width: number, height: number): Promise<InkLayer> {
  return queueInkWrite<InkLayer>("ensure_ink_layer", { pageId, pdfPageIndex, paperStyle, width, height });
}

export function listInkStrokes(layerId: string): Promise<StoredStroke[]> {
  return readAfterInkWrites<StoredStroke[]>("list_ink_strokes", { layerId });
}

export type AppendedStroke = { id: string; points: number[]; width: number };

export function appendInkStroke(
  layerId: string,
  tool: string,
  color: number,
  width: number,
  points: ArrayLike<number>,
  pen?: string | null,
  ribbon?: string | null,
  audioAnchor?: unknown,
  penModel?: number | null,
  settings?: StrokePenValues,
): Promise<AppendedStroke> {
  const keptPen = pen ?? null;
  const keptModel = keptPen !== null ? (penModel ?? null) : null;
  const args: Record<string, unknown> = {
    layerId,
    tool,
    pen: keptPen,
    penModel: keptModel,
    penSharpness: keptModel !== null ? (settings?.penSharpness ?? null) : null,
    penPressure: keptModel !== null ? (settings?.penPressure ?? null) : null,
    ribbon: ribbon ?? null,
  };
  if (audioAnchor !== undefined && audioAnchor !== null) args.audioAnchor = audioSeams().resolveAudioAnchor(audioAnchor);
  args.color = unsignedArgb(color);
  args.width = width;
  args.points = cleanPoints(points);
  return queueInkWrite<AppendedStroke>("append_ink_stroke", args);
}

export function setInkRibbon(strokeId: string, ribbon: string | null): Promise<void> {
  return queueInkWrite<void>("set_ink_ribbon", { strokeId, ribbon });
}

export function updateInkStrokePoints(strokeId: string, points: ArrayLike<number>, width?: number | null): Promise<void> {
  return queueInkWrite<void>("update_ink_stroke_points", { strokeId, points: cleanPoints(points), width: width ?? null });
}

export function duplicateInkStrokes(strokeIds: readonly string[], dx: number, dy: number): Promise<AppendedStroke[]> {
  return queueInkWrite<AppendedStroke[]>("duplicate_ink_strokes", { strokeIds: [...strokeIds], dx, dy });
}

export function deleteInkStroke(strokeId: string): Promise<void> {
  return queueInkWrite<void>("delete_ink_stroke", { strokeId });
}

export function clearInkLayer(layerId: string): Promise<void> {
  return queueInkWrite<void>("clear_ink_layer", { layerId });
}

export type BlockPosition = Record<string, unknown>;

export function reflowInkLayer(layerId: string, blocks: readonly BlockPosition[]): Promise<{ moved: number }> {
  return queueInkWrite<{ moved: number }>("reflow_ink_layer", { layerId, blocks: blocks.map((b) => ({ ...b })) });
}
