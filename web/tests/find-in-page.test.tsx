import { act, useRef } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { defaultPanel, initialPanel, inertCopy, movePanel, resizePanel } from "@/features/find/excerpt-copy";
import { FindInPage, type FindPages } from "@/features/find/find-in-page";
import { FindTextSource, findMatches, findRanges, findableTextNodes, foldForFind, matchList, matchRange, pageMatchList, readFindText, screenSpan } from "@/features/find/fold";
import { PinnedExcerpt, pinnedRectOf, setPinnedRect } from "@/features/find/pinned-excerpt";
import { type Mounted, mount, settle } from "./render";

let view: Mounted | undefined;

afterEach(() => {
  view?.unmount();
  view = undefined;
  document.body.innerHTML = "";
  vi.restoreAllMocks();
});

function tree(html: string): HTMLElement {
  const root = document.createElement("div");
  root.innerHTML = html;
  document.body.appendChild(root);
  return root;
}

describe("foldForFind", () => {
  it.each([
    ["Café", "cafe"],
    ["ÉLÈVE", "eleve"],
    ["straße", "straße"],
    ["İstanbul", "istanbul"],
    ["ﬁle", "ﬁle"],
    ["MIXed Ünïcode 😀 Straße", "mixed unicode 😀 straße"],
  ])("%s folds to %s", (text, folded) => {
    expect(foldForFind(text)).toBe(folded);
  });

  it("keeps the length of every text, so offsets stay those of the page", () => {
    for (const text of ["Ça ß ǅ ﬀ İ 😀 é", "e\u0301te", "ΣΑΣ"]) expect(foldForFind(text)).toHaveLength(text.length);
  });

  it("cafe finds Café; ß matches only itself", () => {
    const root = tree("<p>Café</p><p>straße and strasse</p>");
    expect(findRanges(root, foldForFind("cafe")).map((r) => r.toString())).toEqual(["Café"]);
    expect(findRanges(root, foldForFind("ß")).map((r) => r.toString())).toEqual(["ß"]);
    expect(findRanges(root, foldForFind("ss")).map((r) => r.toString())).toEqual(["ss"]);
  });

  it("makes ranges that span text nodes, and stops at 1000", () => {
    const root = tree("<p>ca<b>fé</b> x</p>");
    expect(findRanges(root, "cafe").map((r) => r.toString())).toEqual(["café"]);
    const many = tree(`<p>${"ab ".repeat(1500)}</p>`);
    expect(findRanges(many, "ab")).toHaveLength(1000);
  });

  it("locates a match list's entries where the scan in order does, asked in any order", () => {
    const cases: [string, string][] = [
      ["<p>ca<b>fé</b> x cafe</p>", "cafe"],
      // Empty text nodes, and matches that end exactly where a node starts.
      ["<p>ab<i></i><b>ab</b>ab</p><p></p><p>ab</p>", "ab"],
      ["<p>a</p><p>a</p><p>aa</p>", "a"],
    ];
    for (const [html, query] of cases) {
      const root = tree(html);
      root.querySelector("i")?.appendChild(document.createTextNode(""));
      const text = readFindText(findableTextNodes(root));
      const scanned = findMatches(text, query);
      const list = matchList(text, query);
      expect(list.length).toBe(scanned.length);
      for (const i of [...scanned.keys()].reverse()) {
        const { startNode, startOffset, endNode, endOffset } = list.at(i)!;
        expect({ startNode, startOffset, endNode, endOffset }).toEqual(scanned[i]);
      }
      expect(list.at(0)).toBe(list.at(0));
      expect(list.at(scanned.length)).toBeUndefined();
    }
    expect(matchList(readFindText(findableTextNodes(tree(`<p>${"ab ".repeat(1500)}</p>`))), "ab")).toHaveLength(1000);
  });

  it("leaves out ignored, hidden, button, script and style text", () => {
    const root = tree(
      '<p>one</p><div data-find-ignore="">two</div><div data-export-ignore="">three</div><span aria-hidden="true">four</span>' +
        '<span aria-hidden="false">five</span><button>six</button><script>seven</script><style>eight</style>',
    );
    expect(findableTextNodes(root).map((n) => n.data)).toEqual(["one", "five"]);
  });

  it("reads a root's text again after its text, nodes or ignored elements change", () => {
    const root = tree('<p>cafe one</p><p id="two">two</p>');
    const source = new FindTextSource(root);
    const found = () => findMatches(source.read(), "cafe").map((m) => matchRange(m)?.toString());
    expect(found()).toEqual(["cafe"]);
    (root.querySelector("p")!.firstChild as Text).data = "Café and cafe";
    expect(found()).toEqual(["Café", "cafe"]);
    root.querySelector("#two")!.append(" a CAFE");
    expect(found()).toEqual(["Café", "cafe", "CAFE"]);
    root.querySelector("p")!.setAttribute("aria-hidden", "true");
    expect(found()).toEqual(["CAFE"]);
    source.dispose();
  });

  it("a match whose text has since changed has no range", () => {
    const root = tree("<p>a cafe</p>");
    const [match] = findMatches(new FindTextSource(root).read(), "cafe");
    (root.querySelector("p")!.firstChild as Text).data = "a";
    expect(matchRange(match)).toBeNull();
  });

  // Boxes by index (top, bottom), an area → the span measured.
  it.each([
    // Half the area's height of slack: 20 px above and below [190, 230].
    ["boxes in order", [[0, 10], [100, 110], [200, 210], [300, 310], [900, 910]], [190, 230], [2, 3]],
    ["unrendered matches on the way", [[0, 10], null, null, [200, 210], null, [900, 910]], [190, 230], [1, 5]],
    ["nothing on screen", [[0, 10], [20, 30]], [500, 600], [2, 2]],
    ["a table row's cells out of order", [[0, 10], [180, 240], [215, 225], [400, 410]], [235, 300], [1, 3]],
  ])("%s", (_name, boxes, [top, bottom], span) => {
    const boxOf = (i: number) => (boxes[i] ? { top: boxes[i]![0], bottom: boxes[i]![1] } : null);
    expect(screenSpan(boxes.length, boxOf, top, bottom)).toEqual(span);
  });

  it("counts page matches in order up to 1000 in all", () => {
    expect(pageMatchList(["Café cafe", "none", "CAFE"], "cafe")).toEqual([
      { page: 0, nth: 0 },
      { page: 0, nth: 1 },
      { page: 2, nth: 0 },
    ]);
    expect(pageMatchList(["a ".repeat(700), "a ".repeat(700)], "a")).toHaveLength(1000);
  });
});

function FindHost({ html, pages }: { html: string; pages?: FindPages }) {
  const rootRef = useRef<HTMLDivElement>(null);
  const scrollRef = useRef<HTMLDivElement>(null);
  return (
    <div ref={scrollRef}>
      <div ref={rootRef} dangerouslySetInnerHTML={{ __html: html }} />
      <FindInPage rootRef={rootRef} scrollRef={scrollRef} pages={pages} />
    </div>
  );
}

async function openFind(html: string, pages?: FindPages) {
  view = mount(<FindHost html={html} pages={pages} />);
  await settle();
  act(() => {
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "f", ctrlKey: true, bubbles: true, cancelable: true }));
  });
  await settle();
  const input = document.querySelector<HTMLInputElement>("[data-find-input]")!;
  const type = async (text: string) => {
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    act(() => {
      setter.call(input, text);
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await settle();
  };
  const status = () => document.querySelector("[data-find-status]")!.textContent;
  return { input, type, status };
}

describe("FindInPage", () => {
  it("shows the position, No results, and 1000+ past the limit", async () => {
    const find = await openFind(`<p>Café and cafe</p><p>${"x ".repeat(1500)}</p>`);
    expect(find.status()).toBe("");
    await find.type("cafe");
    expect(find.status()).toBe("1 / 2");
    act(() => find.input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    expect(find.status()).toBe("2 / 2");
    act(() => find.input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    expect(find.status()).toBe("1 / 2");
    act(() => find.input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", shiftKey: true, bubbles: true })));
    expect(find.status()).toBe("2 / 2");
    // The same folded query keeps the place; another one starts over.
    await find.type("CAFÉ");
    expect(find.status()).toBe("2 / 2");
    await find.type("caf");
    await find.type("cafe");
    expect(find.status()).toBe("1 / 2");
    await find.type("x");
    expect(find.status()).toBe("1 / 1,000+");
    await find.type("zzz");
    expect(find.status()).toBe("No results");
    expect(document.querySelector<HTMLButtonElement>('[data-find-step="next"]')!.disabled).toBe(true);
  });

  it("shows the match of a drawn sheet before the document's text list has come", async () => {
    // The test document lays nothing out: every range has one box.
    const box = { top: 0, bottom: 10, left: 0, right: 10, width: 10, height: 10, x: 0, y: 0 } as DOMRect;
    Object.defineProperty(Range.prototype, "getClientRects", { configurable: true, value: () => [box] });
    Object.defineProperty(Range.prototype, "getBoundingClientRect", { configurable: true, value: () => box });
    const sheet = (index: number, word: string) => `<div data-peek-page-index="${index}"><div class="textLayer"><span>${word}</span></div></div>`;
    const reveal = vi.fn();
    try {
      const find = await openFind(sheet(0, "alpha one") + sheet(1, "bravo two") + sheet(2, "charlie three"), { texts: new Promise(() => {}), reveal });
      await find.type("charlie");
      expect(find.status()).toBe("1 / 1");
      await vi.waitFor(() => expect(document.querySelector("[data-find-current]")).not.toBeNull());
      expect(reveal).not.toHaveBeenCalled();
    } finally {
      delete (Range.prototype as { getClientRects?: unknown }).getClientRects;
      delete (Range.prototype as { getBoundingClientRect?: unknown }).getBoundingClientRect;
    }
  });

  it("Escape closes the bar and goes no further", async () => {
    const find = await openFind("<p>text</p>");
    let reached = false;
    const late = () => (reached = true);
    window.addEventListener("keydown", late);
    act(() => find.input.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true })));
    window.removeEventListener("keydown", late);
    expect(document.querySelector("[data-find-bar]")).toBeNull();
    expect(reached).toBe(false);
  });
});

describe("the pinned excerpt", () => {
  it("copies a tree without anything that acts, takes focus or names page elements", () => {
    const root = tree(
      '<div id="a" tabindex="0" contenteditable="true" onclick="x()" onkeydown="y()" aria-controls="b" aria-owns="c" aria-activedescendant="d" autofocus="">' +
        '<label for="f">L</label><input id="f" name="n" value="v"><a href="https://example.org" id="l">link</a><button name="b">B</button>' +
        '<select name="s"><option>1</option></select><textarea name="t"></textarea>' +
        '<iframe src="about:blank"></iframe><video></video><audio></audio><script>1</script><p>kept</p></div>',
    );
    (root.querySelector("input") as HTMLInputElement).value = "typed";
    const copy = inertCopy(root.firstElementChild!) as HTMLElement;
    const all = [copy, ...Array.from(copy.querySelectorAll("*"))];
    for (const el of all) {
      for (const name of ["id", "for", "name", "autofocus", "contenteditable", "aria-controls", "aria-owns", "aria-activedescendant", "href"]) {
        expect(el.hasAttribute(name), `${el.tagName} ${name}`).toBe(false);
      }
      expect(Array.from(el.attributes).filter((a) => a.name.startsWith("on"))).toEqual([]);
    }
    expect(copy.hasAttribute("tabindex")).toBe(false);
    expect(copy.querySelectorAll("iframe, video, audio, script")).toHaveLength(0);
    for (const el of Array.from(copy.querySelectorAll("a, button, input, select, textarea"))) expect(el.getAttribute("tabindex")).toBe("-1");
    expect((copy.querySelector("input") as HTMLInputElement).value).toBe("typed");
    expect(copy.querySelector("p")!.textContent).toBe("kept");
  });

  it.each([
    // rectangle, surface → panel
    [{ width: 200, height: 100 }, { width: 1000, height: 800 }, { x: 764, y: 62, width: 218, height: 154 }],
    [{ width: 50, height: 20 }, { width: 1000, height: 800 }, { x: 822, y: 62, width: 160, height: 120 }],
    [{ width: 2000, height: 2000 }, { width: 1000, height: 800 }, { x: 8, y: 62, width: 984, height: 720 }],
    [{ width: 300, height: 200 }, null, { x: 280, y: 62, width: 318, height: 254 }],
  ])("a %o rectangle over a %o surface gives the panel %o", (rect, surface, panel) => {
    expect(defaultPanel(rect, surface)).toEqual(panel);
  });

  it("sits 12 px from the right before a size is known, and keeps inside the surface", () => {
    expect(initialPanel(1000)).toEqual({ x: 598, y: 62, width: 390, height: 280 });
    expect(initialPanel(300).width).toBe(276);
    const surface = { width: 800, height: 600 };
    const panel = { x: 100, y: 100, width: 300, height: 200 };
    expect(movePanel(panel, -50, 900, surface)).toMatchObject({ x: 0, y: 560 });
    expect(movePanel(panel, 900, -5, surface)).toMatchObject({ x: 500, y: 0 });
    expect(resizePanel(panel, 10, 10, surface)).toMatchObject({ width: 160, height: 120 });
    expect(resizePanel(panel, 5000, 5000, surface)).toMatchObject({ width: 700, height: 500 });
  });

  it("drops a stored PDF rectangle taken on another revision", () => {
    setPinnedRect("doc", { x: 0.1, y: 0.1, width: 0.2, height: 0.2, pageIndex: 2, revision: 4 });
    expect(pinnedRectOf("doc", 4)?.pageIndex).toBe(2);
    expect(pinnedRectOf("doc", 5)).toBeUndefined();
    expect(pinnedRectOf("doc", 4)).toBeUndefined();
  });
});

describe("the pinned excerpt's canvases", () => {
  function InkPage() {
    const scrollRef = useRef<HTMLDivElement>(null);
    const rootRef = useRef<HTMLDivElement>(null);
    return (
      <div ref={scrollRef}>
        <div ref={rootRef}>
          <div data-ink-surface="">
            <canvas data-ink-static="" width={600} height={400} />
            <div data-ink-previews="" />
          </div>
        </div>
        <PinnedExcerpt pageId="ink-page" scrollRef={scrollRef} sourceRef={rootRef} />
      </div>
    );
  }

  it("are drawn again in the frame after a stroke's preview comes, before any rebuild or periodic redraw", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "requestAnimationFrame", "cancelAnimationFrame"] });
    vi.spyOn(Element.prototype, "getBoundingClientRect").mockReturnValue(new DOMRect(0, 0, 600, 400));
    const drawn: Element[] = [];
    const context = { clearRect: () => {}, drawImage: (source: Element) => drawn.push(source) };
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(context as unknown as CanvasRenderingContext2D);
    // The observer's records come in a microtask, before the clock moves on.
    const wait = (ms: number) => act(async () => {
      await Promise.resolve();
      vi.advanceTimersByTime(ms);
    });
    setPinnedRect("ink-page", { x: 10, y: 10, width: 200, height: 100, pageIndex: null });
    view = mount(<InkPage />);
    const staticCanvas = view.host.querySelector("[data-ink-static]")!;
    const previews = view.host.querySelector("[data-ink-previews]")!;
    act(() => staticCanvas.setAttribute("style", "opacity: 1"));
    await wait(200);
    expect(document.querySelector("[data-excerpt-copy] [data-ink-static]")).not.toBeNull();

    // A stroke ends: the static canvas holds it and its pending preview is added.
    drawn.length = 0;
    act(() => previews.appendChild(document.createElement("canvas")));
    await wait(20);
    expect(drawn).toContain(staticCanvas);
    setPinnedRect("ink-page", null);
  });
});
