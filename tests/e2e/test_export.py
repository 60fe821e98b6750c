"""Exports read back in the web view: read_export answers the bytes as a
Uint8Array, and a font subset loads as a web font."""
from conftest import DEADLINE
from test_foundation import wait_for


def wait_for_hooks(program):
    """The interface installs its test hooks once it has started; the program
    answers the driver before that."""
    assert wait_for(lambda: program.driver.execute_script(
        "return !!(window.__quorvaneTest && window.__quorvaneTest.invokeCommand)"), timeout=DEADLINE)


def test_read_export_answers_the_exported_bytes(program):
    wait_for_hooks(program)
    answer = program.run("""
      (async () => {
        const test = window.__quorvaneTest;
        const staged = await test.invokeCommand('stage_export_text',
                                                {content: '<p>été</p>', extension: 'html'});
        const bytes = await test.invokeCommand('read_export', {token: staged.token});
        const scene = {title: 'Scène', width: 120, height: 40, background: [255, 255, 255, 1], breaks: [],
                       blocks: [], items: [{kind: 'text', x: 4, y: 28, text: 'Quorvane', font: 'sans',
                                            weight: 700, italic: false, size: 20, color: [0, 0, 0, 1],
                                            underline: false, strike: false}]};
        const image = await test.invokeCommand('render_export_image',
                                               {scene, format: 'png', scale: 2, quality: 90});
        const png = await test.invokeCommand('read_export', {token: image.token});
        let expired = null;
        try { await test.invokeCommand('read_export', {token: 'gone'}); } catch (e) { expired = e; }
        return {
          staged: [staged.extension, staged.byteLength, staged.pageCount],
          isBytes: bytes instanceof Uint8Array,
          text: new TextDecoder().decode(bytes),
          length: bytes.byteLength,
          png: [png instanceof Uint8Array, png.byteLength === image.byteLength, Array.from(png.slice(1, 4))],
          expired,
        };
      })().then(done, e => done({failed: String(e)}));
    """)
    assert answer["staged"] == ["html", 12, None]
    assert answer["isBytes"] is True
    assert answer["text"] == "<p>été</p>"
    assert answer["length"] == 12
    assert answer["png"] == [True, True, [80, 78, 71]]
    assert answer["expired"] == {"code": "invalid", "message": "this export has expired, render it again"}


def test_a_font_subset_loads_as_a_web_font(program):
    wait_for_hooks(program)
    answer = program.run("""
      (async () => {
        const bytes = await window.__quorvaneTest.invokeCommand('export_font_subset',
            {font: {family: 'sans', weight: 400, italic: false}, text: 'Hé'});
        const face = new FontFace('QuorvaneSubset', bytes);
        await face.load();
        document.fonts.add(face);
        return {status: face.status, loaded: document.fonts.check('16px QuorvaneSubset', 'Hé'),
                isBytes: bytes instanceof Uint8Array, head: Array.from(bytes.slice(0, 4))};
      })().then(done, e => done({failed: String(e)}));
    """)
    assert answer == {"status": "loaded", "loaded": True, "isBytes": True, "head": [0, 1, 0, 0]}
