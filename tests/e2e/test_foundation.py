"""Every window's foundations in the real program: start timing, close
handshake, themes across windows, the interface language and dialogs."""
import json
import pathlib
import re
import stat
import time

import pytest
from selenium.webdriver.common.keys import Keys

from conftest import BUILD, DEADLINE, keep_screenshot, start_program, stop_program


def unavailable(answer):
    return "err" in answer and "the command has no handler" in json.dumps(answer["err"], ensure_ascii=False)


def wait_for(fn, timeout=DEADLINE, step=0.2):
    """The first true answer of `fn` within `timeout` s, which only bounds a
    hang; a script that fails while the page reloads counts as not yet."""
    end = time.time() + timeout
    while True:
        try:
            value = fn()
        except Exception:
            value = None
        if value or time.time() >= end:
            return value
        time.sleep(step)  # a polling step


def need(program, cmd, args=None):
    """The answer of `cmd`; every command has its handler, so an answer that
    says it has none fails the test."""
    answer = program.invoke(cmd, args)
    assert not unavailable(answer), f"{cmd} has no handler: {answer}"
    return answer


def make_wrapper(tmp):
    """A launcher that keeps the program's standard error and exit status."""
    wrapper = tmp / "quorvane-wrapper.sh"
    wrapper.write_text(
        "#!/bin/sh\n"
        f'"{BUILD / "quorvane"}" "$@" 2>>"{tmp / "stderr.txt"}"\n'
        f'echo $? > "{tmp / "exit.txt"}"\n')
    wrapper.chmod(wrapper.stat().st_mode | stat.S_IEXEC)
    return wrapper


def request_close(program):
    """The title bar's close button: a close request, answered or not."""
    try:
        program.driver.execute_script(
            "setTimeout(() => window.__QUORVANE__.invoke('plugin:window|close', {}), 100); return null;")
    except Exception:
        pass  # the window may be gone before the answer


@pytest.fixture
def wrapped(tmp_path, request):
    dialogs = tmp_path / "dialogs.txt"
    dialogs.write_text("")
    p = start_program(tmp_path, {"QUORVANE_TEST_DIALOGS": str(dialogs)}, binary=make_wrapper(tmp_path))
    yield p
    keep_screenshot(request, p)
    stop_program(p)


def test_the_log_holds_the_start_time(program):
    need(program, "get_settings")
    need(program, "log_frontend", {"entry": {"level": "info", "message": "probe"}})

    def logged():
        answer = program.invoke("read_recent_log")
        return re.search(r"started in \d+ ms", answer.get("ok") or "")

    assert wait_for(logged), program.invoke("read_recent_log")


def test_closing_from_the_title_bar_exits_0(wrapped):
    request_close(wrapped)
    exit_file = wrapped.folder / "exit.txt"
    assert wait_for(exit_file.exists, timeout=DEADLINE)
    assert exit_file.read_text().strip() == "0"


def test_a_failing_flusher_cancels_the_close_and_leaves_the_window_usable(wrapped):
    need(wrapped, "register_close_handler")
    wrapped.run(
        "window.__quorvaneTest.registerFlusher(() => Promise.reject(new Error('test flusher failed')));"
        "done(null);")
    request_close(wrapped)
    stderr = wrapped.folder / "stderr.txt"

    def dialog():
        if not stderr.exists():
            return None
        for line in stderr.read_text().splitlines():
            if line.startswith('{"dialog"') and "Unable to save" in line:
                return json.loads(line)["dialog"]
        return None

    shown = wait_for(dialog, timeout=DEADLINE)
    assert shown and shown["title"] == "Unable to save"
    assert shown["text"] == "Cannot close until saving finishes: test flusher failed"
    usable = wait_for(lambda: wrapped.driver.execute_script(
        "return !document.body.hasAttribute('inert')"
        " && !document.querySelector('[data-close-guard=\"closing\"]')"))
    assert usable
    assert wrapped.invoke("harness_echo", {"still": "here"}) == {"ok": {"still": "here"}}
    assert not (wrapped.folder / "exit.txt").exists()


def test_the_theme_set_in_main_reaches_a_page_window(windows_program):
    p = windows_program
    p.switch_to_label("main")
    need(p, "set_setting", {"key": "appearance.theme", "value": "light"})
    for theme in ("dark", "light"):
        p.switch_to_label("main")
        answer = p.run(
            "window.__quorvaneTest.setThemePreference(arguments[0])"
            ".then(() => done({ok: document.documentElement.getAttribute('data-theme')}), e => done({err: e}));",
            theme)
        assert answer == {"ok": theme}
        p.switch_to_label("page-x")
        assert wait_for(lambda: p.driver.execute_script(
            "return document.documentElement.getAttribute('data-theme')") == theme), theme


def reload_document(program):
    """Reloads the window and waits for the new document. A reload asked while
    the start is still moving the route can be dropped, leaving the old
    document in place: it is asked again until the old document has gone."""
    program.driver.execute_script("window.__beforeReload = true")

    def reloaded():
        if program.driver.execute_script("return window.__beforeReload === true"):
            program.driver.refresh()
            return wait_for(lambda: program.driver.execute_script("return window.__beforeReload !== true"), timeout=20)
        return True
    assert wait_for(reloaded), "the window kept its old document"


def test_language_fr_gives_french_labels(program):
    need(program, "set_setting", {"key": "language", "value": "fr"})
    reload_document(program)
    assert wait_for(lambda: program.driver.execute_script("return document.documentElement.lang") == "fr"), program.driver.execute_script("return [document.documentElement.lang, location.href, document.body.innerText.slice(0,300), !!document.querySelector('[data-app-root=\"mounted\"]')]")
    # A fresh data folder meets the setup assistant first, in French.
    welcome = wait_for(lambda: program.driver.execute_script(
        "const t = document.querySelector('[data-onboarding] [data-slot=\"dialog-title\"]'); return t && t.textContent;"))
    assert welcome == "Bienvenue dans Quorvane"
    from test_main_window import skip_setup  # it imports this module
    skip_setup(program)
    # Then the first start asks about error reports, in French.
    title = wait_for(lambda: program.driver.execute_script(
        "const t = document.querySelector('[data-slot=\"alert-dialog-title\"]'); return t && t.textContent;"))
    assert title == "Les rapports d’erreur anonymes sont activés"
    buttons = program.driver.execute_script(
        "return [...document.querySelectorAll('[data-feedback=\"choose\"] button')].map(b => b.textContent);")
    assert buttons == ["Compris"]


def test_a_title_with_markup_shows_literally_in_a_confirmation(program):
    # The first start's notice is the newest dialog once it opens and would
    # take the Escape meant for this one.
    from test_main_window import dismiss_notice  # it imports this module
    dismiss_notice(program)
    program.run(
        "window.__answer = 'none';"
        "window.__quorvaneTest.confirm({title: 'Move “<b>x</b>” to the trash?',"
        " body: '<img src=x onerror=\"window.__ran = 1\">', destructive: true})"
        ".then(v => { window.__answer = v; });"
        "done(null);")
    selector = '[data-feedback="confirm"] [data-slot="alert-dialog-title"]'
    title = wait_for(lambda: program.driver.execute_script(
        "const t = document.querySelector(arguments[0]); return t && t.textContent;", selector))
    assert title == "Move “<b>x</b>” to the trash?"
    shown = program.driver.execute_script(
        "const d = document.querySelector('[data-feedback=\"confirm\"]');"
        "return {markup: !!d.querySelector('b, img'), ran: !!window.__ran,"
        " action: d.querySelector('[data-slot=\"alert-dialog-action\"]').textContent};")
    assert shown == {"markup": False, "ran": False, "action": "Delete"}
    # The dialog takes the focus once it is open: Escape goes to it then.
    assert wait_for(lambda: program.driver.execute_script(
        "return !!(document.activeElement && document.activeElement.closest('[data-feedback=\"confirm\"]'))"))
    program.driver.switch_to.active_element.send_keys(Keys.ESCAPE)
    assert wait_for(lambda: program.driver.execute_script("return window.__answer") is False)
