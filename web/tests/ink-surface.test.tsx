import "vitest-canvas-mock";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { type InkStrokeRecord, makeInkStroke } from "@/features/ink/client";
import { InkHistory, InkHistoryProvider } from "@/features/ink/history";
import { applyPenButtonSettings, resetPenButtons } from "@/features/ink/input/buttons";
import { applyNativePenSetting, nativePenSession, nativeTrack, resetNativePenSession } from "@/features/ink/input/native-session";
import { resetFingerDrawing, setFingerDrawing } from "@/features/ink/input/pointer";
import { resetTabletStream } from "@/features/ink/input/stream";
import { InkLayerModel } from "@/features/ink/layer-model";
import { resetRuler, updateRuler } from "@/features/ink/ruler-state";
import { InkRouter, type RouterEvent, type RouterHost } from "@/features/ink/router";
import { InkCanvas } from "@/features/ink/surface";
import { resetZoomWriting, updateZoomWriting, ZoomPad } from "@/features/ink/aids/zoom-pad";
import { applyShapeSettings, resetShapeSettings } from "@/features/ink/shapes/settings";
import { FeedbackProvider } from "@/lib/feedback/feedback";
import { flushPendingWrites } from "@/lib/pending-writes";
import { type FakeShell, installFakeShell } from "@/test-kit/fake-shell";
import { inAct, mount, settle } from "./render";

type Stored = { id: string; points: number[]; width: number; tool: string; pen: unknown; ribbon: unknown; penModel: unknown; color: number };

function inkShell(): { shell: FakeShell; stored: Stored[]; holdAppends: () => () => void } {
  const stored: Stored[] = [];
  let gate: Promise<void> | null = null;
  let n = 0;
  const shell = installFakeShell(["main"])
    .handle("list_ink_strokes", () => stored.map((s) => ({ ...s, layerId: "L", penSharpness: null, penPressure: null, zIndex: 0, pointCount: s.points.length / 5 })))
    .handle("append_ink_stroke", async (a) => {
      if (gate) await gate;
      const row = { id: `s${++n}`, points: a.points, width: a.width, tool: a.tool, pen: a.pen, ribbon: a.ribbon, penModel: a.penModel, color: a.color };
      stored.push(row);
      return row;
    })
    .handle("delete_ink_stroke", (a) => {
      const i = stored.findIndex((s) => s.id === a.strokeId);
      if (i >= 0) stored.splice(i, 1);
      return null;
    })
    .handle("update_ink_stroke_points", (a) => {
      const row = stored.find((s) => s.id === a.strokeId);
      if (row) row.points = a.points;
      return null;
    })
    .handle("set_ink_ribbon", (a) => {
      const row = stored.find((s) => s.id === a.strokeId);
      if (row) row.ribbon = a.ribbon;
      return null;
    })
    .handle("tablet_native_start", () => ({ state: "active", backend: "x11", tablets: [], fake: true }))
    .handle("tablet_native_stop", () => null)
    .handle("get_settings", () => ({}))
    .handle("set_setting", () => null)
    .handle("log_frontend", () => null)
    .handle("report_timing", () => null);
  const holdAppends = () => {
    let open: () => void = () => {};
    gate = new Promise<void>((r) => (open = r));
    return () => {
      gate = null;
      open();
    };
  };
  return { shell, stored, holdAppends };
}

type Rig = { router: InkRouter; model: InkLayerModel; history: InkHistory; timers: Array<() => void>; tool: { value: string }; reports: string[] };

function rig(tool = "pen", strokeWidth = 2): Rig {
  const history = new InkHistory();
  const reports: string[] = [];
  const model = new InkLayerModel({ pageId: "p", layerId: "L", source: "test", report: (m) => reports.push(m), history });
  model.mount();
  const live = document.createElement("canvas");
  const timers: Array<() => void> = [];
  const current = { value: tool };
  const now = 0;
  const host: RouterHost = {
    model,
    painter: () => null,
    live: () => live,
    inputs: () => ({ layerWidth: 800, layerHeight: 1000, ratio: 1, enabled: true, tool: current.value, color: "#e5e5e5", strokeWidth }),
    selection: { begin: vi.fn(), move: vi.fn(), finish: vi.fn(), hits: () => false, insert: vi.fn() },
    frame: () => ({ left: 0, top: 0, scaleX: 1, scaleY: 1 }),
    invalidateFrame: () => {},
    capturePointer: () => true,
    releasePointer: () => {},
    hasCapture: () => false,
    scrollContainer: () => ({ scrollLeft: 0, scrollTop: 0, scrollWidth: 100, scrollHeight: 100, clientWidth: 100, clientHeight: 100 }),
    ownerChanged: () => {},
    cursor: () => {},
    report: (m) => reports.push(m),
    scheduleStaticPaint: () => {},
    cancelStaticPaint: () => {},
    now: () => now,
    setTimer: (fn) => {
      timers.push(fn);
      return timers.length;
    },
    clearTimer: () => {},
  };
  const router = new InkRouter(host);
  return { router, model, history, timers, tool: current, reports };
}

function ev(over: Partial<RouterEvent> & { x?: number; y?: number } = {}): RouterEvent {
  const { x = 100, y = 100, ...rest } = over;
  return { pointerId: 1, pointerType: "mouse", clientX: x, clientY: y, pressure: 0.5, tiltX: 0, tiltY: 0, buttons: 1, button: 0, timeStamp: 1000, ...rest };
}

function stroke(r: Rig, points: Array<[number, number]>, over: Partial<RouterEvent> = {}, up = true): void {
  const [first, ...rest] = points;
  const t0 = over.timeStamp ?? 1000;
  r.router.down(ev({ ...over, x: first[0], y: first[1], timeStamp: t0 }));
  rest.forEach(([x, y], i) => r.router.move(ev({ ...over, x, y, button: -1, timeStamp: t0 + (i + 1) * 8 })));
  if (up) {
    const [x, y] = points[points.length - 1];
    r.router.up(ev({ ...over, x, y, buttons: 0, timeStamp: t0 + points.length * 8 }));
  }
}

function line(x0: number, y: number, x1: number, count = 6): Array<[number, number]> {
  return Array.from({ length: count }, (_, i) => [x0 + ((x1 - x0) * i) / (count - 1), y]);
}

const xs = (points: number[]) => points.filter((_, i) => i % 5 === 0);
const ys = (points: number[]) => points.filter((_, i) => i % 5 === 1);

let ink: ReturnType<typeof inkShell>;

beforeEach(() => {
  ink = inkShell();
  resetRuler();
  resetPenButtons();
  resetFingerDrawing();
  resetTabletStream();
  resetNativePenSession();
});

afterEach(() => {
  resetNativePenSession();
  resetTabletStream();
  document.body.innerHTML = "";
});

describe("capture", () => {
  it.each([
    ["near the lower edge", 134, 132 + 1],
    ["near the upper edge", 66, 68 - 1],
  ])("a stroke started %s follows it, offset by half the width", async (_name, startY, lineY) => {
    updateRuler({ visible: true, x: 300, y: 100, angle: 0 });
    const r = rig("pen", 2);
    stroke(r, [
      [200, startY],
      [250, startY + 20],
      [300, startY - 15],
    ]);
    await vi.waitFor(() => expect(ink.stored).toHaveLength(1));
    expect(new Set(ys(ink.stored[0].points))).toEqual(new Set([lineY]));
    expect(xs(ink.stored[0].points)).toEqual([200, 250, 300]);
  });

  it("leaves a stroke started on the ruler's body free", async () => {
    updateRuler({ visible: true, x: 300, y: 100, angle: 0 });
    const r = rig();
    stroke(r, [
      [200, 110],
      [250, 120],
    ]);
    await vi.waitFor(() => expect(ink.stored).toHaveLength(1));
    expect(ys(ink.stored[0].points)).toEqual([110, 120]);
  });

  it("ends a mouse stroke at the release position", async () => {
    const r = rig();
    r.router.down(ev({ x: 10, y: 10 }));
    r.router.move(ev({ x: 20, y: 10, button: -1, timeStamp: 1008 }));
    r.router.up(ev({ x: 26, y: 12, buttons: 0, timeStamp: 1016 }));
    await vi.waitFor(() => expect(ink.stored).toHaveLength(1));
    expect(xs(ink.stored[0].points)).toEqual([10, 20, 26]);
    expect(ink.stored[0]).toMatchObject({ tool: "pen", pen: "fountain", penModel: 2 });
  });

  it("stores a tap as one point", async () => {
    const r = rig();
    r.router.down(ev({ pointerType: "pen", x: 40, y: 40 }));
    r.router.up(ev({ pointerType: "pen", x: 40, y: 40, buttons: 0 }));
    await vi.waitFor(() => expect(ink.stored).toHaveLength(1));
    expect(ink.stored[0].points).toHaveLength(5);
    expect(ink.stored[0].points.every(Number.isFinite)).toBe(true);
  });

  it("draws the ribbon tool as a hidden pen band without pen type, and a tap on it toggles it", async () => {
    const r = rig("ribbon");
    stroke(r, line(100, 100, 300));
    await vi.waitFor(() => expect(ink.stored).toHaveLength(1));
    expect(ink.stored[0]).toMatchObject({ tool: "pen", ribbon: "hidden", pen: null, penModel: null });
    await vi.waitFor(() => expect(r.model.strokes[0].id).toBe("s1"));
    stroke(r, [
      [200, 100],
      [201, 101],
    ]);
    await vi.waitFor(() => expect(ink.stored[0].ribbon).toBe("revealed"));
    expect(ink.stored).toHaveLength(1);
    expect(r.model.strokes).toHaveLength(1);
  });

  it("stores the moved points right after the append of a stroke moved before it returned", async () => {
    const open = ink.holdAppends();
    const r = rig();
    stroke(r, line(100, 100, 200));
    const drawn = r.model.strokes[0];
    drawn.points = drawn.points.map((v, i) => (i % 5 === 1 ? v + 50 : v));
    open();
    await vi.waitFor(() => expect(ink.shell.callsOf("update_ink_stroke_points")).toHaveLength(1));
    expect(new Set(ys(ink.stored[0].points))).toEqual(new Set([150]));
  });
});

describe("routing and the eraser", () => {
  function seed(r: Rig, count: number): InkStrokeRecord[] {
    const list = Array.from({ length: count }, (_, i) =>
      makeInkStroke(`k${i}`, "pen", 0xffffffff, 2, line(100, 300 + i * 40, 400).flatMap(([x, y]) => [x, y, 0.5, 0, 0]), "fountain", null, undefined, 2),
    );
    r.model.strokes = [...list];
    for (const s of list) ink.stored.push({ id: s.id, points: s.points, width: 2, tool: "pen", pen: "fountain", ribbon: null, penModel: 2, color: s.color });
    return list;
  }

  it("undoes an erase of three strokes in one step, at their former paint order", async () => {
    const r = rig("eraser");
    const [a, b, c, d] = seed(r, 4);
    stroke(r, [
      [150, 340],
      [150, 300],
      [150, 380],
    ]);
    expect(r.model.strokes).toEqual([d]);
    await vi.waitFor(() => expect(ink.stored.map((s) => s.id)).toEqual([d.id]));
    r.history.step("undo");
    expect(r.model.strokes).toEqual([a, b, c, d]);
    await vi.waitFor(() => expect(ink.stored).toHaveLength(4));
  });

  it("keeps the stroke when the side button comes mid-stroke and erases on without erasing it", async () => {
    const r = rig("pen");
    const [under] = seed(r, 1);
    r.router.down(ev({ pointerType: "pen", x: 150, y: 250 }));
    r.router.move(ev({ pointerType: "pen", x: 150, y: 280, button: -1, timeStamp: 1008 }));
    r.router.move(ev({ pointerType: "pen", x: 150, y: 300, buttons: 3, button: -1, timeStamp: 1016 }));
    expect(r.router.mode).toBe("erase");
    const kept = r.model.strokes.find((s) => s !== under)!;
    expect(kept).toBeDefined();
    r.router.move(ev({ pointerType: "pen", x: 150, y: 290, buttons: 3, button: -1, timeStamp: 1024 }));
    r.router.up(ev({ pointerType: "pen", x: 150, y: 290, buttons: 0, timeStamp: 1032 }));
    expect(r.model.strokes).toEqual([kept]);
  });

  it("drops a finger's stroke when a pen lands", async () => {
    await setFingerDrawing(true);
    const r = rig();
    r.router.down(ev({ pointerType: "touch", pointerId: 5, x: 10, y: 10 }));
    r.router.move(ev({ pointerType: "touch", pointerId: 5, x: 40, y: 10, button: -1, timeStamp: 1008 }));
    r.router.down(ev({ pointerType: "pen", pointerId: 6, x: 100, y: 200, timeStamp: 1010 }));
    r.router.up(ev({ pointerType: "pen", pointerId: 6, x: 100, y: 200, buttons: 0, timeStamp: 1020 }));
    await vi.waitFor(() => expect(ink.stored).toHaveLength(1));
    expect(xs(ink.stored[0].points)).toEqual([100]);
  });

  it("scrolls with a finger while finger drawing is off, drawing nothing", () => {
    const r = rig();
    r.router.down(ev({ pointerType: "touch", pointerId: 5 }));
    expect(r.router.scroller.scrolling).toBe(true);
    expect(r.router.owner).toBeNull();
  });

  it("makes the eraser end a lasso with the side button set to lasso", () => {
    applyPenButtonSettings({ "ink.penButton": "lasso" });
    const r = rig();
    r.router.down(ev({ pointerType: "pen", buttons: 32, button: 5 }));
    expect(r.router.mode).toBe("lasso");
  });

  it("stores the stroke of a lost capture or blur, and drops a discarded one", async () => {
    const r = rig();
    stroke(r, line(10, 10, 50), {}, false);
    r.router.cancelAll();
    await vi.waitFor(() => expect(ink.stored).toHaveLength(1));
    stroke(r, line(10, 60, 50), { pointerType: "pen", timeStamp: 3000 }, false);
    r.router.cancel(1, true);
    await settle(2);
    expect(ink.stored).toHaveLength(1);
  });
});

describe("the pen-lift bounce with native data", () => {
  async function nativeRig() {
    applyNativePenSetting({ "ink.nativePen": "true" });
    await vi.waitFor(() => expect(nativePenSession().status?.state).toBe("active"));
    const track = nativeTrack()!;
    const r = rig();
    return { r, track };
  }

  it("goes on erasing after a flip to the eraser within 40 ms at the same spot", async () => {
    const { r, track } = await nativeRig();
    for (let t = 1000; t <= 1040; t += 8) track.points.push({ time: t, x: 100 + (t - 1000), y: 100, pressure: 0.5, tiltX: 0, tiltY: 0, eraser: false, contact: 1 });
    track.contacts = 1;
    track.seenAt = 1040;
    const pen = { pointerType: "pen" as const };
    r.router.down(ev({ ...pen, x: 100, y: 100, timeStamp: 1000 }));
    r.router.move(ev({ ...pen, x: 140, y: 100, button: -1, timeStamp: 1040 }));
    r.router.up(ev({ ...pen, x: 140, y: 100, buttons: 0, timeStamp: 1040 }));
    expect(r.timers).toHaveLength(1);
    track.contacts = 2;
    track.points.push({ time: 1060, x: 141, y: 100, pressure: 0.5, tiltX: 0, tiltY: 0, eraser: true, contact: 2 });
    r.router.down(ev({ ...pen, x: 141, y: 100, timeStamp: 1060 }));
    expect(r.router.mode).toBe("erase");
    expect(nativePenSession().switches).toBe(1);
    await vi.waitFor(() => expect(ink.stored).toHaveLength(1));
  });

  it("ends the held stroke and starts another for a touch 30 ms later, 20 px away", async () => {
    const { r, track } = await nativeRig();
    track.points.push({ time: 1000, x: 100, y: 100, pressure: 0.5, tiltX: 0, tiltY: 0, eraser: false, contact: 1 });
    track.contacts = 1;
    track.seenAt = 1000;
    const pen = { pointerType: "pen" as const };
    r.router.down(ev({ ...pen, x: 100, y: 100, timeStamp: 990 }));
    r.router.up(ev({ ...pen, x: 100, y: 100, buttons: 0, timeStamp: 1000 }));
    r.router.down(ev({ ...pen, x: 120, y: 100, timeStamp: 1030 }));
    expect(r.router.mode).toBe("draw");
    r.router.up(ev({ ...pen, x: 120, y: 100, buttons: 0, timeStamp: 1300 }));
    await vi.waitFor(() => expect(ink.stored).toHaveLength(2));
  });
});

describe("the ink canvas", { timeout: 30_000 }, () => {
  function view() {
    return mount(
      <FeedbackProvider>
        <InkHistoryProvider enabled>
          <InkCanvas pageId="p" layerId="L" width={800} height={1000} paperStyle="blank" tool="pen" color="#e5e5e5" strokeWidth={2} enabled />
        </InkHistoryProvider>
      </FeedbackProvider>,
    );
  }

  function pointer(target: Element, type: string, x: number, y: number, buttons: number) {
    const e = new MouseEvent(type, { bubbles: true, clientX: x, clientY: y, buttons, button: type === "pointermove" ? -1 : 0 });
    Object.assign(e, { pointerId: 1, pointerType: "mouse", pressure: buttons ? 0.5 : 0, tiltX: 0, tiltY: 0 });
    target.dispatchEvent(e);
  }

  it.each([
    ["a window blur", () => window.dispatchEvent(new Event("blur"))],
    ["the close flush", () => void flushPendingWrites()],
  ])("stores the stroke being drawn on %s", async (_name, interrupt) => {
    const v = view();
    await settle(4);
    const live = v.host.querySelector("[data-ink-surface][data-export-ignore] [data-ink-live]")!;
    pointer(live, "pointerdown", 10, 10, 1);
    pointer(live, "pointermove", 30, 10, 1);
    pointer(live, "pointermove", 60, 12, 1);
    interrupt();
    await vi.waitFor(() => expect(ink.stored).toHaveLength(1));
    expect(xs(ink.stored[0].points)).toEqual([10, 30, 60]);
    v.unmount();
  });
});

describe("the zoom window's pad", { timeout: 30_000 }, () => {
  afterEach(() => {
    resetZoomWriting();
    delete (document as { elementsFromPoint?: unknown }).elementsFromPoint;
  });

  it("erases through the pad as the eraser does on the page", async () => {
    const points = line(100, 300, 400).flatMap(([x, y]) => [x, y, 0.5, 0, 0]);
    ink.stored.push({ id: "k0", points, width: 2, tool: "pen", pen: "fountain", ribbon: null, penModel: 2, color: 0xffffffff });
    // The pad shows the page from (100, 300) at twice its size.
    updateZoomWriting({ visible: true, x: 100, y: 300, zoom: 2 });
    const v = mount(
      <FeedbackProvider>
        <InkHistoryProvider enabled>
          <InkCanvas pageId="p" layerId="L" width={800} height={1000} paperStyle="blank" tool="eraser" color="#e5e5e5" strokeWidth={2} enabled />
          <ZoomPad tool="eraser" />
        </InkHistoryProvider>
      </FeedbackProvider>,
    );
    await settle(4);
    const live = v.host.querySelector("[data-ink-surface][data-export-ignore] [data-ink-live]")!;
    // The test document lays nothing out: the live canvas is what lies under every point.
    Object.defineProperty(document, "elementsFromPoint", { configurable: true, value: () => [live] });
    for (const name of ["setPointerCapture", "releasePointerCapture"] as const)
      if (!(name in HTMLElement.prototype)) Object.defineProperty(HTMLElement.prototype, name, { configurable: true, value: () => {} });
    const pad = document.querySelector("[data-ink-magnifier-pad]")!;
    const pointer = (type: string, x: number, buttons: number) => {
      const e = new MouseEvent(type, { bubbles: true, clientX: x, clientY: 0, buttons, button: type === "pointermove" ? -1 : 0 });
      Object.assign(e, { pointerId: 7, pointerType: "mouse", pressure: buttons ? 0.5 : 0, tiltX: 0, tiltY: 0 });
      inAct(() => pad.dispatchEvent(e));
    };
    // Pad (100, 0) is the page's (150, 300), on the stroke.
    pointer("pointerdown", 100, 1);
    pointer("pointermove", 120, 1);
    pointer("pointerup", 120, 0);
    await vi.waitFor(() => expect(ink.stored).toEqual([]));
    v.unmount();
  });
});

describe("holding a stroke still", () => {
  afterEach(() => {
    vi.useRealTimers();
    resetShapeSettings();
  });

  function holdLine(r: Rig, extra: Array<[number, number]> = []): void {
    const points = line(100, 200, 300, 40);
    r.router.down(ev({ x: 100, y: 200 }));
    points.slice(1).forEach(([x, y], i) => r.router.move(ev({ x, y: y + (i % 2), button: -1, timeStamp: 1000 + (i + 1) * 8 })));
    for (const [x, y] of extra) r.router.move(ev({ x, y, button: -1, timeStamp: 1400 }));
  }

  it.each([
    ["the pen", "pen", false, true],
    ["the highlighter", "highlighter", false, false],
    ["a ruler stroke", "pen", true, false],
  ])("%s snaps after 450 ms", (_name, tool, ruler, snaps) => {
    vi.useFakeTimers();
    applyShapeSettings({ "ink.snapShapes": "true" });
    if (ruler) updateRuler({ visible: true, x: 200, y: 240, angle: 0 });
    const r = rig(tool);
    holdLine(r);
    vi.advanceTimersByTime(449);
    expect(r.router.capture.active?.snapped).toBeNull();
    vi.advanceTimersByTime(1);
    expect(!!r.router.capture.active?.snapped).toBe(snaps);
  });

  it("a move of 4 units restarts the hold", () => {
    vi.useFakeTimers();
    applyShapeSettings({ "ink.snapShapes": "true" });
    const r = rig("pen");
    holdLine(r);
    vi.advanceTimersByTime(300);
    r.router.move(ev({ x: 304, y: 200, button: -1, timeStamp: 1500 }));
    vi.advanceTimersByTime(300);
    expect(r.router.capture.active?.snapped).toBeNull();
    vi.advanceTimersByTime(150);
    expect(r.router.capture.active?.snapped).not.toBeNull();
  });

  it("a snapped commit pushes add, then transform: the first undo gives the freehand back", async () => {
    vi.useFakeTimers();
    applyShapeSettings({ "ink.snapShapes": "true" });
    const r = rig("pen");
    holdLine(r);
    vi.advanceTimersByTime(450);
    r.router.up(ev({ x: 300, y: 200, buttons: 0, timeStamp: 1500 }));
    vi.useRealTimers();
    const s = r.model.strokes[0];
    expect(new Set(ys(s.points)).size).toBe(1);
    expect(r.model.undo.map((e) => e.kind)).toEqual(["add", "transform"]);
    r.history.step("undo");
    expect(new Set(ys(r.model.strokes[0].points)).size).toBeGreaterThan(1);
  });
});
