"""A text page shown as paper in the real program: A4 sheets and the block
that moves to the next sheet, the ink layer at sheet size, zoom by Ctrl+wheel
and by the desktop's pinch, the title typed and stored, and its Enter."""
import json
import os
import uuid

import pytest
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from test_foundation import need, wait_for
from test_main_window import add_page, open_route, shell, work_space  # noqa: F401 (shell is the fixture)

A4 = {"mode": "paginated", "paperSize": "a4", "orientation": "portrait", "marginMm": 20}


def shot(p, name):
    folder = os.environ.get("QV_SHOT_DIR")
    if folder:
        p.driver.save_screenshot(os.path.join(folder, name + ".png"))


def paragraph(text):
    return {"id": str(uuid.uuid4()), "parentBlockId": None, "blockType": "paragraph", "content": text,
            "attributes": "{}", "sortOrder": 0}


def seed(p, ws, title, blocks, layout=None):
    page = add_page(p, ws, title)
    if layout:
        need(p, "set_page_layout", {"pageId": page, "layout": layout})
    revision = need(p, "load_content_snapshot", {"pageId": page})["ok"]["revision"]
    for i, b in enumerate(blocks):
        b["sortOrder"] = i
    assert "ok" in p.invoke("save_content_blocks", {"pageId": page, "blocks": blocks, "expectedRevision": revision})
    return page


def js(p, script, *args):
    return p.driver.execute_script(script, *args)


def page_root(p, page):
    found = wait_for(lambda: p.driver.find_elements(By.CSS_SELECTOR, f'[data-export-root="{page}"]'))
    assert found, "the page root is not shown"
    return found[0]


def test_a4_sheets_keep_blocks_off_the_bottom_margin_and_the_ink_layer_covers_them(shell):
    p = shell
    ws = work_space(p)["id"]
    # Enough lines that one paragraph would cross the first sheet's bottom margin.
    blocks = [paragraph(f"Line {i} of the lecture") for i in range(40)]
    page = seed(p, ws, "Sheets", blocks, A4)
    open_route(p, ws, page)
    root = page_root(p, page)
    assert wait_for(lambda: js(p, "return document.querySelectorAll('[data-sheet]').length", ) >= 2)
    assert js(p, "return arguments[0].getBoundingClientRect().width", root) == pytest.approx(794, abs=0.5)
    geometry = js(p, """
      const root = arguments[0];
      const rootTop = root.getBoundingClientRect().top;
      const margin = 20 * 96 / 25.4, height = 794 * 297 / 210, pitch = height + 32;
      const tops = [...root.querySelectorAll('[data-page-content] [data-block-id]')].map(b => {
        const r = b.getBoundingClientRect(); return [r.top - rootTop, r.bottom - rootTop];
      });
      return {tops, margin, height, pitch, total: root.getBoundingClientRect().height};
    """, root)
    margin, height, pitch = geometry["margin"], geometry["height"], geometry["pitch"]
    on_second = [t for t in geometry["tops"] if t[0] >= pitch - 1]
    assert on_second, "no block reached the second sheet"
    # The first block of the second sheet starts at its content top; none crosses the first sheet's margin.
    assert on_second[0][0] == pytest.approx(pitch + margin, abs=1)
    assert all(t[1] <= height - margin + 1 for t in geometry["tops"] if t[0] < pitch)
    shot(p, "sheets")

    def layer():
        layers = need(p, "list_ink_layers", {"pageId": page})["ok"]
        return layers[0] if layers and layers[0]["height"] == int(geometry["total"]) else None
    found = wait_for(layer)
    assert found and found["width"] == 794


def test_grid_on_a_continuous_page_makes_it_paginated_with_a_sheet_sized_layer(shell):
    p = shell
    ws = work_space(p)["id"]
    page = seed(p, ws, "Strip", [paragraph("Some text")])
    open_route(p, ws, page)
    page_root(p, page)
    assert wait_for(lambda: [l for l in need(p, "list_ink_layers", {"pageId": page})["ok"] if l["width"] == 900])
    # Draw mode shows the paper choices of a continuous page.
    p.driver.find_element(By.CSS_SELECTOR, '[data-page-mode="stylus"]').click()
    wait_for(lambda: p.driver.find_elements(By.CSS_SELECTOR, '[data-paper-choice="grid"]'))[0].click()

    def stored():
        r = need(p, "get_page", {"pageId": page})["ok"]
        return r if r["paperStyle"] == "grid" and r["layout"]["mode"] == "paginated" else None
    assert wait_for(stored)
    assert wait_for(lambda: [l for l in need(p, "list_ink_layers", {"pageId": page})["ok"] if l["width"] == 794 and l["paperStyle"] == "grid"])
    shot(p, "grid")


def test_ctrl_wheel_keeps_the_point_and_a_native_pinch_zooms_to_200(shell):
    p = shell
    ws = work_space(p)["id"]
    page = seed(p, ws, "Zoom", [paragraph(f"Paragraph {i}") for i in range(30)], A4)
    open_route(p, ws, page)
    root = page_root(p, page)
    surface = p.driver.find_element(By.CSS_SELECTOR, f'[data-page-surface="{page}"]')
    # The content point under (300, 300) of the surface, in page coordinates, before and after.
    # A zoomed element's rectangle is in its own unzoomed units in this web view.
    probe = """
      const s = arguments[0], root = arguments[1], x = arguments[2], y = arguments[3];
      const zoom = Number(document.querySelector('[data-page-zoom]').getAttribute('data-page-zoom'));
      const sr = s.getBoundingClientRect(), rr = root.getBoundingClientRect();
      const f = zoom / (rr.width / root.offsetWidth);
      return [(sr.left + x - rr.left * f) / zoom, (sr.top + y - rr.top * f) / zoom];
    """
    before = js(p, probe, surface, root, 300, 300)
    prevented = js(p, """
      const s = arguments[0], r = s.getBoundingClientRect();
      const e = new WheelEvent('wheel', {deltaY: -200, ctrlKey: true, clientX: r.left + 300, clientY: r.top + 300, bubbles: true, cancelable: true});
      s.dispatchEvent(e);
      return e.defaultPrevented;
    """, surface)
    assert prevented
    zoom = wait_for(lambda: (lambda z: z if z and float(z) > 1 else None)(
        js(p, "return document.querySelector('[data-page-zoom]').getAttribute('data-page-zoom')")))
    assert zoom
    after = js(p, probe, surface, root, 300, 300)
    assert after[0] == pytest.approx(before[0], abs=1) and after[1] == pytest.approx(before[1], abs=1)

    p.driver.find_element(By.CSS_SELECTOR, "[data-zoom-value]").click()
    assert wait_for(lambda: p.driver.find_element(By.CSS_SELECTOR, "[data-zoom-value]").text == "100%")
    js(p, """
      const s = arguments[0], r = s.getBoundingClientRect();
      const send = (phase, scale) => window.dispatchEvent(new CustomEvent('quorvane-pinch', {detail: {phase, scale, x: r.left + 200, y: r.top + 200}}));
      send('begin', 1); send('update', 2); send('end', 2);
    """, surface)
    assert wait_for(lambda: p.driver.find_element(By.CSS_SELECTOR, "[data-zoom-value]").text == "200%")
    shot(p, "zoom")


def test_the_title_is_renamed_and_its_enter_opens_a_paragraph_above(shell):
    p = shell
    ws = work_space(p)["id"]
    first = paragraph("Existing text")
    page = seed(p, ws, "Old title", [first])
    open_route(p, ws, page)
    title = wait_for(lambda: p.driver.find_elements(By.CSS_SELECTOR, f'[data-page-title="{page}"]'))[0]
    wait_for(lambda: title.text == "Old title")
    # The breadcrumb asks for the title: its whole text is selected.
    js(p, "window.dispatchEvent(new CustomEvent('quorvane:focus-page-title', {detail: {}}))")
    p.driver.find_element(By.CSS_SELECTOR, "[data-breadcrumb-page]").click()
    assert wait_for(lambda: js(p, "return document.activeElement === arguments[0] && getSelection().toString()", title) == "Old title")
    title.send_keys("New title")
    assert wait_for(lambda: need(p, "get_page", {"pageId": page})["ok"]["title"] == "New title")
    title.send_keys(Keys.ENTER)

    def blocks():
        b = need(p, "load_content_snapshot", {"pageId": page})["ok"]["blocks"]
        return b if len(b) == 2 else None
    stored = wait_for(blocks)
    assert stored and stored[0]["content"] == "" and stored[1]["content"] == "Existing text"
    assert wait_for(lambda: js(p, "return document.activeElement && document.activeElement.getAttribute('data-block-text')") == stored[0]["id"])
    shot(p, "title")


MAKE_PNGS = """
const done = arguments[arguments.length - 1];
const make = (transparentCorner) => new Promise(resolve => {
  const c = document.createElement('canvas'); c.width = 40; c.height = 30;
  const g = c.getContext('2d'); g.fillStyle = '#3366cc'; g.fillRect(0, 0, 40, 30);
  if (transparentCorner) g.clearRect(0, 0, 10, 10);
  c.toBlob(b => resolve(new File([b], transparentCorner ? 'corner.png' : 'solid.png', {type: 'image/png'})), 'image/png');
});
Promise.all([make(false), make(true)]).then(files => {
  const root = document.querySelector('[data-page-editor]');
  root.dispatchEvent(new CustomEvent('quorvane:drop-images', {detail: {files, blockId: arguments[0]}}));
  done(true);
});
"""


def test_dropped_pictures_are_stored_shown_and_get_a_background(shell):
    import subprocess
    p = shell
    ws = work_space(p)["id"]
    empty = paragraph("")
    page = seed(p, ws, "Pictures", [paragraph("Before"), empty])
    open_route(p, ws, page)
    wait_for(lambda: p.driver.find_elements(By.CSS_SELECTOR, f'[data-block-text="{empty["id"]}"]'))
    assert p.driver.execute_async_script(MAKE_PNGS, empty["id"])

    def images():
        b = need(p, "load_content_snapshot", {"pageId": page})["ok"]["blocks"]
        found = [x for x in b if x["blockType"] == "image"]
        return (b, found) if len(found) == 2 else None
    blocks, found = wait_for(images)
    assert [x["blockType"] for x in blocks] == ["paragraph", "image", "image"]
    for image in found:
        path = json.loads(image["attributes"])["url"]
        assert path.startswith("blobs/")
        files = list(p.folder.rglob(path.split("/")[-1]))
        assert files, f"{path} is not in the vault"
        subprocess.run(["pngcheck", str(files[0])], check=True, capture_output=True)
    # Both show; the one with the transparent corner offers Background.
    assert wait_for(lambda: len(p.driver.find_elements(By.CSS_SELECTOR, "[data-image-block] img")) == 2)
    corner = wait_for(lambda: p.driver.find_elements(By.CSS_SELECTOR, "[data-image-block] img[data-transparent]"))
    assert len(corner) == 1
    shot(p, "pictures")
    button = corner[0].find_element(By.XPATH, "./..").find_element(By.CSS_SELECTOR, "[data-image-background]")
    p.driver.execute_script("arguments[0].click()", button)
    wait_for(lambda: p.driver.find_elements(By.CSS_SELECTOR, '[data-swatch="paper"]'))[0].click()

    def background():
        b = need(p, "load_content_snapshot", {"pageId": page})["ok"]["blocks"]
        return [json.loads(x["attributes"]).get("background") for x in b if x["blockType"] == "image"]
    assert wait_for(lambda: "#f7f6f3" in background())


def test_a_web_picture_is_never_fetched(shell):
    import http.server
    import threading
    seen = []

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            seen.append(self.path)
            self.send_response(404)
            self.end_headers()

        def log_message(self, *args):
            pass
    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        p = shell
        ws = work_space(p)["id"]
        url = f"http://127.0.0.1:{server.server_port}/picture.png"
        image = {"id": str(uuid.uuid4()), "parentBlockId": None, "blockType": "image", "content": "",
                 "attributes": json.dumps({"url": url}), "sortOrder": 0}
        page = seed(p, ws, "Remote", [image, paragraph("After")])
        open_route(p, ws, page)
        error = wait_for(lambda: p.driver.find_elements(By.CSS_SELECTOR, '[data-image-error="broken"]'))
        assert error and error[0].text.startswith(f"Image could not be loaded: {url}")
        # The page got past the picture (its next block shows) and the server saw nothing.
        wait_for(lambda: p.driver.find_elements(By.CSS_SELECTOR, '[data-block-text]'))
        assert seen == []
    finally:
        server.shutdown()


def test_a_title_typed_in_a_page_window_closed_at_once_is_stored(shell):
    p = shell
    ws = work_space(p)["id"]
    page = seed(p, ws, "Before closing", [paragraph("Text")])
    assert need(p, "open_page_window", {"pageId": page}) == {"ok": None}
    p.switch_to_label(f"page-{page}")
    title = wait_for(lambda: p.driver.find_elements(By.CSS_SELECTOR, f'[data-page-title="{page}"]'))
    assert title and wait_for(lambda: title[0].text == "Before closing")
    # Typed and closed in one turn of the window's loop: well within the rename's 250 ms.
    js(p, """
      const title = arguments[0];
      title.focus();
      title.textContent = 'Renamed as it closed';
      title.dispatchEvent(new InputEvent('input', {bubbles: true, inputType: 'insertText'}));
      window.__QUORVANE__.invoke('plugin:window|close');
    """, title[0])
    p.switch_to_label("main")
    assert wait_for(lambda: need(p, "list_page_windows")["ok"] == [])
    assert need(p, "get_page", {"pageId": page})["ok"]["title"] == "Renamed as it closed"


def test_the_history_panel_opens_from_the_top_bar_and_a_restore_closes_it(shell):
    p = shell
    ws = work_space(p)["id"]
    first = paragraph("First draft")
    page = seed(p, ws, "Drafts", [first])
    # A second save keeps the first text as a version.
    revision = need(p, "load_content_snapshot", {"pageId": page})["ok"]["revision"]
    assert "ok" in p.invoke("save_content_blocks", {"pageId": page, "blocks": [dict(first, content="Second draft")],
                                                    "expectedRevision": revision})
    versions = need(p, "list_page_versions", {"pageId": page})["ok"]
    assert versions
    open_route(p, ws, page)
    assert wait_for(lambda: p.driver.find_elements(By.CSS_SELECTOR, f'[data-block-text="{first["id"]}"]'))
    wait_for(lambda: p.driver.find_elements(By.CSS_SELECTOR, "[data-topbar-history]"))[0].click()
    version = wait_for(lambda: p.driver.find_elements(By.CSS_SELECTOR, f'[data-page-history] [data-version="{versions[0]["id"]}"]'))
    assert version
    version[0].click()
    closed = wait_for(lambda: not p.driver.find_elements(By.CSS_SELECTOR, "[data-page-history]"))
    # What the window says when the restore did not take.
    shown = [t.get_attribute("textContent") for t in p.driver.find_elements(By.CSS_SELECTOR, "[data-sonner-toast]")]
    assert closed, (shown, need(p, "load_content_snapshot", {"pageId": page})["ok"]["blocks"])
    stored = need(p, "load_content_snapshot", {"pageId": page})["ok"]["blocks"]
    assert [b["content"] for b in stored] == ["First draft"]
    assert wait_for(lambda: [e.text for e in p.driver.find_elements(By.CSS_SELECTOR, "[data-block-text]")] == ["First draft"])


def test_reopening_a_page_restores_its_scroll_offset(shell):
    p = shell
    ws = work_space(p)["id"]
    page = seed(p, ws, "Long", [paragraph(f"Paragraph {i} of a long page") for i in range(80)])
    other = seed(p, ws, "Short", [paragraph("Short page")])
    open_route(p, ws, page)
    page_root(p, page)
    surface = f'[data-page-surface="{page}"]'
    # Scrolled once the page is tall enough, and the scroll seen by the view.
    offset = p.run("""
      const wanted = 700;
      const step = () => {
        const s = document.querySelector(arguments[0]);
        if (!s || s.scrollHeight - s.clientHeight < wanted) return requestAnimationFrame(step);
        s.addEventListener('scroll', () => requestAnimationFrame(() => done(s.scrollTop)), {once: true});
        s.scrollTop = wanted;
      };
      step();
    """, surface)
    assert offset == pytest.approx(700, abs=1)
    open_route(p, ws, other)
    page_root(p, other)
    open_route(p, ws, page)
    page_root(p, page)

    def restored():
        return js(p, """
          const s = document.querySelector(arguments[0]);
          return s && getComputedStyle(s).visibility !== 'hidden' && s.scrollTop > 0 ? s.scrollTop : null;
        """, surface)
    assert wait_for(restored) == pytest.approx(offset, abs=1)


def test_a_stroke_beside_a_block_follows_it_down_when_text_is_typed_above(shell):
    from test_ink_input import drag
    from test_main_window import db_rows
    p = shell
    ws = work_space(p)["id"]
    first, second = paragraph("The first paragraph"), paragraph("The second paragraph, annotated")
    page = seed(p, ws, "Annotated", [first, second])
    open_route(p, ws, page)
    root = page_root(p, page)
    assert wait_for(lambda: need(p, "list_ink_layers", {"pageId": page})["ok"])
    top = """
      const b = document.querySelector(`[data-block-id="${arguments[0]}"]`), r = arguments[1];
      const box = b.getBoundingClientRect();
      return [box.left - r.getBoundingClientRect().left, box.top - r.getBoundingClientRect().top, box.height,
              box.left, box.top];
    """
    p.driver.find_element(By.CSS_SELECTOR, '[data-page-mode="stylus"]').click()
    assert wait_for(lambda: p.driver.find_elements(By.CSS_SELECTOR, "[data-ink-surface][data-export-ignore] [data-ink-live]"))
    # Draw mode's tools sit above the page: where the block is once they are shown and it stays.
    place = wait_for(lambda: (lambda a, b: a if a == b else None)(js(p, top, second["id"], root),
                                                                   js(p, top, second["id"], root)))
    _, before, height, left, view_top = place
    y = int(view_top + height / 2)
    drag(p, [(int(left) + 300, y), (int(left) + 420, y + 2)])

    def stroke():
        rows = db_rows(p, "SELECT s.bbox_min_y, s.bbox_max_y, s.anchor_block_id FROM ink_strokes s "
                          "JOIN ink_layers l ON l.id = s.layer_id WHERE l.page_id = ?", page)
        return rows[0] if rows and rows[0][2] else None
    drawn = wait_for(stroke)
    assert drawn and drawn[2] == second["id"], drawn

    p.driver.find_element(By.CSS_SELECTOR, '[data-page-mode="keyboard"]').click()
    field = wait_for(lambda: p.driver.find_elements(By.CSS_SELECTOR, f'[data-block-text="{first["id"]}"]'))[0]
    field.click()
    field.send_keys(Keys.END)
    for word in ("one", "two", "three"):
        p.driver.switch_to.active_element.send_keys(Keys.ENTER, f"Inserted paragraph {word}")

    def saved():
        blocks = need(p, "load_content_snapshot", {"pageId": page})["ok"]["blocks"]
        return blocks if len(blocks) == 5 and blocks[3]["content"] == "Inserted paragraph three" else None
    assert wait_for(saved)
    after = js(p, top, second["id"], root)[1]
    moved = after - before
    assert moved > 3 * 10, (before, after)

    def followed():
        now = stroke()
        return now if now and now[0] == pytest.approx(drawn[0] + moved, abs=1) else None
    assert wait_for(followed), (stroke(), drawn, moved)
    assert not p.driver.find_elements(By.CSS_SELECTOR, "[data-conflict-banner]")
    assert js(p, "return document.querySelector('[data-save-status]').getAttribute('data-save-status')") != "conflict"


def test_pages_made_from_the_sidebar_open_with_the_title_ready_or_in_draw_mode(shell):
    p = shell
    ws = work_space(p)["id"]
    open_route(p, ws)
    wait_for(lambda: p.driver.find_elements(By.CSS_SELECTOR, "[data-new-page]"))[0].click()
    page = wait_for(lambda: (lambda h: h.split("/p/")[1] if "/p/" in h else None)(js(p, "return location.hash")))
    assert page
    title = page_root(p, page).find_element(By.CSS_SELECTOR, f'[data-page-title="{page}"]')
    assert wait_for(lambda: js(p, "return document.activeElement === arguments[0]", title))
    title.send_keys("Typed at once")
    assert wait_for(lambda: need(p, "get_page", {"pageId": page})["ok"]["title"] == "Typed at once")

    # A drawing made from the sidebar's footer opens in draw mode.
    wait_for(lambda: p.driver.find_elements(By.XPATH, "//button[normalize-space(.)='Draw']"))[0].click()
    drawing = wait_for(lambda: (lambda h: h.split("/p/")[1] if "/p/" in h and not h.endswith(page) else None)(
        js(p, "return location.hash")))
    assert drawing
    page_root(p, drawing)
    assert wait_for(lambda: p.driver.find_element(By.CSS_SELECTOR, '[data-page-mode="stylus"]').get_attribute("aria-pressed") == "true")
