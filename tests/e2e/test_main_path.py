"""A round through the real window as a student makes it: an equation
written in a text page stays closed when Draw is left, a PDF page's ink row
erases a stroke and brings it back with its own Undo, and a notice of one
export leaves the next export dialog's buttons free."""
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from test_block_editor import block, caret_at, open_page, press, seed
from test_export_dialog import open_export, preview_ready, save_to, shell  # noqa: F401 (the fixture)
from test_foundation import need, wait_for
from test_main_window import open_route, work_space
from test_math_and_tables import find, gone, open_editor
from test_pdf_pages import open_pdf


def after_two_frames(p, expression):
    """`expression` once the window has drawn twice: effects of the last change have run."""
    return p.run("requestAnimationFrame(() => requestAnimationFrame(() => done(" + expression + ")));")


def click(p, css):
    el = find(p, css)
    ActionChains(p.driver).move_to_element(el).click().perform()
    return el


def strokes(p, layer):
    return len(need(p, "list_ink_strokes", {"layerId": layer})["ok"])


def drag_across(p, surface):
    ActionChains(p.driver).move_to_element_with_offset(surface, -150, -100).click_and_hold() \
        .move_by_offset(60, 20).move_by_offset(60, 20).move_by_offset(60, 20).release().perform()


def test_draw_leaves_the_equation_closed_the_pdf_ink_row_erases_and_undoes_and_notices_leave_dialogs_free(shell):
    p = shell
    ws = work_space(p)["id"]
    first = block("paragraph", "")
    page = seed(p, ws, "Round", [first])

    # An equation from the slash menu opens its editor once, when it is made.
    caret_at(p, open_page(p, ws, page, first["id"]), "end")
    press(p, "/equation")
    press(p, Keys.ENTER)
    open_editor(p, "block")
    press(p, "x^2")
    find(p, "[data-math-save]").click()
    assert gone(p, "[data-equation-editor]")
    # Draw, then Keyboard: back to typing, the editor stays closed.
    click(p, '[data-page-mode="stylus"]')
    find(p, f'[data-page-toolbar="{page}"] [data-toolbar-row="ink"]')
    click(p, '[data-page-mode="keyboard"]')
    assert gone(p, f'[data-page-toolbar="{page}"] [data-toolbar-row="ink"]')
    assert after_two_frames(p, "!document.querySelector('[data-equation-editor]')"), "leaving Draw opened the equation"
    # It opens when the user asks for it.
    click(p, "[data-equation-block]")
    open_editor(p, "block")
    press(p, Keys.ESCAPE)
    assert gone(p, "[data-equation-editor]")

    # A PDF page draws with the whole ink row: a stroke, the eraser, Undo.
    open_pdf(p, "words3.pdf")
    draw = wait_for(lambda: next((b for b in p.driver.find_elements(By.CSS_SELECTOR, "[data-pdf-toolbar] [data-toolbar-row='page'] button")
                                  if b.text.strip() == "Draw"), None))
    ActionChains(p.driver).move_to_element(draw).click().perform()
    row = "[data-pdf-toolbar] [data-toolbar-row='ink']"
    find(p, f"{row} [data-ink-tool-picker]")
    surface = find(p, "[data-pdf-page-index='0'] [data-pdf-ink-surface]")
    layer = surface.get_attribute("data-pdf-ink-surface")
    drag_across(p, surface)
    assert wait_for(lambda: strokes(p, layer) == 1), "the stroke was not stored"
    click(p, f"{row} [data-ink-tool='eraser']")
    assert wait_for(lambda: find(p, f"{row} [data-ink-tool='eraser']").get_attribute("aria-pressed") == "true")
    drag_across(p, find(p, "[data-pdf-page-index='0'] [data-pdf-ink-surface]"))
    assert wait_for(lambda: strokes(p, layer) == 0), "the eraser left the stroke"
    undo = find(p, f"{row} [data-ink-history='undo']")
    assert wait_for(lambda: undo.is_enabled())
    click(p, f"{row} [data-ink-history='undo']")
    assert wait_for(lambda: strokes(p, layer) == 1), "Undo did not bring the stroke back"

    # Two exports in a row: the first one's notice leaves the next dialog's buttons free.
    open_route(p, ws, page)
    find(p, "[data-equation-block]")
    open_export(p, page)
    preview_ready(p, "pdf", "PDF")
    save_to(p, p.qv_tmp / "round.pdf")
    notice = wait_for(lambda: next((t for t in p.driver.find_elements(By.CSS_SELECTOR, "[data-sonner-toast]")
                                    if "Exported to" in t.get_attribute("textContent")), None))
    assert notice, "no notice of the export"
    # The pointer on the notice holds it up for as long as it stays there.
    ActionChains(p.driver).move_to_element(notice).perform()
    open_export(p, page)
    cancel = wait_for(lambda: next((b for b in p.driver.find_elements(By.CSS_SELECTOR, "[data-export-dialog] button")
                                    if b.text.strip() == "Cancel"), None))
    assert p.driver.find_elements(By.CSS_SELECTOR, "[data-sonner-toast]"), "the first notice is gone already"
    # The notice lies where the button is: only the order of the layers lets the click through.
    assert p.driver.execute_script(
        "const c = arguments[0].getBoundingClientRect(), x = c.left + c.width / 2, y = c.top + c.height / 2;"
        "return [...document.querySelectorAll('[data-sonner-toast]')].some(t => {"
        " const r = t.getBoundingClientRect(); return r.left <= x && x <= r.right && r.top <= y && y <= r.bottom; });",
        cancel), "the notice is not over the Cancel button: the click proves nothing"
    ActionChains(p.driver).move_to_element(cancel).click().perform()
    assert gone(p, "[data-export-dialog]"), "the click on Cancel did not land"
