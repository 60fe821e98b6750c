import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { measureBlocks, topBlocks } from "@/features/editor/page-view/measure";
import { marginCommit, marginInput } from "@/features/editor/page-view/page-toolbar";
import { InkReflow } from "@/features/editor/page-view/reflow";
import { foldTitle, RenameQueue } from "@/features/editor/page-view/renames";
import { computeBlockSpacing, placeBlocks, sheetCount } from "@/features/editor/page-view/spacing";
import { blockPlaces, readUnzoomed } from "@/features/editor/page-view/unzoomed";
import { anchoredScroll, clampZoom, PinchTracker, wheelZoom, zoomIn, zoomKey, zoomOut } from "@/features/editor/page-view/zoom";
import { type PageGeometry, type PageLayout, pageGeometry, sheetsHeight, sheetTop } from "@/lib/page-layout";

describe("zoom", () => {
  it.each([
    ["in from 3.5", zoomIn(3.5), 4],
    ["out from 0.3", zoomOut(0.3), 0.25],
    ["in from 1", zoomIn(1), 1.25],
    ["three decimals", clampZoom(1.23456), 1.235],
    ["nonsense", clampZoom(Number.NaN), 1],
  ])("%s", (_, got, want) => expect(got).toBe(want));

  it("keeps the point under the pointer in place", () => {
    const anchor = { x: 100, y: 50, left: 200, top: 300, from: 1, to: 2 };
    const { left, top } = anchoredScroll(anchor);
    // The content point under (100, 50) was (300, 350) at zoom 1; at zoom 2 it is (600, 700).
    expect(600 - left).toBe(100);
    expect(700 - top).toBe(50);
  });

  it("counts wheel lines as 40 px and zooms in on a negative delta", () => {
    expect(wheelZoom(1, -1, 1)).toBe(wheelZoom(1, -40, 0));
    expect(wheelZoom(1, -100, 0)).toBeGreaterThan(1);
  });

  it.each([
    [{ key: "=", ctrlKey: true, metaKey: false, altKey: false }, "in"],
    [{ key: "+", ctrlKey: false, metaKey: true, altKey: false }, "in"],
    [{ key: "-", ctrlKey: true, metaKey: false, altKey: false }, "out"],
    [{ key: "0", ctrlKey: true, metaKey: false, altKey: false }, "reset"],
    [{ key: "0", ctrlKey: true, metaKey: false, altKey: true }, null],
    [{ key: "=", ctrlKey: false, metaKey: false, altKey: false }, null],
  ])("key %o", (e, want) => expect(zoomKey(e)).toBe(want));
});

describe("margin field", () => {
  it.each([
    ["7", 20, null, "7"],
    ["70", 20, null, "70"],
    ["30", 20, 30, null],
    ["20", 20, null, null],
    ["5", 20, null, "5"],
    ["x", 20, null, "x"],
  ])("typing %s", (text, current, apply, pending) => expect(marginInput(text, current)).toEqual({ apply, pending }));

  it.each([
    ["70", 20, 50],
    ["7", 20, 7],
    ["3", 20, 5],
    ["12.6", 20, 13],
    ["", 20, null],
    ["abc", 20, null],
    ["20", 20, null],
  ])("leaving with %s", (text, current, want) => expect(marginCommit(text, current)).toBe(want));
});

// A sheet of 1000 px with 100 px margins: usable 800, pitch 1032.
const g: PageGeometry = { width: 800, height: 1000, margin: 100, gap: 32 };
const block = (id: string, top: number, height: number, pageBreak = false) => ({ id, top, height, pageBreak });

describe("computeBlockSpacing", () => {
  it("moves a block crossing the bottom margin to the next sheet's content top", () => {
    const spacing = placeBlocks([block("a", 100, 700), block("b", 800, 150)], g);
    expect(spacing.get("a")).toBeUndefined();
    expect(800 + spacing.get("b")!).toBe(1032 + 100);
  });

  it("leaves a block taller than the usable height where it is", () => {
    expect(placeBlocks([block("a", 100, 50), block("b", 150, 900)], g).size).toBe(0);
  });

  it("starts the block after a page break on the next sheet", () => {
    const spacing = placeBlocks([block("a", 100, 20, true), block("b", 120, 20)], g);
    expect(120 + spacing.get("b")!).toBe(1132);
  });

  it("moves later blocks by the earlier shift", () => {
    const spacing = placeBlocks([block("a", 800, 150), block("b", 950, 30)], g);
    expect(spacing.get("b")).toBeUndefined();
    expect(spacing.get("a")).toBe(332);
  });

  it("keeps the old spacing for changes under half a pixel", () => {
    const previous = new Map([["b", 332.3]]);
    const blocks = [block("a", 100, 700), block("b", 800, 150)];
    const r = computeBlockSpacing({ blocks, contentBottom: 800 + 332.3 + 150, previous, previousIds: ["a", "b"] }, g);
    expect(r.changed).toBe(false);
    expect(r.spacing).toBe(previous);
    const moved = computeBlockSpacing({ blocks, contentBottom: 1200, previous: new Map([["b", 331]]), previousIds: ["a", "b"] }, g);
    expect(moved.changed).toBe(true);
    expect(moved.spacing.get("b")).toBe(332);
  });

  it.each([
    [500, 1],
    [900, 1],
    [901, 2],
    [1932, 2],
    [1933, 3],
  ])("content ending at %d needs %d sheets", (bottom, sheets) => expect(sheetCount(bottom, g)).toBe(sheets));

  it("counts sheets with the new spacing in place of the old", () => {
    const r = computeBlockSpacing({ blocks: [block("a", 100, 700), block("b", 800, 150)], contentBottom: 950, previous: new Map(), previousIds: [] }, g);
    expect(r.sheets).toBe(2);
  });
});

describe("measuring the top-level blocks", () => {
  const page = () => {
    const content = document.createElement("div");
    content.innerHTML = `
      <div data-chunk>
        <div data-block-id="a" data-block-type="paragraph"><div data-block-id="nested"></div></div>
        <div data-block-id="b" data-block-type="page_break"><div data-page-break></div></div>
      </div>
      <div data-export-ignore><div data-block-id="chrome"></div></div>
      <div data-block-id="c"><span><i data-page-break></i></span></div>
      <div data-block-id="d" data-block-type="paragraph"></div>`;
    return content;
  };

  it("takes the blocks outside other blocks and chrome, in order", () => {
    expect(topBlocks(page()).map((el) => el.getAttribute("data-block-id"))).toEqual(["a", "b", "c", "d"]);
  });

  it("tells a page break by the frame's type, or by a mark inside a block without one", () => {
    const content = page();
    const { blocks } = measureBlocks(content, content, new Map());
    expect(blocks.map((b) => [b.id, b.pageBreak])).toEqual([
      ["a", false],
      ["b", true],
      ["c", true],
      ["d", false],
    ]);
  });
});

describe("reading a page as at zoom 1", () => {
  const layout: PageLayout = { mode: "paginated", paperSize: "a5", orientation: "portrait", marginMm: 15 };
  const sheet = pageGeometry(layout);
  const secondTop = sheetTop(sheet, 1) + sheet.margin;
  // Tops and heights at zoom 1; at another zoom the web view lays the blocks out higher, as some
  // lengths do not follow the zoom. Rectangles are in page pixels, as the web view gives them.
  const shape = [
    { id: "before", type: "paragraph", top: 144.69, height: 30.39, lift: 16 },
    { id: "break", type: "page_break", top: 175.08, height: 44, lift: 16 },
    { id: "after", type: "paragraph", top: 219.07, height: 30.39, lift: 26.67 },
  ];
  const fakePage = (zoom: string, paginated: boolean, after: string, sheets: number) => {
    // The test DOM keeps no zoom: the zoomed element's style is the engine's stand-in.
    let current = zoom;
    const zoomed = document.createElement("div");
    zoomed.setAttribute("data-page-zoom", "");
    Object.defineProperty(zoomed, "style", {
      value: {
        getPropertyValue: () => current,
        setProperty: (_: string, v: string) => (current = v),
        removeProperty: () => (current = ""),
      },
    });
    const root = document.createElement("div");
    if (paginated) root.setAttribute("data-export-layout", JSON.stringify(layout));
    root.style.height = `${sheetsHeight(sheet, sheets)}px`;
    const content = document.createElement("div");
    content.setAttribute("data-page-content", "");
    const frames = shape.map((b) => {
      const el = document.createElement("div");
      el.setAttribute("data-block-id", b.id);
      el.setAttribute("data-block-type", b.type);
      content.appendChild(el);
      return el;
    });
    frames[2].style.marginTop = after;
    const rect = (top: number, height: number) => ({ top, bottom: top + height, height, left: 0, right: 559, width: 559 }) as DOMRect;
    const placed = () => {
      let shift = 0;
      return shape.map((b, i) => {
        shift += parseFloat(frames[i].style.marginTop) || 0;
        return rect(b.top - (current === "1" || current === "" ? 0 : b.lift) + shift, b.height);
      });
    };
    frames.forEach((el, i) => (el.getBoundingClientRect = () => placed()[i]));
    content.getBoundingClientRect = () => rect(0, placed()[2].bottom);
    root.getBoundingClientRect = () => rect(0, 1000);
    root.appendChild(content);
    zoomed.appendChild(root);
    const seen = () => ({ zoom: current, after: frames[2].style.marginTop, height: root.style.height });
    return { root, content, after: frames[2], seen };
  };

  it.each([
    ["spaced at zoom 1.5", "1.5", true, `${secondTop - (219.07 - 26.67)}px`, 2],
    ["spaced at zoom 1", "1", true, `${secondTop - 219.07}px`, 2],
    ["not spaced yet, one sheet", "1.5", true, "", 1],
    ["without a zoom of its own, not spaced yet", "", true, "", 1],
  ])("a paginated page %s puts the block after the break on the second sheet, then is as it was", (_, zoom, paginated, after, sheets) => {
    const page = fakePage(zoom, paginated, after, sheets);
    const before = page.seen();
    const read = readUnzoomed(page.root, () => ({ ...page.seen(), top: page.after.getBoundingClientRect().top }));
    expect(read.zoom).toBe("1");
    expect(read.top).toBeCloseTo(secondTop, 6);
    expect(read.height).toBe(`${sheetsHeight(sheet, 2)}px`);
    expect(page.seen()).toEqual(before);
  });

  it("leaves the blocks of a page without sheets where they are", () => {
    const page = fakePage("1.5", false, "", 1);
    const before = page.seen();
    expect(readUnzoomed(page.root, page.seen)).toEqual({ ...before, zoom: "1" });
    expect(page.seen()).toEqual(before);
  });

  it.each([
    ["a paginated page", true, `${secondTop - (219.07 - 26.67)}px`, `${secondTop - 219.07}px`],
    ["a continuous page", false, "", ""],
  ])("gives the ink reflow the places of %s at zoom 1.5 as at zoom 1", (_, paginated, zoomedSpacing, spacing) => {
    const zoomed = fakePage("1.5", paginated, zoomedSpacing, 2);
    const plain = fakePage("1", paginated, spacing, 2);
    const places = blockPlaces(zoomed.root, zoomed.content);
    const want = blockPlaces(plain.root, plain.content);
    expect(places.map((b) => [b.blockId, b.x, b.height])).toEqual(want.map((b) => [b.blockId, b.x, b.height]));
    places.forEach((b, i) => expect(b.y).toBeCloseTo(want[i].y, 6));
    expect(places[0].y).toBeCloseTo(144.69, 6);
    expect(zoomed.seen()).toEqual({ zoom: "1.5", after: zoomedSpacing, height: `${sheetsHeight(sheet, 2)}px` });
  });

  it("puts everything back when the read throws", () => {
    const page = fakePage("1.5", true, "", 1);
    const before = page.seen();
    expect(() =>
      readUnzoomed(page.root, () => {
        throw new Error("refused");
      }),
    ).toThrow("refused");
    expect(page.seen()).toEqual(before);
  });
});

describe("PinchTracker", () => {
  const touch = (pointerId: number, x: number, y: number, size = 10) => ({ pointerId, pointerType: "touch", x, y, width: size, height: size, target: null });
  const scroll = { left: 0, top: 0 };

  it("takes a touch wider than 50 px, or any touch while a pen is down, as a palm", () => {
    const t = new PinchTracker();
    expect(t.down(touch(1, 0, 0, 60), 1, scroll)).toBe("pass");
    expect(t.down(touch(2, 0, 0), 1, scroll)).toBe("pass");
    expect(t.pair).toBeNull();
    const p = new PinchTracker();
    p.down({ ...touch(9, 0, 0), pointerType: "pen" }, 1, scroll);
    p.down(touch(1, 0, 0), 1, scroll);
    expect(p.down(touch(2, 100, 0), 1, scroll)).toBe("pass");
    expect(p.pair).toBeNull();
  });

  it("starts a pinch with the second finger and cancels the earlier finger once", () => {
    const t = new PinchTracker();
    t.down(touch(1, 0, 0), 1, scroll);
    const verdict = t.down(touch(2, 100, 0), 1, scroll);
    expect(verdict).toMatchObject({ cancel: { pointerId: 1 }, start: { distance: 100, zoom: 1 } });
    expect(t.ownCancel(1)).toBe(true);
    expect(t.ownCancel(1)).toBe(false);
    expect(t.move(2, 200, 0)?.zoom).toBe(2);
  });

  it("gives a native pinch the base of a running pinch, one ended under 500 ms ago, else the current zoom", () => {
    const t = new PinchTracker();
    t.down(touch(1, 0, 0), 1.5, scroll);
    t.down(touch(2, 100, 0), 1.5, scroll);
    expect(t.nativeBase(3, 0)).toBe(1.5);
    t.up(2, 1000);
    expect(t.nativeBase(3, 1499)).toBe(1.5);
    expect(t.nativeBase(3, 1500)).toBe(3);
  });
});

describe("ink reflow", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function setup(positions = [{ blockId: "a", x: 0, y: 10, height: 20 }]) {
    const sent: string[] = [];
    const reloads: string[] = [];
    const reports: unknown[] = [];
    let answer: (layer: string) => Promise<{ moved: number }> = async () => ({ moved: 1 });
    const reflow = new InkReflow({
      send: (layer) => {
        sent.push(layer);
        return answer(layer);
      },
      positions: () => positions,
      settled: () => true,
      reload: (layer) => reloads.push(layer),
      report: (e) => reports.push(e),
    });
    return { reflow, sent, reloads, reports, answerWith: (f: typeof answer) => (answer = f) };
  }

  it("waits for the pointer and the pending write", async () => {
    const s = setup();
    s.reflow.setOwner(1);
    s.reflow.setLayer("L");
    s.reflow.setPendingWrite(true);
    await vi.advanceTimersByTimeAsync(300);
    expect(s.sent).toEqual([]);
    s.reflow.setOwner(null);
    await vi.advanceTimersByTimeAsync(300);
    expect(s.sent).toEqual([]);
    s.reflow.setPendingWrite(false);
    await vi.advanceTimersByTimeAsync(249);
    expect(s.sent).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(s.sent).toEqual(["L"]);
    expect(s.reloads).toEqual(["L"]);
  });

  it("drops the reply of a layer that changed meanwhile", async () => {
    const s = setup();
    let release: (v: { moved: number }) => void = () => {};
    s.answerWith(() => new Promise((r) => (release = r)));
    s.reflow.setLayer("L1");
    await vi.advanceTimersByTimeAsync(250);
    s.reflow.setLayer("L2");
    release({ moved: 3 });
    await vi.advanceTimersByTimeAsync(0);
    expect(s.reloads).toEqual([]);
  });

  it("reports a failure once per layer", async () => {
    const s = setup();
    s.answerWith(() => Promise.reject(new Error("no")));
    s.reflow.setLayer("L");
    await vi.advanceTimersByTimeAsync(250);
    s.reflow.strokesChanged();
    await vi.advanceTimersByTimeAsync(250);
    expect(s.sent).toEqual(["L", "L"]);
    expect(s.reports).toHaveLength(1);
    s.reflow.setLayer("M");
    await vi.advanceTimersByTimeAsync(250);
    expect(s.reports).toHaveLength(2);
  });

  it("queues at most one more while one runs, and skips unchanged positions", async () => {
    const s = setup();
    let release: (v: { moved: number }) => void = () => {};
    s.answerWith(() => new Promise((r) => (release = r)));
    s.reflow.setLayer("L");
    await vi.advanceTimersByTimeAsync(250);
    for (let i = 0; i < 3; i++) {
      s.reflow.strokesChanged();
      await vi.advanceTimersByTimeAsync(250);
    }
    expect(s.sent).toHaveLength(1);
    s.answerWith(async () => ({ moved: 0 }));
    release({ moved: 0 });
    await vi.advanceTimersByTimeAsync(250);
    expect(s.sent).toHaveLength(2);
    s.reflow.schedule();
    await vi.advanceTimersByTimeAsync(250);
    expect(s.sent).toHaveLength(2);
  });
});

describe("renames", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function queue(stored = "Notes") {
    const sent: string[] = [];
    const record = { title: stored };
    const q = new RenameQueue({
      send: async (title) => {
        sent.push(title);
      },
      stored: () => record.title,
      onRenamed: (title) => (record.title = title),
      onFailed: () => {},
    });
    return { q, sent };
  }

  it("sends nothing for the stored title", async () => {
    const { q, sent } = queue();
    q.input("Notes!");
    q.input("Notes");
    await vi.advanceTimersByTimeAsync(500);
    expect(sent).toEqual([]);
  });

  it("sends two renames in typing order", async () => {
    const { q, sent } = queue();
    q.input("One");
    await vi.advanceTimersByTimeAsync(250);
    q.input("Two");
    await vi.advanceTimersByTimeAsync(250);
    expect(sent).toEqual(["One", "Two"]);
  });

  it("sends a scheduled rename on flush", async () => {
    const { q, sent } = queue();
    q.input("Closing");
    await q.flush();
    expect(sent).toEqual(["Closing"]);
    await vi.advanceTimersByTimeAsync(500);
    expect(sent).toEqual(["Closing"]);
  });

  it.each([
    ["a\nb", "a b"],
    ["a  \n  b", "a b"],
    ["a\r\n\r\nb", "a b"],
    ["plain", "plain"],
  ])("folds %j", (text, want) => expect(foldTitle(text)).toBe(want));
});
