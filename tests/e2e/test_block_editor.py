"""The block editor of text pages in the real program: every block type,
Markdown shortcuts, arrows across blocks, block selection, the block
clipboard through the system clipboard, drag-move into the other pane of a
split view, and the format toolbar's stored forms."""
import json
import uuid

import pytest
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from conftest import DEADLINE, keep_screenshot, start_program, stop_program
from test_foundation import need, wait_for
from test_main_window import add_page, dismiss_notice, open_route, row, work_space

# Errors of the page: console errors and uncaught failures, kept from the
# moment the hook is installed (the route changes within the same document).
ERROR_HOOK = """
if (!window.__qvErrors) {
  window.__qvErrors = [];
  const original = console.error.bind(console);
  console.error = (...args) => { window.__qvErrors.push(args.map(String).join(' ')); original(...args); };
  window.addEventListener('error', e => window.__qvErrors.push('error: ' + e.message));
  window.addEventListener('unhandledrejection', e => window.__qvErrors.push('rejection: ' + String(e.reason)));
}
"""


@pytest.fixture
def shell(tmp_path, request):
    p = start_program(tmp_path)
    dismiss_notice(p)
    p.driver.execute_script(ERROR_HOOK)
    yield p
    keep_screenshot(request, p)
    stop_program(p)


def block(block_type, content="", attributes=None):
    return {"id": str(uuid.uuid4()), "parentBlockId": None, "blockType": block_type, "content": content,
            "attributes": json.dumps(attributes or {}), "sortOrder": 0}


def seed(p, ws, title, blocks):
    page = add_page(p, ws, title)
    revision = need(p, "load_content_snapshot", {"pageId": page})["ok"]["revision"]
    for i, b in enumerate(blocks):
        b["sortOrder"] = i
    saved = p.invoke("save_content_blocks", {"pageId": page, "blocks": blocks, "expectedRevision": revision})
    assert "ok" in saved, saved
    return page


def snapshot(p, page):
    return need(p, "load_content_snapshot", {"pageId": page})["ok"]["blocks"]


def kinds(p, page):
    return [(b["blockType"], b["content"], json.loads(b["attributes"])) for b in snapshot(p, page)]


def text(p, block_id, timeout=DEADLINE):
    found = wait_for(lambda: p.driver.find_elements(By.CSS_SELECTOR, f'[data-block-text="{block_id}"]'), timeout=timeout)
    assert found, f"no editable text for block {block_id}"
    return found[0]


def open_page(p, ws, page, first_block):
    open_route(p, ws, page)
    return text(p, first_block)


def caret_at(p, el, where):
    """Puts the caret at the start or end of an editable block."""
    p.driver.execute_script("""
      const el = arguments[0]; el.focus();
      const r = document.createRange(); r.selectNodeContents(el); r.collapse(arguments[1] === 'start');
      const s = getSelection(); s.removeAllRanges(); s.addRange(r);
    """, el, where)


def focused_block(p):
    return p.driver.execute_script(
        "const a = document.activeElement; return a && a.getAttribute('data-block-text')")


def settled(p, page, want, timeout=DEADLINE):
    return wait_for(lambda: kinds(p, page) == want, timeout=timeout)


def errors(p):
    return p.driver.execute_script("return window.__qvErrors || []")


def every_type():
    return [
        block("heading", "Course outline", {"level": 1}),
        block("toc"),
        block("paragraph", "**Bold**, *italic*, ~~struck~~, `code`, <u>under</u>, "
                           '<span style="color: #e06c75;">red</span>, [a link](https://example.org) and [[Another page]]'),
        block("heading", "Lists", {"level": 2}),
        block("list_item", "first", {"ordered": True}),
        block("list_item", "nested", {"ordered": False, "indent": 1}),
        block("list_item", "second", {"ordered": True}),
        block("todo", "done task", {"checked": True}),
        block("toggle", "More", {"collapsed": False}),
        block("quote", "A quotation"),
        block("callout", "Remember this", {"icon": "⚠️"}),
        block("code", "def f(x):\n    return x < 2"),
        block("equation", "\\frac{a}{b}", {"size": "large"}),
        block("divider"),
        block("page_break"),
        block("table", "| a | b |\n| 1 | 2 |"),
        block("columns", "left\n---column---\nright"),
        block("bookmark", "Example", {"url": "https://example.org"}),
        block("embed", "", {"url": "https://"}),
        block("image", "a picture", {"url": "images/a.png"}),
        block("mention", "Another page", {"pageId": str(uuid.uuid4()), "workspaceId": "x"}),
        block("database", ""),
        block("audio", "", {"url": "recordings/a.ogg", "durationMs": 1000}),
    ]


def test_a_page_with_every_block_type_opens_without_errors(shell):
    p = shell
    ws = work_space(p)["id"]
    blocks = every_type()
    page = seed(p, ws, "Every block", blocks)
    before = snapshot(p, page)
    open_page(p, ws, page, blocks[0]["id"])
    shown = wait_for(lambda: p.driver.execute_script(
        "return [...document.querySelectorAll('[data-block-editor] [data-block-id]')].map(e => e.dataset.blockId)")
        if len(p.driver.find_elements(By.CSS_SELECTOR, "[data-block-editor] [data-block-id]")) == len(blocks) else None)
    assert shown == [b["id"] for b in blocks]
    assert p.driver.find_elements(By.CSS_SELECTOR, "[data-page-break]")
    p.driver.save_screenshot("/tmp/blocks_every.png")
    entries = p.driver.find_elements(By.CSS_SELECTOR, "[data-block-editor] nav button")
    assert [e.text for e in entries] == ["Course outline", "Lists"]
    chip = p.driver.find_element(By.CSS_SELECTOR, "[data-wiki-link]")
    assert chip.text == "@Another page"
    p.driver.save_screenshot("/tmp/blocks_every.png")
    assert errors(p) == []
    # Nothing was rewritten by merely showing the page.
    assert snapshot(p, page) == before


def press(p, *keys, ctrl=False, shift=False):
    chain = ActionChains(p.driver)
    if ctrl:
        chain.key_down(Keys.CONTROL)
    if shift:
        chain.key_down(Keys.SHIFT)
    for k in keys:
        chain.send_keys(k)
    if shift:
        chain.key_up(Keys.SHIFT)
    if ctrl:
        chain.key_up(Keys.CONTROL)
    chain.perform()


def test_markdown_shortcuts_at_the_start_of_a_block(shell):
    p = shell
    ws = work_space(p)["id"]
    blocks = [block("paragraph", ""), block("paragraph", "text")]
    page = seed(p, ws, "Shortcuts", blocks)
    first = open_page(p, ws, page, blocks[0]["id"])
    caret_at(p, first, "start")
    press(p, "##", " ", "Title")
    second = text(p, blocks[1]["id"])
    caret_at(p, second, "start")
    press(p, "---", " ")
    assert settled(p, page, [("heading", "Title", {"level": 2}), ("paragraph", "--- text", {})]), kinds(p, page)
    assert "text-2xl" in text(p, blocks[0]["id"]).get_attribute("class")


def test_arrows_leave_a_block_only_from_its_first_and_last_lines(shell):
    p = shell
    ws = work_space(p)["id"]
    long = " ".join(["a long paragraph that wraps over several lines"] * 8)
    blocks = [block("paragraph", "above"), block("paragraph", long), block("paragraph", "below")]
    page = seed(p, ws, "Arrows", blocks)
    above = open_page(p, ws, page, blocks[0]["id"])
    middle = text(p, blocks[1]["id"])
    assert middle.size["height"] > 60, "the middle block should wrap"
    caret_at(p, above, "end")
    press(p, Keys.ARROW_DOWN)
    assert focused_block(p) == blocks[1]["id"]
    press(p, Keys.ARROW_DOWN)
    assert focused_block(p) == blocks[1]["id"], "a press on the first of several lines stays in the block"
    caret_at(p, middle, "end")
    press(p, Keys.ARROW_DOWN)
    assert focused_block(p) == blocks[2]["id"]
    press(p, Keys.ARROW_UP)
    assert focused_block(p) == blocks[1]["id"]
    caret_at(p, middle, "start")
    press(p, Keys.ARROW_UP)
    assert focused_block(p) == blocks[0]["id"]


def test_ctrl_a_twice_then_delete_leaves_one_paragraph(shell):
    p = shell
    ws = work_space(p)["id"]
    blocks = [block("heading", "Title", {"level": 1}), block("paragraph", "words"), block("divider"),
              block("todo", "task", {"checked": False})]
    page = seed(p, ws, "Select all", blocks)
    first = open_page(p, ws, page, blocks[1]["id"])
    caret_at(p, text(p, blocks[1]["id"]), "end")
    press(p, "a", ctrl=True)
    assert not p.driver.find_elements(By.CSS_SELECTOR, '[data-block-selected="true"]'), "the first press selects the text"
    press(p, "a", ctrl=True)
    assert len(p.driver.find_elements(By.CSS_SELECTOR, '[data-block-selected="true"]')) == 4
    press(p, Keys.DELETE)
    assert settled(p, page, [("paragraph", "", {})]), kinds(p, page)
    del first


def test_copied_blocks_paste_with_their_types_in_another_page(shell):
    p = shell
    ws = work_space(p)["id"]
    source = [block("heading", "Title", {"level": 1}), block("todo", "task", {"checked": False}),
              block("code", "x = 1")]
    target = [block("paragraph", "old")]
    a = seed(p, ws, "Source", source)
    b = seed(p, ws, "Target", target)
    caret_at(p, open_page(p, ws, a, source[0]["id"]), "end")
    press(p, Keys.ESCAPE)
    press(p, Keys.ARROW_DOWN, Keys.ARROW_DOWN, shift=True)
    assert len(p.driver.find_elements(By.CSS_SELECTOR, '[data-block-selected="true"]')) == 3
    press(p, "c", ctrl=True)
    caret_at(p, open_page(p, ws, b, target[0]["id"]), "end")
    press(p, Keys.ESCAPE)
    press(p, "v", ctrl=True)
    want = [("heading", "Title", {"level": 1}), ("todo", "task", {"checked": False}), ("code", "x = 1", {})]
    assert settled(p, b, want), kinds(p, b)


def synthetic_drag(p, handle, target):
    """A drag from a handle to the lower half of a block, as the web view's events."""
    p.driver.execute_script("""
      const [handle, target] = arguments;
      const dt = new DataTransfer();
      const fire = (el, type, y) => el.dispatchEvent(new DragEvent(type, {
        bubbles: true, cancelable: true, dataTransfer: dt, clientY: y }));
      const box = target.getBoundingClientRect();
      fire(handle, 'dragstart', 0);
      fire(target, 'dragover', box.bottom - 2);
      fire(target, 'drop', box.bottom - 2);
      fire(handle, 'dragend', 0);
    """, handle, target)


def test_two_blocks_dragged_into_the_other_pane_move_there(shell):
    p = shell
    ws = work_space(p)["id"]
    left = [block("paragraph", "stay"), block("heading", "go", {"level": 2}), block("quote", "too")]
    right = [block("paragraph", "target")]
    a = seed(p, ws, "Left", left)
    b = seed(p, ws, "Right", right)
    open_page(p, ws, a, left[0]["id"])
    p.driver.execute_script(
        "arguments[0].dispatchEvent(new MouseEvent('click', {bubbles: true, ctrlKey: true}))", row(p, b))
    wait_for(lambda: p.driver.find_elements(By.CSS_SELECTOR, f'[data-pane="side"] [data-block-text="{right[0]["id"]}"]'))
    caret_at(p, text(p, left[1]["id"]), "end")
    press(p, Keys.ARROW_DOWN, shift=True)
    assert len(p.driver.find_elements(By.CSS_SELECTOR, '[data-block-selected="true"]')) == 2
    handle = p.driver.find_element(By.CSS_SELECTOR, f'[data-block-id="{left[1]["id"]}"] [data-drag-handle]')
    frame = p.driver.find_element(By.CSS_SELECTOR, f'[data-pane="side"] [data-block-id="{right[0]["id"]}"]')
    synthetic_drag(p, handle, frame)
    assert settled(p, b, [("paragraph", "target", {}), ("heading", "go", {"level": 2}), ("quote", "too", {})]), kinds(p, b)
    assert settled(p, a, [("paragraph", "stay", {})]), kinds(p, a)
    side_selected = p.driver.find_elements(By.CSS_SELECTOR, '[data-pane="side"] [data-block-selected="true"]')
    assert len(side_selected) == 2


def select_word(p, el, word):
    p.driver.execute_script("""
      const [el, word] = arguments; el.focus();
      const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
      for (let n = walker.nextNode(); n; n = walker.nextNode()) {
        const at = n.nodeValue.indexOf(word);
        if (at < 0) continue;
        const r = document.createRange(); r.setStart(n, at); r.setEnd(n, at + word.length);
        const s = getSelection(); s.removeAllRanges(); s.addRange(r); return;
      }
    """, el, word)


def test_bold_and_colour_from_the_toolbar_are_stored_as_marks(shell):
    p = shell
    ws = work_space(p)["id"]
    blocks = [block("paragraph", "make this bold and red")]
    page = seed(p, ws, "Toolbar", blocks)
    el = open_page(p, ws, page, blocks[0]["id"])
    select_word(p, el, "bold")
    wait_for(lambda: p.driver.find_elements(By.CSS_SELECTOR, "[data-format-toolbar]"))
    p.driver.find_element(By.CSS_SELECTOR, '[data-format="bold"]').click()
    select_word(p, el, "red")
    wait_for(lambda: p.driver.find_elements(By.CSS_SELECTOR, "[data-format-toolbar]"))
    p.driver.find_element(By.CSS_SELECTOR, '[data-format="color:#e06c75"]').click()
    select_word(p, el, "make")
    wait_for(lambda: p.driver.find_elements(By.CSS_SELECTOR, "[data-format-toolbar]"))
    p.driver.find_element(By.CSS_SELECTOR, '[data-format="link"]').click()
    prompt = wait_for(lambda: p.driver.switch_to.alert, timeout=DEADLINE)
    prompt.send_keys("javascript:alert(1)")
    prompt.accept()
    want = [("paragraph", '[make](#) this **bold** and <span style="color: #e06c75;">red</span>', {})]
    assert settled(p, page, want), kinds(p, page)


def test_typing_enter_and_lists_with_the_keyboard(shell):
    p = shell
    ws = work_space(p)["id"]
    blocks = [block("paragraph", "")]
    page = seed(p, ws, "Typing", blocks)
    caret_at(p, open_page(p, ws, page, blocks[0]["id"]), "start")
    press(p, "hello world")
    press(p, *([Keys.ARROW_LEFT] * 5))
    press(p, Keys.ENTER)
    press(p, Keys.END, Keys.ENTER, "- ", "item", Keys.ENTER, "next", Keys.ENTER, Keys.ENTER, "after")
    want = [("paragraph", "hello ", {}), ("paragraph", "world", {}),
            ("list_item", "item", {"ordered": False}), ("list_item", "next", {"ordered": False}),
            ("paragraph", "after", {})]
    assert settled(p, page, want), kinds(p, page)
    press(p, Keys.BACKSPACE * 5, Keys.BACKSPACE)
    assert settled(p, page, want[:4]), kinds(p, page)
    assert focused_block(p) == snapshot(p, page)[3]["id"]


def test_pressing_in_a_block_and_moving_over_others_selects_blocks(shell):
    p = shell
    ws = work_space(p)["id"]
    blocks = [block("paragraph", "one"), block("paragraph", "two"), block("paragraph", "three"),
              block("paragraph", "four")]
    page = seed(p, ws, "Pointer", blocks)
    first = open_page(p, ws, page, blocks[0]["id"])
    third = text(p, blocks[2]["id"])
    ActionChains(p.driver).click_and_hold(first).move_to_element(text(p, blocks[1]["id"])) \
        .move_to_element(third).release().perform()
    selected = [e.get_attribute("data-block-id")
                for e in p.driver.find_elements(By.CSS_SELECTOR, '[data-block-selected="true"]')]
    assert selected == [b["id"] for b in blocks[:3]]
    # A press elsewhere clears it.
    ActionChains(p.driver).click(text(p, blocks[3]["id"])).perform()
    assert not p.driver.find_elements(By.CSS_SELECTOR, '[data-block-selected="true"]')
