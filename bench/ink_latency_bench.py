"""Pointer-to-paint latency of ink strokes in the real web view, on the ink
test host of a test build.

An XTest client (python3-xlib) presses and moves the real X pointer through
strokes at 125 Hz over the surface, logging each motion's wall-clock time.
The page notes each pointer move it receives and stamps it with
performance.timeOrigin plus the time stamp of the animation frame that
follows it: the frame that paints the capture's preview (it paints once per
frame), and the next frame for drawing done in an event handler. A move is
matched to its motion by its position, each position being used once.

Measured in one run: a bare canvas stroking each move in its own handler,
mounted over the test host (the baseline); the ink surface with 0 and with
2,000 strokes on the layer, in rounds that alternate with the baseline's;
then, in a second program on the synthetic tablet fed at 2,000 records a
second, the surface with 0 strokes in rounds with native pen data off and
on by turns.
Targets: median <= 1.25 x the baseline's, p95 within one frame (16.7 ms) of
the baseline's; native pen data on <= 1.1 x the native-off figures.

Run: QV_BUILD_DIR=build xvfb-run -a -s "-screen 0 1400x900x24" dbus-run-session -- \
     /usr/bin/python3 bench/ink_latency_bench.py [strokes per case]
"""
import pathlib
import statistics
import sys
import tempfile
import time

from Xlib import X, display
from Xlib.ext import xtest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "e2e"))
from conftest import start_program, stop_program  # noqa: E402
from test_foundation import wait_for  # noqa: E402
from test_ink import ink_page  # noqa: E402
from test_main_window import dismiss_notice  # noqa: E402

FRAME_MS = 1000 / 60
MOVES = 60  # per stroke, 3 px apart
PERIOD = 1 / 125
ROUNDS = 4

MONITOR = """
  const lat = window.__qvLatency = {pending: [], samples: [], last: null};
  window.addEventListener('pointermove', (e) => {
    lat.last = [e.clientX, e.clientY];
    lat.pending.push([e.clientX, e.clientY]);
  });
  (function frame(ts) {
    if (lat.pending.length) {
      const at = performance.timeOrigin + ts;
      for (const [x, y] of lat.pending) lat.samples.push([x, y, at]);
      lat.pending = [];
    }
    requestAnimationFrame(frame);
  })(performance.now());
"""

BARE_CANVAS = """
  const c = document.createElement('canvas');
  c.width = 800; c.height = 1000;
  c.setAttribute('data-bench-bare', '');
  c.style.cssText = 'position:fixed;left:0;top:0;width:800px;height:1000px;z-index:9999;background:#222;touch-action:none';
  const g = c.getContext('2d');
  g.strokeStyle = '#e5e5e5'; g.lineWidth = 2;
  let down = false;
  c.addEventListener('pointerdown', (e) => { down = true; c.setPointerCapture(e.pointerId); g.beginPath(); g.moveTo(e.offsetX, e.offsetY); });
  c.addEventListener('pointermove', (e) => { if (!down) return; g.lineTo(e.offsetX, e.offsetY); g.stroke(); g.beginPath(); g.moveTo(e.offsetX, e.offsetY); });
  c.addEventListener('pointerup', () => { down = false; });
  document.body.appendChild(c);
"""

MANY_STROKES = """
  const ink = window.__quorvaneTest.ink;
  const { model, painter, layer } = ink;
  const out = [];
  for (let s = 0; s < 2000; s++) {
    const x0 = (s * 37) % (layer.width - 80), y0 = (s * 53) % (layer.height - 40);
    const points = [];
    for (let i = 0; i < 40; i++) points.push(x0 + i * 1.8, y0 + Math.sin((i + s) / 4) * 12, 0.4 + (i % 7) / 20, 0, i * 8);
    out.push(ink.makeInkStroke(`bench:${s}`, 'pen', 0xffe5e5e5, 2, points, 'fountain', null, undefined, 2, {penSharpness: 50, penPressure: 50}));
  }
  model.strokes = [...model.strokes, ...out];
  painter.invalidate();
  painter.paintStatic();
  return model.strokes.length;
"""


def percentile(values, q):
    values = sorted(values)
    return values[min(len(values) - 1, int(round(q * (len(values) - 1))))]


class Pointer:
    def __init__(self):
        self.d = display.Display()

    def move(self, x, y):
        xtest.fake_input(self.d, X.MotionNotify, x=x, y=y)
        self.d.sync()
        return time.time()

    def button(self, down):
        xtest.fake_input(self.d, X.ButtonPress if down else X.ButtonRelease, 1)
        self.d.sync()


def offset(p, pointer):
    """Screen minus client coordinates of the web view."""
    pointer.move(10, 10)
    wait_for(lambda: p.driver.execute_script("return window.__qvLatency.last"), timeout=30)
    p.driver.execute_script("window.__qvLatency.last = null")
    pointer.move(400, 300)
    last = wait_for(lambda: p.driver.execute_script("return window.__qvLatency.last"), timeout=30)
    assert last, "the page saw no pointer move"
    return round(400 - last[0]), round(300 - last[1])


def run_strokes(p, pointer, origin, strokes, row0):
    """Strokes at 125 Hz; the latencies in ms of the moves matched to paints."""
    ox, oy = origin
    p.driver.execute_script("window.__qvLatency.samples = []; window.__qvLatency.pending = []")
    sent = {}
    for s in range(strokes):
        y = 60 + (row0 + s) * 9 % 900
        x0 = 80
        pointer.move(x0 + ox, y + oy)
        pointer.button(True)
        next_at = time.time()
        for i in range(1, MOVES + 1):
            next_at += PERIOD
            delay = next_at - time.time()
            if delay > 0:
                time.sleep(delay)  # the 125 Hz pace of the motions
            sent[(x0 + 3 * i, y)] = pointer.move(x0 + 3 * i + ox, y + oy)
        pointer.button(False)
        time.sleep(0.1)  # a pause between strokes, as a hand lifts
    # The last move has reached the page and the frame after it has run.
    last = (x0 + 3 * MOVES, y)
    wait_for(lambda: p.driver.execute_script(
        "const l = window.__qvLatency; return l.pending.length === 0 && "
        "l.samples.some(([x, y]) => Math.round(x) === arguments[0] && Math.round(y) === arguments[1])", *last),
        timeout=30)
    samples = p.driver.execute_script("return window.__qvLatency.samples")
    if not samples or not any((round(x), round(y)) in sent for x, y, _ in samples):
        print("unmatched: origin", origin, "samples", samples[:3], "sent", list(sent)[:3], file=sys.stderr)
    out = []
    for x, y, painted in samples:
        at = sent.pop((round(x), round(y)), None)
        if at is not None:
            out.append(painted - at * 1000)
    return out, len(sent)


def figures(name, values, unmatched):
    med, p95 = statistics.median(values), percentile(values, 0.95)
    print(f"{name}: {len(values)} moves ({unmatched} not seen alone), median {med:.1f} ms, p95 {p95:.1f} ms")
    return med, p95


def add(result, case, run):
    values, unmatched = result.get(case, ([], 0))
    result[case] = (values + run[0], unmatched + run[1])


ACTIVE = """return (window.__quorvaneTest.ink.nativePenSession().status || {}).state === 'active'"""


def set_native(p, on):
    p.driver.execute_script("window.__quorvaneTest.ink.setNativePen(arguments[0])", on)
    if on:
        assert wait_for(lambda: p.driver.execute_script(ACTIVE), timeout=60), \
            p.driver.execute_script("return window.__quorvaneTest.ink.nativePenSession()")


def measure(env, strokes, native):
    """With `native`, rounds with native pen data off alternate with rounds
    with it on, in the one program fed by the synthetic tablet; otherwise the
    baseline's rounds alternate with the surface's, with 0 and then 2,000
    strokes. Alternating makes a drift of the machine or of the view's frame
    clock weigh on both sides alike."""
    tmp = pathlib.Path(tempfile.mkdtemp(prefix="qv-ink-latency-"))
    p = start_program(tmp, env)
    pointer = Pointer()
    result = {}
    try:
        dismiss_notice(p)
        ink_page(p)
        p.driver.execute_script(MONITOR)
        origin = offset(p, pointer)
        per_round = max(1, strokes // ROUNDS)
        row = 0
        for case in (["0 strokes"] if native else ["0 strokes", "2000 strokes"]):
            if case == "2000 strokes":
                p.driver.execute_script(MANY_STROKES)
            for _ in range(ROUNDS):
                if native:
                    set_native(p, False)
                    add(result, "native off", run_strokes(p, pointer, origin, per_round, row))
                    set_native(p, True)
                    add(result, "native on", run_strokes(p, pointer, origin, per_round, row + per_round))
                else:
                    p.driver.execute_script(BARE_CANVAS)
                    add(result, "baseline", run_strokes(p, pointer, origin, per_round, row))
                    p.driver.execute_script("document.querySelector('[data-bench-bare]').remove()")
                    add(result, case, run_strokes(p, pointer, origin, per_round, row + per_round))
                row += 2 * per_round
    finally:
        stop_program(p)
    return result


def main():
    strokes = int(sys.argv[1]) if len(sys.argv) > 1 else 20
    off = measure({}, strokes, native=False)
    tablet = measure({"QUORVANE_TABLET_FAKE": "1", "QUORVANE_TABLET_FAKE_HZ": "16"}, strokes, native=True)
    base_med, base_p95 = figures("baseline (bare canvas)", *off["baseline"])
    for case in ("0 strokes", "2000 strokes"):
        med, p95 = figures("ink surface, " + case, *off[case])
        print(f"  median {med / base_med:.2f} x the baseline (target <= 1.25); "
              f"p95 {p95 - base_p95:+.1f} ms from the baseline's (target <= {FRAME_MS:.1f})")
    off_med, off_p95 = figures("ink surface, 0 strokes, synthetic tablet, native pen data off", *tablet["native off"])
    med, p95 = figures("ink surface, 0 strokes, native pen data on at 2,000 Hz", *tablet["native on"])
    print(f"  median {med / off_med:.2f} x, p95 {p95 / off_p95:.2f} x the native-off figures (target <= 1.1)")


if __name__ == "__main__":
    main()
