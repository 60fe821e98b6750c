"""The export scene capture in the real web view: a 2,000-word page with 20
pictures, captured whole, against a bare walk over the same page that only
asks every text node's range for its client rectangles. Also the scene's JSON
bytes per word, and render_export_pdf plus read_export of that scene. Then
the export dialog's PDF preview of the same page after its 300 ms pause, to
its first page drawn and to every page drawn as a reader scrolls through,
against a floor of the same render_export_pdf and read_export, the document
opened on the preview's warm worker and each page drawn at the preview's
width and shown in the view, scrolled to; also the same floor with the pages
drawn off the view. The floor draws a page as the preview does, its slices
not paced by frames of the view (which on the software renderer come every
few hundred milliseconds while the view changes): pacing them would only
add waiting to the floor. Each timed step starts once the window has done
what the step before left (a closed document's fonts leaving restyle it).
Each step of both sides is printed (the preview's marks).

Run: QV_BUILD_DIR=build xvfb-run -a -s "-screen 0 1400x900x24" dbus-run-session -- \
       /usr/bin/python3 bench/export_capture_bench.py
"""
import base64
import json
import pathlib
import statistics
import struct
import sys
import tempfile
import uuid
import zlib

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "e2e"))
from selenium.webdriver.common.by import By  # noqa: E402

from conftest import start_program, stop_program  # noqa: E402
from test_foundation import wait_for  # noqa: E402
from test_main_window import add_page, dismiss_notice, open_route, press, work_space  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402

ROUNDS = 10
WORDS = 2000
PICTURES = 20


def png(width, height):
    raw = b"".join(b"\x00" + b"".join(bytes(((x * 7 + y * 3) % 256, (x * 2) % 256, (y * 5) % 256)) for x in range(width))
                   for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def blocks(pictures=PICTURES):
    picture = "data:image/png;base64," + base64.b64encode(png(320, 180)).decode()
    words = [f"word{i % 97}" for i in range(WORDS)]
    per = WORDS // 100
    out = []
    for i in range(100):
        out.append(("paragraph", " ".join(words[i * per:(i + 1) * per]), "{}"))
        if i % 5 == 4 and len([b for b in out if b[0] == "image"]) < pictures:
            out.append(("image", "", '{"url":"%s"}' % picture))
    return [{"id": str(uuid.uuid4()), "parentBlockId": None, "blockType": kind, "content": content,
             "attributes": attributes, "sortOrder": i} for i, (kind, content, attributes) in enumerate(out)]


MEASURE = """
const [pageId, rounds] = arguments;
const done = arguments[arguments.length - 1];
const root = document.querySelector(`[data-export-root="${pageId}"]`);
const options = {theme: 'light', includePaper: false, includeRibbons: true};
const bare = () => {
  const range = document.createRange();
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  let rects = 0;
  for (let n = walker.nextNode(); n; n = walker.nextNode()) { range.selectNodeContents(n); rects += range.getClientRects().length; }
  return rects;
};
// The least a capture that places every word asks: the rectangles of each word's range.
const perWord = () => {
  const range = document.createRange();
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  let rects = 0;
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    for (const m of n.data.matchAll(/\\S+/g)) {
      range.setStart(n, m.index); range.setEnd(n, m.index + m[0].length); rects += range.getClientRects().length;
    }
  }
  return rects;
};
(async () => {
  await window.__quorvaneTest.captureExportScene(root, options);
  bare();
  perWord();
  const capture = [], walk = [], words = [];
  let scene = null;
  for (let i = 0; i < rounds; i++) {
    let t0 = performance.now();
    scene = (await window.__quorvaneTest.captureExportScene(root, options)).scene;
    capture.push(performance.now() - t0);
    t0 = performance.now();
    bare();
    walk.push(performance.now() - t0);
    t0 = performance.now();
    perWord();
    words.push(performance.now() - t0);
  }
  const invoke = window.__quorvaneTest.invokeCommand;
  const pdf = [];
  for (let i = 0; i < 5; i++) {
    const t0 = performance.now();
    const r = await invoke('render_export_pdf', {scene, paper: {size: 'a4', orientation: 'portrait', marginMm: 20, sheetGap: null}});
    await invoke('read_export', {token: r.token});
    pdf.push(performance.now() - t0);
  }
  done({capture, walk, words, pdf, bytes: JSON.stringify(scene).length, images: scene.items.filter(i => i.kind === 'image').length});
})().catch(e => done({error: String(e)}));
"""


PREVIEW = """
const [pageId, papers, margins] = arguments;
const done = arguments[arguments.length - 1];
const dialog = document.querySelector(`[data-export-dialog="${pageId}"]`);
const root = document.querySelector(`[data-export-root="${pageId}"]`);
const invoke = window.__quorvaneTest.invokeCommand;
const PAUSE = 300;
// A page's figure is drawn once marked so; a preview that adds each figure
// only once it is drawn marks none.
const drawn = (f) => f.hasAttribute('data-preview-drawn') || !document.querySelector('[data-preview-drawn]');
const figures = () => [...dialog.querySelectorAll('[data-preview-kind="pdf"] figure[data-preview-page]')];
const pageCount = () => Number(/· (\\d+) pages?/.exec(dialog.querySelector('[data-export-summary]')?.textContent ?? '')?.[1] ?? 0);
// The preview is shown when no render is running and its first page is drawn.
const shown = () => {
  if (dialog.querySelector('[data-export-rendering]')) return false;
  const f = figures();
  return pageCount() > 0 && f.length === pageCount() && drawn(f[0]);
};
const until = (test) => new Promise((resolve) => {
  if (test()) return resolve(performance.now());
  const seen = new MutationObserver(() => { if (test()) { seen.disconnect(); resolve(performance.now()); } });
  seen.observe(dialog, {subtree: true, childList: true, attributes: true, characterData: true});
});
// The window's work left from the step before (a closed document's fonts
// leaving restyle it) is done before the next step is timed.
const settledView = async () => {
  document.body.getBoundingClientRect();
  await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve)));
};
const choose = (option, value) => {
  const select = dialog.querySelector(`[data-export-option="${option}"]`);
  select.value = String(value);
  select.dispatchEvent(new Event('change', {bubbles: true}));
};
// Every page in turn scrolled into view until it is drawn, as a reader scrolls through.
const scrollThrough = async () => {
  for (const figure of figures()) {
    figure.scrollIntoView({block: 'start'});
    await until(() => drawn(figure));
  }
};
// The floor: the same render and read, the document opened on the preview's
// (warm) worker, and each page drawn at the preview's width and put in the
// view, in a scroller over the preview's own area, scrolled to as a reader would.
// With `inView` false, the pages are drawn off the view, as the least the steps can cost.
const floor = async (size, margin, inView = true) => {
  const shownHost = dialog.querySelector('[data-preview-kind="pdf"] > div:last-child');
  const usable = Math.max(1, shownHost.clientWidth - 48);
  const ratio = window.devicePixelRatio || 1;
  const layer = document.createElement('div');
  layer.className = shownHost.parentElement.className + ' bg-background';
  layer.style.cssText = 'position:absolute;inset:0;z-index:1;';
  const host = document.createElement('div');
  host.className = shownHost.className;
  layer.appendChild(host);
  if (inView) dialog.querySelector('[data-export-preview]').appendChild(layer);
  const steps = {drawn: []};
  const t0 = performance.now();
  const r = await invoke('render_export_pdf', {scene, paper: {size, orientation: 'portrait', marginMm: margin, sheetGap: null}});
  steps.rendered = performance.now() - t0;
  const bytes = await invoke('read_export', {token: r.token});
  steps.read = performance.now() - t0;
  const task = await window.__quorvaneTest.openPreviewPdf(bytes);
  const pdf = await task.promise;
  steps.opened = performance.now() - t0;
  // As in the preview, a captioned box for every page at once, sized from the first page, each replaced once drawn.
  const boxes = [], figures = [];
  if (inView) {
    const natural = (await pdf.getPage(1)).getViewport({scale: 1});
    const scale = Math.min(usable / natural.width, 1.5);
    for (let n = 1; n <= pdf.numPages; n++) {
      const figure = document.createElement('figure');
      figure.className = 'flex flex-col items-center gap-1';
      const box = document.createElement('div');
      box.className = 'block bg-white shadow';
      box.style.width = `${natural.width * scale}px`;
      box.style.height = `${natural.height * scale}px`;
      // Captioned as the preview's figures are.
      const caption = document.createElement('figcaption');
      caption.className = 'text-xs text-muted-foreground';
      caption.textContent = `Page ${n} of ${pdf.numPages}`;
      figure.append(box, caption);
      figures.push(figure);
      boxes.push(box);
    }
  }
  let first = 0;
  for (let n = 1; n <= pdf.numPages; n++) {
    const start = performance.now();
    const page = await pdf.getPage(n);
    const natural = page.getViewport({scale: 1});
    const scale = Math.min(usable / natural.width, 1.5);
    const viewport = page.getViewport({scale: scale * ratio});
    // As the reader does with the preview: scrolled to the page, which is then drawn.
    if (inView && n > 1) figures[n - 1].scrollIntoView({block: 'start'});
    const canvas = document.createElement('canvas');
    canvas.className = 'block bg-white shadow';
    canvas.width = Math.floor(viewport.width);
    canvas.height = Math.floor(viewport.height);
    canvas.style.width = `${natural.width * scale}px`;
    canvas.style.height = `${natural.height * scale}px`;
    // Drawn as the preview draws, its slices not waiting for frames of the view.
    await (await window.__quorvaneTest.renderPreviewPage(page, {canvasContext: canvas.getContext('2d'), canvas, viewport})).promise;
    if (inView) {
      boxes[n - 1].replaceWith(canvas);
      if (n === 1) host.replaceChildren(...figures);
    }
    steps.drawn.push(performance.now() - start);
    if (n === 1) first = performance.now() - t0;
  }
  const all = performance.now() - t0;
  await task.destroy();
  layer.remove();
  return {first, all, steps};
};
// The preview's own marks of one render, from the change of options.
const marks = (t0) => {
  const at = (name) => { const m = performance.getEntriesByName(name, 'mark').pop(); return m ? m.startTime - t0 - PAUSE : null; };
  const steps = {render: at('qv:preview:render'), rendered: at('qv:preview:rendered'), read: at('qv:preview:read'),
                 open: at('qv:preview:open'), opened: at('qv:preview:opened'), drawn: []};
  for (let n = 1; performance.getEntriesByName(`qv:preview:drawn:${n}`, 'mark').length; n++) {
    steps.drawn.push(at(`qv:preview:drawn:${n}`) - at(`qv:preview:draw:${n}`));
  }
  return steps;
};
let scene = null;
(async () => {
  await until(shown);
  // The dialog's capture: light, no paper, ribbons.
  scene = (await window.__quorvaneTest.captureExportScene(root, {theme: 'light', includePaper: false, includeRibbons: true})).scene;
  const preview = [], firstPage = [], floorAll = [], floorFirst = [], previewSteps = [], floorSteps = [], offFirst = [], offAll = [], offSteps = [];
  for (const size of papers) {
    for (const margin of margins) {
      // The dialog opened on A4 with 20 mm, already shown.
      if (size === 'a4' && margin === 20) continue;
      const old = new Set(dialog.querySelectorAll('[data-preview-page]'));
      performance.clearMarks();
      const t0 = performance.now();
      if (dialog.querySelector('[data-export-option="paperSize"]').value !== size) choose('paperSize', size);
      choose('margins', margin);
      // Only figures of the new render count: the former ones stay until its first page is drawn.
      const fresh = () => { const f = figures(); return f.length > 0 && !f.some((x) => old.has(x)); };
      await until(() => !!dialog.querySelector('[data-export-rendering]'));
      const first = () => fresh() && !dialog.querySelector('[data-export-rendering]') && drawn(figures()[0]);
      firstPage.push((await until(first)) - t0 - PAUSE);
      await until(shown);
      await scrollThrough();
      preview.push(performance.now() - t0 - PAUSE);
      previewSteps.push(marks(t0));
      await settledView();
      const f = await floor(size, margin);
      floorFirst.push(f.first);
      floorAll.push(f.all);
      floorSteps.push(f.steps);
      await settledView();
      const off = await floor(size, margin, false);
      offFirst.push(off.first);
      offAll.push(off.all);
      offSteps.push(off.steps);
      await settledView();
    }
  }
  // As text: the driver refuses a result that holds a number JSON cannot write.
  done(JSON.stringify({preview, firstPage, floorAll, floorFirst, offFirst, offAll, offSteps, previewSteps, floorSteps, pages: figures().length}));
})().catch(e => done({error: String(e)}));
"""


def summary(name, values):
    values = sorted(values)
    print(f"{name}: min {values[0]:.1f} ms, median {statistics.median(values):.1f} ms, max {values[-1]:.1f} ms")


def breakdown(shown, label):
    """Medians of each step, both sides, in ms from the change (the preview, less its pause) or the floor's start."""
    med = lambda xs: statistics.median(xs) if xs else float("nan")  # noqa: E731
    pv, fl, off = shown["previewSteps"], shown["floorSteps"], shown["offSteps"]
    print(f"breakdown{label} (medians, ms from the start):")
    print(f"  preview: render asked {med([s['render'] for s in pv]):.1f}, rendered {med([s['rendered'] for s in pv]):.1f}, "
          f"read {med([s['read'] for s in pv]):.1f}, view opens {med([s['open'] for s in pv]):.1f}, "
          f"opened {med([s['opened'] for s in pv]):.1f}")
    print(f"  floor:   rendered {med([s['rendered'] for s in fl]):.1f}, read {med([s['read'] for s in fl]):.1f}, "
          f"opened {med([s['opened'] for s in fl]):.1f}")
    pages = min(len(s["drawn"]) for s in pv + fl + off)
    print("  each page's drawing (preview / floor in the view / floor off the view): " + ", ".join(
        f"{n + 1}: {med([s['drawn'][n] for s in pv]):.0f}/{med([s['drawn'][n] for s in fl]):.0f}"
        f"/{med([s['drawn'][n] for s in off]):.0f}" for n in range(pages)))


def preview(p, page, label):
    """The dialog's PDF preview of the page: each new paper renders once after the pause."""
    press(p, Keys.CONTROL, Keys.SHIFT, "e")
    assert wait_for(lambda: p.driver.find_elements(By.CSS_SELECTOR, f'[data-export-dialog="{page}"]'))
    shown = p.driver.execute_async_script(PREVIEW, page, ["a4", "letter", "a5"], [0, 10, 30, 20])
    if isinstance(shown, str):
        shown = json.loads(shown)
    if "error" in shown:
        raise SystemExit(shown["error"])
    summary(f"PDF preview after the pause, every page scrolled into view and drawn{label}", shown["preview"])
    summary(f"PDF preview after the pause, first page drawn{label}", shown["firstPage"])
    summary(f"floor: render, read, open on the warm worker, every page drawn{label}", shown["floorAll"])
    summary(f"floor: the same to the first page drawn{label}", shown["floorFirst"])
    first = statistics.median(shown["firstPage"]) / max(statistics.median(shown["floorFirst"]), 0.001)
    every = statistics.median(shown["preview"]) / max(statistics.median(shown["floorAll"]), 0.001)
    print(f"preview / floor (medians, {shown['pages']} pages){label}: first page {first:.2f}x (target at most 1.2x), "
          f"all pages {every:.2f}x (target at most 1.5x)")
    summary(f"floor with the pages drawn off the view, every page{label}", shown["offAll"])
    summary(f"floor with the pages drawn off the view, first page{label}", shown["offFirst"])
    first = statistics.median(shown["firstPage"]) / max(statistics.median(shown["offFirst"]), 0.001)
    every = statistics.median(shown["preview"]) / max(statistics.median(shown["offAll"]), 0.001)
    print(f"preview / floor drawn off the view (medians){label}: first page {first:.2f}x, all pages {every:.2f}x")
    breakdown(shown, label)
    press(p, Keys.ESCAPE)
    assert wait_for(lambda: not p.driver.find_elements(By.CSS_SELECTOR, "[data-export-dialog]"))


def main():
    with tempfile.TemporaryDirectory() as tmp:
        p = start_program(pathlib.Path(tmp))
        try:
            dismiss_notice(p)
            ws = work_space(p)["id"]
            page = add_page(p, ws, "Capture bench")
            revision = p.invoke("load_content_snapshot", {"pageId": page})["ok"]["revision"]
            assert "ok" in p.invoke("save_content_blocks", {"pageId": page, "blocks": blocks(), "expectedRevision": revision})
            open_route(p, ws, page)
            assert wait_for(lambda: len(p.driver.find_elements(By.CSS_SELECTOR, f'[data-export-root="{page}"] img')) >= PICTURES)
            assert wait_for(lambda: p.driver.execute_script(
                "return [...document.querySelectorAll('[data-export-root] img')].every(i => i.complete && i.naturalWidth > 0)"))
            p.driver.set_script_timeout(600)
            out = p.driver.execute_async_script(MEASURE, page, ROUNDS)
            if "error" in out:
                raise SystemExit(out["error"])
            summary("capture", out["capture"])
            summary("bare walk (getClientRects of every text node)", out["walk"])
            ratio = statistics.median(out["capture"]) / max(statistics.median(out["walk"]), 0.001)
            print(f"capture / bare walk (medians): {ratio:.2f}x (target at most 3x)")
            summary("rectangles of every word's range", out["words"])
            ratio = statistics.median(out["capture"]) / max(statistics.median(out["words"]), 0.001)
            print(f"capture / rectangles of every word (medians): {ratio:.2f}x")
            print(f"scene JSON: {out['bytes']} bytes, {out['bytes'] / WORDS:.0f} bytes per word, {out['images']} images")
            summary("render_export_pdf + read_export of that scene", out["pdf"])
            preview(p, page, "")
            # The same words without pictures, to tell the walk from the picture encoding.
            bare_page = add_page(p, ws, "Capture bench, words only")
            revision = p.invoke("load_content_snapshot", {"pageId": bare_page})["ok"]["revision"]
            assert "ok" in p.invoke("save_content_blocks", {"pageId": bare_page, "blocks": blocks(0), "expectedRevision": revision})
            # The shell lists a page made by a command only after this notice.
            p.driver.execute_script("window.__QUORVANE__.emit('quorvane://pages-changed', {workspaceId: arguments[0]})", ws)
            open_route(p, ws, bare_page)
            assert wait_for(lambda: p.driver.find_elements(By.CSS_SELECTOR, f'[data-export-root="{bare_page}"] [data-block-id]'))
            words = p.driver.execute_async_script(MEASURE, bare_page, ROUNDS)
            summary("capture, words only", words["capture"])
            summary("bare walk, words only", words["walk"])
            summary("rectangles of every word's range, words only", words["words"])
            preview(p, bare_page, ", words only")
        finally:
            stop_program(p)


if __name__ == "__main__":
    main()
