"""Where the cold start's time goes, by process: the program and the bare
window (bench/start_baseline_window.cpp) are started in turn, 8 each, under
`perf record` sampling every process on the cores this script may use; each
start's samples are split at its steps (the native ones from the start
probe, then the first paint, the page's module and the mounted root) and
counted per process: our process's main thread and its other threads, the
main window's web process, any second web process (the update window's), the
network process, the rest (X server, bus, kernel) and the idle cores. Prints
the medians, in CPU milliseconds, beside each step's elapsed time. Idle time
that both sides share is the waiting of the processes' start-up; CPU time that
only the program spends is its own work.

Run, as root or with kernel.perf_event_paranoid at most 0 (perf samples the
whole cores), from a build with -DQUORVANE_BENCH=ON:
  QV_TEST_BUILD=build-bench taskset -c 0,1 xvfb-run -a -s "-screen 0 1280x800x24" \\
      /usr/bin/python3 bench/start_cpu_bench.py
"""
import collections
import json
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile

STARTS = 8
HZ = 4000

# Answers once the root has mounted and the page has painted: the page's own
# times (ms after its origin) and, added by the program, its native steps.
PROBE = r"""
const until = (ok) => new Promise(r => { const check = () => ok() ? r() : setTimeout(check, 2); check(); });
await until(() => document.querySelector('[data-app-root="mounted"]'));
const painted = () => performance.getEntriesByName('first-contentful-paint')[0] || performance.getEntriesByName('first-paint')[0];
await until(() => painted());
const mark = (name) => { const m = performance.getEntriesByName(name)[0]; return m ? m.startTime : null; };
return {origin: performance.timeOrigin, paint: painted().startTime, page: mark('qv:page'), mounted: mark('qv:mounted')};
"""

NATIVE_STEPS = ("main_entered", "gtk_ready", "context_made", "app_made", "window_shown", "setup_entered", "setup_done")


def home_env(root):
    for d in ("home", "data", "config", "run"):
        (root / d).mkdir(parents=True, exist_ok=True)
    os.chmod(root / "run", 0o700)
    return dict(os.environ, HOME=str(root / "home"), XDG_DATA_HOME=str(root / "data"),
                XDG_CONFIG_HOME=str(root / "config"), XDG_RUNTIME_DIR=str(root / "run"),
                QUORVANE_TEST_START_PROBE=PROBE)


def samples(data):
    """(comm, pid, tid, epoch ms) of every sample."""
    out = subprocess.run(["perf", "script", "-i", str(data), "-F", "comm,pid,tid,time"],
                         capture_output=True, text=True, check=True).stdout
    rows = []
    for line in out.splitlines():
        parts = line.split()
        if len(parts) < 3 or "/" not in parts[-2]:
            continue
        pid, tid = parts[-2].split("/")
        rows.append((" ".join(parts[:-2]), pid, tid, float(parts[-1].rstrip(":")) * 1000))
    return rows


def one_start(program, env, data, cpus):
    """{step: {process: CPU ms}} of one start, or None when it did not answer."""
    run = subprocess.run(["perf", "record", "-q", "-a", "-C", cpus, "-F", str(HZ), "-k", "CLOCK_REALTIME",
                          "-o", str(data), "--", str(program)],
                         env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    line = next((l for l in run.stdout.decode().splitlines() if l.startswith("start-probe ")), None)
    if line is None:
        return None
    answer = json.loads(line[len("start-probe "):])
    rows = samples(data)
    name = pathlib.Path(program).name[:15]
    first = next((r for r in rows if r[0] == name), None)
    if first is None:
        return None
    t0, ours = first[3], first[1]
    # A process is named by its main thread's last name (a child's first
    # samples still carry ours, from before its exec).
    process_name = {}
    for comm, pid, tid, _ in rows:
        if pid == tid:
            process_name[pid] = comm
    # Web processes in the order they first run: the steps below are counted
    # in time order from the spawn, and the main window's is made first.
    web = {}

    def process(comm, pid, tid):
        if pid == "0":
            return "idle"
        if pid == ours:
            return "our process, main thread" if tid == pid else "our process, other threads"
        named = process_name.get(pid, comm)
        if named.startswith("WebKitWebProces"):
            web.setdefault(pid, len(web))
            return "main window's web process" if web[pid] == 0 else "second web process (update window)"
        if named.startswith("WebKitNetworkPr"):
            return "network process"
        return "the rest (X server, bus, kernel)"

    origin = answer["origin"]
    native = answer.get("native", {})
    edges, at, label = [], t0, "spawn"
    for step in NATIVE_STEPS:
        if native.get(step):
            edges.append((f"{label} → {step}", at, native[step]))
            at, label = native[step], step
    edges.append((f"{label} → first paint", at, origin + answer["paint"]))
    edges.append(("spawn → first paint, in all", t0, origin + answer["paint"]))
    if answer.get("page") is not None and answer.get("mounted") is not None:
        edges.append(("first paint → page module", origin + answer["paint"], origin + answer["page"]))
        edges.append(("page module → mounted root", origin + answer["page"], origin + answer["mounted"]))
    out = {}
    for step, a, b in edges:
        counted = collections.Counter({"elapsed": b - a})
        for comm, pid, tid, t in rows:
            if a <= t < b:
                counted[process(comm, pid, tid)] += 1000.0 / HZ
        out[step] = counted
    return out


def main():
    build = pathlib.Path(os.environ.get("QV_TEST_BUILD", pathlib.Path(__file__).resolve().parents[1] / "build"))
    sides = {"bare window": build / "start_baseline_window", "program": build / "quorvane"}
    for path in sides.values():
        if not path.exists():
            raise SystemExit(f"{path} is missing: build with -DQUORVANE_BENCH=ON and name it in QV_TEST_BUILD")
    if shutil.which("perf") is None:
        raise SystemExit("perf is missing (Debian's linux-perf)")
    cpus = ",".join(str(c) for c in sorted(os.sched_getaffinity(0)))
    work = pathlib.Path(tempfile.mkdtemp(prefix="qv-start-cpu-"))
    try:
        env = home_env(work / "home")
        # The folder made once, so that every start is a warm one.
        subprocess.run([str(sides["program"])], env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        found = {side: collections.defaultdict(lambda: collections.defaultdict(list)) for side in sides}
        for _ in range(STARTS):
            for side, program in sides.items():
                start = one_start(program, env, work / "perf.data", cpus)
                if start is None:
                    raise SystemExit(f"the {side} did not answer the start probe (is perf allowed to sample every process?)")
                for step, counted in start.items():
                    for what in set(counted) | set(found[side][step]):
                        found[side][step][what].append(counted.get(what, 0.0))
        print(f"cores {cpus}, {STARTS} starts each, sampled at {HZ} Hz; medians in ms")
        for side in sides:
            print(f"== {side}")
            for step, counted in found[side].items():
                print(f"  {step}: elapsed {statistics.median(counted['elapsed']):.1f}")
                for what, values in sorted(counted.items(), key=lambda kv: -statistics.median(kv[1])):
                    if what != "elapsed" and statistics.median(values) >= 0.5:
                        print(f"     {what:40s} {statistics.median(values):7.1f}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
