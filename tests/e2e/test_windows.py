"""Shell command rights by window label, events between windows, the
desktop opener and the first paint."""
import base64
import struct
import time
import zlib

from selenium.webdriver.common.by import By
from conftest import DEADLINE
from test_foundation import wait_for


def test_rights_of_main(program):
    assert program.invoke("plugin:window|minimize") == {"ok": None}
    refused = program.invoke("plugin:window|set_size", {"value": {"width": 10, "height": 10}})
    assert "err" in refused and "plugin:window|set_size" in refused["err"]
    assert program.invoke("plugin:app|version") == {"ok": "0.2.0-preview.29"}
    # Allowed by the table but not needed by the interface: refused alike.
    assert "err" in program.invoke("plugin:tray|new", {})


def test_page_window_has_the_rights_of_main_and_update_has_none(windows_program):
    p = windows_program
    p.switch_to_label("page-x")
    assert p.invoke("plugin:app|name") == {"ok": "Quorvane"}
    assert "err" in p.invoke("plugin:window|set_size", {})
    p.switch_to_label("update")
    for key in ("plugin:app|version", "plugin:window|minimize", "plugin:event|listen"):
        answer = p.invoke(key, {"event": "quorvane://pages-changed"})
        assert "err" in answer, key


def listen_in(p, label, event):
    p.switch_to_label(label)
    p.run("""
      window.__got = window.__got || [];
      window.__QUORVANE__.listen(arguments[0], m => window.__got.push([m.event, m.payload]))
        .then(() => done(true), e => done(e));
    """, event)


def received(p, label):
    p.switch_to_label(label)
    return p.driver.execute_script("return window.__got || []")


def wait_received(p, label, count, timeout=DEADLINE):
    end = time.time() + timeout
    while time.time() < end:
        got = received(p, label)
        if len(got) >= count:
            return got
        time.sleep(0.1)  # a polling step
    return received(p, label)


EARLY_EVENT = """
const got = [];
const listening = window.__QUORVANE__.listen(arguments[0], (m) => got.push(m.payload));
// Delivered as the shell delivers events, before the listen's answer is in.
window.__QUORVANE_INTERNAL__.event(arguments[0], {n: 1});
listening.then(() => done({accepted: true, got}), () => done({accepted: false, got}));
"""


def test_an_event_before_the_listen_answer_reaches_an_accepted_listener_only(windows_program):
    p = windows_program
    p.switch_to_label("main")
    assert p.run(EARLY_EVENT, "quorvane://pages-changed") == {"accepted": True, "got": [{"n": 1}]}
    # A window without the right to listen hears nothing, early or late.
    p.switch_to_label("update")
    assert p.run(EARLY_EVENT, "quorvane://pages-changed") == {"accepted": False, "got": []}


def test_event_to_one_window_reaches_only_it_and_to_all_reaches_every_window(windows_program):
    p = windows_program
    for label in ("main", "page-x"):
        listen_in(p, label, "quorvane://pages-changed")
    p.switch_to_label("page-x")
    assert p.invoke("plugin:event|emit_to", {"target": "main", "event": "quorvane://pages-changed",
                                             "payload": {"n": 1}}) == {"ok": None}
    assert wait_received(p, "main", 1) == [["quorvane://pages-changed", {"n": 1}]]
    p.switch_to_label("page-x")
    assert p.invoke("plugin:event|emit", {"event": "quorvane://pages-changed", "payload": {"n": 2}}) == {"ok": None}
    # Events reach a window in the order they were sent: once the second is
    # in, page-x would have seen the first had it been sent there.
    assert wait_received(p, "page-x", 1) == [["quorvane://pages-changed", {"n": 2}]]
    assert wait_received(p, "main", 2) == [["quorvane://pages-changed", {"n": 1}], ["quorvane://pages-changed", {"n": 2}]]


def test_blank_target_link_opens_with_the_desktop_and_file_links_do_not(program):
    program.driver.execute_script("""
      for (const [id, href] of [['web', 'https://example.org/notes?a=1'], ['file', 'file:///etc/hostname']]) {
        const a = document.createElement('a');
        a.id = id; a.href = href; a.target = '_blank'; a.textContent = id;
        // Above any dialog the start may show.
        a.style.cssText = 'position:fixed;z-index:2147483647;top:' + (id === 'web' ? 10 : 60) + 'px;left:10px;font-size:30px';
        document.body.appendChild(a);
      }
    """)
    program.driver.find_element(By.ID, "file").click()
    program.driver.find_element(By.ID, "web").click()
    # The file link went first: had it reached the desktop, its address would
    # have been handed over before the web link's.
    assert program.wait_opened(1) == ["https://example.org/notes?a=1"]
    assert program.opened_addresses() == ["https://example.org/notes?a=1"]
    assert len(program.driver.window_handles) == 1


def png_rows(png, last=None):
    """The rows of an 8-bit RGB or RGBA PNG, up to row `last`, and its channel count."""
    assert png[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(png):
        length, kind = struct.unpack(">I4s", png[pos:pos + 8])
        data = png[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, color = struct.unpack(">IIBB", data[:10])
            channels = {2: 3, 6: 4}[color]
        elif kind == b"IDAT":
            idat += data
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, prev = [], bytearray(stride)
    for r in range(height if last is None else last + 1):
        f = raw[r * (stride + 1)]
        line = bytearray(raw[r * (stride + 1) + 1:(r + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = prev[i]
            c = prev[i - channels] if i >= channels else 0
            if f == 1: line[i] = (line[i] + a) & 255
            elif f == 2: line[i] = (line[i] + b) & 255
            elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prev = line
    return rows, channels


def png_pixel(png, x, y):
    """The RGB of one pixel of an 8-bit RGB or RGBA PNG."""
    rows, channels = png_rows(png, y)
    return tuple(rows[y][x * channels:x * channels + 3])


def test_stored_dark_theme_paints_dark_from_the_first_frame(program):
    # The setting decides once the window has started; the cached copy before.
    program.invoke("set_setting", {"key": "appearance.theme", "value": "dark"})
    # The old document is marked: only the reloaded one, once mounted, counts.
    program.driver.execute_script(
        "window.__beforeReload = 1; localStorage.setItem('appearance.theme', 'dark'); location.reload();")
    assert wait_for(lambda: program.driver.execute_script(
        "return !window.__beforeReload && !!document.querySelector('[data-app-root=\"mounted\"]')"))
    assert program.driver.execute_script("return document.documentElement.dataset.theme") == "dark"
    shot = base64.b64decode(program.driver.get_screenshot_as_base64())
    # A point of the window's own background, clear of the title bar's badge.
    r, g, b = png_pixel(shot, 20, 400)
    assert max(r, g, b) < 60, (r, g, b)


def test_page_notifications_go_through_the_shell_and_are_refused(program):
    answer = program.run("""
      (async () => {
        await new Promise(r => setTimeout(r, 200));
        let threw = false;
        try { new Notification('hello', {body: 'x'}); } catch (e) { threw = true; }
        const asked = await Notification.requestPermission();
        done({permission: Notification.permission, asked, threw});
      })();
    """)
    assert answer == {"permission": "denied", "asked": "denied", "threw": False}


def test_window_close_command_closes_that_window_only(windows_program):
    p = windows_program
    handle = p.switch_to_label("page-x")
    before = len(p.driver.window_handles)
    # Closed after the script has answered, so that the answer is not lost with the window.
    p.driver.execute_script(
        "setTimeout(() => window.__QUORVANE__.invoke('plugin:window|close', {}), 100); return true;")
    end = time.time() + DEADLINE
    while time.time() < end and handle in p.driver.window_handles:
        time.sleep(0.1)  # a polling step
    assert handle not in p.driver.window_handles
    assert len(p.driver.window_handles) == before - 1
    p.switch_to_label("main")
    assert p.invoke("plugin:app|name") == {"ok": "Quorvane"}
