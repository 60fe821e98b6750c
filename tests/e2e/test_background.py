"""Background mode under a panel's tray watcher, with the real program:
closing the main window leaves the process running without windows, the
tray's "Open" builds the window again and its "Quit" closes in order; a
reminder's notification clicked meanwhile brings the window back."""
import os
import re
import sqlite3
import subprocess
import time

import pytest

from conftest import BUILD, DEADLINE, SOURCE, start_program, stop_program, wait_instance_gone
from test_settings import notify_calls, start_notification_daemon


@pytest.fixture
def watcher(tmp_path):
    record = tmp_path / "sni"
    proc = subprocess.Popen(["/usr/bin/python3", str(SOURCE / "tests" / "fakes" / "sni_watcher.py")],
                            env={**os.environ, "SNI_RECORD": str(record)}, stdout=subprocess.PIPE, text=True)
    assert proc.stdout.readline().strip() == "ready"
    yield record
    proc.kill()
    proc.wait()


def wait_until(check, timeout=DEADLINE):
    end = time.time() + timeout
    while time.time() < end:
        if check():
            return True
        time.sleep(0.1)  # a polling step
    return False


def gdbus(dest, path, method, *args):
    out = subprocess.run(["gdbus", "call", "--session", "-d", dest, "-o", path, "-m", method, "--", *args],
                         capture_output=True, text=True, timeout=DEADLINE)
    assert out.returncode == 0, out.stderr
    return out.stdout


def tray_menu(record):
    """The sender and menu path of the registered item, and its item ids by label."""
    assert wait_until(lambda: record.exists() and record.read_text().strip())
    sender, item = record.read_text().split()[:2]
    menu = re.search(r"'(/[^']*)'", gdbus(sender, item, "org.freedesktop.DBus.Properties.Get",
                                           "org.kde.StatusNotifierItem", "Menu")).group(1)
    layout = gdbus(sender, menu, "com.canonical.dbusmenu.GetLayout", "0", "-1", "['label']")
    ids = {label: int(i) for i, label in re.findall(r"\((\d+), \{'label': <'([^']*)'>", layout)}
    return sender, menu, ids


def click(sender, menu, item):
    gdbus(sender, menu, "com.canonical.dbusmenu.Event", str(item), "clicked", '<"">', "0")


def windows_of(pid):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", "Quorvane"],
                         capture_output=True, text=True)
    return out.stdout.split()


def start_plain(tmp_path, extra_env=None):
    """The real program as a user starts it: no automation, no driver, whose
    session would end with the last window. Its DEBUG lines tell how far it is."""
    env = dict(os.environ, QUORVANE_LOG="backend=debug", **(extra_env or {}))
    for key in ("home", "data", "config", "cache"):
        (tmp_path / key).mkdir(parents=True, exist_ok=True)
    env.update({"HOME": str(tmp_path / "home"), "XDG_DATA_HOME": str(tmp_path / "data"),
                "XDG_CONFIG_HOME": str(tmp_path / "config"), "XDG_CACHE_HOME": str(tmp_path / "cache")})
    log = open(tmp_path / "program.err", "w")
    return subprocess.Popen([str(BUILD / "quorvane")], env=env, stdin=subprocess.DEVNULL,
                            stdout=log, stderr=subprocess.STDOUT)


def db_setting(tmp_path, key):
    db = tmp_path / "data" / "app.quorvane.desktop" / "quorvane.db"
    with sqlite3.connect(db) as conn:
        row = conn.execute("SELECT value FROM settings WHERE key = ? AND workspace_id IS NULL", (key,)).fetchone()
    return row[0] if row else None


def test_closing_main_keeps_running_behind_the_tray(tmp_path, watcher):
    wait_instance_gone()
    program = start_plain(tmp_path)
    try:
        pid = program.pid
        assert wait_until(lambda: windows_of(pid), 30), "no main window"
        sender, menu, ids = tray_menu(watcher)
        assert set(ids) >= {"Open", "Quit"}
        err = tmp_path / "program.err"
        assert wait_until(lambda: "close handler registered for main" in err.read_text()), "no close handler"

        subprocess.run(["/usr/bin/python3", str(SOURCE / "tests" / "fakes" / "wm_close.py"), windows_of(pid)[0]],
                       check=True)
        assert wait_until(lambda: not windows_of(pid)), "the main window stayed"
        # The windows went to the background: "Open" below finds the process.
        assert program.poll() is None, "closing the main window quit"
        assert db_setting(tmp_path, "__task_catalog_clean_exit") == "false"
        assert db_setting(tmp_path, "window.size") is not None

        click(sender, menu, ids["Open"])
        assert wait_until(lambda: windows_of(pid)), "Open built no window"

        click(sender, menu, ids["Quit"])
        assert program.wait(timeout=DEADLINE) == 0
        assert db_setting(tmp_path, "__task_catalog_clean_exit") == "true"
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()


def test_app_info_tells_whether_there_is_a_tray(tmp_path, watcher):
    p = start_program(tmp_path)
    try:
        assert p.invoke("app_info")["ok"]["systemTray"] is True
    finally:
        stop_program(p)
    hidden = start_program(tmp_path / "no-library", {"QUORVANE_TEST_TRAY_LIBRARIES": "libnot-installed-here.so.1"})
    try:
        assert hidden.invoke("app_info")["ok"]["systemTray"] is False
    finally:
        stop_program(hidden)


@pytest.fixture
def notification_daemon(tmp_path):
    log = tmp_path / "notify.log"
    daemon = start_notification_daemon(log)
    yield log
    daemon.terminate()
    daemon.wait(DEADLINE)


def quit_from_tray(program, watcher):
    sender, menu, ids = tray_menu(watcher)
    click(sender, menu, ids["Quit"])
    assert program.wait(timeout=DEADLINE) == 0
    # The next program's item is recorded afresh.
    watcher.unlink()


def test_the_quit_click_is_answered_when_the_bus_writes_late(tmp_path, watcher):
    """The bus's own thread writes the click's reply, here late: the process
    still sends it before it ends, so the click gets its answer."""
    wait_instance_gone()
    program = start_plain(tmp_path, {"LD_PRELOAD": str(BUILD / "qv-late-menu-reply.so")})
    try:
        assert wait_until(lambda: windows_of(program.pid), 30), "no main window"
        quit_from_tray(program, watcher)
        assert db_setting(tmp_path, "__task_catalog_clean_exit") == "true"
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()


def test_a_clicked_reminder_brings_the_window_back(tmp_path, watcher, notification_daemon):
    wait_instance_gone()
    err = tmp_path / "program.err"
    first = start_plain(tmp_path)
    try:
        assert wait_until(lambda: "reminder pass done" in err.read_text()), "no first pass"
        quit_from_tray(first, watcher)
    finally:
        if first.poll() is None:
            first.kill()
            first.wait()

    # A task reminder due by the next start, seeded as the planner stores it.
    db = tmp_path / "data" / "app.quorvane.desktop" / "quorvane.db"
    now = int(time.time() * 1000)
    with sqlite3.connect(db) as conn:
        workspace = conn.execute("SELECT id FROM workspaces ORDER BY id").fetchone()[0]
        conn.execute("INSERT INTO study_assignments (id, workspace_id, title, created_at, updated_at) "
                     "VALUES ('t1', ?, 'Hand in the essay', 0, 0)", (workspace,))
        conn.execute("INSERT INTO study_reminders (id, assignment_id, remind_at, created_at) VALUES ('r1', 't1', ?, 0)",
                     (now - 30_000,))
    wait_instance_gone()
    program = start_plain(tmp_path)
    try:
        pid = program.pid
        assert wait_until(lambda: windows_of(pid), 30), "no main window"
        assert wait_until(lambda: notify_calls(notification_daemon)), "no notification"
        assert '"Hand in the essay"' in notify_calls(notification_daemon)[0]
        assert wait_until(lambda: "close handler registered for main" in err.read_text()), "no close handler"
        subprocess.run(["/usr/bin/python3", str(SOURCE / "tests" / "fakes" / "wm_close.py"), windows_of(pid)[0]],
                       check=True)
        assert wait_until(lambda: not windows_of(pid)), "the main window stayed"
        assert program.poll() is None, "closing the main window quit"

        gdbus("org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.DBus.Mock.EmitSignal",
              "org.freedesktop.Notifications", "ActionInvoked", "us", "[<uint32 1>, <'default'>]")
        assert wait_until(lambda: windows_of(pid)), "the click brought no window back"
        assert "reminder notification clicked: Item { workspace_id: " in err.read_text()
        quit_from_tray(program, watcher)
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()
