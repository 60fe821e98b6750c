"""The data-folder chooser of the real program, answered by keyboard."""
import subprocess
import time
from conftest import DEADLINE

TITLE = "Choose where to keep your data"


def find_window(title, timeout=DEADLINE):
    end = time.time() + timeout
    while time.time() < end:
        ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"],
                             capture_output=True, text=True).stdout.split()
        if ids:
            return ids[-1]
        time.sleep(0.2)  # a polling step
    raise AssertionError("no chooser titled " + title)


def test_choose_data_folder_from_the_page(program, tmp_path):
    p = program
    target = tmp_path / "target"
    target.mkdir()
    p.driver.execute_script("""
      window.__choice = undefined;
      window.__QUORVANE__.invoke('choose_data_folder', {useDefault: false})
        .then(v => { window.__choice = {ok: v}; }, e => { window.__choice = {err: e}; });
    """)
    chooser = find_window(TITLE)
    # The display has no window manager: the focus is given directly, and
    # keys sent once the X server has moved it reach the chooser in order.
    subprocess.run(["xdotool", "windowfocus", "--sync", chooser], check=True)
    subprocess.run(["xdotool", "key", "ctrl+l"], check=True)
    subprocess.run(["xdotool", "type", "--delay", "20", str(target) + "/"], check=True)
    subprocess.run(["xdotool", "key", "Return"], check=True)
    end = time.time() + DEADLINE
    choice = None
    while time.time() < end:
        choice = p.driver.execute_script("return window.__choice === undefined ? null : window.__choice")
        if choice is not None:
            break
        # A chooser still open after the path was typed takes another Return to select it.
        if subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^" + TITLE + "$"],
                          capture_output=True, text=True).stdout.split():
            subprocess.run(["xdotool", "key", "Return"], check=False)
        time.sleep(0.5)  # a polling step; one Return is handled before the next
    assert choice == {"ok": {"path": str(target / "Quorvane"), "action": "move", "cloud": None}}
