// What the pen test reads from pointer and native samples: the running
// summary, the verdict and the plain-text report.
import { buttonLogLine, type PenButtonEvent } from "../input/buttons";
import type { NativePenSession } from "../input/native-session";

export type PointerSample = {
  kind: "down" | "move" | "up" | "cancel" | "leave";
  pointerType: string;
  pressure: number;
  tiltX: number;
  tiltY: number;
  twist: number;
  width: number;
  height: number;
  buttons: number;
  button: number;
  timeStamp: number;
  coalesced: number;
  tool?: string;
};

export type PointerStats = {
  last: PointerSample | null;
  pointerTypes: string[];
  contactSamples: number;
  pressureMin: number | null;
  pressureMax: number | null;
  pressures: number[];
  tiltSeen: boolean;
  twistSeen: boolean;
  buttonsSeen: number;
  barrelSeen: boolean;
  eraserSeen: boolean;
  hoverSeen: boolean;
  hovering: boolean;
  recent: number[];
};

export type PointerVerdict = "none" | "recognised" | "flat" | "touch" | "mouse";

export function emptyStats(): PointerStats {
  return {
    last: null,
    pointerTypes: [],
    contactSamples: 0,
    pressureMin: null,
    pressureMax: null,
    pressures: [],
    tiltSeen: false,
    twistSeen: false,
    buttonsSeen: 0,
    barrelSeen: false,
    eraserSeen: false,
    hoverSeen: false,
    hovering: false,
    recent: [],
  };
}

function num(value: unknown, fallback: number): number {
  return typeof value === "number" && Number.isFinite(value) ? value : fallback;
}

type EventLike = {
  pointerType?: string;
  pressure?: number;
  tiltX?: number;
  tiltY?: number;
  twist?: number;
  width?: number;
  height?: number;
  buttons?: number;
  button?: number;
  timeStamp?: number;
  getCoalescedEvents?: () => unknown[];
};

/** A sample of a web view event; absent values take fixed defaults. */
export function sampleOf(kind: PointerSample["kind"], e: EventLike): PointerSample {
  let coalesced = 1;
  try {
    coalesced = Math.max(1, typeof e.getCoalescedEvents === "function" ? (e.getCoalescedEvents()?.length ?? 0) : 1);
  } catch {
    coalesced = 1;
  }
  return {
    kind,
    pointerType: e.pointerType || "mouse",
    pressure: num(e.pressure, 0),
    tiltX: num(e.tiltX, 0),
    tiltY: num(e.tiltY, 0),
    twist: num(e.twist, 0),
    width: num(e.width, 1),
    height: num(e.height, 1),
    buttons: num(e.buttons, 0),
    button: num(e.button, -1),
    timeStamp: num(e.timeStamp, 0),
    coalesced,
  };
}

function contact(s: PointerSample): boolean {
  return (s.buttons & 33) !== 0;
}

export function foldPointerSample(stats: PointerStats, s: PointerSample): PointerStats {
  const next: PointerStats = { ...stats, pointerTypes: stats.pointerTypes.includes(s.pointerType) ? stats.pointerTypes : [...stats.pointerTypes, s.pointerType] };
  const touching = (s.kind === "down" || s.kind === "move") && contact(s);
  if (touching) {
    next.contactSamples += 1;
    next.pressureMin = next.pressureMin === null ? s.pressure : Math.min(next.pressureMin, s.pressure);
    next.pressureMax = next.pressureMax === null ? s.pressure : Math.max(next.pressureMax, s.pressure);
    const rounded = Math.round(s.pressure * 100) / 100;
    if (!next.pressures.some((p) => Math.abs(p - rounded) < 0.005)) next.pressures = [...next.pressures, rounded].sort((a, b) => a - b);
    next.last = s;
  } else if (!next.last && s.kind === "move") {
    next.last = s;
  }
  if (s.tiltX !== 0 || s.tiltY !== 0) next.tiltSeen = true;
  if (s.twist !== 0) next.twistSeen = true;
  next.buttonsSeen |= s.buttons;
  if (s.pointerType === "pen" && ((s.buttons & 6) !== 0 || s.button === 1 || s.button === 2)) next.barrelSeen = true;
  if (s.tool === "eraser" || (s.buttons & 32) !== 0 || s.button === 5) next.eraserSeen = true;
  const hover = s.pointerType === "pen" && s.kind === "move" && !contact(s);
  if (hover) next.hoverSeen = true;
  next.hovering = hover;
  const recent = [...stats.recent];
  for (let i = 0; i < s.coalesced; i++) recent.push(s.timeStamp);
  next.recent = recent.filter((t) => t >= s.timeStamp - 1000 && t <= s.timeStamp);
  return next;
}

export function pointerVerdict(stats: PointerStats): PointerVerdict {
  if (stats.contactSamples === 0) return "none";
  if (stats.pointerTypes.includes("pen")) return stats.pressures.length >= 3 ? "recognised" : "flat";
  return stats.pointerTypes.includes("touch") ? "touch" : "mouse";
}

export type Platform = "linux" | "mac" | "other";

export function platformOf(userAgent: string): Platform {
  if (/Android/.test(userAgent)) return "other";
  if (/Linux/.test(userAgent)) return "linux";
  if (/Macintosh|Mac OS X/.test(userAgent)) return "mac";
  return "other";
}

export type StrokeSpeedSummary = { samples: number; min: number; median: number; max: number };

/** The point-to-point speeds (px/ms) of a pad stroke, without the first. */
export function speedSummary(speeds: readonly number[]): StrokeSpeedSummary | null {
  const list = speeds.slice(1);
  if (list.length === 0) return null;
  const sorted = [...list].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  const median = sorted.length % 2 === 0 ? (sorted[mid - 1] + sorted[mid]) / 2 : sorted[mid];
  return { samples: list.length + 1, min: sorted[0], median, max: sorted[sorted.length - 1] };
}

function two(value: number | null | undefined): string {
  return typeof value === "number" && Number.isFinite(value) ? value.toFixed(2) : "-";
}

const yes = (b: boolean) => (b ? "yes" : "no");

export type ReportInput = {
  version: string;
  userAgent: string;
  stats: PointerStats;
  nativeShown: boolean;
  session: NativePenSession;
  log: readonly PenButtonEvent[];
  speeds: readonly StrokeSpeedSummary[];
};

export function nativeLine(session: NativePenSession): string {
  if (session.on && !session.status) return "native: starting";
  if (!session.on) return `native: unavailable (${session.stopped ?? "not turned on"})`;
  const status = session.status!;
  if (status.state === "unavailable") return `native: unavailable (${status.reason})`;
  const tablets = status.tablets.length > 0 ? status.tablets.join(", ") : "none";
  return `native: active (${status.backend}; tablets: ${tablets}${status.fake ? "; synthetic" : ""})`;
}

export function buildPenTestReport(r: ReportInput): string {
  const s = r.stats;
  const L = s.last;
  const verdict = pointerVerdict(s);
  const active = r.session.on && r.session.status?.state === "active";
  const lines = [
    `Quorvane ${r.version || "unknown"}`,
    `system: ${r.userAgent || "unknown"}`,
    `pointer types: ${s.pointerTypes.length ? s.pointerTypes.join(", ") : "none"}`,
    `pressure: min ${two(s.pressureMin)} · max ${two(s.pressureMax)} · distinct ${s.pressures.length}${s.pressures.length <= 1 ? " (fixed)" : ""}`,
    `tilt: ${yes(s.tiltSeen)}${L ? ` (last ${two(L.tiltX)}/${two(L.tiltY)})` : ""} · twist: ${yes(s.twistSeen)}`,
    `buttons seen: ${s.buttonsSeen} · barrel: ${s.barrelSeen ? "yes" : s.eraserSeen ? "yes (announced as eraser)" : "no"} · eraser: ${yes(s.eraserSeen)} · hover: ${yes(s.hoverSeen)}`,
    `contact: ${L ? `${two(L.width)}×${two(L.height)}` : "-"} · samples ${s.recent.length}/s (coalesced ×${L ? L.coalesced : 0}) · source ${r.nativeShown ? "native" : "WebView"}`,
    nativeLine(r.session),
  ];
  const summary: Record<PointerVerdict, string> = {
    none: "nothing drawn yet",
    recognised: "pen recognised, pressure works",
    flat: "pen recognised, pressure fixed",
    mouse: "pen reported as mouse: no pressure, tilt or eraser",
    touch: "touch only",
  };
  let verdictLine = `verdict: ${summary[verdict]}`;
  if (verdict === "mouse") {
    const platform = platformOf(r.userAgent);
    const cause = active
      ? "WebKitGTK limitation, and no native tablet event received"
      : platform === "linux"
        ? "WebKitGTK limitation (Linux), native pen support planned"
        : platform === "mac"
          ? "WKWebView limitation (macOS), native pen support planned"
          : "webview limitation (WebKitGTK on Linux, WKWebView on macOS), native pen support planned";
    verdictLine += ` (${cause})`;
  }
  lines.push(verdictLine);
  if (r.session.on) lines.push(`ink: ${r.session.merged} native · ${r.session.unmatched} without · ${r.session.switches} tool switches merged`);
  for (const e of r.log) lines.push(`button event: ${buttonLogLine(e)}`);
  r.speeds.forEach((sp, i) => {
    const three = [sp.min, sp.median, sp.max];
    lines.push(
      `ink: stroke ${i + 1} speed min / median / max ${three.map((v) => v.toFixed(3)).join(" / ")} units/ms (${three.map((v) => Math.round(v * 1000)).join(" / ")} px/s at zoom 1), ${sp.samples} samples`,
    );
  });
  return lines.join("\n");
}
