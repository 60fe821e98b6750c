"""PDF pages in the real program: the column renders its sheets with their
text, thumbnails reorder pages, a deletion comes back with Undo, a version
restore brings back the earlier page count, and the reading position
survives a reopening."""
import base64
import struct
import subprocess

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from conftest import BUILD, DEADLINE
from test_foundation import need, wait_for
from test_main_window import db_rows, dismiss_notice, open_route, work_space
from test_windows import png_rows

FIXTURES = BUILD / "fixtures" / "pdf"


def import_pdf(p, name):
    ws = work_space(p)
    page = need(p, "import_pdf", {"workspaceId": ws["id"], "parentId": None, "sourcePath": str(FIXTURES / name)})["ok"]
    # The shell lists a page made by a command only after this notice.
    p.driver.execute_script(
        "window.__QUORVANE__.emit('quorvane://pages-changed', {workspaceId: arguments[0]})", ws["id"])
    return ws, page


def open_pdf(p, name):
    dismiss_notice(p)
    ws, page = import_pdf(p, name)
    open_route(p, ws["id"], page["pageId"])
    assert wait_for(lambda: p.driver.execute_script(
        "const v = document.querySelector('[data-pdf-viewer]');"
        "return v && v.dataset.pdfReady === 'true' && !!document.querySelector('[data-pdf-rendered=\"true\"]');"),
        timeout=DEADLINE), "no sheet rendered"
    return ws, page


def stored_pdf(p, page_id, path):
    """The stored file's bytes, read through the same command the viewer uses."""
    text = p.run(
        "window.__QUORVANE__.invoke('read_pdf_bytes', {pageId: arguments[0]}).then(v => {"
        " const b = v instanceof ArrayBuffer ? new Uint8Array(v) : new Uint8Array(v.buffer || v);"
        " let s = ''; for (let i = 0; i < b.length; i += 8192) s += String.fromCharCode.apply(null, b.subarray(i, i + 8192));"
        " done(btoa(s)); }, e => done(null));", page_id)
    assert text, "the stored PDF could not be read"
    path.write_bytes(base64.b64decode(text))
    return path


def page_texts(path):
    count = int(next(line.split()[-1] for line in subprocess.run(
        ["pdfinfo", str(path)], capture_output=True, text=True, check=True).stdout.splitlines() if line.startswith("Pages:")))
    return [subprocess.run(["pdftotext", "-f", str(i), "-l", str(i), str(path), "-"],
                           capture_output=True, text=True, check=True).stdout.strip() for i in range(1, count + 1)]


def click_text(p, text):
    """Clicks the enabled, shown button reading `text` (looked up in one script, so
    that a notice's button is found while it is up)."""
    button = wait_for(lambda: p.driver.execute_script(
        "return [...document.querySelectorAll('button')].find(b => !b.disabled && b.offsetParent !== null"
        " && b.textContent.trim() === arguments[0]) || null;", text))
    assert button, f"no button {text!r}"
    button.click()


# Confirms the deletion and takes the notice's Undo in one script: a success
# notice stays 4 s, which a loaded machine may spend between two WebDriver calls.
# `between` runs after the deletion is done and before Undo is clicked.
CONFIRM_THEN_UNDO = """
const [label, pageId, between] = arguments;
const buttons = () => [...document.querySelectorAll('button')];
const find = text => buttons().find(b => !b.disabled && b.offsetParent !== null && b.textContent.trim() === text);
const step = (test, then) => { const v = test(); if (v) then(v); else setTimeout(() => step(test, then), 20); };
step(() => document.querySelector('[role=alertdialog]') && [...document.querySelectorAll('[role=alertdialog] button')]
        .find(b => b.textContent.trim() === label), confirm => {
  confirm.click();
  step(() => find('Undo'), () => {
    const q = window.__QUORVANE__;
    const outside = between === 'insert'
      ? q.invoke('get_pdf_document', {pageId}).then(d => q.invoke('insert_pdf_page',
          {pageId, afterPageIndex: 0, paperStyle: 'blank', expectedHash: d.documentHash}))
      : Promise.resolve();
    outside.then(() => { const undo = find('Undo'); if (undo) { undo.click(); done('clicked'); } else done('gone'); },
                 e => done(String(e)));
  });
});
"""


def test_a_pdf_page_renders_its_sheets_with_their_text(program, tmp_path):
    open_pdf(program, "words3.pdf")
    # The first sheet's raster holds ink, not only the white of an empty canvas.
    dark = program.driver.execute_script(
        "const c = document.querySelector('[data-pdf-page-index=\"0\"] canvas');"
        "const x = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;"
        "let n = 0; for (let i = 0; i < x.length; i += 4) if (x[i] < 128) n++; return n;")
    assert dark > 100
    text = wait_for(lambda: program.driver.execute_script(
        "const t = document.querySelector('[data-pdf-page-index=\"0\"] .textLayer');"
        "return t && t.dataset.pdfTextReady === 'true' ? t.textContent : null;"))
    assert text and "alpha one" in text
    assert program.driver.find_element(By.CSS_SELECTOR, "[data-pdf-page-of]").text == "Page 1 / 3"
    program.driver.save_screenshot(str(tmp_path / "pdf-page.png"))


def dark_on_screen(p, selector):
    """How many pixels of the window's screenshot inside the element are dark."""
    box = p.driver.execute_script(
        "const r = document.querySelector(arguments[0]).getBoundingClientRect();"
        "const v = document.querySelector('[data-pdf-viewer]').getBoundingClientRect();"
        "return [Math.max(r.left, v.left), Math.max(r.top, v.top), Math.min(r.right, v.right), Math.min(r.bottom, v.bottom)].map(Math.floor);",
        selector)
    shot = base64.b64decode(p.driver.get_screenshot_as_base64())
    width, height = struct.unpack(">II", shot[16:24])
    rows, channels = png_rows(shot, min(box[3], height) - 1)
    return sum(1 for y in range(box[1], min(box[3], height)) for x in range(box[0], min(box[2], width))
               if max(rows[y][x * channels:x * channels + 3]) < 100)


def test_held_rasters_show_when_their_sheets_come_into_view(program):
    open_pdf(program, "words3.pdf")
    for _ in range(3):
        program.driver.execute_script("document.querySelector('[aria-label=\"Zoom in\"]').click()")
    assert wait_for(lambda: program.driver.execute_script(
        "const z = document.querySelector('[data-pdf-zoom]'); return z && z.dataset.pdfZoom === '1.95';"))
    sheet = '[data-pdf-page-index="{}"]'.format
    assert wait_for(lambda: dark_on_screen(program, sheet(0)) > 100), "the first sheet is not drawn"
    # The second sheet is drawn ahead, out of view, then scrolled to; the
    # first comes back with the raster it kept.
    assert wait_for(lambda: program.driver.execute_script(
        f"return document.querySelector('{sheet(1)}').dataset.pdfRendered === 'true'"))
    for index in (1, 0):
        program.driver.execute_script(
            "document.querySelector('[data-pdf-viewer]').scrollTop = document.querySelector(arguments[0]).offsetTop;", sheet(index))
        assert program.driver.execute_script(f"return document.querySelector('{sheet(index)}').dataset.pdfRendered") == "true"
        assert wait_for(lambda: dark_on_screen(program, sheet(index)) > 100), f"sheet {index + 1} shows blank"


def test_reading_position_is_stored_and_restored(program):
    ws, page = open_pdf(program, "words3.pdf")
    pid = page["pageId"]
    program.driver.execute_script(
        "const v = document.querySelector('[data-pdf-viewer]');"
        "const s = document.querySelector('[data-pdf-page-index=\"1\"]');"
        "v.scrollTop = Math.ceil(s.offsetTop + 0.3 * s.offsetHeight) + 1;")
    key = f"pdf_reading_position:{pid}"
    def stored():
        value = (program.invoke("get_settings").get("ok") or {}).get(key) or ""
        return value if value.startswith("1:0.3") else None
    assert wait_for(stored), "the reading position was not stored"
    open_route(program, ws["id"])
    open_route(program, ws["id"], pid)
    assert wait_for(lambda: program.driver.execute_script(
        "const v = document.querySelector('[data-pdf-viewer]');"
        "const s = document.querySelector('[data-pdf-page-index=\"1\"]');"
        "return v && v.dataset.pdfReady === 'true' && Math.abs(v.scrollTop - (s.offsetTop + 0.3 * s.offsetHeight)) < 2;"))


def test_thumbnails_move_a_page_and_a_deletion_comes_back_with_undo(program, tmp_path):
    ws, page = open_pdf(program, "words3.pdf")
    pid = page["pageId"]
    program.driver.find_element(By.CSS_SELECTOR, "[data-toolbar-row='page'] button").click()
    assert wait_for(lambda: program.driver.find_elements(By.CSS_SELECTOR, "[data-thumbnail-row='2']"))
    before = program.driver.find_element(By.CSS_SELECTOR, "[data-pdf-page]").get_attribute("data-pdf-hash")
    # Drag the first sheet onto the lower half of the third.
    program.driver.execute_script(
        "const rows = i => document.querySelector(`[data-thumbnail-row=\"${i}\"]`);"
        "const dt = new DataTransfer();"
        "const fire = (el, type, y) => { const r = el.getBoundingClientRect();"
        "  el.dispatchEvent(new DragEvent(type, {bubbles: true, cancelable: true, dataTransfer: dt,"
        "    clientX: r.left + r.width / 2, clientY: r.top + y * r.height})); };"
        "fire(rows(0), 'dragstart', 0.5);"
        "setTimeout(() => { fire(rows(2), 'dragover', 0.75); setTimeout(() => fire(rows(2), 'drop', 0.75), 50); }, 50);")

    def moved():
        texts = page_texts(stored_pdf(program, pid, tmp_path / "moved.pdf"))
        return texts if texts == ["bravo two", "charlie three", "alpha one"] else None
    assert wait_for(moved), "the page did not move"
    subprocess.run(["qpdf", "--check", str(tmp_path / "moved.pdf")], check=True, capture_output=True)

    # The column shows the moved sheet once the new document is applied.
    assert wait_for(lambda: program.driver.execute_script(
        "const v = document.querySelector('[data-pdf-viewer]');"
        "return v && v.dataset.pdfReady === 'true' && document.querySelector('[data-pdf-page-of]').textContent === 'Page 3 / 3'"
        " && document.querySelector('[data-pdf-page]').dataset.pdfHash !== arguments[0];", before))

    # Delete the second sheet, then Undo.
    program.driver.execute_script(
        "const v = document.querySelector('[data-pdf-viewer]');"
        "v.scrollTop = document.querySelector('[data-pdf-page-index=\"1\"]').offsetTop;")
    assert wait_for(lambda: program.driver.find_element(By.CSS_SELECTOR, "[data-pdf-page-of]").text == "Page 2 / 3")
    click_text(program, "Delete page 2")
    assert program.run(CONFIRM_THEN_UNDO, "Delete page 2", pid, None) == "clicked"
    assert wait_for(lambda: page_texts(stored_pdf(program, pid, tmp_path / "back.pdf")) == ["bravo two", "charlie three", "alpha one"])
    program.driver.save_screenshot(str(tmp_path / "after-undo.png"))


def test_undo_after_another_change_reports_and_reloads(program, tmp_path):
    ws, page = open_pdf(program, "words3.pdf")
    pid = page["pageId"]
    click_text(program, "Delete page 1")
    # Another view changes the file before Undo: the deletion's hash no longer holds.
    assert program.run(CONFIRM_THEN_UNDO, "Delete page 1", pid, "insert") == "clicked"
    assert wait_for(lambda: "Could not restore the page" in program.driver.find_element(By.TAG_NAME, "body").text)
    assert wait_for(lambda: program.driver.find_element(By.CSS_SELECTOR, "[data-pdf-page-of]").text.endswith("/ 3"))


def test_insert_before_the_first_page_and_restore_a_version(program, tmp_path):
    ws, page = open_pdf(program, "words3.pdf")
    pid = page["pageId"]
    program.driver.execute_script(
        "document.querySelector('[data-pdf-page-index=\"0\"]').dispatchEvent("
        "new MouseEvent('contextmenu', {bubbles: true, cancelable: true, clientX: 200, clientY: 300}));")
    click_text(program, "Insert page before")
    click_text(program, "Insert before page 1")
    assert wait_for(lambda: len(page_texts(stored_pdf(program, pid, tmp_path / "inserted.pdf"))) == 4)
    assert page_texts(tmp_path / "inserted.pdf")[1:] == ["alpha one", "bravo two", "charlie three"]
    versions = wait_for(lambda: need(program, "list_pdf_versions", {"pageId": pid})["ok"])
    assert versions
    program.driver.execute_script("window.dispatchEvent(new CustomEvent('quorvane:open-history'))")
    assert wait_for(lambda: program.driver.find_elements(By.CSS_SELECTOR, "[data-pdf-version]"))
    program.driver.find_elements(By.CSS_SELECTOR, "[data-pdf-version]")[0].click()
    click_text(program, "Restore version")
    assert wait_for(lambda: len(page_texts(stored_pdf(program, pid, tmp_path / "restored.pdf"))) == 3)
    assert wait_for(lambda: program.driver.find_element(By.CSS_SELECTOR, "[data-pdf-page-of]").text.endswith("/ 3"))


def test_a_text_box_is_kept_and_stored_markup_opens_as_text(program):
    ws, page = open_pdf(program, "words3.pdf")
    pid = page["pageId"]
    click_text(program, "Text")
    layer = wait_for(lambda: program.driver.find_element(By.CSS_SELECTOR, "[data-pdf-text-layer='0']"))
    program.driver.execute_script(
        "const l = arguments[0]; const r = l.getBoundingClientRect();"
        "l.dispatchEvent(new MouseEvent('click', {bubbles: true, clientX: r.left + 100, clientY: r.top + 300}));", layer)
    box = wait_for(lambda: program.driver.find_element(By.CSS_SELECTOR, "[data-pdf-text-box] [role=textbox]"))
    box.click()
    box.send_keys("hello box")

    def saved():
        listed = need(program, "list_pdf_annotations", {"pageId": pid})["ok"]
        return listed if listed and listed[0]["content"] == "hello box" else None
    listed = wait_for(saved)
    assert listed, "the text box was not stored"
    note = listed[0]
    # Markup written by another writer: it must reach the page as text only.
    need(program, "update_pdf_annotation", {
        "annotationId": note["id"], "rectX": note["rectX"], "rectY": note["rectY"], "rectWidth": note["rectWidth"],
        "rectHeight": note["rectHeight"], "color": note["color"], "content": "hostile",
        "richContent": "<img src=x onerror=\"window.__pdfHit = 1\"><a href=\"javascript:window.__pdfHit = 2\">hostile</a>",
        "fontSize": note["fontSize"], "background": note["background"], "expectedUpdatedAt": note["updatedAt"]})
    program.driver.refresh()
    assert wait_for(lambda: program.driver.execute_script(
        "const b = document.querySelector('[data-pdf-text-box] [role=textbox]');"
        "return b && b.textContent === 'hostile';")), "the stored box did not come back"
    found = program.driver.execute_script(
        "const b = document.querySelector('[data-pdf-text-box]');"
        "return {img: b.querySelectorAll('img').length, a: b.querySelectorAll('a').length, hit: window.__pdfHit === undefined};")
    assert found == {"img": 0, "a": 0, "hit": True}


def test_a_dragged_selection_gives_the_words_and_ctrl_f_finds_page_three(program):
    open_pdf(program, "words3.pdf")
    sheet_text(program, 0)
    # A real drag across the first line's words, from just before it to past its end.
    word = program.driver.execute_script(
        "const spans = [...document.querySelectorAll('[data-pdf-page-index=\"0\"] .textLayer span')]"
        ".filter(s => s.textContent.trim());"
        "const r = spans[0].getBoundingClientRect(), e = spans[spans.length - 1].getBoundingClientRect();"
        "return {x0: r.left + 1, y: r.top + r.height / 2, x1: e.right + 20};")
    body = program.driver.find_element(By.TAG_NAME, "body")
    origin = body.rect
    ActionChains(program.driver) \
        .move_to_element_with_offset(body, int(word["x0"] - origin["width"] / 2), int(word["y"] - origin["height"] / 2)) \
        .click_and_hold().move_by_offset(int((word["x1"] - word["x0"]) / 2), 0) \
        .move_by_offset(int((word["x1"] - word["x0"]) / 2), 0).release().perform()
    selected = wait_for(lambda: program.driver.execute_script("return window.getSelection().toString().trim() || null;"))
    assert selected and " ".join(selected.split()) == "alpha one", selected

    # Ctrl+F: the bar counts the word on the third sheet and brings that sheet into view.
    ActionChains(program.driver).key_down(Keys.CONTROL).send_keys("f").key_up(Keys.CONTROL).perform()
    field = wait_for(lambda: program.driver.find_element(By.CSS_SELECTOR, "[data-find-input]"))
    assert wait_for(lambda: program.driver.execute_script(
        "return document.activeElement === document.querySelector('[data-find-input]')"))
    field.send_keys(Keys.CONTROL, "a")
    field.send_keys("charlie")
    assert wait_for(lambda: program.driver.find_element(By.CSS_SELECTOR, "[data-find-status]").text == "1 / 1")
    assert wait_for(lambda: program.driver.find_element(By.CSS_SELECTOR, "[data-pdf-page-of]").text == "Page 3 / 3")
    # The current match is drawn where the third sheet's word is, inside the view
    # (on the word's middle line: a text box is as tall as its font, the word's span as its size).
    assert wait_for(lambda: program.driver.execute_script(
        "const m = document.querySelector('[data-find-current]');"
        "const w = [...document.querySelectorAll('[data-pdf-page-index=\"2\"] .textLayer span')]"
        ".find(s => s.textContent.includes('charlie'));"
        "const v = document.querySelector('[data-pdf-viewer]').getBoundingClientRect();"
        "if (!m || !w) return false;"
        "const a = m.getBoundingClientRect(), b = w.getBoundingClientRect();"
        "return Math.abs(a.top + a.height / 2 - b.top - b.height / 2) < 4 && a.top >= v.top && a.bottom <= v.bottom;"))


def thumbnail_ink(p, index):
    """How many pixels of a thumbnail's ink canvas are painted."""
    return p.driver.execute_script(
        "const c = document.querySelector(`[data-thumbnail=\"${arguments[0]}\"] canvas[data-thumbnail-ink]`);"
        "if (!c || !c.width) return 0;"
        "const x = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;"
        "let n = 0; for (let i = 3; i < x.length; i += 4) if (x[i] > 0) n++; return n;", index)


def test_ink_drawn_in_another_window_repaints_the_thumbnail(program):
    ws, page = open_pdf(program, "words3.pdf")
    pid = page["pageId"]
    main = program.driver.current_window_handle
    program.driver.find_element(By.CSS_SELECTOR, "[data-toolbar-row='page'] button").click()
    assert wait_for(lambda: program.driver.find_elements(By.CSS_SELECTOR, "[data-thumbnail='1'] canvas[data-thumbnail-ink]"))
    assert thumbnail_ink(program, 1) == 0

    assert program.invoke("open_page_window", {"pageId": pid}) == {"ok": None}
    program.switch_to_label("page-" + pid)
    assert wait_for(lambda: program.driver.execute_script(
        "const v = document.querySelector('[data-pdf-viewer]');"
        "return !!v && v.dataset.pdfReady === 'true';"), timeout=DEADLINE)
    click_text(program, "Draw")
    program.driver.execute_script(
        "const v = document.querySelector('[data-pdf-viewer]');"
        "v.scrollTop = document.querySelector('[data-pdf-page-index=\"1\"]').offsetTop;")
    surface = wait_for(lambda: program.driver.find_element(By.CSS_SELECTOR, "[data-pdf-page-index='1'] [data-pdf-ink-surface]"))
    ActionChains(program.driver).move_to_element_with_offset(surface, -150, -100).click_and_hold() \
        .move_by_offset(60, 20).move_by_offset(60, 20).move_by_offset(60, 20).release().perform()
    stored = wait_for(lambda: db_rows(
        program, "SELECT count(*) FROM ink_strokes s JOIN ink_layers l ON l.id = s.layer_id"
                 " WHERE l.page_id = ? AND l.pdf_page_index = 1", pid)[0][0] or None, timeout=DEADLINE)
    assert stored == 1

    program.driver.switch_to.window(main)
    assert wait_for(lambda: thumbnail_ink(program, 1) > 0, timeout=DEADLINE), "the thumbnail was not repainted"
    assert thumbnail_ink(program, 0) == 0


WATCH_POLICY = ("window.__policyViolations = [];"
                "document.addEventListener('securitypolicyviolation',"
                " e => window.__policyViolations.push(e.violatedDirective + ' ' + e.blockedURI));")


def sheet_text(p, index):
    return wait_for(lambda: p.driver.execute_script(
        "const t = document.querySelector(`[data-pdf-page-index=\"${arguments[0]}\"] .textLayer`);"
        "return t && t.dataset.pdfTextReady === 'true' ? t.textContent : null;", index))


def test_a_cjk_text_layer_reads_as_pdftotext_and_a_jpx_image_renders(program):
    dismiss_notice(program)
    program.driver.execute_script(WATCH_POLICY)
    open_pdf(program, "cjk.pdf")
    expected = subprocess.run(["pdftotext", str(FIXTURES / "cjk.pdf"), "-"], capture_output=True, text=True,
                              check=True).stdout.strip()
    assert expected
    assert "".join(sheet_text(program, 0).split()) == "".join(expected.split())

    open_pdf(program, "jpx.pdf")
    # The whole sheet is the red image: the middle of the raster is red.
    red = wait_for(lambda: program.driver.execute_script(
        "const c = document.querySelector('[data-pdf-page-index=\"0\"][data-pdf-rendered=\"true\"] canvas');"
        "if (!c) return null;"
        "const [r, g, b] = c.getContext('2d').getImageData(c.width >> 1, c.height >> 1, 1, 1).data;"
        "return r > 200 && g < 60 && b < 60 ? [r, g, b] : null;"))
    assert red, "the JPEG 2000 image was not drawn"
    assert program.driver.execute_script("return window.__policyViolations") == []


def test_a_change_announced_while_a_pointer_is_down_waits_for_its_release(program):
    ws, page = open_pdf(program, "words3.pdf")
    pid = page["pageId"]
    root = program.driver.find_element(By.CSS_SELECTOR, "[data-pdf-page]")
    before = root.get_attribute("data-pdf-hash")
    sheet = program.driver.find_element(By.CSS_SELECTOR, "[data-pdf-page-index='0']")
    held = ActionChains(program.driver).move_to_element_with_offset(sheet, 0, 200).click_and_hold()
    held.perform()
    # Another window inserts a sheet and says so.
    program.run(
        "const q = window.__QUORVANE__; const pageId = arguments[0];"
        "q.invoke('get_pdf_document', {pageId}).then(d => q.invoke('insert_pdf_page',"
        " {pageId, afterPageIndex: 0, paperStyle: 'blank', expectedHash: d.documentHash})).then(() => {"
        " q.emit('quorvane://document-changed', {pageId, kind: 'pdf', source: 'elsewhere', windowId: 'elsewhere'});"
        " done(true); }, e => done(String(e)));", pid)
    # Seen and held back while the button is down.
    assert wait_for(lambda: root.get_attribute("data-pdf-refresh-waiting") == "true"), "the refresh never arrived"
    assert root.get_attribute("data-pdf-hash") == before
    ActionChains(program.driver).release().perform()
    assert wait_for(lambda: program.driver.find_element(By.CSS_SELECTOR, "[data-pdf-page]").get_attribute("data-pdf-hash") != before)
    assert wait_for(lambda: program.driver.find_element(By.CSS_SELECTOR, "[data-pdf-page-of]").text.endswith("/ 4"))


def test_a_dragged_area_links_a_task_and_the_route_focuses_it(program):
    ws, page = open_pdf(program, "words3.pdf")
    pid = page["pageId"]
    need(program, "list_task_document_links", {"assignmentId": None, "pageId": pid})
    click_text(program, "Tasks (0)")
    click_text(program, "Select area")
    overlay = wait_for(lambda: program.driver.find_element(By.CSS_SELECTOR, "[data-task-area-overlay='0']"))
    ActionChains(program.driver).move_to_element_with_offset(overlay, -100, -200).click_and_hold() \
        .move_by_offset(120, 160).release().perform()
    title = wait_for(lambda: program.driver.find_element(By.CSS_SELECTOR, "[data-pdf-task-title]"))
    title.send_keys("Read the area")
    click_text(program, "Create and link")
    links = wait_for(lambda: need(program, "list_task_document_links", {"assignmentId": None, "pageId": pid})["ok"] or None)
    assert links and links[0]["pdfPageIndex"] == 0 and links[0]["rect"]["width"] > 0.005
    link_id = links[0]["id"]
    open_route(program, ws["id"])
    program.driver.execute_script("location.hash = arguments[0]", f"#/w/{ws['id']}/p/{pid}?taskLink={link_id}")
    assert wait_for(lambda: program.driver.find_elements(By.CSS_SELECTOR, f"[data-task-area='{link_id}'][data-focused='true']"))
    # The focused link selects its task, which the panel opens in the item editor.
    assert wait_for(lambda: program.driver.execute_script(
        "const f = document.querySelector('[data-pdf-tasks] [data-study-panel] input[data-autofocus]');"
        "return f && f.value === 'Read the area';"))
