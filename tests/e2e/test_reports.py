"""Error reports from the real program to a loopback collector: an uncaught
error and a bug report sent through the page's invoke, and a console warning
in the page reaching the program log."""
import json
import sqlite3
import subprocess
import time

import pytest

from conftest import SOURCE, keep_screenshot, start_program, stop_program

KEY = "0123456789abcdef0123456789abcdef"


def wait_for(fn, timeout=20, step=0.2):
    end = time.time() + timeout
    while True:
        value = fn()
        if value or time.time() >= end:
            return value
        time.sleep(step)


@pytest.fixture
def collector(tmp_path):
    record = tmp_path / "record.jsonl"
    record.touch()
    proc = subprocess.Popen(["/usr/bin/python3", str(SOURCE / "tests" / "fakes" / "collector.py"),
                             "--record", str(record)], stdout=subprocess.PIPE, text=True)
    port = int(proc.stdout.readline())
    yield port, record
    proc.kill()
    proc.wait()


def events(record):
    out = []
    for line in record.read_text().splitlines():
        body = json.loads(line)["body"].split("\n")
        out.append(json.loads(body[2]))
    return out


@pytest.fixture
def reporting_program(tmp_path, collector, request):
    """The program with its error reports going to the collector, and the
    collector's record."""
    port, record = collector
    first = start_program(tmp_path)
    stop_program(first)
    db = tmp_path / "data" / "app.quorvane.desktop" / "quorvane.db"
    with sqlite3.connect(db) as conn:
        conn.execute("INSERT INTO settings VALUES ('dsn', NULL, 'errorReports.dsn', ?, 0)",
                     (f"http://{KEY}@127.0.0.1:{port}/42",))
    p = start_program(tmp_path, {"no_proxy": "127.0.0.1,localhost"})
    yield p, record
    keep_screenshot(request, p)
    stop_program(p)


def test_reports_reach_the_collector(tmp_path, reporting_program):
    program, record = reporting_program
    answer = program.invoke("report_frontend_error", {"error": {
        "kind": "uncaught", "name": "TypeError", "message": "e2e uncaught",
        "stack": "TypeError: e2e uncaught\n    at run (quorvane://localhost/app.js:3:4)"}})
    assert answer == {"ok": None}
    reference = program.run(
        "window.__QUORVANE__.invoke('send_bug_report', {report: {description: 'e2e bug'}})"
        ".then(ref => { document.body.dataset.reference = ref; done(ref); }, e => done({err: e}));")
    assert isinstance(reference, str) and len(reference) == 8 and int(reference, 16) >= 0, reference
    assert program.driver.execute_script("return document.body.dataset.reference") == reference

    def arrived():
        found = {e.get("message") or e.get("exception", {}).get("values", [{}])[0].get("value"): e
                 for e in events(record)}
        return found if {"e2e uncaught", "e2e bug"} <= found.keys() else None

    found = wait_for(arrived)
    assert found, events(record)
    error = found["e2e uncaught"]
    assert (error["level"], error["logger"], error["platform"]) == ("error", "frontend", "javascript")
    # A frame keeps its file's name and line, never its folders.
    frame = error["exception"]["values"][0]["stacktrace"]["frames"][0]
    assert (frame["filename"], frame["lineno"]) == ("<path>/app.js", 3), frame
    assert found["e2e bug"]["event_id"].startswith(reference)
    assert json.loads(record.read_text().splitlines()[0])["path"] == "/api/42/envelope/"

    program.driver.execute_script("console.warn('x')")
    log = tmp_path / "data" / "app.quorvane.desktop" / "logs" / "quorvane.log"
    assert wait_for(lambda: "WARN  frontend: x\n" in log.read_text()), log.read_text()[-2000:]
