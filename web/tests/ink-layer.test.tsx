import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { appendInkStroke, deleteInkStroke, type InkStrokeRecord, makeInkStroke, newPendingStrokeId, readAfterInkWrites, strokeFromStored } from "@/features/ink/client";
import * as client from "@/features/ink/client";
import { InkHistory, InkHistoryProvider, useInkHistory } from "@/features/ink/history";
import { InkLayerModel } from "@/features/ink/layer-model";
import { useUndoKeys } from "@/features/editor/document/use-undo-keys";
import { PaneContext } from "@/lib/navigation";
import { checkImportSize } from "@/lib/import-size";
import { pendingWriteCount } from "@/lib/pending-writes";
import { deferred } from "@/test-kit/deferred";
import { installFakeShell } from "@/test-kit/fake-shell";
import { mount, settle } from "./render";

const flush = () => settle(8);
// The calls this area makes: a sampled timing report may come between them.
const inkCalls = (shell: { calls: { cmd: string }[] }) => shell.calls.map((c) => c.cmd).filter((cmd) => cmd !== "report_timing");

function stored(id: string, over: Record<string, unknown> = {}) {
  return { id, tool: "pen", pen: "fountain", penModel: 2, penSharpness: 50, penPressure: 50, ribbon: null, color: 4293256677, width: 2, points: [1, 2, 0.5, 0, 0, 5, 6, 0.5, 0, 8], ...over };
}

function record(id = newPendingStrokeId()): InkStrokeRecord {
  return makeInkStroke(id, "pen", 0xffe5e5e5, 2, [10, 10, 0.5, 0, 0, 20, 20, 0.5, 0, 8], "fountain", null, undefined, 2, { penSharpness: 50, penPressure: 50 });
}

const mounted: InkLayerModel[] = [];
afterEach(() => {
  for (const m of mounted.splice(0)) m.unmount();
});

function setup(listed: unknown[] = [], history: InkHistory | null = new InkHistory(), layerId = "L1") {
  const shell = installFakeShell(["main"]);
  shell.handle("list_ink_strokes", () => listed);
  const report = vi.fn();
  const model = new InkLayerModel({ pageId: "P", layerId, source: `canvas-${layerId}`, report, history });
  mounted.push(model);
  return { shell, report, model, history };
}

describe("write queue", () => {
  it("runs a write only after the earlier one settled, failures included", async () => {
    const shell = installFakeShell(["main"]);
    const first = deferred<unknown>();
    shell.handle("delete_ink_stroke", () => first.promise).handle("clear_ink_layer", () => null);
    const a = deleteInkStroke("s1");
    const b = client.clearInkLayer("L1");
    await flush();
    expect(inkCalls(shell)).toEqual(["delete_ink_stroke"]);
    expect(pendingWriteCount()).toBeGreaterThanOrEqual(2);
    first.reject("disk full");
    await expect(a).rejects.toBe("disk full");
    await b;
    expect(inkCalls(shell)).toEqual(["delete_ink_stroke", "clear_ink_layer"]);
  });

  it("a read waits for the writes queued before it, not for later ones", async () => {
    const shell = installFakeShell(["main"]);
    const write = deferred<unknown>();
    shell.handle("list_ink_strokes", () => []).handle("delete_ink_stroke", () => write.promise);
    const early = readAfterInkWrites("list_ink_strokes", { layerId: "L" });
    void deleteInkStroke("s1");
    await early;
    const late = readAfterInkWrites("list_ink_strokes", { layerId: "L" });
    await flush();
    expect(shell.callsOf("list_ink_strokes")).toHaveLength(1);
    write.resolve(null);
    await late;
    expect(inkCalls(shell)).toEqual(["list_ink_strokes", "delete_ink_stroke", "list_ink_strokes"]);
  });

  it("sends the append's keys, unsigned colours and finite points only", async () => {
    const shell = installFakeShell(["main"]);
    shell.handle("append_ink_stroke", () => ({ id: "s", points: [], width: 1 }));
    await appendInkStroke("L", "marker", -1, 3, [1, Number.NaN, 0.5, 0, 0], "fountain", null, undefined, 2, { penSharpness: 25, penPressure: 75 });
    expect(shell.callsOf("append_ink_stroke")[0].args).toEqual({
      layerId: "L",
      tool: "marker",
      pen: "fountain",
      penModel: 2,
      penSharpness: 25,
      penPressure: 75,
      ribbon: null,
      color: 4294967295,
      width: 3,
      points: [1, 0, 0.5, 0, 0],
    });
  });

  it("reads left-out keys as null, null points as 0 and a negative colour unsigned", () => {
    const s = strokeFromStored({ id: "a", tool: "pen", color: -1, width: 2, points: [1, null, 0.5, 0, 0] });
    expect(s).toMatchObject({ pen: null, penModel: null, penSharpness: null, penPressure: null, ribbon: null, color: 4294967295, points: [1, 0, 0.5, 0, 0] });
    expect(s.audioAnchor).toBeUndefined();
  });

  it("makeInkStroke keeps a ribbon only on a pen and a pen type only without ribbon", () => {
    expect(makeInkStroke("a", "marker", 1, 1, [], "fountain", "hidden", undefined, 2)).toMatchObject({ pen: null, ribbon: null, penModel: null });
    expect(makeInkStroke("a", "pen", 1, 1, [], "fountain", "hidden", undefined, 2)).toMatchObject({ pen: null, ribbon: "hidden", penModel: null });
    expect(makeInkStroke("a", "pen", 1, 1, [3, 4, 0, 0, 0, 1, 9, 0, 0, 0], "brush", null, undefined, null)).toMatchObject({ pen: "brush", penModel: null, minX: 1, maxX: 3, minY: 4, maxY: 9 });
    expect(newPendingStrokeId()).toMatch(/^pending:\d+$/);
  });

  it.each([
    [52_428_800, true],
    [52_428_801, false],
  ])("checkImportSize of %i bytes passes: %s", (size, passes) => {
    const check = () => checkImportSize({ size }, "notes.png", 52_428_800);
    if (passes) expect(check).not.toThrow();
    else expect(check).toThrow("“notes.png” weighs more than 50 MB, the most this import accepts");
  });
});

describe("layer refresh and merge", () => {
  it("keeps the object of an unchanged stroke and updates a changed one in place", async () => {
    const list = [stored("a"), stored("b")];
    const { model, shell } = setup(list);
    model.mount();
    await flush();
    const [a, b] = model.strokes;
    shell.handle("list_ink_strokes", () => [stored("a"), stored("b", { points: [7, 7, 0.5, 0, 0, 9, 9, 0.5, 0, 8] }), stored("c")]);
    model.markDirty();
    await flush();
    expect(model.strokes[0]).toBe(a);
    expect(model.strokes[1]).toBe(b);
    expect(b.points).toEqual([7, 7, 0.5, 0, 0, 9, 9, 0.5, 0, 8]);
    expect(b.maxX).toBe(9);
    expect(model.strokes.map((s) => s.id)).toEqual(["a", "b", "c"]);
  });

  it("drops an answer that arrives after drawing began and reads again when the pointer lets go", async () => {
    const { model, shell } = setup();
    const answer = deferred<unknown[]>();
    shell.handle("list_ink_strokes", () => answer.promise);
    model.mount();
    await flush();
    model.pointerDown(1, "pen", 0);
    answer.resolve([stored("a")]);
    await flush();
    expect(model.strokes).toEqual([]);
    shell.handle("list_ink_strokes", () => [stored("a"), stored("b")]);
    model.pointerUp();
    await flush();
    expect(shell.callsOf("list_ink_strokes")).toHaveLength(2);
    expect(model.strokes.map((s) => s.id)).toEqual(["a", "b"]);
  });

  it("follows notices of other canvases of the same page and layer", async () => {
    const { model, shell } = setup([]);
    model.mount();
    await flush();
    const { notifyDocumentChanged } = await import("@/lib/document-changed");
    notifyDocumentChanged("P", "ink", "canvas-L1");
    notifyDocumentChanged("P", "blocks", "other");
    notifyDocumentChanged("Q", "ink", "other");
    notifyDocumentChanged("P", "ink", "other", "L2");
    await flush();
    expect(shell.callsOf("list_ink_strokes")).toHaveLength(1);
    notifyDocumentChanged("P", "ink", "other", "L1");
    await flush();
    expect(shell.callsOf("list_ink_strokes")).toHaveLength(2);
  });

  it("reports a failed read and keeps the strokes", async () => {
    const { model, shell, report } = setup([stored("a")]);
    model.mount();
    await flush();
    shell.handle("list_ink_strokes", () => Promise.reject("gone"));
    model.markDirty();
    await flush();
    expect(report).toHaveBeenCalledWith("Could not refresh the handwriting", "gone");
    expect(model.strokes).toHaveLength(1);
  });
});

describe("optimistic changes", () => {
  it.each([
    ["delete", "delete_ink_stroke", "Could not delete the handwriting", (m: InkLayerModel, s: InkStrokeRecord) => m.removeStrokes([s])],
    ["restore", "append_ink_stroke", "Could not restore the handwriting", (m: InkLayerModel, s: InkStrokeRecord) => m.restoreStrokes(m.removeStrokes([s]))],
    [
      "move",
      "update_ink_stroke_points",
      "Could not move the handwriting",
      (m: InkLayerModel, s: InkStrokeRecord) => {
        const before = { stroke: s, points: s.points, width: s.width };
        s.points = [0, 0, 0.5, 0, 0];
        m.persistGeometry([before], true);
      },
    ],
    ["ribbon", "set_ink_ribbon", "Could not hide or reveal the ribbon", (m: InkLayerModel, s: InkStrokeRecord) => m.toggleRibbon(s)],
  ])("a failed %s rolls back with its text", async (_name, cmd, text, act_) => {
    const { model, shell, report } = setup([stored("a", { pen: null, penModel: null, ribbon: "hidden" })]);
    model.mount();
    await flush();
    const stroke = model.strokes[0];
    const before = { points: stroke.points, ribbon: stroke.ribbon, list: [...model.strokes] };
    shell.handle("delete_ink_stroke", () => (cmd === "delete_ink_stroke" ? Promise.reject("no") : null));
    shell.handle(cmd, () => Promise.reject("no"));
    act_(model, stroke);
    await flush();
    expect(report).toHaveBeenCalledWith(text, "no");
    if (cmd === "append_ink_stroke") expect(model.strokes).toEqual([]);
    else expect(model.strokes).toEqual(before.list);
    if (cmd !== "append_ink_stroke") expect({ points: stroke.points, ribbon: stroke.ribbon }).toEqual({ points: before.points, ribbon: before.ribbon });
  });

  it("undo before the append returns deletes the stored copy", async () => {
    const { model, shell, history } = setup();
    model.mount();
    await flush();
    const append = deferred<unknown>();
    shell.handle("append_ink_stroke", () => append.promise).handle("delete_ink_stroke", () => null);
    const stroke = record();
    void model.commitStroke(stroke);
    expect(history!.step("undo")).toBe(true);
    expect(model.strokes).toEqual([]);
    expect(shell.callsOf("delete_ink_stroke")).toHaveLength(0);
    append.resolve({ id: "s9", points: stroke.points, width: 2 });
    await flush();
    expect(shell.callsOf("delete_ink_stroke").map((c) => c.args)).toEqual([{ strokeId: "s9" }]);
  });

  it("redo gets a new id and undoing it again deletes that id", async () => {
    const { model, shell, history } = setup();
    model.mount();
    await flush();
    let n = 0;
    shell.handle("append_ink_stroke", (args) => ({ id: `s${++n}`, points: args.points, width: args.width })).handle("delete_ink_stroke", () => null);
    const stroke = record();
    await model.commitStroke(stroke);
    expect(stroke.id).toBe("s1");
    history!.step("undo");
    await flush();
    history!.step("redo");
    await flush();
    expect(stroke.id).toBe("s2");
    expect(model.strokes).toEqual([stroke]);
    history!.step("undo");
    await flush();
    expect(shell.callsOf("delete_ink_stroke").map((c) => c.args)).toEqual([{ strokeId: "s1" }, { strokeId: "s2" }]);
  });

  it("takes the stored points of a stroke unchanged since it was sent", async () => {
    const { model, shell } = setup();
    model.mount();
    await flush();
    shell.handle("append_ink_stroke", () => ({ id: "s1", points: [10.000000149, 10, 0.5, 0, 0, 20, 20, 0.5, 0, 8], width: 2 }));
    const stroke = record();
    await model.commitStroke(stroke);
    expect(stroke.points[0]).toBe(10.000000149);
    shell.handle("list_ink_strokes", () => [stored("s1", { points: stroke.points, color: stroke.color })]);
    const points = stroke.points;
    model.markDirty();
    await flush();
    expect(model.strokes[0]).toBe(stroke);
    expect(stroke.points).toBe(points);
  });
});

describe("history", () => {
  it("undo on canvas A then a stroke on B empties both redo stacks", async () => {
    const history = new InkHistory();
    const a = setup([], history, "A");
    const shell = a.shell;
    const b = new InkLayerModel({ pageId: "P", layerId: "B", source: "canvas-B", report: vi.fn(), history });
    mounted.push(b);
    shell.handle("append_ink_stroke", (args) => ({ id: `${args.layerId}-1`, points: args.points, width: args.width })).handle("delete_ink_stroke", () => null);
    a.model.mount();
    b.mount();
    await flush();
    await a.model.commitStroke(record());
    await b.commitStroke(record());
    history.step("undo");
    history.step("undo");
    await flush();
    expect(a.model.redo.length + b.redo.length).toBe(2);
    expect(history.getSnapshot()).toEqual({ canUndo: false, canRedo: true });
    await b.commitStroke(record());
    expect([a.model.redo.length, b.redo.length]).toEqual([0, 0]);
  });

  function Keys({ document }: { document: { undo: () => void; redo: () => void } }) {
    useUndoKeys(document);
    const history = useInkHistory();
    (window as unknown as { inkHistory: InkHistory }).inkHistory = history;
    return <div role="dialog"><input data-in-dialog="" /></div>;
  }

  it.each([
    [true, true, false, "undo", 1, 0],
    [true, true, true, "redo", 1, 0],
    [true, false, false, "undo", 0, 0],
    [false, true, false, "undo", 0, 1],
  ] as const)("keys (ink history on: %s, pane active: %s, shift: %s) step %s", (enabled, active, shift, way, steps, documentSteps) => {
    const doc = { undo: vi.fn(), redo: vi.fn() };
    const view = mount(
      <PaneContext.Provider value={{ primary: true, isActive: active }}>
        <InkHistoryProvider enabled={enabled}>
          <Keys document={doc} />
        </InkHistoryProvider>
      </PaneContext.Provider>,
    );
    const history = (window as unknown as { inkHistory: InkHistory }).inkHistory;
    const step = vi.spyOn(history, "step");
    act(() => {
      window.dispatchEvent(new KeyboardEvent("keydown", { key: "z", ctrlKey: true, shiftKey: shift, bubbles: true, cancelable: true }));
    });
    expect(step).toHaveBeenCalledTimes(steps);
    if (steps) expect(step).toHaveBeenCalledWith(way);
    // The page document's own undo keys stay out while the ink history takes the key.
    expect(doc.undo.mock.calls.length + doc.redo.mock.calls.length).toBe(documentSteps);
    step.mockClear();
    act(() => {
      view.host.querySelector("[data-in-dialog]")!.dispatchEvent(new KeyboardEvent("keydown", { key: "z", ctrlKey: true, bubbles: true, cancelable: true }));
    });
    expect(step).not.toHaveBeenCalled();
    view.unmount();
  });

  it("useInkHistory fails outside a provider", () => {
    function Bare() {
      useInkHistory();
      return null;
    }
    const spy = vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => mount(<Bare />)).toThrow("useInkHistory must be used inside an InkHistoryProvider");
    spy.mockRestore();
  });
});
