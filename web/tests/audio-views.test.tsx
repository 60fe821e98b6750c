import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetAudioAnchorsForTests } from "@/features/audio/anchors";
import { AudioBlockView } from "@/features/audio/audio-block";
import { AudioHost } from "@/features/audio/audio-host";
import { Recorder, setRecorderForTests } from "@/features/audio/recorder";
import { RecorderControl } from "@/features/audio/recorder-control";
import { TranscriptionPanel } from "@/features/audio/transcription-panel";
import { cachedTranscription, resetTranscriptionsForTests, type Transcript } from "@/features/audio/transcriptions";
import { shellActions } from "@/features/shell/shell-actions";
import { resetAppEventsForTests } from "@/lib/app-events";
import type { Feedback } from "@/lib/feedback/feedback";
import { pendingAudioSeek, requestAudioSeek } from "@/features/shell/palette";
import { i18n } from "@/lib/i18n";
import type { PageRecord } from "@/lib/pages";
import { installFakeShell } from "@/test-kit/fake-shell";
import { fakeWorld, seconds, until } from "@/test-kit/fake-audio";
import { type Mounted, mount, settle } from "./render";

const feedback = vi.hoisted(() => ({ notices: [] as [string, string | undefined][], reports: [] as [string, unknown][] }));

vi.mock("@/lib/feedback/feedback", async (original) => ({
  ...(await original<typeof import("@/lib/feedback/feedback")>()),
  useFeedback: (): Feedback => ({
    notify: (text, kind) => void feedback.notices.push([text, kind]),
    report: (action, error) => void feedback.reports.push([action, error]),
    confirm: async () => true,
    choose: async () => null,
  }),
}));

let view: Mounted | undefined;

beforeEach(() => {
  feedback.notices.length = 0;
  feedback.reports.length = 0;
});

afterEach(async () => {
  view?.unmount();
  view = undefined;
  document.body.innerHTML = "";
  setRecorderForTests(null);
  resetAudioAnchorsForTests();
  resetTranscriptionsForTests();
  await i18n.changeLanguage("en");
});

const q = <T extends Element = HTMLElement>(selector: string) => document.querySelector<T>(selector);
const click = (el: Element | null) => act(() => (el as HTMLElement).click());

function page(over: Partial<PageRecord> = {}): PageRecord {
  return { id: "p1", workspaceId: "w1", parentId: null, title: "Lecture", pageType: "markdown", icon: null, createdAt: 0, updatedAt: 0, isFavorite: false, ...over };
}

describe("RecorderControl", { timeout: 30_000 }, () => {
  function withRecorder(options?: Parameters<typeof fakeWorld>[0]) {
    const made = fakeWorld(options);
    setRecorderForTests(made.recorder);
    return made;
  }

  it.each([
    ["markdown", true],
    ["pdf", false],
    ["folder", false],
  ])("offers Record on a %s page: %s", (pageType, shown) => {
    withRecorder();
    view = mount(<RecorderControl page={page({ pageType })} />);
    const button = q("[data-recorder-record]");
    expect(!!button).toBe(shown);
    if (button) {
      expect(button.textContent).toBe("Record");
      expect(button.getAttribute("title")).toBe("Record audio into this page");
    }
  });

  it("shows starting, recording, paused and saving, with the elapsed time and the level", async () => {
    const { world, recorder } = withRecorder();
    view = mount(<RecorderControl page={page()} />);
    click(q("[data-recorder-record]"));
    const status = () => q("[data-recorder-status]")!;
    expect(status().dataset.recorderStatus).toBe("starting");
    expect(q("[data-recorder-spinner]")).not.toBeNull();
    expect(q<HTMLButtonElement>("[data-recorder-stop]")!.disabled).toBe(true);
    expect(q<HTMLButtonElement>("[data-recorder-pause]")!.disabled).toBe(true);

    const node = await until(() => world.node);
    await act(async () => node.send({ type: "started", frame: 0 }));
    await settle();
    expect(status().dataset.recorderStatus).toBe("recording");
    expect(status().textContent).toContain("Recording");
    expect(q("[data-recorder-dot]")!.className).toContain("animate-pulse");
    act(() => node.samples(0, seconds(61, 0.4)));
    expect(q("[data-recorder-elapsed]")!.textContent).toBe("1:01");
    const meter = q('[role="meter"]')!;
    expect(meter.getAttribute("aria-label")).toBe("Microphone level");
    expect(meter.getAttribute("aria-valuenow")).toBe("40");
    expect((meter.firstElementChild as HTMLElement).style.width).toBe("40%");
    expect(q("[data-recorder-page]")).toBeNull();

    click(q("[data-recorder-pause]"));
    expect(status().textContent).toContain("Paused");
    expect(meter.getAttribute("aria-valuenow")).toBe("0");
    click(q("[data-recorder-resume]"));
    expect(status().dataset.recorderStatus).toBe("recording");

    node.answerFlush = false;
    click(q("[data-recorder-stop]"));
    expect(status().textContent).toContain("Saving…");
    expect(q("[data-recorder-spinner]")).not.toBeNull();
    await act(async () => node.send({ type: "flushed", requestId: 1 }));
    await settle();
    expect(recorder.getSnapshot().status).toBe("idle");
    expect(q("[data-recorder-record]")).not.toBeNull();
  });

  it("names the recorded page when another page is shown, and opens it", async () => {
    const { world } = withRecorder();
    view = mount(<RecorderControl page={page()} />);
    click(q("[data-recorder-record]"));
    const node = await until(() => world.node);
    await act(async () => node.send({ type: "started", frame: 0 }));
    view.unmount();
    view = mount(<RecorderControl page={page({ id: "p2", title: "Other" })} />);
    const link = q("[data-recorder-page]")!;
    expect(link.textContent).toBe("Lecture");
    expect(link.getAttribute("title")).toBe("Open the page being recorded");
    click(link);
    expect(window.location.hash).toBe("#/w/w1/p/p1");
  });

  it.each([
    ["NotAllowedError", "Microphone access was refused. Allow Quorvane to use the microphone in your system privacy settings, then try again."],
    ["NotFoundError", "No usable microphone was found. Connect one, or close the app holding it, then try again."],
  ])("shows a refusal named %s as an error notice", async (name, text) => {
    withRecorder({ refuse: Object.assign(new Error("no"), { name }) });
    view = mount(<RecorderControl page={page()} />);
    click(q("[data-recorder-record]"));
    await settle();
    expect(feedback.notices).toEqual([[text, "error"]]);
    expect(feedback.reports).toEqual([]);
    expect(q("[data-recorder-record]")).not.toBeNull();
  });

  it("reports other start failures with their cause", async () => {
    const cause = Object.assign(new Error("device busy"), { name: "AbortError" });
    withRecorder({ refuse: cause });
    view = mount(<RecorderControl page={page()} />);
    click(q("[data-recorder-record]"));
    await settle();
    expect(feedback.reports).toEqual([["The recording could not start", cause]]);
  });

  it("reports a failed stop as kept, and Stop tries again", async () => {
    const { world } = withRecorder();
    view = mount(<RecorderControl page={page()} />);
    click(q("[data-recorder-record]"));
    const node = await until(() => world.node);
    await act(async () => node.send({ type: "started", frame: 0 }));
    act(() => node.samples(0, seconds(0.5)));
    const failure = new Error("disk full");
    world.saveAnswers.push(() => Promise.reject(failure));
    click(q("[data-recorder-stop]"));
    await settle();
    expect(feedback.reports).toEqual([["The recording could not be saved. It is kept: press Stop to try again", failure]]);
    expect(q("[data-recorder-status]")!.textContent).toContain("Paused");
    expect(q("[data-recorder-resume]")).toBeNull();
    expect(q<HTMLButtonElement>("[data-recorder-pause]")!.disabled).toBe(true);
    click(q("[data-recorder-stop]"));
    await settle();
    expect(world.saves.map((s) => s.recordingId)).toEqual(["rec-1", "rec-1"]);
    expect(q("[data-recorder-record]")).not.toBeNull();
  });
});

const TRANSCRIPT: Transcript = {
  version: 1,
  model: "small",
  modelSha256: "ab",
  language: "fr",
  segments: [
    { startMs: 0, endMs: 1000, text: " Bonjour à tous." },
    { startMs: 1000, endMs: 2000, text: "Aujourd’hui, les intégrales." },
  ],
};

const READY = { model: "small", modelSha256: "ab", modelBytes: 190, ready: true, job: null };
const NOT_READY = { ...READY, ready: false };

describe("TranscriptionPanel", { timeout: 30_000 }, () => {
  function statusCalls(shell: ReturnType<typeof installFakeShell>) {
    return shell.callsOf("transcription_status").length;
  }

  it("shows the stored transcript and asks nothing when not editable", async () => {
    const shell = installFakeShell();
    view = mount(<TranscriptionPanel pageId="p1" blockId="a1" transcript={TRANSCRIPT} editable={false} />);
    await settle();
    expect(q("[data-transcription]")!.textContent).toBe("Bonjour à tous. Aujourd’hui, les intégrales.");
    expect(statusCalls(shell)).toBe(0);
    expect(q("[data-model-state]")).toBeNull();
  });

  it("polls every 500 ms, skipping a poll while one is answering", async () => {
    vi.useFakeTimers();
    const shell = installFakeShell();
    const answers: ((v: unknown) => void)[] = [];
    shell.handle("transcription_status", () => new Promise((r) => answers.push(r)));
    view = mount(<TranscriptionPanel pageId="p1" blockId="a1" transcript={null} editable />);
    expect(statusCalls(shell)).toBe(1);
    expect(q("[data-model-state]")!.textContent).toBe("Whisper small-q5_1: not downloaded");
    await act(() => vi.advanceTimersByTimeAsync(1500));
    expect(statusCalls(shell)).toBe(1);
    await act(async () => answers[0](READY));
    expect(q("[data-model-state]")!.textContent).toBe("Whisper small-q5_1: ready (local CPU)");
    await act(() => vi.advanceTimersByTimeAsync(500));
    expect(statusCalls(shell)).toBe(2);
    view.unmount();
    view = undefined;
    await act(async () => answers[1](READY));
    await vi.advanceTimersByTimeAsync(2000);
    expect(statusCalls(shell)).toBe(2);
  });

  it("shows a failed poll's error text", async () => {
    const shell = installFakeShell();
    shell.handle("transcription_status", () => Promise.reject(new Error("status unavailable")));
    view = mount(<TranscriptionPanel pageId="p1" blockId="a1" transcript={null} editable />);
    await settle();
    expect(q("[data-status-error]")!.textContent).toBe("status unavailable");
  });

  it.each([
    ["download", "Downloading 42%"],
    ["transcribe", "Transcribing 42%"],
  ])("a %s job shows its progress; Cancel is sent once and says so", async (phase, text) => {
    const shell = installFakeShell();
    shell.handle("transcription_status", () => ({ ...READY, job: { id: "job-1", phase, progress: 42 } }));
    let cancel: (v: unknown) => void = () => {};
    shell.handle("cancel_transcription", () => new Promise((r) => (cancel = r)));
    view = mount(<TranscriptionPanel pageId="p1" blockId="a1" transcript={null} editable />);
    await settle();
    const job = q(`[data-transcription-job="${phase}"]`)!;
    expect(job.textContent).toContain(text);
    const bar = job.querySelector('[role="progressbar"]')!;
    expect(bar.getAttribute("aria-valuenow")).toBe("42");
    expect(bar.getAttribute("aria-label")).toBe("Transcription progress");
    const button = q<HTMLButtonElement>("[data-transcription-cancel]")!;
    expect(button.textContent).toBe("Cancel");
    click(button);
    expect(button.disabled).toBe(true);
    await act(async () => cancel(null));
    expect(q("[data-cancel-requested]")!.textContent).toBe("Cancellation requested. Waiting for the current engine step.");
    expect(q<HTMLButtonElement>("[data-transcription-cancel]")!.disabled).toBe(true);
    expect(shell.callsOf("cancel_transcription").map((c) => c.args)).toEqual([{ jobId: "job-1" }]);
  });

  it("a failed cancel shows its error and enables Cancel again", async () => {
    const shell = installFakeShell();
    shell.handle("transcription_status", () => ({ ...READY, job: { id: "job-1", phase: "transcribe", progress: 5 } }));
    shell.handle("cancel_transcription", () => Promise.reject(new Error("no such job")));
    view = mount(<TranscriptionPanel pageId="p1" blockId="a1" transcript={null} editable />);
    await settle();
    click(q("[data-transcription-cancel]"));
    await settle();
    expect(q("[data-transcription-job]")!.textContent).toContain("no such job");
    expect(q<HTMLButtonElement>("[data-transcription-cancel]")!.disabled).toBe(false);
  });

  it("gates Download model on a known status and the ticked consent box", async () => {
    const shell = installFakeShell();
    let status: (v: unknown) => void = () => {};
    shell.handle("transcription_status", () => new Promise((r) => (status = r)));
    shell.handle("download_transcription_model", () => null);
    view = mount(<TranscriptionPanel pageId="p1" blockId="a1" transcript={null} editable />);
    const download = () => q<HTMLButtonElement>("[data-model-download]")!;
    const consent = q<HTMLInputElement>("[data-model-consent]")!;
    expect(consent.parentElement!.textContent).toBe("Download the model from Hugging Face (190 MB). Audio stays on this computer.");
    expect(download().textContent).toBe("Download model");
    click(consent);
    expect(download().disabled).toBe(true);
    await act(async () => status(NOT_READY));
    expect(download().disabled).toBe(false);
    click(consent);
    expect(download().disabled).toBe(true);
    click(consent);
    const before = statusCalls(shell);
    click(download());
    await settle();
    const [call] = shell.callsOf("download_transcription_model");
    expect(call.args).toEqual({ jobId: expect.stringMatching(/^[0-9a-f-]{36}$/), consent: true });
    expect(statusCalls(shell)).toBeGreaterThan(before);
  });

  it("transcribes in the chosen language, French by default, and shows a failure as an alert", async () => {
    const shell = installFakeShell();
    shell.handle("transcription_status", () => READY);
    const results: (() => unknown)[] = [
      () => Promise.reject(new Error("the model is missing")),
      () => ({ pageId: "p1", blockId: "a1", url: "blobs/a.wav", transcription: TRANSCRIPT }),
    ];
    shell.handle("transcribe_audio", () => results.shift()!());
    view = mount(<TranscriptionPanel pageId="p1" blockId="a1" transcript={null} editable />);
    await settle();
    const language = q<HTMLSelectElement>("[data-transcription-language]")!;
    expect(language.value).toBe("fr");
    expect([...language.options].map((o) => o.textContent)).toEqual(["French", "English"]);
    click(q("[data-transcription-start]"));
    await settle();
    expect(q('[role="alert"]')!.textContent).toBe("the model is missing");
    act(() => {
      language.value = "en";
      language.dispatchEvent(new Event("change", { bubbles: true }));
    });
    click(q("[data-transcription-start]"));
    await settle();
    expect(q('[role="alert"]')).toBeNull();
    const calls = shell.callsOf("transcribe_audio").map((c) => c.args as Record<string, unknown>);
    expect(calls.map((a) => [a.pageId, a.blockId, a.language])).toEqual([
      ["p1", "a1", "fr"],
      ["p1", "a1", "en"],
    ]);
    expect(calls[0].jobId).not.toBe(calls[1].jobId);
    expect(cachedTranscription("a1")?.transcription).toEqual(TRANSCRIPT);
  });

  it("speaks French", async () => {
    const shell = installFakeShell();
    shell.handle("transcription_status", () => NOT_READY);
    await i18n.changeLanguage("fr");
    view = mount(<TranscriptionPanel pageId="p1" blockId="a1" transcript={null} editable />);
    await settle();
    expect(q("[data-model-state]")!.textContent).toBe("Whisper small-q5_1\u00a0: non téléchargé");
    expect(q("[data-model-download]")!.textContent).toBe("Télécharger le modèle");
  });
});

describe("AudioBlockView", { timeout: 30_000 }, () => {
  beforeEach(() => {
    URL.createObjectURL = vi.fn(() => "blob:recording");
    URL.revokeObjectURL = vi.fn();
  });

  function props(over: Partial<Parameters<typeof AudioBlockView>[0]> = {}) {
    return { pageId: "p1", blockId: "a1", transcript: null, url: "blobs/a.wav", durationMs: 90_000, recordedAt: null, editable: true, onDelete: () => {}, ...over };
  }

  it("says the recording is missing when it cannot be read, and keeps Delete", async () => {
    const shell = installFakeShell();
    shell.handle("read_vault_audio", () => Promise.reject(new Error("gone")));
    shell.handle("transcription_status", () => READY);
    const onDelete = vi.fn();
    view = mount(<AudioBlockView {...props({ onDelete })} />);
    await settle();
    expect(q("[data-audio-missing]")!.textContent).toBe("This recording is missing from the vault.");
    expect(q("[data-audio-play]")).toBeNull();
    expect(q("[data-model-state]")).toBeNull();
    click(q("[data-audio-delete]"));
    expect(onDelete).toHaveBeenCalledTimes(1);
  });

  it("plays from memory, shows position and duration, and takes a pending seek once the metadata is known", async () => {
    const shell = installFakeShell();
    shell.handle("read_vault_audio", () => new Uint8Array([82, 73, 70, 70]));
    shell.handle("transcription_status", () => READY);
    const scrolled = vi.fn();
    Element.prototype.scrollIntoView = scrolled;
    requestAudioSeek({ pageId: "p1", audioBlockId: "a1", offsetMs: 75_500 });
    view = mount(<AudioBlockView {...props({ recordedAt: 1_700_000_000_000 })} />);
    await settle();
    expect(shell.callsOf("read_vault_audio").map((c) => c.args)).toEqual([{ pageId: "p1", path: "blobs/a.wav" }]);
    const audio = q<HTMLAudioElement>("audio")!;
    expect(audio.getAttribute("src")).toBe("blob:recording");
    expect(q<HTMLButtonElement>("[data-audio-play]")!.disabled).toBe(true);
    expect(q("[data-audio-time]")!.textContent).toBe("0:00 / 1:30");
    expect(q("[data-recorded-at]")!.textContent).toMatch(/^Recorded /);
    expect([...q<HTMLSelectElement>("[data-audio-rate]")!.options].map((o) => o.textContent)).toEqual(["0.75×", "1×", "1.25×", "1.5×", "2×"]);

    act(() => audio.dispatchEvent(new Event("loadedmetadata")));
    expect(q<HTMLButtonElement>("[data-audio-play]")!.disabled).toBe(false);
    expect(audio.currentTime).toBe(75.5);
    expect(q("[data-audio-time]")!.textContent).toBe("1:15 / 1:30");
    expect(scrolled).toHaveBeenCalledWith({ block: "center" });
    expect(pendingAudioSeek()).toBeNull();

    view.unmount();
    view = undefined;
    expect(URL.revokeObjectURL).toHaveBeenCalledWith("blob:recording");
  });

  it("a refused play shows as paused", async () => {
    const shell = installFakeShell();
    shell.handle("read_vault_audio", () => new Uint8Array([1, 2]));
    shell.handle("transcription_status", () => READY);
    view = mount(<AudioBlockView {...props()} />);
    await settle();
    const audio = q<HTMLAudioElement>("audio")!;
    audio.play = () => Promise.reject(new Error("not allowed"));
    act(() => audio.dispatchEvent(new Event("loadedmetadata")));
    click(q("[data-audio-play]"));
    await settle();
    expect(q("[data-audio-play]")!.getAttribute("aria-label")).toBe("Play");
  });
});

describe("AudioHost", () => {
  it("offers the recorder to the shell and feeds native transcription notices to the cache", async () => {
    resetAppEventsForTests();
    const shell = installFakeShell();
    view = mount(<AudioHost />);
    expect(shellActions().RecorderControl).toBe(RecorderControl);
    shell.emitNative("quorvane://transcription", { pageId: "p1", blockId: "a1", url: "blobs/a.wav", transcription: TRANSCRIPT });
    shell.emitNative("quorvane://transcription", { blockId: "a2" });
    await settle();
    expect(cachedTranscription("a1")?.url).toBe("blobs/a.wav");
    expect(cachedTranscription("a2")).toBeNull();
    view.unmount();
    view = undefined;
    expect(shellActions().RecorderControl).toBeUndefined();
    resetAppEventsForTests();
  });
});
