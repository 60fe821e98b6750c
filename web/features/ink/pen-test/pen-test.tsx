"use client";

// The pen test: a pad to draw on and a readout of what the system delivers
// for the last contact, with a verdict, the button log and a text report.
import { CheckCircle2, Info, TriangleAlert } from "lucide-react";
import { type ReactNode, useCallback, useEffect, useRef, useState } from "react";
import { Badge } from "@/components/ui/basic";
import { Button } from "@/components/ui/button";
import { Switch } from "@/components/ui/controls";
import { useFeedback } from "@/lib/feedback/feedback";
import { t } from "@/lib/i18n";
import { saveSetting } from "@/lib/settings";
import { isInsideShell, shellInvoke } from "@/lib/shell-bridge";
import { buttonLogLine, buttonsText, clearPenButtonEventLog, logPenButtonEvent, noteButtons, penButtonEventLog, usePenButtonEventLog } from "../input/buttons";
import { setNativePen, useNativePenSession, type NativePenSession } from "../input/native-session";
import { subscribeTabletStream, type TabletSample } from "../input/stream";
import { speedFactor } from "../outline";
import { WIDTH_PRESETS } from "../pens";
import { pressureReference, readPressurePeaks, resetPressurePeaks, strokeSpeeds } from "../pressure";
import {
  buildPenTestReport,
  emptyStats,
  foldPointerSample,
  platformOf,
  type PointerSample,
  type PointerStats,
  pointerVerdict,
  sampleOf,
  speedSummary,
  type StrokeSpeedSummary,
} from "./stats";

const NATIVE_FOLD_MS = 1000 / 30;

function nativeKind(kind: string): PointerSample["kind"] {
  if (kind === "down") return "down";
  if (kind === "up") return "up";
  if (kind === "proximityOut") return "leave";
  return "move";
}

/** A native sample as the readout folds it. */
export function nativePointerSample(s: TabletSample, time: number): PointerSample {
  const contact = (s.buttons & 33) !== 0;
  const pressure = typeof s.pressure === "number" && Number.isFinite(s.pressure) ? s.pressure : contact ? 0.5 : 0;
  const kind = nativeKind(s.kind);
  const round = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? Math.round(v) : 0);
  return {
    kind,
    pointerType: "pen",
    pressure,
    tiltX: round(s.tiltX),
    tiltY: round(s.tiltY),
    twist: round(s.twist),
    width: 1,
    height: 1,
    buttons: Number.isFinite(s.buttons) ? s.buttons : 0,
    button: kind === "down" || kind === "up" ? (s.tool === "eraser" ? 5 : 0) : -1,
    timeStamp: time,
    coalesced: 1,
    tool: s.tool,
  };
}

export function sourceText(nativeShown: boolean, verdict: string, session: NativePenSession): string {
  const status = session.status;
  if (nativeShown) {
    const backend = session.on && status?.state === "active" ? status.backend : "GDK";
    return status?.state === "active" && status.fake
      ? t("ink:penTest.values.sourceNativeSynthetic", { backend })
      : t("ink:penTest.values.sourceNative", { backend });
  }
  if (verdict !== "mouse") return t("ink:penTest.values.sourceWebView");
  if (!session.on) return t("ink:penTest.values.sourceOff");
  return status?.state === "active" ? t("ink:penTest.values.sourceListening") : t("ink:penTest.values.sourceNotYet");
}

export function NativePenToggle({ persist = saveSetting }: { persist?: (key: string, value: string) => Promise<void> }) {
  const session = useNativePenSession();
  const feedback = useFeedback();
  let status: ReactNode;
  if (session.stopped) {
    status = (
      <p role="alert" data-native-status="stopped" className="text-xs text-amber-600 dark:text-amber-400">
        {t("ink:penTest.native.stopped", { reason: session.stopped })}
      </p>
    );
  } else if (session.on && session.status?.state === "unavailable") {
    const reason = session.status.reason;
    status = (
      <p data-native-status="unavailable" className="text-xs text-muted-foreground">
        {reason === "disabled" ? t("ink:penTest.native.disabled") : t("ink:penTest.native.unavailable", { reason })}
      </p>
    );
  } else {
    status = (
      <p data-native-status="hint" className="text-xs text-muted-foreground">
        {t("ink:penTest.native.hint")}
      </p>
    );
  }
  return (
    <div data-native-pen-toggle="" className="flex items-start justify-between gap-3">
      <div className="flex flex-col gap-1">
        <span className="text-sm font-medium">{t("ink:penTest.native.label")}</span>
        {status}
      </div>
      <Switch
        checked={session.on}
        aria-label={t("ink:penTest.native.label")}
        onCheckedChange={(on: boolean) => {
          setNativePen(on, persist).catch((failure) => feedback.report(t("ink:penTest.native.saveFailed"), failure));
        }}
      />
    </div>
  );
}

type Raw = { buttons: number; button: number; type: string } | null;

function useAppVersion(): string {
  const [version, setVersion] = useState("unknown");
  useEffect(() => {
    if (!isInsideShell()) return;
    let live = true;
    shellInvoke<string>("plugin:app|version").then(
      (v) => live && setVersion(String(v)),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);
  return version;
}

async function copyText(text: string): Promise<void> {
  try {
    if (navigator.clipboard?.writeText) {
      await navigator.clipboard.writeText(text);
      return;
    }
  } catch {
    /* the older way below */
  }
  const area = document.createElement("textarea");
  area.value = text;
  area.setAttribute("readonly", "");
  area.style.position = "fixed";
  area.style.opacity = "0";
  document.body.appendChild(area);
  area.select();
  const ok = document.execCommand("copy");
  area.remove();
  if (!ok) throw new Error("the clipboard refused the report");
}

export function PenTest({ layout, actions }: { layout: "dialog" | "section"; actions?: ReactNode }) {
  const feedback = useFeedback();
  const session = useNativePenSession();
  const log = usePenButtonEventLog();
  const version = useAppVersion();
  const pad = useRef<HTMLDivElement>(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  const [webStats, setWebStats] = useState<PointerStats>(emptyStats);
  const [nativeStats, setNativeStats] = useState<PointerStats>(emptyStats);
  const [rawPointer, setRawPointer] = useState<Raw>(null);
  const [rawNative, setRawNative] = useState<{ buttons: number; tool: string } | null>(null);
  const [hover, setHover] = useState<{ x: number; y: number } | null>(null);
  const [speed, setSpeed] = useState<number | null>(null);
  const [summaries, setSummaries] = useState<StrokeSpeedSummary[]>([]);
  const [peaks, setPeaks] = useState(() => readPressurePeaks());
  const stroke = useRef<{ last: { x: number; y: number } | null; points: number[]; start: number }>({ last: null, points: [], start: 0 });
  const nativeCounted = useRef(false);

  // The pen button log, for every pointer but touch, while the test is shown.
  useEffect(() => {
    const lastButtons = new Map<number, number>();
    const onEvent = (e: Event) => {
      const p = e as PointerEvent;
      const pointerType = "pointerType" in p && p.pointerType ? p.pointerType : "mouse";
      if (pointerType === "touch") return;
      const id = "pointerId" in p ? p.pointerId : -1;
      if (e.type === "pointermove") {
        if (lastButtons.get(id) === p.buttons) return;
        lastButtons.set(id, p.buttons);
      } else if (e.type.startsWith("pointer")) lastButtons.set(id, p.buttons);
      logPenButtonEvent({ at: Date.now(), source: "webview", type: e.type, buttons: p.buttons ?? 0, button: e.type === "pointermove" ? -1 : (p.button ?? -1), pointerType });
    };
    const types = ["pointerdown", "pointerup", "pointermove", "mousedown", "auxclick", "contextmenu"];
    for (const type of types) window.addEventListener(type, onEvent, { capture: true, passive: true });
    return () => {
      for (const type of types) window.removeEventListener(type, onEvent, { capture: true });
    };
  }, []);

  // Native samples, folded in batches about 30 times a second.
  useEffect(() => {
    if (!session.on) return;
    let pending: PointerSample[] = [];
    let newest: TabletSample | null = null;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const flush = () => {
      timer = null;
      const batch = pending;
      pending = [];
      const last = newest;
      if (batch.length > 0) {
        nativeCounted.current = true;
        setNativeStats((stats) => batch.reduce(foldPointerSample, stats));
      }
      if (last) {
        setRawNative({ buttons: last.buttons, tool: last.tool });
        const box = pad.current?.getBoundingClientRect();
        const inside = !!box && last.x >= box.left && last.x <= box.right && last.y >= box.top && last.y <= box.bottom;
        if ((last.buttons & 33) === 0 && last.kind !== "proximityOut" && inside && box) setHover({ x: last.x - box.left, y: last.y - box.top });
        else setHover(null);
      }
    };
    const sub = subscribeTabletStream(
      (samples, clock) => {
        const now = performance.now();
        for (const s of samples) pending.push(nativePointerSample(s, clock.pageTime(s, now)));
        newest = samples[samples.length - 1] ?? newest;
        if (timer === null) timer = setTimeout(flush, NATIVE_FOLD_MS);
      },
      () => {},
    );
    return () => {
      if (timer !== null) clearTimeout(timer);
      sub.unsubscribe();
    };
  }, [session.on]);

  const record = useCallback((kind: PointerSample["kind"], e: React.PointerEvent) => {
    const native = e.nativeEvent;
    const sample = sampleOf(kind, native as unknown as Parameters<typeof sampleOf>[1]);
    setWebStats((stats) => foldPointerSample(stats, sample));
    setRawPointer({ buttons: sample.buttons, button: sample.button, type: sample.pointerType });
    if (sample.pointerType !== "touch") noteButtons(sample.buttons, kind === "down" ? sample.button : -1);
  }, []);

  const context = useCallback(() => {
    const c = canvas.current;
    const box = pad.current?.getBoundingClientRect();
    if (!c || !box) return null;
    const ratio = window.devicePixelRatio || 1;
    const w = Math.max(1, Math.round(box.width * ratio));
    const h = Math.max(1, Math.round(box.height * ratio));
    if (c.width !== w) c.width = w;
    if (c.height !== h) c.height = h;
    const g = c.getContext("2d");
    if (!g) return null;
    g.setTransform(ratio, 0, 0, ratio, 0, 0);
    return { g, box };
  }, []);

  const drawTo = useCallback(
    (e: { clientX: number; clientY: number; pressure?: number; pointerType: string; timeStamp: number }) => {
      const c = context();
      const s = stroke.current;
      if (!c) return;
      const x = e.clientX - c.box.left;
      const y = e.clientY - c.box.top;
      const pressure = typeof e.pressure === "number" && Number.isFinite(e.pressure) ? e.pressure : 0;
      const from = s.last ?? { x, y };
      c.g.strokeStyle = getComputedStyle(pad.current!).color;
      c.g.lineCap = "round";
      c.g.lineWidth = e.pointerType === "mouse" ? 2 : 1 + 7 * pressure;
      c.g.beginPath();
      c.g.moveTo(from.x, from.y);
      c.g.lineTo(x, y);
      c.g.stroke();
      s.last = { x, y };
      s.points.push(x, y, pressure, 0, e.timeStamp - s.start);
      if (s.points.length > 5) {
        const speeds = strokeSpeeds(s.points);
        setSpeed(speeds[speeds.length - 1]);
      }
    },
    [context],
  );

  const endStroke = useCallback(() => {
    const s = stroke.current;
    s.last = null;
    const summary = speedSummary(strokeSpeeds(s.points));
    if (summary) setSummaries((list) => [...list, summary].slice(-20));
    s.points = [];
  }, []);

  const clear = () => {
    const c = context();
    if (c) c.g.clearRect(0, 0, c.box.width, c.box.height);
    stroke.current = { last: null, points: [], start: 0 };
    setSpeed(null);
    setSummaries([]);
    setWebStats(emptyStats());
    setNativeStats(emptyStats());
    nativeCounted.current = false;
    setHover(null);
    clearPenButtonEventLog();
    setRawPointer(null);
    setRawNative(null);
  };

  const nativeShown = nativeStats.pointerTypes.length > 0;
  const S = nativeShown ? nativeStats : webStats;
  const L = S.last;
  const verdict = pointerVerdict(S);
  const mouse = L?.pointerType === "mouse";
  const activeNative = session.on && session.status?.state === "active";
  const dash = "—";
  const reference = pressureReference(peaks);

  const rows: [string, ReactNode][] = [
    ["pointerType", L ? <Badge variant={L.pointerType === "pen" ? "default" : "outline"}>{L.pointerType}</Badge> : dash],
    [
      "pressure",
      L ? (
        <span className="flex items-center gap-2">
          {L.pressure.toFixed(2)}
          <span className="inline-block h-1.5 w-16 rounded bg-muted">
            <span className="block h-full rounded bg-primary" style={{ width: `${Math.round(100 * L.pressure)}%` }} />
          </span>
          {S.contactSamples > 0 && S.pressures.length < 3 ? <Badge variant="outline">{t("ink:penTest.values.fixed")}</Badge> : null}
        </span>
      ) : (
        dash
      ),
    ],
    [
      "calibration",
      <span key="c" className="flex items-center gap-2">
        {t("ink:penTest.values.calibration", { reference: reference.toFixed(2), count: peaks.length })}
        <button
          type="button"
          className="text-primary underline-offset-4 hover:underline"
          onClick={() => {
            resetPressurePeaks();
            setPeaks(readPressurePeaks());
          }}
        >
          {t("ink:penTest.resetCalibration")}
        </button>
      </span>,
    ],
    ["tilt", L ? (mouse ? <Warn>{t("ink:penTest.values.notSent")}</Warn> : `${L.tiltX}° / ${L.tiltY}°`) : dash],
    ["twist", L ? (mouse ? <Warn>{t("ink:penTest.values.notSent")}</Warn> : `${L.twist}°`) : dash],
    ["contact", L ? `${L.width} × ${L.height} px` : dash],
    [
      "barrel",
      !L || mouse
        ? dash
        : L.pointerType === "pen" && ((L.buttons & 6) !== 0 || L.button === 1 || L.button === 2)
          ? t("ink:penTest.values.pressed")
          : S.eraserSeen
            ? t("ink:penTest.values.announcedAsEraser")
            : t("ink:penTest.values.notPressed"),
    ],
    ["eraser", L ? (mouse ? <Warn>{t("ink:penTest.values.notAvailable")}</Warn> : S.eraserSeen ? t("ink:penTest.values.detected") : t("ink:penTest.values.notUsedYet")) : dash],
    ["hover", L ? (S.hovering ? t("ink:penTest.values.hoverNow") : S.hoverSeen ? t("ink:penTest.values.hoverBefore") : <Warn>{t("ink:penTest.values.no")}</Warn>) : dash],
    ["samples", L ? t("ink:penTest.values.samples", { rate: S.recent.length, count: L.coalesced }) : dash],
    [
      "speed",
      L && speed !== null
        ? t("ink:penTest.values.speed", {
            pixels: Math.round(1000 * speed),
            units: speed.toFixed(3),
            fountain: speedFactor(WIDTH_PRESETS.fountain, speed, false).toFixed(2),
            fountainPressed: speedFactor(WIDTH_PRESETS.fountain, speed, true).toFixed(2),
            brush: speedFactor(WIDTH_PRESETS.brush, speed, false).toFixed(2),
            brushPressed: speedFactor(WIDTH_PRESETS.brush, speed, true).toFixed(2),
          })
        : dash,
    ],
    ["source", L ? sourceText(nativeShown, verdict, session) : dash],
    ["inkMerge", L ? (session.on ? t("ink:penTest.values.inkMerge", { merged: session.merged, unmatched: session.unmatched, switches: session.switches }) : dash) : dash],
    ["rawPointer", rawPointer ? t("ink:penTest.values.rawPointer", { buttons: buttonsText(rawPointer.buttons), button: rawPointer.button, type: rawPointer.type }) : dash],
    ["rawNative", rawNative ? t("ink:penTest.values.rawNative", { buttons: buttonsText(rawNative.buttons), tool: rawNative.tool }) : dash],
  ];

  const list = (part: [string, ReactNode][]) => (
    <dl className="grid grid-cols-[auto_1fr] gap-x-3 gap-y-1 text-xs">
      {part.map(([key, value]) => (
        <div key={key} data-pen-row={key} className="contents">
          <dt className="text-muted-foreground">{t(`ink:penTest.rows.${key}`)}</dt>
          <dd data-pen-value={key}>{value}</dd>
        </div>
      ))}
    </dl>
  );

  const platform = typeof navigator === "undefined" ? "other" : platformOf(navigator.userAgent);
  const body = verdict === "mouse" ? (activeNative ? t("ink:penTest.verdicts.mouse.linuxNative") : t(`ink:penTest.verdicts.mouse.${platform}`)) : t(`ink:penTest.verdicts.${verdict}.body`);
  const icon = verdict === "recognised" ? <CheckCircle2 className="size-4 text-emerald-500" /> : verdict === "none" ? <Info className="size-4" /> : <TriangleAlert className="size-4 text-amber-500" />;

  const copy = async () => {
    const report = buildPenTestReport({
      version,
      userAgent: typeof navigator === "undefined" ? "" : navigator.userAgent,
      stats: S,
      nativeShown,
      session,
      log: penButtonEventLog(),
      speeds: summaries,
    });
    try {
      await copyText(report);
      feedback.notify(t("ink:penTest.copied"), "success");
    } catch {
      feedback.notify(t("ink:penTest.copyError"), "error");
    }
  };

  const padBox = (
    <div
      ref={pad}
      role="img"
      aria-label={t("ink:penTest.padLabel")}
      data-pen-pad=""
      className={`relative select-none overflow-hidden rounded-md border border-dashed border-border text-foreground ${layout === "dialog" ? "h-[26rem]" : "h-[9rem]"}`}
      style={{ touchAction: "none" }}
      onPointerDown={(e) => {
        try {
          e.currentTarget.setPointerCapture(e.pointerId);
        } catch {
          /* a synthetic pointer */
        }
        stroke.current = { last: null, points: [], start: e.timeStamp };
        setSpeed(null);
        setHover(null);
        record("down", e);
        drawTo(e);
      }}
      onPointerMove={(e) => {
        record("move", e);
        if ((e.buttons & 33) !== 0) {
          const all = typeof e.nativeEvent.getCoalescedEvents === "function" ? e.nativeEvent.getCoalescedEvents() : [];
          for (const c of all.length ? all : [e.nativeEvent]) drawTo(c);
        } else if (!nativeCounted.current) {
          const box = pad.current?.getBoundingClientRect();
          setHover(e.pointerType === "pen" && box ? { x: e.clientX - box.left, y: e.clientY - box.top } : null);
        }
      }}
      onPointerUp={(e) => {
        record("up", e);
        endStroke();
      }}
      onPointerCancel={(e) => {
        record("cancel", e);
        endStroke();
        setHover(null);
      }}
      onPointerLeave={(e) => {
        if ((e.buttons & 33) !== 0) return;
        record("leave", e);
        setHover(null);
      }}
      onContextMenu={(e) => e.preventDefault()}
    >
      <canvas ref={canvas} className="pointer-events-none absolute inset-0 size-full" />
      <span className="pointer-events-none absolute left-2 top-2 text-xs text-muted-foreground">{t("ink:penTest.pad")}</span>
      <button
        type="button"
        data-pen-clear=""
        className="absolute right-2 top-2 text-xs text-primary underline-offset-4 hover:underline"
        onPointerDown={(e) => e.stopPropagation()}
        onClick={clear}
      >
        {t("ink:penTest.clear")}
      </button>
      {hover ? (
        <span data-pen-hover="" className="pointer-events-none absolute text-[10px] text-muted-foreground" style={{ left: hover.x + 6, top: hover.y + 6 }}>
          {t("ink:penTest.hover")}
        </span>
      ) : null}
    </div>
  );

  const verdictBox = (
    <div role="status" aria-live="polite" data-pen-verdict={verdict} className="flex gap-2 rounded-md border border-border p-3 text-sm">
      {icon}
      <div>
        <p className="font-medium">{t(`ink:penTest.verdicts.${verdict}.title`)}</p>
        <p className="text-xs text-muted-foreground">{body}</p>
      </div>
    </div>
  );

  const buttonEvents = (
    <div className="flex flex-col gap-1">
      <p className="text-xs font-medium">{t("ink:penTest.buttonEvents")}</p>
      {/* Room for the whole log from the start: a click elsewhere adds lines,
          and what sits below must not move between its press and release. */}
      <div className="min-h-32">
        {log.length === 0 ? (
          <p className="text-xs text-muted-foreground">{t("ink:penTest.noButtonEvents")}</p>
        ) : (
          <ol data-pen-log="" className="overflow-x-auto font-mono text-[11px] leading-4 whitespace-nowrap">
            {log.map((e, i) => (
              <li key={`${e.at}-${i}`}>{buttonLogLine(e)}</li>
            ))}
          </ol>
        )}
      </div>
    </div>
  );

  const copyRow = (
    <div className="flex items-center gap-3">
      <Button variant="outline" size="sm" data-pen-copy="" onClick={() => void copy()}>
        {t("ink:penTest.copy")}
      </Button>
      <span className="text-xs text-muted-foreground">{t("ink:penTest.copyNote")}</span>
      {actions ? <span className="ml-auto">{actions}</span> : null}
    </div>
  );

  if (layout === "dialog") {
    return (
      <div data-pen-test="dialog" className="grid grid-cols-[3fr_2fr] gap-4">
        {padBox}
        <div className="flex flex-col gap-3 overflow-y-auto">
          {verdictBox}
          <NativePenToggle />
          <p className="text-xs font-medium">{t("ink:penTest.lastContact")}</p>
          {list(rows)}
          {buttonEvents}
        </div>
        <div className="col-span-2">{copyRow}</div>
      </div>
    );
  }
  return (
    <div data-pen-test="section" className="flex flex-col gap-3">
      {padBox}
      {verdictBox}
      <div className="grid grid-cols-2 gap-4">
        {list(rows.slice(0, 5))}
        {list(rows.slice(5))}
      </div>
      {buttonEvents}
      {copyRow}
    </div>
  );
}

function Warn({ children }: { children: ReactNode }) {
  return <span className="text-amber-600 dark:text-amber-400">{children}</span>;
}
