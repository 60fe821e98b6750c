"""The recorder in the real web view, on the web view's mock microphone and a
private sound server with a null output: for a 2-minute recording, the time
from pressing Stop to the audio block shown (the first frame after the block
is in the page, as the floor ends on a frame too), against a floor of a bare
`save_audio_recording` of a body of the same size sent from the same window
in the same run, then the page's `load_content_snapshot` and one frame; and, while recording, how fast the web processes' resident
memory grows, against the 32,000 bytes a second of 16 kHz 16-bit samples.

Run: QV_BUILD_DIR=build xvfb-run -a -s "-screen 0 1400x900x24" dbus-run-session -- \
     /usr/bin/python3 bench/recorder_bench.py [rounds]
"""
import os
import pathlib
import statistics
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "e2e"))
from conftest import start_program, stop_program  # noqa: E402
from test_audio import paragraph, start_pulse, wait_recording  # noqa: E402
from test_block_editor import seed  # noqa: E402
from test_foundation import wait_for  # noqa: E402
from test_main_window import dismiss_notice, open_route, work_space  # noqa: E402

SECONDS = 120
# Memory is read from here on, once the capture runs steadily.
WARM = 10

STOP = """
const done = arguments[arguments.length - 1];
const start = performance.now();
const shown = () => document.querySelector('[data-audio-block][data-audio-url^="blobs/"]');
new MutationObserver((_, o) => {
  if (!shown()) return;
  o.disconnect();
  const inPage = performance.now() - start;
  requestAnimationFrame(() => done([inPage, performance.now() - start]));
}).observe(document.body, {subtree: true, childList: true, attributes: true});
document.querySelector('[data-recorder-stop]').click();
"""

# The floor: a body of the recording's size, of fresh random bytes (the vault
# keeps one file per content, so a repeated body would skip the write), saved
# by a bare `save_audio_recording`, then the page's blocks read back with
# `load_content_snapshot`, then one frame drawn.
BARE = """
const [done, page, bytes] = [arguments[arguments.length - 1], arguments[0], arguments[1]];
const body = new Uint8Array(bytes);
for (let at = 0; at < bytes; at += 65536) crypto.getRandomValues(body.subarray(at, Math.min(bytes, at + 65536)));
const invoke = window.__QUORVANE__.invoke;
const start = performance.now();
invoke('save_audio_recording', body, {headers: {'x-page-id': encodeURIComponent(page),
  'x-recorded-at': String(Date.now()), 'x-recording-id': crypto.randomUUID()}})
  .then(() => invoke('load_content_snapshot', {pageId: page}))
  .then(() => requestAnimationFrame(() => done(performance.now() - start)), e => done(-1));
"""


def children(pid):
    out = []
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return out
    for task in tasks:
        try:
            with open(f"/proc/{pid}/task/{task}/children") as f:
                out += [int(c) for c in f.read().split()]
        except OSError:
            pass  # a thread that ended meanwhile
    return out


def web_processes(driver_pid):
    """The WebKit web processes under the program that the driver started."""
    found, queue = [], [driver_pid]
    while queue:
        pid = queue.pop()
        for child in children(pid):
            try:
                name = os.path.basename(os.readlink(f"/proc/{child}/exe"))
            except OSError:
                continue
            if name == "WebKitWebProcess":
                found.append(child)
            queue.append(child)
    return found


def rss(pids):
    total = 0
    for pid in pids:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    total += int(line.split()[1]) * 1024
    return total


def one_round(p, ws, page, driver_pid):
    open_route(p, ws, page)
    record = wait_for(lambda: p.driver.find_elements("css selector", "[data-recorder-record]"))
    record[0].click()
    wait_recording(p, WARM)
    pids = web_processes(driver_pid)
    # The memory at each second the control shows; the growth is the slope of
    # the least-squares line through them, which one collection does not tilt.
    samples = {}
    while not samples or max(samples) < SECONDS:
        state = wait_recording(p, max(samples, default=WARM - 1) + 1)
        samples.setdefault(state["seconds"], rss(pids))
    xs, ys = list(samples), list(samples.values())
    mx, my = statistics.fmean(xs), statistics.fmean(ys)
    growth = sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / sum((x - mx) ** 2 for x in xs)
    in_page_ms, stop_ms = p.driver.execute_async_script(STOP)
    assert wait_for(lambda: not p.driver.find_elements("css selector", "[data-recorder-status]"))
    bare = [p.driver.execute_async_script(BARE, page, SECONDS * 32000) for _ in range(3)]
    assert min(bare) > 0, "the floor's save or load failed"
    return stop_ms, statistics.median(bare), growth, len(pids), in_page_ms


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    tmp = pathlib.Path(tempfile.mkdtemp())
    pulse, env = start_pulse(tmp / "sound")
    try:
        p = start_program(tmp, env)
        try:
            p.driver.set_script_timeout(SECONDS * 3)
            dismiss_notice(p)
            ws = work_space(p)["id"]
            driver_pid = p.driver.qv_service.process.pid
            # Made before the first is shown: the shell lists a space's pages as it opens it.
            pages = [seed(p, ws, f"Recording {i}", [paragraph("Lecture")]) for i in range(rounds)]
            results = []
            for i, page in enumerate(pages):
                results.append(one_round(p, ws, page, driver_pid))
                stop_ms, bare_ms, growth, count, in_page_ms = results[-1]
                print(f"round {i + 1}: Stop to block shown {stop_ms:.0f} ms (in the page at {in_page_ms:.0f} ms), floor {bare_ms:.0f} ms, "
                      f"ratio {stop_ms / bare_ms:.2f}; memory {growth:.0f} B/s over {count} web process(es); "
                      f"load {os.getloadavg()[0]:.1f}", flush=True)
            stop_ms = statistics.median(r[0] for r in results)
            bare_ms = statistics.median(r[1] for r in results)
            ratio = statistics.median(r[0] / r[1] for r in results)
            growth = statistics.median(r[2] for r in results)
            print(f"{SECONDS} s recording, medians of {rounds} rounds:")
            print(f"Stop to audio block shown: {stop_ms:.0f} ms; floor (save, load_content_snapshot, one frame): {bare_ms:.0f} ms")
            print(f"ratio: {ratio:.2f} (target at most 1.5)")
            print(f"memory growth while recording: {growth:.0f} B/s (target at most {1.25 * 32000:.0f})")
        finally:
            stop_program(p)
    finally:
        pulse.terminate()
        pulse.wait(timeout=30)


if __name__ == "__main__":
    main()
