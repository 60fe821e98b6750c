"""PDFs of 10 MB and 500 MB dropped on the page tree's root of the real web
view, from the drop to the file's page row, against `import_pdf` of the same
file by path in the same run; and the memory that the program's processes
(the program and its web engine processes) add during the drop.

The page builds each file's bytes into a Blob before the drop (the same
bytes as the file on disk), as a dropped file is at hand before the drop too; the drop then goes
through the shell's own drop layer (raw body to `import_pdf_bytes`). The
time runs from the drop event to the `pages` row, polled in the database.

Memory is what each of the program's processes (the program and the web
engine's processes below it) adds at its own peak, summed: the kernel's
high-water mark of each process (VmHWM, reset through clear_refs just before
the drop) above its resident size then. Summed RSS sampled every 10 ms would
miss peaks between samples, and one sample taken as the baseline while a
process is still giving back the previous round's memory counts memory it
merely reuses; so the processes first settle, and the high-water marks see
every peak. The sum of the processes' own peaks is never below the peak of
their sum.
Targets: drop <= 1.5 x by path; added peak memory <= 3 x the file.

Run: QV_BUILD_DIR=build xvfb-run -a -s "-screen 0 1400x900x24" dbus-run-session -- \
     /usr/bin/python3 bench/drop_import_bench.py [rounds] [sizes in MB, comma-separated: 10,500]
"""
import base64
import os
import pathlib
import sqlite3
import statistics
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "e2e"))
from conftest import _instance_pid, start_program, stop_program  # noqa: E402
from test_foundation import wait_for  # noqa: E402
from test_main_window import dismiss_notice, open_route, work_space  # noqa: E402

MB = 1_000_000


def pdf_parts(size):
    """A valid one-page PDF of `size` bytes, padded by an unreferenced stream:
    (head, block, padding length, tail), the padding being `block` repeated."""
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R >>",
    ]
    content = b"0 0 1 rg 10 10 80 40 re f"
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n%s\nendobj\n" % (number, body)
    offsets.append(len(out))
    out += b"4 0 obj\n<< /Length %d >>\nstream\n%s\nendstream\nendobj\n" % (len(content), content)
    offsets.append(len(out))
    def tail_for(pad):
        tail = bytearray(b"\nendstream\nendobj\n")
        xref = len(out) + len(b"5 0 obj\n<< /Length %d >>\nstream\n" % pad) + pad + len(tail)
        tail += b"xref\n0 6\n0000000000 65535 f \n"
        for at in offsets:
            tail += b"%010d 00000 n \n" % at
        return tail + b"trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % xref
    pad = size - len(out) - 400
    for _ in range(3):  # the numbers' widths settle at once
        pad = size - len(out) - len(b"5 0 obj\n<< /Length %d >>\nstream\n" % pad) - len(tail_for(pad))
    tail = tail_for(pad)
    out += b"5 0 obj\n<< /Length %d >>\nstream\n" % pad
    return bytes(out), os.urandom(1 << 20), pad, bytes(tail)


def write_pdf(path, parts):
    head, block, pad, tail = parts
    with open(path, "wb") as out:
        out.write(head)
        for at in range(0, pad, len(block)):
            out.write(block[:min(len(block), pad - at)])
        out.write(tail)
    return path.stat().st_size


def program_processes(root):
    """`root` and every process below it."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(ppid, []).append(int(entry))
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo.extend(children.get(pid, []))
    return found


def memory(pid):
    """(resident, high-water mark) in bytes, or None for a process that is gone."""
    values = {}
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                key, _, value = line.partition(":")
                if key in ("VmRSS", "VmHWM"):
                    values[key] = int(value.split()[0]) * 1024
    except OSError:
        return None
    return values.get("VmRSS", 0), values.get("VmHWM", 0)


def process_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return str(pid)


def settle(root, deadline=30):
    """Waits until the program's summed RSS has moved less than 1 MiB over the
    last second (a collection or a give-back of the round before has ended);
    answers whether it did before the deadline."""
    window, readings, end = 1.0, [], time.time() + deadline
    while time.time() < end:
        total = sum((memory(pid) or (0, 0))[0] for pid in program_processes(root))
        now = time.time()
        readings = [(t, v) for t, v in readings if now - t <= window] + [(now, total)]
        if now - readings[0][0] >= window * 0.9 and max(v for _, v in readings) - min(v for _, v in readings) < 2**20:
            return True
        time.sleep(0.1)  # a polling step
    return False


class PeakMemory:
    """Each process's own peak from now on, through its kernel high-water mark."""

    def __init__(self, root):
        self.root = root
        self.base = {}
        for pid in program_processes(root):
            with open(f"/proc/{pid}/clear_refs", "w") as f:
                f.write("5")  # the high-water mark starts again from the resident size
            now = memory(pid)
            if now:
                self.base[pid] = now[0]

    def added(self):
        """{process name: bytes it added at its peak}; a process started since counts whole."""
        out = {}
        for pid in program_processes(self.root):
            now = memory(pid)
            if not now:
                continue
            name = process_name(pid)
            out[name] = out.get(name, 0) + max(0, now[1] - self.base.get(pid, 0))
        return out


# The file's bytes made in the page (its own policy keeps it from loading
# them from elsewhere): the same pieces as the file on disk.
MAKE_BLOB = """
  const [head, block, pad, tail] = Array.from(arguments).slice(0, 4)
    .map((v, i) => i === 2 ? v : Uint8Array.from(atob(v), c => c.charCodeAt(0)));
  const parts = [head];
  for (let at = 0; at < pad; at += block.length) parts.push(at + block.length <= pad ? block : block.subarray(0, pad - at));
  parts.push(tail);
  window.__qvBlob = new Blob(parts, {type: 'application/pdf'});
  done(window.__qvBlob.size);
"""

DROP = """
  const [name] = arguments;
  const target = document.querySelector('[data-file-drop-explorer]');
  const data = new DataTransfer();
  data.items.add(new File([window.__qvBlob], name, {type: 'application/pdf'}));
  window.__qvDroppedAt = performance.timeOrigin + performance.now();
  for (const kind of ['dragenter', 'dragover', 'drop']) {
    target.dispatchEvent(new DragEvent(kind, {dataTransfer: data, bubbles: true, cancelable: true}));
  }
  return window.__qvDroppedAt;
"""

BY_PATH = """
  const [ws, path] = arguments;
  const t0 = performance.now();
  window.__QUORVANE__.invoke('import_pdf', {workspaceId: ws, parentId: null, sourcePath: path})
    .then(() => done(performance.now() - t0), e => done({err: e}));
"""


def pdf_rows(db, ws):
    with sqlite3.connect(db, timeout=30) as conn:
        return conn.execute("SELECT count(*) FROM pages WHERE workspace_id = ? AND page_type = 'pdf'", (ws,)).fetchone()[0]


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    tmp = pathlib.Path(tempfile.mkdtemp(prefix="qv-drop-bench-"))
    files = tmp / "files"
    files.mkdir()
    wanted = sys.argv[2].split(",") if len(sys.argv) > 2 else ["10", "500"]
    sizes = {f"{mb} MB": int(mb) * MB for mb in wanted}
    parts = {}
    for label, size in sizes.items():
        parts[label] = pdf_parts(size)
        assert write_pdf(files / f"{size}.pdf", parts[label]) == size
    p = start_program(tmp)
    results = {}
    try:
        dismiss_notice(p)
        ws = work_space(p)["id"]
        open_route(p, ws)
        assert wait_for(lambda: p.driver.find_elements("css selector", "[data-file-drop-explorer]"))
        db = tmp / "data" / "app.quorvane.desktop" / "quorvane.db"
        pid = _instance_pid()
        p.driver.set_script_timeout(600)
        for label, size in sizes.items():
            path = files / f"{size}.pdf"
            head, block, pad, tail = parts[label]
            pieces = [base64.b64encode(head).decode(), base64.b64encode(block).decode(), pad,
                      base64.b64encode(tail).decode()]
            drops, paths, added = [], [], []
            for _ in range(rounds):
                got = p.run(MAKE_BLOB, *pieces)
                assert got == size, got
                count = pdf_rows(db, ws)
                if not settle(pid):
                    print("the program's memory did not settle before the drop", flush=True)
                peaks = PeakMemory(pid)
                dropped_at = p.driver.execute_script(DROP, f"Bench {label}.pdf") / 1000
                while pdf_rows(db, ws) == count:
                    time.sleep(0.005)  # a polling step
                drops.append(time.time() - dropped_at)
                added.append(peaks.added())
                # Wait for the shell to finish the import (it reloads and opens the page),
                # and for the viewer to draw it: the import by path must not share the
                # machine with the dropped document still loading.
                wait_for(lambda: p.driver.execute_script("return location.hash").count("/p/") == 1, timeout=120)
                assert wait_for(lambda: p.driver.execute_script(
                    "return !!document.querySelector('[data-pdf-viewer][data-pdf-ready=\"true\"] "
                    "[data-pdf-rendered=\"true\"]')"), timeout=120), "the dropped PDF was not drawn"
                p.driver.execute_script("window.__qvBlob = null")
                elapsed = p.run(BY_PATH, ws, str(path))
                assert not isinstance(elapsed, dict), elapsed
                paths.append(elapsed / 1000)
                open_route(p, ws)
            results[label] = (size, drops, paths, added)
    finally:
        stop_program(p)
        for f in files.iterdir():
            f.unlink()
    for label, (size, drops, paths, added) in results.items():
        d, b = statistics.median(drops), statistics.median(paths)
        sums = [sum(round_.values()) for round_ in added]
        peak = max(sums)
        print(f"{label}: drop to row median {d * 1000:.0f} ms {[round(x * 1000) for x in drops]}, "
              f"import_pdf by path median {b * 1000:.0f} ms {[round(x * 1000) for x in paths]}: "
              f"{d / b:.2f} x (target <= 1.5); added peak memory, the largest of the rounds, "
              f"{peak / 2**20:.1f} MiB = {peak / size:.2f} x the file (target <= 3), "
              f"median {statistics.median(sums) / size:.2f} x")
        for i, round_ in enumerate(added):
            print(f"  round {i + 1}: " + ", ".join(f"{name} {value / 2**20:.1f} MiB" for name, value in sorted(round_.items()))
                  + f"; {sums[i] / size:.2f} x")


if __name__ == "__main__":
    main()
