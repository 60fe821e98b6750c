"use client";

// Joins the audio area to the window: the page editor's audio seams, the
// native transcription notices, and the recorder in the header.
import { useEffect, useState } from "react";
import { type ContentAudioSeams, setContentAudioSeams } from "@/features/editor/document/audio-seams";
import { provideShellAction } from "@/features/shell/shell-actions";
import { listenAppEvent } from "@/lib/app-events";
import { currentAudioAnchor, onRecordingStored, resolveAudioAnchor, withAudioAnchor } from "./anchors";
import { RecorderControl } from "./recorder-control";
import { applyTranscriptions, isTranscriptionResult, loadWithTranscriptions, onTranscriptionsChanged, recordTranscription } from "./transcriptions";

export const TRANSCRIPTION_EVENT = "quorvane://transcription";

export const audioContentSeams: ContentAudioSeams = {
  currentAnchor: currentAudioAnchor,
  resolveAudioAnchor,
  resolveAttributes: (attributes) => withAudioAnchor(attributes, false),
  passBlocks: applyTranscriptions,
  loadBlocks: loadWithTranscriptions,
  subscribe: (listener) => {
    const stopStored = onRecordingStored(listener);
    const stopTranscribed = onTranscriptionsChanged(listener);
    return () => {
      stopStored();
      stopTranscribed();
    };
  },
};

/** Fills the editor's audio seams; the answer empties them again. */
export function installAudioSeams(): () => void {
  setContentAudioSeams(audioContentSeams);
  return () => setContentAudioSeams(null);
}

export function AudioHost() {
  // Filled while rendering, so that the editors' first loads (in effects) already pass through them.
  useState(() => installAudioSeams());
  useEffect(() => installAudioSeams(), []);
  useEffect(
    () =>
      listenAppEvent<unknown>(TRANSCRIPTION_EVENT, (payload) => {
        if (isTranscriptionResult(payload)) recordTranscription(payload);
      }),
    [],
  );
  useEffect(() => provideShellAction("RecorderControl", RecorderControl), []);
  return null;
}
