"""Typing latency in a table block of the real web view, in a 3 x 3 table and
in a 50 x 20 one: for each typed character in a cell, the time from its
keydown to the next animation frame. Keys come from the web view's own key
events (WebDriver). Both tables are pages of one program run, typed in turns
of ROUNDS rounds after one uncounted round, so that a change of the
machine's load falls on both.

The baseline is a bare editable table of the same 50 x 20 cells in the same
web view: a copy of the editor's table (same elements, classes and widths)
in its place on the same page, the editor's table hidden, with no handler
of the page reached by its events.

Run: QV_BUILD_DIR=build xvfb-run -a -s "-screen 0 1400x900x24" dbus-run-session -- \
     /usr/bin/python3 bench/table_bench.py
"""
import json
import os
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

# Each key's time to the next frame, and the time its keydown and input events
# spend in the page's script: from the window's capturing listener to a
# microtask queued by its bubbling one, after the work the handlers queued.
HOOK = """
window.__qvTyping = [];
window.__qvHandling = [];
window.__qvKeyHandling = [];
if (!window.__qvTypingHooked) {
  window.__qvTypingHooked = true;
  const timed = (kind, into) => {
    let at = 0;
    window.addEventListener(kind, () => { at = performance.now(); }, true);
    window.addEventListener(kind, () => queueMicrotask(() => window[into].push(performance.now() - at)));
  };
  window.addEventListener('keydown', () => {
    const at = performance.now();
    requestAnimationFrame(() => window.__qvTyping.push(performance.now() - at));
  }, true);
  timed('input', '__qvHandling');
  timed('keydown', '__qvKeyHandling');
}
"""

FOCUS = """
const el = arguments[0]; el.scrollIntoView({block: 'center', inline: 'center'}); el.focus();
const r = document.createRange(); r.selectNodeContents(el); r.collapse(false);
getSelection().removeAllRanges(); getSelection().addRange(r);
"""

# A copy of the editor's table in its place (the editor's own table hidden),
# whose key and input events stop at the copy, so that no handler of the page runs.
BARE = """
const source = document.querySelector(`[data-page-editor="${arguments[0]}"] table[data-table-grid]`);
const copy = source.cloneNode(true);
copy.setAttribute('data-bare-table', '');
for (const kind of ['keydown', 'keypress', 'keyup', 'beforeinput', 'input', 'focusin', 'focusout', 'compositionstart',
                    'compositionend', 'pointerdown', 'mousedown', 'click']) {
  copy.addEventListener(kind, (e) => e.stopPropagation());
}
source.style.display = 'none';
source.after(copy);
return copy.querySelector(`[data-cell="${arguments[1]}"]`);
"""

RESTORE = """
document.querySelector('[data-bare-table]').remove();
document.querySelector(`[data-page-editor="${arguments[0]}"] table[data-table-grid]`).style.display = '';
"""

TYPED = "the quick brown fox jumps over the lazy dog "
ROUNDS = 6
SIZES = [(3, 3), (50, 20)]


def table_page(p, ws, rows, columns):
    page = add_page(p, ws, f"{rows} x {columns}")
    revision = p.invoke("load_content_snapshot", {"pageId": page})["ok"]["revision"]
    content = "\n".join("|".join(f"r{r}c{c}" for c in range(columns)) for r in range(rows))
    blocks = [{"id": str(uuid.uuid4()), "parentBlockId": None, "blockType": "table", "content": content,
               "attributes": json.dumps({}), "sortOrder": 0}]
    assert "ok" in p.invoke("save_content_blocks", {"pageId": page, "blocks": blocks, "expectedRevision": revision})
    return page


def type_round(p, ws, page, rows, columns):
    open_route(p, ws, page)
    target = f'[data-page-editor="{page}"] [data-cell="{rows // 2}:{columns // 2}"]'
    wait_for(lambda: p.driver.find_elements(By.CSS_SELECTOR, target))
    el = p.driver.find_element(By.CSS_SELECTOR, target)
    p.driver.execute_script(FOCUS, el)
    p.driver.execute_script(HOOK)
    for ch in TYPED:
        el.send_keys(ch)
    wait_for(lambda: len(p.driver.execute_script("return window.__qvTyping")) >= len(TYPED))
    return p.driver.execute_script("return [window.__qvTyping, window.__qvHandling, window.__qvKeyHandling]")


def bare_round(p, ws, page, rows, columns):
    open_route(p, ws, page)
    target = f'[data-page-editor="{page}"] [data-cell="{rows // 2}:{columns // 2}"]'
    wait_for(lambda: p.driver.find_elements(By.CSS_SELECTOR, target))
    el = p.driver.execute_script(BARE, page, f"{rows // 2}:{columns // 2}")
    p.driver.execute_script(FOCUS, el)
    p.driver.execute_script(HOOK)
    for ch in TYPED:
        el.send_keys(ch)
    wait_for(lambda: len(p.driver.execute_script("return window.__qvTyping")) >= len(TYPED))
    typed = p.driver.execute_script("return [window.__qvTyping, window.__qvHandling, window.__qvKeyHandling]")
    p.driver.execute_script(RESTORE, page)
    return typed


def main():
    p = start_program(pathlib.Path(tempfile.mkdtemp()))
    try:
        dismiss_notice(p)
        ws = next(w for w in p.invoke("list_workspaces")["ok"] if w["name"] == "Work")["id"]
        pages = {size: table_page(p, ws, *size) for size in SIZES}
        frames = {size: [] for size in SIZES}
        handling = {size: [] for size in SIZES}
        key_handling = {size: [] for size in SIZES}
        bare, ratios = [], []
        for round_ in range(ROUNDS + 1):
            for size in SIZES:
                typed, handled, keyed = type_round(p, ws, pages[size], *size)
                # The first round warms the web view up and is not counted.
                if round_:
                    frames[size] += typed
                    handling[size] += handled
                    key_handling[size] += keyed
            typed, _, _ = bare_round(p, ws, pages[SIZES[-1]], *SIZES[-1])
            if round_:
                bare += typed
                # Each round against the bare round right after it, so that a change of load falls on both.
                ratios.append(statistics.median(frames[SIZES[-1]][-len(typed):]) / max(statistics.median(typed), 0.001))
        medians = {size: statistics.median(frames[size]) for size in SIZES}
        for (rows, columns), median in medians.items():
            print(f"{rows} x {columns}: keydown to next frame, median {median:.1f} ms "
                  f"({len(frames[(rows, columns)])} keys)")
        for (rows, columns), handled in handling.items():
            keyed = key_handling[(rows, columns)]
            print(f"{rows} x {columns}: in the page's script, input event median {statistics.median(handled):.2f} ms, "
                  f"keydown median {statistics.median(keyed):.2f} ms")
        ratios.sort()
        print(f"50 x 20 / bare, round by round: min {ratios[0]:.2f}, median {statistics.median(ratios):.2f}, "
              f"max {ratios[-1]:.2f}")
        rows, columns = SIZES[-1]
        print(f"bare editable table {rows} x {columns}: keydown to next frame, median {statistics.median(bare):.1f} ms "
              f"({len(bare)} keys)")
        small, large = (medians[size] for size in SIZES)
        print(f"ratio to 3 x 3: {large / small:.2f}; {rows} x {columns} / bare table of the same cells: "
              f"{large / statistics.median(bare):.2f} (target at most 1.15) "
              f"(load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores)")
    finally:
        stop_program(p)


if __name__ == "__main__":
    main()
