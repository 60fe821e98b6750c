"""A text page open in two windows of the real program: edits of different
blocks both survive, edits of the same block stop at the conflict banner,
typed text survives a crash, and a conflict holds the close back."""
import json
import os
import signal
import sqlite3
import time
import uuid

import pytest
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from conftest import DEADLINE, keep_screenshot, start_program, stop_program
from test_foundation import make_wrapper, need, request_close, wait_for
from test_main_window import add_page, dismiss_notice, open_route, work_space
from test_page_windows import database, program_pid
from test_windows import listen_in, received


@pytest.fixture
def shell(tmp_path, request):
    dialogs = tmp_path / "dialogs.txt"
    dialogs.write_text("")
    p = start_program(tmp_path, {"QUORVANE_TEST_DIALOGS": str(dialogs)}, binary=make_wrapper(tmp_path))
    dismiss_notice(p)
    yield p
    keep_screenshot(request, p)
    stop_program(p)


def seed_page(p, texts):
    ws = work_space(p)["id"]
    page = add_page(p, ws, "Shared notes")
    revision = need(p, "load_content_snapshot", {"pageId": page})["ok"]["revision"]
    blocks = [{"id": str(uuid.uuid4()), "parentBlockId": None, "blockType": "paragraph", "content": text,
               "attributes": "{}", "sortOrder": i} for i, text in enumerate(texts)]
    saved = p.invoke("save_content_blocks", {"pageId": page, "blocks": blocks, "expectedRevision": revision})
    assert "ok" in saved, saved
    return ws, page, [b["id"] for b in blocks]


def stored(p, page):
    return [b["content"] for b in p.invoke("load_content_snapshot", {"pageId": page})["ok"]["blocks"]]


def field(p, block_id, timeout=DEADLINE):
    found = wait_for(lambda: p.driver.find_elements(By.CSS_SELECTOR, f'[data-block-text="{block_id}"]'),
                     timeout=timeout)
    assert found, f"no field for block {block_id}"
    return found[0]


def status(p):
    return p.driver.execute_script(
        "const s = document.querySelector('[data-save-status]'); return s && s.getAttribute('data-save-status')")


def set_text(p, block_id, text):
    """An edit as the field's input event, for two windows racing each other."""
    p.driver.execute_script("""
      const f = document.querySelector(`[data-block-text="${arguments[0]}"]`);
      f.focus(); f.textContent = arguments[1];
      f.dispatchEvent(new InputEvent('input', {bubbles: true, inputType: 'insertText'}));
    """, block_id, text)


def two_windows(p, ws, page, first_block):
    """The page in the main window and in its own window; answers both handles."""
    open_route(p, ws, page)
    field(p, first_block)
    main = p.driver.current_window_handle
    assert p.invoke("open_page_window", {"pageId": page}) == {"ok": None}
    side = p.switch_to_label("page-" + page)
    field(p, first_block)
    return main, side


def banner_window(p, handles):
    def find():
        for handle in handles:
            p.driver.switch_to.window(handle)
            if p.driver.find_elements(By.CSS_SELECTOR, "[data-conflict-banner]"):
                return handle
        return None
    return wait_for(find, timeout=DEADLINE)


def race_same_block(p, main, side, block, texts):
    p.driver.switch_to.window(main)
    set_text(p, block, texts[0])
    p.driver.switch_to.window(side)
    set_text(p, block, texts[1])
    handle = banner_window(p, [main, side])
    assert handle, "no window shows the conflict banner"
    return handle


def test_two_windows_editing_different_blocks_keep_both_edits(shell):
    p = shell
    ws, page, ids = seed_page(p, ["first", "second", "third"])
    main, side = two_windows(p, ws, page, ids[0])
    p.driver.switch_to.window(side)
    field(p, ids[0]).send_keys(Keys.END, " from the page window")
    p.driver.switch_to.window(main)
    field(p, ids[2]).send_keys(Keys.END, " from the main window")
    want = ["first from the page window", "second", "third from the main window"]
    assert wait_for(lambda: stored(p, page) == want, timeout=DEADLINE), stored(p, page)
    # Each window shows the other's edit too, and neither is in conflict.
    for handle in (main, side):
        p.driver.switch_to.window(handle)
        assert wait_for(lambda: [field(p, i).get_property("textContent") for i in ids] == want and status(p) == "saved")
        assert not p.driver.find_elements(By.CSS_SELECTOR, "[data-conflict-banner]")


@pytest.mark.parametrize("choice", ["mine", "saved"])
def test_the_same_block_edited_in_two_windows_shows_the_banner(shell, choice):
    p = shell
    ws, page, ids = seed_page(p, ["alpha", "beta"])
    main, side = two_windows(p, ws, page, ids[0])
    texts = {main: "alpha as main wrote it", side: "alpha as the page window wrote it"}
    handle = race_same_block(p, main, side, ids[0], [texts[main], texts[side]])
    other = side if handle == main else main
    banner = p.driver.find_element(By.CSS_SELECTOR, "[data-conflict-banner]")
    assert banner.get_attribute("role") == "alert"
    assert "Another window changed 1 of the same blocks" in banner.text
    assert status(p) == "conflict"
    # Autosave stays paused while the banner shows: the interface's own 600 ms
    # save delay passes more than twice over, and nothing is stored. The
    # interface takes no clock from outside, so this window is watched.
    time.sleep(1.5)
    assert stored(p, page) == [texts[other], "beta"]
    label = {"mine": "Keep my edits", "saved": "Use saved edits for conflicts"}[choice]
    button = banner.find_element(By.CSS_SELECTOR, f'[data-conflict-choice="{choice}"]')
    assert button.text == label
    button.click()
    want = [texts[handle] if choice == "mine" else texts[other], "beta"]
    assert wait_for(lambda: stored(p, page) == want and status(p) == "saved", timeout=DEADLINE), stored(p, page)
    assert not p.driver.find_elements(By.CSS_SELECTOR, "[data-conflict-banner]")
    p.driver.switch_to.window(other)
    assert wait_for(lambda: field(p, ids[0]).get_property("textContent") == want[0])


def test_typed_text_survives_a_crash_and_is_saved_at_the_next_start(tmp_path, request):
    p = start_program(tmp_path)
    try:
        dismiss_notice(p)
        ws, page, ids = seed_page(p, ["before the crash"])
        open_route(p, ws, page)
        box = field(p, ids[0])
        # Another program holds the database's write lock, so the save cannot land.
        holder = sqlite3.connect(database(p), timeout=1, isolation_level=None)
        holder.execute("BEGIN IMMEDIATE")
        box.send_keys(Keys.END, " and the words typed after")
        key = f"quorvane:unsaved-blocks:{page}:main"
        # The draft follows the typing key by key: wait for the whole text, not the first draft.
        typed = "the words typed after"
        assert wait_for(lambda: typed in (p.driver.execute_script(
            "return localStorage.getItem(arguments[0])", key) or ""))
        # The web view writes local storage to disk on its own schedule.
        assert wait_for(lambda: draft_on_disk(tmp_path, key, typed))
        os.kill(program_pid(p), signal.SIGKILL)
        holder.rollback()
        holder.close()
    finally:
        keep_screenshot(request, p)
        stop_program(p)
    assert stored_offline(tmp_path, page) == ["before the crash"]

    p = start_program(tmp_path)
    try:
        dismiss_notice(p)
        open_route(p, ws, page)
        assert wait_for(lambda: stored(p, page) == ["before the crash and the words typed after"], timeout=DEADLINE), \
            stored(p, page)
        assert wait_for(lambda: field(p, ids[0]).get_property("textContent") == "before the crash and the words typed after")
        assert wait_for(lambda: p.driver.execute_script("return localStorage.getItem(arguments[0])", key) is None)
    finally:
        keep_screenshot(request, p)
        stop_program(p)


def draft_on_disk(tmp_path, key, text):
    """Whether the web view's local storage on disk holds `key` with `text` in its value."""
    folder = tmp_path / "data" / "app.quorvane.desktop" / "webview" / "data" / "localstorage"
    for path in folder.glob("*.localstorage"):
        try:
            with sqlite3.connect(f"file:{path}?mode=ro", uri=True) as db:
                row = db.execute("SELECT value FROM ItemTable WHERE key = ?", (key,)).fetchone()
                if row and row[0] is not None:
                    value = row[0]
                    if isinstance(value, bytes):
                        # Values are kept as UTF-16 code units.
                        value = value.decode("utf-16-le", errors="ignore")
                    if text in value:
                        return True
        except sqlite3.Error:
            pass  # not written yet
    return False


def stored_offline(tmp_path, page):
    path = tmp_path / "data" / "app.quorvane.desktop" / "quorvane.db"
    with sqlite3.connect(f"file:{path}?mode=ro", uri=True) as db:
        return [r[0] for r in db.execute("SELECT content FROM blocks WHERE page_id = ? ORDER BY sort_order", (page,))]


def test_closing_with_an_unresolved_conflict_is_refused(shell):
    p = shell
    need(p, "register_close_handler")
    ws, page, ids = seed_page(p, ["contested", "calm"])
    main, side = two_windows(p, ws, page, ids[0])
    race_same_block(p, main, side, ids[0], ["main's take", "the page window's take"])
    listen_in(p, "main", "quorvane://close-cancelled")
    request_close(p)
    stderr = p.folder / "stderr.txt"

    def dialog():
        for line in stderr.read_text().splitlines() if stderr.exists() else []:
            if line.startswith('{"dialog"') and "Unable to save" in line:
                return json.loads(line)["dialog"]
        return None

    shown = wait_for(dialog, timeout=DEADLINE)
    assert shown and shown["text"] == ("Cannot close until saving finishes: "
                                       "Save or resolve the unsaved page edits before closing.")
    assert wait_for(lambda: any(e == "quorvane://close-cancelled" for e, _ in received(p, "main")))
    assert p.invoke("harness_echo", {"still": "here"}) == {"ok": {"still": "here"}}
    assert not (p.folder / "exit.txt").exists()
    # The window is usable again and the draft is still there.
    handle = banner_window(p, [main, side])
    assert handle
    p.driver.switch_to.window(handle)
    assert wait_for(lambda: p.driver.execute_script("return !document.body.hasAttribute('inert')"))
    label = "main" if handle == main else "page-" + page
    assert p.driver.execute_script("return localStorage.getItem(arguments[0])",
                                   f"quorvane:unsaved-blocks:{page}:{label}")


def test_a_save_after_drawing_merges_without_a_word(shell):
    """Ink raises the page's revision without touching its blocks: the text
    save that follows meets a conflict, merges and saves with no banner."""
    p = shell
    ws, page, ids = seed_page(p, ["drawn over", "typed in"])
    open_route(p, ws, page)
    box = field(p, ids[1])
    with sqlite3.connect(database(p)) as db:
        db.execute("UPDATE pages SET revision = revision + 1 WHERE id = ?", (page,))
    box.send_keys(Keys.END, " after the drawing")
    assert wait_for(lambda: stored(p, page) == ["drawn over", "typed in after the drawing"], timeout=DEADLINE), stored(p, page)
    assert wait_for(lambda: status(p) == "saved")
    assert not p.driver.find_elements(By.CSS_SELECTOR, "[data-conflict-banner]")
    assert not p.driver.find_elements(By.CSS_SELECTOR, "[data-sonner-toast]")
