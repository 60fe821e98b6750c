"""The launch-time update check of the real program against a loopback
update server: a closed port, a manifest never answered, and a slow
download shown in the update window."""
import json
import sqlite3
import subprocess
import time

import pytest

from conftest import SOURCE, keep_screenshot, start_program, stop_program


def wait_for(fn, timeout=30, step=0.1):
    end = time.time() + timeout
    while True:
        value = fn()
        if value or time.time() >= end:
            return value
        time.sleep(step)  # a polling step


def log_text(tmp_path):
    path = tmp_path / "data" / "app.quorvane.desktop" / "logs" / "quorvane.log"
    return path.read_text() if path.exists() else ""


def seed_endpoint(tmp_path, endpoint):
    first = start_program(tmp_path)
    stop_program(first)
    db = tmp_path / "data" / "app.quorvane.desktop" / "quorvane.db"
    with sqlite3.connect(db) as conn:
        conn.execute("DELETE FROM settings WHERE workspace_id IS NULL AND key = 'updates.endpoint'")
        conn.execute("INSERT INTO settings VALUES ('e2e-endpoint', NULL, 'updates.endpoint', ?, 0)", (endpoint,))
    log = tmp_path / "data" / "app.quorvane.desktop" / "logs" / "quorvane.log"
    if log.exists():
        log.unlink()


@pytest.fixture
def server(tmp_path):
    root = tmp_path / "srv"
    root.mkdir()
    proc = subprocess.Popen(["/usr/bin/python3", str(SOURCE / "tests" / "fakes" / "update_server.py"), str(root)],
                            stdout=subprocess.PIPE, text=True)
    port = int(proc.stdout.readline())
    yield root, f"http://127.0.0.1:{port}"
    proc.kill()
    proc.wait()


def test_closed_port_logs_once_and_closes_the_window(tmp_path, request):
    seed_endpoint(tmp_path, "http://127.0.0.1:9/update.json")
    program = start_program(tmp_path, {"no_proxy": "127.0.0.1,localhost"})
    try:
        assert wait_for(lambda: "update check failed: " in log_text(tmp_path))
        assert wait_for(lambda: len(program.driver.window_handles) == 1)
        assert log_text(tmp_path).count("update check failed: ") == 1
    finally:
        keep_screenshot(request, program)
        stop_program(program)


def test_unanswered_manifest_hits_the_deadline(tmp_path, server, request):
    root, url = server
    (root / "update.json").write_text("{}")
    (root / "update.json.mode").write_text("hang")
    seed_endpoint(tmp_path, url + "/update.json")
    started = time.time()
    program = start_program(tmp_path, {"no_proxy": "127.0.0.1,localhost"})
    try:
        assert wait_for(lambda: "update check failed: deadline has elapsed" in log_text(tmp_path))
        assert time.time() - started < 6 + 30  # the program's start is not the check's
    finally:
        keep_screenshot(request, program)
        stop_program(program)


def test_slow_download_shows_progress(tmp_path, server, request):
    root, url = server
    package = root / "bin"
    package.write_text("#!/bin/sh\necho 9.9.9\n# " + "x" * 400000 + "\n")
    package.chmod(0o755)
    # Signed with another key: the download is shown, then refused, so the
    # program goes on rather than restarting under the driver.
    subprocess.run(["minisign", "-G", "-W", "-p", str(root / "o.pub"), "-s", str(root / "o.key")],
                   check=True, capture_output=True)
    subprocess.run(["minisign", "-S", "-s", str(root / "o.key"), "-m", str(package), "-x", str(package) + ".minisig"],
                   check=True, capture_output=True)
    (root / "bin.mode").write_text("crawl")
    signature = (root / "bin.minisig").read_text()
    (root / "update.json").write_text(json.dumps({
        "version": "9.9.9",
        "platforms": {"linux-x86_64-binary": {"url": url + "/bin", "signature": signature}}}))
    seed_endpoint(tmp_path, url + "/update.json")
    program = start_program(tmp_path, {"no_proxy": "127.0.0.1,localhost"})
    try:
        program.switch_to_label("update")
        seen = []

        def progressed():
            state = program.driver.execute_script("return window.__quorvaneUpdateProgress || null")
            if state and state.get("phase") == "downloading" and state.get("downloadedBytes", 0) > 0:
                seen.append(state["downloadedBytes"])
                assert state["totalBytes"] == package.stat().st_size
            return len(set(seen)) >= 2
        assert wait_for(progressed, step=0.05)
        assert seen == sorted(seen)
        assert wait_for(lambda: "update check failed: the signature was made with another key" in log_text(tmp_path))
    finally:
        keep_screenshot(request, program)
        stop_program(program)
