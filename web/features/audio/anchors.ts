// Audio anchors: the moment of a running recording at which a block or a
// stroke was made. An anchor gets its recording's `url` once the recording is
// stored; until then the anchor objects handed out wait here and are filled in
// place when the recorder reports the stored recording.

export type AudioAnchor = { recordingId: string; offsetMs: number; url?: string };
export type StoredRecording = { url: string; durationMs: number };

const stored = new Map<string, StoredRecording>();
const waiting = new Map<string, Set<AudioAnchor>>();
const listeners = new Set<() => void>();
let provider: (() => AudioAnchor | null) | null = null;

export function isAudioAnchor(value: unknown): value is AudioAnchor {
  const v = value as Partial<AudioAnchor> | null;
  return !!v && typeof v === "object" && typeof v.recordingId === "string" && typeof v.offsetMs === "number";
}

/** Set by the recorder while a recording of this window runs; null clears it. */
export function setCurrentAnchorProvider(next: (() => AudioAnchor | null) | null): void {
  provider = next;
}

function resolve(anchor: AudioAnchor, file: boolean): AudioAnchor {
  const recording = stored.get(anchor.recordingId);
  if (recording) {
    anchor.url = recording.url;
    const offset = Number.isFinite(anchor.offsetMs) ? Math.floor(anchor.offsetMs) : 0;
    anchor.offsetMs = Math.max(0, Math.min(recording.durationMs, offset));
  } else if (file && !anchor.url) {
    let list = waiting.get(anchor.recordingId);
    if (!list) waiting.set(anchor.recordingId, (list = new Set()));
    list.add(anchor);
  }
  return anchor;
}

/** Fills the anchor from its stored recording, or files it to be filled later. Answers the same value. */
export function resolveAudioAnchor<T>(anchor: T): T {
  if (isAudioAnchor(anchor)) resolve(anchor, true);
  return anchor;
}

/** The anchor a block or stroke made now takes, or null when no recording runs. */
export function currentAudioAnchor(): AudioAnchor | null {
  const anchor = provider?.() ?? null;
  return anchor ? resolve(anchor, true) : null;
}

/** The recording is stored: every anchor waiting for it is filled, and the listeners told. */
export function markRecordingStored(recordingId: string, recording: StoredRecording): void {
  stored.set(recordingId, recording);
  const list = waiting.get(recordingId);
  waiting.delete(recordingId);
  for (const anchor of list ?? []) resolve(anchor, false);
  for (const listener of [...listeners]) listener();
}

export function onRecordingStored(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

/** Block attributes as an object, or null when they are not a JSON object. */
export function parseObject(text: string): Record<string, unknown> | null {
  try {
    const value = JSON.parse(text || "{}");
    return value && typeof value === "object" && !Array.isArray(value) ? value : null;
  } catch {
    return null;
  }
}

/**
 * Block attributes with their anchor resolved, or, when `stamp` is asked and
 * they have none, with the running recording's. Unchanged attributes come back
 * as the same text.
 */
export function withAudioAnchor(attributes: string, stamp: boolean): string {
  const parsed = parseObject(attributes);
  if (!parsed) return attributes;
  const existing = parsed.audioAnchor;
  let anchor: AudioAnchor | null = null;
  if (isAudioAnchor(existing)) {
    // The parsed copy is thrown away: it is resolved again from the text when the recording is stored.
    anchor = resolve({ ...existing }, false);
    if (JSON.stringify(anchor) === JSON.stringify(existing)) return attributes;
  } else if (stamp && existing === undefined) {
    const current = provider?.() ?? null;
    anchor = current && resolve(current, false);
  }
  if (!anchor) return attributes;
  return JSON.stringify({ ...parsed, audioAnchor: anchor });
}

/** Block attributes with any anchor replaced by the running recording's (or removed). */
export function replaceAudioAnchor(attributes: string): string {
  const parsed = parseObject(attributes);
  if (!parsed) return attributes;
  const { audioAnchor: _dropped, ...rest } = parsed;
  const current = provider?.() ?? null;
  const anchor = current && resolve(current, false);
  return JSON.stringify(anchor ? { ...rest, audioAnchor: anchor } : rest);
}

/** A fresh registry, for tests that start a new window. */
export function resetAudioAnchorsForTests(): void {
  stored.clear();
  waiting.clear();
  listeners.clear();
  provider = null;
}
