import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { applyPenButtonSettings, buttonLogLine, buttonsText, penEnd, resetPenButtons } from "@/features/ink/input/buttons";
import { PenLiftHold } from "@/features/ink/input/lift-hold";
import {
  boundTrack,
  estimateSkew,
  insertTrackPoint,
  matchNativeSample,
  mergeNativeSamples,
  nativeSampleAt,
  newTrack,
  type NativePenTrack,
  type TrackPoint,
} from "@/features/ink/input/matching";
import { applyNativePenSetting, nativePenSession, nativeTrack, resetNativePenSession, sessionTiming } from "@/features/ink/input/native-session";
import { TouchScroller } from "@/features/ink/input/pointer";
import { resetTabletStream, subscribeTabletStream, streamTiming, type TabletBatchStats, type TabletSample } from "@/features/ink/input/stream";
import { nativePen } from "@/lib/setting-appliers";
import { type FakeShell, installFakeShell } from "@/test-kit/fake-shell";

function sample(over: Partial<TabletSample> = {}): TabletSample {
  return { kind: "move", tool: "pen", x: 100, y: 100, pressure: 0.5, tiltX: 0, tiltY: 0, twist: 0, distance: 0, slider: 0, buttons: 1, time: 1000, receivedAt: 5000, ...over };
}

function point(time: number, over: Partial<TrackPoint> = {}): TrackPoint {
  return { time, x: 100, y: 100, pressure: 0.5, tiltX: 0, tiltY: 0, eraser: false, contact: 1, ...over };
}

function trackOf(points: TrackPoint[], over: Partial<NativePenTrack> = {}): NativePenTrack {
  return { ...newTrack(), points, contacts: Math.max(0, ...points.map((p) => p.contact)), seenAt: 0, ...over };
}

/** A fake shell whose stream start keeps the channel, to feed batches through it. */
function streamShell(): { shell: FakeShell; feed: (batch: Partial<TabletBatchStats>) => void; channels: Array<{ onmessage: (b: unknown) => void }> } {
  const channels: Array<{ onmessage: (b: unknown) => void }> = [];
  const shell = installFakeShell(["main"])
    .handle("tablet_native_start", (args) => {
      channels.push(args.onBatch);
      return { state: "active", backend: "x11", tablets: [], fake: true };
    })
    .handle("tablet_native_stop", () => null);
  const feed = (batch: Partial<TabletBatchStats>) =>
    channels[channels.length - 1].onmessage({ samples: [], sentAt: 0, dropped: 0, stopped: null, ...batch });
  return { shell, feed, channels };
}

beforeEach(() => {
  resetTabletStream();
  resetNativePenSession();
  resetPenButtons();
});

afterEach(() => {
  resetNativePenSession();
  resetTabletStream();
});

describe("the tablet stream", () => {
  it("starts, stops and starts again in the order asked, each invoke after the previous answer", async () => {
    const order: string[] = [];
    let release: () => void = () => {};
    installFakeShell(["main"])
      .handle("tablet_native_start", async () => {
        order.push("start");
        await new Promise<void>((r) => (release = r));
        order.push("started");
        return { state: "active", backend: "x11", tablets: [], fake: true };
      })
      .handle("tablet_native_stop", () => {
        order.push("stop");
        return null;
      });
    const a = subscribeTabletStream(() => {}, () => {});
    a.unsubscribe();
    const b = subscribeTabletStream(() => {}, () => {});
    await vi.waitFor(() => expect(order).toEqual(["start"]));
    release();
    await vi.waitFor(() => expect(order).toEqual(["start", "started", "stop", "start"]));
    release();
    await b.status;
    b.unsubscribe();
  });

  it("ends every subscriber with the reason of a stopped batch, and ignores batches of an ended stream", async () => {
    const { feed, channels } = streamShell();
    const got: string[] = [];
    const stopped: string[] = [];
    const one = subscribeTabletStream((s) => got.push(`one:${s.length}`), (r) => stopped.push(`one:${r}`));
    subscribeTabletStream((s) => got.push(`two:${s.length}`), (r) => stopped.push(`two:${r}`));
    await one.status;
    feed({ samples: [sample()] });
    feed({ stopped: "stopped by the page" });
    expect(stopped).toEqual(["one:stopped by the page", "two:stopped by the page"]);
    channels[0].onmessage({ samples: [sample()], sentAt: 0, dropped: 0, stopped: null });
    expect(got).toEqual(["one:1", "two:1"]);
  });

  it("puts samples on the page clock from the smallest offsets seen", async () => {
    const { feed } = streamShell();
    const times: number[] = [];
    const sub = subscribeTabletStream((samples, clock) => times.push(...samples.map((s) => clock.pageTime(s, -1))), () => {});
    await sub.status;
    let now = 2000;
    streamTiming.now = () => now;
    feed({ samples: [sample({ time: 10, receivedAt: 510 })], sentAt: 520 });
    now = 2100;
    feed({ samples: [sample({ time: 100, receivedAt: 605 })], sentAt: 610 });
    // page offset 2000 - 520 = 1480, device offset 500: 10 + 500 + 1480.
    expect(times).toEqual([1990, 2080]);
    streamTiming.now = () => performance.now();
    sub.unsubscribe();
  });
});

describe("the native pen session", () => {
  it("keeps the track sorted, skips contact without pressure, and bounds it", async () => {
    const { feed } = streamShell();
    let now = 0;
    sessionTiming.now = () => now;
    streamTiming.now = () => now;
    applyNativePenSetting({ "ink.nativePen": "true" });
    expect(nativePen.get()).toBe(true);
    await vi.waitFor(() => expect(nativePenSession().status?.state).toBe("active"));
    now = 10000;
    feed({ samples: [sample({ kind: "down", time: 100, receivedAt: 100 }), sample({ time: 120, receivedAt: 120 }), sample({ time: 110, receivedAt: 130 }), sample({ time: 130, receivedAt: 131, pressure: null })], sentAt: 140 });
    const track = nativeTrack()!;
    expect(track.points.map((p) => p.time - track.points[0].time)).toEqual([0, 10, 20]);
    expect(track.contacts).toBe(1);
    const many = Array.from({ length: 9000 }, (_, i) => sample({ time: 200 + i, receivedAt: 200 + i }));
    feed({ samples: many, sentAt: 140 });
    expect(track.points.length).toBe(8192);
    feed({ samples: [sample({ time: 40000, receivedAt: 40000 })], sentAt: 140 });
    expect(track.points.length).toBe(1);
    sessionTiming.now = () => performance.now();
    streamTiming.now = () => performance.now();
  });

  it("turns off after a 3 s stall with the blocked time, leaving the setting alone", async () => {
    streamShell();
    let tick: () => void = () => {};
    let now = 0;
    const saved = { ...sessionTiming };
    sessionTiming.now = () => now;
    sessionTiming.setInterval = (fn) => {
      tick = fn;
      return 1;
    };
    sessionTiming.clearInterval = () => {};
    applyNativePenSetting({ "ink.nativePen": "true" });
    now = 250;
    tick();
    expect(nativePenSession().on).toBe(true);
    now = 250 + 3250;
    tick();
    expect(nativePenSession()).toMatchObject({ on: false, stopped: "interface blocked for 3000 ms" });
    expect(nativePen.get()).toBe(true);
    Object.assign(sessionTiming, saved);
  });
});

describe("matching", () => {
  const pts = [point(1000, { x: 100 }), point(1050, { x: 150, pressure: 0.9 }), point(1300, { x: 400, contact: 2 })];
  it.each([
    ["between two of one contact", 1025, 125, 0.7],
    ["just past the last of the first contact, nearer to it", 1100, 150, 0.9],
    ["nearer the next contact's first point", 1250, 400, 0.5],
  ])("%s", (_name, time, x, pressure) => {
    const m = nativeSampleAt(pts, time, -1)!;
    expect(m.x).toBeCloseTo(x);
    expect(m.pressure).toBeCloseTo(pressure);
  });

  it("finds nothing beyond 100 ms, and skips contacts up to `after`", () => {
    expect(nativeSampleAt(pts, 1500, -1)).toBeNull();
    expect(nativeSampleAt(pts, 1040, 1)).toBeNull();
    expect(nativeSampleAt(pts, 1250, 1)!.contact).toBe(2);
  });

  it.each([
    [47, true],
    [49, false],
  ])("an event %i px from the sample matches: %s", (dy, matches) => {
    const track = trackOf([point(1000)]);
    expect(matchNativeSample(track, 1000, 100, 100 + dy, 0, -1) !== null).toBe(matches);
  });

  it("recovers a skew of +20 ms", () => {
    // The pen runs along x at 1 px/ms; the pointer events are stamped 20 ms early.
    const track = trackOf(Array.from({ length: 60 }, (_, i) => point(1000 + i * 4, { x: 100 + i * 4 })));
    const client = Array.from({ length: 30 }, (_, i) => ({ x: 140 + i * 4, y: 100, time: 1000 + 40 + i * 4 - 20 }));
    expect(estimateSkew(track, client)).toBe(20);
  });

  it("gives a point without a match pressure 0 and keeps its tilt", () => {
    const track = trackOf([point(1000, { pressure: 0.3, tiltX: 30, tiltY: 40 }), point(1010, { x: 110, pressure: 0.6, tiltX: 30, tiltY: 40 })]);
    const samples = [
      { x: 100, y: 100, time: 1000 },
      { x: 110, y: 100, time: 1010 },
      { x: 300, y: 100, time: 1500 },
    ];
    const points = [100, 100, 0.5, 7, 0, 110, 100, 0.5, 7, 10, 300, 100, 0.5, 7, 500];
    const raw: number[] = [];
    const result = mergeNativeSamples(track, samples, points, true, {
      restart: () => {},
      pressure: (reading) => {
        raw.push(reading);
        return reading;
      },
    });
    expect(result.merged).toBe(true);
    expect(raw).toEqual([0.3, 0.6, 0]);
    expect([result.points![3], result.points![8], result.points![13]]).toEqual([50, 50, 7]);
  });

  it("keeps the points sorted when a sample comes late, and drops old ones", () => {
    const track = newTrack();
    for (const t of [10, 30, 20, 40]) insertTrackPoint(track, point(t));
    expect(track.points.map((p) => p.time)).toEqual([10, 20, 30, 40]);
    insertTrackPoint(track, point(20050));
    boundTrack(track);
    expect(track.points.map((p) => p.time)).toEqual([20050]);
  });
});

describe("pen ends and buttons", () => {
  const pen = { pointerType: "pen", buttons: 1, button: 0, timeStamp: 1000, clientX: 100, clientY: 100 };
  const eraserTrack = () => trackOf([point(1000, { eraser: true })]);
  it.each([
    ["touch", "tip", { ...pen, pointerType: "touch" }, null, 1000],
    ["an eraser event", "eraser", { ...pen, buttons: 32 }, null, 1000],
    ["a native eraser sample", "eraser", pen, eraserTrack(), 1000],
    ["no sample yet, within 100 ms", "pending", { ...pen, timeStamp: 2000 }, trackOf([point(1000)]), 2100],
    ["no sample, later", "tip", { ...pen, timeStamp: 2000 }, trackOf([point(1000)]), 2101],
    ["the eraser near and nothing flowing", "eraser", { ...pen, timeStamp: 2000 }, trackOf([point(1000)], { near: "eraser" }), 2050],
  ])("%s → %s", (_name, end, event, track, now) => {
    expect(penEnd(event, track, now, -1)).toBe(end);
  });

  it("writes buttons and log lines", () => {
    expect(buttonsText(6)).toBe("6 (2+4)");
    expect(buttonsText(2)).toBe("2");
    const at = Date.UTC(2026, 0, 2, 9, 5, 3, 42);
    expect(buttonLogLine({ at, source: "webview", type: "pointerdown", buttons: 6, button: 2, pointerType: "pen" })).toBe(
      "09:05:03.042 webview pointerdown buttons 6 (2+4) button 2 pen",
    );
  });

  it("reads unknown button settings as the defaults", () => {
    applyPenButtonSettings({ "ink.penButton": "lasso", "ink.penButton2": "bogus" });
    expect(penEnd({ ...pen, buttons: 32 }, null, 1000, -1)).toBe("eraser");
  });
});

describe("the pen-lift hold", () => {
  const track = () => trackOf([point(990), point(1000)], { seenAt: 1000 });
  const lift = { pointerId: 3, pointerType: "pen", timeStamp: 1000, clientX: 100, clientY: 100 };

  it("resumes a flip to the eraser within 40 ms at the same spot as a switch", () => {
    const hold = new PenLiftHold();
    const t = track();
    expect(hold.release(lift, null, t)).toBe(1040);
    expect(hold.press({ ...lift, timeStamp: 1030, clientX: 104 })).toBe("resume");
    expect(hold.settle(3, t, 1031)).toBe("pending");
    t.points.push(point(1032, { contact: 2, eraser: true }));
    const settled = hold.settle(3, t, 1033);
    expect(settled).toMatchObject({ switched: { end: "eraser", barrel: 0 } });
  });

  it.each([
    ["30 ms later, 20 px away", { timeStamp: 1030, clientX: 120 }],
    ["after the deadline", { timeStamp: 1041 }],
    ["another pointer", { pointerId: 4, timeStamp: 1010 }],
  ])("flushes a touch %s", (_name, over) => {
    const hold = new PenLiftHold();
    hold.release(lift, null, track());
    expect(hold.press({ ...lift, ...over })).toBe("flush");
  });

  it("holds nothing for touch or a stale track", () => {
    const hold = new PenLiftHold();
    expect(hold.release({ ...lift, pointerType: "touch" }, null, track())).toBeNull();
    expect(hold.release({ ...lift, timeStamp: 1251 }, null, track())).toBeNull();
  });
});

describe("the touch scroller", () => {
  it("glides from 60 px/s with the decay per ms, and stops below 12 px/s", () => {
    const frames: Array<(t: number) => void> = [];
    const scroller = new TouchScroller({ request: (fn) => frames.push(fn), cancel: () => {} });
    const box = { scrollLeft: 0, scrollTop: 5000, scrollWidth: 100, scrollHeight: 100000, clientWidth: 100, clientHeight: 100 };
    scroller.start(1, box, 0, 500, 0);
    scroller.move(0, 494, 100);
    scroller.end(100, false);
    // 6 px in 100 ms = 60 px/s: the first frame advances 16 ms.
    expect(frames.length).toBe(1);
    frames.shift()!(1000);
    // The move itself scrolled 6 px.
    expect(box.scrollTop).toBeCloseTo(5006 + 60 * 0.016);
    frames.shift()!(1016);
    expect(box.scrollTop).toBeCloseTo(5006 + 60 * 0.016 + 60 * 0.998 ** 16 * 0.016);
    let t = 1016;
    while (frames.length) frames.shift()!((t += 64));
    const left = box.scrollTop;
    expect(left).toBeGreaterThan(5006);
    const slow = new TouchScroller({ request: (fn) => frames.push(fn), cancel: () => {} });
    slow.start(1, box, 0, 500, 0);
    slow.move(0, 495, 100);
    slow.end(100, false);
    expect(frames.length).toBe(0);
  });
});
