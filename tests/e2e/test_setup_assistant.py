"""The first start on a fresh data folder, through the setup assistant: the
choices land in the settings, the subjects in the Study space with their
folders in the sidebar, and the next start goes straight to the space."""
import json
import sqlite3

from selenium.webdriver.common.by import By

from conftest import DEADLINE, keep_screenshot, start_program, stop_program
from test_foundation import wait_for
from test_main_window import dismiss_notice


def rows(p, sql, *args):
    path = p.folder / "data" / "app.quorvane.desktop" / "quorvane.db"
    con = sqlite3.connect(f"file:{path}?mode=ro", uri=True, timeout=DEADLINE)
    try:
        return con.execute(sql, args).fetchall()
    finally:
        con.close()


def settings(p):
    return dict(rows(p, "SELECT key, value FROM settings WHERE workspace_id IS NULL"))


def step(p):
    return p.driver.execute_script(
        "const d = document.querySelector('[data-onboarding]'); return d && d.getAttribute('data-onboarding-step')")


def press(p, text):
    """The assistant's button of this text, once it is there and enabled."""
    found = wait_for(lambda: [b for b in p.driver.find_elements(By.CSS_SELECTOR, "[data-onboarding] button")
                              if b.text.strip() == text and b.is_enabled()])
    assert found, f"no button {text!r} on the step {step(p)}"
    found[0].click()


def next_step(p, expected):
    press(p, "Suivant")
    assert wait_for(lambda: step(p) == expected), step(p)


def test_the_first_run(tmp_path, request):
    p = start_program(tmp_path)
    try:
        assert wait_for(lambda: step(p) == "appearance"), "no setup assistant on a fresh data folder"
        press(p, "Français")
        assert wait_for(lambda: p.driver.find_elements(By.XPATH, "//*[@data-onboarding]//*[normalize-space(.)='Langue et thème']"))
        next_step(p, "profile")
        press(p, "Études")
        next_step(p, "subjects")
        name = p.driver.find_element(By.CSS_SELECTOR, "[data-onboarding-subject-name]")
        name.send_keys("Maths")
        press(p, "Ajouter")
        # Left typed: "Next" adds it.
        name.send_keys("Physique")
        next_step(p, "input")
        press(p, "Stylet")
        next_step(p, "dataFolder")
        next_step(p, "ready")
        press(p, "Ouvrir mon espace")
        assert wait_for(lambda: not p.driver.find_elements(By.CSS_SELECTOR, "[data-onboarding]"))
        dismiss_notice(p)

        study = rows(p, "SELECT id FROM workspaces WHERE kind = 'study' ORDER BY sort_order LIMIT 1")[0][0]
        subjects = wait_for(lambda: rows(
            p, "SELECT s.name, s.root_page_id FROM study_subjects s JOIN pages f ON f.id = s.root_page_id "
               "WHERE s.workspace_id = ? AND s.deleted_at IS NULL AND f.workspace_id = ? ORDER BY s.name", study, study))
        assert [s[0] for s in subjects] == ["Maths", "Physique"], subjects
        for _, folder in subjects:
            assert wait_for(lambda: p.driver.find_elements(By.CSS_SELECTOR, f'[data-page-row="{folder}"]')), \
                f"the folder {folder} is not in the sidebar"

        stored = settings(p)
        assert stored.get("language") == "fr"
        assert stored.get("defaultPaperStyle") == "lined"
        assert json.loads(stored["defaultPageLayout"])["mode"] == "paginated"
        assert stored.get("onboarding.completed") == "true"
        assert stored.get("last_workspace_id") == study
    except Exception:
        p.driver.save_screenshot(str(tmp_path / "failed.png"))
        raise
    finally:
        keep_screenshot(request, p)
        stop_program(p)

    again = start_program(tmp_path)
    try:
        assert wait_for(lambda: again.driver.execute_script("return location.hash") == f"#/w/{study}")
        assert again.driver.find_elements(By.CSS_SELECTOR, "[data-onboarding]") == []
    finally:
        stop_program(again)
