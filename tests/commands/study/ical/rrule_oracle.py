"""Seeded random UTC repeat rules, read by qv-ical-dump, against the starts
python3-dateutil's rrule gives for the same rules."""
import os
import random
import sys
import tempfile
from datetime import datetime, timedelta, timezone

from dateutil import rrule as du

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ical_support import cal, run_dump  # noqa: E402

SEED = 72
RULES = 400
DAYS = ["MO", "TU", "WE", "TH", "FR", "SA", "SU"]
FREQS = {"DAILY": (du.DAILY, 30), "WEEKLY": (du.WEEKLY, 8), "MONTHLY": (du.MONTHLY, 24), "YEARLY": (du.YEARLY, 4)}


def ms(dt):
    return int(dt.replace(tzinfo=timezone.utc).timestamp()) * 1000


def make_rule(rng):
    start = datetime(rng.randint(1990, 2035), rng.randint(1, 12), rng.choice([1, 15, 28, 29, 30, 31]),
                     rng.randint(0, 23), rng.choice([0, 15, 30, 45]), rng.choice([0, 30]))
    freq = rng.choice(list(FREQS))
    kind, max_interval = FREQS[freq]
    parts = [f"FREQ={freq}"]
    args = {"dtstart": start}
    if rng.random() < 0.8:
        interval = rng.randint(1, max_interval)
        parts.append(f"INTERVAL={interval}")
        args["interval"] = interval
    if freq == "WEEKLY" and rng.random() < 0.7:
        chosen = {start.weekday()} | set(rng.sample(range(7), rng.randint(0, 4)))
        days = sorted(chosen, key=lambda _: rng.random())
        parts.append("BYDAY=" + ",".join(DAYS[d] for d in days))
        args["byweekday"] = tuple(days)
    if rng.random() < 0.6:
        wkst = rng.randrange(7)
        parts.append(f"WKST={DAYS[wkst]}")
        args["wkst"] = wkst
    if rng.random() < 0.5:
        count = rng.randint(1, 60)
        parts.append(f"COUNT={count}")
        args["count"] = count
    else:
        until = start + timedelta(days=rng.randint(0, 1500), seconds=rng.randint(0, 86399))
        if rng.random() < 0.3:
            until = until.replace(hour=0, minute=0, second=0)
            if until < start:
                until += timedelta(days=1)
            parts.append(f"UNTIL={until:%Y%m%d}")
        else:
            parts.append(f"UNTIL={until:%Y%m%dT%H%M%S}Z")
        args["until"] = until
    rng.shuffle(parts)
    return start, ";".join(parts), list(du.rrule(kind, **args))


def main():
    rng = random.Random(SEED)
    events, expected = [], {}
    while len(events) < RULES:
        try:
            start, rule, starts = make_rule(rng)
        except ValueError:  # a day the start's month lacks
            continue
        uid = f"r{len(events):04}"
        events.append([f"UID:{uid}", f"DTSTART:{start:%Y%m%dT%H%M%S}Z", f"RRULE:{rule}"])
        expected[uid] = (rule, [ms(s) for s in starts])
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "rules.ics")
        with open(path, "w", encoding="utf-8") as f:
            f.write(cal(*events))
        items, error = run_dump(path, "Europe/Paris")
    if error:
        print(f"FAIL: the rules were refused: {error}")
        return 1
    got = {}
    for it in items:
        got.setdefault(it["uid"], []).append(it["starts_at"])
    failures = 0
    for uid, (rule, want) in expected.items():
        if got.get(uid, []) != want:
            failures += 1
            print(f"FAIL: {uid} {rule}\n  dateutil {want[:8]}…\n  ours     {got.get(uid, [])[:8]}…")
    total = sum(len(w) for _, w in expected.values())
    print(f"{RULES - failures} of {RULES} seeded rules ({total} starts) agree with dateutil")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
