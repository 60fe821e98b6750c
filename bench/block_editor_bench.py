"""Typing latency of the block editor in the real web view, in a page of 20
blocks and in one of 2,000: for each typed character, the time from its
keydown to the next animation frame, and to the end of the input event's
handling. Keys come from the web view's own key events (WebDriver).

Run: QV_BUILD_DIR=build xvfb-run -a -s "-screen 0 1400x900x24" dbus-run-session -- \
     /usr/bin/python3 bench/block_editor_bench.py
"""
import json
import pathlib
import statistics
import sys
import tempfile
import time
import uuid

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "e2e"))
from conftest import start_program, stop_program  # noqa: E402
from test_main_window import add_page, dismiss_notice, open_route  # noqa: E402

from selenium.webdriver.common.by import By  # noqa: E402

KINDS = [
    ("paragraph", "Some **bold** words and a [link](https://example.org) in a paragraph of notes.", {}),
    ("heading", "A section", {"level": 2}),
    ("list_item", "an item of a list", {"ordered": True}),
    ("todo", "a task to do", {"checked": False}),
    ("quote", "a quotation", {}),
]

HOOK = """
window.__qvTyping = {frame: [], input: []};
let start = 0;
window.addEventListener('keydown', () => {
  start = performance.now();
  const at = start;
  requestAnimationFrame(() => window.__qvTyping.frame.push(performance.now() - at));
}, true);
window.addEventListener('input', () => { if (start) window.__qvTyping.input.push(performance.now() - start); });
"""

TYPED = "the quick brown fox jumps over the lazy dog " * 6


def seed(p, count):
    ws = next(w for w in p.invoke("list_workspaces")["ok"] if w["name"] == "Work")["id"]
    page = add_page(p, ws, f"{count} blocks")
    revision = p.invoke("load_content_snapshot", {"pageId": page})["ok"]["revision"]
    blocks = []
    for i in range(count):
        kind, content, attributes = KINDS[i % len(KINDS)]
        blocks.append({"id": str(uuid.uuid4()), "parentBlockId": None, "blockType": kind,
                       "content": f"{content} {i}", "attributes": json.dumps(attributes), "sortOrder": i})
    saved = p.invoke("save_content_blocks", {"pageId": page, "blocks": blocks, "expectedRevision": revision})
    assert "ok" in saved, saved
    return ws, page, blocks


def measure(count):
    tmp = pathlib.Path(tempfile.mkdtemp())
    p = start_program(tmp)
    try:
        dismiss_notice(p)
        ws, page, blocks = seed(p, count)
        open_route(p, ws, page)
        end = time.time() + 60
        while time.time() < end and len(p.driver.find_elements(By.CSS_SELECTOR, "[data-block-text]")) < count:
            time.sleep(0.2)
        target = blocks[count // 2]["id"]
        el = p.driver.find_element(By.CSS_SELECTOR, f'[data-block-text="{target}"]')
        p.driver.execute_script("""
          const el = arguments[0]; el.scrollIntoView({block: 'center'}); el.focus();
          const r = document.createRange(); r.selectNodeContents(el); r.collapse(false);
          getSelection().removeAllRanges(); getSelection().addRange(r);
        """, el)
        p.driver.execute_script(HOOK)
        for ch in TYPED:
            el.send_keys(ch)
        time.sleep(0.5)
        result = p.driver.execute_script("return window.__qvTyping")
        return statistics.median(result["frame"]), statistics.median(result["input"]), len(result["frame"])
    finally:
        stop_program(p)


if __name__ == "__main__":
    small = measure(20)
    large = measure(2000)
    print(f"20 blocks:    keydown to next frame {small[0]:.1f} ms, to input handled {small[1]:.2f} ms ({small[2]} keys)")
    print(f"2,000 blocks: keydown to next frame {large[0]:.1f} ms, to input handled {large[1]:.2f} ms ({large[2]} keys)")
    print(f"ratio (next frame): {large[0] / small[0]:.2f}")
