"""The block spacing of a paginated text page in the real web view: on a
2,000-block A4 page, one pass of the view's spacing (measuring the top-level
blocks, placing them on the sheets and counting the sheets) against reading
the same 2,000 block rectangles alone, in the same run. Both read a settled
layout, as the view does after its render. Medians of rounds of 20 passes.

Run: QV_BUILD_DIR=build xvfb-run -a -s "-screen 0 1400x900x24" dbus-run-session -- \
     /usr/bin/python3 bench/page_spacing_bench.py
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

BLOCKS = 2000
ROUNDS = 15
PASSES = 20
A4 = {"mode": "paginated", "paperSize": "a4", "orientation": "portrait", "marginMm": 20}
KINDS = [("paragraph", "A paragraph of lecture notes that runs over a line or so of the sheet's width, "
                       "with some words to wrap.", {}),
         ("heading", "A section", {"level": 2}),
         ("list_item", "an item of a list", {"ordered": False}),
         ("paragraph", "A short line.", {})]


def seed(p):
    ws = next(w for w in p.invoke("list_workspaces")["ok"] if w["name"] == "Work")["id"]
    page = add_page(p, ws, "Spacing bench")
    assert "ok" in p.invoke("set_page_layout", {"pageId": page, "layout": A4})
    revision = p.invoke("load_content_snapshot", {"pageId": page})["ok"]["revision"]
    blocks = [{"id": str(uuid.uuid4()), "parentBlockId": None, "blockType": kind, "content": f"{text} {i}",
               "attributes": json.dumps(attributes), "sortOrder": i}
              for i, (kind, text, attributes) in ((i, KINDS[i % len(KINDS)]) for i in range(BLOCKS))]
    saved = p.invoke("save_content_blocks", {"pageId": page, "blocks": blocks, "expectedRevision": revision})
    assert "ok" in saved, saved
    return ws, page


def main():
    tmp = pathlib.Path(tempfile.mkdtemp())
    p = start_program(tmp)
    try:
        dismiss_notice(p)
        ws, page = seed(p)
        open_route(p, ws, page)
        hook = "return window.__quorvaneTest.pageViewBench."
        assert wait_for(lambda: p.driver.execute_script(hook + "blockCount()") == BLOCKS, timeout=300)

        # Settled: another spacing pass would change nothing, and every counted sheet is shown.
        assert wait_for(lambda: p.driver.execute_script(hook + "settled()"), timeout=300), "the spacing never settled"
        last = p.driver.execute_script("return document.querySelectorAll('[data-sheet]').length")
        rects, spacing = [], []
        for _ in range(ROUNDS):
            rects.append(p.driver.execute_script(hook + "readRects(arguments[0])", PASSES) / PASSES)
            spacing.append(p.driver.execute_script(hook + "spacing(arguments[0])", PASSES) / PASSES)
        r, s = statistics.median(rects), statistics.median(spacing)
        print(f"{BLOCKS} blocks on {last} sheets")
        print(f"reading the block rectangles alone: {r:.3f} ms a pass")
        print(f"spacing with the sheet count:       {s:.3f} ms a pass")
        print(f"ratio: {s / r:.2f} (target at most 2)")
    finally:
        stop_program(p)


if __name__ == "__main__":
    main()
