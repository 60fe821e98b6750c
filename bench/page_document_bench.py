"""The page document in the real web view: the time from the last keystroke
to the stored save (600 ms of quiet, then the save's round trip) on pages of
20 and 2,000 blocks, and the three-way merge of a 2,000-block page against a
copy with 20 changed blocks.

Run: QV_BUILD_DIR=build xvfb-run -a -s "-screen 0 1400x900x24" dbus-run-session -- \
       /usr/bin/python3 bench/page_document_bench.py
"""
import pathlib
import statistics
import sys
import tempfile
import uuid

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "e2e"))
from selenium.webdriver.common.by import By  # noqa: E402

from conftest import start_program, stop_program  # noqa: E402
from test_foundation import wait_for  # noqa: E402
from test_main_window import add_page, dismiss_notice, open_route, work_space  # noqa: E402

ROUNDS = 12

# The web view rounds performance.now() to whole milliseconds.
# Notes the last input event, then answers the time until the status line
# says "saved" after a save has run.
WATCH = """
window.__lastInput = 0;
window.__savedAt = 0;
if (!window.__inputWatch) {
  window.__inputWatch = true;
  document.addEventListener('input', () => { window.__lastInput = performance.now(); }, true);
  new MutationObserver(() => {
    const s = document.querySelector('[data-save-status]');
    if (s && s.getAttribute('data-save-status') === 'saved' && window.__lastInput) window.__savedAt = performance.now();
  }).observe(document.body, {subtree: true, attributes: true, attributeFilter: ['data-save-status']});
}
done(true);
"""

UNTIL_SAVED = """
const check = () => {
  if (window.__savedAt > window.__lastInput && window.__lastInput > 0) done(window.__savedAt - window.__lastInput);
  else setTimeout(check, 5);
};
check();
"""

MERGE = """
const merge = window.__quorvaneTest.mergeBlockLists;
const block = (i, content) => ({id: 'b' + i, pageId: 'p', parentBlockId: null, blockType: 'paragraph',
  content, attributes: '{}', sortOrder: i});
const base = Array.from({length: 2000}, (_, i) => block(i, 'Paragraph ' + i + ' of the lecture notes, with some text.'));
const changed = (list, from) => list.map((b, i) => (i % 100 === from ? {...b, content: b.content + ' edited'} : b));
const mine = changed(base, 7);
const cases = {
  'theirs unchanged (ink raised the revision)': base.map((b) => ({...b})),
  'theirs with 20 other changed blocks': changed(base, 42),
  'theirs with the same 20 blocks changed otherwise': base.map((b, i) => (i % 100 === 7 ? {...b, content: 'other'} : b)),
};
const out = {};
for (const [name, theirs] of Object.entries(cases)) {
  for (let i = 0; i < 5; i++) merge(base, mine, theirs);
  const times = [];
  let conflicts = 0;
  for (let i = 0; i < 200; i++) {
    const t0 = performance.now();
    const r = merge(base, mine, theirs);
    times.push(performance.now() - t0);
    conflicts = r.conflicts.length;
  }
  times.sort((a, b) => a - b);
  out[name] = {median: times[100], mean: times.reduce((a, b) => a + b, 0) / times.length, max: times[199], conflicts};
}
done(out);
"""


def seed(p, ws, count):
    page = add_page(p, ws, f"Bench {count}")
    revision = p.invoke("load_content_snapshot", {"pageId": page})["ok"]["revision"]
    blocks = [{"id": str(uuid.uuid4()), "parentBlockId": None, "blockType": "paragraph",
               "content": f"Paragraph {i} of the lecture notes, with some text.", "attributes": "{}", "sortOrder": i}
              for i in range(count)]
    assert "ok" in p.invoke("save_content_blocks", {"pageId": page, "blocks": blocks, "expectedRevision": revision})
    return page, blocks[-1]["id"]


def keystroke_to_save(p, ws, page, last):
    open_route(p, ws, page)
    box = wait_for(lambda: p.driver.find_elements(By.CSS_SELECTOR, f'textarea[data-block-id="{last}"], [data-block-text="{last}"]'), timeout=60)[0]
    p.run(WATCH)
    times = []
    for _ in range(ROUNDS):
        box.send_keys("x")
        times.append(p.run(UNTIL_SAVED))
    return times


def main():
    with tempfile.TemporaryDirectory() as tmp:
        p = start_program(pathlib.Path(tmp))
        try:
            dismiss_notice(p)
            ws = work_space(p)["id"]
            # Seeded before the workspace opens, so that its page list holds them.
            seeded = {count: seed(p, ws, count) for count in (20, 2000)}
            for count, (page, last) in seeded.items():
                times = keystroke_to_save(p, ws, page, last)
                print(f"last keystroke to stored save, {count} blocks: median {statistics.median(times):.0f} ms, "
                      f"max {max(times):.0f} ms (600 ms of it is the autosave pause), {ROUNDS} rounds")
            for name, figure in p.run(MERGE).items():
                print(f"merge 2,000 blocks, 20 changed in mine, {name}: mean {figure['mean']:.2f} ms, "
                      f"median {figure['median']:.2f} ms, "
                      f"max {figure['max']:.2f} ms, {figure['conflicts']} conflicts")
        finally:
            stop_program(p)


if __name__ == "__main__":
    main()
