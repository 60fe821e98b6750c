"""Ink on the test host of a test build: strokes written through the queue,
the shared undo keys, another window following, and light paper."""

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.actions.action_builder import ActionBuilder
from selenium.webdriver.common.keys import Keys

from conftest import DEADLINE
from test_foundation import wait_for
from test_main_window import add_page, db_rows, dismiss_notice, work_space

TEST_LAYER_WIDTH = 800  # the test host's layer, at the window's top left


def line(x0, y0, x1, count=20):
    """A straight stroke as the flat x, y, pressure, tilt, time list."""
    step = (x1 - x0) / (count - 1)
    return [v for i in range(count) for v in (x0 + i * step, y0, 0.5, 0, i * 8)]


def open_host(p, page):
    # Until the interface is up, the router puts back the address the window
    # started with, and a fragment changed before that is lost.
    assert wait_for(lambda: p.driver.execute_script(
        "return !!document.querySelector('[data-app-root=\"mounted\"]')"), timeout=DEADLINE)
    p.driver.execute_script("location.hash = arguments[0]", f"#/__test/ink?page={page}")
    assert wait_for(lambda: p.driver.execute_script(
        "return !!(window.__quorvaneTest && window.__quorvaneTest.ink)"), timeout=DEADLINE)


def draw(p, points, color="#e5e5e5"):
    answer = p.run("window.__quorvaneTest.ink.draw(arguments[0], {color: arguments[1]})"
                   ".then(() => done(true), e => done(String(e)))", points, color)
    assert answer is True, answer


def pixel(p, x, y):
    return p.driver.execute_script("""
      const c = document.querySelector('[data-ink-static]');
      const r = c.width / window.__quorvaneTest.ink.layer.width;
      return [...c.getContext('2d').getImageData(Math.round(arguments[0] * r), Math.round(arguments[1] * r), 1, 1).data];
    """, x, y)


def rows(p, page):
    return db_rows(p, "SELECT s.id, length(s.points), s.point_count, s.color FROM ink_strokes s "
                      "JOIN ink_layers l ON l.id = s.layer_id WHERE l.page_id = ? ORDER BY s.z_index, s.created_at", page)


def wait_rows(p, page, count):
    return wait_for(lambda: (lambda r: r if len(r) == count else None)(rows(p, page)), timeout=DEADLINE)


def ink_page(p):
    dismiss_notice(p)
    ws = work_space(p)
    page = add_page(p, ws["id"], "Ink")
    open_host(p, page)
    return page


def dark_paper(p):
    """Stored colours are as they show on dark paper. A window follows the
    desktop's preference until told otherwise, and that is light here; the
    saved setting reaches windows opened later too."""
    answer = p.run("window.__quorvaneTest.setThemePreference('dark').then(() => done(true), e => done(String(e)))")
    assert answer is True, answer


def test_strokes_are_stored_and_the_keys_step_the_history(program):
    page = ink_page(program)
    draw(program, line(100, 100, 300))
    draw(program, line(100, 200, 300, count=7))
    stored = wait_rows(program, page, 2)
    assert stored, rows(program, page)
    for _id, size, count, color in stored:
        assert size == 20 * count
        assert 0 <= color <= 4294967295
    assert {r[2] for r in stored} == {20, 7}

    # Focus the window with a click beside the ink surface (a click on it would draw a dot).
    focus = ActionBuilder(program.driver)
    focus.pointer_action.move_to_location(TEST_LAYER_WIDTH + 100, 50).click()
    focus.perform()
    ActionChains(program.driver).key_down(Keys.CONTROL).send_keys("z").key_up(Keys.CONTROL).perform()
    after_undo = wait_rows(program, page, 1)
    assert after_undo and after_undo[0][0] == stored[0][0]

    ActionChains(program.driver).key_down(Keys.CONTROL).key_down(Keys.SHIFT).send_keys("z") \
        .key_up(Keys.SHIFT).key_up(Keys.CONTROL).perform()
    redone = wait_rows(program, page, 2)
    assert redone
    ids = {r[0] for r in redone}
    assert stored[0][0] in ids and stored[1][0] not in ids


def test_another_window_paints_the_new_stroke_without_reloading(program):
    page = ink_page(program)
    dark_paper(program)
    draw(program, line(100, 100, 300))
    main = program.driver.current_window_handle
    assert program.invoke("open_page_window", {"pageId": page}) == {"ok": None}
    program.switch_to_label("page-" + page)
    open_host(program, page)
    program.driver.execute_script("window.__sameDocument = true")
    assert wait_for(lambda: pixel(program, 200, 100)[0] > 150, timeout=DEADLINE)
    assert pixel(program, 200, 400)[0] < 40

    program.driver.switch_to.window(main)
    draw(program, line(100, 400, 300))
    program.switch_to_label("page-" + page)
    assert wait_for(lambda: pixel(program, 200, 400)[0] > 150, timeout=DEADLINE), pixel(program, 200, 400)
    assert program.driver.execute_script("return window.__sameDocument === true")


def test_light_paper_shows_light_grey_ink_dark(program):
    ink_page(program)
    dark_paper(program)
    draw(program, line(100, 100, 300))
    assert wait_for(lambda: pixel(program, 200, 100)[0] > 150, timeout=DEADLINE)
    program.driver.execute_script("window.__quorvaneTest.applyTheme('light')")
    assert wait_for(lambda: (lambda px: px[0] < 100 and px[3] == 255)(pixel(program, 200, 100)), timeout=DEADLINE), pixel(program, 200, 100)
    assert pixel(program, 200, 500)[:3] == [255, 255, 255]
