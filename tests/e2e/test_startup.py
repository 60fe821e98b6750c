"""The program as it starts: under a Wayland compositor, and the links that
the page hands to the desktop."""
import contextlib
import os
import subprocess
import time


from conftest import DEADLINE, keep_screenshot, start_program, stop_program


@contextlib.contextmanager
def wayland_session(tmp_path):
    """A headless Wayland compositor; yields the environment that puts the
    program on it."""
    runtime = tmp_path / "run"
    runtime.mkdir(mode=0o700)
    weston = subprocess.Popen(
        ["weston", "--backend=headless-backend.so", "--socket=wayland-qv", "--idle-time=0"],
        env=dict(os.environ, XDG_RUNTIME_DIR=str(runtime)),
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        end = time.time() + DEADLINE
        while not (runtime / "wayland-qv").exists() and time.time() < end:
            time.sleep(0.1)  # a polling step
        assert (runtime / "wayland-qv").exists(), "weston did not start"
        yield {"XDG_RUNTIME_DIR": str(runtime), "WAYLAND_DISPLAY": "wayland-qv", "GDK_BACKEND": None, "DISPLAY": None}
    finally:
        weston.terminate()
        weston.wait(timeout=DEADLINE)


def test_wayland_compositor_shows_the_window(tmp_path, request):
    with wayland_session(tmp_path) as env:
        program = start_program(tmp_path, env)
        try:
            assert program.driver.title == "Quorvane"
        finally:
            keep_screenshot(request, program)
            stop_program(program)


LINKS = """
  const [id, href, target] = arguments;
  const a = document.createElement('a');
  a.id = id; a.href = href; a.textContent = id;
  if (target) a.target = target;
  document.body.appendChild(a);
"""

# Clicks the link `id` with the given event fields. With `stop_native`, a
# later window listener keeps the web view from following the link itself,
# so that only what the page's own script did is seen.
CLICK = """
  const [id, init, preventFirst, stopNative] = arguments;
  const a = document.getElementById(id);
  if (preventFirst) a.addEventListener('click', e => e.preventDefault(), {once: true});
  const stop = e => e.preventDefault();
  if (stopNative) window.addEventListener('click', stop);
  a.dispatchEvent(new MouseEvent('click', Object.assign({bubbles: true, cancelable: true, composed: true}, init)));
  if (stopNative) window.removeEventListener('click', stop);
  return location.href.split('#')[0];
"""


def test_modified_clicks_open_with_the_desktop_and_others_stay(program):
    # The interface's own routes change only the part after "#".
    here = "return location.href.split('#')[0]"
    start = program.driver.execute_script(here)
    links = [("ctrl", "https://example.org/ctrl"), ("shift", "mailto:someone@example.org"),
             ("alt", "https://example.org/alt"), ("middle", "https://example.org/middle"),
             ("prevented", "https://example.org/prevented")]
    for id_, href in links:
        program.driver.execute_script(LINKS, id_, href, None)
    cases = [
        ("alt", {"altKey": True, "ctrlKey": True}, False),
        ("middle", {"button": 1, "ctrlKey": True}, False),
        ("prevented", {"ctrlKey": True}, True),
        ("ctrl", {"ctrlKey": True}, False),
        ("shift", {"shiftKey": True}, False),
    ]
    for id_, init, prevent_first in cases:
        at = program.driver.execute_script(CLICK, id_, init, prevent_first, True)
        assert at == start, id_
    # Each address goes to its own handler process, so their order may vary.
    # The clicks that must not open came first: their addresses would have
    # been handed over before the last two.
    expected = ["https://example.org/ctrl", "mailto:someone@example.org"]
    assert sorted(program.wait_opened(2)) == expected
    assert sorted(program.opened_addresses()) == expected
    assert program.driver.execute_script(here) == start
