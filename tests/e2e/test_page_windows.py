"""Page windows: opened once per page, placed beside main, listed to every
window, closed through the orderly close; and the main window's size memory."""
import os
import sqlite3
import subprocess
import time

import pytest

from test_windows import listen_in, received
from conftest import DEADLINE


def database(p):
    return p.folder / "data" / "app.quorvane.desktop" / "quorvane.db"


def seed_pages(p):
    with sqlite3.connect(database(p)) as db:
        workspace = db.execute("SELECT id FROM workspaces ORDER BY id LIMIT 1").fetchone()[0]
        db.executemany(
            "INSERT INTO pages (id, workspace_id, title, created_at, updated_at) VALUES (?, ?, ?, 1, 1)",
            [("a", workspace, "Page A"), ("b", workspace, "")])


def page_window_events(p):
    return [payload for event, payload in received(p, "main") if event == "quorvane://page-windows"]


def wait_events(p, count, timeout=DEADLINE):
    end = time.time() + timeout
    while time.time() < end:
        try:
            got = page_window_events(p)
        except Exception:  # a window closed while the driver looked at it
            got = []
        if len(got) >= count:
            return got
        time.sleep(0.2)  # a polling step
    return page_window_events(p)


def wait_until_received(p, event):
    end = time.time() + DEADLINE
    while time.time() < end:
        if event in received(p, "main"):
            return True
        time.sleep(0.1)  # a polling step
    return False


def window_geometry(title):
    ids = subprocess.run(["xdotool", "search", "--name", "^" + title + "$"], capture_output=True, text=True).stdout.split()
    assert ids, "no X window titled " + title
    info = subprocess.run(["xwininfo", "-id", ids[-1]], capture_output=True, text=True).stdout
    values = {}
    for line in info.splitlines():
        line = line.strip()
        for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
            if line.startswith(key + ":"):
                values[key] = int(line.split(":")[1])
    return values


def test_page_windows_open_once_list_and_close(program):
    p = program
    seed_pages(p)
    listen_in(p, "main", "quorvane://page-windows")
    listen_in(p, "main", "quorvane://pages-changed")
    main_at = p.driver.execute_script("return [window.screenX, window.screenY]")
    assert p.invoke("open_page_window", {"pageId": "b"}) == {"ok": None}
    assert wait_events(p, 1) == [["b"]]
    p.switch_to_label("main")
    assert p.invoke("open_page_window", {"pageId": "a"}) == {"ok": None}
    assert wait_events(p, 2) == [["b"], ["a", "b"]]
    p.switch_to_label("main")
    assert p.invoke("open_page_window", {"pageId": "b"}) == {"ok": None}
    assert p.invoke("list_page_windows") == {"ok": ["a", "b"]}
    # Events reach a window in the order they were sent: once this one is in,
    # a list sent for the second opening of b would be too.
    assert p.invoke("plugin:event|emit", {"event": "quorvane://pages-changed", "payload": "marker"}) == {"ok": None}
    assert wait_until_received(p, ["quorvane://pages-changed", "marker"])
    assert page_window_events(p) == [["b"], ["a", "b"]]

    # An empty title is shown as "Untitled"; the size and place of the data model.
    geometry = window_geometry("Untitled")
    assert (geometry["Width"], geometry["Height"]) == (1000, 800)
    p.switch_to_label("page-b")
    assert p.driver.execute_script("return [window.innerWidth, window.innerHeight]") == [1000, 800]
    at = p.driver.execute_script("return [window.screenX, window.screenY]")
    assert at == [main_at[0] + 48, main_at[1] + 48]

    # The window is gone before its answer can come back: fire and forget.
    p.driver.execute_script("window.__QUORVANE__.invoke('plugin:window|close'); return true")
    assert wait_events(p, 3) == [["b"], ["a", "b"], ["a"]]
    p.switch_to_label("main")
    assert p.invoke("list_page_windows") == {"ok": ["a"]}
    for bad in ("a b", "a/b", "../x", "é"):
        assert p.invoke("open_page_window", {"pageId": bad}) == {
            "err": {"code": "invalid", "message": "invalid page id: " + bad}}


def program_pid(p):
    """The program that this test's driver started (a child of the driver)."""
    driver_pid = p.driver.qv_service.process.pid
    for task in os.listdir(f"/proc/{driver_pid}/task"):
        for child in open(f"/proc/{driver_pid}/task/{task}/children").read().split():
            if os.path.basename(os.readlink(f"/proc/{child}/exe")) == "quorvane":
                return int(child)
    raise AssertionError("the program is not running")


def saver_passes(p):
    """The size saver's finished passes, as its DEBUG lines in the log count them."""
    log = p.folder / "data" / "app.quorvane.desktop" / "logs" / "quorvane.log"
    return log.read_text().count("window size saver: pass done") if log.exists() else 0


def window_size(window):
    shown = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True).stdout
    values = dict(line.strip().split(": ", 1) for line in shown.splitlines() if line.strip().startswith(("Width", "Height")))
    return values.get("Width", "?") + "x" + values.get("Height", "?")


def stored_size(p):
    with sqlite3.connect(database(p)) as db:
        row = db.execute("SELECT value FROM settings WHERE key = 'window.size' AND workspace_id IS NULL").fetchone()
    return row[0] if row else None


@pytest.fixture
def logging_program(tmp_path, request):
    from conftest import keep_screenshot, start_program, stop_program

    p = start_program(tmp_path, {"QUORVANE_LOG": "backend=debug"})
    yield p
    keep_screenshot(request, p)
    stop_program(p)


def test_a_burst_of_resizes_is_remembered_as_its_last_size(logging_program):
    p = logging_program
    ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(program_pid(p)), "--name", "^Quorvane$"],
                         capture_output=True, text=True).stdout.split()
    assert ids
    # The size of the window's first showing is written before the burst.
    first = window_size(ids[0])
    end = time.time() + DEADLINE
    while stored_size(p) != first and time.time() < end:
        time.sleep(0.05)  # a polling step
    assert stored_size(p) == first
    passes_before = saver_passes(p)
    with sqlite3.connect(database(p)) as db:
        db.executescript("""
          CREATE TABLE size_writes (value TEXT);
          CREATE TRIGGER size_inserted AFTER INSERT ON settings WHEN NEW.key = 'window.size'
            BEGIN INSERT INTO size_writes VALUES (NEW.value); END;
          CREATE TRIGGER size_updated AFTER UPDATE ON settings WHEN NEW.key = 'window.size'
            BEGIN INSERT INTO size_writes VALUES (NEW.value); END;
        """)
    sizes = [(900 + 20 * i, 600 + 15 * i) for i in range(9)] + [(1111, 777)]
    # One xdotool run sends the whole burst at once.
    burst = []
    for width, height in sizes:
        burst += ["windowsize", ids[0], str(width), str(height)]
    subprocess.run(["xdotool", *burst], check=True)
    # The server may read the burst after xwininfo asks: wait for its last size.
    end = time.time() + DEADLINE
    while window_size(ids[0]) != "1111x777" and time.time() < end:
        time.sleep(0.05)  # a polling step
    assert window_size(ids[0]) == "1111x777", "the window did not take the burst's last size"
    # Written about 400 ms after the burst.
    end = time.time() + DEADLINE
    while time.time() < end and stored_size(p) != "1111x777":
        time.sleep(0.05)  # a polling step
    assert stored_size(p) == "1111x777"
    # Every pass that wrote has finished: no write is still on its way.
    def writes():
        with sqlite3.connect(database(p)) as db:
            return [row[0] for row in db.execute("SELECT value FROM size_writes")]
    end = time.time() + DEADLINE
    while saver_passes(p) - passes_before < len(writes()) and time.time() < end:
        time.sleep(0.05)  # a polling step
    writes = writes()
    assert 1 <= len(writes) <= 2 and writes[-1] == "1111x777"


def test_a_page_window_hides_its_title_bar_in_full_screen(program):
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys

    from test_foundation import wait_for
    from test_main_window import press

    p = program
    seed_pages(p)
    assert p.invoke("open_page_window", {"pageId": "a"}) == {"ok": None}
    p.switch_to_label("page-a")
    title_bar = lambda: p.driver.find_elements(By.CSS_SELECTOR, "[data-page-window-view] [data-titlebar]")  # noqa: E731
    assert wait_for(title_bar)
    assert wait_for(lambda: "Page A" in title_bar()[0].get_attribute("textContent"))
    p.driver.find_element(By.CSS_SELECTOR, "[data-page-window-view]").click()
    press(p, Keys.F11)
    assert wait_for(lambda: not title_bar())
    press(p, Keys.ESCAPE)
    assert wait_for(title_bar)
