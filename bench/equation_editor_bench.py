"""The first opening of the equation editor in the real web view, with a cold
render cache (its 191 palette previews rendered), against MathJax alone
converting the same 191 sources in the same run; and a warm opening.

An opening is timed from the press on the equation block to the first
animation frame after the palette is drawn: all 191 previews rendered, the
shown category's in the document. Each round converts
the sources alone, clears the render cache and opens the editor twice
(cold, then warm); medians of five rounds are reported.

Run: QV_BUILD_DIR=build xvfb-run -a -s "-screen 0 1400x900x24" dbus-run-session -- \
     /usr/bin/python3 bench/equation_editor_bench.py
"""
import json
import pathlib
import statistics
import sys
import tempfile
import uuid

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "e2e"))
from conftest import start_program, stop_program  # noqa: E402
from test_foundation import wait_for  # noqa: E402
from test_main_window import add_page, dismiss_notice, open_route  # noqa: E402

from selenium.webdriver.common.by import By  # noqa: E402

OPEN = """
const done = arguments[arguments.length - 1];
const view = document.querySelector('[data-equation-block]');
const start = performance.now();
view.click();
const ready = () => document.querySelectorAll('[data-palette-entry]').length === 191 &&
  document.querySelector('[role="tabpanel"]:not([hidden]) [data-palette-entry] svg');
const wait = () => ready() ? requestAnimationFrame(() => done(performance.now() - start)) : requestAnimationFrame(wait);
wait();
"""

ROUNDS = 5

CLOSE = """
const done = arguments[arguments.length - 1];
document.querySelector('[data-math-cancel]').click();
const wait = () => document.querySelector('[data-equation-editor]') ? requestAnimationFrame(wait) : done(true);
wait();
"""


def main():
    tmp = pathlib.Path(tempfile.mkdtemp())
    p = start_program(tmp)
    try:
        dismiss_notice(p)
        ws = next(w for w in p.invoke("list_workspaces")["ok"] if w["name"] == "Work")["id"]
        page = add_page(p, ws, "Equation bench")
        revision = p.invoke("load_content_snapshot", {"pageId": page})["ok"]["revision"]
        blocks = [{"id": str(uuid.uuid4()), "parentBlockId": None, "blockType": "equation", "content": "x^2",
                   "attributes": json.dumps({}), "sortOrder": 0}]
        assert "ok" in p.invoke("save_content_blocks", {"pageId": page, "blocks": blocks, "expectedRevision": revision})
        open_route(p, ws, page)
        wait_for(lambda: p.driver.find_elements(By.CSS_SELECTOR, "[data-equation-block] svg"))
        hooks = "window.__quorvaneTest.mathBench"
        bare, cold, warm = [], [], []
        for _ in range(ROUNDS):
            bare.append(p.driver.execute_async_script(
                f"const done = arguments[0]; {hooks}.convertBare({hooks}.previewSources()).then(done);"))
            p.driver.execute_script(f"{hooks}.clearRenderCache()")
            cold.append(p.driver.execute_async_script(OPEN))
            p.driver.execute_async_script(CLOSE)
            warm.append(p.driver.execute_async_script(OPEN))
            p.driver.execute_async_script(CLOSE)
        median = statistics.median
        print(f"MathJax alone, 191 sources: median {median(bare):.1f} ms {bare}")
        print(f"opening, cold cache:        median {median(cold):.1f} ms {cold} "
              f"({median(cold) / median(bare):.2f} x MathJax alone; the very first {cold[0]:.0f} ms)")
        print(f"opening, warm cache:        median {median(warm):.1f} ms {warm}")
    finally:
        stop_program(p)


if __name__ == "__main__":
    main()
