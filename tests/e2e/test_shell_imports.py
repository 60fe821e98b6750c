"""Files dropped on the real window and picked through the dialogs become
pages; the bug report dialog sends its report to a loopback collector."""
import base64
import hashlib
import json
import os
import subprocess

import pytest
from selenium.webdriver.common.by import By

from conftest import SOURCE, keep_screenshot, start_program, stop_program
from test_foundation import wait_for
from test_main_window import add_page, db_rows, dismiss_notice, open_route, row, work_space
from test_reports import collector, events as envelope_events, reporting_program  # noqa: F401  (the fixtures)

DROP = """
  const [selector, name, type, b64] = arguments;
  const bytes = Uint8Array.from(atob(b64), c => c.charCodeAt(0));
  const target = document.querySelector(selector);
  const data = new DataTransfer();
  data.items.add(new File([bytes], name, {type}));
  for (const kind of ['dragenter', 'dragover', 'drop']) {
    target.dispatchEvent(new DragEvent(kind, {dataTransfer: data, bubbles: true, cancelable: true}));
  }
  done(true);
"""


def make_pdf(folder, name, text="x"):
    svg = folder / (name + ".svg")
    svg.write_text('<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100">'
                   f'<text x="10" y="50">{text}</text></svg>')
    pdf = folder / name
    subprocess.run(["rsvg-convert", "-f", "pdf", "-o", str(pdf), str(svg)], check=True)
    subprocess.run(["qpdf", "--check", str(pdf)], check=True, capture_output=True)
    return pdf


def drop(program, selector, name, type_, data):
    program.run(DROP, selector, name, type_, base64.b64encode(data).decode())


def shell_open(program):
    dismiss_notice(program)
    ws = work_space(program)["id"]
    open_route(program, ws)
    assert wait_for(lambda: program.driver.find_elements(By.CSS_SELECTOR, "[data-file-drop-explorer]"))
    return ws


def button_named(program, name, prefix=False):
    """The visible button whose text or label is `name` (or begins with it)."""
    def find():
        for b in program.driver.find_elements(By.CSS_SELECTOR, "button"):
            label = (b.get_attribute("textContent") or "").strip() or b.get_attribute("aria-label") or ""
            if (label.startswith(name) if prefix else label == name) and b.is_displayed():
                return b
        return None
    found = wait_for(find)
    if not found:
        program.driver.save_screenshot(str(program.folder / "no-button.png"))
    assert found, "no button " + name
    return found


def body_text(program):
    return program.driver.execute_script("return document.body.innerText")


def test_a_pdf_dropped_on_the_tree_root_becomes_an_open_page(program, tmp_path):
    ws = shell_open(program)
    pdf = make_pdf(tmp_path, "Lecture é #1.pdf")
    data = pdf.read_bytes()
    drop(program, "[data-file-drop-explorer]", pdf.name, "application/pdf", data)
    rows = wait_for(lambda: db_rows(program, "SELECT id, parent_id, title FROM pages WHERE workspace_id = ? AND page_type = 'pdf'", ws))
    assert rows and rows[0][1] is None, rows
    page_id = rows[0][0]
    digest = hashlib.sha256(data).hexdigest()
    vault = program.folder / "data" / "app.quorvane.desktop"
    assert wait_for(lambda: [p for p in vault.rglob("*" + digest + "*") if p.read_bytes() == data])
    assert wait_for(lambda: program.driver.execute_script("return location.hash").endswith("/p/" + page_id))
    row(program, page_id)


DROP_IN_PARTS = """
  const [selector, name, b64, part] = arguments;
  const bytes = Uint8Array.from(atob(b64), c => c.charCodeAt(0));
  const parts = [];
  for (let at = 0; at < bytes.length; at += part) parts.push(bytes.slice(at, at + part));
  const target = document.querySelector(selector);
  const data = new DataTransfer();
  data.items.add(new File(parts, name, {type: 'application/pdf'}));
  for (const kind of ['dragenter', 'dragover', 'drop']) {
    target.dispatchEvent(new DragEvent(kind, {dataTransfer: data, bubbles: true, cancelable: true}));
  }
  done(true);
"""


def test_a_pdf_of_several_pieces_is_stored_byte_for_byte(program, tmp_path):
    # Larger than two of the bridge's pieces, and made of parts that fall
    # across the pieces' edges.
    ws = shell_open(program)
    padding = tmp_path / "padding.bin"
    padding.write_bytes(os.urandom(17_000_003))
    pdf = tmp_path / "Large.pdf"
    subprocess.run(["qpdf", str(make_pdf(tmp_path, "small.pdf")), "--add-attachment", str(padding), "--", str(pdf)],
                   check=True)
    data = pdf.read_bytes()
    program.run(DROP_IN_PARTS, "[data-file-drop-explorer]", pdf.name, base64.b64encode(data).decode(), 999_983)
    rows = wait_for(lambda: db_rows(program, "SELECT id FROM pages WHERE workspace_id = ? AND page_type = 'pdf'", ws))
    assert rows, "no pdf page"
    digest = hashlib.sha256(data).hexdigest()
    vault = program.folder / "data" / "app.quorvane.desktop"
    assert wait_for(lambda: [p for p in vault.rglob("*" + digest + "*") if p.read_bytes() == data])


def test_markdown_dropped_on_a_folder_row_lands_in_that_folder(program):
    ws = shell_open(program)
    folder = add_page(program, ws, "Maths", "folder")
    program.driver.execute_script("window.dispatchEvent(new CustomEvent('quorvane:pages-changed', {detail: {workspaceId: arguments[0]}}))", ws)
    row(program, folder)
    drop(program, f'[data-page-row="{folder}"]', "Notes.MD", "", "# Vectors\n\nA line.\n".encode())
    rows = wait_for(lambda: db_rows(program, "SELECT parent_id, title FROM pages WHERE workspace_id = ? AND page_type = 'markdown' AND parent_id IS NOT NULL", ws))
    assert rows == [(folder, "Vectors")], rows


@pytest.fixture
def picking_program(tmp_path, request):
    first = make_pdf(tmp_path, "one.pdf", "1")
    second = make_pdf(tmp_path, "two.pdf", "2")
    script = tmp_path / "dialogs.txt"
    script.write_text(json.dumps({"paths": [str(first), str(second)]}) + "\n")
    p = start_program(tmp_path, {"QUORVANE_TEST_DIALOGS": str(script)})
    yield p
    keep_screenshot(request, p)
    stop_program(p)


def test_two_picked_pdfs_are_imported_and_counted(picking_program):
    p = picking_program
    ws = shell_open(p)
    # The workspace home's card.
    button = button_named(p, "Import a PDF", prefix=True)
    assert wait_for(button.is_enabled)
    button.click()
    assert wait_for(lambda: "Imported 2 PDFs" in body_text(p)), body_text(p)[-500:]
    titles = sorted(t for (t,) in db_rows(p, "SELECT title FROM pages WHERE workspace_id = ? AND page_type = 'pdf'", ws))
    assert len(titles) == 2, titles


def log_text(tmp_path):
    path = tmp_path / "data" / "app.quorvane.desktop" / "logs" / "quorvane.log"
    return path.read_text() if path.exists() else ""


CRUMB = {"category": "ipc", "message": "get_page", "level": "info", "timestamp": 1765000000000}


@pytest.mark.parametrize("cmd,args", [
    ("log_frontend", {"entry": {"level": "warn", "message": "e2e form", "report": False, "breadcrumbs": [
        CRUMB, {**CRUMB, "category": "ui.click", "message": "button", "data": {"repeated": 2}}]}}),
    ("log_frontend", {"entry": {"level": "info", "message": "started in 5 ms"}}),
    ("report_hang", {"hang": {"durationMs": 1500, "breadcrumbs": [CRUMB]}}),
    ("report_timing", {"timing": {"kind": "command", "name": "get_page", "durationMs": 12}}),
    ("report_frontend_error", {"error": {"kind": "handled", "name": "Error", "message": "m", "stack": None,
                                         "action": "Could not x", "breadcrumbs": [{**CRUMB, "data": {"duration_ms": 3}}]}}),
])
def test_each_diagnostics_record_of_the_interface_is_accepted(program, cmd, args):
    assert program.invoke(cmd, args) == {"ok": None}


def test_a_bug_report_with_a_screenshot_and_logs_reaches_the_collector(reporting_program, tmp_path):
    p, record = reporting_program
    shell_open(p)
    wait_for(lambda: "frontend" in log_text(tmp_path) or "started" in log_text(tmp_path))
    button_named(p, "Report a bug").click()
    field = wait_for(lambda: p.driver.find_elements(By.CSS_SELECTOR, "[data-bug-description]"))
    field[0].send_keys("The tree forgot a page")
    assert wait_for(lambda: p.driver.find_elements(By.CSS_SELECTOR, "[data-bug-log]"))
    p.driver.find_element(By.CSS_SELECTOR, "[data-bug-screenshot]").click()
    shot = wait_for(lambda: p.driver.find_elements(By.CSS_SELECTOR, "[data-bug-screenshot-image]")
                    or ("could not be captured" in body_text(p) and "failed"), timeout=60)
    assert shot != "failed", "the window capture failed in the web view"
    p.driver.save_screenshot(str(tmp_path / "bug-report.png"))
    p.driver.find_element(By.CSS_SELECTOR, "[data-bug-send]").click()
    sent = wait_for(lambda: [line for line in body_text(p).splitlines() if line.startswith("Bug report sent (")])
    assert sent and sent[0].endswith("Thank you!"), body_text(p)[-500:]
    reference = sent[0][len("Bug report sent ("):len("Bug report sent (") + 8]
    assert int(reference, 16) >= 0

    def bug():
        found = [e for e in envelope_events(record) if e.get("message") == "The tree forgot a page"]
        return found[0] if found else None
    event = wait_for(bug)
    assert event and event["event_id"].startswith(reference)
    assert event["extra"]["logs"]
    jpeg = tmp_path / "shot.jpg"
    jpeg.write_bytes(base64.b64decode(event["extra"]["screenshot"]))
    ppm = subprocess.run(["djpeg", str(jpeg)], check=True, capture_output=True).stdout
    width = int(ppm.split(b"\n")[1].split()[0])
    assert 0 < width <= 1280


def test_a_busy_window_logs_the_frozen_interface(program, tmp_path):
    shell_open(program)
    program.invoke("plugin:window|set_focus", {})
    # With no window manager the program's own present gives the focus.
    state = "return [document.hasFocus(), document.visibilityState]"
    focused = wait_for(lambda: program.driver.execute_script(state) == [True, "visible"])
    x_focus = subprocess.run(["xdotool", "getwindowfocus"], capture_output=True, text=True).stdout.strip()
    assert focused, f"the window did not get the focus: {program.driver.execute_script(state)}, X focus on {x_focus}"
    program.driver.execute_script("const end = performance.now() + 2000; while (performance.now() < end) {}")
    assert wait_for(lambda: "interface frozen for" in log_text(tmp_path)), log_text(tmp_path)[-1500:]
