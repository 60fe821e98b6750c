"""The export scenes of fixture pages as the real web view lays them out,
compared with the scenes kept in golden/: kinds, texts, fonts and colours
exactly, positions within half a pixel. A capture at zoom 1.5 gives the same
scene, whether the page has laid itself out at that zoom yet or not, and
leaves the zoom and the blocks' spacing as they were.

What stored content cannot hold (letter spacing, opacity, an inline-block
inside an underline) is added to the opened page as a fixture element.

scripts/regenerate-golden-scenes rewrites the goldens (QV_REGENERATE_GOLDEN=1)
in this same web view with the program's own fonts; look at a capture's
picture and the page before keeping it."""
import base64
import json
import os
import pathlib
import struct
import uuid

import pytest
from selenium.webdriver.common.by import By

from conftest import ARTIFACTS
from test_foundation import need, wait_for
from test_main_window import add_page, open_route, shell, work_space  # noqa: F401 (shell is the fixture)

GOLDEN = pathlib.Path(__file__).resolve().parent / "golden"
REGENERATE = os.environ.get("QV_REGENERATE_GOLDEN") == "1"
OPTIONS = {"theme": "light", "includePaper": True, "includeRibbons": True}
# Number fields that are positions or sizes: compared within TOLERANCE.
PLACES = {"x", "y", "w", "h", "x1", "y1", "x2", "y2", "radius", "points", "top", "bottom", "breaks", "pageBreaks",
          "width", "height"}
TOLERANCE = 0.5


def block(name, kind, content, attributes="{}"):
    # Fixed ids: the scene's blocks name them.
    return {"id": str(uuid.uuid5(uuid.NAMESPACE_URL, "golden/" + name)), "parentBlockId": None, "blockType": kind,
            "content": content, "attributes": attributes, "sortOrder": 0}


def store(p, page, blocks):
    revision = need(p, "load_content_snapshot", {"pageId": page})["ok"]["revision"]
    for i, b in enumerate(blocks):
        b["sortOrder"] = i
    saved = p.invoke("save_content_blocks", {"pageId": page, "blocks": blocks, "expectedRevision": revision})
    assert "ok" in saved, saved


def root_of(p, page):
    return f'[data-export-root="{page}"]'


def open_page(p, ws, page, blocks):
    open_route(p, ws, page)
    root = root_of(p, page)
    assert wait_for(lambda: len(p.driver.find_elements(By.CSS_SELECTOR, f"{root} [data-block-id]")) == len(blocks))


def add_fixture(p, page, html):
    p.driver.execute_script("""
      const content = document.querySelector(arguments[0] + ' [data-page-content]');
      const fixture = document.createElement('div');
      fixture.setAttribute('data-golden-fixture', '');
      fixture.innerHTML = arguments[1];
      content.appendChild(fixture);
    """, root_of(p, page), html)


def text_page(p, ws):
    page = add_page(p, ws, "Words")
    long_word = "Pneumonoultramicroscopicsilicovolcanoconiosis" * 3
    blocks = [block("text/long", "paragraph", long_word + " ends here"),
              block("text/code", "code", "alpha  \tbeta   \ngamma"),
              block("text/flag", "paragraph", "Flag \U0001F1EB\U0001F1F7 here")]
    store(p, page, blocks)
    open_page(p, ws, page, blocks)
    add_fixture(p, page, '<p style="letter-spacing: 3px">Spaced out</p>')
    return page


def decoration_page(p, ws):
    page = add_page(p, ws, "Decorations")
    blocks = [block("decoration/plain", "paragraph", "Plain <u>underlined</u> words")]
    store(p, page, blocks)
    open_page(p, ws, page, blocks)
    add_fixture(p, page, """
      <div style="opacity: 0.5"><div style="opacity: 0.5">Quarter strength</div>
        <span style="opacity: 0.004">Never shown</span></div>
      <p style="text-decoration: underline">Under <span style="display: inline-block">boxed</span> line</p>
    """)
    return page


def inputs_page(p, ws):
    page = add_page(p, ws, "Inputs")
    blocks = [block("inputs/todo", "todo", "Done already", '{"checked":true}'),
              block("inputs/picture", "paragraph", "Missing ![gone](pictures/missing-picture.png) picture"),
              block("inputs/equation", "equation", "x^2+1")]
    store(p, page, blocks)
    open_page(p, ws, page, blocks)
    root = root_of(p, page)
    assert wait_for(lambda: p.driver.find_elements(By.CSS_SELECTOR, f"{root} [data-math-svg] svg"))
    # The picture has failed to load when its box is laid out as broken.
    assert wait_for(lambda: p.driver.execute_script(
        "const i = document.querySelector(arguments[0] + ' img'); return i && i.complete && i.naturalWidth === 0",
        root))
    return page


# A white pen stroke (ink colours are kept for dark paper, so it exports black on light paper) and a
# highlighter across the page break: x, y, pressure, tilt, time per point.
PEN = [60, 120, 0.5, 0, 0, 160, 150, 0.6, 0, 16, 260, 130, 0.5, 0, 32]
HIGHLIGHTER = [60, 200, 0.5, 0, 0, 300, 200, 0.5, 0, 16]


def paper_page(p, ws):
    page = need(p, "create_page", {"workspaceId": ws, "parentId": None, "title": "Sheets", "pageType": "markdown",
                                   "paperStyle": "lined", "layout": None})["ok"]["id"]
    need(p, "set_page_layout", {"pageId": page, "layout": {"mode": "paginated", "paperSize": "a5",
                                                           "orientation": "portrait", "marginMm": 15}})
    blocks = [block("paper/before", "paragraph", "Before the break"), block("paper/break", "page_break", ""),
              block("paper/after", "paragraph", "After the break")]
    store(p, page, blocks)
    open_page(p, ws, page, blocks)
    root = root_of(p, page)
    layer = wait_for(lambda: p.driver.execute_script(
        "const r = document.querySelector(arguments[0]); return r && r.getAttribute('data-ink-layer-id')", root))
    assert layer
    for tool, colour, width, points in (("pen", -1, 3, PEN), ("highlighter", -10752, 14, HIGHLIGHTER)):
        assert "ok" in p.invoke("append_ink_stroke", {"layerId": layer, "tool": tool, "color": colour,
                                                      "width": width, "points": points})
    # Opened again, the view draws the strokes too.
    open_route(p, ws)
    assert wait_for(lambda: not p.driver.find_elements(By.CSS_SELECTOR, root))
    open_page(p, ws, page, blocks)
    # The view names its layer once it has made sure of it; the capture reads the strokes of the named one.
    assert wait_for(lambda: p.driver.execute_script(
        "return document.querySelector(arguments[0]).getAttribute('data-ink-layer-id')", root) == layer)
    return page


SCENES = {"text": text_page, "decoration": decoration_page, "inputs": inputs_page, "paper": paper_page}


def capture(p, page):
    result = p.driver.execute_async_script("""
      const done = arguments[arguments.length - 1];
      window.__quorvaneTest.captureExportScene(arguments[0], arguments[1]).then(done, e => done({error: String(e)}));
    """, page, OPTIONS)
    assert "scene" in result, result
    return result


def settle(p):
    """Until the size observers have reported the last change, in the next frame, and the view has
    applied what it measured, in a task queued from there."""
    p.driver.execute_async_script("""
      const done = arguments[arguments.length - 1];
      requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 0)));
    """)


# The page's scrolling surface as `s`.
SCROLL = "const s = document.querySelector(arguments[0]).closest('[data-page-surface]');"


def margins(p, page):
    """The blocks' top margins as the page has them: the spacing of a paginated page."""
    return p.driver.execute_script(
        "return [...document.querySelector(arguments[0]).querySelectorAll('[data-block-id]')].map(e => e.style.marginTop)",
        root_of(p, page))


def places(p, page):
    """Each block's top and height under the page's top, in the page's own pixels (as this web view
    measures inside a zoomed element)."""
    return p.driver.execute_script("""
      const root = document.querySelector(arguments[0]);
      const top = root.getBoundingClientRect().top;
      return [...root.querySelectorAll('[data-block-id]')].map(e => {
        const r = e.getBoundingClientRect();
        return [r.top - top, r.height];
      });
    """, root_of(p, page))


def picture_size(png):
    """An image item's PNG as its pixel size, which tells the drawing scale; the pixels themselves are not kept."""
    if not png:
        return None
    head = base64.b64decode(png[:44] + "=" * (-len(png[:44]) % 4))
    return list(struct.unpack(">II", head[16:24]))


def comparable(result):
    scene = dict(result["scene"])
    items = []
    for item in scene["items"]:
        item = dict(item)
        if item["kind"] == "image":
            item["png"] = picture_size(item["png"])
        items.append(item)
    scene["items"] = items
    return {"scene": scene, "warnings": result["warnings"]}


def differences(want, got, path="", key=""):
    """Where `got` differs from `want`: numbers of a place within the tolerance, everything else exactly."""
    if isinstance(want, dict) and isinstance(got, dict):
        if set(want) != set(got):
            return [f"{path}: fields {sorted(want)} != {sorted(got)}"]
        return [d for k in want for d in differences(want[k], got[k], f"{path}.{k}", k)]
    if isinstance(want, list) and isinstance(got, list):
        if len(want) != len(got):
            def brief(x):
                return [(i.get("kind"), i.get("text")) if isinstance(i, dict) else i for i in x]
            return [f"{path}: {len(want)} entries != {len(got)}: {brief(want)} != {brief(got)}"]
        return [d for i, (a, b) in enumerate(zip(want, got)) for d in differences(a, b, f"{path}[{i}]", key)]
    numbers = (int, float)
    if key in PLACES and isinstance(want, numbers) and isinstance(got, numbers) and not isinstance(want, bool):
        return [] if abs(want - got) <= TOLERANCE else [f"{path}: {want} != {got}"]
    same = want == got and isinstance(want, bool) == isinstance(got, bool)
    return [] if same else [f"{path}: {want!r} != {got!r}"]


def keep_pictures(p, name, result):
    """The page and the scene drawn natively, side by side in the artefacts, to look at."""
    ARTIFACTS.mkdir(parents=True, exist_ok=True)
    p.driver.save_screenshot(str(ARTIFACTS / f"golden-{name}-page.png"))
    drawn = p.driver.execute_async_script("""
      const done = arguments[arguments.length - 1];
      const invoke = window.__quorvaneTest.invokeCommand;
      invoke('render_export_image', {scene: arguments[0], format: 'png', scale: 2, quality: 90})
        .then(r => invoke('read_export', {token: r.token}))
        .then(bytes => { let s = ''; for (const b of bytes) s += String.fromCharCode(b); done(btoa(s)); },
              e => done({error: String(e)}));
    """, result["scene"])
    assert isinstance(drawn, str), drawn
    (ARTIFACTS / f"golden-{name}-scene.png").write_bytes(base64.b64decode(drawn))


@pytest.mark.parametrize("name", sorted(SCENES))
def test_the_golden_scene_of_a_fixture_page_also_at_zoom_150(shell, name):
    p = shell
    ws = work_space(p)["id"]
    page = SCENES[name](p, ws)
    result = capture(p, page)
    got = comparable(result)
    golden = GOLDEN / f"{name}.json"
    if REGENERATE:
        keep_pictures(p, name, result)
        GOLDEN.mkdir(exist_ok=True)
        golden.write_text(json.dumps(got, indent=1, ensure_ascii=False) + "\n")
    want = json.loads(golden.read_text())
    found = differences(want, got)
    assert not found, "\n".join(found[:40])

    zoom = root_of(p, page)
    unzoomed = places(p, page)
    p.driver.execute_script("document.querySelector(arguments[0]).closest('[data-page-zoom]').style.zoom = '1.5'", zoom)

    def at_zoom(when):
        zoomed = comparable(capture(p, page))
        assert p.driver.execute_script(
            "return document.querySelector(arguments[0]).closest('[data-page-zoom]').style.zoom", zoom) == "1.5"
        found = differences(want, zoomed)
        assert not found, f"at zoom 1.5, {when}:\n" + "\n".join(found[:40])

    # A paginated page spaces its blocks again after a zoom: captured before that work and after it.
    at_zoom("at once")
    settle(p)
    # The paginated page with ink, seen at 1.5, is the page at 100 % scaled, so the ink stays on its
    # text. (A broken picture's box and an equation's drawing are the web view's own, not exactly
    # scaled at a fractional zoom.)
    if name == "paper":
        zoomed = places(p, page)
        assert len(zoomed) == len(unzoomed) and all(
            abs(a - b) <= TOLERANCE for x, y in zip(unzoomed, zoomed) for a, b in zip(x, y)), (unzoomed, zoomed)
    spacing = margins(p, page)
    # Scrolled further than the unzoomed page reaches: the capture does not move the view.
    scrolled = p.driver.execute_script(SCROLL + "s.scrollTop = s.scrollHeight; return s.scrollTop", zoom)
    at_zoom("once laid out")
    assert margins(p, page) == spacing
    assert p.driver.execute_script(SCROLL + "return s.scrollTop", zoom) == scrolled


def test_a_recording_exports_its_label_and_its_length_where_the_player_shows_it(shell):
    from test_audio import save_silence
    p = shell
    ws = work_space(p)["id"]
    page = add_page(p, ws, "Recorded")
    blocks = [block("recording/before", "paragraph", "Before the recording")]
    store(p, page, blocks)
    recording = save_silence(p, page, 5)["block"]["id"]
    open_route(p, ws, page)
    player = f'[data-block-id="{recording}"] [data-audio-block]'
    assert wait_for(lambda: p.driver.find_elements(By.CSS_SELECTOR, player + " audio")), "the player is not ready"
    scene = capture(p, page)["scene"]
    band = next(b for b in scene["blocks"] if b["id"] == recording)
    inside = [i for i in scene["items"] if i["kind"] == "text" and band["top"] <= i["y"] <= band["bottom"]]
    recorded = p.driver.find_element(By.CSS_SELECTOR, player + " [data-recorded-at]").text
    # The label and the length; none of the controls (play, position, speed).
    assert " ".join(i["text"].strip() for i in inside) == f"Audio recording {recorded} 0:05"
    length = inside[-1]
    shown = p.driver.execute_script("""
      const r = document.querySelector(arguments[0]).getBoundingClientRect();
      const t = document.querySelector(arguments[1]).getBoundingClientRect();
      return [t.left - r.left, t.top - r.top, t.right - r.left, t.bottom - r.top];
    """, root_of(p, page), player + " [data-audio-time]")
    assert shown[0] - 0.5 <= length["x"] < shown[2] and shown[1] <= length["y"] <= shown[3], (length, shown)
