"""Static ink painting in the real web view, on the ink test host of a test
build, with 2,000 generated strokes: a full paint with a cold outline cache,
the same with a warm cache, the repaint after erasing one stroke, the append
of one stroke (each the mean of a run of 20), and the idle slices that catch up
with 160 new strokes.

Run: QV_BUILD_DIR=build xvfb-run -a -s "-screen 0 1400x900x24" dbus-run-session -- \
     /usr/bin/python3 bench/ink_paint_bench.py
"""
import json
import pathlib
import statistics
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "e2e"))
from conftest import start_program, stop_program  # noqa: E402
from test_foundation import wait_for  # noqa: E402
from test_main_window import add_page, dismiss_notice, work_space  # noqa: E402

ROUNDS = 5

MEASURE = """
const done = arguments[arguments.length - 1];
const ink = window.__quorvaneTest.ink;
const { model, painter, layer } = ink;
const canvas = document.querySelector('[data-ink-static]');
const settle = () => canvas.getContext('2d').getImageData(0, 0, 1, 1);
function generate(n, seed) {
  const out = [];
  for (let s = 0; s < n; s++) {
    const x0 = (s * 37 + seed) % (layer.width - 80), y0 = (s * 53 + seed) % (layer.height - 40);
    const points = [];
    for (let i = 0; i < 40; i++) points.push(x0 + i * 1.8, y0 + Math.sin((i + s) / 4) * 12, 0.4 + (i % 7) / 20, 0, i * 8);
    const pen = ['fountain', 'ballpoint', 'brush'][s % 3];
    out.push(ink.makeInkStroke(`bench:${seed}:${s}`, s % 10 === 0 ? 'marker' : 'pen', 0xffe5e5e5, 2, points, pen, null, undefined, 2, {penSharpness: 50, penPressure: 50}));
  }
  return out;
}
// The drawing calls' own time, and with the read that waits for the pixels.
// Erases and appends are short next to the web view's whole-millisecond
// clock: each round times a run of them, one stroke each, and keeps the mean.
const drawn = {cold: [], warm: [], removal: [], append: []};
function timed(kind, steps, fn) {
  let calls = 0;
  const t = performance.now();
  for (const step of steps) {
    const c = performance.now();
    fn(step);
    calls += performance.now() - c;
    settle();
  }
  drawn[kind].push(calls / steps.length);
  result[kind].push((performance.now() - t) / steps.length);
}
const REPEAT = 20;
const result = {cold: [], warm: [], removal: [], append: []};
// The stored strokes are read when the host mounts: that answer must not land among the rounds.
function measure() {
for (let round = 0; round < ROUNDS_HERE; round++) {
  const strokes = generate(2000, round);
  model.strokes = strokes;
  painter.invalidate();
  timed('cold', [null], () => painter.paintStatic());
  painter.invalidate();
  timed('warm', [null], () => painter.paintStatic());
  const erases = [];
  let left = strokes;
  for (let k = 0; k < REPEAT; k++) {
    const gone = strokes[1000 + k * 37];
    const m = Math.max(8, 5 * gone.width);
    left = left.filter(s => s !== gone);
    erases.push({strokes: left, damage: {x: gone.minX - m, y: gone.minY - m, width: gone.maxX - gone.minX + 2 * m, height: gone.maxY - gone.minY + 2 * m}});
  }
  timed('removal', erases, (e) => { model.strokes = e.strokes; model.removalDamage = e.damage; painter.paintStatic(); });
  const appends = [];
  for (const added of generate(REPEAT, 7000 + round)) appends.push((left = [...left, added]));
  timed('append', appends, (list) => { model.strokes = list; model.removalDamage = null; painter.paintStatic(); });
}
result.drawn = drawn;
result.counts = {...painter.counts};
// Idle catch-up of 160 new strokes shown as previews: about twenty slices.
const fresh = generate(160, 9000);
model.strokes = [...model.strokes, ...fresh];
model.removalDamage = null;
for (const s of fresh) painter.showPendingPreview(s);
painter.slices.length = 0;
painter.scheduleStaticPaint();
const started = performance.now();
(function wait() {
  if (painter.painted.length === model.strokes.length || performance.now() - started > 20000) {
    result.slices = painter.slices.slice();
    done(result);
  } else setTimeout(wait, 50);
})();
}
model.refresh().then(measure, (e) => done({error: String(e)}));
"""


def main():
    tmp = pathlib.Path(tempfile.mkdtemp())
    p = start_program(tmp)
    try:
        dismiss_notice(p)
        page = add_page(p, work_space(p)["id"], "Ink bench")
        p.driver.execute_script("location.hash = arguments[0]", f"#/__test/ink?page={page}")
        assert wait_for(lambda: p.driver.execute_script("return !!(window.__quorvaneTest && window.__quorvaneTest.ink)"), timeout=120)
        p.driver.set_script_timeout(600)
        r = p.driver.execute_async_script(MEASURE.replace("ROUNDS_HERE", str(ROUNDS)))
    finally:
        stop_program(p)
    if "error" in r:
        raise SystemExit(r["error"])
    med = {k: statistics.median(r[k][1:] or r[k]) for k in ("cold", "warm", "removal", "append")}
    drawn = {k: statistics.median(r["drawn"][k][1:] or r["drawn"][k]) for k in med}
    slices = r["slices"]
    times = sorted(s["ms"] for s in slices)
    # What a slice spent beyond its budget and its last stroke, the one that crossed it.
    past = max((s["ms"] - s["last"] - s["budget"] for s in slices), default=0)
    print(json.dumps({"median_ms": med, "drawing_calls_ms": drawn, "counts": r["counts"]}))
    if not slices:
        raise SystemExit("the new strokes were not painted in idle slices")
    print("slices [ms, strokes, last stroke ms]:", [[round(s["ms"], 1), s["strokes"], round(s["last"], 1)] for s in slices])
    print(f"cold {med['cold']:.1f} ms, warm {med['warm']:.1f} ms ({med['warm'] / med['cold']:.2f} x cold, target <= 0.5)")
    print(f"removal {med['removal']:.2f} ms ({med['removal'] / med['warm']:.3f} x warm, target <= 0.1)")
    print(f"append {med['append']:.3f} ms ({med['append'] / med['warm']:.4f} x warm, target <= 0.02)")
    print(f"idle slices {len(times)}: median {statistics.median(times):.1f} ms, worst {times[-1]:.1f} ms; "
          f"longest last stroke {max(s['last'] for s in slices):.1f} ms; "
          f"worst time past budget + last stroke {past:.1f} ms (target <= 0; the clock counts whole ms)")


if __name__ == "__main__":
    main()
