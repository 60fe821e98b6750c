"""Formulas and tables in text pages, in the real program: typing a formula,
the inline formula prompt, the equation editor, and table editing with the
X clipboard (xclip), keyboard ranges, column drags and fitting."""
import json
import subprocess

import pytest
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from conftest import keep_screenshot, start_program, stop_program
from test_block_editor import ERROR_HOOK, block, caret_at, errors, open_page, press, seed, select_word, snapshot, text
from test_foundation import wait_for
from test_main_window import dismiss_notice, work_space


@pytest.fixture
def shell(tmp_path, request):
    p = start_program(tmp_path)
    dismiss_notice(p)
    p.driver.execute_script(ERROR_HOOK)
    yield p
    keep_screenshot(request, p)
    stop_program(p)


def content_of(p, page, block_id):
    return next(b for b in snapshot(p, page) if b["id"] == block_id)


def stored_when(p, page, block_id, check, timeout=15):
    """The stored block once `check(block)` holds (saving runs 600 ms after the last change)."""
    found = wait_for(lambda: (lambda b: b if check(b) else None)(content_of(p, page, block_id)), timeout=timeout)
    assert found, content_of(p, page, block_id)
    return found


def find(p, css, timeout=15):
    found = wait_for(lambda: p.driver.find_elements(By.CSS_SELECTOR, css), timeout=timeout)
    assert found, f"nothing matches {css}"
    return found[0]


def gone(p, css, timeout=15):
    return wait_for(lambda: not p.driver.find_elements(By.CSS_SELECTOR, css), timeout=timeout)


def test_a_page_of_formulas_renders_them_with_widths_and_no_error(shell):
    p = shell
    ws = work_space(p)["id"]
    blocks = [
        block("paragraph", "accent $\\acute{x} + é$ and text $\\text{日本語}$ here"),
        block("equation", "\\int_{a}^{b} f(x)\\,dx = F(b) - F(a) \\\\ = \\text{café}", {"size": "large"}),
        block("table", "x|$x^2$\n2|4"),
    ]
    page = seed(p, ws, "Formulas", blocks)
    open_page(p, ws, page, blocks[0]["id"])
    find(p, "[data-equation-block] svg")
    widths = p.driver.execute_script("""
      return [...document.querySelectorAll('[data-math] svg, [data-equation-block] svg')]
        .map(s => s.getBoundingClientRect().width);
    """)
    assert len(widths) == 4 and all(w > 4 for w in widths), widths
    assert not p.driver.find_elements(By.CSS_SELECTOR, "[data-math-error]")
    p.driver.save_screenshot("/tmp/math_page.png")
    assert errors(p) == []
    assert [b["content"] for b in snapshot(p, page)] == [b["content"] for b in blocks]


def chip_in(p, block_id):
    return p.driver.execute_script(
        "const c = document.querySelector(`[data-block-text=\"${arguments[0]}\"] [data-math]`);"
        "return c ? c.getAttribute('data-math') : null", block_id)


def plain_text(p, block_id):
    return p.driver.execute_script(
        "return document.querySelector(`[data-block-text=\"${arguments[0]}\"]`).textContent.replace(/\\u200b/g, '')",
        block_id)


def test_typing_a_formula_makes_a_chip_and_backspace_gives_its_source_back(shell):
    p = shell
    ws = work_space(p)["id"]
    blocks = [block("paragraph", "")]
    page = seed(p, ws, "Typing formulas", blocks)
    el = open_page(p, ws, page, blocks[0]["id"])
    caret_at(p, el, "end")
    press(p, "area $x^2$")
    assert wait_for(lambda: chip_in(p, blocks[0]["id"]) == "x^2")
    stored_when(p, page, blocks[0]["id"], lambda b: b["content"] == "area $x^2$")
    press(p, Keys.BACKSPACE)
    assert wait_for(lambda: chip_in(p, blocks[0]["id"]) is None)
    assert plain_text(p, blocks[0]["id"]) == "area $x^2"
    stored_when(p, page, blocks[0]["id"], lambda b: b["content"] == "area $x^2")
    press(p, "$")
    assert wait_for(lambda: chip_in(p, blocks[0]["id"]) == "x^2")
    stored_when(p, page, blocks[0]["id"], lambda b: b["content"] == "area $x^2$")
    assert errors(p) == []


def test_ctrl_m_opens_the_formula_prompt_on_the_selection_and_save_makes_a_chip(shell):
    p = shell
    ws = work_space(p)["id"]
    blocks = [block("paragraph", "sum a+b here")]
    page = seed(p, ws, "Prompt", blocks)
    el = open_page(p, ws, page, blocks[0]["id"])
    select_word(p, el, "a+b")
    press(p, "m", ctrl=True)
    dialog = find(p, '[data-equation-editor="inline"]')
    assert "Formula in the text" in dialog.text
    assert find(p, "[data-math-source]").get_attribute("value") == "a+b"
    p.driver.save_screenshot("/tmp/math_prompt.png")
    find(p, "[data-math-save]").click()
    assert gone(p, "[data-equation-editor]")
    assert wait_for(lambda: chip_in(p, blocks[0]["id"]) == "a+b")
    stored_when(p, page, blocks[0]["id"], lambda b: b["content"] == "sum $a+b$ here")
    assert errors(p) == []


def source_value(p):
    return p.driver.execute_script("return document.querySelector('[data-math-source]').value")


def open_editor(p, kind):
    """The equation editor once its source field has the focus: the dialog
    gives it a frame or more after it appears, and keys sent before land elsewhere."""
    found = find(p, f'[data-equation-editor="{kind}"]')
    assert wait_for(lambda: p.driver.execute_script(
        "return !!document.activeElement && document.activeElement.hasAttribute('data-math-source')")), \
        "the source field never got the focus"
    return found


def test_the_equation_editor_completes_aligns_and_saves_source_and_size(shell):
    p = shell
    ws = work_space(p)["id"]
    blocks = [block("equation", "", {}), block("paragraph", "after")]
    page = seed(p, ws, "Equation", blocks)
    open_page(p, ws, page, blocks[1]["id"])
    view = find(p, "[data-equation-block]")
    p.driver.execute_script("arguments[0].focus()", view)
    press(p, Keys.ENTER)
    open_editor(p, "block")
    press(p, "a = \\fr")
    first = find(p, "[data-suggestion]")
    assert first.get_attribute("data-suggestion") == "frac"
    p.driver.save_screenshot("/tmp/math_suggestions.png")
    press(p, Keys.TAB)
    assert wait_for(lambda: source_value(p) == "a = \\frac{}{}")
    press(p, "1", Keys.TAB, "2", Keys.TAB)
    assert wait_for(lambda: source_value(p) == "a = \\frac{1}{2}")
    press(p, Keys.ENTER, shift=True)
    press(p, "= 0.5")
    assert wait_for(lambda: source_value(p) == "a = \\frac{1}{2} \\\\\n= 0.5")
    find(p, "[data-align-equation]").click()
    assert wait_for(lambda: source_value(p) == "a &= \\frac{1}{2} \\\\\n&= 0.5")
    find(p, '[data-equation-size="large"]').click()
    p.driver.save_screenshot("/tmp/math_editor.png")
    find(p, "[data-math-save]").click()
    assert gone(p, "[data-equation-editor]")
    saved = stored_when(p, page, blocks[0]["id"], lambda b: b["content"] != "")
    assert saved["content"] == "a &= \\frac{1}{2} \\\\\n&= 0.5"
    assert json.loads(saved["attributes"]) == {"size": "large"}
    assert wait_for(lambda: p.driver.execute_script(
        "return document.activeElement && document.activeElement.hasAttribute('data-equation-block')"))
    # Escape leaves the block as it is.
    press(p, Keys.ENTER)
    open_editor(p, "block")
    press(p, " + 1")
    find(p, '[data-equation-size="small"]').click()
    press(p, Keys.ESCAPE)
    assert gone(p, "[data-equation-editor]")
    caret_at(p, text(p, blocks[1]["id"]), "end")
    press(p, "!")
    stored_when(p, page, blocks[1]["id"], lambda b: b["content"] == "after!")
    assert content_of(p, page, blocks[0]["id"]) == saved
    p.driver.save_screenshot("/tmp/math_saved.png")
    assert errors(p) == []


def put_clipboard(kind, data):
    """Offers `data` as the X clipboard's `kind` (xclip keeps serving it until another owner takes over)."""
    subprocess.run(["xclip", "-selection", "clipboard", "-t", kind, "-i"], input=data.encode(), check=True, timeout=10)


def read_clipboard():
    return subprocess.run(["xclip", "-selection", "clipboard", "-o"], capture_output=True, timeout=10).stdout.decode()


def cell(p, row, column):
    return find(p, f'[data-cell="{row}:{column}"]')


def grid_of(p, page, block_id):
    rows = content_of(p, page, block_id)["content"].split("\n")
    return [r.split("|") for r in rows]


def table_page(p, title, content, attributes=None):
    ws = work_space(p)["id"]
    blocks = [block("paragraph", "before"), block("table", content, attributes or {})]
    page = seed(p, ws, title, blocks)
    open_page(p, ws, page, blocks[0]["id"])
    cell(p, 0, 0)
    return page, blocks[1]["id"]


def test_pasting_tsv_at_the_last_cell_grows_the_table_and_html_tables_paste(shell):
    p = shell
    page, table = table_page(p, "Paste", "a|b|c\nd|e|f\ng|h|i")
    put_clipboard("UTF8_STRING", "1\t2\n3\t4\n")
    caret_at(p, cell(p, 2, 2), "end")
    press(p, "v", ctrl=True)
    stored_when(p, page, table, lambda b: b["content"] == "a|b|c|\nd|e|f|\ng|h|1|2\n||3|4")
    assert len(p.driver.find_elements(By.CSS_SELECTOR, "[data-table-editor] [data-selected]")) == 4
    put_clipboard("text/html", "<meta charset='utf-8'><table><tr><td>x&nbsp;1</td><td><p>y</p><p>z</p></td></tr></table>")
    caret_at(p, cell(p, 0, 0), "start")
    press(p, "v", ctrl=True)
    stored_when(p, page, table, lambda b: b["content"].startswith("x 1|y<br>z|c|"))
    p.driver.save_screenshot("/tmp/table_paste.png")
    assert errors(p) == []


def test_a_shift_arrow_range_copies_as_tsv_and_a_pointer_drag_selects_cells(shell):
    p = shell
    page, table = table_page(p, "Copy", "a|b|c\nd|e|f")
    caret_at(p, cell(p, 0, 0), "end")
    press(p, Keys.ARROW_RIGHT, Keys.ARROW_DOWN, shift=True)
    assert len(p.driver.find_elements(By.CSS_SELECTOR, "[data-selected]")) == 4
    press(p, "c", ctrl=True)
    assert wait_for(lambda: read_clipboard() == "a\tb\nd\te", timeout=10), read_clipboard()
    press(p, Keys.ESCAPE)
    assert gone(p, "[data-selected]")
    ActionChains(p.driver).click_and_hold(cell(p, 0, 1)).move_to_element(cell(p, 1, 2)).release().perform()
    selected = p.driver.execute_script(
        "return [...document.querySelectorAll('[data-selected] [data-cell]')].map(c => c.dataset.cell)")
    assert selected == ["0:1", "0:2", "1:1", "1:2"]
    p.driver.save_screenshot("/tmp/table_range.png")
    assert errors(p) == []


def screen_drag(p, el, dx):
    """A press, a move of `dx` screen pixels and a release on `el`, as pointer events."""
    p.driver.execute_script("""
      const [el, dx] = arguments;
      const at = (type, x) => el.dispatchEvent(new PointerEvent(type, {
        bubbles: true, cancelable: true, pointerId: 7, isPrimary: true, button: 0, buttons: type === 'pointerup' ? 0 : 1,
        clientX: x, clientY: 100 }));
      at('pointerdown', 300); at('pointermove', 300 + dx / 2); at('pointermove', 300 + dx); at('pointerup', 300 + dx);
    """, el, dx)


def stored_widths(p, page, table):
    return json.loads(content_of(p, page, table)["attributes"]).get("widths")


def test_resize_drags_follow_the_zoom_and_a_double_click_fits(shell):
    p = shell
    page, table = table_page(p, "Widths", "a|b\nc|" + "a long cell text that wants more room than it has " * 3)
    handle = find(p, '[data-resize-column="0"]')
    ActionChains(p.driver).move_to_element(cell(p, 0, 0)).perform()
    ActionChains(p.driver).click_and_hold(handle).move_by_offset(80, 0).release().perform()
    assert stored_when(p, page, table, lambda b: "widths" in b["attributes"])
    assert stored_widths(p, page, table) == [240, None]
    # Under a CSS zoom the driver misplaces its pointer: the same 80 px drag as pointer events.
    p.driver.execute_script("document.querySelector('[data-block-editor]').style.zoom = '2'")
    screen_drag(p, find(p, '[data-resize-column="0"]'), 80)
    assert stored_when(p, page, table, lambda b: json.loads(b["attributes"])["widths"][0] != 240)
    assert stored_widths(p, page, table) == [280, None]
    p.driver.execute_script("document.querySelector('[data-block-editor]').style.zoom = ''")
    # On a loaded machine the two clicks can arrive too far apart to make a double click: fitting is the
    # same however often it runs, so double-click again until the width is stored.
    def fit():
        ActionChains(p.driver).move_to_element(cell(p, 1, 1)).perform()
        ActionChains(p.driver).double_click(find(p, '[data-resize-column="1"]')).perform()
        return wait_for(lambda: (lambda b: b if json.loads(b["attributes"])["widths"][1] is not None else None)(
            content_of(p, page, table)), timeout=5)
    fitted = wait_for(fit, timeout=30)
    assert fitted, content_of(p, page, table)
    assert 160 < json.loads(fitted["attributes"])["widths"][1] <= 640
    p.driver.save_screenshot("/tmp/table_widths.png")
    assert errors(p) == []


def test_a_grip_drag_moves_a_column_with_its_width(shell):
    p = shell
    page, table = table_page(p, "Move", "a|b|c\nd|e|f", {"widths": [100, 200, None]})
    ActionChains(p.driver).move_to_element(cell(p, 1, 0)).perform()
    grip = find(p, '[data-column-grip="0"]')
    target = cell(p, 0, 2)
    ActionChains(p.driver).click_and_hold(grip).move_by_offset(10, 0).move_to_element(target) \
        .move_by_offset(40, 0).release().perform()
    moved = stored_when(p, page, table, lambda b: b["content"] == "b|c|a\ne|f|d")
    assert json.loads(moved["attributes"])["widths"] == [200, None, 100]
    assert errors(p) == []
