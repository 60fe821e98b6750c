"""The drawing tools on a real ink page with the draw-mode toolbar: a stroke
held still becomes a shape, a lasso selection moves and undoes, copied ink
pastes into another page, selected ink and pictures go to the element library
and back onto a page, the width field is stored, strokes follow the ruler and
the zoom pad, and presentation mode goes full screen under a window manager."""
import json
import math
import os
import struct
import subprocess
import zlib

import pytest
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.actions.action_builder import ActionBuilder
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.remote.file_detector import UselessFileDetector

from conftest import ARTIFACTS, DEADLINE, keep_screenshot, start_program, stop_program
from test_foundation import make_wrapper, request_close, wait_for
from test_ink import draw, line
from test_main_window import add_page, db_rows, dismiss_notice, open_route, work_space
from test_page_windows import program_pid
from test_text_page_view import paragraph, seed


def open_tools(p, page, tool="pen"):
    assert wait_for(lambda: p.driver.execute_script(
        "return !!document.querySelector('[data-app-root=\"mounted\"]')"), timeout=DEADLINE)
    p.driver.execute_script("location.hash = arguments[0]", f"#/__test/ink?page={page}&tool={tool}&toolbar=1")
    assert wait_for(lambda: p.driver.execute_script(
        "return !!(window.__quorvaneTest && window.__quorvaneTest.ink"
        " && window.__quorvaneTest.ink.layer && window.__quorvaneTest.ink.layer.pageId === arguments[0]"
        " && document.querySelector('[data-ink-toolbar]'))", page), timeout=DEADLINE)


def new_page(p, title):
    return add_page(p, work_space(p)["id"], title)


def stored(p, page):
    """(id, points as (x, y) pairs) of the page's strokes, in paint order."""
    found = db_rows(p, "SELECT s.id, s.points FROM ink_strokes s JOIN ink_layers l ON l.id = s.layer_id "
                       "WHERE l.page_id = ? ORDER BY s.z_index, s.created_at", page)
    out = []
    for sid, blob in found:
        values = struct.unpack("<%df" % (len(blob) // 4), blob)
        out.append((sid, [(values[i], values[i + 1]) for i in range(0, len(values) - 4, 5)]))
    return out


def wait_stored(p, page, count):
    found = wait_for(lambda: (lambda r: [r] if len(r) == count else None)(stored(p, page)), timeout=DEADLINE)
    return found[0] if found else None


def setting(p, key):
    found = db_rows(p, "SELECT value FROM settings WHERE key = ? AND workspace_id IS NULL", key)
    return found[0][0] if found else None


def press(p, path, hold_ms=0):
    """A mouse drag through canvas points (the canvas is at the window's top left), held before the release."""
    actions = ActionBuilder(p.driver, duration=16)
    mouse = actions.pointer_action
    mouse.move_to_location(*path[0]).pointer_down()
    for (xa, ya), (xb, yb) in zip(path, path[1:]):
        steps = max(1, int(max(abs(xb - xa), abs(yb - ya)) // 4))
        for i in range(1, steps + 1):
            mouse.move_to_location(round(xa + (xb - xa) * i / steps), round(ya + (yb - ya) * i / steps))
    if hold_ms:
        mouse.pause(hold_ms / 1000)
    mouse.pointer_up()
    actions.perform()


def keys(p, letter):
    ActionChains(p.driver).key_down(Keys.CONTROL).send_keys(letter).key_up(Keys.CONTROL).perform()


def button(p, css):
    found = wait_for(lambda: p.driver.find_elements(By.CSS_SELECTOR, css), timeout=DEADLINE)
    assert found, css
    return found[0]


def labelled(p, text):
    found = wait_for(lambda: p.driver.find_elements(By.XPATH, f"//button[normalize-space()='{text}' and not(@disabled)]"), timeout=DEADLINE)
    assert found, text
    return found[0]


def lasso_all(p):
    press(p, [(40, 40), (460, 40), (460, 360), (40, 360), (40, 44)])
    assert wait_for(lambda: p.driver.execute_script("return window.__quorvaneTest.ink.model.selection.size") == 2, timeout=DEADLINE)


def two_strokes(p, page):
    draw(p, line(100, 150, 300))
    draw(p, line(100, 250, 300))
    return wait_stored(p, page, 2)


def shot(p, name):
    ARTIFACTS.mkdir(parents=True, exist_ok=True)
    p.driver.save_screenshot(str(ARTIFACTS / name))


def test_a_line_held_still_becomes_exactly_level(program):
    dismiss_notice(program)
    page = new_page(program, "Shapes")
    open_tools(program, page)
    button(program, "[aria-label='Snap shapes']").click()
    assert wait_for(lambda: setting(program, "ink.snapShapes") == "true", timeout=DEADLINE)
    # 2° off level, then held still past the 450 ms hold.
    press(program, [(100, 300), (200, 303), (300, 307)], hold_ms=600)
    found = wait_stored(program, page, 1)
    assert found is not None, stored(program, page)
    ys = {round(y, 3) for _x, y in found[0][1]}
    assert len(ys) == 1, ys
    shot(program, "ink-tools-shape.png")


def test_a_selection_moves_and_undo_puts_it_back(program):
    dismiss_notice(program)
    page = new_page(program, "Move")
    open_tools(program, page, tool="select")
    before = two_strokes(program, page)
    lasso_all(program)
    shot(program, "ink-tools-selection.png")
    press(program, [(200, 150), (260, 190)])

    def moved():
        now = stored(program, page)
        return now if len(now) == 2 and all(abs(a[1][0][0] - b[1][0][0] - 60) < 1.5 for a, b in zip(now, before)) else None
    assert wait_for(moved, timeout=DEADLINE), stored(program, page)
    keys(program, "z")

    def back():
        now = stored(program, page)
        return now if len(now) == 2 and all(abs(a[1][0][0] - b[1][0][0]) < 0.01 for a, b in zip(now, before)) else None
    assert wait_for(back, timeout=DEADLINE), stored(program, page)


def test_copied_ink_pastes_into_another_page(program):
    dismiss_notice(program)
    first = new_page(program, "From")
    second = new_page(program, "To")
    open_tools(program, first, tool="select")
    two_strokes(program, first)
    lasso_all(program)
    keys(program, "c")
    open_tools(program, second, tool="select")
    # No pointer over the page yet: the paste waits for a tap.
    keys(program, "v")
    assert wait_for(lambda: program.driver.find_elements(By.XPATH, "//*[text()='Tap where to paste']"), timeout=DEADLINE)
    press(program, [(400, 500)])
    pasted = wait_stored(program, second, 2)
    assert pasted is not None, stored(program, second)
    assert len(stored(program, first)) == 2


def test_selected_ink_goes_to_the_library_and_onto_another_page(program):
    dismiss_notice(program)
    first = new_page(program, "Source")
    second = new_page(program, "Target")
    open_tools(program, first, tool="select")
    two_strokes(program, first)
    lasso_all(program)
    labelled(program, "Add to library").click()
    button(program, "[data-ink-save-element-submit]").click()
    assert wait_for(lambda: db_rows(program, "SELECT kind, name FROM library_elements") == [("ink", "Ink element")], timeout=DEADLINE)

    open_tools(program, second, tool="pen")
    button(program, "[data-library-button]").click()
    item = button(program, "[data-library-panel] [data-library-item] button[draggable]")
    shot(program, "ink-tools-library.png")
    item.click()
    inserted = wait_stored(program, second, 2)
    assert inserted is not None, stored(program, second)


def width_field(p):
    return button(p, "[data-ink-width-field]")


@pytest.fixture
def closable(tmp_path, request):
    """The program behind a launcher that records its exit."""
    p = start_program(tmp_path, binary=make_wrapper(tmp_path))
    yield p
    keep_screenshot(request, p)
    stop_program(p)


@pytest.mark.parametrize("closing", [False, True], ids=["kept", "closed-at-once"])
def test_the_width_field_stores_its_tenths(closable, closing):
    p = closable
    dismiss_notice(p)
    open_tools(p, new_page(p, "Width"))
    field = width_field(p)
    field.click()
    field.send_keys(Keys.CONTROL, "a")
    field.send_keys("7.25")
    assert wait_for(lambda: p.driver.execute_script("return document.activeElement.value") == "7.25", timeout=DEADLINE)
    if closing:
        # Closed well inside the 400 ms wait: the close flushes the pending width.
        request_close(p)
        exit_file = p.folder / "exit.txt"
        assert wait_for(exit_file.exists, timeout=DEADLINE)
        assert setting(p, "ink_stroke_width") == "7.2"
    else:
        assert wait_for(lambda: setting(p, "ink_stroke_width") == "7.2", timeout=DEADLINE)


def centre(p, element):
    r = p.driver.execute_script("const r = arguments[0].getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]", element)
    return round(r[0]), round(r[1])


def test_a_stroke_begun_at_the_ruler_edge_follows_it_at_30_degrees(program):
    dismiss_notice(program)
    page = new_page(program, "Ruler")
    open_tools(program, page)
    button(program, "[aria-label='On-screen ruler']").click()
    handle = button(program, "[data-ink-ruler] [aria-label='Turn the ruler']")
    cx, cy = program.driver.execute_script("return [innerWidth / 2, innerHeight / 2]")
    # Turned by its handle from 0° to the pointer's direction of 30°.
    a = math.radians(30)
    press(program, [centre(program, handle), (round(cx + 300 * math.cos(a)), round(cy + 300 * math.sin(a)))])
    assert wait_for(lambda: program.driver.find_elements(By.CSS_SELECTOR, "[data-ink-ruler][aria-label='Ruler, 30°']"), timeout=DEADLINE)
    # Begun 8 px outside its lower edge, and drawn with a wobble.
    ux, uy, nx, ny = math.cos(a), math.sin(a), -math.sin(a), math.cos(a)
    path = [(round(cx + t * ux + (40 + w) * nx), round(cy + t * uy + (40 + w) * ny)) for t, w in ((-220, 0), (-120, 6), (-20, -5), (60, 4))]
    press(program, path)
    found = wait_stored(program, page, 1)
    assert found is not None, stored(program, page)
    points = found[0][1]
    (x0, y0), (x1, y1) = points[0], points[-1]
    assert math.degrees(math.atan2(y1 - y0, x1 - x0)) == pytest.approx(30, abs=0.5)
    length = math.hypot(x1 - x0, y1 - y0)
    assert length > 200
    off = max(abs((x - x0) * (y1 - y0) - (y - y0) * (x1 - x0)) / length for x, y in points)
    assert off < 0.05, off
    shot(program, "ink-tools-ruler.png")


def test_writing_on_the_zoom_pad_lands_at_a_third_of_its_size(program):
    dismiss_notice(program)
    page = new_page(program, "Zoom pad")
    open_tools(program, page)
    button(program, "[aria-label='Magnifier (zoom window)']").click()
    pad = button(program, "[data-ink-magnifier-pad]")
    assert wait_for(lambda: "×3" in program.driver.find_element(By.CSS_SELECTOR, "[data-ink-magnifier]").text, timeout=DEADLINE)
    left, top = program.driver.execute_script("const r = arguments[0].getBoundingClientRect(); return [r.left, r.top]", pad)
    source = program.driver.execute_script(
        "const r = document.querySelector('[data-ink-magnifier-source]').getBoundingClientRect(); return [r.left, r.top]")
    press(program, [(round(left) + 60, round(top) + 90), (round(left) + 210, round(top) + 120), (round(left) + 360, round(top) + 90)])
    found = wait_stored(program, page, 1)
    assert found is not None, stored(program, page)
    xs = [x for x, _y in found[0][1]]
    ys = [y for _x, y in found[0][1]]
    # 300 by 30 pad pixels at ×3: 100 by 10 page units, where the frame shows the page.
    assert max(xs) - min(xs) == pytest.approx(100, abs=2)
    assert max(ys) - min(ys) == pytest.approx(10, abs=2)
    assert min(xs) == pytest.approx(source[0] + (round(left) + 60 - left) / 3, abs=2)
    assert min(ys) == pytest.approx(source[1] + (round(top) + 90 - top) / 3, abs=2)
    shot(program, "ink-tools-zoom-pad.png")


def png(path, width, height):
    """A plain blue RGB picture."""
    row = b"\x00" + b"\x33\x66\xcc" * width
    chunk = lambda kind, data: (struct.pack(">I", len(data)) + kind + data  # noqa: E731
                                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                     + chunk(b"IDAT", zlib.compress(row * height)) + chunk(b"IEND", b""))


def draw_mode(p, page):
    """The page shown in the main window, switched to Draw."""
    open_route(p, work_space(p)["id"], page)
    button(p, '[data-page-mode="stylus"]').click()
    button(p, f'[data-page-toolbar="{page}"] [data-toolbar-row="ink"] [data-library-button]')


def test_an_added_picture_is_stored_and_clicked_onto_a_text_page(program, tmp_path):
    p = program
    picture = tmp_path / "Blue square.png"
    png(picture, 40, 30)
    dismiss_notice(p)
    page = seed(p, work_space(p)["id"], "Picture", [paragraph("Above the picture")])
    draw_mode(p, page)
    button(p, "[data-library-button]").click()
    button(p, "[data-library-add-image]")
    # The driver's own way to choose a file: a web view under automation
    # shows no chooser of its own.
    p.driver.file_detector = UselessFileDetector()
    p.driver.find_element(By.CSS_SELECTOR, "[data-library-file]").send_keys(str(picture))
    rows = wait_for(lambda: db_rows(p, "SELECT kind, name, content, width, height FROM library_elements") or None, timeout=DEADLINE)
    assert rows and rows[0][:2] == ("image", "Blue square") and rows[0][3:] == (40, 30), rows
    path = rows[0][2]
    assert path.startswith("blobs/")
    stored_files = [f for f in p.folder.rglob(path.split("/")[-1]) if f.parent.name == "blobs"]
    assert stored_files and stored_files[0].read_bytes() == picture.read_bytes()

    button(p, "[data-library-panel] [data-library-item] button[draggable]").click()

    def image_block():
        blocks = p.invoke("load_content_snapshot", {"pageId": page})["ok"]["blocks"]
        return [b for b in blocks if b["blockType"] == "image"] or None
    found = wait_for(image_block, timeout=DEADLINE)
    assert found and json.loads(found[0]["attributes"])["url"] == path
    assert wait_for(lambda: p.driver.find_elements(By.CSS_SELECTOR, "[data-image-block] img"), timeout=DEADLINE)
    shot(p, "ink-tools-library-picture.png")


@pytest.fixture
def managed(tmp_path, request):
    """The program on a display of its own under openbox, whose window
    manager handles full screen."""
    # -noreset: until openbox is up, each xprop below is the server's only
    # client, and the reset at its leaving drops a connection still being
    # set up, openbox's own.
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1600x1000x24", "-nolisten", "tcp", "-noreset"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    display = ":" + xvfb.stdout.readline().strip()
    env = dict(os.environ, DISPLAY=display)
    wm_log = tmp_path / "openbox.log"
    with open(wm_log, "w") as out:
        wm = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=out, stderr=subprocess.STDOUT)
    p = None
    try:
        assert display != ":", "Xvfb gave no display"

        def managing():
            # A window manager that ended will never manage: say so at once.
            if wm.poll() is not None:
                return "ended"
            shown = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env, capture_output=True, text=True)
            return "window id" in shown.stdout
        state = wait_for(managing, timeout=DEADLINE)
        assert state is True, f"openbox on {display}: {state or 'no window manager after the deadline'}, " \
            f"exit status {wm.poll()}, Xvfb running: {xvfb.poll() is None}, output: {wm_log.read_text()[-2000:]!r}"
        p = start_program(tmp_path, {"DISPLAY": display})
        p.env = env
        yield p
    finally:
        if p is not None:
            keep_screenshot(request, p)
            stop_program(p)
        wm.terminate()
        wm.wait()
        xvfb.terminate()
        xvfb.wait()


def main_window(p):
    ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(program_pid(p))], env=p.env,
                         capture_output=True, text=True).stdout.split()
    assert ids, "the program shows no window"
    return ids[-1]


def window_state(p, window):
    """Whether the window is full screen, and its place and size."""
    state = subprocess.run(["xprop", "-id", window, "_NET_WM_STATE"], env=p.env, capture_output=True, text=True).stdout
    info = subprocess.run(["xwininfo", "-id", window], env=p.env, capture_output=True, text=True).stdout
    values = {}
    for line in info.splitlines():
        key, _, value = line.strip().partition(":")
        if key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
            values[key] = int(value)
    return ("_NET_WM_STATE_FULLSCREEN" in state, values.get("Absolute upper-left X"), values.get("Absolute upper-left Y"),
            values.get("Width"), values.get("Height"))


def test_present_goes_full_screen_and_escape_comes_back(managed):
    p = managed
    dismiss_notice(p)
    page = seed(p, work_space(p)["id"], "Slides", [paragraph("First point")])
    draw_mode(p, page)
    window = main_window(p)
    subprocess.run(["xdotool", "windowmove", window, "60", "40"], env=p.env, check=True)
    before = wait_for(lambda: (lambda s: s if not s[0] and (s[1], s[2]) != (0, 0) else None)(window_state(p, window)), timeout=DEADLINE)
    assert before, window_state(p, window)
    button(p, "[data-ink-present]").click()
    # One monitor: full screen where the window is.
    full = wait_for(lambda: (lambda s: s if s[0] and s[1:] == (0, 0, 1600, 1000) else None)(window_state(p, window)), timeout=DEADLINE)
    assert full, window_state(p, window)
    assert p.driver.find_elements(By.CSS_SELECTOR, "[data-presentation-surface][data-presenting]")
    assert wait_for(lambda: p.driver.find_elements(By.CSS_SELECTOR, "[data-presentation-chip]"), timeout=DEADLINE)
    assert button(p, "[data-ink-tool='laser']").get_attribute("aria-pressed") == "true"
    shot(p, "ink-tools-presenting.png")
    ActionChains(p.driver).send_keys(Keys.ESCAPE).perform()
    back = wait_for(lambda: (lambda s: s if s == before else None)(window_state(p, window)), timeout=DEADLINE)
    assert back, (window_state(p, window), before)
    assert not p.driver.find_elements(By.CSS_SELECTOR, "[data-presenting]")
    assert button(p, "[data-ink-tool='pen']").get_attribute("aria-pressed") == "true"


def test_the_window_operations_of_presentation_mode(managed):
    p = managed
    window = main_window(p)
    monitors = p.invoke("plugin:window|available_monitors")
    assert monitors == {"ok": [{"name": "screen", "position": {"x": 0, "y": 0}, "size": {"width": 1600, "height": 1000},
                                "scaleFactor": 1}]}, monitors
    assert p.invoke("plugin:window|current_monitor") == {"ok": monitors["ok"][0]}

    def placed(x, y):
        return wait_for(lambda: (lambda s: s if not s[0] and s[1:3] == (x, y) else None)(window_state(p, window)), timeout=DEADLINE)
    assert p.invoke("plugin:window|set_position", {"x": 200, "y": 120}) == {"ok": None}
    assert placed(200, 120), window_state(p, window)
    assert p.invoke("plugin:window|outer_position") == {"ok": {"x": 200, "y": 120}}
    assert p.invoke("plugin:window|set_fullscreen_on_monitor", {"x": 10, "y": 10}) == {"ok": None}
    assert wait_for(lambda: window_state(p, window)[0] and window_state(p, window)[1:] == (0, 0, 1600, 1000), timeout=DEADLINE), window_state(p, window)
    assert p.invoke("plugin:window|set_fullscreen", {"value": False}) == {"ok": None}
    assert p.invoke("plugin:window|set_position", {"x": 200, "y": 120}) == {"ok": None}
    assert placed(200, 120), window_state(p, window)
    for cmd, args in (("set_position", {"x": "left", "y": 0}), ("set_fullscreen_on_monitor", {"y": 0})):
        answer = p.invoke("plugin:window|" + cmd, args)
        assert answer == {"err": f"plugin:window|{cmd}: missing x or y"}, answer
