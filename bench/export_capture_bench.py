"""The export scene capture in the real web view: a 2,000-word page with 20
pictures, captured whole, against a bare walk over the same page that only
asks every text node's range for its client rectangles. Also the scene's JSON
bytes per word, and render_export_pdf plus read_export of that scene. Then
the export dialog's PDF preview of the same page after its 300 ms pause,
against render_export_pdf plus read_export of the same scene and paper alone.

Run: QV_BUILD_DIR=build xvfb-run -a -s "-screen 0 1400x900x24" dbus-run-session -- \
       /usr/bin/python3 bench/export_capture_bench.py
"""
import base64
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
// The preview is shown when no render is running and every page of the summary has its figure.
const shown = () => {
  if (dialog.querySelector('[data-export-rendering]')) return false;
  const m = /· (\\d+) pages?/.exec(dialog.querySelector('[data-export-summary]')?.textContent ?? '');
  return !!m && dialog.querySelectorAll('[data-preview-kind="pdf"] figure[data-preview-page]').length === Number(m[1]);
};
const until = (test) => new Promise((resolve) => {
  if (test()) return resolve(performance.now());
  const seen = new MutationObserver(() => { if (test()) { seen.disconnect(); resolve(performance.now()); } });
  seen.observe(dialog, {subtree: true, childList: true, attributes: true, characterData: true});
});
const choose = (option, value) => {
  const select = dialog.querySelector(`[data-export-option="${option}"]`);
  select.value = String(value);
  select.dispatchEvent(new Event('change', {bubbles: true}));
};
(async () => {
  await until(shown);
  // The dialog's capture: light, no paper, ribbons.
  const {scene} = await window.__quorvaneTest.captureExportScene(root, {theme: 'light', includePaper: false, includeRibbons: true});
  const preview = [], firstPage = [], alone = [];
  for (const size of papers) {
    for (const margin of margins) {
      // The dialog opened on A4 with 20 mm, already shown.
      if (size === 'a4' && margin === 20) continue;
      const old = new Set(dialog.querySelectorAll('[data-preview-page]'));
      const t0 = performance.now();
      if (dialog.querySelector('[data-export-option="paperSize"]').value !== size) choose('paperSize', size);
      choose('margins', margin);
      // Only figures of the new render count: the former ones stay until its first page is drawn.
      const fresh = () => ![...dialog.querySelectorAll('[data-preview-page]')].some((f) => old.has(f));
      const first = until(() => !!dialog.querySelector('[data-preview-page="1"]') && fresh());
      const all = await until(() => !!dialog.querySelector('[data-export-rendering]')).then(() => until(() => fresh() && shown()));
      firstPage.push((await first) - t0 - PAUSE);
      preview.push(all - t0 - PAUSE);
      const t1 = performance.now();
      const r = await invoke('render_export_pdf', {scene, paper: {size, orientation: 'portrait', marginMm: margin, sheetGap: null}});
      await invoke('read_export', {token: r.token});
      alone.push(performance.now() - t1);
    }
  }
  done({preview, firstPage, alone});
})().catch(e => done({error: String(e)}));
"""


def summary(name, values):
    values = sorted(values)
    print(f"{name}: min {values[0]:.1f} ms, median {statistics.median(values):.1f} ms, max {values[-1]:.1f} ms")


def preview(p, page, label):
    """The dialog's PDF preview of the page: each new paper renders once after the pause."""
    press(p, Keys.CONTROL, Keys.SHIFT, "e")
    assert wait_for(lambda: p.driver.find_elements(By.CSS_SELECTOR, f'[data-export-dialog="{page}"]'))
    shown = p.driver.execute_async_script(PREVIEW, page, ["a4", "letter", "a5"], [0, 10, 30, 20])
    if "error" in shown:
        raise SystemExit(shown["error"])
    summary(f"PDF preview after the pause, all pages drawn{label}", shown["preview"])
    summary(f"PDF preview after the pause, first page drawn{label}", shown["firstPage"])
    summary(f"render_export_pdf + read_export of the same scene and paper{label}", shown["alone"])
    alone = max(statistics.median(shown["alone"]), 0.001)
    print(f"preview / render alone (medians){label}: {statistics.median(shown['preview']) / alone:.2f}x all pages, "
          f"{statistics.median(shown['firstPage']) / alone:.2f}x first page (target at most 1.5x)")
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
