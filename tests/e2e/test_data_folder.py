"""The data-folder chooser of the real program, answered by keyboard, and
the move through the card's "Change…" with the restart it ends in."""
import json
import os
import signal
import sqlite3
import subprocess
import time

from selenium.common.exceptions import WebDriverException
from selenium.webdriver.common.by import By

from conftest import DEADLINE, _instance_pid, keep_screenshot, start_program, wait_instance_gone
from test_foundation import wait_for
from test_main_window import add_page, dismiss_notice, work_space

TITLE = "Choose where to keep your data"


def find_window(title, timeout=DEADLINE):
    end = time.time() + timeout
    while time.time() < end:
        ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"],
                             capture_output=True, text=True).stdout.split()
        if ids:
            return ids[-1]
        time.sleep(0.2)  # a polling step
    raise AssertionError("no chooser titled " + title)


def test_choose_data_folder_from_the_page(program, tmp_path):
    p = program
    target = tmp_path / "target"
    target.mkdir()
    p.driver.execute_script("""
      window.__choice = undefined;
      window.__QUORVANE__.invoke('choose_data_folder', {useDefault: false})
        .then(v => { window.__choice = {ok: v}; }, e => { window.__choice = {err: e}; });
    """)
    chooser = find_window(TITLE)
    # The display has no window manager: the focus is given directly, and
    # keys sent once the X server has moved it reach the chooser in order.
    subprocess.run(["xdotool", "windowfocus", "--sync", chooser], check=True)
    subprocess.run(["xdotool", "key", "ctrl+l"], check=True)
    subprocess.run(["xdotool", "type", "--delay", "20", str(target) + "/"], check=True)
    subprocess.run(["xdotool", "key", "Return"], check=True)
    end = time.time() + DEADLINE
    choice = None
    while time.time() < end:
        choice = p.driver.execute_script("return window.__choice === undefined ? null : window.__choice")
        if choice is not None:
            break
        # A chooser still open after the path was typed takes another Return to select it.
        if subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^" + TITLE + "$"],
                          capture_output=True, text=True).stdout.split():
            subprocess.run(["xdotool", "key", "Return"], check=False)
        time.sleep(0.5)  # a polling step; one Return is handled before the next
    assert choice == {"ok": {"path": str(target / "Quorvane"), "action": "move", "cloud": None}}


def _page_titles(db):
    with sqlite3.connect(db) as conn:
        return sorted(r[0] for r in conn.execute("SELECT title FROM pages WHERE deleted_at IS NULL"))


def test_change_moves_the_data_and_restarts_on_the_chosen_folder(tmp_path, request):
    target = tmp_path / "target"
    target.mkdir()
    dialogs = tmp_path / "dialogs.txt"
    dialogs.write_text(json.dumps({"paths": [str(target)]}) + "\n")
    p = start_program(tmp_path, {"QUORVANE_TEST_DIALOGS": str(dialogs)})
    old_pid = None
    try:
        dismiss_notice(p)
        ws = work_space(p)["id"]
        for title in ("Moved one", "Moved two"):
            add_page(p, ws, title)
        old_db = tmp_path / "data" / "app.quorvane.desktop" / "quorvane.db"
        before = _page_titles(old_db)
        assert "Moved one" in before and "Moved two" in before, before
        old_pid = _instance_pid()
        p.driver.execute_script("window.__quorvaneTest.showDataFolderCard()")
        wait_for(lambda: p.driver.find_elements(By.CSS_SELECTOR, "[data-data-folder-change]"))[0].click()
        confirm = wait_for(lambda: [b for b in p.driver.find_elements(By.CSS_SELECTOR, "[data-feedback=confirm] button")
                                    if b.text.strip() == "Move and restart"])
        assert confirm, "no move confirmation"
        body = p.driver.find_element(By.CSS_SELECTOR, "[data-feedback=confirm]").text
        assert str(target / "Quorvane") in body, body
        try:
            confirm[0].click()
        except WebDriverException:
            pass  # the click starts the move and the restart: the window may go before the click's answer
        seen = set()

        def overlay_then_gone():
            try:
                shown = p.driver.execute_script(
                    "const o = document.querySelector('[data-close-guard=closing]'); return o && o.textContent")
            except Exception:
                return True  # the window has closed
            if shown:
                seen.add(shown)
            return False
        wait_for(overlay_then_gone, timeout=DEADLINE, step=0.02)
        # A small folder can move between two samples, so the overlay may not be
        # caught; when it is, it shows the move (its texts have their own tests).
        assert not seen or any(text.startswith(("Moving your data… ", "Saving before closing…")) for text in seen), seen
    finally:
        keep_screenshot(request, p)
        try:
            p.driver.quit()
        except Exception:
            pass  # the program has restarted away from the driver
        p.driver.qv_service.stop()
    moved = target / "Quorvane" / "quorvane.db"
    # The restarted instance owns the bus name once it runs on the new folder;
    # it deletes the old copy after opening the new one.
    new_pid = wait_for(lambda: (lambda pid: pid if pid and pid != old_pid else None)(_instance_pid()), timeout=DEADLINE)
    assert new_pid, "no restarted instance"
    assert wait_for(lambda: moved.exists() and not old_db.exists(), timeout=DEADLINE), list(target.rglob("*"))
    os.kill(new_pid, signal.SIGTERM)
    wait_instance_gone()
    assert _page_titles(moved) == before
