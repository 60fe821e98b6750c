"""Pointer input on a real ink surface: mouse strokes stored through the
queue, the eraser and undo, a focus change mid-stroke, native pen data from
the synthetic tablet, the pen test with its report, and the crash notice."""
import struct
import subprocess

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.actions.action_builder import ActionBuilder
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from conftest import ARTIFACTS, DEADLINE, keep_screenshot, start_program, stop_program
from test_foundation import wait_for
from test_ink import ink_page
from test_main_window import db_rows, dismiss_notice
from test_tablet import fake  # noqa: F401  (the program on the synthetic tablet)


def strokes(p, page):
    return db_rows(p, "SELECT s.id, s.tool, s.pen, s.pen_model, s.point_count FROM ink_strokes s "
                      "JOIN ink_layers l ON l.id = s.layer_id WHERE l.page_id = ? ORDER BY s.z_index", page)


def wait_count(p, page, count):
    """The page's strokes once there are `count` of them (a list, so an empty one is true)."""
    found = wait_for(lambda: (lambda r: [r] if len(r) == count else None)(strokes(p, page)), timeout=DEADLINE)
    return found[0] if found else None


def live(p):
    return p.driver.find_element(By.CSS_SELECTOR, "[data-ink-surface][data-export-ignore] [data-ink-live]")


def drag(p, points, release=True):
    """A mouse drag over the live canvas, which sits at the window's top left:
    points in canvas pixels are viewport pixels."""
    actions = ActionBuilder(p.driver, duration=16)
    mouse = actions.pointer_action
    x0, y0 = points[0]
    mouse.move_to_location(x0, y0).pointer_down()
    # Every few pixels: the page sees one move per step.
    for (xa, ya), (xb, yb) in zip(points, points[1:]):
        steps = max(1, int(max(abs(xb - xa), abs(yb - ya)) // 4))
        for i in range(1, steps + 1):
            mouse.move_to_location(round(xa + (xb - xa) * i / steps), round(ya + (yb - ya) * i / steps))
    if release:
        mouse.pointer_up()
    actions.perform()


def hook(p, body, *args):
    return p.driver.execute_script("return window.__quorvaneTest.ink." + body, *args)


def test_a_mouse_stroke_is_stored_an_eraser_drag_removes_it_and_undo_brings_it_back(program):
    page = ink_page(program)
    drag(program, [(100, 100), (140, 110), (180, 120), (220, 130)])
    stored = wait_count(program, page, 1)
    assert stored is not None, strokes(program, page)
    _id, tool, pen, model, count = stored[0]
    assert (tool, pen, model) == ("pen", "fountain", 2)
    assert count >= 2

    hook(program, "setTool('eraser')")
    assert wait_for(lambda: program.driver.execute_script(
        "return document.querySelector('[data-ink-live]').className.includes('cursor-none')"), timeout=DEADLINE)
    drag(program, [(160, 60), (160, 160)])
    assert wait_count(program, page, 0) == [], strokes(program, page)

    ActionChains(program.driver).key_down(Keys.CONTROL).send_keys("z").key_up(Keys.CONTROL).perform()
    back = wait_count(program, page, 1)
    assert back is not None and back[0][1:4] == ("pen", "fountain", 2)


def test_a_focus_change_mid_stroke_stores_the_stroke(program):
    page = ink_page(program)
    # A second window of our own takes the focus while the button is held.
    other = subprocess.Popen(["/usr/bin/python3", "-c", (
        "import sys, Xlib.display, Xlib.X as X\n"
        "d = Xlib.display.Display()\n"
        "w = d.screen().root.create_window(900, 500, 200, 200, 0, d.screen().root_depth, X.InputOutput, X.CopyFromParent)\n"
        "w.map(); d.sync(); print(w.id, flush=True); sys.stdin.read()\n")],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        window_id = other.stdout.readline().strip()
        assert window_id.isdigit()
        program.driver.execute_script("window.focus()")
        assert wait_for(lambda: program.driver.execute_script("return document.hasFocus()"), timeout=DEADLINE)
        drag(program, [(300, 300), (340, 320), (380, 330)], release=False)
        assert wait_for(lambda: hook(program, "drawing()"), timeout=DEADLINE)
        subprocess.run(["xdotool", "windowfocus", "--sync", window_id], check=True, timeout=DEADLINE)
        assert wait_count(program, page, 1) is not None, strokes(program, page)
        assert not hook(program, "drawing()")
        ActionChains(program.driver).release().perform()
    finally:
        other.stdin.close()
        other.wait(timeout=DEADLINE)


# A real pen's pointer events are the same contacts the tablet reports, at
# the same moments. Replay one whole pen contact of the synthetic feed as
# pointer events carrying its positions and times, so matching does not hang
# on two timers lining up on a loaded machine.
PEN_CONTACT_REPLAYED = """
  const canvas = document.querySelector('[data-ink-live]');
  const ink = window.__quorvaneTest.ink;
  const started = performance.now();
  // The newest pen contact that is over (a later contact began), without the
  // side button, long enough to carry changing pressure.
  const contact = () => {
    const track = ink.nativeTrack();
    if (!track) return null;
    const points = track.points;
    const newest = points.length ? points[points.length - 1].contact : -1;
    for (let c = newest - 1; c >= 0; c--) {
      const own = points.filter(p => p.contact === c);
      if (own.length === 0 || own[0].eraser) continue;
      const plain = own.filter(p => !p.barrel);
      if (plain.length >= 20) return plain;
    }
    return null;
  };
  const fire = (type, p, buttons, button) => {
    const e = new PointerEvent(type, {
      bubbles: true, pointerId: 7, pointerType: 'pen', isPrimary: true, clientX: p.x, clientY: p.y,
      buttons, button, pressure: 0.5});
    Object.defineProperty(e, 'timeStamp', {value: p.time});
    Object.defineProperty(e, 'getCoalescedEvents', {value: () => []});
    canvas.dispatchEvent(e);
  };
  const timer = setInterval(() => {
    const points = contact();
    if (!points) {
      if (performance.now() - started > 60000) { clearInterval(timer); done(false); }
      return;
    }
    clearInterval(timer);
    fire('pointerdown', points[0], 1, 0);
    for (const p of points.slice(1)) fire('pointermove', p, 1, -1);
    fire('pointerup', points[points.length - 1], 0, 0);
    done(true);
  }, 20);
"""


def row_text(p, key):
    found = p.driver.find_elements(By.CSS_SELECTOR, f'[data-pen-value="{key}"]')
    return found[0].text if found else None


def native_running(p):
    """Native pen data on and active. A starved test machine can stall the
    interface or the main loop past a watchdog's limit (each has its own
    tests), which turns it off: then it is turned back on."""
    s = hook(p, "nativePenSession()")
    if s.get("on"):
        return (s.get("status") or {}).get("state") == "active"
    p.run("window.__quorvaneTest.ink.setNativePen(true).then(() => done(true), () => done(false))")
    return False


def test_native_pen_data_gives_pressure_and_the_pen_test_shows_and_copies_it(fake):
    p = fake
    # Stored before the test host opens, which reads the settings as it mounts.
    dismiss_notice(p)
    assert p.invoke("set_setting", {"key": "ink.nativePen", "value": "true"}) == {"ok": None}
    page = ink_page(p)
    hook(p, "setNativeStallLimit(600000)")

    def pressed_stroke():
        """A replayed pen contact stored with the tablet's pressure; None when
        native data stopped before the stroke ended (it is drawn again)."""
        if not wait_for(lambda: native_running(p), timeout=DEADLINE):
            return None
        count = len(strokes(p, page))
        if p.run(PEN_CONTACT_REPLAYED) is not True:
            return None
        if wait_count(p, page, count + 1) is None:
            return None
        blob = db_rows(p, "SELECT s.points FROM ink_strokes s JOIN ink_layers l ON l.id = s.layer_id "
                          "WHERE l.page_id = ? ORDER BY s.z_index DESC LIMIT 1", page)[0][0]
        values = struct.unpack("<%df" % (len(blob) // 4), blob)[2::5]
        if len(set(round(v, 4) for v in values)) > 1:
            return values
        return None if not hook(p, "nativePenSession()").get("on") else ("unmerged", values)
    values = wait_for(pressed_stroke, timeout=DEADLINE)
    assert values and values[0] != "unmerged", (values, hook(p, "nativePenSession()"))

    def copied_report():
        """The pen test's source and merge rows and its copied report, read
        while native data runs; None when it stopped meanwhile."""
        if not wait_for(lambda: native_running(p), timeout=DEADLINE):
            return None
        subprocess.run(["xclip", "-i", "-selection", "clipboard", "/dev/null"], check=True, timeout=DEADLINE)
        hook(p, "openPenTest(true)")
        wait_for(lambda: row_text(p, "source") == "Native (x11, synthetic)" or not hook(p, "nativePenSession()").get("on"),
                 timeout=DEADLINE)
        rows = {key: row_text(p, key) for key in ("source", "inkMerge")}
        ARTIFACTS.mkdir(parents=True, exist_ok=True)
        p.driver.save_screenshot(str(ARTIFACTS / "pen-test-dialog.png"))
        p.driver.execute_script("arguments[0].click()", p.driver.find_element(By.CSS_SELECTOR, "[data-pen-copy]"))
        text = wait_for(clipboard, timeout=DEADLINE)
        session = hook(p, "nativePenSession()")
        if not session.get("on"):
            hook(p, "openPenTest(false)")
            return None
        return rows, session, text

    def clipboard():
        out = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, text=True, timeout=DEADLINE)
        return out.stdout if out.returncode == 0 and out.stdout.startswith("Quorvane ") else None

    found = wait_for(copied_report, timeout=DEADLINE)
    assert found, hook(p, "nativePenSession()")
    rows, session, text = found
    assert rows["source"] == "Native (x11, synthetic)", (rows, session)
    # A restart after a stall counts afresh.
    assert rows["inkMerge"].startswith("%d with native pressure" % session["merged"]), (rows, session)
    assert text, "nothing copied"
    version = p.invoke("plugin:app|version")
    assert text.splitlines()[0] == "Quorvane " + str(version.get("ok", version)), text.splitlines()[0]
    native = [line for line in text.splitlines() if line.startswith("native: ")]
    assert native == ["native: active (x11; tablets: none; synthetic)"], (native, session)


def test_native_pen_data_turned_off_by_the_environment_says_so(tmp_path, request):
    p = start_program(tmp_path, {"QUORVANE_TABLET_NATIVE": "off"})
    try:
        ink_page(p)
        hook(p, "openPenTest(true)")
        assert wait_for(lambda: p.driver.find_elements(By.CSS_SELECTOR, "[data-native-pen-toggle] [role=switch]"), timeout=DEADLINE)
        # A script click: the web driver's click does not reach the switch's own handler here.
        p.driver.execute_script("arguments[0].click()", p.driver.find_element(By.CSS_SELECTOR, "[data-native-pen-toggle] [role=switch]"))
        status = lambda: (p.driver.find_elements(By.CSS_SELECTOR, "[data-native-status=unavailable]") or [None])[0]
        assert wait_for(status, timeout=DEADLINE)
        assert status().text == "Turned off for this session (QUORVANE_TABLET_NATIVE=off)."
    finally:
        keep_screenshot(request, p)
        stop_program(p)


def test_a_crash_marker_at_start_offers_to_turn_native_pen_data_back_on(tmp_path, request):
    folder = tmp_path / "data" / "app.quorvane.desktop"
    folder.mkdir(parents=True)
    (folder / "tablet-native-active").write_bytes(b"")
    p = start_program(tmp_path)
    try:
        # An information notice goes after 4 s, which a loaded machine can spend
        # between two polls: the page itself presses its action the moment it shows.
        # The notice comes only once the error-report notice is answered, so the
        # watch is in place first.
        wait_for(lambda: p.driver.find_elements(By.CSS_SELECTOR, "[data-main-shell]"), timeout=DEADLINE)
        p.driver.execute_script("""
          window.__crashNoticeText = null;
          const press = () => {
            if (window.__crashNoticeText !== null) return;
            const b = [...document.querySelectorAll('button')].find(b => b.textContent.trim() === 'Turn back on');
            if (!b) return;
            window.__crashNoticeText = document.body.innerText;
            b.click();
          };
          new MutationObserver(press).observe(document.body, {childList: true, subtree: true, characterData: true});
          press();
        """)
        dismiss_notice(p)
        text = wait_for(lambda: p.driver.execute_script("return window.__crashNoticeText"), timeout=DEADLINE)
        assert text and "The app did not close normally last time while native pen data was on, so it starts off." in text
        assert wait_for(lambda: (p.invoke("get_settings").get("ok") or {}).get("ink.nativePen") == "true", timeout=DEADLINE)
    finally:
        keep_screenshot(request, p)
        stop_program(p)
