// The audio and transcription commands, one wrapper each.
import { invokeBytes, invokeCommand } from "@/lib/invoke";
import { trackWrite } from "@/lib/pending-writes";
import { recordTranscription, type TranscriptionResult } from "./transcriptions";

export type SavedRecording = { assetId: string; path: string; durationMs: number; block: unknown };
export type TranscriptionJob = { id: string; phase: "download" | "transcribe" | string; progress: number };
export type ModelStatus = { model: string; modelSha256: string; modelBytes: number; ready: boolean; job: TranscriptionJob | null };
export type TranscriptionLanguage = "fr" | "en";

/** A version 4 UUID, the form the native side checks recording and job ids against. */
export function randomUuid(): string {
  if (typeof crypto.randomUUID === "function") return crypto.randomUUID();
  const b = crypto.getRandomValues(new Uint8Array(16));
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  const hex = Array.from(b, (x) => x.toString(16).padStart(2, "0")).join("");
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

const littleEndian = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;

/** The samples as little-endian bytes (a view of them on a little-endian machine). */
export function pcmBytes(samples: Int16Array): Uint8Array {
  if (littleEndian) return new Uint8Array(samples.buffer, samples.byteOffset, samples.byteLength);
  const bytes = new Uint8Array(samples.length * 2);
  const view = new DataView(bytes.buffer);
  samples.forEach((s, i) => view.setInt16(i * 2, s, true));
  return bytes;
}

export function saveAudioRecording(pageId: string, samples: Int16Array, recordedAt: number, recordingId: string): Promise<SavedRecording> {
  return trackWrite(
    invokeCommand<SavedRecording>("save_audio_recording", pcmBytes(samples), {
      headers: {
        "x-page-id": encodeURIComponent(pageId),
        "x-recorded-at": encodeURIComponent(String(Math.round(recordedAt))),
        "x-recording-id": encodeURIComponent(recordingId),
      },
    }),
  );
}

export function readVaultAudio(pageId: string, path: string): Promise<Uint8Array> {
  return invokeBytes("read_vault_audio", { pageId, path });
}

export async function transcribeAudio(jobId: string, pageId: string, blockId: string, language: TranscriptionLanguage): Promise<TranscriptionResult> {
  const result = await invokeCommand<TranscriptionResult>("transcribe_audio", { jobId, pageId, blockId, language });
  recordTranscription(result);
  return result;
}

export function downloadTranscriptionModel(jobId: string): Promise<unknown> {
  return invokeCommand("download_transcription_model", { jobId, consent: true });
}

export function transcriptionStatus(): Promise<ModelStatus> {
  return invokeCommand<ModelStatus>("transcription_status");
}

export function cancelTranscription(jobId: string): Promise<unknown> {
  return invokeCommand("cancel_transcription", { jobId });
}
