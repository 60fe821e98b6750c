"""The trash dialog, find in page and the pinned excerpt in the real
program, checked against the native answers."""
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.actions.action_builder import ActionBuilder
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from test_block_editor import block, errors, open_page, seed, shell, text  # noqa: F401 (shell: the fixture)
from test_foundation import need, wait_for
from test_main_window import open_route, press, row, work_space


def css(p, selector):
    return p.driver.find_elements(By.CSS_SELECTOR, selector)


def open_trash(p):
    entry = wait_for(lambda: p.driver.execute_script(
        "return [...document.querySelectorAll('[data-sidebar-expanded] button')].find(b => b.textContent.trim() === 'Trash')"))
    assert entry, "no Trash entry in the sidebar"
    entry.click()
    assert wait_for(lambda: css(p, "[data-trash-dialog]")), "the trash dialog did not open"


def trash_row(p, page_id):
    found = wait_for(lambda: css(p, f'[data-trash-row="{page_id}"]'))
    assert found, f"{page_id} is not listed in the trash"
    return found[0]


def confirm(p):
    button = wait_for(lambda: css(p, "[data-feedback=confirm] [data-slot=alert-dialog-action]"))
    assert button, "no confirmation"
    button[0].click()
    assert wait_for(lambda: not css(p, "[data-feedback=confirm]"))


def notices(p):
    # Stacked notices behind the newest are hidden, so their text is read from the tree.
    return [t.get_attribute("textContent") for t in css(p, "[data-sonner-toast]")]


def test_the_trash_restores_reports_a_vanished_page_and_empties(shell):
    p = shell
    ws = work_space(p)["id"]
    pages = [need(p, "create_page", {"workspaceId": ws, "parentId": None, "title": title, "pageType": "markdown",
                                     "paperStyle": None, "layout": None})["ok"]["id"] for title in ("Kept", "Gone", "Last")]
    for page in pages:
        assert "ok" in p.invoke("delete_page", {"pageId": page})
    open_route(p, ws)
    open_trash(p)
    kept, gone, last = pages

    # A restored page comes back in the tree without a reload.
    trash_row(p, kept).find_element(By.CSS_SELECTOR, "[data-trash-restore]").click()
    confirm(p)
    row(p, kept)
    assert wait_for(lambda: not css(p, f'[data-trash-row="{kept}"]'))

    # A page purged behind the dialog's back: restoring it is reported, the list stays usable.
    assert "ok" in p.invoke("purge_page", {"pageId": gone})
    trash_row(p, gone).find_element(By.CSS_SELECTOR, "[data-trash-restore]").click()
    confirm(p)
    assert wait_for(lambda: any("Could not restore the page: " in n for n in notices(p))), notices(p)
    assert css(p, f'[data-trash-row="{last}"]')
    p.driver.save_screenshot("/tmp/trash_dialog.png")

    css(p, "[data-trash-empty]")[0].click()
    confirm(p)
    assert wait_for(lambda: css(p, "[data-trash-empty-note]"))
    assert need(p, "list_trash")["ok"] == []


FILLER = "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt."


def surface_of(p, el):
    return p.driver.execute_script("""
      let s = arguments[0].closest('[data-presentation-surface]');
      for (let e = arguments[0].parentElement; !s && e; e = e.parentElement) {
        const o = getComputedStyle(e).overflowY; if (o === 'auto' || o === 'scroll') s = e;
      }
      return s;""", el)


def status(p):
    found = css(p, "[data-find-status]")
    return found[0].text if found else None


def current_inside(p, surface):
    """How far the current match's box lies inside the surface, top and bottom."""
    return p.driver.execute_script("""
      const box = document.querySelector('[data-find-current]');
      if (!box) return null;
      const r = box.getBoundingClientRect(), s = arguments[0].getBoundingClientRect();
      return Math.min(r.top - s.top, s.bottom - r.bottom);""", surface)


def test_find_ignores_accents_and_case_steps_and_leaves_a_selection(shell):
    p = shell
    ws = work_space(p)["id"]
    blocks = [block("paragraph", "Le Café de la gare"), block("paragraph", "two"), block("paragraph", "three")]
    blocks += [block("paragraph", FILLER) for _ in range(60)]
    blocks.append(block("paragraph", "a cafe at the end"))
    page = seed(p, ws, "Find", blocks)
    first = open_page(p, ws, page, blocks[0]["id"])
    surface = surface_of(p, first)

    # A block selection made by the pointer stays behind the bar.
    ActionChains(p.driver).click_and_hold(first).move_to_element(text(p, blocks[1]["id"])).release().perform()
    assert wait_for(lambda: len(css(p, '[data-block-selected="true"]')) == 2)

    press(p, Keys.CONTROL, "f")
    field = wait_for(lambda: css(p, "[data-find-input]"))
    assert field, "the find bar did not open"
    assert wait_for(lambda: p.driver.switch_to.active_element.get_attribute("data-find-input") is not None)
    field[0].send_keys("cafe")
    assert wait_for(lambda: status(p) == "1 / 2"), status(p)
    field[0].send_keys(Keys.ENTER)
    assert wait_for(lambda: status(p) == "2 / 2"), status(p)
    # The second match, at the page's end, is scrolled well inside the surface.
    assert wait_for(lambda: (current_inside(p, surface) or 0) >= 40), current_inside(p, surface)
    p.driver.save_screenshot("/tmp/find_in_page.png")

    field[0].send_keys(Keys.ESCAPE)
    assert wait_for(lambda: not css(p, "[data-find-bar]"))
    assert len(css(p, '[data-block-selected="true"]')) == 2
    assert errors(p) == []


def drag(p, layer, x0, y0, x1, y1):
    """A mouse drag over the selecting layer, in window coordinates."""
    box = p.driver.execute_script("const r = arguments[0].getBoundingClientRect(); return [r.left, r.top, r.width, r.height];", layer)
    left, top, width, height = box
    ActionChains(p.driver).move_to_element_with_offset(layer, x0 - left - width / 2, y0 - top - height / 2).click_and_hold() \
        .move_by_offset((x1 - x0) / 2, (y1 - y0) / 2).move_by_offset((x1 - x0) / 2, (y1 - y0) / 2).release().perform()


def excerpt_text(p):
    # Read in one script: the copy is rebuilt as the page changes, so a held element can go stale.
    return p.driver.execute_script(
        "const c = document.querySelector('[data-excerpt-copy]'); return c ? c.textContent : null")


def test_a_pinned_paragraph_follows_typing_and_its_copy_is_inert(shell):
    p = shell
    ws = work_space(p)["id"]
    link = block("paragraph", "see [the site](https://example.org) here")
    blocks = [block("paragraph", "Pinned words"), link] + [block("paragraph", FILLER) for _ in range(20)]
    page = seed(p, ws, "Pin", blocks)
    first = open_page(p, ws, page, blocks[0]["id"])
    pin = wait_for(lambda: css(p, "[data-excerpt-pin]"))
    assert pin, "no Pin excerpt button"
    pin[0].click()
    layer = wait_for(lambda: css(p, "[data-excerpt-selecting]"))[0]
    r = p.driver.execute_script("const r = arguments[0].getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom];", first)

    drag(p, layer, r[0] + 5, r[1] + 2, r[0] + 15, r[1] + 52)
    assert wait_for(lambda: css(p, "[data-excerpt-hint]")[0].text == "Drag a larger rectangle, or press Escape to cancel")

    bottom = p.driver.execute_script("return arguments[0].getBoundingClientRect().bottom", text(p, link["id"]))
    drag(p, layer, r[0] - 4, r[1] - 4, r[0] + 400, bottom + 4)
    assert wait_for(lambda: "Pinned words" in (excerpt_text(p) or "")), excerpt_text(p)
    stripped = p.driver.execute_script("""
      const copy = document.querySelector('[data-excerpt-copy]');
      return [...copy.querySelectorAll('*')].filter(e => e.id || e.hasAttribute('contenteditable') || e.hasAttribute('href')).length;""")
    assert stripped == 0
    assert "the site" in excerpt_text(p)

    field = text(p, blocks[0]["id"])
    p.driver.execute_script("""
      const el = arguments[0]; el.focus();
      const r = document.createRange(); r.selectNodeContents(el); r.collapse(false);
      const s = getSelection(); s.removeAllRanges(); s.addRange(r);""", field)
    field.send_keys(" and more")
    assert wait_for(lambda: "Pinned words and more" in (excerpt_text(p) or "")), excerpt_text(p)

    # Ink drawn over the pinned paragraph shows in the copy's canvases.
    p.driver.find_element(By.CSS_SELECTOR, '[data-page-mode="stylus"]').click()
    assert wait_for(lambda: css(p, "[data-ink-surface] [data-ink-live]"))
    p.driver.execute_script(INK_WATCH)
    box = p.driver.execute_script("const r = arguments[0].getBoundingClientRect(); return [r.left, r.top, r.height];", field)
    x, y = int(box[0]) + 40, int(box[1] + box[2] / 2)
    stroke = ActionBuilder(p.driver, duration=16)
    stroke.pointer_action.move_to_location(x, y).pointer_down()
    for step in range(1, 31):
        stroke.pointer_action.move_to_location(x + step * 4, y + step % 5)
    stroke.pointer_action.pointer_up()
    stroke.perform()
    shown = wait_for(lambda: p.driver.execute_script("return window.__inkShown"))
    assert shown, "the stroke did not show in the excerpt"
    print(f"ink shown in the excerpt {shown:.0f} ms after the pen was lifted")
    p.driver.save_screenshot("/tmp/pinned_excerpt.png")
    assert errors(p) == []


# Counts the inked pixels of the excerpt's canvases each frame, and notes how
# long after the pen is lifted they first outnumber those before the stroke.
INK_WATCH = """
const inked = () => {
  let n = 0;
  for (const c of document.querySelectorAll('[data-excerpt-copy] canvas')) {
    if (!c.width || !c.height) continue;
    const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    for (let i = 3; i < data.length; i += 4) if (data[i]) n++;
  }
  return n;
};
const before = inked();
let lifted = null;
window.__inkShown = null;
window.addEventListener('pointerup', () => { lifted = performance.now(); }, {capture: true, once: true});
const look = () => {
  if (lifted !== null && inked() > before) window.__inkShown = Math.max(1, performance.now() - lifted);
  else requestAnimationFrame(look);
};
requestAnimationFrame(look);
"""


def test_the_page_column_route_counts_across_pages_and_reveals_unrendered_ones(shell):
    p = shell
    p.driver.execute_script("location.hash = '#/__test/find'; location.reload();")
    assert wait_for(lambda: css(p, "[data-find-test-host]")), "the test route did not mount"
    press(p, Keys.CONTROL, "f")
    field = wait_for(lambda: css(p, "[data-find-input]"))[0]
    # The bar focuses and selects its field a frame after it opens: keys sent before are replaced.
    assert wait_for(lambda: p.driver.switch_to.active_element.get_attribute("data-find-input") is not None)
    field.send_keys("cafe")
    assert wait_for(lambda: status(p) == "1 / 5"), status(p)
    field.send_keys(Keys.SHIFT + Keys.ENTER)
    assert wait_for(lambda: status(p) == "5 / 5"), status(p)
    assert wait_for(lambda: 4 in (p.driver.execute_script("return (window.__quorvaneTest || {}).findReveals || []"))), \
        p.driver.execute_script("return (window.__quorvaneTest || {}).findReveals")
    # Once revealed, the page's match is drawn as the current one.
    assert wait_for(lambda: css(p, "[data-find-current]"))
    p.driver.save_screenshot("/tmp/find_pages.png")
