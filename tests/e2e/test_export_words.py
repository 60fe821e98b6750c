"""Words of an exported page stand where the web view shows them: a page's
paragraph (sans) and code (mono) captured and exported as PDF, whose words
(pdftotext -bbox-layout) start and span as on screen within a pixel; and a
text box on a PDF page captured with the lines it shows on screen.

The screen's own word rectangles are measured with each word made a text
node of its own (split at the blanks around it, which neither kerning nor
ligatures cross): a range over a whole text node gives its rectangle as laid
out, while one over part of a node is widened to whole pixels."""
import base64
import re
import subprocess
import xml.etree.ElementTree as ET

from selenium.webdriver.common.by import By

from test_export_scene import block, capture, open_page, root_of, store
from test_foundation import need, wait_for
from test_main_window import add_page, open_route, shell, work_space  # noqa: F401 (shell is the fixture)
from test_pdf_pages import open_pdf

TEXT = ("Students divide by ten when they convert millimetres to centimetres; the water cycle, photosynthesis "
        "and Avogadro's number all appear in the revision notes. Typography: AV To WA fi fl ffi, and a heading "
        "of Waves.")
CODE = "for (int i = 0; i < count; ++i) { total += values[i]; }\nreturn total / 10;"

# Each word in the elements `arguments[0]` finds (one per run of
# non-blanks of a text node) as [text, left, top, width] from the corner
# of the element `arguments[1]` finds, in its pixels. A word first stands
# where its rectangle in the undivided node said, within that pixel.
SCREEN_WORDS = """
  const origin = document.querySelector(arguments[1]);
  const k = origin.getBoundingClientRect().width / origin.offsetWidth;
  const corner = origin.getBoundingClientRect();
  const range = document.createRange();
  const rect = (n, a, b) => {
    range.setStart(n, a);
    range.setEnd(n, b);
    return [...range.getClientRects()].find(r => r.width > 0);
  };
  const out = [];
  for (const element of document.querySelectorAll(arguments[0])) {
    const nodes = [];
    const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) nodes.push(n);
    for (let n of nodes) {
      const words = [...n.data.matchAll(/\\S+/g)].map(m => [m[0], m.index, rect(n, m.index, m.index + m[0].length)]);
      let done = 0;
      for (const [word, at, wide] of words) {
        let piece = n.splitText(at - done);
        n = piece.splitText(word.length);
        done = at + word.length;
        const r = rect(piece, 0, word.length);
        out.push([word, (r.left - corner.left) / k, (r.top - corner.top) / k, r.width / k,
                  r.left >= wide.left - 0.02 && r.left < wide.left + 1 && r.right <= wide.right + 0.02]);
      }
    }
    element.normalize();
  }
  return out;
"""


def exported(p, command, args, path):
    """The export's bytes, written to `path`, and its warnings."""
    answer = p.run("""
      const test = window.__quorvaneTest;
      test.invokeCommand(arguments[0], arguments[1]).then(async (staged) => {
        const b = await test.invokeCommand('read_export', {token: staged.token});
        let s = '';
        for (let i = 0; i < b.length; i += 8192) s += String.fromCharCode.apply(null, b.subarray(i, i + 8192));
        done({bytes: btoa(s), warnings: staged.warnings});
      }, e => done({error: String(e)}));
    """, command, args)
    assert "bytes" in answer, answer
    path.write_bytes(base64.b64decode(answer["bytes"]))
    return answer["warnings"]


def exported_pdf(p, command, args, path):
    """The exported PDF, written to `path` and checked, and its warnings."""
    warnings = exported(p, command, args, path)
    assert subprocess.run(["qpdf", "--check", str(path)], capture_output=True).returncode == 0
    return warnings


def pdf_words(path):
    """[text, xMin, yMin, xMax] of every word pdftotext finds, in points."""
    out = subprocess.run(["pdftotext", "-bbox-layout", str(path), "-"], capture_output=True, text=True, check=True).stdout
    words = []
    for w in ET.fromstring(re.sub(r'\sxmlns="[^"]+"', "", out, count=1)).iter("word"):
        words.append([w.text, float(w.get("xMin")), float(w.get("yMin")), float(w.get("xMax"))])
    return words


def lines_of(words, tolerance=2):
    """[text, x] grouped by line (their y within `tolerance`), top to bottom, left to right."""
    lines = []
    for text, x, y in sorted(words, key=lambda w: (w[2], w[1])):
        if lines and abs(lines[-1][0] - y) < tolerance:
            lines[-1][1].append([text, x])
        else:
            lines.append([y, [[text, x]]])
    return [sorted(line, key=lambda w: w[1]) for _, line in lines]


def test_exported_words_start_and_span_as_on_screen_and_a_text_box_keeps_its_lines(shell, tmp_path):
    p = shell
    ws = work_space(p)["id"]
    page = add_page(p, ws, "Words")
    blocks = [block("words/paragraph", "paragraph", TEXT), block("words/code", "code", CODE)]
    store(p, page, blocks)
    open_page(p, ws, page, blocks)
    scene = capture(p, page)["scene"]
    root = root_of(p, page)
    screen = p.driver.execute_script(SCREEN_WORDS, f"{root} [data-block-id]", root)
    assert [w[0] for w in screen if not w[4]] == []
    assert len(screen) == len(TEXT.split()) + len(CODE.split())
    # Flowing on A4 without margins: one scene pixel is 595.276 / width points.
    scale = 595.276 / scene["width"]
    target = tmp_path / "words.pdf"
    warnings = exported_pdf(p, "render_export_pdf", {
        "scene": scene, "paper": {"size": "a4", "orientation": "portrait", "marginMm": 0}}, target)
    assert warnings == []
    printed = [[t, x0 / scale, y0 / scale, (x1 - x0) / scale] for t, x0, y0, x1 in pdf_words(target)]
    off = []
    for text, x, y, width, _ in screen:
        # The same word on the same line (its box's top lies above the text's).
        found = [w for w in printed if w[0] == text and abs(w[2] - y) < 12]
        assert found, (text, x, y)
        near = min(found, key=lambda w: abs(w[1] - x))
        printed.remove(near)
        if abs(near[1] - x) > 1 or abs(near[3] - width) > 1:
            off.append(f"{text}: screen {x:.2f}+{width:.2f}, PDF {near[1]:.2f}+{near[3]:.2f}")
    assert not off, "\n".join(off)

    # A text box on a PDF page, with more words than its width holds and a
    # line of its own: captured for the annotated export, its words fall
    # into the lines the page shows, where it shows them.
    ws, imported = open_pdf(p, "words3.pdf")
    pdf_page = imported["pageId"]
    document = need(p, "get_pdf_document", {"pageId": pdf_page})["ok"]
    size = document["pageSizes"][0]
    content = "The water cycle moves heat from the oceans to the land and back again.\nAvogadro's number"
    left = size["width"] - 200
    box = p.invoke("create_pdf_annotation", {
        "pageId": pdf_page, "assetId": document["assetId"], "pdfPageIndex": 0, "expectedHash": document["documentHash"],
        "annotationType": "text", "rectX": left, "rectY": 120, "rectWidth": 120, "rectHeight": 40,
        "color": 4278190080, "content": content, "richContent": content, "fontSize": 16, "background": None})
    assert "ok" in box, box
    # Opened again, the view shows the box.
    open_route(p, ws["id"], page)
    assert wait_for(lambda: not p.driver.find_elements(By.CSS_SELECTOR, "[data-pdf-viewer]"))
    open_route(p, ws["id"], pdf_page)
    shown = f'[data-pdf-text-box="{box["ok"]["id"]}"] [role="textbox"]'
    assert wait_for(lambda: p.driver.find_elements(By.CSS_SELECTOR, shown)), "the text box is not shown"
    on_screen = p.driver.execute_script(SCREEN_WORDS, shown, shown)
    assert [w[0] for w in on_screen if not w[4]] == []
    on_screen = [w[:3] for w in on_screen]
    pages = p.driver.execute_async_script("""
      const done = arguments[arguments.length - 1];
      window.__quorvaneTest.buildAnnotatedPages(arguments[0], true).then(done, e => done(String(e)));
    """, pdf_page)
    captured = [[i["text"].strip(), i["x"] - left, i["y"]] for i in pages[0]["items"] if i["kind"] == "text"]
    shown_lines, captured_lines = lines_of(on_screen), lines_of(captured)
    assert len(shown_lines) >= 3, shown_lines
    assert [[t for t, _ in line] for line in captured_lines] == [[t for t, _ in line] for line in shown_lines]
    moved = [f"{a[0]}: screen {a[1]:.2f}, captured {b[1]:.2f}" for line, other in zip(shown_lines, captured_lines)
             for a, b in zip(line, other) if abs(a[1] - b[1]) > 1]
    assert not moved, "\n".join(moved)
