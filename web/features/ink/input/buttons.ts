// Pen buttons and the eraser end: what each one is set to do, which were
// ever used, and which end of the pen touches.
import { useSyncExternalStore } from "react";
import type { SettingsRecord } from "@/lib/settings";
import { matchNativeSample, type NativePenTrack, nativeFlowing } from "./matching";

export type ButtonAction = "eraser" | "lasso" | "none";
export type PenButtonMapping = { side: ButtonAction; second: ButtonAction };
export type PenEnd = "tip" | "eraser" | "pending";

export const TIP = 1;
export const SIDE = 2;
export const SECOND = 4;
export const ERASER_BIT = 32;
export const PENDING_END_MS = 100;

type PointerLike = { pointerType: string; buttons: number; button?: number; timeStamp: number; clientX: number; clientY: number };

function subscribers() {
  const set = new Set<() => void>();
  return {
    add(fn: () => void) {
      set.add(fn);
      return () => {
        set.delete(fn);
      };
    },
    tell() {
      for (const fn of [...set]) fn();
    },
  };
}

function action(value: string | undefined, fallback: ButtonAction): ButtonAction {
  return value === "eraser" || value === "lasso" || value === "none" ? value : fallback;
}

let mapping: PenButtonMapping = { side: "eraser", second: "none" };
const mappingSubscribers = subscribers();

export function penButtonMapping(): PenButtonMapping {
  return mapping;
}

export function applyPenButtonSettings(settings: SettingsRecord): void {
  const next: PenButtonMapping = { side: action(settings["ink.penButton"], "eraser"), second: action(settings["ink.penButton2"], "none") };
  if (next.side === mapping.side && next.second === mapping.second) return;
  mapping = next;
  mappingSubscribers.tell();
}

export const subscribePenButtons = mappingSubscribers.add;

export function isInContact(buttons: number): boolean {
  return (buttons & (TIP | ERASER_BIT)) !== 0;
}

export function isEraserEvent(event: Pick<PointerLike, "pointerType" | "buttons" | "button">): boolean {
  return event.pointerType === "pen" && ((event.buttons & ERASER_BIT) !== 0 || event.button === 5);
}

export function penButtonsHeld(event: PointerLike, track: NativePenTrack | null): number {
  if (event.pointerType === "touch") return 0;
  let held = event.buttons;
  if (track) {
    const m = matchNativeSample(track, event.timeStamp, event.clientX, event.clientY, track.skew, -1);
    if (m) held |= m.barrel;
  }
  return held & (SIDE | SECOND);
}

export function buttonAction(buttons: number, map: PenButtonMapping = mapping): ButtonAction {
  if (buttons & SIDE && map.side !== "none") return map.side;
  if (buttons & SECOND && map.second !== "none") return map.second;
  return "none";
}

export function penEnd(event: PointerLike, track: NativePenTrack | null, now: number, after: number): PenEnd {
  if (event.pointerType === "touch") return "tip";
  if (isEraserEvent(event)) return "eraser";
  if (!track) return "tip";
  const m = matchNativeSample(track, event.timeStamp, event.clientX, event.clientY, track.skew, after);
  if (m) return m.eraser ? "eraser" : "tip";
  if (track.near !== "eraser" || nativeFlowing(track, event.timeStamp)) return now - event.timeStamp <= PENDING_END_MS ? "pending" : "tip";
  return "eraser";
}

export type ButtonsSeen = { side: boolean; second: boolean; eraser: boolean };
let seen: ButtonsSeen = { side: false, second: false, eraser: false };
const seenSubscribers = subscribers();

export function noteButtons(buttons: number, button: number, eraserTool = false): void {
  const side = seen.side || (buttons & SIDE) !== 0 || button === 2 || eraserTool || (buttons & ERASER_BIT) !== 0 || button === 5;
  const second = seen.second || (buttons & SECOND) !== 0 || button === 1;
  const eraser = seen.eraser || eraserTool || (buttons & ERASER_BIT) !== 0 || button === 5;
  if (side === seen.side && second === seen.second && eraser === seen.eraser) return;
  seen = { side, second, eraser };
  seenSubscribers.tell();
}

export function buttonsSeen(): ButtonsSeen {
  return seen;
}

export function useButtonsSeen(): ButtonsSeen {
  return useSyncExternalStore(seenSubscribers.add, buttonsSeen, buttonsSeen);
}

// The pen test's log of button events, window-wide.
export type PenButtonEvent = { at: number; source: "webview" | "native"; type: string; buttons: number; button: number; pointerType: string };
const LOG_SIZE = 8;
let log: PenButtonEvent[] = [];
const logSubscribers = subscribers();

export function penButtonEventLog(): PenButtonEvent[] {
  return log;
}

export function logPenButtonEvent(entry: PenButtonEvent): void {
  log = [...log, entry].slice(-LOG_SIZE);
  logSubscribers.tell();
}

export function clearPenButtonEventLog(): void {
  log = [];
  logSubscribers.tell();
}

export function usePenButtonEventLog(): PenButtonEvent[] {
  return useSyncExternalStore(logSubscribers.add, penButtonEventLog, penButtonEventLog);
}

/** 6 reads "6 (2+4)"; a single bit or 0 is the number alone. */
export function buttonsText(buttons: number): string {
  const bits: number[] = [];
  for (let bit = 1; bit <= buttons && bit > 0; bit *= 2) if (buttons & bit) bits.push(bit);
  return bits.length > 1 ? `${buttons} (${bits.join("+")})` : String(buttons);
}

function two(n: number): string {
  return String(n).padStart(2, "0");
}

export function buttonLogLine(e: PenButtonEvent): string {
  const d = new Date(e.at);
  const time = `${two(d.getUTCHours())}:${two(d.getUTCMinutes())}:${two(d.getUTCSeconds())}.${String(d.getUTCMilliseconds()).padStart(3, "0")}`;
  return [time, e.source, e.type, "buttons", buttonsText(e.buttons), "button", String(e.button), e.pointerType].join(" ");
}

/** Back to the defaults (tests). */
export function resetPenButtons(): void {
  mapping = { side: "eraser", second: "none" };
  seen = { side: false, second: false, eraser: false };
  log = [];
}
