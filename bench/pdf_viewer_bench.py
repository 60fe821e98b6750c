"""PDF pages in the real web view.

1. The first visible raster after opening a PDF page (route set to the first
   sheet drawn), against a bare open in the same web view: the stored bytes
   read through the same command, the library's getDocument with the same
   options on a worker of its own (the viewer's documents share the window's
   worker), and a render of page 1 at the same scale. Medians of the rounds
   of a few fresh programs.
2. Scrolling a 200-page document at zoom 2 (three zoom-in steps: 195 %) from
   top to bottom, a fixed distance per frame: the web process's peak RSS
   against the same scroll of a 10-page document, each the median of a few
   fresh programs, and the share of frames in which a sheet in view had no
   raster yet.

Run: QV_BUILD_DIR=build xvfb-run -a -s "-screen 0 1400x900x24" dbus-run-session -- /usr/bin/python3 bench/pdf_viewer_bench.py
"""
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "e2e"))
from conftest import BUILD, start_program, stop_program  # noqa: E402
from test_foundation import wait_for  # noqa: E402
from test_main_window import dismiss_notice, open_route, work_space  # noqa: E402

FIXTURES = BUILD / "fixtures" / "pdf"
ROUNDS = 5
# One program's timings and peak drift together (its JIT and collector
# state), so each figure is taken over a few fresh programs.
PROGRAMS = 3

FIRST_RASTER = """
const [ws, pageId] = arguments;
location.hash = '#/w/' + ws;
setTimeout(() => {
  const start = performance.now();
  location.hash = '#/w/' + ws + '/p/' + pageId;
  const check = () => {
    if (document.querySelector('[data-pdf-viewer] [data-pdf-page-index="0"][data-pdf-rendered="true"]'))
      done(performance.now() - start);
    else requestAnimationFrame(check);
  };
  check();
}, 300);
"""

BARE_OPEN = """
const [pageId, zoom] = arguments;
const hooks = window.__quorvaneTest.pdf;
const start = performance.now();
(async () => {
  const bytes = await hooks.readPdfBytes(pageId);
  const task = await hooks.openPdfDocument(bytes);
  const doc = await task.promise;
  const page = await doc.getPage(1);
  const viewport = page.getViewport({scale: zoom * (window.devicePixelRatio || 1)});
  const canvas = document.createElement('canvas');
  canvas.width = Math.ceil(viewport.width);
  canvas.height = Math.ceil(viewport.height);
  await page.render({canvasContext: canvas.getContext('2d'), canvas, viewport, isEvalSupported: false}).promise;
  const took = performance.now() - start;
  await task.destroy();
  done(took);
})().catch(e => done('failed: ' + e));
"""

SCROLL = """
const [step] = arguments;
const v = document.querySelector('[data-pdf-viewer]');
let frames = 0, bare = 0, stuck = 0;
v.scrollTop = 0;
const tick = () => {
  const view = v.getBoundingClientRect();
  const sheets = v.querySelectorAll('[data-pdf-page-index]');
  let missing = false;
  for (const s of sheets) {
    const r = s.getBoundingClientRect();
    if (r.bottom > view.top && r.top < view.bottom && s.dataset.pdfRendered !== 'true') { missing = true; break; }
  }
  frames++;
  if (missing) bare++;
  if (v.scrollTop + v.clientHeight >= v.scrollHeight - 1 || stuck > 30) { done([frames, bare, v.scrollTop, v.scrollHeight]); return; }
  const before = v.scrollTop;
  v.scrollTop = before + step;
  stuck = v.scrollTop === before ? stuck + 1 : 0;
  requestAnimationFrame(tick);
};
requestAnimationFrame(tick);
"""


def import_page(p, path):
    ws = work_space(p)
    page = p.invoke("import_pdf", {"workspaceId": ws["id"], "parentId": None, "sourcePath": str(path)})["ok"]
    p.driver.execute_script("window.__QUORVANE__.emit('quorvane://pages-changed', {workspaceId: arguments[0]})", ws["id"])
    return ws["id"], page["pageId"]


def descendants(root):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            ppid = int(pathlib.Path(f"/proc/{entry}/stat").read_text().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(ppid, []).append(int(entry))
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        for c in children.get(pid, []):
            found.append(c)
            todo.append(c)
    return found


def web_process_peak_kib(p):
    peaks = []
    for pid in descendants(p.driver.qv_service.process.pid):
        try:
            if not pathlib.Path(f"/proc/{pid}/comm").read_text().startswith("WebKitWebProces"):
                continue
            status = pathlib.Path(f"/proc/{pid}/status").read_text()
        except OSError:
            continue
        peaks += [int(line.split()[1]) for line in status.splitlines() if line.startswith("VmHWM:")]
    assert peaks, "no web process found"
    return max(peaks)


def opened(p, ws, page_id):
    open_route(p, ws, page_id)
    assert wait_for(lambda: p.driver.execute_script(
        "return !!document.querySelector('[data-pdf-viewer][data-pdf-ready=\"true\"] [data-pdf-rendered=\"true\"]')"),
        timeout=120), "no sheet rendered"


def first_raster():
    p = start_program(pathlib.Path(tempfile.mkdtemp()))
    try:
        dismiss_notice(p)
        ws, page_id = import_page(p, FIXTURES / "words3.pdf")
        opened(p, ws, page_id)
        ours, bare = [], []
        for _ in range(ROUNDS):
            ours.append(p.run(FIRST_RASTER, ws, page_id))
            took = p.run(BARE_OPEN, page_id, 1)
            assert not isinstance(took, str), took
            bare.append(took)
        return ours, bare
    finally:
        stop_program(p)


def scroll(path):
    p = start_program(pathlib.Path(tempfile.mkdtemp()))
    try:
        dismiss_notice(p)
        ws, page_id = import_page(p, path)
        opened(p, ws, page_id)
        for _ in range(3):
            p.driver.execute_script("document.querySelector('[aria-label=\"Zoom in\"]').click()")
        assert wait_for(lambda: p.driver.execute_script(
            "const z = document.querySelector('[data-pdf-zoom]'); return z && z.dataset.pdfZoom === '1.95';"))
        p.driver.set_script_timeout(1200)
        frames, bare, top, height = p.run(SCROLL, 800)
        print(f"scrolled to {top:.0f} of {height:.0f} px", file=sys.stderr)
        return web_process_peak_kib(p), frames, bare
    finally:
        stop_program(p)


if __name__ == "__main__":
    ours, bare = [], []
    for _ in range(PROGRAMS):
        o, b = first_raster()
        print(f"one program: first visible raster {statistics.median(o):.0f} ms, bare {statistics.median(b):.0f} ms, ratio {statistics.median(o) / statistics.median(b):.2f}x", file=sys.stderr)
        ours += o
        bare += b
    ours, bare = statistics.median(ours), statistics.median(bare)
    print(f"first visible raster: {ours:.0f} ms, bare open and render of page 1: {bare:.0f} ms, ratio {ours / bare:.2f}x over {PROGRAMS} programs (target 1.3x)")
    ten = pathlib.Path(tempfile.mkdtemp()) / "pages10.pdf"
    subprocess.run(["qpdf", str(FIXTURES / "pages200.pdf"), "--pages", ".", "1-10", "--", str(ten)], check=True)
    runs = {}
    for name, path in (("10 pages", ten), ("200 pages", FIXTURES / "pages200.pdf")):
        runs[name] = [scroll(path) for _ in range(PROGRAMS)]
        for peak, frames, missing in runs[name]:
            print(f"{name}: web process peak RSS {peak / 1024:.0f} MiB, {frames} frames, {missing} with a sheet in view not yet drawn ({100 * missing / frames:.1f} %)")
    small, large = (statistics.median(peak for peak, _, _ in runs[name]) for name in ("10 pages", "200 pages"))
    print(f"peak RSS ratio 200/10 pages, medians over {PROGRAMS} programs each: {large / 1024:.0f} / {small / 1024:.0f} MiB = {large / small:.2f}x (target 1.5x)")
