"""The drawing tools on a real ink page with the draw-mode toolbar: a stroke
held still becomes a shape, a lasso selection moves and undoes, copied ink
pastes into another page, and selected ink goes to the element library and
back onto a page."""
import struct

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.actions.action_builder import ActionBuilder
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from conftest import ARTIFACTS, DEADLINE
from test_foundation import wait_for
from test_ink import draw, line
from test_main_window import add_page, db_rows, dismiss_notice, work_space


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
