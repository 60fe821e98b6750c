"""Drives the real program through WebKitWebDriver.

Each test starts the program with its own temporary HOME and XDG folders and
a recording desktop handler for web addresses. Each pytest process (every
xdist worker) runs its own Xvfb display and session bus, so that tests in
parallel never meet. Screenshots of failed tests are kept in
<build>/e2e-artifacts.
"""
import os
import pathlib
import signal
import stat
import subprocess
import sys
import threading
import time

import pytest
from selenium import webdriver
from selenium.webdriver.support.ui import WebDriverWait
from selenium.webdriver.webkitgtk.options import Options
from selenium.webdriver.webkitgtk.service import Service

SOURCE = pathlib.Path(__file__).resolve().parents[2]
BUILD = pathlib.Path(os.environ.get("QV_BUILD_DIR", SOURCE / "build"))
ARTIFACTS = BUILD / "e2e-artifacts"
# Waits poll for the thing itself; the deadline only bounds a hang.
DEADLINE = 120


def _read_line_from(proc, what):
    line = proc.stdout.readline().strip()
    if not line:
        raise RuntimeError(what + " did not start")
    return line


def pytest_configure(config):
    """A display and a session bus of this process's own. The xdist
    controller runs no test and gets none."""
    if getattr(config.option, "numprocesses", None) and not hasattr(config, "workerinput"):
        return
    # -noreset: between two tests the server has no client, and a reset then
    # refuses the next program's connection.
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1400x900x24", "-nolisten", "tcp", "-noreset"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    os.environ["DISPLAY"] = ":" + _read_line_from(xvfb, "Xvfb")
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    os.environ["DBUS_SESSION_BUS_ADDRESS"] = _read_line_from(bus, "dbus-daemon")
    for key in ("WAYLAND_DISPLAY", "XAUTHORITY"):
        os.environ.pop(key, None)
    config.qv_services = [bus, xvfb]


def pytest_unconfigure(config):
    for proc in getattr(config, "qv_services", []):
        proc.terminate()
        proc.wait()


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    setattr(item, "rep_" + report.when, report)
    folder = item.funcargs.get("tmp_path") if hasattr(item, "funcargs") else None
    if report.when == "call" and report.failed and folder is not None:
        report.sections.append(("the program's logs", program_logs(folder)))


def pytest_runtest_logreport(report):
    """A test that failed and is run again still shows how it failed first:
    the second run's pass must not hide a fault of the program."""
    if report.outcome == "rerun":
        logs = "".join(text for name, text in report.sections if name == "the program's logs")
        sys.stdout.write(f"\n=== the first run of {report.nodeid} failed ===\n"
                         f"{report.longreprtext[-4000:]}\n{logs}\n")


class ProgramOptions(Options):
    """The program as the browser: WebKitWebDriver starts it with these."""

    def __init__(self, binary=None):
        super().__init__()
        self.qv_binary = str(binary or BUILD / "quorvane")

    def to_capabilities(self):
        return {
            "browserName": "quorvane",
            "webkitgtk:browserOptions": {"binary": self.qv_binary, "args": ["--automation"]},
        }


class Program:
    def __init__(self, driver, opened, folder):
        self.driver = driver
        self.opened = opened
        self.folder = folder

    def run(self, body, *args):
        """Runs `body` (async script text using `done(value)`) and answers its value."""
        script = "const done = arguments[arguments.length - 1];\n" + body
        return self.driver.execute_async_script(script, *args)

    def invoke(self, cmd, args=None):
        return self.run(
            "window.__QUORVANE__.invoke(arguments[0], arguments[1])"
            ".then(v => done({ok: v}), e => done({err: e === undefined ? null : e}));",
            cmd,
            args if args is not None else {},
        )

    def opened_addresses(self):
        if not self.opened.exists():
            return []
        return [line for line in self.opened.read_text().splitlines() if line]

    def wait_opened(self, count, timeout=DEADLINE):
        end = time.time() + timeout
        while time.time() < end:
            if len(self.opened_addresses()) >= count:
                return self.opened_addresses()
            time.sleep(0.1)  # a polling step
        return self.opened_addresses()

    def switch_to_label(self, label, timeout=DEADLINE):
        end = time.time() + timeout
        while time.time() < end:
            for handle in self.driver.window_handles:
                # A window may close between the listing and the switch (the
                # update window does as the main one opens): look again.
                try:
                    self.driver.switch_to.window(handle)
                    found = self.driver.execute_script(
                        "return window.__QUORVANE__ ? window.__QUORVANE__.label : null")
                except Exception:
                    found = None
                if found == label:
                    return handle
            time.sleep(0.2)  # a polling step
        raise AssertionError("no window labelled " + label)


def make_desktop(tmp, env):
    """A desktop handler that records each address it is asked to open."""
    opened = tmp / "opened.txt"
    recorder = tmp / "record-open.sh"
    recorder.write_text('#!/bin/sh\nprintf "%s\\n" "$1" >> "' + str(opened) + '"\n')
    recorder.chmod(recorder.stat().st_mode | stat.S_IEXEC)
    apps = pathlib.Path(env["XDG_DATA_HOME"]) / "applications"
    apps.mkdir(parents=True, exist_ok=True)
    (apps / "rec.desktop").write_text(
        "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + str(recorder) + " %u\n"
        "MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;"
        "x-scheme-handler/tel;inode/directory;\nNoDisplay=true\n")
    config = pathlib.Path(env["XDG_CONFIG_HOME"])
    config.mkdir(parents=True, exist_ok=True)
    kinds = ["x-scheme-handler/http", "x-scheme-handler/https", "x-scheme-handler/mailto",
             "x-scheme-handler/tel", "inode/directory"]
    (config / "mimeapps.list").write_text(
        "[Default Applications]\n" + "".join(k + "=rec.desktop\n" for k in kinds))
    return opened


def start_program(tmp, extra_env=None, binary=None, wait_mounted=True):
    """The program under the driver, once its main window has mounted; with
    `wait_mounted` False, as soon as the session exists (a launch-time window
    may be gone by the mount)."""
    wait_instance_gone()
    env = dict(os.environ)
    env.update({
        "HOME": str(tmp / "home"),
        "XDG_DATA_HOME": str(tmp / "data"),
        "XDG_CONFIG_HOME": str(tmp / "config"),
        "XDG_CACHE_HOME": str(tmp / "cache"),
        "XDG_DATA_DIRS": str(tmp / "data") + ":/usr/local/share:/usr/share",
    })
    for key in ("home", "data", "config", "cache"):
        (tmp / key).mkdir(parents=True, exist_ok=True)
    for key, value in (extra_env or {}).items():
        if value is None:
            env.pop(key, None)  # None unsets a variable
        else:
            env[key] = value
    opened = make_desktop(tmp, env)
    options = ProgramOptions(binary)
    for attempt in range(SESSION_ATTEMPTS):
        service = Service(executable_path="/usr/bin/WebKitWebDriver", env=env,
                          log_path=str(tmp / "webdriver.log"))
        service.start()
        driver = _open_session(service, options)
        if driver is not None:
            break
        # Two drivers started at once can give their programs one inspector
        # port: both sessions then wait for ever. End this one and start over.
        print(f"the driver's session did not open within {DEADLINE} s (attempt {attempt + 1}): "
              "starting a new driver", file=sys.stderr)
        service.stop()
        _end_instance(signal.SIGTERM, DEADLINE)
        wait_instance_gone()
    else:
        raise RuntimeError(f"no driver session opened in {SESSION_ATTEMPTS} attempts")
    driver.qv_service = service
    driver.set_script_timeout(180)
    program = Program(driver, opened, tmp)
    if wait_mounted:
        wait_mounted_root(program)
    return program


SESSION_ATTEMPTS = 3


def _open_session(service, options):
    """The driver's new session, or None when it has not opened by the
    deadline: the request itself has no timeout."""
    result = {}

    def open_it():
        try:
            result["driver"] = webdriver.Remote(command_executor=service.service_url, options=options)
        except Exception as error:  # raised again on the test's thread
            result["error"] = error

    opener = threading.Thread(target=open_it, daemon=True)
    opener.start()
    opener.join(DEADLINE)
    if opener.is_alive():
        return None
    if "error" in result:
        service.stop()
        raise result["error"]
    return result["driver"]


def wait_mounted_root(program):
    """The window's root mounted and, in a test build, the interface's test
    hooks in place: the window's body, which installs them, mounts only once
    its close handler is registered, after the root shows."""
    WebDriverWait(program.driver, DEADLINE).until(lambda d: d.execute_script(
        "return !!document.querySelector('[data-app-root=\"mounted\"]') && "
        "(!(window.__QUORVANE__ && window.__QUORVANE__.testHooks) || "
        "!!(window.__quorvaneTest && window.__quorvaneTest.invokeCommand))"))


def _tail(path, lines=40):
    try:
        return "\n".join(path.read_text(errors="replace").splitlines()[-lines:])
    except OSError:
        return "(unreadable)"


def program_logs(folder):
    """The ends of the program's and the driver's logs under a test's
    folder, so that a failed test's report says whether the program died
    and why."""
    logs = sorted(folder.rglob("quorvane.log")) + sorted(folder.rglob("webdriver.log"))
    return "".join(f"--- the end of {path.relative_to(folder)} ---\n{_tail(path)}\n" for path in logs)


def keep_screenshot(request, program):
    report = getattr(request.node, "rep_call", None)
    if report is not None and report.failed:
        ARTIFACTS.mkdir(parents=True, exist_ok=True)
        try:
            program.driver.save_screenshot(str(ARTIFACTS / (request.node.name + ".png")))
        except Exception:
            pass


INSTANCE_NAME = "app.quorvane.desktop.SingleInstance"


_bus = None


def _bus_ask(method, signature, name):
    """One call to the bus daemon from this process: polling through a new
    gdbus process ten times a second cost an eighth of the machine."""
    global _bus
    from gi.repository import Gio, GLib
    if _bus is None:
        _bus = Gio.DBusConnection.new_for_address_sync(
            os.environ["DBUS_SESSION_BUS_ADDRESS"],
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)
    try:
        reply = _bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
                               GLib.Variant("(s)", (name,)), GLib.VariantType(signature),
                               Gio.DBusCallFlags.NONE, 10000, None)
    except GLib.Error:
        return None  # no owner
    return reply.unpack()[0]


def _instance_running():
    return _bus_ask("NameHasOwner", "(b)", INSTANCE_NAME) is not False


def _instance_pid():
    return _bus_ask("GetConnectionUnixProcessID", "(u)", INSTANCE_NAME)


def _end_instance(signal_number, timeout):
    pid = _instance_pid()
    if pid:
        try:
            os.kill(pid, signal_number)
        except OSError:
            pass
    end = time.time() + timeout
    while _instance_running() and time.time() < end:
        time.sleep(0.1)  # a polling step


def wait_instance_gone(timeout=DEADLINE):
    """The tests of one process share its bus: a program still ending would
    take the next test's launch as a second launch. Waits for it, and kills
    one that hangs."""
    end = time.time() + timeout
    while time.time() < end:
        if not _instance_running():
            return
        time.sleep(0.1)  # a polling step
    _end_instance(signal.SIGKILL, timeout)


def stop_program(p):
    try:
        p.driver.quit()
    except Exception:
        pass  # the program ends with its last window, sometimes before the answer
    finally:
        p.driver.qv_service.stop()
        # The driver has ended the process it started. A program that still
        # holds the name was started below it (by a launcher script, whose
        # end leaves its child running) and waits for nothing: end it now
        # rather than at the deadline.
        _end_instance(signal.SIGTERM, DEADLINE)
        wait_instance_gone()


@pytest.fixture
def program(tmp_path, request):
    p = start_program(tmp_path)
    yield p
    keep_screenshot(request, p)
    stop_program(p)


@pytest.fixture
def windows_program(tmp_path, request):
    p = start_program(tmp_path, {
        "QUORVANE_TEST_WINDOWS": "page-x=index.html?window=page;update=update.html",
    })
    yield p
    keep_screenshot(request, p)
    stop_program(p)
