"""The school year and repeating events in the real program, in Paris time: a
semester with A/B weeks whose week badge agrees with the classes the native
side lists for every week, and the sessions of a weekly event edited in the
item editor and dragged in the week grid."""
import datetime

from selenium.webdriver.common.actions.action_builder import ActionBuilder
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.select import Select

from test_foundation import need, wait_for
from test_study_planner import PARIS, layout, local_day, ms, open_tab, paris, shown, study_space  # noqa: F401 (fixture)

DAY = datetime.timedelta(days=1)
WEEK = datetime.timedelta(days=7)
HOUR_PX = 44


def day(year, month, date, hour=0, minute=0):
    return datetime.datetime(year, month, date, hour, minute, tzinfo=PARIS)


def until_end_of(moment):
    return ms(moment.replace(hour=23, minute=59, second=59)) + 999


def click_js(p, element):
    p.driver.execute_script("arguments[0].click()", element)


def dialog(p):
    return wait_for(lambda: shown(p, "[data-study-dialog]"))[0]


def submit(p):
    click_js(p, shown(p, "[data-study-dialog] [data-study-submit]")[0])
    assert wait_for(lambda: not shown(p, "[data-study-dialog]")), p.driver.execute_script(
        "const a = document.querySelector('[data-study-dialog] [role=alert]'); return a && a.textContent")


def by_label(p, label):
    return wait_for(lambda: p.driver.find_elements(By.CSS_SELECTOR, f'[aria-label="{label}"]'))[0]


def type_time(field, text):
    field.click()
    field.send_keys(Keys.CONTROL, "a")
    field.send_keys(text, Keys.TAB)


def press(p, x, y, dy=0):
    """A pointer press at (x, y), moved down by `dy` px in small steps before the release."""
    actions = ActionBuilder(p.driver, duration=16)
    actions.pointer_action.move_to_location(int(x), int(y)).pointer_down()
    for step in range(1, abs(dy) // 4 + 1):
        actions.pointer_action.move_to_location(int(x), int(y) + step * 4)
    actions.pointer_action.pointer_up()
    actions.perform()


def labelled(p, text):
    """The control of a form label."""
    return wait_for(lambda: p.driver.execute_script(
        "const l = [...document.querySelectorAll('[data-study-dialog] label')].find((x) => x.textContent.trim() === arguments[0]);"
        "return l && document.getElementById(l.htmlFor);", text))


def pick_day(p, trigger, moment):
    """Picks the day of `moment` in a date picker and applies it with Enter."""
    click_js(p, trigger)
    target = f'[data-date-time-popup] [data-day="{moment.strftime("%Y-%m-%d")}"] button'
    for _ in range(3):
        if shown(p, target):
            break
        click_js(p, by_label(p, "Next month"))
    wait_for(lambda: shown(p, target))[0].click()
    p.driver.switch_to.active_element.send_keys(Keys.ENTER)
    assert wait_for(lambda: not shown(p, "[data-date-time-popup]"))


def entry_centre(p, selector):
    return p.driver.execute_script(
        "const e = document.querySelector(arguments[0]); e.scrollIntoView({block: 'center'});"
        "const r = e.getBoundingClientRect(); return [r.left + r.width / 2, r.top + 6];", selector)


def choose(p, text):
    """Answers the open question dialog."""
    found = wait_for(lambda: [b for b in shown(p, '[data-feedback="choose"] button') if b.text.strip() == text])
    assert found, f"no choice {text}"
    found[0].click()
    assert wait_for(lambda: not shown(p, '[data-feedback="choose"]'))


def shown_monday(p):
    first = wait_for(lambda: shown(p, "[data-week-view] [data-week-day]"))[0].get_attribute("data-week-day")
    y, m, d = (int(x) for x in first.split("-"))
    return day(y, m, d)


def go_to_week(p, monday):
    """Steps the week layout to the week of `monday`."""
    for _ in range(120):
        current = shown_monday(p)
        if current == monday:
            return
        label = "Next (→)" if current < monday else "Previous (←)"
        click_js(p, by_label(p, label))
        wait_for(lambda: shown_monday(p) != current)
    raise AssertionError(f"could not reach the week of {monday}")


def badge(p):
    found = shown(p, '[data-study-hub="planning"] [data-planning-page="week"] [data-week-badge]')
    return found[0].get_attribute("data-week-badge") if found else None


def classes(p, ws, subject_id, monday):
    found = p.invoke("list_event_occurrences", {"workspaceId": ws, "fromMs": ms(monday), "toMs": ms(monday + WEEK)})["ok"]
    return [o for o in found if o["subjectId"] == subject_id and o.get("occurrence_status") != "cancelled"]


def letters(found):
    """The week of each class: Monday classes are week A, Wednesday ones week B."""
    out = set()
    for o in found:
        weekday = datetime.datetime.fromtimestamp(o["startsAt"] / 1000, PARIS).weekday()
        assert weekday in (0, 2), o
        out.add("A" if weekday == 0 else "B")
    return out


def check_weeks(p, ws, subject_id, mondays, holidays):
    """Every week of the term: its badge matches the native classes, and the holiday weeks have neither."""
    seen = set()
    for monday in mondays:
        go_to_week(p, monday)
        found = classes(p, ws, subject_id, monday)
        if monday in holidays:
            assert wait_for(lambda: badge(p) is None), (monday, badge(p))
            assert found == [], (monday, found)
            continue
        shown_badge = wait_for(lambda: badge(p))
        assert shown_badge in ("A", "B"), monday
        assert letters(found) <= {shown_badge}, (monday, shown_badge, [o["startsAt"] for o in found])
        seen |= letters(found)
    assert seen == {"A", "B"}


def test_a_school_year_with_weeks_a_and_b(paris):
    p = paris
    ws = study_space(p)
    need(p, "list_terms", {"workspaceId": ws})
    need(p, "list_timetable_entries", {"workspaceId": ws})
    need(p, "list_event_occurrences", {"workspaceId": ws, "fromMs": 0, "toMs": 1})

    # "New" on the Subjects tab; the folder page is in the sidebar tree at once.
    open_tab(p, "Subjects", "subjects")
    click_js(p, wait_for(lambda: shown(p, "[data-subject-new]"))[0])
    name = wait_for(lambda: shown(p, "[data-study-dialog] [data-autofocus]"))[0]
    name.send_keys("Maths")
    submit(p)
    maths = wait_for(lambda: next((s for s in p.invoke("list_subjects", {"workspaceId": ws})["ok"] if s["name"] == "Maths"), None))
    assert maths and maths["rootPageId"]
    assert wait_for(lambda: shown(p, f'[data-page-tree] [data-page-row="{maths["rootPageId"]}"]'), timeout=5)

    # The semester with A/B, a holiday across the clock change and a Tuesday-to-Thursday day off.
    first, last = day(2026, 8, 31), day(2026, 12, 18)
    term = need(p, "create_term", {"term": {"workspaceId": ws, "name": "Autumn 2026", "startsOn": ms(first), "endsOn": ms(last),
                                            "alternatesWeeks": True, "weekAOffset": 0, "copyFromTermId": None}})["ok"]
    need(p, "create_day_off", {"dayOff": {"workspaceId": ws, "name": "Autumn holiday", "startsOn": ms(day(2026, 10, 19)), "endsOn": ms(day(2026, 10, 30))}})
    need(p, "create_day_off", {"dayOff": {"workspaceId": ws, "name": "Bridge", "startsOn": ms(day(2026, 11, 10)), "endsOn": ms(day(2026, 11, 12))}})

    # Add to timetable: Monday 08:15-10:00 in week A, Wednesday 08:15-10:00 in week B.
    row = wait_for(lambda: shown(p, f'[data-subject-row="{maths["id"]}"]'))[0]
    click_js(p, row.find_element(By.CSS_SELECTOR, '[aria-label="Add to timetable"]'))
    dialog(p)
    Select(by_label(p, "Day of class time 1")).select_by_value("0")
    type_time(by_label(p, "Start of class time 1"), "0815")
    type_time(by_label(p, "End of class time 1"), "1000")
    Select(by_label(p, "Weeks of class time 1")).select_by_value("A")
    click_js(p, [b for b in shown(p, "[data-study-dialog] button") if b.text.strip() == "Add a time"][0])
    Select(by_label(p, "Day of class time 2")).select_by_value("2")
    Select(by_label(p, "Weeks of class time 2")).select_by_value("B")
    submit(p)
    assert wait_for(lambda: shown(p, "[data-timetable-summary]"))
    entries = [e for e in p.invoke("list_timetable_entries", {"workspaceId": ws})["ok"] if e["subjectId"] == maths["id"]]
    assert sorted((e["weekday"], e["startMinute"], e["endMinute"], e["weekParity"]) for e in entries) == [(0, 495, 600, "A"), (2, 495, 600, "B")]

    mondays = [first + i * WEEK for i in range(16)]
    holidays = {day(2026, 10, 19), day(2026, 10, 26)}
    open_tab(p, "Planning", "planning")
    layout(p, "week")
    check_weeks(p, ws, maths["id"], mondays, holidays)

    # Week A moves to offset 1 in the semester's dialog: every letter swaps, classes and badge alike.
    open_tab(p, "Subjects", "subjects")
    click_js(p, by_label(p, "Edit Autumn 2026"))
    dialog(p)
    group = wait_for(lambda: [g for g in shown(p, "[data-study-dialog] [role=radiogroup]")])[0]
    click_js(p, [b for b in group.find_elements(By.CSS_SELECTOR, "button") if b.text.strip() == "B"][0])
    submit(p)
    assert wait_for(lambda: next(t for t in p.invoke("list_terms", {"workspaceId": ws})["ok"] if t["id"] == term["id"])["weekAOffset"] == 1)
    open_tab(p, "Planning", "planning")
    layout(p, "week")
    go_to_week(p, first)
    assert wait_for(lambda: badge(p) == "B")
    check_weeks(p, ws, maths["id"], mondays, holidays)


def test_sessions_of_a_weekly_event(paris):
    p = paris
    ws = study_space(p)
    need(p, "list_events", {"workspaceId": ws})
    need(p, "list_event_occurrences", {"workspaceId": ws, "fromMs": 0, "toMs": 1})

    now = datetime.datetime.now(PARIS)
    monday = local_day((7 - now.weekday()) % 7 or 7)
    last = monday + 3 * WEEK
    # Something in the planning, so that it shows its grid.
    need(p, "create_assignment", {"assignment": {
        "workspaceId": ws, "subjectId": None, "parentId": None, "title": "Read the syllabus", "description": None,
        "kind": "task", "marker": "checkbox", "dueAt": None, "allDay": False, "remindAt": None, "priority": 2,
        "tagIds": [], "withPage": False, "subtasks": []}})
    open_tab(p, "Planning", "planning")
    layout(p, "week")
    go_to_week(p, monday)

    # A click at Monday 10:10 opens the editor on 10:00-11:00.
    key = monday.strftime("%Y-%m-%d")
    p.driver.execute_script(
        "const s = document.querySelector('[data-week-scroller]'); s.scrollIntoView({block: 'center'});"
        f"s.scrollTop = {9 * HOUR_PX};")
    x, y = p.driver.execute_script(
        "const r = document.querySelector(`[data-week-column=\"${arguments[0]}\"]`).getBoundingClientRect();"
        "return [r.left + r.width / 2, r.top + arguments[1]];", key, (10 + 10 / 60) * HOUR_PX)
    press(p, x, y)
    editor = dialog(p)
    editor.find_element(By.CSS_SELECTOR, "[data-autofocus]").send_keys("Seminar")
    Select(by_label(p, "Repeat")).select_by_value("weekly")
    pick_day(p, editor.find_element(By.CSS_SELECTOR, "[data-recurrence-editor] [data-date-time-picker]"), last)
    submit(p)

    def series():
        return next((e for e in p.invoke("list_events", {"workspaceId": ws})["ok"] if e["title"] == "Seminar"), None)
    made = wait_for(series)
    assert made, "no series was made"
    assert (made["startsAt"], made["endsAt"]) == (ms(monday.replace(hour=10)), ms(monday.replace(hour=11)))
    assert made["recurrence"]["freq"] == "weekly" and made["recurrence"]["weekdays"] == [0]
    assert made["recurrence"]["until"] == until_end_of(last)

    # The first session, moved by one hour for all sessions: the series start and its end move with it.
    press(p, *entry_centre(p, f'[data-front-entry="{made["id"]}:{made["startsAt"]}"]'))
    dialog(p)
    click_js(p, labelled(p, "Starts"))
    hours = wait_for(lambda: shown(p, '[data-date-time-popup] input[aria-label="Hours"]'))[0]
    hours.send_keys(Keys.ARROW_UP, Keys.ENTER)
    assert wait_for(lambda: not shown(p, "[data-date-time-popup]"))
    click_js(p, shown(p, "[data-study-dialog] [data-study-submit]")[0])
    choose(p, "All sessions in the series")
    assert wait_for(lambda: not shown(p, "[data-study-dialog]"))
    assert wait_for(lambda: series()["startsAt"] == made["startsAt"] + 3_600_000), series()
    moved = series()
    assert moved["endsAt"] == made["endsAt"] + 3_600_000
    assert moved["recurrence"]["until"] == made["recurrence"]["until"] + 3_600_000

    # The second session dragged one hour later, for this session only: one moved exception.
    go_to_week(p, monday + WEEK)
    second = ms(datetime.datetime.fromtimestamp(moved["startsAt"] / 1000, PARIS) + WEEK)
    block = f'[data-front-entry="{moved["id"]}:{second}"]'
    assert wait_for(lambda: shown(p, block))
    press(p, *entry_centre(p, block), dy=HOUR_PX)
    choose(p, "This session only")
    week = (ms(monday + WEEK), ms(monday + 2 * WEEK))

    def exceptions():
        found = p.invoke("list_event_occurrences", {"workspaceId": ws, "fromMs": week[0], "toMs": week[1]})["ok"]
        return [o for o in found if o.get("original_event_id") == moved["id"]]
    assert wait_for(lambda: len(exceptions()) == 1), exceptions()
    (exception,) = exceptions()
    assert exception["occurrence_status"] == "moved"
    assert exception["original_occurrence_start"] == second
    assert exception["startsAt"] == second + 3_600_000
