"""The settings dialog as a user opens it from the sidebar: the language
switches at once, the login switch writes and removes the autostart entry,
and the test notification reaches the session's notification daemon."""
import os
import sqlite3
import subprocess

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select

from conftest import DEADLINE, _bus_ask, keep_screenshot, start_program, stop_program
from test_foundation import wait_for
from test_main_window import dismiss_notice

NOTIFICATIONS = "org.freedesktop.Notifications"


def stored_setting(p, key):
    path = p.folder / "data" / "app.quorvane.desktop" / "quorvane.db"
    con = sqlite3.connect(f"file:{path}?mode=ro", uri=True, timeout=DEADLINE)
    try:
        row = con.execute("SELECT value FROM settings WHERE workspace_id IS NULL AND key = ?", (key,)).fetchone()
        return row[0] if row else None
    finally:
        con.close()


def control(p, key):
    return p.driver.find_element(By.CSS_SELECTOR, f'[data-setting="{key}"]')


def press(p, element):
    p.driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", element)
    element.click()


def dialog_title(p):
    return p.driver.execute_script("const t = document.querySelector('[data-settings-dialog] h2'); return t && t.textContent")


def notices(p):
    return p.driver.execute_script("return [...document.querySelectorAll('[data-sonner-toast]')].map(n => n.textContent)")


def start_notification_daemon(log):
    """python3-dbusmock's daemon on this worker's bus, once it owns its name."""
    daemon = subprocess.Popen(["/usr/bin/python3", "-m", "dbusmock", "--template", "notification_daemon", "-l", str(log)],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=dict(os.environ))
    if not wait_for(lambda: _bus_ask("NameHasOwner", "(b)", NOTIFICATIONS) or daemon.poll() is not None):
        daemon.kill()
        raise AssertionError("the notification daemon did not claim its name")
    assert daemon.poll() is None, "the notification daemon ended at start"
    return daemon


def notify_calls(log):
    return [line for line in log.read_text().splitlines() if " Notify " in line] if log.exists() else []


def test_the_dialog_opened_from_the_sidebar(tmp_path, request):
    p = start_program(tmp_path)
    daemon = None
    try:
        dismiss_notice(p)
        settings = wait_for(lambda: p.driver.find_elements(
            By.XPATH, "//*[@data-sidebar-expanded]//button[normalize-space(.)='Settings']"))
        assert settings, "no Settings entry in the sidebar"
        settings[0].click()
        assert wait_for(lambda: dialog_title(p) == "Settings")

        # The language switches the dialog at once and is stored.
        Select(wait_for(lambda: control(p, "language"))).select_by_visible_text("Français")
        assert wait_for(lambda: dialog_title(p) == "Réglages"), dialog_title(p)
        assert wait_for(lambda: stored_setting(p, "language") == "fr")

        # The login switch writes the autostart entry, and takes it away again.
        entry = tmp_path / "home" / ".config" / "autostart" / "Quorvane.desktop"
        assert not entry.exists()
        press(p, control(p, "session.launchAtLogin"))
        assert wait_for(lambda: entry.exists()), notices(p)
        assert wait_for(lambda: stored_setting(p, "session.launchAtLogin") == "true")
        assert "[Desktop Entry]" in entry.read_text()
        press(p, control(p, "session.launchAtLogin"))
        assert wait_for(lambda: not entry.exists()), notices(p)
        assert wait_for(lambda: stored_setting(p, "session.launchAtLogin") == "false")

        # The test notification reaches the daemon once.
        log = tmp_path / "notifications.log"
        daemon = start_notification_daemon(log)
        press(p, p.driver.find_element(By.CSS_SELECTOR, "[data-settings-test-notification]"))
        outcome = wait_for(lambda: [n for n in notices(p) if "notification de test" in n.lower()])
        assert outcome, "no answer to the test notification"
        assert any("Notification de test envoyée" in n for n in outcome), outcome
        calls = wait_for(lambda: notify_calls(log))
        assert len(calls) == 1 and '"Les notifications de Quorvane fonctionnent"' in calls[0], calls
    except Exception:
        p.driver.save_screenshot(str(tmp_path / "failed.png"))
        raise
    finally:
        if daemon is not None:
            daemon.terminate()
            daemon.wait(DEADLINE)
        keep_screenshot(request, p)
        stop_program(p)
