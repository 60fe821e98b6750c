"""Find in page in the real web view: a 2,000-block page with 1,000
matches, from typing the query to the status and highlight boxes drawn
(ranges and overlay included), against a bare TreeWalker that collects the
text of the same page root, in the same run.

Two figures for find: `find_ms`, the main thread's own work (the input's
handling with everything it runs before returning to the event loop, plus
every animation-frame callback until the boxes are drawn), which is what
the ratio compares with the walk; and `latency_ms`, from the input to the
boxes seen, which also holds the wait for the next frame the boxes are
drawn in. The web view's clock counts whole milliseconds, so the walk is
timed over several repeats.

Then the pinned excerpt on the same page: `rebuild_ms`, one rebuild of the
copy after a change of the pinned text (the timer callback that makes it),
against `clone_ms`, a `cloneNode(true)` of the whole page root.

Run: QV_BUILD_DIR=build xvfb-run -a -s "-screen 0 1400x900x24" dbus-run-session -- /usr/bin/python3 bench/find_bench.py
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
from test_main_window import dismiss_notice, open_route, press  # noqa: E402
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402

BLOCKS = 2000
ROUNDS = 15
REBUILD_DELAY_MS = 140

FIND = """
const [query, reopen] = arguments;
let input = document.querySelector('[data-find-input]');
const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
set.call(input, ''); input.dispatchEvent(new Event('input', {bubbles: true}));
if (reopen) {
  // A bar opened afresh has read nothing of the page yet.
  document.querySelector('[data-find-step=close]').click();
  window.dispatchEvent(new KeyboardEvent('keydown', {key: 'f', ctrlKey: true, bubbles: true, cancelable: true}));
}
requestAnimationFrame(() => requestAnimationFrame(() => {
  input = document.querySelector('[data-find-input]');
  const frame = window.requestAnimationFrame;
  let busy = 0;
  window.requestAnimationFrame = (cb) => frame.call(window, (ts) => {
    const at = performance.now();
    try { cb(ts); } finally { busy += performance.now() - at; }
  });
  const start = performance.now();
  let handled = 0;
  set.call(input, query); input.dispatchEvent(new Event('input', {bubbles: true}));
  // Queued after the renders the input scheduled, so it runs once they are done.
  queueMicrotask(() => { handled = performance.now() - start; });
  const check = () => {
    const status = document.querySelector('[data-find-status]');
    if (status && status.textContent.endsWith('+') && document.querySelector('[data-find-current]')) {
      window.requestAnimationFrame = frame;
      done([handled + busy, performance.now() - start]);
    } else frame.call(window, check);
  };
  frame.call(window, check);
}));
"""

WALK_REPEATS = 10
WALK = """
const root = document.querySelector('[data-export-root]');
let text = '';
const start = performance.now();
for (let i = 0; i < %d; i++) {
  const w = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  text = '';
  for (let n = w.nextNode(); n; n = w.nextNode()) text += n.data;
}
done([(performance.now() - start) / %d, text.length]);
""" % (WALK_REPEATS, WALK_REPEATS)


REBUILD = """
const text = document.querySelector('[data-block-text]').firstChild;
const old = document.querySelector('[data-excerpt-copy]');
const timer = window.setTimeout;
let spent = 0;
// The rebuild is the one timer of its delay; other timers run untouched.
window.setTimeout = (cb, ms, ...rest) => timer.call(window, ms === %d ? () => {
  const at = performance.now();
  try { cb(); } finally { spent += performance.now() - at; }
} : cb, ms, ...rest);
text.data = text.data.endsWith(' ') ? text.data.slice(0, -1) : text.data + ' ';
const check = () => {
  const copy = document.querySelector('[data-excerpt-copy]');
  if (copy && copy !== old && spent > 0) { window.setTimeout = timer; done(spent); }
  else requestAnimationFrame(check);
};
requestAnimationFrame(check);
""" % REBUILD_DELAY_MS

CLONE = """
const root = document.querySelector('[data-export-root]');
const start = performance.now();
for (let i = 0; i < %d; i++) root.cloneNode(true);
done((performance.now() - start) / %d);
""" % (WALK_REPEATS, WALK_REPEATS)


def pin_top_of_page(p):
    """Pins a rectangle over the page's first blocks, as the user drags it."""
    p.driver.find_element(By.CSS_SELECTOR, "[data-excerpt-pin]").click()
    assert wait_for(lambda: p.driver.find_elements(By.CSS_SELECTOR, "[data-excerpt-selecting]"))
    layer = p.driver.find_element(By.CSS_SELECTOR, "[data-excerpt-selecting]")
    first = p.driver.find_elements(By.CSS_SELECTOR, "[data-block-text]")[0]
    left, top = p.driver.execute_script("const r = arguments[0].getBoundingClientRect(); return [r.left, r.top];", first)
    box = p.driver.execute_script("const r = arguments[0].getBoundingClientRect(); return [r.left, r.top, r.width, r.height];", layer)
    ActionChains(p.driver).move_to_element_with_offset(layer, left - 4 - box[0] - box[2] / 2, top - 4 - box[1] - box[3] / 2) \
        .click_and_hold().move_by_offset(200, 100).move_by_offset(200, 100).release().perform()
    assert wait_for(lambda: p.driver.find_elements(By.CSS_SELECTOR, "[data-excerpt-copy]")), "nothing was pinned"


def block(i):
    content = f"row {i} holds the word café here" if i % 2 == 0 else f"row {i} is plain filler text"
    return {"id": str(uuid.uuid4()), "parentBlockId": None, "blockType": "paragraph", "content": content,
            "attributes": "{}", "sortOrder": i}


def main():
    tmp = pathlib.Path(tempfile.mkdtemp())
    p = start_program(tmp)
    try:
        dismiss_notice(p)
        ws = next(w for w in p.invoke("list_workspaces")["ok"] if w["name"] == "Work")["id"]
        page = p.invoke("create_page", {"workspaceId": ws, "parentId": None, "title": "Bench", "pageType": "markdown",
                                        "paperStyle": None, "layout": None})["ok"]["id"]
        revision = p.invoke("load_content_snapshot", {"pageId": page})["ok"]["revision"]
        saved = p.invoke("save_content_blocks", {"pageId": page, "blocks": [block(i) for i in range(BLOCKS)],
                                                 "expectedRevision": revision})
        assert "ok" in saved, saved
        open_route(p, ws, page)
        assert wait_for(lambda: len(p.driver.find_elements(By.CSS_SELECTOR, "[data-block-text]")) >= BLOCKS)
        p.driver.find_elements(By.CSS_SELECTOR, "[data-block-text]")[0].click()
        press(p, Keys.CONTROL, "f")
        assert wait_for(lambda: p.driver.find_elements(By.CSS_SELECTOR, "[data-find-input]"))
        finds, firsts, latencies, walks = [], [], [], []
        for i in range(ROUNDS):
            query = "cafe" if i % 2 == 0 else "CAFÉ"
            firsts.append(p.run(FIND, query, True)[0])
            work, latency = p.run(FIND, query, False)
            finds.append(work)
            latencies.append(latency)
            walks.append(p.run(WALK)[0])
        find_ms = statistics.median(finds)
        walk_ms = statistics.median(walks)
        print(json.dumps({"blocks": BLOCKS, "matches": 1000, "find_ms": round(find_ms, 1),
                          "latency_ms": round(statistics.median(latencies), 1), "treewalker_ms": round(walk_ms, 2),
                          "ratio": round(find_ms / max(walk_ms, 0.01), 1),
                          "first_find_ms": round(statistics.median(firsts), 1),
                          "first_ratio": round(statistics.median(firsts) / max(walk_ms, 0.01), 1)}))
        p.driver.find_element(By.CSS_SELECTOR, "[data-find-step=close]").click()
        p.driver.execute_script("document.querySelector('[data-presentation-surface]')?.scrollTo(0, 0)")
        pin_top_of_page(p)
        rebuilds, clones = [], []
        for _ in range(ROUNDS):
            rebuilds.append(p.run(REBUILD))
            clones.append(p.run(CLONE))
        rebuild_ms = statistics.median(rebuilds)
        clone_ms = statistics.median(clones)
        print(json.dumps({"blocks": BLOCKS, "rebuild_ms": round(rebuild_ms, 1), "clone_ms": round(clone_ms, 1),
                          "ratio": round(rebuild_ms / max(clone_ms, 0.01), 2)}))
    finally:
        stop_program(p)


if __name__ == "__main__":
    main()
