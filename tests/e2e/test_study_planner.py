"""The study planner in the real program, in Paris time: quick-add on the
planning, the dashboard kept current by a change made in a page window, and
the checklist and the week grid of the planning, whose blocks and chips (in
the month too) keep their titles readable at the window's usual size."""
import datetime
from zoneinfo import ZoneInfo

import pytest
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.actions.action_builder import ActionBuilder
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from conftest import DEADLINE, keep_screenshot, start_program, stop_program
from test_foundation import need, reload_document, wait_for
from test_main_window import dismiss_notice, open_route

PARIS = ZoneInfo("Europe/Paris")


@pytest.fixture
def paris(tmp_path, request):
    p = start_program(tmp_path, {"TZ": "Europe/Paris"})
    yield p
    keep_screenshot(request, p)
    stop_program(p)


def ms(moment):
    return int(moment.timestamp() * 1000)


def local_day(offset=0, hour=0, minute=0):
    today = datetime.datetime.now(PARIS).date() + datetime.timedelta(days=offset)
    return datetime.datetime(today.year, today.month, today.day, hour, minute, tzinfo=PARIS)


def shown(p, selector):
    return p.driver.find_elements(By.CSS_SELECTOR, selector)


def study_space(p):
    """The study workspace, opened on its dashboard; a planner command without its handler fails the test."""
    dismiss_notice(p)
    ws = next(w for w in need(p, "list_workspaces")["ok"] if w["kind"] == "study")["id"]
    need(p, "list_assignments", {"workspaceId": ws})
    need(p, "get_study_dashboard", {"workspaceId": ws})
    open_route(p, ws)
    assert wait_for(lambda: shown(p, '[data-study-hub="today"] [data-today-dashboard]'))
    return ws


def open_tab(p, label, tab):
    """A study tab from the sidebar (or the rail when the sidebar is folded)."""
    def entry():
        return p.driver.execute_script("""
          const label = arguments[0];
          const shell = document.querySelector('[data-main-shell]');
          return [...shell.querySelectorAll('button')].find((b) => !b.closest('[data-study-hub]') &&
            (b.textContent.trim() === label || b.getAttribute('aria-label') === label)) || null;""", label)
    found = wait_for(entry)
    assert found, f"no {label} entry"
    found.click()
    assert wait_for(lambda: shown(p, f'[data-study-hub="{tab}"]'))


def layout(p, name):
    shown(p, f'[data-layout="{name}"]')[0].click()
    assert wait_for(lambda: shown(p, f'[data-planning-page="{name}"]'))


def quick_add(p, text):
    field = wait_for(lambda: shown(p, "[data-quick-add]"))[0]
    field.click()
    field.send_keys(text)
    field.send_keys(Keys.ENTER)
    assert wait_for(lambda: shown(p, "[data-quick-add]")[0].get_attribute("value") == "")


def tasks(p, ws):
    return p.invoke("list_assignments", {"workspaceId": ws})["ok"]


def task_titled(p, ws, title):
    return wait_for(lambda: next((t for t in tasks(p, ws) if t["title"] == title), None))


def group_titles(p, group):
    return p.driver.execute_script(
        "return [...document.querySelectorAll(`[data-checklist-group=\"${arguments[0]}\"] [data-checklist-title]`)].map((f) => f.value)",
        group)


def test_quick_add_fills_the_planning_and_the_dashboard_follows_a_page_window(paris):
    p = paris
    ws = study_space(p)
    open_tab(p, "Planning", "planning")
    assert wait_for(lambda: shown(p, '[data-planning-page="month"]'))

    quick_add(p, "Physics lecture mon 10-12")
    monday = local_day((0 - datetime.datetime.now(PARIS).weekday()) % 7)
    start, end = ms(monday.replace(hour=10)), ms(monday.replace(hour=12))

    def lecture():
        found = p.invoke("list_event_occurrences", {"workspaceId": ws, "fromMs": ms(local_day()), "toMs": ms(local_day(8))})["ok"]
        return next((o for o in found if o["title"] == "Physics lecture"), None)
    found = wait_for(lecture)
    assert found, "no lecture was added"
    assert (found["eventType"], found["startsAt"], found["endsAt"], found["allDay"]) == ("lecture", start, end, False)

    quick_add(p, "Revise maths tomorrow")
    task = task_titled(p, ws, "Revise maths")
    assert task, "no task was added"
    assert (task["dueAt"], task["allDay"], task["status"]) == (ms(local_day(1)), True, "todo")

    open_tab(p, "Dashboard", "today")
    assert wait_for(lambda: "Revise maths" in group_titles(p, "tomorrow")), group_titles(p, "tomorrow")

    # Completed from another window: the dashboard drops it by itself.
    page = need(p, "create_page", {"workspaceId": ws, "parentId": None, "title": "Notes", "pageType": "markdown",
                                   "paperStyle": None, "layout": None})["ok"]["id"]
    main = p.driver.current_window_handle
    assert need(p, "open_page_window", {"pageId": page}) == {"ok": None}
    p.switch_to_label("page-" + page)
    assert p.invoke("set_assignment_status", {"assignmentId": task["id"], "status": "done"}) == {"ok": None}
    p.driver.switch_to.window(main)
    assert wait_for(lambda: "Revise maths" not in group_titles(p, "tomorrow"), timeout=DEADLINE), group_titles(p, "tomorrow")
    assert shown(p, '[data-study-hub="today"]')

    # The tags tab is reached from the dashboard's header; the sidebar keeps
    # its three entries and marks none of them.
    shown(p, '[data-study-hub="today"] [data-hub-tab="tags"]')[0].click()
    assert wait_for(lambda: shown(p, '[data-study-hub="tags"]'))
    marked = p.driver.execute_script("""
      return [...document.querySelectorAll('[data-main-shell] [aria-current="page"]')]
        .filter((b) => !b.closest('[data-study-hub]')).map((b) => b.textContent.trim() || b.getAttribute('aria-label'));""")
    assert marked == [], marked


def test_checklist_lines_tab_undo_and_a_week_drag(paris):
    p = paris
    ws = study_space(p)
    stored = need(p, "create_assignment", {"assignment": {
        "workspaceId": ws, "subjectId": None, "parentId": None, "title": "Read the course", "description": None,
        "kind": "task", "marker": "checkbox", "dueAt": None, "allDay": False, "remindAt": None, "priority": 2,
        "tagIds": [], "withPage": False, "subtasks": []}})["ok"]
    open_tab(p, "Planning", "planning")
    layout(p, "list")
    row = f'[data-checklist-row][data-assignment-id="{stored["id"]}"]'
    assert wait_for(lambda: shown(p, row))

    # Two subtasks from the subtask line, in order, and an empty line after them.
    add = shown(p, f'{row} button[aria-label="Add subtask to Read the course"]')[0]
    p.driver.execute_script("arguments[0].click()", add)
    line = wait_for(lambda: shown(p, '[data-checklist-new-line][aria-label*="Read the course"]'))[0]
    line.send_keys("Chapter 1", Keys.ENTER)
    assert wait_for(lambda: task_titled(p, ws, "Chapter 1"))
    line = wait_for(lambda: [f for f in shown(p, "[data-checklist-new-line]") if f.get_attribute("value") == ""])[0]
    line.send_keys("Chapter 2", Keys.ENTER)
    assert wait_for(lambda: task_titled(p, ws, "Chapter 2"))
    subtasks = sorted((t for t in tasks(p, ws) if t["parentId"] == stored["id"]), key=lambda t: t["sortOrder"])
    assert [t["title"] for t in subtasks] == ["Chapter 1", "Chapter 2"]
    assert wait_for(lambda: [f for f in shown(p, "[data-checklist-new-line]") if f.get_attribute("value") == ""])
    first, second = subtasks

    # Tab in the second's row nests it under the first.
    title = wait_for(lambda: shown(p, f'[data-checklist-row][data-assignment-id="{second["id"]}"] [data-checklist-title]'))[0]
    title.click()
    title.send_keys(Keys.TAB)
    assert wait_for(lambda: next(t for t in tasks(p, ws) if t["id"] == second["id"])["parentId"] == first["id"])

    # Completing a task in progress offers Undo, which brings "in_progress" back.
    assert need(p, "set_assignment_status", {"assignmentId": stored["id"], "status": "in_progress"}) == {"ok": None}
    # Undo brings back the status the row shows: the tick waits for the row to show the change.
    assert wait_for(lambda: [m for m in shown(p, f"{row} [data-task-meta]") if "In progress" in m.text])
    box = f'{row} [aria-label="Complete Read the course"]'
    assert wait_for(lambda: shown(p, box))
    shown(p, box)[0].click()
    # The notice comes once "done" is stored and lives 4 s: the pointer rests
    # on it at once, which holds it, and Undo is clicked once it stops moving.
    undo = wait_for(lambda: [b for b in shown(p, "[data-sonner-toast] button") if b.text.strip() == "Undo"])
    assert undo, "no Undo in the notice"
    ActionChains(p.driver).move_to_element(undo[0]).perform()
    assert next(t for t in tasks(p, ws) if t["id"] == stored["id"])["status"] == "done"
    seen = []

    def steady():
        seen.append(undo[0].rect)
        return len(seen) > 1 and seen[-1] == seen[-2]

    assert wait_for(steady), seen
    undo[0].click()
    assert wait_for(lambda: next(t for t in tasks(p, ws) if t["id"] == stored["id"])["status"] == "in_progress"), (
        next(t for t in tasks(p, ws) if t["id"] == stored["id"])["status"],
        p.driver.execute_script("return [...document.querySelectorAll('[data-sonner-toast]')].map(n => n.textContent)"))

    # In the week layout a drag of 100 px down moves a timed task by 135 minutes.
    due = local_day(0, 9)
    timed = need(p, "create_assignment", {"assignment": {
        "workspaceId": ws, "subjectId": None, "parentId": None, "title": "Hand in the essay", "description": None,
        "kind": "task", "marker": "checkbox", "dueAt": ms(due), "allDay": False, "remindAt": None, "priority": 2,
        "tagIds": [], "withPage": False, "subtasks": []}})["ok"]
    layout(p, "week")
    entry = f'[data-front-entry="task:{timed["id"]}"]'
    assert wait_for(lambda: shown(p, entry))
    box = p.driver.execute_script(
        "const e = document.querySelector(arguments[0]); e.scrollIntoView({block: 'center'});"
        "const r = e.getBoundingClientRect(); return [r.left + r.width / 2, r.top + 6];", entry)
    x, y = int(box[0]), int(box[1])
    actions = ActionBuilder(p.driver, duration=16)
    actions.pointer_action.move_to_location(x, y).pointer_down()
    for step in range(1, 11):
        actions.pointer_action.move_to_location(x, y + step * 10)
    actions.pointer_action.pointer_up()
    actions.perform()
    moved = ms(due + datetime.timedelta(minutes=135))
    assert wait_for(lambda: next(t for t in tasks(p, ws) if t["id"] == timed["id"])["dueAt"] == moved), \
        next(t for t in tasks(p, ws) if t["id"] == timed["id"])["dueAt"]

    # The layout is kept: after a reload the planning opens in Week.
    p.driver.refresh()
    assert wait_for(lambda: shown(p, "[data-study-hub]"))
    open_tab(p, "Planning", "planning")
    assert wait_for(lambda: shown(p, '[data-planning-page="week"]'))


def add_event(p, ws, title, start, hours=2, event_type="lecture", weekly=False, all_day=False):
    """An event from `start`; a weekly one repeats for three weeks."""
    repeat = {"freq": "weekly", "interval": 1, "weekdays": [start.weekday()],
              "until": ms(start + datetime.timedelta(days=20)), "except": []} if weekly else None
    return need(p, "create_event", {"event": {
        "workspaceId": ws, "subjectId": None, "assignmentId": None, "title": title, "eventType": event_type,
        "startsAt": ms(start), "endsAt": ms(start + datetime.timedelta(hours=hours)), "allDay": all_day,
        "location": None, "notes": None, "remindAt": None, "tagIds": [], "grade": None, "recurrence": repeat}})["ok"]


def noted_lines(p, notes, holder):
    """Each item with a status note (`notes`, inside an element matching
    `holder`): its title (the text before the note), whether the title or the
    note is cut, and whether the title lies inside the item."""
    return p.driver.execute_script("""
      return [...document.querySelectorAll(arguments[0])].map((note) => {
        const block = note.closest(arguments[1]);
        const title = note.previousElementSibling;
        const box = block.getBoundingClientRect(), t = title.getBoundingClientRect();
        return {title: title.textContent, titleCut: title.scrollWidth > title.clientWidth,
                titleInside: t.width > 0 && t.left >= box.left && t.right <= box.right,
                noteCut: note.scrollWidth > note.clientWidth};
      }).sort((a, b) => a.title.localeCompare(b.title));""", notes, holder)


def first_lines(p):
    """The week blocks with a status note."""
    return noted_lines(p, "[data-week-view] [data-occurrence-status]", "[data-class-block], [data-front-entry]")


def study_week(p):
    """The study workspace and the days of this week, in a window wide enough for the planner's usual layout."""
    ws = study_space(p)
    assert p.driver.execute_script("return window.innerWidth") >= 1200
    monday = local_day(-datetime.datetime.now(PARIS).weekday())
    return ws, [monday + datetime.timedelta(days=i) for i in range(7)]


def in_language(p, language):
    """The window in `language` ("en" is the default)."""
    if language == "fr":
        need(p, "set_setting", {"key": "language", "value": "fr"})
        reload_document(p)
        assert wait_for(lambda: p.driver.execute_script("return document.documentElement.lang") == "fr")


@pytest.mark.parametrize("language", ["en", "fr"])
def test_week_blocks_keep_their_titles_readable_and_cut_the_status_note(paris, language):
    p = paris
    ws, days = study_week(p)
    # Tuesday: a class moved on its own. Thursday: a moved class beside another
    # class. Friday: a cancelled event beside another event, both over a class.
    week = datetime.timedelta(days=7)
    alone = add_event(p, ws, "Maths", days[1].replace(hour=8) - week, weekly=True)
    beside = add_event(p, ws, "Law", days[3].replace(hour=8) - week, weekly=True)
    lab = add_event(p, ws, "Lab", days[4].replace(hour=10) - week, hours=1, event_type="other", weekly=True)
    add_event(p, ws, "Art", days[3].replace(hour=14))
    add_event(p, ws, "Chemistry", days[4].replace(hour=9), hours=4)
    add_event(p, ws, "Talk", days[4].replace(hour=10), hours=1, event_type="other")
    for series, day, hour in ((alone, days[1], 14), (beside, days[3], 14)):
        need(p, "detach_occurrence", {"eventId": series["id"], "occurrenceStart": ms(day.replace(hour=8)),
                                      "startsAt": ms(day.replace(hour=hour)), "endsAt": ms(day.replace(hour=hour + 2))})
    need(p, "skip_occurrence", {"eventId": lab["id"], "occurrenceStart": ms(days[4].replace(hour=10)),
                                "cancellationReason": "Strike"})
    in_language(p, language)
    open_tab(p, "Planning", "planning")
    layout(p, "week")
    p.driver.execute_script(
        "const s = document.querySelector('[data-week-scroller]'); s.scrollIntoView({block: 'start'}); s.scrollTop = 8 * 44;")
    note = {"en": "Moved", "fr": "Déplacé"}[language]
    assert wait_for(lambda: len(first_lines(p)) == 3), first_lines(p)
    assert note in shown(p, '[data-class-block] [data-occurrence-status="moved"]')[0].get_attribute("textContent")
    lines = first_lines(p)
    assert [line["title"] for line in lines] == ["Lab", "Law", "Maths"]
    assert all(line["titleInside"] and not line["titleCut"] and line["noteCut"] for line in lines), lines


def chip_lines(p, scope):
    """The chips under `scope` with a status note."""
    return noted_lines(p, f"{scope} [data-entry-chip] [data-occurrence-status]", "[data-entry-chip]")


@pytest.mark.parametrize("language", ["en", "fr"])
def test_month_and_all_day_chips_keep_their_titles_readable_and_cut_the_status_note(paris, language):
    p = paris
    ws, days = study_week(p)
    week = datetime.timedelta(days=7)
    # Tuesday: a class moved within its day. Thursday: an event cancelled with
    # a reason. Saturday: an all-day event cancelled, shown in the week's
    # all-day row too.
    moved = add_event(p, ws, "Maths", days[1].replace(hour=8) - week, weekly=True)
    lab = add_event(p, ws, "Lab", days[3].replace(hour=10) - week, hours=1, event_type="other", weekly=True)
    trip = add_event(p, ws, "Trip", days[5] - week, hours=23 + 59 / 60, event_type="other", weekly=True, all_day=True)
    need(p, "detach_occurrence", {"eventId": moved["id"], "occurrenceStart": ms(days[1].replace(hour=8)),
                                  "startsAt": ms(days[1].replace(hour=14)), "endsAt": ms(days[1].replace(hour=16))})
    need(p, "skip_occurrence", {"eventId": lab["id"], "occurrenceStart": ms(days[3].replace(hour=10)),
                                "cancellationReason": "Strike"})
    need(p, "skip_occurrence", {"eventId": trip["id"], "occurrenceStart": ms(days[5]), "cancellationReason": "Rain"})
    in_language(p, language)
    open_tab(p, "Planning", "planning")
    layout(p, "month")
    assert wait_for(lambda: len(chip_lines(p, "[data-month-view]")) == 3), chip_lines(p, "[data-month-view]")
    note = {"en": "Moved", "fr": "Déplacé"}[language]
    assert note in shown(p, '[data-month-view] [data-occurrence-status="moved"]')[0].get_attribute("textContent")
    lines = chip_lines(p, "[data-month-view]")
    assert [line["title"] for line in lines] == ["Lab", "Maths", "Trip"]
    assert all(line["titleInside"] and not line["titleCut"] and line["noteCut"] for line in lines), lines
    layout(p, "week")
    assert wait_for(lambda: len(chip_lines(p, "[data-all-day]")) == 1), chip_lines(p, "[data-all-day]")
    line = chip_lines(p, "[data-all-day]")[0]
    assert line["title"] == "Trip" and line["titleInside"] and not line["titleCut"] and line["noteCut"], line
