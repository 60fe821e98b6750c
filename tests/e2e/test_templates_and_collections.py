"""Templates and collections in the real program: a built-in template from
the sidebar, saved templates in the workspace home, and a database block
with a formula, checked against the native answers."""
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from conftest import keep_screenshot, start_program, stop_program
from test_block_editor import block, seed, shell  # noqa: F401 (shell: the fixture)
from test_foundation import make_wrapper, need, request_close, wait_for
from test_main_window import dismiss_notice, open_route, row, work_space


def css(p, selector):
    return p.driver.find_elements(By.CSS_SELECTOR, selector)


def one(p, selector):
    found = wait_for(lambda: css(p, selector))
    assert found, f"nothing matches {selector}"
    return found[0]


def context_menu(p, element):
    """Opens `element`'s context menu as a right press does: a contextmenu
    event at its centre. The driver's own right click is not used: its release
    reaches the page as a left button's, so the page goes on seeing the right
    button held and takes the next left press for a chord, with no
    pointerdown; a menu button then counts that press's click, when it comes
    after the frame that opened the menu, as a second press that closes it."""
    p.driver.execute_script(
        "const el = arguments[0], r = el.getBoundingClientRect();"
        "el.dispatchEvent(new MouseEvent('contextmenu', {bubbles: true, cancelable: true, view: window,"
        " button: 2, buttons: 2, clientX: r.left + r.width / 2, clientY: r.top + r.height / 2}));", element)


def page_ids(p, ws):
    return [page["id"] for page in need(p, "list_pages", {"workspaceId": ws})["ok"]]


def test_a_built_in_template_from_the_sidebar_adds_its_pages_and_opens_the_first(shell):
    p = shell
    ws = work_space(p)["id"]
    open_route(p, ws)
    before = set(page_ids(p, ws))
    one(p, "[data-template-picker]").click()
    choice = one(p, '[data-template-choice^="builtin:"]')
    choice.click()
    assert wait_for(lambda: len(set(page_ids(p, ws)) - before) > 0)
    added = set(page_ids(p, ws)) - before
    opened = wait_for(lambda: p.driver.execute_script("return location.hash").split("/p/")[-1] in added)
    assert opened, p.driver.execute_script("return location.hash")
    for page in added:
        one(p, f'[data-page-row="{page}"]')


def notices(p):
    # Stacked notices behind the newest are hidden, so their text is read from the tree.
    return [t.get_attribute("textContent") for t in css(p, "[data-sonner-toast]")]


def test_a_page_with_an_audio_block_saved_as_a_template_gives_both_notices_and_instantiates(shell):
    p = shell
    ws = work_space(p)["id"]
    page = seed(p, ws, "Lecture notes", [block("paragraph", "Intro"), block("audio", "")])
    open_route(p, ws)
    context_menu(p, row(p, page))
    one(p, '[data-tree-menu] [data-menu-action="saveAsTemplate"]').click()
    # The page's title is the name the dialog offers.
    assert one(p, "[data-template-name]").get_attribute("value") == "Lecture notes"
    one(p, "[data-template-save]").click()
    excluded = "Audio recordings were left out of the template. They remain in the original pages."
    assert wait_for(lambda: any("Template “Lecture notes” saved" in n for n in notices(p)) and any(excluded in n for n in notices(p))), \
        notices(p)
    saved = wait_for(lambda: [t for t in need(p, "list_user_templates")["ok"] if t["name"] == "Lecture notes"])
    assert saved, need(p, "list_user_templates")["ok"]
    assert wait_for(lambda: not css(p, "[data-save-template-dialog]"))

    before = set(page_ids(p, ws))
    one(p, "[data-template-picker]").click()
    one(p, f'[data-template-choice="user:{saved[0]["id"]}"]').click()
    assert wait_for(lambda: len(set(page_ids(p, ws)) - before) > 0)
    added = set(page_ids(p, ws)) - before
    for made in added:
        one(p, f'[data-page-row="{made}"]')
    titles = [pg["title"] for pg in need(p, "list_pages", {"workspaceId": ws})["ok"] if pg["id"] in added]
    assert "Lecture notes" in titles, titles


def test_a_saved_template_renamed_and_deleted_in_the_home_leaves_the_picker(shell):
    p = shell
    ws = work_space(p)["id"]
    page = seed(p, ws, "Lab report", [block("paragraph", "Aim")])
    saved = need(p, "save_as_template", {"pageId": page, "collectionId": None, "name": "Lab"})["ok"]
    open_route(p, ws)
    row = one(p, f'[data-my-template="{saved["id"]}"]')
    row.find_element(By.CSS_SELECTOR, "[data-my-template-rename]").click()
    field = one(p, "[data-my-template-input]")
    field.send_keys(Keys.CONTROL, "a")
    field.send_keys("Lab v2", Keys.ENTER)
    assert wait_for(lambda: [t["name"] for t in need(p, "list_user_templates")["ok"]] == ["Lab v2"])
    one(p, f'[data-my-template="{saved["id"]}"] [data-my-template-delete]').click()
    one(p, "[data-feedback=confirm] [data-slot=alert-dialog-action]").click()
    assert wait_for(lambda: need(p, "list_user_templates")["ok"] == [])
    # The confirmation's backdrop takes clicks until it has gone.
    assert wait_for(lambda: not css(p, "[data-feedback=confirm]"))
    one(p, "[data-template-picker]").click()
    one(p, "[data-template-menu]")
    assert wait_for(lambda: "No saved template" in one(p, "[data-template-menu]").text)
    assert not css(p, f'[data-template-choice="user:{saved["id"]}"]')


def set_field(p, el, value):
    el.click()
    el.send_keys(Keys.CONTROL, "a")
    el.send_keys(value, Keys.TAB)


def test_a_database_block_computes_a_formula_and_keeps_a_title_typed_before_closing(tmp_path, request):
    # The wrapper tells when the program has ended by itself after the close.
    p = start_program(tmp_path, binary=make_wrapper(tmp_path))
    try:
        dismiss_notice(p)
        ws = work_space(p)["id"]
        made = need(p, "create_collection", {"workspaceId": ws, "name": "Orders", "viewType": "table"})["ok"]
        cid = made["collection"]["id"]
        for name in ("Price", "Quantity"):
            assert "ok" in p.invoke("add_collection_property", {"collectionId": cid, "name": name, "propertyType": "number", "config": None})
        page = seed(p, ws, "Shop", [block("database", "", {"collectionId": cid})])
        open_route(p, ws, page)
        one(p, f'[data-collection-panel="{cid}"] [data-add-property]').click()
        # The dialog puts the focus on the name once it has opened: typed before
        # that, the rest of a word would land in the name.
        assert wait_for(lambda: p.driver.execute_script(
            "const d = document.querySelector('[data-property-dialog]');"
            "return !!d && !d.hasAttribute('data-starting-style')"
            " && document.activeElement === document.querySelector('[data-property-name]')"))
        name = one(p, "[data-property-name]")
        name.send_keys(Keys.CONTROL, "a")
        name.send_keys("Total")
        p.driver.execute_script("""
          const s = document.querySelector('[data-property-type]');
          Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(s, 'formula');
          s.dispatchEvent(new Event('change', {bubbles: true}));""")
        one(p, "[data-property-expression]").send_keys("Price * Quantity")
        one(p, "[data-property-save]").click()
        assert wait_for(lambda: not css(p, "[data-property-dialog]"))
        one(p, "[data-add-row]").click()
        row_el = one(p, "[data-collection-row]")
        props = {x["name"]: x["id"] for x in need(p, "get_collection", {"collectionId": cid})["ok"]["properties"]}
        set_field(p, one(p, f'[data-collection-row] [data-cell="{props["Price"]}"]'), "14.5")
        set_field(p, one(p, f'[data-collection-row] [data-cell="{props["Quantity"]}"]'), "30")
        assert wait_for(lambda: one(p, f'[data-cell-computed="{props["Total"]}"]').text == "435")
        p.driver.save_screenshot("/tmp/database_block.png")
        title = one(p, "[data-row-title]")
        title.click()
        title.send_keys(Keys.CONTROL, "a")
        title.send_keys("Notebooks")
        request_close(p)
        assert wait_for(lambda: (tmp_path / "exit.txt").exists()), "the program did not close"
        assert (tmp_path / "exit.txt").read_text().strip() == "0"
    finally:
        keep_screenshot(request, p)
        stop_program(p)
    p = start_program(tmp_path)
    try:
        rows = need(p, "get_collection", {"collectionId": cid})["ok"]["rows"]
        assert [r["title"] for r in rows] == ["Notebooks"]
        assert rows[0]["computed"][props["Total"]] == "435"
    finally:
        keep_screenshot(request, p)
        stop_program(p)


def test_the_home_creates_a_board_grouped_by_a_checkbox(shell):
    p = shell
    ws = work_space(p)["id"]
    open_route(p, ws)
    one(p, "[data-create-first-collection]").click()
    one(p, '[data-new-collection-view="board"]').click()
    one(p, "[data-new-collection-create]").click()
    cid = wait_for(lambda: (need(p, "list_collections", {"workspaceId": ws})["ok"] or [None])[0])
    assert cid and cid["name"] == "Untitled database" and cid["viewType"] == "board"
    done = need(p, "add_collection_property", {"collectionId": cid["id"], "name": "Done", "propertyType": "checkbox", "config": None})
    prop = need(p, "get_collection", {"collectionId": cid["id"]})["ok"]["properties"][0]["id"]
    for title, value in (("a", "false"), ("b", None), ("c", "true")):
        r = need(p, "add_collection_row", {"collectionId": cid["id"], "title": title})["ok"]
        if value:
            need(p, "set_collection_value", {"rowId": r["id"], "propertyId": prop, "value": value})
    # A change made elsewhere shows at the next read: here, the view's next own change.
    one(p, "[data-add-row]").click()
    assert wait_for(lambda: [g.get_attribute("data-board-group") for g in css(p, "[data-board-group]")] == ["false", "No value", "true"]), \
        [g.get_attribute("data-board-group") for g in css(p, "[data-board-group]")]
    p.driver.save_screenshot("/tmp/collection_board.png")
    assert "ok" in done
