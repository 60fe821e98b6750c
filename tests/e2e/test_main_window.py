"""The main window as a user works in it: workspaces, the page tree, the
sidebar, page windows and the palette, checked against the database."""
import sqlite3
import subprocess
import time
import uuid

import pytest
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from conftest import DEADLINE, keep_screenshot, start_program, stop_program
from test_foundation import need, wait_for


def db_rows(program, sql, *args):
    path = program.folder / "data" / "app.quorvane.desktop" / "quorvane.db"
    con = sqlite3.connect(f"file:{path}?mode=ro", uri=True, timeout=DEADLINE)
    try:
        return con.execute(sql, args).fetchall()
    finally:
        con.close()


def dismiss_notice(program):
    """The setup assistant, which a fresh data folder meets first, then the
    one-time error-report notice, and What's new, which follows it on a data
    folder that saw no version yet."""
    wait_for(lambda: program.driver.find_elements(By.CSS_SELECTOR, "[data-main-shell]"), timeout=DEADLINE)
    skip_setup(program)

    def button():
        return [b for b in program.driver.find_elements(By.CSS_SELECTOR, "[role=alertdialog] button, [role=dialog] button")
                if b.text.strip() in ("Got it", "Compris")]
    # Shown until it has been answered once; then never again.
    answered = (program.invoke("get_settings").get("ok") or {}).get("errorReports.noticeShown") == "true"
    found = None if answered else wait_for(button)
    if found:
        found[0].click()
        wait_for(lambda: not button(), timeout=DEADLINE)
    dismiss_whats_new(program)


def skip_setup(program):
    """Skips the setup assistant when the start shows it. The start either
    shows it or opens a workspace; Skip marks the setup done, and the start
    then opens the first study workspace."""
    def outcome():
        return program.driver.execute_script(
            "if (document.querySelector('[data-onboarding]')) return 'assistant';"
            "return location.hash.startsWith('#/w/') ? 'opened' : null;")
    if wait_for(outcome) != "assistant":
        return

    def skip_or_gone():
        shown = program.driver.find_elements(By.CSS_SELECTOR, "[data-onboarding]")
        if not shown:
            return "gone"
        ready = [b for b in shown[0].find_elements(By.CSS_SELECTOR, "[data-onboarding-action=skip]") if b.is_enabled()]
        return ready[0] if ready else None
    found = wait_for(skip_or_gone)
    if found and found != "gone":
        found.click()
    wait_for(lambda: not program.driver.find_elements(By.CSS_SELECTOR, "[data-onboarding]"), timeout=DEADLINE)


def dismiss_whats_new(program):
    version = program.invoke("plugin:app|version").get("ok")
    if not version:
        return
    # The start stores the version it runs just as it opens What's new.
    wait_for(lambda: (program.invoke("get_settings").get("ok") or {}).get("changelog.lastSeenVersion") == version)

    def got_it():
        return program.driver.find_elements(By.CSS_SELECTOR, "[data-whats-new-got-it]")
    found = got_it()
    if found:
        found[0].click()
        wait_for(lambda: not got_it(), timeout=DEADLINE)


def work_space(program):
    need(program, "list_pages", {"workspaceId": "none"})
    answer = need(program, "list_workspaces")
    return next(w for w in answer["ok"] if w["name"] == "Work")


def open_route(program, workspace_id, page_id=None):
    hash_ = f"#/w/{workspace_id}" + (f"/p/{page_id}" if page_id else "")
    program.driver.execute_script("location.hash = arguments[0]", hash_)


def add_page(program, ws, title, page_type="markdown", parent=None):
    answer = need(program, "create_page", {"workspaceId": ws, "parentId": parent, "title": title,
                                           "pageType": page_type, "paperStyle": None, "layout": None})
    return answer["ok"]["id"]


def row(program, page_id):
    found = wait_for(lambda: program.driver.find_elements(By.CSS_SELECTOR, f'[data-page-row="{page_id}"]'))
    assert found, f"no tree row for {page_id}"
    return found[0]


def row_title(program, page_id):
    return program.driver.execute_script(
        "const t = document.querySelector(`[data-page-row=\"${arguments[0]}\"] [data-page-title]`); return t && t.textContent",
        page_id)


def press(program, *keys):
    chain = ActionChains(program.driver)
    for k in keys[:-1]:
        chain.key_down(k)
    chain.send_keys(keys[-1])
    for k in reversed(keys[:-1]):
        chain.key_up(k)
    chain.perform()


@pytest.fixture
def shell(tmp_path, request):
    p = start_program(tmp_path)
    dismiss_notice(p)
    yield p
    keep_screenshot(request, p)
    stop_program(p)


def test_fresh_data_shows_the_three_workspaces(shell):
    need(shell, "list_workspaces")
    shell.driver.find_element(By.CSS_SELECTOR, "[data-workspace-switcher]").click()
    names = wait_for(lambda: [e.get_attribute("textContent") for e in shell.driver.find_elements(By.CSS_SELECTOR, "[data-workspace-choice]")])
    assert names == ["Work", "Study", "Personal"]


def test_ctrl_n_adds_a_page_and_opens_it(shell):
    ws = work_space(shell)["id"]
    open_route(shell, ws)
    wait_for(lambda: shell.driver.find_elements(By.CSS_SELECTOR, "[data-workspace-home]"))
    shell.driver.find_element(By.CSS_SELECTOR, "[data-topbar]").click()
    press(shell, Keys.CONTROL, "n")
    rows = wait_for(lambda: db_rows(shell, "SELECT id, title FROM pages WHERE workspace_id = ?", ws))
    assert len(rows) == 1 and rows[0][1] == ""
    page_id = rows[0][0]
    assert wait_for(lambda: shell.driver.execute_script("return location.hash").endswith(f"/p/{page_id}"))
    assert row(shell, page_id).get_attribute("data-active") is not None


def rename_field(shell, page_id):
    """The row's rename field, opened by a double click. On a loaded machine the
    two clicks can land further apart than the double-click time and count as
    two single clicks, so the double click is made again until the field shows."""
    def attempt():
        ActionChains(shell.driver).double_click(row(shell, page_id)).perform()
        fields = wait_for(lambda: shell.driver.find_elements(By.CSS_SELECTOR, "[data-rename-field]"), timeout=10)
        return fields[0] if fields else None
    field = wait_for(attempt, step=0.5)
    assert field, f"no rename field for {page_id}"
    return field


def test_double_click_renames_the_page(shell):
    ws = work_space(shell)["id"]
    page_id = add_page(shell, ws, "Draft")
    open_route(shell, ws)

    # The new page's editor may take the focus once it has loaded, which ends
    # a rename begun before: the rename is done again until it lands.
    def renamed():
        if db_rows(shell, "SELECT title FROM pages WHERE id = ?", page_id) == [("Lecture 1",)]:
            return True
        field = rename_field(shell, page_id)
        field.send_keys(Keys.CONTROL, "a")
        field.send_keys("Lecture 1" + Keys.ENTER)
        # Enter (or a lost focus) ends the field; a rename that was sent
        # lands once its command answers, which a loaded machine delays.
        wait_for(lambda: not shell.driver.find_elements(By.CSS_SELECTOR, "[data-rename-field]"))
        return wait_for(lambda: db_rows(shell, "SELECT title FROM pages WHERE id = ?", page_id) == [("Lecture 1",)],
                        timeout=15)
    assert wait_for(renamed, step=0.5), (
        db_rows(shell, "SELECT title FROM pages WHERE id = ?", page_id),
        shell.driver.execute_script("const f = document.querySelector('[data-rename-field]'); return f && [f.value, document.activeElement === f]"))
    assert wait_for(lambda: row_title(shell, page_id) == "Lecture 1")


DRAG = """
const [from, to] = arguments;
const data = new DataTransfer();
const fire = (el, type) => el.dispatchEvent(new DragEvent(type, {bubbles: true, cancelable: true, dataTransfer: data}));
fire(from, 'dragstart');
setTimeout(() => { fire(to, 'dragover'); fire(to, 'drop'); fire(from, 'dragend'); }, 50);
"""


def test_a_drag_moves_a_page_into_a_folder_and_back_to_the_root(shell):
    ws = work_space(shell)["id"]
    folder = add_page(shell, ws, "Courses", "folder")
    page_id = add_page(shell, ws, "Chemistry")
    open_route(shell, ws)
    shell.driver.execute_script(DRAG, row(shell, page_id), row(shell, folder))
    assert wait_for(lambda: db_rows(shell, "SELECT parent_id FROM pages WHERE id = ?", page_id) == [(folder,)])
    source = row(shell, page_id)
    shell.driver.execute_script(
        "const data = new DataTransfer(); arguments[0].dispatchEvent(new DragEvent('dragstart', {bubbles: true, dataTransfer: data}));",
        source)
    strip = wait_for(lambda: shell.driver.find_elements(By.CSS_SELECTOR, "[data-move-to-root]"))[0]
    shell.driver.execute_script(
        "const data = new DataTransfer(); for (const t of ['dragover', 'drop']) arguments[0].dispatchEvent(new DragEvent(t, {bubbles: true, cancelable: true, dataTransfer: data}));",
        strip)
    assert wait_for(lambda: db_rows(shell, "SELECT parent_id FROM pages WHERE id = ?", page_id) == [(None,)])


def more_menu(program, action):
    """Chooses an entry of the top bar's "More" menu."""
    program.driver.find_element(By.CSS_SELECTOR, "[data-topbar-more]").click()
    entry = wait_for(lambda: program.driver.find_elements(By.CSS_SELECTOR, f'[data-more-action="{action}"]'))
    assert entry, f"no {action} in the More menu"
    entry[0].click()


def confirm_dialog(program):
    button = wait_for(lambda: program.driver.find_elements(By.CSS_SELECTOR, "[data-feedback=confirm] [data-slot=alert-dialog-action]"))
    assert button, "no confirmation"
    button[0].click()


def test_move_to_trash_sets_deleted_at(shell):
    ws = work_space(shell)["id"]
    page_id = add_page(shell, ws, "Old notes")
    open_route(shell, ws, page_id)
    row(shell, page_id)
    more_menu(shell, "trash")
    confirm_dialog(shell)
    assert wait_for(lambda: db_rows(shell, "SELECT deleted_at IS NOT NULL FROM pages WHERE id = ?", page_id) == [(1,)])
    assert wait_for(lambda: not shell.driver.find_elements(By.CSS_SELECTOR, f'[data-page-row="{page_id}"]'))
    assert shell.driver.execute_script("return location.hash") == f"#/w/{ws}"


RESIZE = """
const handle = document.querySelector('[data-sidebar-resize]');
const at = (type, x) => handle.dispatchEvent(new PointerEvent(type, {bubbles: true, clientX: x, pointerId: 1}));
at('pointerdown', 250); at('pointermove', 300); at('pointermove', 352); at('pointerup', 352);
"""


def test_the_sidebar_width_survives_a_restart(tmp_path, request):
    p = start_program(tmp_path)
    try:
        dismiss_notice(p)
        p.driver.execute_script(RESIZE)
        assert wait_for(lambda: p.driver.execute_script("return localStorage.getItem('quorvane.sidebar.width')") == "350")
    finally:
        keep_screenshot(request, p)
        stop_program(p)
    p = start_program(tmp_path)
    try:
        width = wait_for(lambda: p.driver.execute_script(
            "const a = document.querySelector('[data-sidebar-expanded]'); return a && a.getBoundingClientRect().width"))
        assert width == 350
        assert p.driver.execute_script("return document.documentElement.style.getPropertyValue('--sidebar-width')") == "350px"
    finally:
        keep_screenshot(request, p)
        stop_program(p)


def window_titles():
    out = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    return out


def test_page_windows_follow_their_page(shell):
    ws = work_space(shell)["id"]
    need(shell, "open_page_window", {"pageId": "no-such-page"})
    title = "Window page " + uuid.uuid4().hex[:6]
    page_id = add_page(shell, ws, title)
    open_route(shell, ws, page_id)
    row(shell, page_id)
    shell.driver.find_element(By.CSS_SELECTOR, "[data-topbar]").click()
    press(shell, Keys.CONTROL, Keys.SHIFT, "n")
    assert wait_for(lambda: f'"{title}"' in window_titles()), window_titles()

    main = shell.driver.current_window_handle
    shell.switch_to_label(f"page-{page_id}")
    # Its interface relays page changes once it has mounted.
    assert wait_for(lambda: shell.driver.execute_script(
        "return !!document.querySelector('[data-app-root=\"mounted\"]')"))
    renamed = title + " renamed"
    page = shell.driver.current_window_handle
    shell.run("window.__QUORVANE__.invoke('rename_page', {pageId: arguments[0], title: arguments[1]}).then(() => done(true));",
              page_id, renamed)

    # The page window relays the change once its listener is in place; the
    # change is told again until main shows it, which changes nothing else.
    def relayed():
        shell.driver.switch_to.window(page)
        shell.driver.execute_script(
            "window.dispatchEvent(new CustomEvent('quorvane:pages-changed', {detail: {workspaceId: arguments[0]}}));", ws)
        shell.driver.switch_to.window(main)
        return row_title(shell, page_id) == renamed
    assert wait_for(relayed, step=0.5)

    more_menu(shell, "trash")
    confirm_dialog(shell)
    assert wait_for(lambda: f'"{renamed}"' not in window_titles(), timeout=DEADLINE), window_titles()


def test_the_palette_finds_a_page_by_a_word_of_its_content(shell):
    ws = work_space(shell)["id"]
    page_id = add_page(shell, ws, "Revision sheet")
    block = {"id": str(uuid.uuid4()), "parentBlockId": None, "blockType": "paragraph",
             "content": "The quadrilateral theorem", "attributes": "{}", "sortOrder": 0}
    revision = db_rows(shell, "SELECT revision FROM pages WHERE id = ?", page_id)[0][0]
    saved = need(shell, "save_content_blocks", {"pageId": page_id, "blocks": [block], "expectedRevision": revision})
    assert "ok" in saved, saved
    probe = need(shell, "search_everything", {"query": "quadrilateral", "workspaceId": ws})
    assert page_id in [hit["entityId"] for hit in probe.get("ok") or []], probe
    open_route(shell, ws)
    row(shell, page_id)
    shell.driver.find_element(By.CSS_SELECTOR, "[data-topbar]").click()
    press(shell, Keys.CONTROL, "k")
    field = wait_for(lambda: shell.driver.find_elements(By.CSS_SELECTOR, "[data-slot=command-input]"))[0]
    field.send_keys("quadrilateral")
    hit = wait_for(lambda: [e for e in shell.driver.find_elements(By.CSS_SELECTOR, "[data-slot=command-item]")
                            if "Revision sheet" in (e.get_attribute("textContent") or "")])
    assert hit
    hit[0].click()
    assert wait_for(lambda: shell.driver.execute_script("return location.hash").endswith(f"/p/{page_id}"))


FILL_TREE = """
const [ws, count] = arguments;
(async () => {
  // Ten folders at the top, then pages, every fifth of them in a folder.
  const folders = [];
  for (let i = 0; i < 10; i++) {
    const f = await window.__QUORVANE__.invoke('create_page', {workspaceId: ws, parentId: null, title: 'Folder ' + i,
      pageType: 'folder', paperStyle: null, layout: null});
    folders.push(f.id);
  }
  for (let start = 10; start < count; start += 50) {
    const batch = [];
    for (let i = start; i < Math.min(count, start + 50); i++)
      batch.push(window.__QUORVANE__.invoke('create_page', {workspaceId: ws, parentId: i % 5 ? null : folders[i % 10],
        title: 'Page ' + String(i).padStart(4, '0'), pageType: 'markdown', paperStyle: null, layout: null}));
    await Promise.all(batch);
  }
  done(true);
})();
"""

IN_VIEW = """
const el = document.querySelector(`[data-page-row="${arguments[0]}"]`);
const box = document.querySelector('[data-page-tree]').getBoundingClientRect();
if (!el) return null;
const r = el.getBoundingClientRect();
return r.top >= box.top - 0.5 && r.bottom <= box.bottom + 0.5;
"""


def test_a_5000_page_tree_draws_its_view_and_shows_the_open_page(shell):
    ws = work_space(shell)["id"]
    shell.run(FILL_TREE, ws, 5000)
    pages = need(shell, "list_pages", {"workspaceId": ws})["ok"]
    assert len(pages) == 5000
    root_pages = [p for p in pages if p["parentId"] is None and p["pageType"] != "folder"]
    target, last = root_pages[-40], root_pages[-1]
    open_route(shell, ws, target["id"])
    assert wait_for(lambda: shell.driver.execute_script(IN_VIEW, target["id"])), "the open page is not in view"
    drawn = shell.driver.execute_script("return document.querySelectorAll('[data-page-row]').length")
    assert drawn < 200, drawn

    # The keyboard reaches the last row, which is drawn and scrolled to.
    row(shell, target["id"]).click()
    shell.driver.switch_to.active_element.send_keys(Keys.END)
    assert wait_for(lambda: shell.driver.execute_script(
        "return document.activeElement && document.activeElement.getAttribute('data-page-row')") == last["id"])
    assert shell.driver.execute_script(IN_VIEW, last["id"])

    # A rename far down the list reaches the database and the row.
    field = rename_field(shell, last["id"])
    field.send_keys(Keys.CONTROL, "a")
    field.send_keys("The last page" + Keys.ENTER)
    assert wait_for(lambda: db_rows(shell, "SELECT title FROM pages WHERE id = ?", last["id"]) == [("The last page",)])
    assert wait_for(lambda: row_title(shell, last["id"]) == "The last page")


def chrome_shown(program):
    return program.driver.execute_script(
        "return ['[data-titlebar]', '[data-sidebar-expanded], [data-sidebar-rail]', '[data-topbar]']"
        ".map(s => !!document.querySelector(s))")


def test_f11_hides_the_chrome_and_escape_brings_it_back_unless_it_closed_something(shell):
    ws = work_space(shell)["id"]
    open_route(shell, ws)
    wait_for(lambda: shell.driver.find_elements(By.CSS_SELECTOR, "[data-workspace-home]"))
    body = shell.driver.find_element(By.CSS_SELECTOR, "[data-split-view]")
    body.click()
    press(shell, Keys.F11)
    assert wait_for(lambda: chrome_shown(shell) == [False, False, False])

    # The first Escape only closes the palette.
    press(shell, Keys.CONTROL, "k")
    assert wait_for(lambda: shell.driver.find_elements(By.CSS_SELECTOR, "[data-slot=command-input]"))
    press(shell, Keys.ESCAPE)
    assert wait_for(lambda: not shell.driver.find_elements(By.CSS_SELECTOR, "[data-slot=command-input]"))
    # The same key press closed the palette: its handling is over.
    assert chrome_shown(shell) == [False, False, False]

    press(shell, Keys.ESCAPE)
    assert wait_for(lambda: chrome_shown(shell) == [True, True, True])
