"""The calendar reader's table: each row is a calendar text and the items
qv-ical-dump must print for it, or its one error text. Rows run under
TZ=Europe/Paris; rows with floating times also under America/New_York, and
the exclusion rows under four zones, with the answer of each zone."""
import os
import sys
import tempfile
from datetime import datetime, timedelta
from zoneinfo import ZoneInfo

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ical_support import DAY, DEFAULT_TITLE, HOUR, cal, count_dump, item, run_dump, series, utc  # noqa: E402

PARIS, NEW_YORK = "Europe/Paris", "America/New_York"
CASES = []


def case(name, text, want, zones=(PARIS,)):
    """`want`: a list of items, an error text (without "iCalendar: "),
    ("count", n) for big calendars, or a dict of these by zone."""
    CASES.append((name, text, want if isinstance(want, dict) else {z: want for z in zones}))


def floating(name, text, paris, new_york):
    case(name, text, {PARIS: paris, NEW_YORK: new_york})


def err(text):
    return ("error", text)


START = "DTSTART:20250106T090000Z"
ONE = [item(utc(2025, 1, 6, 9))]


def ev(*lines, uid="a", start=START):
    return [f"UID:{uid}", start, *lines]


# --- Lines and the envelope ---------------------------------------------------
case("only the envelope", "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n", [])
case("no line feed after the last line", "BEGIN:VCALENDAR\nEND:VCALENDAR", [])
case("an empty line after the last line", "BEGIN:VCALENDAR\nEND:VCALENDAR\n\n", err("expected a complete VCALENDAR"))
case("an empty text", "", err("expected a complete VCALENDAR"))
case("no END:VCALENDAR", "BEGIN:VCALENDAR\r\n", err("expected a complete VCALENDAR"))
case("the envelope in lower case", "begin:vcalendar\r\nend:vcalendar\r\n", err("expected a complete VCALENDAR"))
case("a blank after BEGIN:VCALENDAR", "BEGIN:VCALENDAR \r\nEND:VCALENDAR\r\n", err("expected a complete VCALENDAR"))
case("the envelope is checked before the components",
     "BEGIN:VCALENDAR\r\nEND:VEVENT\r\nBEGIN:VEVENT\r\n", err("expected a complete VCALENDAR"))
case("empty lines outside VEVENTs are skipped", cal(ev(), top=["", "X-WR-CALNAME:Cours"]), ONE)
summary = ev("SUMMARY:Math")
for name, text in [("CR LF", cal(summary)), ("bare LF", cal(summary, nl="\n")),
                   ("doubled CR before LF", cal(summary, nl="\r\r\n")),
                   ("a byte-order mark", "\ufeff" + cal(summary)),
                   ("two byte-order marks", "\ufeff\ufeff" + cal(summary, nl="\n"))]:
    case(f"line ends: {name}", text, [item(utc(2025, 1, 6, 9), title="Math")])
case("a folded first line", " BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n", err("orphan folded line"))
case("a tab-folded first line after a byte-order mark", "\ufeff\tBEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n",
     err("orphan folded line"))
case("a fold loses its one space", cal(ev("SUMMARY:Math", " s")), [item(utc(2025, 1, 6, 9), title="Maths")])
case("a fold with two spaces keeps one", cal(ev("SUMMARY:Math", "  s")), [item(utc(2025, 1, 6, 9), title="Math s")])
case("a tab fold", cal(ev("SUMMARY:Ma", "\tths")), [item(utc(2025, 1, 6, 9), title="Maths")])
case("a fold inside the property name", cal(ev("SUMM", " ARY:Maths")), [item(utc(2025, 1, 6, 9), title="Maths")])
case("folded END:VEVENT and END:VCALENDAR",
     f"BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:a\r\n{START}\r\nEND:VEV\r\n ENT\r\nEND:VCAL\r\n ENDAR\r\n", ONE)

# --- Components ---------------------------------------------------------------
case("END:VEVENT without BEGIN", "BEGIN:VCALENDAR\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n", err("unmatched VEVENT"))
case("a VEVENT inside a VEVENT", cal(ev("BEGIN:VEVENT", "UID:b", "END:VEVENT")), err("nested VEVENT"))
case("a VEVENT left open", f"BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:a\r\n{START}\r\nEND:VCALENDAR\r\n",
     err("unterminated VEVENT"))
case("an alarm's DESCRIPTION is not the event's",
     cal(ev("DESCRIPTION:Real", "BEGIN:VALARM", "ACTION:DISPLAY", "DESCRIPTION:Reminder", "TRIGGER:-PT15M",
            "END:VALARM")),
     [item(utc(2025, 1, 6, 9), description="Real")])
case("the depth carries over an unclosed sub-component", cal(ev("BEGIN:VALARM"), ev(uid="b")),
     err("VEVENT requires UID"))
case("the depth carries over a stray END", cal(ev("END:VALARM"), ev(uid="b")), err("VEVENT requires UID"))
case("a line without a colon", cal(ev("SUMMARY Math")), err("property missing colon"))
case("an empty line inside a VEVENT", cal(ev("")), err("property missing colon"))
case("a parameter without =", cal(["UID:a", "DTSTART;TZID:20250106T090000"]), err("invalid property parameter"))
case("an empty parameter", cal(ev("SUMMARY;:x")), err("invalid property parameter"))
# Quoted parameter values: ";", ":" and "," between the quotes are text.
for name, line, want in [
        ("a quoted colon", 'LOCATION;ALTREP="https://maps.example.edu/?room=B204":Salle B204', "Salle B204"),
        ("a quoted semicolon", 'LOCATION;X-NOTE="a;b";LANGUAGE=fr:Salle B204', "Salle B204"),
        ("a quoted comma", 'LOCATION;X-NOTE="salle B, aile 2";LANGUAGE=fr:Salle', "Salle"),
        ("an empty quoted value", 'LOCATION;ALTREP="";LANGUAGE=fr:Salle', "Salle"),
        ("quotes after the first colon are text", 'LOCATION;LANGUAGE=fr:Salle "B";2:x', 'Salle "B";2:x'),
        ("two quoted values", 'LOCATION;X-A="a:b";X-B="c;d":Salle', "Salle")]:
    case(f"parameters: {name}", cal(ev(line)), [item(utc(2025, 1, 6, 9), location=want)])
case("parameters: a quoted semicolon before TZID",
     cal(["UID:a", 'DTSTART;X-A="a;b";TZID=Europe/Paris:20250106T090000']), [item(utc(2025, 1, 6, 8))])
case("parameters: a quoted value keeps its colon", cal(["UID:a", 'DTSTART;TZID="Europe/Paris:x":20250106T090000']),
     err("unsupported TZID Europe/Paris:x; export UTC or use the local timezone"))
floating("parameters: an empty quoted TZID is floating", cal(["UID:a", 'DTSTART;TZID="":20250106T090000']),
         [item(utc(2025, 1, 6, 8))], [item(utc(2025, 1, 6, 14))])
case("parameters: an attendee's quoted name and comment",
     cal(ev('ATTENDEE;CN="Martin; Léa";X-RESPONSE-COMMENT="En retard; désolée: 10 min, pas plus";'
            'PARTSTAT=ACCEPTED:mailto:lea.martin@example.edu', "SUMMARY:TD")),
     [item(utc(2025, 1, 6, 9), title="TD")])
for name, line in [("an unclosed quote", 'LOCATION;ALTREP="https://maps.example.edu/?room=B204:Salle B204'),
                   ("a third quote", 'LOCATION;ALTREP="a"b":Salle'),
                   ("an unclosed quote before a parameter", 'LOCATION;X-A="a;LANGUAGE=fr:Salle')]:
    case(f"parameters: {name}", cal(ev(line)), err("invalid property parameter"))
case("parameters: a colon only between quotes", cal(ev('LOCATION;ALTREP="a:b"')), err("property missing colon"))
case("names and parameters in lower case",
     cal(["uid:a", "dtstart;tzid=Europe/Paris:20250106T090000", "summary:x"]),
     [item(utc(2025, 1, 6, 8), title="x")])
case("a quoted parameter value", cal(["UID:a", 'DTSTART;TZID="Europe/Paris":20250106T090000']),
     [item(utc(2025, 1, 6, 8))])
case("a repeated parameter keeps its last value",
     cal(["UID:a", "DTSTART;TZID=Europe/London;TZID=Europe/Paris:20250106T090000"]), [item(utc(2025, 1, 6, 8))])
case("names are upper-cased fully", cal(ev("\u017fummary:Long s")), [item(utc(2025, 1, 6, 9), title="Long s")])

# --- The first pass -----------------------------------------------------------
for name in ["RDATE", "EXRULE", "DURATION"]:
    value = "PT1H" if name == "DURATION" else ("FREQ=DAILY;COUNT=2" if name == "EXRULE" else "20250107T090000Z")
    case(f"{name} is refused", cal(ev(f"{name}:{value}")),
         err(f"unsupported {name}; export explicit DTSTART/DTEND"))
    case(f"two {name}", cal(ev(f"{name}:{value}", f"{name}:{value}")), err(f"duplicate {name}"))
case("RDATE is tested before DURATION", cal(ev("DURATION:PT1H", "RDATE:20250107T090000Z")),
     err("unsupported RDATE; export explicit DTSTART/DTEND"))
case("an override's DURATION is refused too",
     cal(ev(), ev("RECURRENCE-ID:20250106T090000Z", "DURATION:PT1H")),
     err("unsupported DURATION; export explicit DTSTART/DTEND"))
case("no UID", cal([START]), err("VEVENT requires UID"))
case("a blank UID", cal(ev(uid="   ")), err("empty UID"))
case("a UID of no-break spaces", cal(ev(uid="\u00a0\u2003")), err("empty UID"))
case("a UID loses its white space", cal(ev(uid="\u2003a\u00a0 ")), ONE)
case("two masters of one UID", cal(ev(), ev(start="DTSTART:20250107T090000Z")), err("duplicate master UID"))
case("two masters of one UID after trimming", cal(ev(), ev(uid=" a")), err("duplicate master UID"))
case("items in byte order of their UIDs", cal(ev(uid="é"), ev(uid="a"), ev(uid="Z"), ev(uid="B")),
     [item(utc(2025, 1, 6, 9), uid=u) for u in ["B", "Z", "a", "é"]])
case("RECURRENCE-ID with RANGE", cal(ev(), ev("RECURRENCE-ID;RANGE=THISANDFUTURE:20250106T090000Z")),
     err("RECURRENCE-ID RANGE is unsupported"))
case("RECURRENCE-ID with a lower-case range", cal(ev(), ev("RECURRENCE-ID;range=x:20250106T090000Z")),
     err("RECURRENCE-ID RANGE is unsupported"))
case("a RECURRENCE-ID that is no date", cal(ev(), ev("RECURRENCE-ID:later")),
     err("invalid DATE-TIME later"))
unique_lines = {
    "UID": "UID:b", "RECURRENCE-ID": "RECURRENCE-ID:20250106T090000Z", "STATUS": "STATUS:CONFIRMED",
    "DTSTART": START, "DTEND": "DTEND:20250106T100000Z", "RRULE": "RRULE:FREQ=DAILY;COUNT=2",
    "SUMMARY": "SUMMARY:s", "LOCATION": "LOCATION:l", "DESCRIPTION": "DESCRIPTION:d"}
for name, line in unique_lines.items():
    # The event already holds a UID and a DTSTART.
    lines = [line] if name in ("UID", "DTSTART") else [line, line]
    case(f"two {name}", cal(ev(*lines)), err(f"duplicate {name}"))

# --- Texts --------------------------------------------------------------------
case("escapes", cal(ev(r"SUMMARY:a\,b\;c\nd\Ne\\f")), [item(utc(2025, 1, 6, 9), title="a,b;c\nd\ne\\f")])
case("a backslash before t", cal(ev(r"SUMMARY:a\tb")), err("invalid text escape"))
case("a backslash at the end", cal(ev("SUMMARY:ab\\")), err("invalid text escape"))
case("a bad escape in LOCATION", cal(ev(r"LOCATION:a\:b")), err("invalid text escape"))
case("a bad escape in DESCRIPTION", cal(ev(r"DESCRIPTION:a\"b")), err("invalid text escape"))
case("texts as written", cal(ev("SUMMARY: Math ", "LOCATION:", "DESCRIPTION:  d")),
     [item(utc(2025, 1, 6, 9), title=" Math ", location="", description="  d")])
case("a blank SUMMARY", cal(ev("SUMMARY: \u3000")), ONE)
case("a SUMMARY of an escaped line feed", cal(ev(r"SUMMARY:\n")), ONE)
case("an empty SUMMARY", cal(ev("SUMMARY:")), ONE)

# --- Starts and ends ----------------------------------------------------------
case("a timed event without an end", cal(ev()), ONE)
floating("an all-day event ends at the next midnight", cal(ev(start="DTSTART;VALUE=DATE:20250106")),
         [item(utc(2025, 1, 5, 23), utc(2025, 1, 6, 23), all_day=True)],
         [item(utc(2025, 1, 6, 5), utc(2025, 1, 7, 5), all_day=True)])
floating("an 8-digit DTSTART is all-day", cal(ev(start="DTSTART:20250106")),
         [item(utc(2025, 1, 5, 23), utc(2025, 1, 6, 23), all_day=True)],
         [item(utc(2025, 1, 6, 5), utc(2025, 1, 7, 5), all_day=True)])
floating("VALUE=DATE-TIME with 8 characters is all-day", cal(ev(start="DTSTART;VALUE=DATE-TIME:20250106")),
         [item(utc(2025, 1, 5, 23), utc(2025, 1, 6, 23), all_day=True)],
         [item(utc(2025, 1, 6, 5), utc(2025, 1, 7, 5), all_day=True)])
floating("an all-day event on the day clocks go forward", cal(ev(start="DTSTART;VALUE=DATE:20250330")),
         [item(utc(2025, 3, 29, 23), utc(2025, 3, 30, 22), all_day=True)],
         [item(utc(2025, 3, 30, 4), utc(2025, 3, 31, 4), all_day=True)])
floating("a three-day event", cal(ev("DTEND;VALUE=DATE:20250109", start="DTSTART;VALUE=DATE:20250106")),
         [item(utc(2025, 1, 5, 23), utc(2025, 1, 8, 23), all_day=True)],
         [item(utc(2025, 1, 6, 5), utc(2025, 1, 9, 5), all_day=True)])
case("an end equal to the start", cal(ev("DTEND:20250106T090000Z")), [item(utc(2025, 1, 6, 9), utc(2025, 1, 6, 9))])
case("an end a second before the start", cal(ev("DTEND:20250106T085959Z")), err("DTEND precedes DTSTART"))
case("a timed end of an all-day start", cal(ev("DTEND:20250107T000000", start="DTSTART;VALUE=DATE:20250106")),
     err("DTSTART/DTEND value types or zones differ; export both in the same zone"))
case("an end in another zone", cal(ev("DTEND;TZID=Europe/Paris:20250106T110000")),
     err("DTSTART/DTEND value types or zones differ; export both in the same zone"))
case("TZID=UTC and Z are one zone", cal(ev("DTEND:20250106T100000Z", start="DTSTART;TZID=UTC:20250106T090000")),
     [item(utc(2025, 1, 6, 9), utc(2025, 1, 6, 10))])

# --- Dates and zones ----------------------------------------------------------
case("Paris in winter and in summer",
     cal(ev(uid="w", start="DTSTART;TZID=Europe/Paris:20250106T090000"),
         ev(uid="s", start="DTSTART;TZID=Europe/Paris:20250707T090000")),
     [item(utc(2025, 7, 7, 7), uid="s"), item(utc(2025, 1, 6, 8), uid="w")])
case("Paris around both clock changes",
     cal(*[ev(uid=f"p{i}", start=f"DTSTART;TZID=Europe/Paris:{v}") for i, v in enumerate(
         ["20250330T015959", "20250330T023000", "20250330T030000", "20251026T023000", "20251026T030000"])]),
     [item(utc(2025, 3, 30, 0, 59, 59), uid="p0"), item(utc(2025, 3, 30, 1, 30), uid="p1"),
      item(utc(2025, 3, 30, 1), uid="p2"), item(utc(2025, 10, 26, 0, 30), uid="p3"),
      item(utc(2025, 10, 26, 2), uid="p4")])
case("the other central European zones",
     cal(*[ev(uid=z, start=f"DTSTART;TZID={z}:20250707T090000")
           for z in ["Europe/Berlin", "Europe/Brussels", "Europe/Madrid", "Europe/Rome", "Europe/Zurich"]]),
     [item(utc(2025, 7, 7, 7), uid=z)
      for z in ["Europe/Berlin", "Europe/Brussels", "Europe/Madrid", "Europe/Rome", "Europe/Zurich"]])
case("a Berlin series skips the missing hour",
     cal(ev("RRULE:FREQ=WEEKLY;COUNT=3", start="DTSTART;TZID=Europe/Berlin:20250323T023000")),
     series([utc(2025, 3, 23, 1, 30), utc(2025, 4, 6, 0, 30), utc(2025, 4, 13, 0, 30)]))
case("Rome before 1996", cal(ev(start="DTSTART;TZID=Europe/Rome:19951231T235959")),
     err("European TZID dates before 1996 are unsupported; export UTC"))
case("Rome on 1 January 1996", cal(ev(start="DTSTART;TZID=Europe/Rome:19960101T000000")),
     [item(utc(1995, 12, 31, 23))])
case("Europe/London", cal(ev(start="DTSTART;TZID=Europe/London:20250106T090000")),
     err("unsupported TZID Europe/London; export UTC or use the local timezone"))
case("utc in lower case", cal(ev(start="DTSTART;TZID=utc:20250106T090000")),
     err("unsupported TZID utc; export UTC or use the local timezone"))
case("a Windows zone name", cal(ev(start='DTSTART;TZID="Romance Standard Time":20250106T090000')),
     err("unsupported TZID Romance Standard Time; export UTC or use the local timezone"))
case("Z wins over TZID", cal(ev(start="DTSTART;TZID=Europe/Paris:20250106T090000Z")), ONE)
case("GMT and Etc/UTC", cal(ev(uid="g", start="DTSTART;TZID=GMT:20250106T090000"),
                            ev(uid="e", start="DTSTART;TZID=Etc/UTC:20250106T090000")),
     [item(utc(2025, 1, 6, 9), uid="e"), item(utc(2025, 1, 6, 9), uid="g")])
case("every trailing Z goes", cal(ev(start="DTSTART:20250106T090000ZZ")), ONE)
case("a date-time with hyphens", cal(ev(start="DTSTART:2025-01-06T09:00:00")),
     err("invalid DATE-TIME 2025-01-06T09:00:00"))
case("a date with hyphens", cal(ev(start="DTSTART;VALUE=DATE:2025-01-06")), err("invalid DATE 2025-01-06"))
case("30 February", cal(ev(start="DTSTART:20250230")), err("invalid DATE 20250230"))
case("hour 24", cal(ev(start="DTSTART:20250106T240000Z")), err("invalid DATE-TIME 20250106T240000Z"))
case("a DATE value with a time", cal(ev(start="DTSTART;VALUE=DATE:20250106T090000")),
     err("invalid DATE 20250106T090000"))
floating("a floating time in the skipped hour moves forward",
         cal(ev(uid="m", start="DTSTART:20250309T023000"), ev(uid="p", start="DTSTART:20250330T023000")),
         [item(utc(2025, 3, 9, 1, 30), uid="m"), item(utc(2025, 3, 30, 1, 30), uid="p")],
         [item(utc(2025, 3, 9, 7, 30), uid="m"), item(utc(2025, 3, 30, 6, 30), uid="p")])
floating("a floating time in the repeated hour takes the earlier instant",
         cal(ev(uid="n", start="DTSTART:20251102T013000"), ev(uid="o", start="DTSTART:20251026T023000")),
         [item(utc(2025, 11, 2, 0, 30), uid="n"), item(utc(2025, 10, 26, 0, 30), uid="o")],
         [item(utc(2025, 11, 2, 5, 30), uid="n"), item(utc(2025, 10, 26, 6, 30), uid="o")])
floating("a floating weekly series skips the missing hour",
         cal(ev("RRULE:FREQ=WEEKLY;COUNT=3", start="DTSTART:20250302T023000")),
         series([utc(2025, 3, 2, 1, 30), utc(2025, 3, 9, 1, 30), utc(2025, 3, 16, 1, 30)]),
         series([utc(2025, 3, 2, 7, 30), utc(2025, 3, 16, 6, 30), utc(2025, 3, 23, 6, 30)]))
floating("a floating series whose start is skipped",
         cal(ev("RRULE:FREQ=DAILY;COUNT=2", start="DTSTART:20250309T023000")),
         series([utc(2025, 3, 9, 1, 30), utc(2025, 3, 10, 1, 30)]),
         series([utc(2025, 3, 10, 6, 30), utc(2025, 3, 11, 6, 30)]))
floating("a floating series up to a DATE", cal(ev("RRULE:FREQ=DAILY;UNTIL=20250105", start="DTSTART:20250101T090000")),
         series([utc(2025, 1, d, 8) for d in range(1, 5)]), series([utc(2025, 1, d, 14) for d in range(1, 5)]))
floating("a floating series up to an instant",
         cal(ev("RRULE:FREQ=DAILY;UNTIL=20250309T073000Z", start="DTSTART:20250307T023000")),
         series([utc(2025, 3, d, 1, 30) for d in (7, 8, 9)]), series([utc(2025, 3, d, 7, 30) for d in (7, 8)]))
floating("a floating end across the clock change",
         cal(ev("DTEND:20250309T030000", start="DTSTART:20250309T013000")),
         [item(utc(2025, 3, 9, 0, 30), utc(2025, 3, 9, 2))], [item(utc(2025, 3, 9, 6, 30), utc(2025, 3, 9, 7))])

# --- Repeat rules -------------------------------------------------------------
case("monthly on the 31st", cal(ev("RRULE:FREQ=MONTHLY;COUNT=3", start="DTSTART:20250131T090000Z")),
     series([utc(2025, 1, 31, 9), utc(2025, 3, 31, 9), utc(2025, 5, 31, 9)]))
case("yearly on 29 February", cal(ev("RRULE:FREQ=YEARLY;COUNT=2", start="DTSTART:20240229T090000Z")),
     series([utc(2024, 2, 29, 9), utc(2028, 2, 29, 9)]))
case("every other week on two days until an instant",
     cal(ev("RRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE;UNTIL=20250204T000000Z", start="DTSTART:20250108T090000Z")),
     series([utc(2025, 1, 8, 9), utc(2025, 1, 20, 9), utc(2025, 1, 22, 9), utc(2025, 2, 3, 9)]))
case("weeks counted from Monday",
     cal(ev("RRULE:FREQ=WEEKLY;INTERVAL=2;COUNT=4;BYDAY=TU,SU;WKST=MO", start="DTSTART:19970805T090000Z")),
     series([utc(1997, 8, d, 9) for d in (5, 10, 19, 24)]))
case("weeks counted from Sunday",
     cal(ev("RRULE:FREQ=WEEKLY;INTERVAL=2;COUNT=4;BYDAY=TU,SU;WKST=SU", start="DTSTART:19970805T090000Z")),
     series([utc(1997, 8, d, 9) for d in (5, 17, 19, 31)]))
case("a weekday named twice", cal(ev("RRULE:FREQ=WEEKLY;COUNT=3;BYDAY=MO,MO,WE")),
     series([utc(2025, 1, 6, 9), utc(2025, 1, 8, 9), utc(2025, 1, 13, 9)]))
case("a UTC series up to a DATE", cal(ev("RRULE:FREQ=DAILY;UNTIL=20250105", start="DTSTART:20250101T090000Z")),
     series([utc(2025, 1, d, 9) for d in range(1, 5)]))
case("UNTIL at the start", cal(ev("RRULE:FREQ=DAILY;UNTIL=20250106T090000Z")), series([utc(2025, 1, 6, 9)]))
case("UNTIL before the start", cal(ev("RRULE:FREQ=DAILY;UNTIL=20250106T085959Z")),
     err("RRULE UNTIL precedes DTSTART"))
case("UNTIL in the start's zone before 1996",
     cal(ev("RRULE:FREQ=DAILY;UNTIL=19951231T000000", start="DTSTART;TZID=Europe/Paris:20250106T090000")),
     err("European TZID dates before 1996 are unsupported; export UTC"))
case("UNTIL with hyphens", cal(ev("RRULE:FREQ=DAILY;UNTIL=2025-01-09")), err("invalid DATE-TIME 2025-01-09"))
case("COUNT=10000", cal(ev("RRULE:FREQ=DAILY;COUNT=10000")), ("count", 10000))
case("COUNT=+3", cal(ev("RRULE:FREQ=DAILY;COUNT=+3")), series([utc(2025, 1, d, 9) for d in (6, 7, 8)]))
case("INTERVAL=100000", cal(ev("RRULE:FREQ=DAILY;INTERVAL=100000;COUNT=1")), series([utc(2025, 1, 6, 9)]))
for rule in ["FREQ=DAILY;COUNT=10001", "FREQ=DAILY;INTERVAL=0;COUNT=2", "FREQ=DAILY;INTERVAL=100001;COUNT=2",
             "FREQ=DAILY;COUNT=0", "FREQ=DAILY;COUNT=99999999999999999999999"]:
    case(f"out of bounds: {rule}", cal(ev(f"RRULE:{rule}")),
         err("RRULE INTERVAL/COUNT out of bounds (maximum 10000 occurrences)"))
case("30 years of days", cal(ev("RRULE:FREQ=DAILY;UNTIL=20550106T090000Z")), err("RRULE exceeds 10000 occurrences"))
case("a 2000-year interval", cal(ev("RRULE:FREQ=YEARLY;INTERVAL=2000;COUNT=2")),
     err("RRULE exceeds supported 1000-year expansion bound"))


def walk(candidate_days, uid="a"):
    """A daily rule from 6 January 2025 09:00 UTC, every 100000 days, whose
    walk takes exactly this many candidate days: UNTIL falls a second before
    the first day left out."""
    until = datetime(2025, 1, 6, 9) + timedelta(days=candidate_days - 1, seconds=-1)
    return ev(f"RRULE:FREQ=DAILY;INTERVAL=100000;UNTIL={until:%Y%m%dT%H%M%S}Z", uid=uid)


case("the last day under the series bound", cal(walk(366000)),
     series([utc(2025, 1, 6, 9) + k * 100000 * DAY for k in range(4)]))
case("the first day past the series bound", cal(walk(366001)),
     err("RRULE exceeds supported 1000-year expansion bound"))
for rule, text in [
        ("FREQ=DAILY;COUNT=2;", "invalid RRULE"), ("", "invalid RRULE"), ("FREQ=DAILY;;COUNT=2", "invalid RRULE"),
        ("freq=DAILY;count=2", "unsupported RRULE component freq"),
        ("FREQ=DAILY;COUNT=2;BYMONTH=1", "unsupported RRULE component BYMONTH"),
        ("FREQ=DAILY;X;BYMONTH=1", "invalid RRULE"), ("BYMONTH=1;X", "unsupported RRULE component BYMONTH"),
        ("FREQ=DAILY;COUNT=2;COUNT=3", "duplicate RRULE component"), ("COUNT=2", "RRULE requires FREQ"),
        ("FREQ=HOURLY;COUNT=2", "unsupported RRULE frequency HOURLY"),
        ("FREQ=daily;COUNT=2", "unsupported RRULE frequency daily"),
        ("FREQ=DAILY;INTERVAL=x;COUNT=2", "invalid RRULE INTERVAL"),
        ("FREQ=DAILY;INTERVAL=-1;COUNT=2", "invalid RRULE INTERVAL"),
        ("FREQ=DAILY;COUNT=2.0", "invalid RRULE COUNT"), ("FREQ=DAILY;COUNT=", "invalid RRULE COUNT"),
        ("FREQ=DAILY;COUNT=2;UNTIL=20250201T000000Z", "RRULE cannot combine COUNT and UNTIL"),
        ("FREQ=DAILY", "unbounded RRULE: export a calendar with COUNT or UNTIL"),
        ("FREQ=DAILY;BYDAY=MO", "unbounded RRULE: export a calendar with COUNT or UNTIL"),
        ("FREQ=DAILY;COUNT=2;BYDAY=MO", "BYDAY is supported only with WEEKLY"),
        ("FREQ=WEEKLY;COUNT=4;BYDAY=1MO", "unsupported BYDAY 1MO"),
        ("FREQ=WEEKLY;COUNT=4;BYDAY=mo", "unsupported BYDAY mo"),
        ("FREQ=WEEKLY;COUNT=4;BYDAY=", "unsupported BYDAY "),
        ("FREQ=WEEKLY;COUNT=2;WKST=mo", "invalid WKST"), ("FREQ=DAILY;COUNT=2;WKST=XX", "invalid WKST")]:
    case(f"RRULE {rule!r}", cal(ev(f"RRULE:{rule}")), err(text))
case("WKST with another frequency", cal(ev("RRULE:FREQ=DAILY;COUNT=2;WKST=SU")),
     series([utc(2025, 1, 6, 9), utc(2025, 1, 7, 9)]))
case("BYDAY without the start's weekday",
     cal(ev("RRULE:FREQ=WEEKLY;COUNT=2;BYDAY=MO,WE", start="DTSTART:20250107T090000Z")),
     err("RRULE BYDAY must include DTSTART weekday"))

# --- Exclusions ---------------------------------------------------------------
weekly = ["DTEND:20250106T100000Z", "RRULE:FREQ=WEEKLY;COUNT=3"]
case("an excluded second occurrence", cal(ev(*weekly, "EXDATE:20250113T090000Z")),
     series([utc(2025, 1, 6, 9), utc(2025, 1, 20, 9)], HOUR))
case("the item of a single event has no recurrence id", cal(ev("DTEND:20250106T100000Z")),
     [item(utc(2025, 1, 6, 9), utc(2025, 1, 6, 10))])
case("two EXDATE lines in two zones",
     cal(ev("RRULE:FREQ=WEEKLY;COUNT=4", "EXDATE;TZID=Europe/Paris:20250113T090000,20250120T090000",
            "EXDATE:20250127T080000Z", start="DTSTART;TZID=Europe/Paris:20250106T090000")),
     series([utc(2025, 1, 6, 8)]))
case("an EXDATE DATE leaves timed occurrences", cal(ev(*weekly, "EXDATE;VALUE=DATE:20250113")),
     series([utc(2025, 1, d, 9) for d in (6, 13, 20)], HOUR))
# An all-day series's days off go by the date written, whatever its form or
# zone; a timed series keeps the exact instant. Each row under four zones.
EXDATE_ZONES = (PARIS, NEW_YORK, "Asia/Tokyo", "UTC")


def local_ms(zone, y, mo, d, h=0):
    return int(datetime(y, mo, d, h, tzinfo=ZoneInfo(zone)).timestamp()) * 1000


def all_day_items(zone, days):
    """The all-day occurrences of October and November 2025 on `days`, as (month, day)."""
    out = []
    for mo, d in days:
        start = local_ms(zone, 2025, mo, d)
        nxt = datetime(2025, mo, d) + timedelta(days=1)
        out.append(item(start, local_ms(zone, nxt.year, nxt.month, nxt.day), rid=str(start), all_day=True))
    return out


ALL_DAY = ["RRULE:FREQ=WEEKLY;COUNT=3"]
ALL_DAY_START = "DTSTART;VALUE=DATE:20251022"
WEEKS = [(10, 22), (10, 29), (11, 5)]
for name, exdate, left in [
        ("a DATE", "EXDATE;VALUE=DATE:20251029", [(10, 22), (11, 5)]),
        ("an 8-digit value", "EXDATE:20251029", [(10, 22), (11, 5)]),
        ("a floating midnight", "EXDATE:20251029T000000", [(10, 22), (11, 5)]),
        ("a UTC midnight", "EXDATE:20251029T000000Z", [(10, 22), (11, 5)]),
        ("a Paris midnight", "EXDATE;TZID=Europe/Paris:20251029T000000", [(10, 22), (11, 5)]),
        ("a UTC time that day", "EXDATE:20251029T093000Z", [(10, 22), (11, 5)]),
        ("the UTC time of Paris midnight, written the day before", "EXDATE:20251028T230000Z", WEEKS),
        ("two dates in one line", "EXDATE;VALUE=DATE:20251022,20251105", [(10, 29)]),
        ("UTC midnights of two lines", ("EXDATE:20251022T000000Z", "EXDATE:20251105T000000Z"), [(10, 29)]),
        ("a day off the series", "EXDATE:20251030T000000Z", WEEKS)]:
    lines = exdate if isinstance(exdate, tuple) else (exdate,)
    case(f"all-day EXDATE: {name}", cal(ev(*ALL_DAY, *lines, start=ALL_DAY_START)),
         {zone: all_day_items(zone, left) for zone in EXDATE_ZONES})


def timed_items(zone, start_line, exdate, left):
    """A weekly 09:00 series from 22 October 2025 in the start line's zone."""
    def at(mo, d):
        if start_line.endswith("Z"):
            return utc(2025, mo, d, 9)
        return local_ms(PARIS if "Paris" in start_line else zone, 2025, mo, d, 9)
    return cal(ev(*ALL_DAY, exdate, start=start_line)), [
        item(at(mo, d), rid=str(at(mo, d))) for mo, d in left]


for name, start_line, exdate, left in [
        ("a floating time at its instant", "DTSTART:20251022T090000", "EXDATE:20251029T090000",
         [(10, 22), (11, 5)]),
        ("a Paris time at its UTC instant", "DTSTART;TZID=Europe/Paris:20251022T090000", "EXDATE:20251029T080000Z",
         [(10, 22), (11, 5)]),
        ("a UTC midnight that day", "DTSTART:20251022T090000Z", "EXDATE:20251029T000000Z", WEEKS),
        ("a DATE that day", "DTSTART:20251022T090000Z", "EXDATE;VALUE=DATE:20251029", WEEKS),
        ("a floating DATE that day", "DTSTART:20251022T090000", "EXDATE;VALUE=DATE:20251029", WEEKS)]:
    wants = {}
    for zone in EXDATE_ZONES:
        text, wants[zone] = timed_items(zone, start_line, exdate, left)
    case(f"timed EXDATE: {name}", text, wants)
case("an empty EXDATE piece", cal(ev(*weekly, "EXDATE:20250113T090000Z,")), err("invalid DATE-TIME "))
case("an EXDATE in an unknown zone", cal(ev(*weekly, "EXDATE;TZID=Asia/Tokyo:20250113T180000")),
     err("unsupported TZID Asia/Tokyo; export UTC or use the local timezone"))

# --- Overrides ----------------------------------------------------------------
master = ev("DTEND:20250106T100000Z", "RRULE:FREQ=WEEKLY;COUNT=3", "SUMMARY:Cours", "LOCATION:A",
            "DESCRIPTION:D")
texts = {"title": "Cours", "location": "A", "description": "D"}
first, second, third = utc(2025, 1, 6, 9), utc(2025, 1, 13, 9), utc(2025, 1, 20, 9)


def kept(start, **fields):
    return item(start, start + HOUR, rid=str(start), **{**texts, **fields})


case("an override moved two hours keeps the master's texts and span",
     cal(master, ev("RECURRENCE-ID;TZID=Europe/Paris:20250113T100000", start="DTSTART:20250113T110000Z")),
     [kept(first), item(second + 2 * HOUR, second + 3 * HOUR, rid=str(second), **texts), kept(third)])
case("an override sorts where its occurrence was",
     cal(ev("RECURRENCE-ID:20250113T090000Z", "SUMMARY:Moved", "DTEND:20250121T120000Z",
            start="DTSTART:20250121T090000Z"), master),
     [kept(first), item(utc(2025, 1, 21, 9), utc(2025, 1, 21, 12), rid=str(second), title="Moved",
                        location="A", description="D"), kept(third)])
case("a cancelled override", cal(master, ev("RECURRENCE-ID:20250113T090000Z", "STATUS:CANCELLED", start="X:y")),
     [kept(first), kept(third)])
case("a cancelled master drops its overrides",
     cal(["UID:a", "STATUS:CANCELLED"], ["UID:a", "RECURRENCE-ID:20250113T090000Z"]), [])
for status in ["Cancelled", "CANCELLED "]:
    case(f"STATUS {status!r} cancels nothing", cal(ev(f"STATUS:{status}")), ONE)
case("an override's empty SUMMARY", cal(master, ev("RECURRENCE-ID:20250113T090000Z", "SUMMARY:",
                                                   start="DTSTART:20250113T090000Z")),
     [kept(first), kept(second, title=DEFAULT_TITLE), kept(third)])
case("an override brings back an excluded occurrence",
     cal(ev(*weekly, "EXDATE:20250113T090000Z"), ev("RECURRENCE-ID:20250113T090000Z", "SUMMARY:Back",
                                                    start="DTSTART:20250113T090000Z")),
     series([first], HOUR) + [item(second, second + HOUR, rid=str(second), title="Back")] + series([third], HOUR))
case("an override's rule and exclusions are not read",
     cal(master, ev("RECURRENCE-ID:20250113T090000Z", "RRULE:x", "RRULE:y", "EXDATE:z",
                    start="DTSTART:20250113T090000Z")), [kept(first), kept(second), kept(third)])
case("an override of a single event", cal(ev(), ev("RECURRENCE-ID:20250106T090000Z", "SUMMARY:s")),
     [item(utc(2025, 1, 6, 9), rid=str(utc(2025, 1, 6, 9)), title="s")])
floating("an all-day override without an end",
         cal(ev("RRULE:FREQ=DAILY;COUNT=2", start="DTSTART;VALUE=DATE:20250106"),
             ev("RECURRENCE-ID;VALUE=DATE:20250107", start="DTSTART;VALUE=DATE:20250110")),
         series([utc(2025, 1, 5, 23)], DAY, all_day=True)
         + [item(utc(2025, 1, 9, 23), utc(2025, 1, 10, 23), rid=str(utc(2025, 1, 6, 23)), all_day=True)],
         series([utc(2025, 1, 6, 5)], DAY, all_day=True)
         + [item(utc(2025, 1, 10, 5), utc(2025, 1, 11, 5), rid=str(utc(2025, 1, 7, 5)), all_day=True)])
case("an override without DTSTART", cal(master, ev("RECURRENCE-ID:20250113T090000Z", start="X:y")),
     err("VEVENT requires DTSTART"))
case("a master without DTSTART", cal(["UID:a"]), err("VEVENT requires DTSTART"))
case("an override's end of another kind",
     cal(master, ev("RECURRENCE-ID:20250113T090000Z", "DTEND;VALUE=DATE:20250114", start="DTSTART:20250113T090000Z")),
     err("override DTSTART/DTEND types or zones differ"))
case("an override ending before it starts",
     cal(master, ev("RECURRENCE-ID:20250113T090000Z", "DTEND:20250113T085959Z", start="DTSTART:20250113T090000Z")),
     err("override DTEND precedes DTSTART"))
case("an override without a master", cal(master, ev("RECURRENCE-ID:20250113T090000Z", uid="x")),
     err("override has no master: x"))
case("an override off the series", cal(master, ev("RECURRENCE-ID:20250114T090000Z")),
     err("RECURRENCE-ID is outside the master recurrence"))
case("two overrides of one instant in two zones",
     cal(master, ev("RECURRENCE-ID:20250113T090000Z"), ev("RECURRENCE-ID;TZID=Europe/Paris:20250113T100000")),
     err("duplicate RECURRENCE-ID"))

# --- Bounds of a whole calendar -----------------------------------------------
def padded(size):
    """A one-event calendar of exactly `size` bytes."""
    text = cal(ev())
    pad = size - len(text.encode()) - len("X-PAD:\r\n")
    return text.replace("VERSION:2.0\r\n", "VERSION:2.0\r\nX-PAD:" + "x" * pad + "\r\n", 1)


case("16 MiB", padded(16 * 1024 * 1024), ONE)
case("one byte past 16 MiB", padded(16 * 1024 * 1024 + 1), err("calendar exceeds 16 MiB"))
tenfold = [ev("RRULE:FREQ=DAILY;COUNT=10000", uid=f"s{i}") for i in range(10)]
case("100000 occurrences", cal(*tenfold), ("count", 100000))
case("one occurrence more", cal(*tenfold, ev(uid="t")), err("calendar exceeds 100000 occurrences"))
# Every item holds the uid "u", the title "T" and the description.
text_size = 64 * 1024 * 1024 // 16 - 2
case("64 MiB of text", cal(ev("SUMMARY:T", "DESCRIPTION:" + "x" * text_size, "RRULE:FREQ=DAILY;COUNT=16", uid="u")),
     ("count", 16))
case("one byte of text more",
     cal(ev("SUMMARY:T", "DESCRIPTION:" + "x" * (text_size + 1), "RRULE:FREQ=DAILY;COUNT=16", uid="u")),
     err("calendar exceeds 64 MiB of event text"))
# 54 series of 366000 candidate days, and one of 236000.
long_series = [walk(366000, uid=f"l{i:02}") for i in range(54)]
case("20000000 candidate days", cal(*long_series, walk(236000, uid="m")), ("count", 54 * 4 + 3))
case("one candidate day more", cal(*long_series, walk(236001, uid="m")),
     err("calendar exceeds supported expansion bound"))

def main():
    failures = 0
    runs = 0
    with tempfile.TemporaryDirectory() as folder:
        for index, (name, text, wants) in enumerate(CASES):
            path = os.path.join(folder, f"{index}.ics")
            with open(path, "wb") as f:
                f.write(text.encode() if isinstance(text, str) else text)
            for zone, want in wants.items():
                runs += 1
                if isinstance(want, tuple) and want[0] == "count":
                    got = count_dump(path, zone)
                    expected = (want[1], None)
                elif isinstance(want, tuple):
                    got = run_dump(path, zone)
                    expected = (None, "iCalendar: " + want[1])
                else:
                    got = run_dump(path, zone)
                    expected = (want, None)
                if got != expected:
                    failures += 1
                    print(f"FAIL: {name} (TZ={zone})\n  want {str(expected)[:600]}\n  got  {str(got)[:600]}")
            os.unlink(path)
    print(f"{runs - failures} of {runs} reader rows pass")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
