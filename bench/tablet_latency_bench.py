"""Latency of the synthetic pen stream in the real program, 20 s each at
125 and 2000 records a second after a 3 s warm-up: from a sample's making (receivedAt) and from
its batch's building (sentAt) to the batch's arrival in the page. The page
stamps each arrival with performance.timeOrigin + performance.now(); the
program's monotonic stamps are mapped onto that clock with the offset
between time.time() and CLOCK_MONOTONIC. The baseline of the same run is
half the harness_echo round trip of a payload the size of a batch.
Targets: sample to page p99 <= 8 ms + 1.5 x baseline p99; sentAt to page
p99 <= 1.5 x baseline p99.

Run: QV_BUILD_DIR=build xvfb-run -a -s "-screen 0 1400x900x24" dbus-run-session -- \
     /usr/bin/python3 bench/tablet_latency_bench.py
"""
import json
import pathlib
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "e2e"))
from conftest import start_program, stop_program  # noqa: E402

SECONDS = 20
# The page and the web engine are still busy for about a second after the
# first batches (first script results, the page's own start); that is left
# out of the figures.
WARM_UP = 3

START = """
  window.__qvTablet = [];
  const channel = new window.__QUORVANE__.Channel(
    (batch) => window.__qvTablet.push({arrived: performance.timeOrigin + performance.now(), batch}));
  window.__QUORVANE__.invoke('tablet_native_start', {onBatch: channel}).then(done, e => done({err: e}));
"""

# Half the round trip of harness_echo with a payload of `size` bytes, n times.
ECHO = """
  const [size, n] = arguments;
  (async () => {
    const payload = {text: 'x'.repeat(size)};
    const out = [];
    for (let i = 0; i < n; i++) {
      const t0 = performance.now();
      await window.__QUORVANE__.invoke('harness_echo', payload);
      out.push((performance.now() - t0) / 2);
    }
    done(out);
  })();
"""


def percentile(values, q):
    values = sorted(values)
    return values[min(len(values) - 1, int(round(q * (len(values) - 1))))]


def p99(values):
    return percentile(values, 0.99)


def offset_ms():
    """Wall clock minus CLOCK_MONOTONIC, in ms, read back to back."""
    best = None
    for _ in range(20):
        a = time.time()
        m = time.clock_gettime(time.CLOCK_MONOTONIC)
        b = time.time()
        if best is None or b - a < best[0]:
            best = (b - a, (a + b) / 2 * 1000 - m * 1000)
    return best[1]


def measure(hz):
    tmp = pathlib.Path(tempfile.mkdtemp())
    p = start_program(tmp, {"QUORVANE_TABLET_FAKE": "1", "QUORVANE_TABLET_FAKE_HZ": str(hz)})
    try:
        answer = p.run(START)
        assert answer.get("state") == "active", answer
        time.sleep(WARM_UP)
        p.driver.execute_script("window.__qvTablet = [];")
        shift = offset_ms()
        time.sleep(SECONDS)
        p.invoke("tablet_native_stop")
        batches = p.driver.execute_script("const b = window.__qvTablet; window.__qvTablet = []; return b;")
        from_sample, from_sent = [], []
        for b in batches:
            for s in b["batch"]["samples"]:
                from_sample.append(b["arrived"] - (s["receivedAt"] + shift))
            from_sent.append(b["arrived"] - (b["batch"]["sentAt"] + shift))
        size = int(sum(len(json.dumps(b["batch"])) for b in batches) / max(1, len(batches)))
        baseline = p.run(ECHO, size, 500)
        return {
            "hz": hz,
            "batches": len(batches),
            "samples": len(from_sample),
            "batch bytes": size,
            "sample to page p50": percentile(from_sample, 0.5),
            "sample to page p99": p99(from_sample),
            "sentAt to page p99": p99(from_sent),
            "baseline p50": percentile(baseline, 0.5),
            "baseline p99": p99(baseline),
        }
    finally:
        stop_program(p)


if __name__ == "__main__":
    ok = True
    for hz in (125, 2000):
        r = measure(hz)
        limit_sample = 8 + 1.5 * r["baseline p99"]
        limit_sent = 1.5 * r["baseline p99"]
        met = r["sample to page p99"] <= limit_sample and r["sentAt to page p99"] <= limit_sent
        ok = ok and met
        print(f"{hz} Hz: {r['samples']} samples in {r['batches']} batches of ~{r['batch bytes']} bytes; "
              f"sample to page p50 {r['sample to page p50']:.2f} ms, p99 {r['sample to page p99']:.2f} ms "
              f"(target <= {limit_sample:.2f}), "
              f"sentAt to page p99 {r['sentAt to page p99']:.2f} ms (target <= {limit_sent:.2f}), "
              f"baseline p50 {r['baseline p50']:.2f} ms, p99 {r['baseline p99']:.2f} ms: "
              f"{'met' if met else 'NOT met'}")
    sys.exit(0 if ok else 1)
