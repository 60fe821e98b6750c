"""The page tree in the real web view with 50 and with 5,000 pages: the first
render of the tree after opening the workspace, and a rename round trip
(native rename, pages-changed, list reload and redraw). The list read alone
(`list_pages` through the bridge, parsed) is shown beside it: it is the part
of the round trip that the interface does not do itself. The transfer of
that answer alone, with no database work, is LargeAnswer of
bench/webview_bench.cpp.

Run: QV_BUILD_DIR=build xvfb-run -a dbus-run-session -- /usr/bin/python3 bench/page_tree_bench.py
"""
import pathlib
import statistics
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "e2e"))
from conftest import start_program, stop_program  # noqa: E402
from test_main_window import dismiss_notice  # noqa: E402

FILL = """
const [ws, count] = arguments;
(async () => {
  const folders = [];
  for (let i = 0; i < count; i++) {
    const parent = folders.length && i % 5 ? folders[i % folders.length] : null;
    const type = i % 25 === 0 ? 'folder' : 'markdown';
    const p = await window.__QUORVANE__.invoke('create_page', {workspaceId: ws, parentId: parent, title: 'Page ' + i,
      pageType: type, paperStyle: null, layout: null});
    if (type === 'folder') folders.push(p.id);
  }
  done(true);
})();
"""

FIRST_RENDER = """
const [ws, count] = arguments;
location.hash = '#/';
setTimeout(() => {
  const start = performance.now();
  location.hash = '#/w/' + ws;
  // The tree draws only the rows in view: it is there when it holds every
  // row and the first of them is drawn.
  const check = () => {
    const tree = document.querySelector('[data-page-tree] [role=tree]');
    if (tree && Number(tree.getAttribute('data-row-count')) >= count && tree.querySelector('[data-page-row]'))
      done(performance.now() - start);
    else requestAnimationFrame(check);
  };
  check();
}, 300);
"""

RENAME = """
const [id, ws, title] = arguments;
const start = performance.now();
window.__QUORVANE__.invoke('rename_page', {pageId: id, title}).then(() => {
  window.dispatchEvent(new CustomEvent('quorvane:pages-changed', {detail: {workspaceId: ws}}));
  const check = () => {
    const t = document.querySelector(`[data-page-row="${id}"] [data-page-title]`);
    if (t && t.textContent === title) done(performance.now() - start);
    else requestAnimationFrame(check);
  };
  check();
});
"""


LIST_READ = """
const [ws] = arguments;
const start = performance.now();
window.__QUORVANE__.invoke('list_pages', {workspaceId: ws}).then(() => done(performance.now() - start));
"""


def measure(count):
    tmp = pathlib.Path(tempfile.mkdtemp())
    p = start_program(tmp)
    try:
        dismiss_notice(p)
        ws = next(w for w in p.invoke("list_workspaces")["ok"] if w["name"] == "Work")["id"]
        p.run(FILL, ws, count)
        # Every folder starts open, so every row is drawn.
        p.driver.execute_script("localStorage.removeItem('quorvane.pageTree.collapsed')")
        renders = [p.run(FIRST_RENDER, ws, count) for _ in range(3)]
        first = p.invoke("list_pages", {"workspaceId": ws})["ok"][0]["id"]
        renames = [p.run(RENAME, first, ws, f"Renamed {i}") for i in range(5)]
        reads = [p.run(LIST_READ, ws) for _ in range(5)]
        return statistics.median(renders), statistics.median(renames), statistics.median(reads)
    finally:
        stop_program(p)


if __name__ == "__main__":
    small = measure(50)
    large = measure(5000)
    for n, m in ((50, small), (5000, large)):
        print(f"{n} pages:".ljust(12) + f"first render {m[0]:.0f} ms, rename round trip {m[1]:.0f} ms, of which the list read {m[2]:.0f} ms")
    print(f"ratios: render {large[0] / small[0]:.1f}x, rename {large[1] / small[1]:.1f}x, "
          f"rename without the list read {(large[1] - large[2]) / max(1.0, small[1] - small[2]):.1f}x")
