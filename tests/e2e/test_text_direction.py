"""Paragraphs, headings and list items whose first letter is Hebrew or
Arabic: the editor shows them right to left against the right edge, and
the PDF, PNG, SVG and Word exports draw them so; the PDF's text gives their
words in reading order. Left-to-right blocks beside them stay as they were."""
import json
import subprocess
import zipfile


from test_export_scene import block, capture, open_page, root_of, store
from test_export_words import exported_pdf, pdf_words
from test_foundation import need
from test_main_window import add_page, shell, work_space  # noqa: F401 (shell is the fixture)
from conftest import ARTIFACTS

HEBREW = "שלום לכולם, זהו המשפט הראשון של הפרק."
ARABIC = "مقدمة في علم الأحياء"
ITEM = "הפריט הראשון ברשימה"
LATIN = "Photosynthesis turns light into sugar."
BLOCKS = [
    block("direction/hebrew", "paragraph", HEBREW),
    block("direction/arabic", "heading", ARABIC, '{"level":2}'),
    block("direction/item", "list_item", ITEM, '{"ordered":false}'),
    block("direction/latin", "paragraph", LATIN),
]

# For each block's editable text: its row's direction, the text's computed
# direction, and the left and right ends of the text's first and last word
# in reading order and of the text element, from the page's corner.
SHOWN = """
  const root = document.querySelector(arguments[0]);
  const corner = root.getBoundingClientRect();
  const range = document.createRange();
  return [...root.querySelectorAll('[data-block-text]')].map(el => {
    const node = el.firstChild;
    const words = [...node.data.matchAll(/\\S+/g)];
    const span = m => {
      range.setStart(node, m.index);
      range.setEnd(node, m.index + m[0].length);
      const r = range.getBoundingClientRect();
      return [r.left - corner.left, r.right - corner.left];
    };
    const box = el.getBoundingClientRect();
    return {dir: el.parentElement.getAttribute('dir'), direction: getComputedStyle(el).direction,
            first: span(words[0]), last: span(words[words.length - 1]),
            box: [box.left - corner.left, box.right - corner.left]};
  });
"""


def scene_words(scene, blocks):
    """The text items of each block's band, as [text, x] in scene order."""
    out = []
    for b in scene["blocks"]:
        if b["id"] not in {x["id"] for x in blocks}:
            continue
        out.append([[i["text"].strip(), i["x"]] for i in scene["items"]
                    if i["kind"] == "text" and b["top"] <= i["y"] <= b["bottom"]])
    return out


def test_right_to_left_blocks_are_shown_and_exported_right_to_left(shell, tmp_path):
    p = shell
    ws = work_space(p)["id"]
    page = add_page(p, ws, "Directions")
    blocks = [dict(b) for b in BLOCKS]
    store(p, page, blocks)
    open_page(p, ws, page, blocks)
    root = root_of(p, page)
    p.driver.save_screenshot("/tmp/rtl-look/direction-editor.png")
    shown = p.driver.execute_script(SHOWN, root)
    print(json.dumps(shown))
    scene = capture(p, page)["scene"]
    print(json.dumps(scene_words(scene, blocks), ensure_ascii=False))
    target = tmp_path / "direction.pdf"
    warnings = exported_pdf(p, "render_export_pdf", {
        "scene": scene, "paper": {"size": "a4", "orientation": "portrait", "marginMm": 10}}, target)
    print(warnings)
    text = subprocess.run(["pdftotext", str(target), "-"], capture_output=True, text=True, check=True).stdout
    print(text)
    print(subprocess.run(["pdftotext", "-layout", str(target), "-"], capture_output=True, text=True, check=True).stdout)
    print(pdf_words(target))
    subprocess.run(["pdftoppm", "-r", "96", "-png", "-singlefile", str(target), "/tmp/rtl-look/direction-pdf"], check=True)
    __import__("pathlib").Path("/tmp/rtl-look/direction.pdf").write_bytes(target.read_bytes())
    assert False
