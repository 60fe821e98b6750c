"""The study hub in the real web view with 2,000 tasks, 300 weekly lecture
series and 50 tags, all made through the planner's commands: the time from a
`quorvane://study-changed` to the painted frame that shows the change, on the
dashboard (a task due today renamed) and on the month layout (an all-day
series renamed, so that the month's occurrences are read again too). Each
run is split into its reads (to the last answer), the views' own work (to
the result in the document) and the paint (to the next frame).

Beside each, in the same program and web view, the reads that path sends,
sent at once, their answers parsed, then one painted frame: the hub's four
reads and the three timetable reads, and for the month also the occurrences
of the shown range and the task attachments. That frame paints the same
change as the path's (the texts that show the item get new text), since in
this web view a changed frame costs far more than an unchanged one; the
same reads with an unchanged frame are shown too, and the difference is
that floor. Both sides read the same rows and bytes and paint the same
change, so the ratio is the views' own work. Target: at most 2x. The
figures are the medians over three fresh programs, in Paris time.

Run: QV_BUILD_DIR=build xvfb-run -a dbus-run-session -- /usr/bin/python3 bench/study_hub_bench.py
"""
import pathlib
import statistics
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "e2e"))
from conftest import start_program, stop_program  # noqa: E402
from test_foundation import wait_for  # noqa: E402
from test_main_window import dismiss_notice  # noqa: E402

TASKS = 2000
SERIES = 300
TAGS = 50
RUNS = 5
PROGRAMS = 3

FILL = """
const [ws, taskCount, seriesCount, tagCount] = arguments;
const invoke = (cmd, args) => window.__QUORVANE__.invoke(cmd, args);
(async () => {
  const day = (offset, hour = 0, minute = 0) => {
    const d = new Date();
    return new Date(d.getFullYear(), d.getMonth(), d.getDate() + offset, hour, minute).getTime();
  };
  const monday = day(-((new Date().getDay() + 6) % 7) - 56);
  const tags = [];
  for (let i = 0; i < tagCount; i++) tags.push((await invoke('create_study_tag', {workspaceId: ws, name: 'Tag ' + i, color: 0})).id);
  const event = (fields) => invoke('create_event', {event: {workspaceId: ws, subjectId: null, assignmentId: null, location: null,
    notes: null, remindAt: null, grade: null, allDay: false, ...fields}});
  for (let i = 0; i < seriesCount; i++) {
    const weekday = i % 5;
    const start = new Date(monday + 0);
    start.setDate(start.getDate() + weekday);
    start.setHours(8 + (i % 10));
    await event({title: 'Lecture ' + i, eventType: 'lecture', startsAt: start.getTime(), endsAt: start.getTime() + 3600000,
      recurrence: {freq: 'weekly', interval: 1, weekdays: [weekday], until: null, except: []}, tagIds: [tags[i % tagCount]]});
  }
  const marker = await event({title: 'Marker', eventType: 'other', startsAt: monday, endsAt: null, allDay: true,
    recurrence: {freq: 'daily', interval: 1, weekdays: [], until: null, except: []}, tagIds: []});
  const task = (fields) => invoke('create_assignment', {assignment: {workspaceId: ws, subjectId: null, parentId: null,
    description: null, kind: 'task', marker: 'checkbox', dueAt: null, allDay: false, remindAt: null, priority: 2,
    withPage: false, subtasks: [], ...fields}});
  let parent = null;
  for (let i = 0; i < taskCount - 1; i++) {
    const dated = i % 4 !== 0;
    const dueAt = dated ? day(((i * 7) % 61) - 30, 8 + (i % 12)) : null;
    const child = parent !== null && i % 10 === 0;
    const made = await task({title: 'Task ' + i, dueAt, parentId: child ? parent : null, priority: i % 4,
      tagIds: [tags[i % tagCount], tags[(i * 3) % tagCount]]});
    if (!child) parent = made.id;
  }
  const probe = await task({title: 'Probe', dueAt: day(0, 23, 59), tagIds: []});
  done({probe, marker});
})();
"""

# The change, then polling every frame until the result is drawn; the frame
# after that is the one that painted it. Beside the total, when the last read
# of the path was answered (the bridge's fetch) and when the result was in
# the document (a mutation observer), so that each run splits into reads,
# the views' own work, and the paint.
MEASURE = """
const [cmd, body, selector, title] = arguments;
const bridge = window.__QUORVANE__;
let heard = null;
let drawn = null;
const answered = [];
const fetchOf = window.fetch;
window.fetch = function () {
  const sent = fetchOf.apply(this, arguments);
  sent.then(() => answered.push(performance.now()), () => {});
  return sent;
};
// A field shows its value, anything else its text (a button's value is "").
const text = (e) => (e instanceof HTMLTextAreaElement || e instanceof HTMLInputElement ? e.value : e.textContent);
const shows = () => [...document.querySelectorAll(selector)].some((e) => text(e).includes(title));
const watch = new MutationObserver(() => { if (heard !== null && drawn === null && shows()) drawn = performance.now(); });
watch.observe(document.body, {subtree: true, childList: true, characterData: true, attributes: true});
bridge.listen('quorvane://study-changed', () => { if (heard === null) heard = performance.now(); }).then(async (stop) => {
  // The native side announces the write; its answer may come before or
  // after the event, so the clock starts at the event either way.
  await bridge.invoke(cmd, body);
  const check = () => {
    if (heard !== null && shows()) requestAnimationFrame(() => {
      const end = performance.now();
      stop();
      watch.disconnect();
      window.fetch = fetchOf;
      const at = drawn ?? end;
      const reads = Math.max(heard, ...answered.filter((t) => t <= at));
      done({total: end - heard, reads: reads - heard, views: at - reads, paint: end - at});
    });
    else requestAnimationFrame(check);
  };
  check();
});
"""

# The reads the path sends, at once, parsed, then one painted frame. That
# frame paints the same change as the path's: the elements that show the
# item get the new text (and are given back theirs after the clock
# stopped). With `change` false it paints an unchanged frame, which tells
# the floor of painting a changed frame in this web view apart.
BASELINE = """
const [ws, month, selector, title, change] = arguments;
const invoke = (cmd, args) => window.__QUORVANE__.invoke(cmd, args);
const calls = [
  ['get_study_dashboard', {workspaceId: ws}], ['list_assignments', {workspaceId: ws}],
  ['list_events', {workspaceId: ws, fromMs: null, toMs: null}], ['list_study_tags', {workspaceId: ws}],
  ['list_terms', {workspaceId: ws}], ['list_timetable_entries', {workspaceId: ws}], ['list_days_off', {workspaceId: ws}],
];
if (month) {
  const d = new Date();
  const first = new Date(d.getFullYear(), d.getMonth(), 1);
  const start = new Date(first.getFullYear(), first.getMonth(), 1 - ((first.getDay() + 6) % 7));
  const end = new Date(start.getFullYear(), start.getMonth(), start.getDate() + 42);
  calls.push(['list_event_occurrences', {workspaceId: ws, fromMs: start.getTime(), toMs: end.getTime()}]);
  calls.push(['list_task_document_links', {assignmentId: null, pageId: null}]);
}
// What the path's result changes: the fields' values and the text nodes that hold the title.
const changed = [];
for (const e of document.querySelectorAll(selector)) {
  if (e instanceof HTMLTextAreaElement || e instanceof HTMLInputElement) {
    if (e.value.includes(title)) changed.push({set: (v) => (e.value = v), was: e.value});
    continue;
  }
  const walk = document.createTreeWalker(e, NodeFilter.SHOW_TEXT);
  for (let n = walk.nextNode(); n; n = walk.nextNode()) {
    const node = n;
    if (node.data.includes(title)) changed.push({set: (v) => (node.data = v), was: node.data});
  }
}
const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
const begin = performance.now();
Promise.all(calls.map(([cmd, args]) => invoke(cmd, args))).then(async () => {
  if (change) for (const c of changed) c.set(c.was + ' x');
  await frame();
  await frame();
  const took = performance.now() - begin;
  if (change) {
    for (const c of changed) c.set(c.was);
    await frame();
    await frame();
  }
  done({total: took, changed: changed.length});
});
"""

OPEN_PLANNING = """
const shell = document.querySelector('[data-main-shell]');
const entry = [...shell.querySelectorAll('button')].find((b) => !b.closest('[data-study-hub]') &&
  (b.textContent.trim() === 'Planning' || b.getAttribute('aria-label') === 'Planning'));
entry.click();
done(true);
"""


def task_update(task, title):
    keys = ("subjectId", "description", "kind", "marker", "dueAt", "allDay", "remindAt", "priority")
    return {"assignment": {"assignmentId": task["id"], "title": title, **{k: task[k] for k in keys}}}


def event_update(event, title):
    keys = ("eventType", "startsAt", "subjectId", "endsAt", "allDay", "location", "notes", "remindAt", "recurrence")
    return {"event": {"eventId": event["id"], "title": title, **{k: event[k] for k in keys}}}


PHASES = ("reads", "views", "paint")


def median_of(runs, key):
    return statistics.median(r[key] for r in runs)


def measure():
    tmp = pathlib.Path(tempfile.mkdtemp())
    p = start_program(tmp, {"TZ": "Europe/Paris"})
    try:
        dismiss_notice(p)
        ws = next(w for w in p.invoke("list_workspaces")["ok"] if w["kind"] == "study")["id"]
        made = p.run(FILL, ws, TASKS, SERIES, TAGS)
        p.driver.execute_script("localStorage.setItem('quorvane.planning.layout', 'month')")
        p.driver.execute_script("location.hash = arguments[0]", "#/w/" + ws)
        field = "[data-today-dashboard] [data-checklist-title]"
        assert wait_for(lambda: p.driver.execute_script(
            "return [...document.querySelectorAll(arguments[0])].some((f) => f.value === 'Probe')", field))
        out = {}

        def side(name, update, record, selector, prefix, month):
            runs = [p.run(MEASURE, update, record(f"{prefix} {i}"), selector, f"{prefix} {i}") for i in range(RUNS)]
            shown = f"{prefix} {RUNS - 1}"
            out[name] = {key: median_of(runs, key) for key in ("total",) + PHASES}
            changed = [p.run(BASELINE, ws, month, selector, shown, True) for _ in range(RUNS)]
            assert all(c["changed"] > 0 for c in changed), "the baseline found nothing to change"
            out[name + " reads"] = median_of(changed, "total")
            out[name + " reads, unchanged frame"] = median_of([p.run(BASELINE, ws, month, selector, shown, False)
                                                              for _ in range(RUNS)], "total")
            out[name + " texts"] = changed[0]["changed"]

        side("dashboard", "update_assignment", lambda t: task_update(made["probe"], t), field, "Probe", False)
        p.run(OPEN_PLANNING)
        assert wait_for(lambda: p.driver.execute_script(
            "return [...document.querySelectorAll('[data-month-view] [data-entry-chip]')].some((c) => c.textContent.includes('Marker'))"))
        side("month", "update_event", lambda t: event_update(made["marker"], t),
             "[data-month-view] [data-entry-chip]", "Marker", True)
        return out
    finally:
        stop_program(p)


if __name__ == "__main__":
    runs = [measure() for _ in range(PROGRAMS)]
    print(f"{TASKS} tasks, {SERIES} weekly series, {TAGS} tags; medians of {RUNS} runs in each of {PROGRAMS} programs")
    for name in ("dashboard", "month"):
        path = [r[name]["total"] for r in runs]
        base = [r[name + " reads"] for r in runs]
        still = [r[name + " reads, unchanged frame"] for r in runs]
        ratios = [a / b for a, b in zip(path, base)]
        print(f"{name}: change to painted frame {statistics.median(path):.0f} ms (each program: "
              + ", ".join(f"{x:.0f}" for x in path) + ")")
        print("  of which " + ", ".join(f"{k} {statistics.median(r[name][k] for r in runs):.0f}" for k in PHASES)
              + " ms (reads: event to the last answer; views: to the result in the document; paint: to the next frame)")
        print(f"  its reads, then a frame painting the same {runs[0][name + ' texts']} changed texts: "
              f"{statistics.median(base):.0f} ms (each: " + ", ".join(f"{x:.0f}" for x in base) + ")")
        print(f"  its reads, then an unchanged frame: {statistics.median(still):.0f} ms (each: "
              + ", ".join(f"{x:.0f}" for x in still) + f"); painting a changed frame costs "
              f"{statistics.median(base) - statistics.median(still):.0f} ms more in this web view")
        print(f"  ratio {statistics.median(path) / statistics.median(base):.2f}x (each program: "
              + ", ".join(f"{x:.2f}" for x in ratios) + ") (target <= 2x)")
