import "vitest-canvas-mock";
import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { FeedbackProvider } from "@/lib/feedback/feedback";
import { resetPenButtons } from "@/features/ink/input/buttons";
import { resetNativePenSession } from "@/features/ink/input/native-session";
import { PenTest } from "@/features/ink/pen-test/pen-test";
import { buildPenTestReport, emptyStats, foldPointerSample, pointerVerdict, sampleOf } from "@/features/ink/pen-test/stats";
import { readPressurePeaks, recordPressurePeak, resetPressureState } from "@/features/ink/pressure";
import { mount, settle } from "./render";

const off = { on: false, status: null, stopped: null, merged: 0, unmatched: 0, switches: 0 };

function statsOf(events: Array<Parameters<typeof sampleOf>[1]>) {
  return events.reduce((s, e) => foldPointerSample(s, sampleOf("move", e)), emptyStats());
}

afterEach(() => {
  resetNativePenSession();
  resetPenButtons();
  resetPressureState();
  window.localStorage.clear();
  document.body.innerHTML = "";
});

describe("pen test verdicts", () => {
  it.each([
    ["mouse", [{ pointerType: "mouse", buttons: 1, pressure: 0.5 }]],
    ["flat", [0.2, 0.203, 0.8].map((pressure) => ({ pointerType: "pen", buttons: 1, pressure }))],
    ["recognised", [0.2, 0.5, 0.8].map((pressure) => ({ pointerType: "pen", buttons: 1, pressure }))],
    ["touch", [{ pointerType: "touch", buttons: 1, pressure: 0.5 }]],
    ["none", [{ pointerType: "pen", buttons: 0, pressure: 0 }]],
  ])("%s", (verdict, events) => {
    expect(pointerVerdict(statsOf(events))).toBe(verdict);
  });

  it("counts 0.2 and 0.203 as one pressure", () => {
    expect(statsOf([0.2, 0.203, 0.8].map((pressure) => ({ pointerType: "pen", buttons: 1, pressure }))).pressures).toEqual([0.2, 0.8]);
  });
});

describe("the pen test report", () => {
  it("shows a dash for min and max, distinct 0 and the fixed mark when fresh", () => {
    const report = buildPenTestReport({ version: "1.2.3", userAgent: "X11; Linux", stats: emptyStats(), nativeShown: false, session: off, log: [], speeds: [] });
    const lines = report.split("\n");
    expect(lines[0]).toBe("Quorvane 1.2.3");
    expect(lines).toContain("pressure: min - · max - · distinct 0 (fixed)");
    expect(lines).toContain("contact: - · samples 0/s (coalesced ×0) · source WebView");
    expect(lines).toContain("native: unavailable (not turned on)");
    expect(lines).toContain("verdict: nothing drawn yet");
  });

  it("names an active synthetic stream and the ink counters", () => {
    const session = { ...off, on: true, status: { state: "active" as const, backend: "x11", tablets: [], fake: true }, merged: 2, switches: 1 };
    const report = buildPenTestReport({ version: "1", userAgent: "", stats: emptyStats(), nativeShown: false, session, log: [], speeds: [{ samples: 3, min: 0.1, median: 0.25, max: 0.4 }] });
    expect(report).toContain("native: active (x11; tablets: none; synthetic)");
    expect(report).toContain("ink: 2 native · 0 without · 1 tool switches merged");
    expect(report).toContain("ink: stroke 1 speed min / median / max 0.100 / 0.250 / 0.400 units/ms (100 / 250 / 400 px/s at zoom 1), 3 samples");
    expect(report).toContain("system: unknown");
  });
});

describe("the pen test view", { timeout: 30_000 }, () => {
  function pointer(target: Element, type: string, x: number, y: number, buttons: number, pointerType = "mouse") {
    const e = new MouseEvent(type, { bubbles: true, clientX: x, clientY: y, buttons, button: type === "pointermove" ? -1 : 0 });
    Object.assign(e, { pointerId: 1, pointerType, pressure: buttons ? 0.5 : 0, tiltX: 0, tiltY: 0 });
    act(() => {
      target.dispatchEvent(e);
    });
  }

  it("reads a mouse drag as a mouse, and Clear empties the readout but keeps the pressure peaks", async () => {
    recordPressurePeak(0.9);
    const v = mount(
      <FeedbackProvider>
        <PenTest layout="dialog" />
      </FeedbackProvider>,
    );
    await settle(2);
    const pad = v.host.querySelector("[data-pen-pad]")!;
    pointer(pad, "pointerdown", 10, 10, 1);
    pointer(pad, "pointermove", 30, 10, 1);
    pointer(pad, "pointerup", 30, 10, 0);
    await settle(1);
    expect(v.host.querySelector("[data-pen-verdict]")!.getAttribute("data-pen-verdict")).toBe("mouse");
    expect(v.host.querySelector('[data-pen-value="tilt"]')!.textContent).toBe("not sent");
    expect(v.host.querySelector('[data-pen-value="eraser"]')!.textContent).toBe("not available");
    expect(v.host.querySelector("[data-pen-log]")).not.toBeNull();
    act(() => (v.host.querySelector("[data-pen-clear]") as HTMLButtonElement).click());
    await settle(1);
    expect(v.host.querySelector("[data-pen-verdict]")!.getAttribute("data-pen-verdict")).toBe("none");
    expect(v.host.querySelector('[data-pen-value="pointerType"]')!.textContent).toBe("—");
    expect(v.host.querySelector("[data-pen-log]")).toBeNull();
    expect(readPressurePeaks()).toEqual([0.9]);
    v.unmount();
  });
});
