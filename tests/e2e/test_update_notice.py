"""The update window's first phase and the main window's offer of an
update found at launch, against the loopback update server; the data-folder
warnings of another computer and of a conflicting copy."""
import json
import subprocess
import time

from selenium.webdriver.common.by import By

from conftest import DEADLINE, keep_screenshot, start_program, stop_program, wait_mounted_root
from test_foundation import wait_for
from test_main_window import dismiss_notice
from test_updates import seed_endpoint, server  # noqa: F401  (the fixture)


def download_from_the_card(program, tmp_path):
    """The card offers 9.9.9, and its Download opens an https address."""
    card = wait_for(lambda: program.driver.find_elements(By.CSS_SELECTOR, "[data-update-notice]"), timeout=60)
    assert card and "Quorvane 9.9.9 is available" in card[0].text, card and card[0].text
    program.driver.save_screenshot(str(tmp_path / "update-card.png"))
    before = len(program.opened_addresses())
    program.driver.find_element(By.CSS_SELECTOR, "[data-update-action]").click()
    opened = program.wait_opened(before + 1)
    assert opened[before:] and opened[before].startswith("https://"), opened


def test_the_card_offers_the_download_of_an_update_found_at_launch(tmp_path, server, request):  # noqa: F811
    root, url = server
    (root / "update.json").write_text(json.dumps({"version": "9.9.9", "platforms": {"linux-x86_64": {"url": url + "/pkg.tar.gz", "signature": "unused"}}}))
    seed_endpoint(tmp_path, url + "/update.json")
    program = start_program(tmp_path, {"no_proxy": "127.0.0.1,localhost"})
    try:
        dismiss_notice(program)
        download_from_the_card(program, tmp_path)
    finally:
        keep_screenshot(request, program)
        stop_program(program)


def test_the_update_window_reads_checking_until_the_manifest_answers(tmp_path, server, request):  # noqa: F811
    root, url = server
    (root / "update.json").write_text(json.dumps({"version": "9.9.9", "platforms": {"linux-x86_64": {"url": url + "/pkg.tar.gz", "signature": "unused"}}}))
    (root / "update.json.mode").write_text("held")
    seed_endpoint(tmp_path, url + "/update.json")
    program = start_program(tmp_path, {"no_proxy": "127.0.0.1,localhost",
                                       "QUORVANE_TEST_UPDATE_DEADLINE_SECONDS": str(DEADLINE)}, wait_mounted=False)
    try:
        # Held until read, with a deadline longer than a slow start: the
        # launch check stays in its first phase, before the main window shows.
        program.switch_to_label("update")
        shown = wait_for(lambda: program.driver.execute_script(
            "const s = document.getElementById('status'), d = document.getElementById('detail');"
            "return s && s.textContent === 'Checking for updates…' &&"
            " [s.textContent, d.textContent, document.body.dataset.phase]"))
        assert shown == ["Checking for updates…", "Opening the app if no update is available.", "checking"], shown
        # The driver cannot capture this undecorated window: the screen is taken.
        subprocess.run(["import", "-window", "root", str(tmp_path / "update-checking.png")], check=False)
        (root / "update.json.release").write_text("")
        program.switch_to_label("main")
        wait_mounted_root(program)
        dismiss_notice(program)
        download_from_the_card(program, tmp_path)
    finally:
        keep_screenshot(request, program)
        stop_program(program)


def test_the_update_window_shows_a_pushed_download(windows_program, tmp_path):
    p = windows_program
    p.switch_to_label("update")
    p.driver.execute_script(
        "window.__quorvaneUpdateProgress = {phase: 'downloading', version: '9.9.9', downloadedBytes: 5242880, totalBytes: 10485760};"
        "window.dispatchEvent(new CustomEvent('quorvane:update-progress', {detail: window.__quorvaneUpdateProgress}));")
    shown = p.driver.execute_script(
        "return [document.getElementById('status').textContent, document.getElementById('detail').textContent,"
        " document.getElementById('bar').getAttribute('aria-valuenow'), document.body.dataset.phase]")
    assert shown == ["Downloading Quorvane 9.9.9…", "5.0 MB / 10.0 MB · 50%", "50", "downloading"]
    p.driver.save_screenshot(str(tmp_path / "update-window.png"))


def test_a_conflict_copy_is_named_and_dismissed(tmp_path, request):
    first = start_program(tmp_path)
    stop_program(first)
    folder = tmp_path / "data" / "app.quorvane.desktop"
    (folder / "Quorvane (conflicted copy).db").write_bytes(b"")
    program = start_program(tmp_path)
    try:
        dismiss_notice(program)
        notice = wait_for(lambda: program.driver.find_elements(By.CSS_SELECTOR, "[data-data-folder-notice]"), timeout=60)
        assert notice and "Quorvane (conflicted copy).db" in notice[0].text, notice and notice[0].text
        program.driver.save_screenshot(str(tmp_path / "data-folder-notice.png"))
        program.driver.find_element(By.CSS_SELECTOR, "[data-data-folder-dismiss]").click()
        assert wait_for(lambda: not program.driver.find_elements(By.CSS_SELECTOR, "[data-data-folder-notice]"))
    finally:
        keep_screenshot(request, program)
        stop_program(program)


def test_another_computer_is_named_literally(tmp_path, request):
    first = start_program(tmp_path)
    stop_program(first)
    folder = tmp_path / "data" / "app.quorvane.desktop"
    name = "<b>x</b><0>y</0>"
    # A lock renewed 30 s ago by another computer, which the user chose to open anyway.
    (folder / "quorvane.lock").write_text(json.dumps(
        {"deviceId": "other-device", "deviceName": name, "heartbeat": int(time.time() * 1000) - 30000}))
    (folder / "open-anyway").write_text("other-device")
    program = start_program(tmp_path)
    try:
        dismiss_notice(program)
        notice = wait_for(lambda: program.driver.find_elements(By.CSS_SELECTOR, "[data-data-folder-notice]"), timeout=60)
        assert notice, "no data-folder notice"
        text = notice[0].text
        assert "Also open on " + name in text, text
        assert "Quorvane is using this data folder on " + name + " at the same time." in text, text
        assert not notice[0].find_elements(By.CSS_SELECTOR, "b"), notice[0].get_attribute("innerHTML")
        program.driver.save_screenshot(str(tmp_path / "other-device-notice.png"))
    finally:
        keep_screenshot(request, program)
        stop_program(program)
