"""The data-folder chooser of the real program, answered by keyboard."""
import subprocess
import time

TITLE = "Choose where to keep your data"


def find_window(title, timeout=20):
    end = time.time() + timeout
    while time.time() < end:
        ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"],
                             capture_output=True, text=True).stdout.split()
        if ids:
            return ids[-1]
        time.sleep(0.2)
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
    subprocess.run(["xdotool", "windowactivate", "--sync", chooser], check=False)
    time.sleep(0.5)
    subprocess.run(["xdotool", "key", "--window", chooser, "ctrl+l"], check=True)
    time.sleep(0.3)
    # The location entry opens on the first character; the rest waits for it.
    subprocess.run(["xdotool", "type", "/"], check=True)
    time.sleep(0.5)
    subprocess.run(["xdotool", "type", "--delay", "20", str(target)[1:] + "/"], check=True)
    time.sleep(0.3)
    subprocess.run(["xdotool", "key", "Return"], check=True)
    end = time.time() + 20
    choice = None
    while time.time() < end:
        choice = p.driver.execute_script("return window.__choice === undefined ? null : window.__choice")
        if choice is not None:
            break
        # A chooser still open after the path was typed takes another Return to select it.
        if subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^" + TITLE + "$"],
                          capture_output=True, text=True).stdout.split():
            subprocess.run(["xdotool", "key", "Return"], check=False)
        time.sleep(0.5)
    assert choice == {"ok": {"path": str(target / "Quorvane"), "action": "move", "cloud": None}}
