"""The study hub in the real web view with 2,000 tasks, 300 weekly lecture
series and 50 tags, all made through the planner's commands: the time from a
`quorvane://study-changed` to the painted frame that shows the change, on the
dashboard (a task due today renamed) and on the month layout (an all-day
series renamed, so that the month's occurrences are read again too).

Beside each, in the same program and web view, the reads that path sends,
sent at once, their answers parsed, then one painted frame: the hub's four
reads and the three timetable reads, and for the month also the occurrences
of the shown range and the task attachments. Both sides read the same rows
and bytes, so the ratio is the views' own work. Target: at most 2x. The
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
# after that is the one that painted it.
MEASURE = """
const [cmd, body, selector, title] = arguments;
const bridge = window.__QUORVANE__;
let heard = null;
bridge.listen('quorvane://study-changed', () => { if (heard === null) heard = performance.now(); }).then(async (stop) => {
  // The native side announces the write; its answer may come before or
  // after the event, so the clock starts at the event either way.
  await bridge.invoke(cmd, body);
  // A field shows its value, anything else its text (a button's value is "").
  const text = (e) => (e instanceof HTMLTextAreaElement || e instanceof HTMLInputElement ? e.value : e.textContent);
  const shows = () => [...document.querySelectorAll(selector)].some((e) => text(e).includes(title));
  const check = () => {
    if (heard !== null && shows()) requestAnimationFrame(() => { stop(); done(performance.now() - heard); });
    else requestAnimationFrame(check);
  };
  check();
});
"""

BASELINE = """
const [ws, month] = arguments;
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
const begin = performance.now();
Promise.all(calls.map(([cmd, args]) => invoke(cmd, args))).then(() =>
  requestAnimationFrame(() => requestAnimationFrame(() => done(performance.now() - begin))));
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


def measure():
    tmp = pathlib.Path(tempfile.mkdtemp())
    p = start_program(tmp, {"TZ": "Europe/Paris"})
    try:
        dismiss_notice(p)
        ws = next(w for w in p.invoke("list_workspaces")["ok"] if w["kind"] == "study")["id"]
        made = p.run(FILL, ws, TASKS, SERIES, TAGS)
        p.driver.execute_script("localStorage.setItem('quorvane.planning.layout', 'month')")
        p.driver.execute_script("location.hash = arguments[0]", "#/w/" + ws)
        assert wait_for(lambda: p.driver.execute_script(
            "return [...document.querySelectorAll('[data-today-dashboard] [data-checklist-title]')].some((f) => f.value === 'Probe')"))

        today = [p.run(MEASURE, "update_assignment", task_update(made["probe"], f"Probe {i}"),
                       "[data-today-dashboard] [data-checklist-title]", f"Probe {i}") for i in range(RUNS)]
        today_base = [p.run(BASELINE, ws, False) for _ in range(RUNS)]

        p.run(OPEN_PLANNING)
        assert wait_for(lambda: p.driver.execute_script(
            "return [...document.querySelectorAll('[data-month-view] [data-entry-chip]')].some((c) => c.textContent.includes('Marker'))"))
        month = [p.run(MEASURE, "update_event", event_update(made["marker"], f"Marker {i}"),
                       "[data-month-view] [data-entry-chip]", f"Marker {i}") for i in range(RUNS)]
        month_base = [p.run(BASELINE, ws, True) for _ in range(RUNS)]
        return [statistics.median(x) for x in (today, today_base, month, month_base)]
    finally:
        stop_program(p)


if __name__ == "__main__":
    runs = [measure() for _ in range(PROGRAMS)]
    today, today_base, month, month_base = (statistics.median(r[i] for r in runs) for i in range(4))
    print(f"{TASKS} tasks, {SERIES} weekly series, {TAGS} tags; medians over {PROGRAMS} programs")
    for name, i in (("dashboard", 0), ("dashboard reads", 1), ("month", 2), ("month reads", 3)):
        print(f"  {name}, each program: " + ", ".join(f"{r[i]:.0f}" for r in runs) + " ms")
    print(f"dashboard: change to frame {today:.0f} ms, its reads and a frame {today_base:.0f} ms, "
          f"ratio {today / today_base:.2f}x (target <= 2x)")
    print(f"month:     change to frame {month:.0f} ms, its reads and a frame {month_base:.0f} ms, "
          f"ratio {month / month_base:.2f}x (target <= 2x)")
