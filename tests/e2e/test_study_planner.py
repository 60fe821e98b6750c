"""The study planner in the real program, in Paris time: quick-add on the
planning, the dashboard kept current by a change made in a page window, and
the checklist and the week grid of the planning."""
import datetime
from zoneinfo import ZoneInfo

import pytest
from selenium.webdriver.common.actions.action_builder import ActionBuilder
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from conftest import DEADLINE, keep_screenshot, start_program, stop_program
from test_foundation import need, wait_for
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
    box = f'{row} [aria-label="Complete Read the course"]'
    assert wait_for(lambda: shown(p, box))
    shown(p, box)[0].click()
    assert wait_for(lambda: next(t for t in tasks(p, ws) if t["id"] == stored["id"])["status"] == "done")
    undo = wait_for(lambda: [b for b in shown(p, "[data-sonner-toast] button") if b.text.strip() == "Undo"])
    assert undo, "no Undo in the notice"
    undo[0].click()
    assert wait_for(lambda: next(t for t in tasks(p, ws) if t["id"] == stored["id"])["status"] == "in_progress")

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
