"""The export scene capture in the real web view: a 2,000-word page with 20
pictures, captured whole, against a bare walk over the same page that only
asks every text node's range for its client rectangles. Also the scene's JSON
bytes per word, and render_export_pdf plus read_export of that scene.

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
from test_main_window import add_page, dismiss_notice, open_route, work_space  # noqa: E402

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
(async () => {
  await window.__quorvaneTest.captureExportScene(root, options);
  bare();
  const capture = [], walk = [];
  let scene = null;
  for (let i = 0; i < rounds; i++) {
    let t0 = performance.now();
    scene = (await window.__quorvaneTest.captureExportScene(root, options)).scene;
    capture.push(performance.now() - t0);
    t0 = performance.now();
    bare();
    walk.push(performance.now() - t0);
  }
  const invoke = window.__quorvaneTest.invokeCommand;
  const pdf = [];
  for (let i = 0; i < 5; i++) {
    const t0 = performance.now();
    const r = await invoke('render_export_pdf', {scene, paper: {size: 'a4', orientation: 'portrait', marginMm: 20, sheetGap: null}});
    await invoke('read_export', {token: r.token});
    pdf.push(performance.now() - t0);
  }
  done({capture, walk, pdf, bytes: JSON.stringify(scene).length, images: scene.items.filter(i => i.kind === 'image').length});
})().catch(e => done({error: String(e)}));
"""


def summary(name, values):
    values = sorted(values)
    print(f"{name}: min {values[0]:.1f} ms, median {statistics.median(values):.1f} ms, max {values[-1]:.1f} ms")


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
            print(f"scene JSON: {out['bytes']} bytes, {out['bytes'] / WORDS:.0f} bytes per word, {out['images']} images")
            summary("render_export_pdf + read_export of that scene", out["pdf"])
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
        finally:
            stop_program(p)


if __name__ == "__main__":
    main()
