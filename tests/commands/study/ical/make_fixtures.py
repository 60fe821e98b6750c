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
  mail_invite     a mail and groupware server's invitation: quoted CN and
                  X-RESPONSE-COMMENT values holding ";", ":" and ",", a
                  LOCATION with a quoted ALTREP link, folds inside quotes,
                  an HTML description, a moved occurrence
  web_calendar    a web calendar's export: all-day weekly series whose days
                  off are written as a UTC or a floating midnight, quoted
                  attendee names, a timed series with an exclusion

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

# --- A mail and groupware server's invitation ---------------------------------
TP = "040000008200E00074C5B7101A82E0080000000070B5B1E2A1F3DB01000000000000000010000000"
TP_TEXT = "Séance de TP : apporter la blouse et les lunettes.\nCompte rendu à rendre la semaine suivante."
mail_lines = [
    "BEGIN:VCALENDAR", "METHOD:REQUEST", "PRODID:-//Groupware Example//Mail Server 16.0//FR", "VERSION:2.0",
    "BEGIN:VTIMEZONE", "TZID:Europe/Paris", "BEGIN:STANDARD", "DTSTART:16010101T030000", "TZOFFSETFROM:+0200",
    "TZOFFSETTO:+0100", "RRULE:FREQ=YEARLY;INTERVAL=1;BYDAY=-1SU;BYMONTH=10", "END:STANDARD", "BEGIN:DAYLIGHT",
    "DTSTART:16010101T020000", "TZOFFSETFROM:+0100", "TZOFFSETTO:+0200",
    "RRULE:FREQ=YEARLY;INTERVAL=1;BYDAY=-1SU;BYMONTH=3", "END:DAYLIGHT", "END:VTIMEZONE",
    "BEGIN:VEVENT", 'ORGANIZER;CN="Dupont, Marie":mailto:marie.dupont@univ.example',
    'ATTENDEE;ROLE=REQ-PARTICIPANT;PARTSTAT=ACCEPTED;RSVP=TRUE;CN="Martin; Léa (L2: chimie)":'
    "mailto:lea.martin@etu.univ.example",
    'ATTENDEE;ROLE=OPT-PARTICIPANT;PARTSTAT=TENTATIVE;CN=Paul Bernard;X-RESPONSE-COMMENT="Je serai en retard; '
    'début du TP: 10 h 15, pas avant":mailto:paul.bernard@etu.univ.example',
    f"DESCRIPTION;LANGUAGE=fr-FR:{escape(TP_TEXT)}", f"UID:{TP}", "SUMMARY;LANGUAGE=fr-FR:TP de chimie organique",
    "DTSTART;TZID=Europe/Paris:20250916T100000", "DTEND;TZID=Europe/Paris:20250916T120000",
    "RRULE:FREQ=WEEKLY;COUNT=4", "CLASS:PUBLIC", "PRIORITY:5", "DTSTAMP:20250901T080000Z", "TRANSP:OPAQUE",
    "STATUS:CONFIRMED", "SEQUENCE:0",
    'LOCATION;ALTREP="https://maps.univ.example/?room=B204&building=Chimie;etage=2":Salle B204',
    'X-ALT-DESC;FMTTYPE=text/html:<html><body><p style="margin:0;">Séance de TP</p></body></html>',
    "X-GROUPWARE-BUSYSTATUS:BUSY", "BEGIN:VALARM", "DESCRIPTION:REMINDER", "TRIGGER;RELATED=START:-PT15M",
    "ACTION:DISPLAY", "END:VALARM", "END:VEVENT",
    "BEGIN:VEVENT", 'ORGANIZER;CN="Dupont, Marie":mailto:marie.dupont@univ.example',
    f"UID:{TP}", "RECURRENCE-ID;TZID=Europe/Paris:20250930T100000", "SUMMARY;LANGUAGE=fr-FR:TP de chimie organique",
    "DTSTART;TZID=Europe/Paris:20250930T140000", "DTEND;TZID=Europe/Paris:20250930T160000",
    'LOCATION;ALTREP="https://maps.univ.example/?room=C010":Salle C010 (changement)',
    "DTSTAMP:20250925T080000Z", "SEQUENCE:1", "END:VEVENT",
    "END:VCALENDAR"]
mail_items = []
for day, start, end in [(16, 1758009600000, 1758016800000), (23, 1758614400000, 1758621600000),
                        (30, 1759219200000, None), (7, 1759824000000, 1759831200000)]:
    month = 10 if day == 7 else 9
    start = paris(2025, month, day, 10, 0, start)
    if end is None:
        mail_items.append(item(TP, paris(2025, 9, 30, 14, 0, 1759233600000), paris(2025, 9, 30, 16, 0, 1759240800000),
                               "TP de chimie organique", rid=str(start), location="Salle C010 (changement)",
                               description=TP_TEXT))
    else:
        mail_items.append(item(TP, start, paris(2025, month, day, 12, 0, end), "TP de chimie organique",
                               rid=str(start), location="Salle B204", description=TP_TEXT))
mail_invite = text(mail_lines, "\r\n", " ")
if b'CN="Martin; L\xc3\xa9a (L2:' not in mail_invite.replace(b"\r\n ", b""):
    raise SystemExit("the invitation must quote a name holding a semicolon and a colon")

# --- A web calendar's export ---------------------------------------------------
web_calendar_lines = [
    "BEGIN:VCALENDAR", "PRODID:-//Web Calendar Example//Calendar 70.9054//FR", "VERSION:2.0",
    "CALSCALE:GREGORIAN", "METHOD:PUBLISH", "X-WR-CALNAME:L2 Info — vie étudiante", "X-WR-TIMEZONE:Europe/Paris",
    "BEGIN:VEVENT", "DTSTART;VALUE=DATE:20251008", "DTEND;VALUE=DATE:20251009", "RRULE:FREQ=WEEKLY;COUNT=5",
    "EXDATE:20251022T000000Z", "DTSTAMP:20250920T101500Z", "UID:3v8k2m1q9d7c0b5n4x6z@web.example",
    'ATTENDEE;CUTYPE=INDIVIDUAL;ROLE=REQ-PARTICIPANT;PARTSTAT=ACCEPTED;CN="Groupe TD 2: L2 Info";'
    "X-NUM-GUESTS=0:mailto:td2@groupes.univ.example",
    "CREATED:20250901T090000Z", "DESCRIPTION:", "LAST-MODIFIED:20250920T101500Z", "LOCATION:", "SEQUENCE:1",
    "STATUS:CONFIRMED", "SUMMARY:Après-midi sport (cours banalisés)", "TRANSP:TRANSPARENT", "END:VEVENT",
    "BEGIN:VEVENT", "DTSTART;VALUE=DATE:20251006", "DTEND;VALUE=DATE:20251007", "RRULE:FREQ=WEEKLY;COUNT=3",
    "EXDATE:20251013T000000", "DTSTAMP:20250920T101500Z", "UID:7h2j4k6l8m0n@web.example",
    "SUMMARY:Permanence de la bibliothèque", "LOCATION:BU Sciences\, niveau 1", "TRANSP:TRANSPARENT",
    "END:VEVENT",
    "BEGIN:VEVENT", "DTSTART:20251007T120000Z", "DTEND:20251007T130000Z", "RRULE:FREQ=WEEKLY;COUNT=3",
    "EXDATE:20251014T120000Z", "DTSTAMP:20250920T101500Z", "UID:9p8o7i6u5y@web.example",
    'ORGANIZER;CN="Projet tutoré, équipe 4":mailto:equipe4@groupes.univ.example',
    'ATTENDEE;CUTYPE=INDIVIDUAL;ROLE=REQ-PARTICIPANT;PARTSTAT=NEEDS-ACTION;RSVP=TRUE;CN="Léa; Paul; Inès";'
    "X-NUM-GUESTS=0:mailto:equipe4@groupes.univ.example",
    "SUMMARY:Réunion de projet", "LOCATION:Salle de travail 3", "END:VEVENT",
    "END:VCALENDAR"]
SPORT, BU, PROJECT = "3v8k2m1q9d7c0b5n4x6z@web.example", "7h2j4k6l8m0n@web.example", "9p8o7i6u5y@web.example"
web_calendar_items = []
for month, day, start, end in [(10, 8, 1759874400000, 1759960800000), (10, 15, 1760479200000, 1760565600000),
                               (10, 29, 1761692400000, 1761778800000), (11, 5, 1762297200000, 1762383600000)]:
    start = paris(2025, month, day, 0, 0, start)
    web_calendar_items.append(item(SPORT, start, paris(2025, month, day + 1, 0, 0, end),
                                   "Après-midi sport (cours banalisés)", rid=str(start), location="", description="",
                                   all_day=True))
for day, start, end in [(6, 1759701600000, 1759788000000), (20, 1760911200000, 1760997600000)]:
    start = paris(2025, 10, day, 0, 0, start)
    web_calendar_items.append(item(BU, start, paris(2025, 10, day + 1, 0, 0, end), "Permanence de la bibliothèque",
                                   rid=str(start), location="BU Sciences, niveau 1", all_day=True))
for day in (7, 21):
    start = utc_ms(2025, 10, day, 12, 0)
    web_calendar_items.append(item(PROJECT, start, utc_ms(2025, 10, day, 13, 0), "Réunion de projet",
                                   rid=str(start), location="Salle de travail 3"))
web_calendar_items.sort(key=lambda i: (i["uid"].encode(), int(i["recurrence_id"] or 0)))

FIXTURES = {
    "web_export": (web_crlf, web_items),
    "web_export_lf": (text(web_lines, "\n", " "), web_items),
    "desktop_client": (text(desktop_lines, "\n"), desktop_items),
    "school_feed": (school_feed, school_items),
    "mail_invite": (mail_invite, mail_items),
    "web_calendar": (text(web_calendar_lines, "\r\n", " "), web_calendar_items),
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
