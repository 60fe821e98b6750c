"""Export… on a text page in the real program: the dialog opens with a live
PDF preview, other formats preview their own bytes, and Export saves them
through the (scripted) save dialog; the saved files are checked with the
usual tools. Also the scene a capture gives at another zoom."""
import base64
import json
import os
import re
import subprocess
import uuid

import pytest
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from conftest import keep_screenshot, start_program, stop_program
from test_foundation import make_wrapper, need, wait_for
from test_main_window import add_page, dismiss_notice, open_route, press, work_space


@pytest.fixture
def shell(tmp_path, request):
    dialogs = tmp_path / "dialogs.txt"
    dialogs.write_text("")
    p = start_program(tmp_path, {"QUORVANE_TEST_DIALOGS": str(dialogs)}, binary=make_wrapper(tmp_path))
    p.qv_dialogs = dialogs
    p.qv_tmp = tmp_path
    dismiss_notice(p)
    yield p
    keep_screenshot(request, p)
    stop_program(p)


def block(kind, content, attributes="{}"):
    return {"id": str(uuid.uuid4()), "parentBlockId": None, "blockType": kind, "content": content,
            "attributes": attributes, "sortOrder": 0}


def seed(p, title, blocks):
    ws = work_space(p)["id"]
    page = add_page(p, ws, title)
    revision = need(p, "load_content_snapshot", {"pageId": page})["ok"]["revision"]
    for i, b in enumerate(blocks):
        b["sortOrder"] = i
    saved = p.invoke("save_content_blocks", {"pageId": page, "blocks": blocks, "expectedRevision": revision})
    assert "ok" in saved, saved
    open_route(p, ws, page)
    assert wait_for(lambda: p.driver.find_elements(By.CSS_SELECTOR, f'[data-export-root="{page}"] [data-block-id]'))
    return page


def js(p, script, *args):
    return p.driver.execute_script(script, *args)


def answer_save(p, paths):
    """The next save dialog answers with `paths` (none dismisses it)."""
    with open(p.qv_dialogs, "a") as f:
        f.write(json.dumps({"paths": [str(x) for x in paths]}) + "\n")


def dialog_lines(p):
    stderr = p.qv_tmp / "stderr.txt"
    if not stderr.exists():
        return []
    return [line for line in stderr.read_text(errors="replace").splitlines() if line.startswith('{"dialog"')]


def open_export(p, page):
    press(p, Keys.CONTROL, Keys.SHIFT, "e")
    found = wait_for(lambda: p.driver.find_elements(By.CSS_SELECTOR, f'[data-export-dialog="{page}"]'))
    assert found, "the export dialog did not open"
    return found[0]


def pick(p, format_):
    p.driver.find_element(By.CSS_SELECTOR, f'[data-format="{format_}"]').click()


def summary(p):
    return js(p, "const s = document.querySelector('[data-export-summary]'); return s ? s.textContent : ''")


def preview_ready(p, kind, summary_start):
    """The current spec's preview of `kind` is shown and its summary is written."""
    def ready():
        if js(p, "return !!document.querySelector('[data-export-rendering]')"):
            return None
        if not p.driver.find_elements(By.CSS_SELECTOR, f'[data-export-preview] [data-preview-kind="{kind}"]'):
            return None
        return summary(p).startswith(summary_start) or None
    assert wait_for(ready), f"no {kind} preview; summary {summary(p)!r}"


def save_to(p, target):
    answer_save(p, [target])
    before = len(dialog_lines(p))
    # A notice of the previous save lies under the dialog: a real click reaches the button.
    p.driver.find_element(By.CSS_SELECTOR, "[data-export-save]").click()
    assert wait_for(lambda: len(dialog_lines(p)) > before), "no save dialog was asked for"
    assert wait_for(lambda: os.path.exists(target) and os.path.getsize(target) > 0), f"{target} was not written"


def run(*command):
    return subprocess.run(command, capture_output=True, text=True, timeout=120)


TEXTS = ["Photosynthesis turns light into sugar", "Chlorophyll absorbs red and blue light"]


def docx_text(path):
    """The Word file passes `unzip -t`, and the office suite reads its text: converted to PDF, then `pdftotext`."""
    checked = run("unzip", "-tq", path)
    if checked.returncode != 0:
        return checked
    folder = os.path.dirname(path)
    # A profile of its own: parallel checks must not share the suite's lock.
    profile = "file://" + os.path.join(folder, "office-profile")
    converted = subprocess.run(["soffice", f"-env:UserInstallation={profile}", "--headless", "--convert-to", "pdf",
                                "--outdir", folder, path], capture_output=True, text=True, timeout=300)
    if converted.returncode != 0:
        return converted
    return run("pdftotext", os.path.splitext(path)[0] + ".pdf", "-")


def test_export_previews_each_format_and_saves_the_chosen_bytes(shell):
    p = shell
    page = seed(p, "Biology notes", [block("paragraph", t) for t in TEXTS])
    open_export(p, page)
    # The dialog opens on PDF and shows its pages.
    preview_ready(p, "pdf", "PDF")
    assert wait_for(lambda: p.driver.find_elements(By.CSS_SELECTOR, '[data-preview-kind="pdf"] figure[data-preview-page="1"]'))
    assert re.search(r"PDF · [\d.,]+ (B|KB|MB) · 1 page", summary(p)), summary(p)
    folder = os.environ.get("QV_SHOT_DIR")
    if folder:
        p.driver.save_screenshot(os.path.join(folder, "export-dialog-pdf.png"))

    pick(p, "markdown")
    preview_ready(p, "text", "Markdown")
    shown = js(p, "return document.querySelector('[data-preview-kind=\"text\"] pre').textContent")
    assert TEXTS[0] in shown and TEXTS[1] in shown
    # Without drawings, nothing to warn about.
    assert not p.driver.find_elements(By.CSS_SELECTOR, "[data-export-warnings]")

    pick(p, "png")
    preview_ready(p, "image", "PNG")
    if folder:
        p.driver.save_screenshot(os.path.join(folder, "export-dialog-png.png"))

    pick(p, "pdf")
    preview_ready(p, "pdf", "PDF")
    target = p.qv_tmp / "out" / "notes.pdf"
    target.parent.mkdir()
    save_to(p, target)
    assert json.loads(dialog_lines(p)[-1])["dialog"]["kind"] == "save"
    # Saved: the notice, and the dialog closes.
    assert wait_for(lambda: "Exported to" in js(p, "return document.body.textContent"))
    assert wait_for(lambda: not p.driver.find_elements(By.CSS_SELECTOR, "[data-export-dialog]"))
    assert run("qpdf", "--check", str(target)).returncode == 0
    pages = re.search(r"Pages:\s+(\d+)", run("pdfinfo", str(target)).stdout)
    assert pages and pages.group(1) == "1"
    text = " ".join(run("pdftotext", str(target), "-").stdout.split())
    for t in TEXTS:
        assert t in text
    assert "Inter" in run("pdffonts", str(target)).stdout


# Whether a preview page's canvas holds ink: some pixel that is not white.
INKED = """
const canvas = document.querySelector(`[data-preview-kind="pdf"] figure[data-preview-page="${arguments[0]}"] canvas`);
if (!canvas || !canvas.closest('figure').hasAttribute('data-preview-drawn')) return false;
const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
for (let i = 0; i < data.length; i += 4) if (data[i] < 200 && data[i + 3] > 0) return true;
return false;
"""


def test_the_pdf_preview_of_a_long_page_shows_every_page_drawn_when_scrolled_to(shell):
    p = shell
    paragraphs = [f"Paragraph {i}: " + " ".join(f"cell{i}x{j}" for j in range(60)) for i in range(40)]
    page = seed(p, "Long notes", [block("paragraph", t) for t in paragraphs])
    open_export(p, page)
    preview_ready(p, "pdf", "PDF")
    count = int(re.search(r"· (\d+) pages", summary(p)).group(1))
    assert count >= 4, summary(p)
    figures = lambda: p.driver.find_elements(By.CSS_SELECTOR, '[data-preview-kind="pdf"] figure[data-preview-page]')
    assert wait_for(lambda: len(figures()) == count)
    assert wait_for(lambda: js(p, INKED, 1))
    for n in range(1, count + 1):
        js(p, f'document.querySelector(\'[data-preview-kind="pdf"] figure[data-preview-page="{n}"]\').scrollIntoView()')
        assert wait_for(lambda: js(p, INKED, n)), f"page {n} of {count} was not drawn"
        caption = js(p, f'return document.querySelector(\'figure[data-preview-page="{n}"] figcaption\').textContent')
        assert caption == f"Page {n} of {count}"


def test_dismissing_the_save_dialog_keeps_the_export_dialog_open_without_a_notice(shell):
    p = shell
    page = seed(p, "Kept open", [block("paragraph", "Stays")])
    open_export(p, page)
    pick(p, "plainText")
    preview_ready(p, "text", "Plain text")
    answer_save(p, [])
    before = len(dialog_lines(p))
    p.driver.find_element(By.CSS_SELECTOR, "[data-export-save]").click()
    assert wait_for(lambda: len(dialog_lines(p)) > before)
    assert wait_for(lambda: p.driver.find_element(By.CSS_SELECTOR, "[data-export-save]").is_enabled())
    assert p.driver.find_elements(By.CSS_SELECTOR, f'[data-export-dialog="{page}"]')
    assert "Exported to" not in js(p, "return document.body.textContent")
    assert "Could not export" not in js(p, "return document.body.textContent")


def test_html_export_is_one_file_whose_preview_keeps_fonts_and_colours(shell):
    p = shell
    page = seed(p, "Styled", [block("paragraph", 'Plain words and <span style="color: #d00000;">coloured words</span>'),
                              block("paragraph", "Second paragraph")])
    open_export(p, page)
    pick(p, "html")
    preview_ready(p, "html", "HTML")
    frame = p.driver.find_element(By.CSS_SELECTOR, '[data-preview-kind="html"] iframe')
    assert frame.get_attribute("sandbox") == "allow-same-origin"

    def in_frame():
        return js(p, """
          const d = arguments[0].contentDocument; if (!d || !d.body || !d.body.textContent.includes('Second')) return null;
          const text = [...d.querySelectorAll('[data-block-id]')].find(b => b.textContent.includes('Second'));
          const span = [...d.querySelectorAll('span')].find(s => s.textContent === 'coloured words');
          if (!span) return null;
          return {family: getComputedStyle(text).fontFamily, fonts: d.fonts.size,
                  colour: getComputedStyle(span).color, around: getComputedStyle(span.parentElement).color,
                  frozen: span.style.color};
        """, frame)
    seen = wait_for(in_frame)
    assert seen and seen["family"].split(",")[0].strip("'\" ") == "Inter", seen
    assert seen["fonts"] >= 1
    # The file's own style attributes apply in the frame: the span is not the colour around it.
    assert seen["frozen"] and seen["colour"] != seen["around"], seen
    target = p.qv_tmp / "styled.html"
    save_to(p, target)
    html = target.read_text()
    assert run("xmllint", "--html", "--noout", str(target)).returncode == 0
    assert "<script" not in html.lower()
    assert not re.search(r"\son[a-z]+=", html)
    assert "Second paragraph" in html
    for src in re.findall(r"<img[^>]*\ssrc=\"([^\"]*)\"", html):
        assert src.startswith("data:")
    faces = re.findall(r"@font-face \{[^}]*\}", html)
    assert faces and all("data:font/ttf;base64," in f for f in faces)
    # Each embedded face is a real font of the family named; the body's face shapes the body text without a
    # missing glyph (a face of another weight holds only the letters set in it).
    body_faces = 0
    for i, face in enumerate(faces):
        font = p.qv_tmp / f"face-{i}.ttf"
        font.write_bytes(base64.b64decode(re.search(r"data:font/ttf;base64,([A-Za-z0-9+/=]+)", face).group(1)))
        family = run("fc-scan", "--format", "%{family}", str(font)).stdout
        # A static weight names itself within its family ("Inter ExtraBold").
        assert family.startswith(("Inter", "JetBrains Mono")), family
        if family == "Inter":
            body_faces += 1
            shaped = run("hb-shape", "--no-glyph-names", "--no-positions", "--no-clusters", str(font),
                         "Plain words and coloured words Second paragraph")
            assert shaped.returncode == 0 and shaped.stdout.strip(), shaped.stderr
            assert "0" not in re.findall(r"\d+", shaped.stdout), shaped.stdout
    assert body_faces >= 1


def test_a_capture_at_zoom_150_gives_the_same_scene_and_keeps_the_zoom(shell):
    p = shell
    page = seed(p, "Zoomed", [block("paragraph", "Some words that wrap " * 8), block("paragraph", "End")])
    options = {"theme": "light", "includePaper": True, "includeRibbons": True}
    capture = """
      const done = arguments[arguments.length - 1];
      window.__quorvaneTest.captureExportScene(arguments[0], arguments[1]).then(r => done(r), e => done({error: String(e)}));
    """
    plain = p.driver.execute_async_script(capture, page, options)
    assert "scene" in plain, plain
    js(p, "document.querySelector('[data-page-zoom]').style.zoom = '1.5'")
    zoomed = p.driver.execute_async_script(capture, page, options)
    assert js(p, "return document.querySelector('[data-page-zoom]').style.zoom") == "1.5"
    a, b = plain["scene"], zoomed["scene"]
    assert (a["width"], a["height"]) == (b["width"], b["height"])
    assert [i["kind"] for i in a["items"]] == [i["kind"] for i in b["items"]]
    assert [i.get("text") for i in a["items"]] == [i.get("text") for i in b["items"]]
    for x, y in zip(a["items"], b["items"]):
        for key in ("x", "y", "w", "h", "x1", "y1"):
            if key in x:
                assert x[key] == pytest.approx(y[key], abs=0.5)
    texts = [i for i in a["items"] if i["kind"] == "text"]
    assert texts and all(t["font"] == "sans" for t in texts)
    assert any(t["text"].startswith("End") for t in texts)


FORMATS = [
    ("docx", "Word", "docx", "docx", lambda f: docx_text(f)),
    ("svg", "SVG", "image", "svg", lambda f: run("xmllint", "--noout", f)),
    ("png", "PNG", "image", "png", lambda f: run("pngcheck", "-q", f)),
    ("jpeg", "JPEG", "image", "jpeg", lambda f: run("djpeg", "-outfile", os.devnull, f)),
    ("webp", "WEBP", "image", "webp", lambda f: run("dwebp", "-quiet", f, "-o", f + ".png")),
    ("markdown", "Markdown", "text", "md", lambda f: run("cmark-gfm", f)),
    ("plainText", "Plain text", "text", "txt", lambda f: run("cat", f)),
    ("quorvane", "Quorvane page", "text", "quorvane", lambda f: run("unzip", "-tq", f)),
]


def test_each_format_saves_a_file_its_tool_reads(shell):
    p = shell
    page = seed(p, "Formats", [block("paragraph", t) for t in TEXTS])
    for format_, label, kind, extension, check in FORMATS:
        open_export(p, page)
        pick(p, format_)
        preview_ready(p, kind, label)
        target = p.qv_tmp / f"formats-{format_}"
        save_to(p, str(target) + "." + extension)
        assert wait_for(lambda: not p.driver.find_elements(By.CSS_SELECTOR, "[data-export-dialog]"))
        checked = check(str(target) + "." + extension)
        assert checked.returncode == 0, (format_, checked.stderr)
        if format_ in ("markdown", "plainText", "docx"):
            assert TEXTS[0] in " ".join(checked.stdout.split()), (format_, checked.stdout)
        if format_ == "quorvane":
            # The archive comes back as a new page with the same blocks.
            imported = p.invoke("import_page_file", {"workspaceId": work_space(p)["id"], "parentId": None,
                                                     "sourcePath": str(target) + ".quorvane"})
            assert "ok" in imported and imported["ok"]["warnings"] == [], imported
            again = need(p, "load_content_snapshot", {"pageId": imported["ok"]["page"]["id"]})["ok"]["blocks"]
            original = need(p, "load_content_snapshot", {"pageId": page})["ok"]["blocks"]
            assert [(b["blockType"], b["content"]) for b in again] == [(b["blockType"], b["content"]) for b in original]
        if format_ == "svg":
            assert run("rsvg-convert", "-o", str(target) + ".png", str(target) + ".svg").returncode == 0


def test_a_pdf_page_exports_as_an_annotated_pdf_with_its_ink_and_text_box(shell):
    from test_pdf_pages import open_pdf, page_texts, stored_pdf
    p = shell
    ws, imported = open_pdf(p, "words3.pdf")
    page = imported["pageId"]
    document = need(p, "get_pdf_document", {"pageId": page})["ok"]
    size = document["pageSizes"][0]
    layer = need(p, "ensure_ink_layer", {"pageId": page, "pdfPageIndex": 0, "paperStyle": "blank",
                                         "width": size["width"], "height": size["height"]})["ok"]
    points = [40, 300, 0.5, 0, 0, 120, 340, 0.5, 0, 16, 200, 300, 0.5, 0, 32]
    assert "ok" in p.invoke("append_ink_stroke", {"layerId": layer["id"], "tool": "pen", "color": -16777216,
                                                  "width": 3, "points": points})
    box = p.invoke("create_pdf_annotation", {
        "pageId": page, "assetId": document["assetId"], "pdfPageIndex": 0, "expectedHash": document["documentHash"],
        "annotationType": "text", "rectX": 60, "rectY": 80, "rectWidth": 220, "rectHeight": 40, "color": 4278190080,
        "content": "Hello", "richContent": "Hello", "fontSize": 18, "background": None})
    assert "ok" in box, box
    pages = p.driver.execute_async_script("""
      const done = arguments[arguments.length - 1];
      window.__quorvaneTest.buildAnnotatedPages(arguments[0], true).then(done, e => done(String(e)));
    """, page)
    assert [x["pageIndex"] for x in pages] == [0], pages
    assert any(i["kind"] == "text" and i["text"].startswith("Hello") for i in pages[0]["items"])
    assert pages[0]["paths"]
    open_export(p, page)
    assert [b.get_attribute("data-format") for b in p.driver.find_elements(By.CSS_SELECTOR, "[data-format]")] == ["annotatedPdf"]
    preview_ready(p, "pdf", "Annotated PDF")
    target = p.qv_tmp / "annotated.pdf"
    save_to(p, target)
    assert run("qpdf", "--check", str(target)).returncode == 0
    original = stored_pdf(p, page, p.qv_tmp / "original.pdf")
    assert len(page_texts(target)) == len(page_texts(original))
    # The overlay draws the box's text as outlines, so it shows in the picture of the page, not in its text.
    def picture(path):
        out = subprocess.run(["pdftoppm", "-r", "36", "-f", "1", "-l", "1", "-gray", str(path)], capture_output=True, timeout=120)
        return out.stdout
    assert picture(target) != picture(original)


def test_the_scene_of_a_paginated_page_with_code_a_tick_an_equation_emoji_and_a_break(shell):
    p = shell
    ws = work_space(p)["id"]
    page = need(p, "create_page", {"workspaceId": ws, "parentId": None, "title": "Scene", "pageType": "markdown",
                                   "paperStyle": "lined", "layout": None})["ok"]["id"]
    need(p, "set_page_layout", {"pageId": page, "layout": {"mode": "paginated", "paperSize": "a4",
                                                           "orientation": "portrait", "marginMm": 20}})
    long_word = "Pneumonoultramicroscopicsilicovolcanoconiosis" * 3
    content = [block("paragraph", long_word), block("code", "alpha\tbeta"),
               block("todo", "Done already", '{"checked":true}'), block("equation", "x^2+1"),
               block("paragraph", "Flag \U0001F1EB\U0001F1F7 here"), block("page_break", ""), block("paragraph", "After the break")]
    revision = need(p, "load_content_snapshot", {"pageId": page})["ok"]["revision"]
    for i, b in enumerate(content):
        b["sortOrder"] = i
    assert "ok" in p.invoke("save_content_blocks", {"pageId": page, "blocks": content, "expectedRevision": revision})
    open_route(p, ws, page)
    assert wait_for(lambda: p.driver.find_elements(By.CSS_SELECTOR, f'[data-export-root="{page}"] [data-math-svg] svg'))
    result = p.driver.execute_async_script("""
      const done = arguments[arguments.length - 1];
      window.__quorvaneTest.captureExportScene(arguments[0], {theme: 'light', includePaper: true, includeRibbons: true})
        .then(done, e => done({error: String(e)}));
    """, page)
    assert "scene" in result, result
    scene = result["scene"]
    items = scene["items"]
    sheets = int(js(p, f"return document.querySelector('[data-export-root=\"{page}\"]').getAttribute('data-sheet-count')"))
    assert sheets >= 2
    # Light paper: one white rectangle per sheet, lined every 28 px, nothing in the gaps.
    papers = [i for i in items if i["kind"] == "rect" and i["fill"] == [255, 255, 255, 1] and i["x"] == 0 and i["w"] == scene["width"]]
    assert len(papers) == sheets
    assert any(i["kind"] == "line" and i["y1"] == 28.5 for i in items)
    texts = [i for i in items if i["kind"] == "text"]
    pieces = [t for t in texts if t["text"].strip() and t["text"].strip() in long_word]
    assert len(pieces) >= 2 and len({t["y"] for t in pieces}) >= 2
    assert "".join(t["text"] for t in pieces) == long_word
    code = [t for t in texts if t["font"] == "mono"]
    assert [t["text"] for t in code][:2] == ["alpha ", "beta"]
    tick = [i for i in items if i["kind"] == "path" and not i["ink"]]
    assert len(tick) == 1 and len(tick[0]["points"]) == 12
    assert len([i for i in items if i["kind"] == "image"]) >= 2  # the equation and the flag
    assert not any("\U0001F1EB" in t["text"] for t in texts)
    assert len(scene["pageBreaks"]) == 1
    assert scene["breaks"] == sorted(set(scene["breaks"]))
    assert [b["id"] for b in scene["blocks"]] == [b["id"] for b in content]


def test_an_equation_reaches_the_pdf_as_a_picture(shell):
    p = shell
    page = seed(p, "Formula", [block("paragraph", "Before the formula"), block("equation", "x^2+1")])
    assert wait_for(lambda: p.driver.find_elements(By.CSS_SELECTOR, f'[data-export-root="{page}"] [data-math-svg] svg'))
    open_export(p, page)
    preview_ready(p, "pdf", "PDF")
    target = p.qv_tmp / "formula.pdf"
    save_to(p, target)
    listed = run("pdfimages", "-list", str(target))
    assert listed.returncode == 0, listed.stderr
    # Two header lines, then a row per image.
    assert len(listed.stdout.strip().splitlines()) > 2, listed.stdout
    assert "Before the formula" in run("pdftotext", str(target), "-").stdout


def test_markdown_of_a_page_with_drawings_warns_that_they_are_left_out(shell):
    p = shell
    page = seed(p, "Drawn on", [block("paragraph", "Words beside a drawing")])
    layer = wait_for(lambda: js(p, "const r = document.querySelector(`[data-export-root=\"${arguments[0]}\"]`);"
                                   " return r && r.getAttribute('data-ink-layer-id')", page))
    assert layer
    assert "ok" in p.invoke("append_ink_stroke", {"layerId": layer, "tool": "pen", "color": -16777216, "width": 3,
                                                  "points": [40, 60, 0.5, 0, 0, 140, 90, 0.5, 0, 16]})
    open_export(p, page)
    pick(p, "markdown")
    preview_ready(p, "text", "Markdown")
    assert wait_for(lambda: js(p, "const w = document.querySelector('[data-export-warnings]'); return w && w.textContent")
                    == "Drawings will not be exported.")
    # Plain text warns the same; the PDF draws them and says nothing.
    pick(p, "pdf")
    preview_ready(p, "pdf", "PDF")
    assert not p.driver.find_elements(By.CSS_SELECTOR, "[data-export-warnings]")


def test_html_export_fails_in_a_window_where_the_page_is_not_laid_out(shell):
    p = shell
    page = seed(p, "Elsewhere", [block("paragraph", "Not here")])
    # No route of the interface offers Export… for a page its window does not show: the page element
    # loses its mark, as in a window where the page is not open in the editor.
    js(p, "document.querySelector(`[data-export-root=\"${arguments[0]}\"]`).removeAttribute('data-export-root')", page)
    open_export(p, page)
    pick(p, "html")
    failure = wait_for(lambda: js(p, "const f = document.querySelector('[data-export-failed]'); return f && f.textContent"))
    assert failure == "The HTML export failed: The page is not open in the editor.", failure
    assert not p.driver.find_element(By.CSS_SELECTOR, "[data-export-save]").is_enabled()
    # The stored page still exports as text.
    pick(p, "markdown")
    preview_ready(p, "text", "Markdown")
