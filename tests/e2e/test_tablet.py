"""The native tablet stream in the real program: the synthetic pen through
the GLib timers and the shell's channel into the page, the stop and the
replacing start, the end of a page and of its window, the stalled main
loop, the crash marker, and real pointer motion that is no pen."""
import json
import os
import signal
import subprocess
import time

import pytest

from conftest import SOURCE, keep_screenshot, start_program, stop_program
from test_foundation import make_wrapper, request_close, wait_for
from test_page_windows import program_pid, seed_pages
from test_startup import wayland_session

GOLDEN = SOURCE / "tests" / "tablet" / "synthetic_samples.golden"
FAKE = {"QUORVANE_TABLET_FAKE": "1", "QUORVANE_LOG": "tablet=debug"}

# Starts a stream whose batches the page keeps, each with the moment it
# arrived on the page's clock (milliseconds since the epoch).
START = """
  window.__qvTablet = window.__qvTablet || [];
  const got = [];
  window.__qvTablet.push(got);
  const channel = new window.__QUORVANE__.Channel(
    (batch) => got.push({arrived: performance.timeOrigin + performance.now(), batch}));
  window.__QUORVANE__.invoke('tablet_native_start', {onBatch: channel})
    .then(v => done({ok: v}), e => done({err: e}));
"""

ACTIVE_X11 = {"state": "active", "backend": "x11", "tablets": [], "fake": True}


def app_folder(p):
    return p.folder / "data" / "app.quorvane.desktop"


def log_lines(p):
    path = app_folder(p) / "logs" / "quorvane.log"
    return path.read_text(errors="replace").splitlines() if path.exists() else []


def logged(p, text):
    return next((i for i, line in enumerate(log_lines(p)) if text in line), None)


def received(p):
    """The batches of the latest stream the page started."""
    return p.driver.execute_script("const l = window.__qvTablet; return l && l.length ? l[l.length - 1] : [];")


def samples_of(batches):
    return [s for b in batches for s in b["batch"]["samples"]]


def round_trip(p):
    """Everything the program sent to the page before this has arrived."""
    assert p.invoke("harness_echo", {"sync": True}) == {"ok": {"sync": True}}


@pytest.fixture
def fake(tmp_path, request):
    p = start_program(tmp_path, FAKE)
    yield p
    keep_screenshot(request, p)
    stop_program(p)


def test_the_synthetic_pen_reaches_the_page_in_batches(fake):
    p = fake
    assert p.run(START) == {"ok": ACTIVE_X11}
    assert wait_for(lambda: len(samples_of(received(p))) >= 90, timeout=30)
    batches = received(p)
    golden = [json.loads(line) for line in GOLDEN.read_text().splitlines()]
    shown = [{k: v for k, v in s.items() if k not in ("time", "receivedAt")} for s in samples_of(batches)[:80]]
    assert shown == golden
    for b in batches:
        assert b["batch"]["dropped"] == 0 and b["batch"]["stopped"] is None
        assert all(s["receivedAt"] <= b["batch"]["sentAt"] for s in b["batch"]["samples"])
        assert all(s["time"] == int(s["time"]) for s in b["batch"]["samples"])

    # The stop answers at once; nothing comes later than 100 ms after it.
    stopped_at = p.run("window.__QUORVANE__.invoke('tablet_native_stop', {})"
                       ".then(v => done({ok: v, at: performance.timeOrigin + performance.now()}));")
    assert stopped_at["ok"] is None
    round_trip(p)
    assert wait_for(lambda: logged(p, "stream of main stopped: stopped by the page") is not None)
    late = [b for b in received(p) if b["arrived"] > stopped_at["at"] + 100]
    assert late == []


def test_a_second_start_replaces_the_first(fake):
    p = fake
    assert p.run(START) == {"ok": ACTIVE_X11}
    assert p.run(START) == {"ok": ACTIVE_X11}
    started = "stream of main started on x11: 0 tablet device(s) [], synthetic true, trace false"
    assert wait_for(lambda: len([l for l in log_lines(p) if started in l]) == 2)
    lines = log_lines(p)
    first = next(i for i, l in enumerate(lines) if started in l)
    second = next(i for i, l in enumerate(lines) if started in l and i > first)
    replaced = next(i for i, l in enumerate(lines) if "stream of main stopped: replaced by a new start" in l)
    ended = next(i for i, l in enumerate(lines) if "DEBUG tablet: stream of main ended" in l)
    assert first < replaced < ended < second
    # Only the second stream's channel hears from now on.
    assert wait_for(lambda: len(received(p)) > 0)


def test_a_reload_closes_the_channel(fake):
    p = fake
    assert p.run(START) == {"ok": ACTIVE_X11}
    assert wait_for(lambda: len(received(p)) > 0)
    p.driver.refresh()
    assert wait_for(lambda: logged(p, "stream of main stopped: the channel is closed (") is not None, timeout=20)
    line = log_lines(p)[logged(p, "stream of main stopped: the channel is closed (")]
    assert line.endswith("stopped: the channel is closed (the page that made the channel is gone)")


def test_closing_a_page_window_ends_its_stream(fake):
    p = fake
    seed_pages(p)
    assert p.invoke("open_page_window", {"pageId": "a"}) == {"ok": None}
    p.switch_to_label("page-a")
    assert p.run(START) == {"ok": ACTIVE_X11}
    assert wait_for(lambda: len(received(p)) > 0)
    request_close(p)
    assert wait_for(lambda: logged(p, "stream of page-a stopped: the window was destroyed") is not None)
    assert logged(p, "DEBUG tablet: stream of page-a ended") is not None


def test_a_stalled_main_loop_ends_the_stream(fake):
    p = fake
    assert p.run(START) == {"ok": ACTIVE_X11}
    assert wait_for(lambda: len(received(p)) > 0)
    pid = program_pid(p)
    os.kill(pid, signal.SIGSTOP)
    try:
        time.sleep(3)  # the stall itself, not a wait for an outcome
    finally:
        os.kill(pid, signal.SIGCONT)
    assert wait_for(lambda: any(b["batch"]["stopped"] for b in received(p)), timeout=20)
    round_trip(p)
    batches = received(p)
    last = batches[-1]["batch"]
    assert last["stopped"] is not None and last["stopped"].startswith("the main loop stalled for ")
    assert last["samples"] == [] and last["dropped"] == 0
    assert int(last["stopped"].split()[-2]) >= 2750
    assert [b for b in batches if b["batch"]["stopped"]] == [batches[-1]]
    assert logged(p, "INFO  backend: native tablet stream stopped: the main loop stalled for ") is not None


def test_at_2000_hz_every_batch_holds_whole_ticks(tmp_path, request):
    p = start_program(tmp_path, dict(FAKE, QUORVANE_TABLET_FAKE_HZ="2000"))
    try:
        assert p.run(START) == {"ok": ACTIVE_X11}
        assert wait_for(lambda: len(samples_of(received(p))) >= 800, timeout=30)
        sizes = [len(b["batch"]["samples"]) for b in received(p)]
        assert all(n % 16 == 0 and n > 0 for n in sizes), sizes
    finally:
        keep_screenshot(request, p)
        stop_program(p)


def wrapped_pid(p):
    """The program under the wrapper script that the driver started."""
    def children(pid):
        for task in os.listdir(f"/proc/{pid}/task"):
            for child in open(f"/proc/{pid}/task/{task}/children").read().split():
                yield int(child)

    pending = [p.driver.qv_service.process.pid]
    while pending:
        for child in children(pending.pop()):
            if os.path.basename(os.readlink(f"/proc/{child}/exe")) == "quorvane":
                return child
            pending.append(child)
    raise AssertionError("the program is not running")


def start_wrapped(tmp, env):
    for name in ("exit.txt", "stderr.txt"):
        (tmp / name).unlink(missing_ok=True)
    return start_program(tmp, env, binary=make_wrapper(tmp))


def ended(p):
    exit_file = p.folder / "exit.txt"
    assert wait_for(exit_file.exists, timeout=30)
    p.driver.qv_service.stop()
    return exit_file.read_text().strip()


def test_the_marker_follows_the_stream_and_the_exit(tmp_path):
    marker = tmp_path / "data" / "app.quorvane.desktop" / "tablet-native-active"
    p = start_wrapped(tmp_path, FAKE)
    try:
        assert p.invoke("tablet_native_crashed") == {"ok": False}
        assert not marker.exists()
        assert p.run(START) == {"ok": ACTIVE_X11}
        assert marker.exists() and marker.stat().st_size == 0
        assert p.invoke("tablet_native_stop") == {"ok": None}
        assert wait_for(lambda: logged(p, "stream of main stopped: stopped by the page") is not None)
        assert marker.exists()
    finally:
        request_close(p)
    assert ended(p) == "0"
    assert not marker.exists()


def test_a_crash_with_the_stream_on_is_seen_by_the_next_run(tmp_path):
    # The crash is a SIGABRT: the web engine puts its own SIGSEGV and SIGBUS
    # handlers in this process once the first script result comes back from
    # a page, mostly before the first start, and those stay in place (no
    # line then), and they let a SIGSEGV sent by kill go by without ending
    # the process.
    marker = tmp_path / "data" / "app.quorvane.desktop" / "tablet-native-active"
    # A run without a start leaves no marker, even when it crashes.
    p = start_wrapped(tmp_path, FAKE)
    assert p.invoke("tablet_native_crashed") == {"ok": False}
    os.kill(wrapped_pid(p), signal.SIGABRT)
    assert ended(p) == str(128 + signal.SIGABRT)
    assert not marker.exists()
    # Nor are the fatal-signal lines on before the first start.
    assert not any("FATAL native" in l for l in log_lines(p))

    p = start_wrapped(tmp_path, FAKE)
    try:
        assert p.invoke("tablet_native_crashed") == {"ok": False}
        assert p.run(START) == {"ok": ACTIVE_X11}
        assert marker.exists()
        os.kill(wrapped_pid(p), signal.SIGABRT)
    finally:
        status = ended(p)
    assert status == str(128 + signal.SIGABRT)
    log = (tmp_path / "data" / "app.quorvane.desktop" / "logs" / "quorvane.log").read_text(errors="replace")
    assert log.rstrip("\n").splitlines()[-1].endswith(
        "FATAL native: SIGABRT (abort) in the Quorvane process; see coredumpctl")

    p = start_wrapped(tmp_path, FAKE)
    try:
        assert p.invoke("tablet_native_crashed") == {"ok": True}
        assert not marker.exists()
        assert "the previous session ended with the native tablet stream on" in "\n".join(log_lines(p))
    finally:
        stop_program(p)


def test_real_pointer_motion_is_seen_but_makes_no_sample(tmp_path, request):
    p = start_program(tmp_path, {"QUORVANE_LOG": "tablet=debug", "QUORVANE_TABLET_FAKE": None})
    try:
        assert p.run(START) == {"ok": dict(ACTIVE_X11, fake=False)}
        ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(program_pid(p)), "--name",
                              "^Quorvane$"], capture_output=True, text=True).stdout.split()
        assert ids
        rate = "stream of main: "

        def moved_and_rated():
            for step in range(10):
                subprocess.run(["xdotool", "mousemove", "--window", ids[0], str(200 + 7 * step), str(300 + 3 * step)],
                               check=False)
            return [l for l in log_lines(p) if rate in l and not l.endswith(": 0 GDK events/s seen, 0 tablet samples/s")]

        lines = wait_for(moved_and_rated, timeout=30)
        assert lines, [l for l in log_lines(p) if rate in l]
        assert lines[0].endswith(" tablet samples/s")
        seen = lines[0].split(rate)[1]
        events, samples = seen.split(" GDK events/s seen, ")
        assert int(events) > 0 and samples == "0 tablet samples/s"
        round_trip(p)
        assert received(p) == []
    finally:
        keep_screenshot(request, p)
        stop_program(p)


def test_under_wayland_the_backend_is_wayland(tmp_path, request):
    with wayland_session(tmp_path) as env:
        p = start_program(tmp_path, dict(FAKE, **env))
        try:
            assert p.run(START) == {"ok": dict(ACTIVE_X11, backend="wayland")}
            assert wait_for(lambda: len(received(p)) > 0)
        finally:
            keep_screenshot(request, p)
            stop_program(p)
