"""The drawing tools in the real web view, on the ink test host of a test
build: shape recognition of a held 2,000-point stroke against the outline
build of the same stroke, one frame of a move drag of 500 selected strokes
against a warm paint of them, and a zoom-pad repaint over three page
canvases against one copy of the frame area.

Run: QV_BUILD_DIR=build xvfb-run -a -s "-screen 0 1400x900x24" dbus-run-session -- \
     /usr/bin/python3 bench/ink_tools_bench.py
"""
import json
import os
import pathlib
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "e2e"))
from conftest import start_program, stop_program  # noqa: E402
from test_foundation import wait_for  # noqa: E402
from test_main_window import add_page, dismiss_notice, work_space  # noqa: E402

ROUNDS = 7

MEASURE = """
const done = arguments[arguments.length - 1];
const ROUNDS = arguments[0];
const ink = window.__quorvaneTest.ink;
const { model, layer, selection, tools } = ink;
const live = document.querySelector('[data-ink-live]');
const median = (a) => { const s = [...a].sort((x, y) => x - y); return s[s.length >> 1]; };
// The page's clock counts whole milliseconds: short steps are timed REPEAT times over.
const REPEAT = 25;
function time(fn, flush, repeat = 1) {
  const t = performance.now();
  for (let i = 0; i < repeat; i++) { fn(); if (flush) flush(); }
  return (performance.now() - t) / repeat;
}
const result = {};

// 1. A held stroke of 2,000 points: a wobbly rounded square, a circle and a line.
function held(kind) {
  const points = [];
  for (let i = 0; i < 2000; i++) {
    const t = i / 1999;
    let x, y;
    if (kind === 'circle') { x = 300 + 150 * Math.cos(2 * Math.PI * t); y = 300 + 150 * Math.sin(2 * Math.PI * t); }
    else if (kind === 'line') { x = 100 + 500 * t; y = 200 + 500 * t * Math.tan(Math.PI / 90); }
    else {
      const side = Math.min(3, Math.floor(t * 4)), u = t * 4 - side;
      const c = [[100, 100], [400, 100], [400, 400], [100, 400], [100, 100]];
      x = c[side][0] + (c[side + 1][0] - c[side][0]) * u; y = c[side][1] + (c[side + 1][1] - c[side][1]) * u;
    }
    points.push(x + Math.sin(i / 7) * 1.5, y + Math.cos(i / 11) * 1.5, 0.4 + (i % 9) / 30, 0, i * 4);
  }
  return points;
}
result.shape = {};
for (const kind of ['square', 'circle', 'line']) {
  const points = held(kind);
  const stroke = ink.makeInkStroke('bench:held', 'pen', 0xffe5e5e5, 2, points, 'fountain', null, undefined, 2, {penSharpness: 50, penPressure: 50});
  const curve = tools.currentPressureCurve();
  const recognised = [], outline = [];
  let found = null;
  for (let r = 0; r < ROUNDS; r++) {
    recognised.push(time(() => { found = tools.recogniseShape(points, tools.ZONES.normal); }, null, REPEAT));
    outline.push(time(() => tools.strokeOutlinePasses(stroke, curve), null, REPEAT));
  }
  result.shape[kind] = {found: found && found.kind, recognise: median(recognised), outline: median(outline)};
}

// 2. A move drag of 500 selected strokes: one frame is the pointer's move and the overlay paint.
function generate(n) {
  const out = [];
  for (let s = 0; s < n; s++) {
    const x0 = 40 + (s * 37) % (layer.width - 160), y0 = 40 + (s * 53) % (layer.height - 120);
    const points = [];
    for (let i = 0; i < 40; i++) points.push(x0 + i * 1.8, y0 + Math.sin((i + s) / 4) * 12, 0.4 + (i % 7) / 20, 0, i * 8);
    out.push(ink.makeInkStroke(`bench:drag:${s}`, s % 10 === 0 ? 'marker' : 'pen', 0xffe5e5e5, 2, points, ['fountain', 'ballpoint', 'brush'][s % 3], null, undefined, 2, {penSharpness: 50, penPressure: 50}));
  }
  return out;
}
const strokes = generate(500);
model.strokes = strokes;
selection.setSelection(strokes);
selection.paintOverlay();
const flushLive = () => live.getContext('2d').getImageData(0, 0, 1, 1);
const ctx = live.getContext('2d');
const box = selection.selectedBox();
const cx = box.x + box.width / 2, cy = box.y + box.height / 2;
for (const s of strokes) tools.paintStroke(ctx, s);
const warm = [], frames = [], moves = [], ratios = [];
const outlinesBefore = tools.paintCounters.outlines;
// Each round times a warm paint of the strokes, then a drag's frames: their ratio is what counts.
for (let r = 0; r < ROUNDS; r++) {
  const w = time(() => { for (const s of strokes) tools.paintStroke(ctx, s); }, flushLive, 3);
  selection.begin(cx, cy, false, {});
  selection.paintOverlay();
  const f = [];
  for (let k = 1; k <= 12; k++) {
    const t = performance.now();
    selection.move(cx + 3 * k, cy + 2 * k);
    const moved = performance.now();
    selection.paintOverlay();
    flushLive();
    moves.push(moved - t);
    f.push(performance.now() - t);
  }
  selection.finish(true);
  warm.push(w);
  frames.push(...f);
  ratios.push(median(f) / w);
}
result.drag = {kind: 'move', strokes: strokes.length, frame: median(frames), move: median(moves), warm: median(warm), ratio: median(ratios), outlinesPerFrame: (tools.paintCounters.outlines - outlinesBefore) / frames.length};
selection.setSelection([]);
model.strokes = [];
selection.paintOverlay();

// 3. The zoom pad over three page canvases (paper, ink, live) against one copy of the frame area.
for (const c of document.querySelectorAll('canvas')) c.style.display = 'none';
const ratio = window.devicePixelRatio || 1;
const sheets = [];
for (let k = 0; k < 3; k++) {
  const c = document.createElement('canvas');
  c.width = Math.round(800 * ratio); c.height = Math.round(1000 * ratio);
  Object.assign(c.style, {position: 'fixed', left: '0px', top: '0px', width: '800px', height: '1000px', pointerEvents: 'none'});
  const g = c.getContext('2d');
  g.fillStyle = ['#ffffff', '#3b82f6', '#ef4444'][k];
  for (let i = 0; i < 400; i++) g.fillRect((i * 97) % c.width, (i * 61) % c.height, 30, 4);
  document.body.append(c);
  sheets.push(c);
}
const pad = document.createElement('canvas');
const frame = {x: 200, y: 200, zoom: 3};
const P = Math.min(960, Math.max(240, innerWidth - 32));
const flushPad = () => pad.getContext('2d').getImageData(0, 0, 1, 1);
tools.paintPad(pad, frame, innerWidth, ratio);
const repaint = [], copy = [];
for (let r = 0; r < ROUNDS; r++) {
  repaint.push(time(() => tools.paintPad(pad, frame, innerWidth, ratio), flushPad, REPEAT));
  const g = pad.getContext('2d');
  const fw = P / frame.zoom, fh = 200 / frame.zoom;
  copy.push(time(() => g.drawImage(sheets[1], frame.x * ratio, frame.y * ratio, fw * ratio, fh * ratio, 0, 0, P * ratio, 200 * ratio), flushPad, REPEAT));
}
for (const c of sheets) c.remove();
for (const c of document.querySelectorAll('canvas')) c.style.display = '';
result.pad = {canvases: sheets.length, repaint: median(repaint), copy: median(copy)};
done(result);
"""


def main():
    tmp = pathlib.Path(tempfile.mkdtemp())
    p = start_program(tmp)
    try:
        dismiss_notice(p)
        page = add_page(p, work_space(p)["id"], "Ink tools bench")
        p.driver.execute_script("location.hash = arguments[0]", f"#/__test/ink?page={page}&tool=select")
        assert wait_for(lambda: p.driver.execute_script("return !!(window.__quorvaneTest && window.__quorvaneTest.ink)"), timeout=120)
        p.driver.set_script_timeout(600)
        r = p.driver.execute_async_script(MEASURE, ROUNDS)
    finally:
        stop_program(p)
    print(json.dumps(r))
    load = os.getloadavg()[0]
    for kind, s in r["shape"].items():
        print(f"hold-to-shape, {kind} ({s['found']}): recognise {s['recognise']:.2f} ms, outline {s['outline']:.2f} ms "
              f"({s['recognise'] / s['outline']:.2f} x outline, target <= 1)")
    d = r["drag"]
    print(f"move drag of {d['strokes']} strokes: {d['frame']:.2f} ms a frame (its move {d['move']:.2f} ms, "
          f"{d['outlinesPerFrame']:.0f} outlines built), warm paint {d['warm']:.2f} ms "
          f"({d['ratio']:.2f} x warm, median of the rounds' ratios; target <= 1.2)")
    z = r["pad"]
    print(f"zoom pad over {z['canvases']} canvases: {z['repaint']:.3f} ms, one copy {z['copy']:.3f} ms "
          f"({z['repaint'] / z['copy']:.2f} x copy, target <= 3)")
    print(f"load average {load:.2f}; medians of {ROUNDS} rounds or more")


if __name__ == "__main__":
    main()
