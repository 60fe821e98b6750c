// Native pen use for the window: while "ink.nativePen" is on, the tablet
// stream fills a track of pen contacts that pointer events are matched to.
import { useSyncExternalStore } from "react";
import { nativePen } from "@/lib/setting-appliers";
import { saveSetting, type SettingsRecord } from "@/lib/settings";
import { logPenButtonEvent, noteButtons, SIDE, SECOND, ERASER_BIT, isInContact } from "./buttons";
import { boundTrack, insertTrackPoint, type NativePenTrack, newTrack } from "./matching";
import { type StreamClock, subscribeTabletStream, type TabletSample, type TabletStreamState } from "./stream";

export type NativePenSession = {
  on: boolean;
  status: TabletStreamState | null;
  stopped: string | null;
  merged: number;
  unmatched: number;
  switches: number;
};

export const WATCHDOG_MS = 250;
export const STALL_LIMIT_MS = 2000;
// The end-to-end tests widen it: a starved test machine stalls far longer than a user's.
export const stallLimit = { ms: STALL_LIMIT_MS };

export const sessionTiming = {
  now: () => performance.now(),
  epoch: () => Date.now(),
  setInterval: (fn: () => void, ms: number): unknown => setInterval(fn, ms),
  clearInterval: (handle: unknown) => clearInterval(handle as ReturnType<typeof setInterval>),
};

let state: NativePenSession = { on: false, status: null, stopped: null, merged: 0, unmatched: 0, switches: 0 };
let track: NativePenTrack | null = null;
let subscription: { unsubscribe: () => void } | null = null;
let watchdog: { handle: unknown; last: number } | null = null;
let lastButtons: number | null = null;
let lastApplied: boolean | null = null;
let run = 0;
const listeners = new Set<() => void>();

function publish(change: Partial<NativePenSession>): void {
  state = { ...state, ...change };
  for (const fn of [...listeners]) fn();
}

export function nativePenSession(): NativePenSession {
  return state;
}

export function subscribeNativePenSession(fn: () => void): () => void {
  listeners.add(fn);
  return () => {
    listeners.delete(fn);
  };
}

export function useNativePenSession(): NativePenSession {
  return useSyncExternalStore(subscribeNativePenSession, nativePenSession, nativePenSession);
}

/** The track while native pen use is on, else null. */
export function nativeTrack(): NativePenTrack | null {
  return track;
}

export function countNative(kind: "merged" | "unmatched" | "switches"): void {
  if (!state.on) return;
  publish({ [kind]: state[kind] + 1 });
}

function takeSamples(samples: TabletSample[], clock: StreamClock): void {
  if (!track) return;
  const now = sessionTiming.now();
  track.seenAt = now;
  for (const s of samples) {
    track.near = s.kind === "proximityOut" ? null : s.tool;
    if (s.kind === "down") track.contacts += 1;
    const buttons = Number.isFinite(s.buttons) ? s.buttons : 0;
    const eraser = s.tool === "eraser" || (buttons & ERASER_BIT) !== 0;
    const pressure = typeof s.pressure === "number" && Number.isFinite(s.pressure) ? s.pressure : null;
    if ((s.kind === "down" || s.kind === "move") && isInContact(buttons) && pressure !== null && Number.isFinite(s.x) && Number.isFinite(s.y)) {
      const barrel = buttons & (SIDE | SECOND);
      insertTrackPoint(track, {
        time: clock.pageTime(s, now),
        x: s.x,
        y: s.y,
        pressure,
        tiltX: typeof s.tiltX === "number" && Number.isFinite(s.tiltX) ? s.tiltX : 0,
        tiltY: typeof s.tiltY === "number" && Number.isFinite(s.tiltY) ? s.tiltY : 0,
        eraser,
        contact: track.contacts,
        ...(barrel ? { barrel } : {}),
      });
    }
    noteButtons(buttons, -1, s.tool === "eraser");
    if (lastButtons !== null && buttons !== lastButtons)
      logPenButtonEvent({ at: sessionTiming.epoch(), source: "native", type: s.kind, buttons, button: -1, pointerType: s.tool });
    lastButtons = buttons;
  }
  boundTrack(track);
}

function stop(reason: string | null): void {
  run += 1;
  subscription?.unsubscribe();
  subscription = null;
  if (watchdog) sessionTiming.clearInterval(watchdog.handle);
  watchdog = null;
  track = null;
  lastButtons = null;
  publish({ on: false, stopped: reason });
}

function start(): void {
  stop(null);
  const own = ++run;
  track = newTrack();
  publish({ on: true, status: null, stopped: null, merged: 0, unmatched: 0, switches: 0 });
  const sub = subscribeTabletStream(takeSamples, (reason) => {
    if (own !== run) return;
    subscription = null;
    stop(reason);
  });
  subscription = sub;
  void sub.status.then((status) => {
    if (own === run) publish({ status });
  });
  const tick = { handle: null as unknown, last: sessionTiming.now() };
  tick.handle = sessionTiming.setInterval(() => {
    const now = sessionTiming.now();
    const excess = now - tick.last - WATCHDOG_MS;
    tick.last = now;
    if (own === run && excess > stallLimit.ms) stop(`interface blocked for ${Math.round(excess)} ms`);
  }, WATCHDOG_MS);
  watchdog = tick;
}

function restart(on: boolean): void {
  if (on) start();
  else if (state.on) stop(null);
  // The setting's own store follows what the window runs.
  nativePen.set(on);
}

export function applyNativePenSetting(settings: SettingsRecord): void {
  const on = settings["ink.nativePen"] === "true";
  if (on === lastApplied) return;
  lastApplied = on;
  if (on !== state.on) restart(on);
  else nativePen.set(on);
}

/** Turns native pen use on or off at once and saves it; the caller reports a failed save. */
export function setNativePen(on: boolean, persist: (key: string, value: string) => Promise<void> = saveSetting): Promise<void> {
  lastApplied = on;
  restart(on);
  return persist("ink.nativePen", on ? "true" : "false");
}

/** Ends the session and forgets everything (tests). */
export function resetNativePenSession(): void {
  stop(null);
  lastApplied = null;
  state = { on: false, status: null, stopped: null, merged: 0, unmatched: 0, switches: 0 };
}
