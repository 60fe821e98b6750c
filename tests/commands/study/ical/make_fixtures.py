"""Writes one calendar file per producer style into FOLDER, byte for byte,
and beside each NAME.ics the items the reader must give for it under
TZ=Europe/Paris as NAME.json (a JSON array, in the reader's order).

  web_export      a campus timetable export: CR LF, a VTIMEZONE, a weekly
                  series over the clock change with exclusions and a moved
                  occurrence, a DESCRIPTION folded at 75 octets
  web_export_lf   the same file with bare LF line ends
  desktop_client  a desktop calendar's file: bare LF, X- properties, alarms,
                  multi-day all-day events, a floating weekly series, a
                  cancelled occurrence and a cancelled series
  school_feed     a school feed: UTC times only, accents, escaped LOCATION
                  texts, a byte-order mark, tab-folded lines

Every Europe/Paris instant is written out and checked against zoneinfo.
Usage: make_fixtures.py FOLDER"""
import json
import os
import sys
from datetime import datetime
from zoneinfo import ZoneInfo

PARIS = ZoneInfo("Europe/Paris")
DEFAULT_TITLE = "Cours importé"


def paris(y, mo, d, h, mi, ms):
    """`ms`, once zoneinfo agrees that it is this wall-clock time in Paris."""
    got = int(datetime(y, mo, d, h, mi, tzinfo=PARIS).timestamp()) * 1000
    if got != ms:
        raise SystemExit(f"{y}-{mo:02}-{d:02} {h:02}:{mi:02} in Paris is {got}, not {ms}")
    return ms


def utc_ms(y, mo, d, h, mi):
    return int(datetime(y, mo, d, h, mi, tzinfo=ZoneInfo("UTC")).timestamp()) * 1000


def escape(text):
    return text.replace("\\", "\\\\").replace(";", "\\;").replace(",", "\\,").replace("\n", "\\n")


def fold(line, sep):
    """Lines of at most 75 octets, never cut inside a character."""
    data = line.encode()
    pieces, start, limit = [], 0, 75
    while len(data) - start > limit:
        cut = start + limit
        while data[cut] & 0xC0 == 0x80:
            cut -= 1
        pieces.append(data[start:cut])
        start, limit = cut, 74
    pieces.append(data[start:])
    return sep.encode().join(pieces)


def text(lines, nl, fold_sep=None):
    out = b""
    for line in lines:
        out += (fold(line, nl + fold_sep) if fold_sep else line.encode()) + nl.encode()
    return out


def item(uid, start, end, title, rid="", location=None, description=None, all_day=False):
    return {"uid": uid, "recurrence_id": rid, "title": title, "location": location, "description": description,
            "starts_at": start, "ends_at": end, "all_day": all_day}


# --- A campus timetable export -------------------------------------------------
ALGO = "4f1c2a9e-algo@campus.example"
ALGO_TEXT = ("Cours magistral d'algorithmique : tris et parcours de graphes.\nAmphi B, bâtiment Sciences\n"
             "Apporter le polycopié du chapitre 3, une calculatrice et de quoi écrire; pas d'ordinateur.")
web_lines = [
    "BEGIN:VCALENDAR", "PRODID:-//Campus Example//Emploi du temps 3.2//FR", "VERSION:2.0", "CALSCALE:GREGORIAN",
    "METHOD:PUBLISH", "X-WR-CALNAME:L2 Informatique", "X-WR-TIMEZONE:Europe/Paris",
    "BEGIN:VTIMEZONE", "TZID:Europe/Paris", "BEGIN:DAYLIGHT", "TZOFFSETFROM:+0100", "TZOFFSETTO:+0200",
    "TZNAME:CEST", "DTSTART:19700329T020000", "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU", "END:DAYLIGHT",
    "BEGIN:STANDARD", "TZOFFSETFROM:+0200", "TZOFFSETTO:+0100", "TZNAME:CET", "DTSTART:19701025T030000",
    "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU", "END:STANDARD", "END:VTIMEZONE",
    "BEGIN:VEVENT", "DTSTART;TZID=Europe/Paris:20250303T083000", "DTEND;TZID=Europe/Paris:20250303T100000",
    "RRULE:FREQ=WEEKLY;WKST=MO;UNTIL=20250410T215959Z;BYDAY=MO,TH",
    "EXDATE;TZID=Europe/Paris:20250310T083000,20250320T083000", "DTSTAMP:20250201T120000Z", f"UID:{ALGO}",
    "CREATED:20250115T093000Z", f"DESCRIPTION:{escape(ALGO_TEXT)}", "LAST-MODIFIED:20250201T115900Z",
    "LOCATION:Amphi B", "SEQUENCE:2", "STATUS:CONFIRMED", "SUMMARY:Algorithmique", "TRANSP:OPAQUE", "END:VEVENT",
    "BEGIN:VEVENT", "DTSTART;TZID=Europe/Paris:20250327T140000", "DTEND;TZID=Europe/Paris:20250327T153000",
    "DTSTAMP:20250201T120000Z", f"UID:{ALGO}", "RECURRENCE-ID;TZID=Europe/Paris:20250327T083000",
    "SUMMARY:Algorithmique (salle changée)", "LOCATION:Salle 204", "SEQUENCE:3", "STATUS:CONFIRMED", "END:VEVENT",
    "BEGIN:VEVENT", "DTSTART;TZID=Europe/Paris:20250402T100000", "DTEND;TZID=Europe/Paris:20250402T120000",
    "DTSTAMP:20250201T120000Z", "UID:partiel-2025@campus.example", "SUMMARY:Partiel d'analyse",
    "LOCATION:Gymnase", "STATUS:CONFIRMED", "END:VEVENT",
    "END:VCALENDAR"]
# Mondays and Thursdays at 08:30-10:00, before and after the clock change.
algo_days = [
    (3, 3, 1740987000000, 1740992400000), (3, 6, 1741246200000, 1741251600000),
    (3, 13, 1741851000000, 1741856400000), (3, 17, 1742196600000, 1742202000000),
    (3, 24, 1742801400000, 1742806800000), (3, 27, 1743060600000, None),
    (3, 31, 1743402600000, 1743408000000), (4, 3, 1743661800000, 1743667200000),
    (4, 7, 1744007400000, 1744012800000), (4, 10, 1744266600000, 1744272000000)]
web_items = []
for month, day, start, end in algo_days:
    start = paris(2025, month, day, 8, 30, start)
    if end is None:
        web_items.append(item(ALGO, paris(2025, 3, 27, 14, 0, 1743080400000), paris(2025, 3, 27, 15, 30, 1743085800000),
                              "Algorithmique (salle changée)", rid=str(start), location="Salle 204",
                              description=ALGO_TEXT))
    else:
        web_items.append(item(ALGO, start, paris(2025, month, day, 10, 0, end), "Algorithmique", rid=str(start),
                              location="Amphi B", description=ALGO_TEXT))
web_items.append(item("partiel-2025@campus.example", paris(2025, 4, 2, 10, 0, 1743580800000),
                      paris(2025, 4, 2, 12, 0, 1743588000000), "Partiel d'analyse", location="Gymnase"))
web_crlf = text(web_lines, "\r\n", " ")
if not any(line.endswith(b"\\") for line in web_crlf.split(b"\r\n ")[:-1]):
    raise SystemExit("the web export must fold right after a backslash")

# --- A desktop calendar's file -------------------------------------------------
desktop_lines = [
    "BEGIN:VCALENDAR", "PRODID:-//Desktop Example//Agenda 115.0//FR", "VERSION:2.0",
    "X-DESKTOP-CALENDAR-COLOR:#3a87ad",
    "BEGIN:VEVENT", "CREATED:20250105T101010Z", "LAST-MODIFIED:20250105T101500Z", "DTSTAMP:20250105T101500Z",
    "UID:d1e2f3-stage", "SUMMARY:Stage d'observation", "DTSTART;VALUE=DATE:20250414", "DTEND;VALUE=DATE:20250419",
    "TRANSP:TRANSPARENT", "X-DESKTOP-GENERATION:3", "BEGIN:VALARM", "ACTION:DISPLAY", "TRIGGER;VALUE=DURATION:-P1D",
    "DESCRIPTION:Rappel : stage demain", "END:VALARM", "END:VEVENT",
    "BEGIN:VEVENT", "UID:d1e2f3-td", "SUMMARY:TD de physique", "LOCATION:Salle 12", "DTSTART:20250305T101500",
    "DTEND:20250305T120000", "RRULE:FREQ=WEEKLY;COUNT=6", "X-DESKTOP-GENERATION:7", "BEGIN:VALARM",
    "TRIGGER:-PT15M", "DESCRIPTION:TD dans 15 minutes", "ACTION:DISPLAY", "END:VALARM", "END:VEVENT",
    "BEGIN:VEVENT", "UID:d1e2f3-td", "RECURRENCE-ID:20250319T101500", "DTSTART:20250319T101500",
    "DTEND:20250319T120000", "STATUS:CANCELLED", "SUMMARY:TD de physique", "END:VEVENT",
    "BEGIN:VEVENT", "UID:d1e2f3-club", "SUMMARY:Club d'échecs", "DTSTART:20250306T180000", "DTEND:20250306T193000",
    "RRULE:FREQ=WEEKLY;COUNT=10", "STATUS:CANCELLED", "END:VEVENT",
    "BEGIN:VEVENT", "UID:d1e2f3-club", "RECURRENCE-ID:20250313T180000", "DTSTART:20250313T183000",
    "DTEND:20250313T200000", "SUMMARY:Club d'échecs (tournoi)", "END:VEVENT",
    "BEGIN:VEVENT", "UID:d1e2f3-vacances", "SUMMARY:Vacances de printemps", "DTSTART;VALUE=DATE:20250426",
    "DTEND;VALUE=DATE:20250512", "X-DESKTOP-GENERATION:1", "END:VEVENT",
    "END:VCALENDAR"]
desktop_items = [item("d1e2f3-stage", paris(2025, 4, 14, 0, 0, 1744581600000), paris(2025, 4, 19, 0, 0, 1745013600000),
                      "Stage d'observation", all_day=True)]
for month, day, start, end in [(3, 5, 1741166100000, 1741172400000), (3, 12, 1741770900000, 1741777200000),
                               (3, 26, 1742980500000, 1742986800000), (4, 2, 1743581700000, 1743588000000),
                               (4, 9, 1744186500000, 1744192800000)]:
    start = paris(2025, month, day, 10, 15, start)
    desktop_items.append(item("d1e2f3-td", start, paris(2025, month, day, 12, 0, end), "TD de physique",
                              rid=str(start), location="Salle 12"))
desktop_items.append(item("d1e2f3-vacances", paris(2025, 4, 26, 0, 0, 1745618400000),
                          paris(2025, 5, 12, 0, 0, 1747000800000), "Vacances de printemps", all_day=True))

# --- A school feed -------------------------------------------------------------
school_lines = [
    "BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//Lycée Exemple//Emploi du temps//FR",
    "X-WR-CALNAME:Terminale B — emploi du temps du premier trimestre, classe de spécialité",
    "BEGIN:VEVENT", "UID:edt-2025-0001@lycee.example", "DTSTAMP:20250101T000000Z", "DTSTART:20250106T073000Z",
    "DTEND:20250106T083000Z", "SUMMARY:Mathématiques", "LOCATION:Bâtiment A\\, salle 12\\; 2e étage",
    "END:VEVENT",
    "BEGIN:VEVENT", "UID:edt-2025-0002@lycee.example", "DTSTAMP:20250101T000000Z", "DTSTART:20250106T083000Z",
    "DTEND:20250106T093000Z",
    "SUMMARY:Histoire-géographie et enseignement moral et civique — séance de révisions avant l'épreuve",
    "LOCATION:Salle polyvalente\\; entrée côté cour", "END:VEVENT",
    "BEGIN:VEVENT", "UID:edt-2025-0003@lycee.example", "DTSTAMP:20250101T000000Z", "DTSTART:20250107T130000Z",
    "DTEND:20250107T150000Z", "RRULE:FREQ=WEEKLY;UNTIL=20250128T235959Z",
    "SUMMARY:Éducation physique et sportive", "LOCATION:Gymnase\\, terrain n°2", "END:VEVENT",
    "END:VCALENDAR"]
school_feed = "\ufeff".encode() + text(school_lines, "\r\n", "\t")
if b"\r\n\t" not in school_feed:
    raise SystemExit("the school feed must have tab-folded lines")
school_items = [
    item("edt-2025-0001@lycee.example", utc_ms(2025, 1, 6, 7, 30), utc_ms(2025, 1, 6, 8, 30), "Mathématiques",
         location="Bâtiment A, salle 12; 2e étage"),
    item("edt-2025-0002@lycee.example", utc_ms(2025, 1, 6, 8, 30), utc_ms(2025, 1, 6, 9, 30),
         "Histoire-géographie et enseignement moral et civique — séance de révisions avant l'épreuve",
         location="Salle polyvalente; entrée côté cour")]
for day in (7, 14, 21, 28):
    start = utc_ms(2025, 1, day, 13, 0)
    school_items.append(item("edt-2025-0003@lycee.example", start, utc_ms(2025, 1, day, 15, 0),
                             "Éducation physique et sportive", rid=str(start), location="Gymnase, terrain n°2"))

FIXTURES = {
    "web_export": (web_crlf, web_items),
    "web_export_lf": (text(web_lines, "\n", " "), web_items),
    "desktop_client": (text(desktop_lines, "\n"), desktop_items),
    "school_feed": (school_feed, school_items),
}


def main(folder):
    os.makedirs(folder, exist_ok=True)
    for name, (data, items) in FIXTURES.items():
        with open(os.path.join(folder, name + ".ics"), "wb") as f:
            f.write(data)
        with open(os.path.join(folder, name + ".json"), "w", encoding="utf-8") as f:
            json.dump(items, f, ensure_ascii=False, indent=1)
            f.write("\n")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    main(sys.argv[1])
