"""Shared pieces of the calendar reader's checks: calendar texts, expected
items and qv-ical-dump runs under a chosen TZ."""
import json
import os
import subprocess
from datetime import datetime, timezone

DUMP = os.path.join(os.environ["QV_BUILD_DIR"], "qv-ical-dump")
DEFAULT_TITLE = "Cours importé"
HOUR = 3_600_000
DAY = 24 * HOUR


def utc(y, mo, d, h=0, mi=0, s=0):
    """Epoch ms of a UTC wall-clock time."""
    return int(datetime(y, mo, d, h, mi, s, tzinfo=timezone.utc).timestamp()) * 1000


def cal(*events, nl="\r\n", top=()):
    """A calendar of VEVENTs, each a list of content lines."""
    lines = ["BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//quorvane tests//EN", *top]
    for event in events:
        lines += ["BEGIN:VEVENT", *event, "END:VEVENT"]
    lines.append("END:VCALENDAR")
    return nl.join(lines) + nl


def item(start, end=None, uid="a", rid="", title=DEFAULT_TITLE, location=None, description=None, all_day=False):
    return {"uid": uid, "recurrence_id": rid, "title": title, "location": location, "description": description,
            "starts_at": start, "ends_at": end, "all_day": all_day}


def series(starts, duration=None, **fields):
    """The items of a repeating series: each keyed by its own start."""
    return [item(s, None if duration is None else s + duration, rid=str(s), **fields) for s in starts]


def run_dump(path, tz):
    """(items, None) or (None, error text) as qv-ical-dump gives them."""
    done = subprocess.run([DUMP, path], env={**os.environ, "TZ": tz}, capture_output=True)
    out = done.stdout.decode()
    if done.returncode == 0:
        return [json.loads(line) for line in out.splitlines()], None
    if done.returncode == 1:
        lines = out.split("\n")
        if len(lines) != 2 or lines[1] != "":
            raise AssertionError(f"{path}: an error must be one line, got {out!r}")
        return None, lines[0]
    raise AssertionError(f"{path}: qv-ical-dump exited {done.returncode}: {done.stderr.decode()}")


def count_dump(path, tz):
    """(number of items, None) or (None, error text), for big calendars."""
    done = subprocess.run([DUMP, path], env={**os.environ, "TZ": tz}, capture_output=True)
    if done.returncode == 0:
        return done.stdout.count(b"\n"), None
    if done.returncode == 1:
        return None, done.stdout.decode().rstrip("\n")
    raise AssertionError(f"{path}: qv-ical-dump exited {done.returncode}: {done.stderr.decode()}")
