"""Audio in the real program: a recording made with the web view's mock
microphone and stored as a 16 kHz mono WAV with the anchors of what was
written meanwhile, a recording missing from the vault, and the speech model
downloaded from a loopback server and a scripted transcript shown."""
import base64
import hashlib
import json
import os
import pathlib
import subprocess
import time

import pytest
from selenium.webdriver.common.actions.action_builder import ActionBuilder
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from conftest import DEADLINE, keep_screenshot, start_program, stop_program
from test_foundation import make_wrapper, need, request_close, wait_for
from test_block_editor import block, seed, shell, snapshot as blocks_of  # noqa: F401 (shell: the fixture)
from test_main_window import db_rows, dismiss_notice, open_route, press, work_space
from test_windows import listen_in, received


def paragraph(text):
    return block("paragraph", text)


def audio_block(attributes):
    return block("audio", "", attributes)


def attributes(block):
    return json.loads(block["attributes"] or "{}")


def shown(p, selector):
    return p.driver.find_elements(By.CSS_SELECTOR, selector)


def test_a_recording_missing_from_the_vault_says_so(shell):
    p = shell
    ws = work_space(p)["id"]
    audio = audio_block({"url": "../../x", "durationMs": 4000})
    page = seed(p, ws, "Missing recording", [paragraph("Before"), audio])
    open_route(p, ws, page)
    missing = wait_for(lambda: shown(p, f'[data-block-id="{audio["id"]}"] [data-audio-missing]'))
    assert missing and missing[0].text == "This recording is missing from the vault."
    # The player's controls are not offered for it.
    assert not shown(p, f'[data-block-id="{audio["id"]}"] [data-audio-play]')


def start_pulse(folder):
    """A private sound server with a null output, so that the web view's
    audio context has somewhere to play; answers the process and the
    variables that lead the program to it."""
    runtime = folder / "pulse"
    runtime.mkdir(parents=True, exist_ok=True)
    socket = runtime / "native"
    env = dict(os.environ, HOME=str(folder), XDG_RUNTIME_DIR=str(folder), PULSE_RUNTIME_PATH=str(runtime))
    with open(folder / "pulse.log", "w") as log:
        proc = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--disable-shm=yes",
             "-L", f"module-native-protocol-unix socket={socket} auth-anonymous=1",
             "-L", "module-null-sink sink_name=quorvane_out", "-L", "module-always-sink"],
            env=env, stdout=log, stderr=subprocess.STDOUT)
    server = "unix:" + str(socket)

    def answering():
        return proc.poll() is None and subprocess.run(["pactl", "--server", server, "info"],
                                                      capture_output=True).returncode == 0
    assert wait_for(answering, timeout=30), "pulseaudio did not answer: " + (folder / "pulse.log").read_text()
    return proc, {"PULSE_SERVER": server, "PULSE_RUNTIME_PATH": str(runtime)}


@pytest.fixture
def recording_shell(tmp_path, request):
    pulse, env = start_pulse(tmp_path / "sound")
    try:
        # Through a launcher that keeps the exit status, for the checks that close the window.
        p = start_program(tmp_path, env, binary=make_wrapper(tmp_path))
        dismiss_notice(p)
        yield p
        keep_screenshot(request, p)
        stop_program(p)
    finally:
        pulse.terminate()
        pulse.wait(timeout=30)


def recorder_state(p):
    """The control's status and its elapsed time in whole seconds."""
    return p.driver.execute_script("""
      const box = document.querySelector('[data-recorder-status]');
      if (!box) return null;
      const [s, m, h] = box.querySelector('[data-recorder-elapsed]').textContent.split(':').reverse().map(Number);
      return {status: box.getAttribute('data-recorder-status'), seconds: (h || 0) * 3600 + m * 60 + s};
    """)


def wait_recording(p, seconds):
    """The control recording, once its elapsed time has reached `seconds`."""
    def reached():
        state = recorder_state(p)
        return state if state and state["status"] == "recording" and state["seconds"] >= seconds else None
    state = wait_for(reached, timeout=DEADLINE, step=0.05)
    assert state, recorder_state(p)
    return state


def soxi(path, flag):
    return subprocess.run(["soxi", flag, str(path)], check=True, capture_output=True, text=True).stdout.strip()


def test_a_recording_with_the_mock_microphone_is_stored_and_anchors_what_was_written(recording_shell):
    p = recording_shell
    ws = work_space(p)["id"]
    first = paragraph("Lecture notes")
    page = seed(p, ws, "Lecture", [first])
    open_route(p, ws, page)
    field = wait_for(lambda: shown(p, f'[data-block-text="{first["id"]}"]'))
    assert field
    record = wait_for(lambda: shown(p, "[data-recorder-record]"))
    assert record and record[0].get_attribute("aria-label") == "Record audio into this page"
    started = time.time()
    record[0].click()
    wait_recording(p, 3)

    # Written while recording: a new paragraph, and a stroke in draw mode.
    field[0].click()
    field[0].send_keys(Keys.END, Keys.ENTER, "Said during the recording")

    def typed():
        found = [b for b in blocks_of(p, page) if b["content"] == "Said during the recording"]
        return found[0] if found else None
    assert wait_for(typed), [b["content"] for b in blocks_of(p, page)]
    shown(p, '[data-page-mode="stylus"]')[0].click()
    canvas = wait_for(lambda: shown(p, "[data-ink-surface][data-export-ignore] [data-ink-live]"))
    assert canvas
    # A mouse stroke across the first paragraph, in viewport pixels.
    box = p.driver.execute_script("const r = arguments[0].getBoundingClientRect(); return [r.left, r.top, r.height];",
                                  field[0])
    x, y = int(box[0]) + 40, int(box[1] + box[2] / 2)
    actions = ActionBuilder(p.driver, duration=16)
    actions.pointer_action.move_to_location(x, y).pointer_down()
    for step in range(1, 41):
        actions.pointer_action.move_to_location(x + step * 4, y + step % 5)
    actions.pointer_action.pointer_up()
    actions.perform()
    strokes = lambda: db_rows(p, "SELECT s.id, s.audio_anchor FROM ink_strokes s JOIN ink_layers l ON l.id = s.layer_id "
                                 "WHERE l.page_id = ?", page)
    assert wait_for(strokes), "the stroke was not stored"
    shown(p, '[data-page-mode="keyboard"]')[0].click()

    # Paused for two seconds of the wall clock. A batch captured just before the
    # pause may still be counted after it, so the shown second may step once;
    # the file's length below shows the paused time is left out.
    shown(p, "[data-recorder-pause]")[0].click()
    assert wait_for(lambda: (recorder_state(p) or {}).get("status") == "paused", step=0.05)
    paused_at = recorder_state(p)["seconds"]
    still_until = time.time() + 2
    while time.time() < still_until:
        state = recorder_state(p)
        assert state["status"] == "paused" and paused_at <= state["seconds"] <= paused_at + 1, (paused_at, state)
        time.sleep(0.1)  # a polling step
    paused_at = recorder_state(p)["seconds"]
    shown(p, "[data-recorder-resume]")[0].click()
    wait_recording(p, paused_at + 1)
    # Every elapsed time the control shows from here on, to the last one while saving.
    p.driver.execute_script("""
      window.__elapsedSeen = [];
      const note = () => {
        const e = document.querySelector('[data-recorder-elapsed]');
        if (e) window.__elapsedSeen.push(e.textContent);
      };
      note();
      new MutationObserver(note).observe(document.body, {subtree: true, childList: true, characterData: true});
    """)
    shown(p, "[data-recorder-stop]")[0].click()
    stopped = time.time()

    def saved():
        audio = [b for b in blocks_of(p, page) if b["blockType"] == "audio"]
        return audio[0] if audio and not shown(p, "[data-recorder-status]") else None
    block = wait_for(saved)
    assert block, "no audio block was stored"
    url = attributes(block)["url"]
    assert url.startswith("blobs/") and url.endswith(".wav")
    files = list(p.folder.rglob(url.split("/")[-1]))
    assert files, f"{url} is not in the vault"
    wav = files[0]
    assert (soxi(wav, "-r"), soxi(wav, "-c"), soxi(wav, "-b")) == ("16000", "1", "16")
    seconds = float(soxi(wav, "-D"))
    # The block's duration is the file's, and the control's last elapsed time
    # (shown in whole seconds, floored) is the file's too.
    assert attributes(block)["durationMs"] / 1000 == pytest.approx(seconds, abs=0.1)
    minutes, secs = p.driver.execute_script("return window.__elapsedSeen.at(-1)").split(":")
    last = int(minutes) * 60 + int(secs)
    assert last - 0.1 <= seconds < last + 1 + 0.1, (last, seconds)
    # The two paused seconds are not in the file.
    assert seconds <= stopped - started - 2 + 0.2, (seconds, stopped - started)
    # What was written during the recording carries its stored address.
    said = typed()
    assert attributes(said)["audioAnchor"]["url"] == url
    assert 0 <= attributes(said)["audioAnchor"]["offsetMs"] <= attributes(block)["durationMs"]

    def stroke_anchor():
        rows = [json.loads(a) for _, a in strokes() if a]
        return rows[0] if rows and rows[0].get("url") else None
    anchor = wait_for(stroke_anchor)
    assert anchor and anchor["url"] == url, strokes()
    # The player shows the stored recording.
    assert wait_for(lambda: shown(p, f'[data-audio-url="{url}"] [data-audio-play]:not([disabled])'))


def record_into_new_page(p, title, seconds):
    """A new page with one paragraph, shown and recorded into for `seconds`: (page, the control's state)."""
    ws = work_space(p)["id"]
    page = seed(p, ws, title, [paragraph("Notes")])
    open_route(p, ws, page)
    record = wait_for(lambda: shown(p, "[data-recorder-record]"))
    assert record
    record[0].click()
    return page, wait_recording(p, seconds)


def test_the_stored_recording_shows_at_once_as_one_block_holding_its_stored_body(recording_shell):
    p = recording_shell
    page, _ = record_into_new_page(p, "Shown at once", 2)
    shown(p, "[data-recorder-stop]")[0].click()
    block = wait_for(lambda: shown(p, '[data-audio-block][data-audio-url^="blobs/"]'))
    assert block
    url = block[0].get_attribute("data-audio-url")
    stored = [b for b in blocks_of(p, page) if b["blockType"] == "audio"]
    assert [attributes(b)["url"] for b in stored] == [url]
    shown_id = p.driver.execute_script("return arguments[0].closest('[data-block-id]').getAttribute('data-block-id')", block[0])
    assert shown_id == stored[0]["id"]
    # The file behind the block holds the recording its address names, and the player reads it.
    wav = next(p.folder.rglob(url.split("/")[-1]))
    assert hashlib.sha256(wav.read_bytes()).hexdigest() in url
    assert float(soxi(wav, "-D")) >= 2
    assert wait_for(lambda: shown(p, f'[data-audio-url="{url}"] [data-audio-play]:not([disabled])'))
    # After the reload that follows the save, still one block.
    assert wait_for(lambda: not shown(p, "[data-recorder-status]"))
    assert len(shown(p, "[data-audio-block]")) == 1


def test_closing_the_window_during_a_recording_saves_it_first(recording_shell):
    p = recording_shell
    page, state = record_into_new_page(p, "Closed while recording", 2)
    elapsed = state["seconds"]
    request_close(p)
    # The window waits for the recording to be stored, then the program ends normally.
    exit_file = p.folder / "exit.txt"
    assert wait_for(exit_file.exists), "the program did not end"
    assert exit_file.read_text().strip() == "0"
    rows = db_rows(p, "SELECT attributes FROM blocks WHERE page_id = ? AND block_type = 'audio'", page)
    assert len(rows) == 1, rows
    stored = json.loads(rows[0][0])
    files = list(p.folder.rglob(stored["url"].split("/")[-1]))
    assert files, f"{stored['url']} is not in the vault"
    seconds = float(soxi(files[0], "-D"))
    assert seconds >= elapsed - 0.1 and stored["durationMs"] / 1000 == pytest.approx(seconds, abs=0.1)


SOURCE_DIR = pathlib.Path(__file__).resolve().parents[2]


def make_ca(folder):
    """A test CA and a certificate for 127.0.0.1 signed by it."""
    def run(*args):
        subprocess.run(["openssl", *args], check=True, capture_output=True, cwd=folder)
    run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=model test CA",
        "-keyout", "ca.key", "-out", "ca.pem")
    run("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout", "server.key", "-out", "server.csr")
    (folder / "server.ext").write_text("subjectAltName=IP:127.0.0.1\n")
    run("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-days", "2",
        "-extfile", "server.ext", "-out", "server.pem")
    return folder / "ca.pem", folder / "server.pem", folder / "server.key"


def b64(text):
    return base64.b64encode(text.encode()).decode()


TRANSCRIPT = [(0, 90, " Bonjour à tous,", [" Bonjour", " à", " tous,"]),
              (90, 180, " voici le cours.", [" voici", " le", " cours."])]


@pytest.fixture
def model_shell(tmp_path, request):
    """The program with the model source on a loopback HTTPS server (the
    model is random bytes: the engine is a scripted one) and that engine."""
    folder = tmp_path / "model"
    folder.mkdir()
    ca, cert, key = make_ca(folder)
    model = folder / "model.bin"
    model.write_bytes(os.urandom(2 * 1024 * 1024))
    digest = hashlib.sha256(model.read_bytes()).hexdigest()
    server = subprocess.Popen(["/usr/bin/python3", str(SOURCE_DIR / "tests/fakes/model_server.py"), "--cert", str(cert),
                               "--key", str(key), "--file", str(model), "--lifetime", "600"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        port = server.stdout.readline().strip()
        assert port.isdigit(), "the model server did not start"
        # The body ends only once the test has seen the download running.
        release = folder / "release"
        source = folder / "source.json"
        source.write_text(json.dumps({"url": f"https://127.0.0.1:{port}/model?hold={release}", "bytes": model.stat().st_size,
                                      "sha256": digest, "caFile": str(ca)}))
        tokens = [[(1000 + i * 10 + j, t0 + j * 30, t0 + (j + 1) * 30, word) for j, word in enumerate(words)]
                  for i, (t0, _, _, words) in enumerate(TRANSCRIPT)]
        engine = folder / "engine.json"
        engine.write_text(json.dumps({"progress": [20, 60, 100], "segments": [
            {"t0": t0, "t1": t1, "text_b64": b64(text),
             "tokens": [{"id": i, "t0": a, "t1": b, "text_b64": b64(w)} for i, a, b, w in toks]}
            for (t0, t1, text, _), toks in zip(TRANSCRIPT, tokens)]}))
        p = start_program(tmp_path, {"QUORVANE_TEST_MODEL_SOURCE": str(source), "QUORVANE_TEST_FAKE_ENGINE": str(engine)})
        dismiss_notice(p)
        p.release_download = release
        yield p
        keep_screenshot(request, p)
        stop_program(p)
    finally:
        server.terminate()
        server.wait(timeout=30)


def save_silence(p, page, seconds):
    """A stored recording of `seconds` of silence, as the recorder sends it."""
    answer = p.run("""
      const [page, samples] = arguments;
      window.__QUORVANE__.invoke('save_audio_recording', new Uint8Array(samples * 2), {headers: {
        'x-page-id': encodeURIComponent(page), 'x-recorded-at': String(Date.now()),
        'x-recording-id': crypto.randomUUID()}}).then(v => done({ok: v}), e => done({err: e}));
    """, page, seconds * 16000)
    assert "ok" in answer, answer
    return answer["ok"]


def test_the_model_is_downloaded_with_progress_and_a_transcript_is_shown(model_shell):
    p = model_shell
    ws = work_space(p)["id"]
    page = seed(p, ws, "Transcribed", [paragraph("Before")])
    saved = save_silence(p, page, 2)
    block = saved["block"]["id"]
    open_route(p, ws, page)
    panel = f'[data-block-id="{block}"] [data-transcription-panel]'
    state = wait_for(lambda: shown(p, panel + " [data-model-state]"))
    assert state and state[0].text == "Whisper small-q5_1: not downloaded"
    consent = wait_for(lambda: shown(p, panel + " [data-model-consent]"))
    consent[0].click()
    download = shown(p, panel + " [data-model-download]")[0]
    assert wait_for(download.is_enabled)
    download.click()
    job = wait_for(lambda: [j.text for j in shown(p, panel + ' [data-transcription-job="download"]')])
    assert job and job[0].startswith("Downloading ") and "%" in job[0], job
    assert shown(p, panel + ' [aria-label="Transcription progress"]')
    p.release_download.write_text("")
    ready = wait_for(lambda: [s for s in shown(p, panel + ' [data-model-state="ready"]')])
    assert ready and ready[0].text == "Whisper small-q5_1: ready (local CPU)"
    start = wait_for(lambda: shown(p, panel + " [data-transcription-start]"))
    start[0].click()
    text = wait_for(lambda: [t for t in shown(p, panel + " [data-transcription]") if t.text])
    assert text and text[0].text == "Bonjour à tous, voici le cours."
    stored = [b for b in blocks_of(p, page) if b["id"] == block][0]
    segments = attributes(stored)["transcription"]["segments"]
    assert [s["text"].strip() for s in segments] == ["Bonjour à tous,", "voici le cours."]


def transcribe_in_view(p, panel):
    """Downloads the model through the panel shown, then transcribes its recording."""
    p.release_download.write_text("")
    wait_for(lambda: shown(p, panel + " [data-model-consent]"))[0].click()
    download = shown(p, panel + " [data-model-download]")[0]
    assert wait_for(download.is_enabled)
    download.click()
    start = wait_for(lambda: shown(p, panel + " [data-transcription-start]"))
    assert start, "the model did not become ready"
    start[0].click()


def transcript_shown(p, panel):
    return wait_for(lambda: [t.text for t in shown(p, panel + " [data-transcription]") if t.text])


def test_a_transcript_reaches_a_second_window_and_a_palette_hit_plays_from_its_word(model_shell):
    p = model_shell
    ws = work_space(p)["id"]
    page = seed(p, ws, "Transcribed twice", [paragraph("Before")])
    block = save_silence(p, page, 3)["block"]["id"]
    elsewhere = seed(p, ws, "Elsewhere", [paragraph("Other notes")])
    panel = f'[data-block-id="{block}"] [data-transcription-panel]'
    # The same page in a window of its own, listening for the native notice.
    assert need(p, "open_page_window", {"pageId": page}) == {"ok": None}
    listen_in(p, f"page-{page}", "quorvane://transcription")
    assert wait_for(lambda: shown(p, panel + " [data-model-state]"))
    p.switch_to_label("main")
    open_route(p, ws, page)
    transcribe_in_view(p, panel)
    said = "Bonjour à tous, voici le cours."
    assert transcript_shown(p, panel) == [said]

    p.switch_to_label(f"page-{page}")
    assert transcript_shown(p, panel) == [said]
    notices = [payload for event, payload in received(p, f"page-{page}") if event == "quorvane://transcription"]
    assert [(n["pageId"], n["blockId"]) for n in notices] == [(page, block)]

    # From another page, the palette finds a word of the transcript and opens the player at it.
    p.switch_to_label("main")
    open_route(p, ws, elsewhere)
    hits = need(p, "search_everything", {"query": "cours", "workspaceId": ws})["ok"]
    moment = [h["audioDestination"]["offsetMs"] for h in hits if h["entityType"] == "audio_segment"]
    assert moment and moment[0] > 0, hits
    wait_for(lambda: shown(p, "[data-topbar]"))[0].click()
    press(p, Keys.CONTROL, "k")
    field = wait_for(lambda: shown(p, "[data-slot=command-input]"))
    field[0].send_keys("cours")
    hit = wait_for(lambda: shown(p, '[data-slot=command-item][data-hit-type="audio_segment"]'))
    assert hit
    hit[0].click()
    assert wait_for(lambda: p.driver.execute_script("return location.hash").endswith(f"/p/{page}"))

    def position():
        return p.driver.execute_script("""
          const a = document.querySelector(arguments[0] + ' audio');
          return a && a.readyState >= 1 && a.currentTime > 0 ? a.currentTime : null;
        """, f'[data-block-id="{block}"] [data-audio-block]')
    at = wait_for(position, step=0.05)
    assert at == pytest.approx(moment[0] / 1000, abs=0.05)


def test_the_player_plays_at_twice_the_speed(recording_shell):
    p = recording_shell
    ws = work_space(p)["id"]
    page = seed(p, ws, "Played", [paragraph("Before")])
    block = save_silence(p, page, 24)["block"]["id"]
    open_route(p, ws, page)
    player = f'[data-block-id="{block}"] [data-audio-block]'
    play = wait_for(lambda: shown(p, player + " [data-audio-play]:not([disabled])"))
    assert play
    assert shown(p, player + " [data-audio-time]")[0].text == "0:00 / 0:24"
    p.driver.execute_script("""
      const s = arguments[0];
      Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(s, '2');
      s.dispatchEvent(new Event('change', {bubbles: true}));
    """, shown(p, player + " [data-audio-rate]")[0])
    play[0].click()
    assert wait_for(lambda: p.driver.execute_script("""
      const a = document.querySelector(arguments[0] + ' audio');
      return a && !a.paused && a.currentTime > 0;
    """, player), step=0.05), "the recording does not play"
    # The clock: the same recording played at 1x beside it, on the same sound
    # server, whose pace a loaded machine slows for both alike (the wall
    # clock is no measure then).
    p.driver.execute_script("""
      const a = document.querySelector(arguments[0] + ' audio');
      window.__clock = new Audio(a.currentSrc || a.src);
      window.__clock.play();
    """, player)
    reading = """
      const a = document.querySelector(arguments[0] + ' audio'), c = window.__clock;
      return a && c && !a.paused && !c.paused ? [a.currentTime, c.currentTime, a.playbackRate] : null;
    """
    first = wait_for(lambda: (lambda r: r if r and r[1] > 0.2 else None)(p.driver.execute_script(reading, player)),
                     step=0.05)
    assert first, "the 1x clock does not play"
    later = wait_for(lambda: (lambda r: r if r and r[0] >= first[0] + 6 else None)(p.driver.execute_script(reading, player)),
                     step=0.05)
    assert later and later[2] == 2
    # The bounds only tell 2x from 1x (or 4x).
    speed = (later[0] - first[0]) / (later[1] - first[1])
    assert 1.5 < speed < 3, (first, later)

    def position():
        minutes, seconds = shown(p, player + " [data-audio-time]")[0].text.split(" / ")[0].split(":")
        return int(minutes) * 60 + int(seconds)
    # The position shown follows the media.
    assert wait_for(lambda: position() >= 4), shown(p, player + " [data-audio-time]")[0].text
