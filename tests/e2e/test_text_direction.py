"""Paragraphs, headings and list items whose first letter is Hebrew or
Arabic: the editor shows them right to left against the right edge, with
the list marker on the right; the exported scene places their words so, and
the PDF, PNG and SVG draw them there; the PDF's text gives their words in
reading order and Word marks their paragraphs right to left. Latin
paragraphs beside them stay on the left, a Hebrew word in one too."""
import re
import subprocess
import zipfile

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from test_block_editor import caret_at, press
from test_export_scene import block, capture, open_page, root_of, store
from test_export_words import exported, exported_pdf
from test_foundation import need, wait_for
from test_main_window import add_page, shell, work_space  # noqa: F401 (shell is the fixture)
from conftest import ARTIFACTS, SOURCE

HEBREW = "שלום לכולם, זהו המשפט הראשון של הפרק."
ARABIC = "مقدمة في علم الأحياء"
ITEM = "הפריט הראשון ברשימה"
LATIN = "Photosynthesis turns light into sugar."
MIXED = "In Hebrew, peace is שלום."
TEXTS = [HEBREW, ARABIC, ITEM, LATIN, MIXED]
BLOCKS = [
    block("direction/hebrew", "paragraph", HEBREW),
    block("direction/arabic", "heading", ARABIC, '{"level":2}'),
    block("direction/item", "list_item", ITEM, '{"ordered":false}'),
    block("direction/latin", "paragraph", LATIN),
    block("direction/mixed", "paragraph", MIXED),
]
# The reader's own marks of the direction of stretches.
BIDI_CONTROLS = re.compile("[\u200e\u200f\u202a-\u202e\u2066-\u2069]")

# For each block: its row's dir, its text's direction, the left and right
# of the text element, of its first word and of its list marker, from the
# page's corner.
SHOWN = """
  const root = document.querySelector(arguments[0]);
  const corner = root.getBoundingClientRect().left;
  const range = document.createRange();
  const span = r => r ? [r.left - corner, r.right - corner] : null;
  return [...root.querySelectorAll('[data-block-text]')].map(el => {
    const node = el.firstChild;
    const first = /\\S+/.exec(node.data);
    range.setStart(node, first.index);
    range.setEnd(node, first.index + first[0].length);
    const row = el.parentElement;
    const marker = row.querySelector('[data-list-marker]');
    return {dir: row.getAttribute('dir'), direction: getComputedStyle(el).direction,
            box: span(el.getBoundingClientRect()), first: span(range.getBoundingClientRect()),
            marker: span(marker && marker.getBoundingClientRect())};
  });
"""


def ink(png, *boxes):
    """Per box (x0, y0, x1, y1 in pixels), the count of dark pixels."""
    out = subprocess.run(["/usr/bin/python3", str(SOURCE / "tests/commands/export/pixels.py"), "ink", str(png),
                          *[str(round(v)) for box in boxes for v in box]], capture_output=True, text=True, check=True)
    return [int(n) for n in out.stdout.split()]


def test_right_to_left_blocks_are_shown_and_exported_right_to_left(shell, tmp_path):
    p = shell
    ws = work_space(p)["id"]
    page = add_page(p, ws, "Directions")
    blocks = [dict(b) for b in BLOCKS]
    store(p, page, blocks)
    open_page(p, ws, page, blocks)
    root = root_of(p, page)
    p.driver.save_screenshot(str(ARTIFACTS / "direction-editor.png"))

    shown = p.driver.execute_script(SHOWN, root)
    assert [[s["dir"], s["direction"]] for s in shown] == [["rtl", "rtl"]] * 3 + [[None, "ltr"]] * 2
    for s in shown[:3]:
        # The first word ends at the right edge; the marker stands right of the text.
        assert abs(s["first"][1] - s["box"][1]) < 1, s
        assert s["first"][0] > s["box"][0] + 100, s
    assert shown[2]["marker"][0] >= shown[2]["box"][1], shown[2]
    assert abs(shown[3]["first"][0] - shown[3]["box"][0]) < 1, shown[3]

    scene = capture(p, page)["scene"]
    lines = []
    for b in scene["blocks"]:
        if b["id"] not in {x["id"] for x in blocks}:
            continue
        words = [i for i in scene["items"] if i["kind"] == "text" and b["top"] <= i["y"] <= b["bottom"]
                 and BIDI_CONTROLS.sub("", i["text"]) != "•"]
        lines.append(words)
    assert [" ".join(BIDI_CONTROLS.sub("", w["text"]).strip() for w in line) for line in lines] == TEXTS
    # Right to left: each word left of the one before it, the first at the right.
    for line, s in zip(lines[:3], shown[:3]):
        xs = [w["x"] for w in line]
        assert xs == sorted(xs, reverse=True) and abs(xs[0] - s["first"][0]) < 1, (xs, s)
    for line in lines[3:]:
        xs = [w["x"] for w in line]
        assert xs == sorted(xs)

    # The PDF's text: each line in reading order, the Arabic ligatures too.
    pdf = tmp_path / "direction.pdf"
    warnings = exported_pdf(p, "render_export_pdf", {
        "scene": scene, "paper": {"size": "a4", "orientation": "portrait", "marginMm": 0}}, pdf)
    assert warnings == []
    text = subprocess.run(["pdftotext", str(pdf), "-"], capture_output=True, text=True, check=True).stdout
    read = [BIDI_CONTROLS.sub("", line).replace(" ", "") for line in text.splitlines()]
    for want in [HEBREW, ARABIC, "•" + ITEM, LATIN]:
        assert want.replace(" ", "") in read, (want, text)
    # The reader takes a page's direction from most of its letters: the
    # Hebrew word of a Latin line is read on a page of that line alone.
    mixed = tmp_path / "mixed.pdf"
    exported_pdf(p, "render_export_pdf", {"scene": {**scene, "items": lines[4]},
                                          "paper": {"size": "a4", "orientation": "portrait", "marginMm": 0}}, mixed)
    text = subprocess.run(["pdftotext", str(mixed), "-"], capture_output=True, text=True, check=True).stdout
    assert BIDI_CONTROLS.sub("", text).strip() == MIXED, text

    # Drawn: the Hebrew line's first word at the right, nothing where a
    # left-aligned line would start; the Latin line the other way round.
    first, last = lines[0][0], lines[0][-1]
    top, bottom = first["y"] - 12, first["y"] + 2
    right = [first["x"] + 4, top, shown[0]["box"][1], bottom]
    left = [shown[0]["box"][0], top, last["x"] - 2, bottom]
    latin = [lines[3][0]["x"], lines[3][0]["y"] - 12, lines[3][0]["x"] + 40, lines[3][0]["y"] + 2]
    scale = 72 * scene["width"] / 595.276
    subprocess.run(["pdftoppm", "-r", str(scale), "-png", "-singlefile", str(pdf), str(tmp_path / "pdf")], check=True)
    png = tmp_path / "direction.png"
    assert exported(p, "render_export_image", {"scene": scene, "format": "png", "scale": 1, "quality": 90}, png) == []
    svg = tmp_path / "direction.svg"
    assert exported(p, "render_export_svg", {"scene": scene}, svg) == []
    subprocess.run(["rsvg-convert", str(svg), "-o", str(tmp_path / "svg.png")], check=True)
    for drawn in (tmp_path / "pdf.png", png, tmp_path / "svg.png"):
        counts = ink(drawn, right, left, latin)
        assert counts[0] > 20 and counts[1] == 0 and counts[2] > 20, (drawn.name, counts)
    (ARTIFACTS / "direction-export.png").write_bytes(png.read_bytes())

    # Word: the three right-to-left blocks' paragraphs, and only theirs.
    docx = tmp_path / "direction.docx"
    exported(p, "render_export_docx", {"pageId": page, "scene": scene}, docx)
    document = zipfile.ZipFile(docx).read("word/document.xml").decode()
    paragraphs = re.findall(r"<w:p>.*?</w:p>", document)
    marked = ["<w:bidi/>" in x for x in paragraphs if any(t in "".join(re.findall(r">([^<]*)</w:t>", x))
                                                        for t in TEXTS)]
    assert marked == [True, True, True, False, False], document

    # Typed: a Hebrew letter at the start of the Latin paragraph turns it,
    # and taking it away turns it back.
    latin = p.driver.find_element(By.CSS_SELECTOR, f'[data-block-text="{blocks[3]["id"]}"]')
    row = latin.find_element(By.XPATH, "..")

    def shown_as():
        return p.driver.execute_script(
            "return [arguments[0].getAttribute('dir'), getComputedStyle(arguments[1]).direction]", row, latin)
    caret_at(p, latin, "start")
    press(p, "ש")
    assert wait_for(lambda: shown_as() == ["rtl", "rtl"])
    p.driver.save_screenshot(str(ARTIFACTS / "direction-typed.png"))
    press(p, Keys.BACKSPACE)
    assert wait_for(lambda: shown_as() == [None, "ltr"])

    def stored():
        return {b["id"]: b["content"] for b in need(p, "load_content_snapshot", {"pageId": page})["ok"]["blocks"]}
    assert wait_for(lambda: stored()[blocks[3]["id"]] == LATIN)
