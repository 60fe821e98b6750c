"""Writes the seed inputs of the fuzz targets into
tests/fuzz/regressions/<target>/: valid inputs, zip-slip names, a deflate
bomb, overlapping entries, deep skipped nesting, invalid UTF-8, BOM and CRLF
text, a truncated central directory, and calendars: series across clock
changes, overrides, walks at their bounds and refused forms.
Usage: make_seeds.py FOLDER."""
import io, json, os, struct, sys, zipfile, zlib

root = sys.argv[1]


def put(target, name, data):
    os.makedirs(os.path.join(root, target), exist_ok=True)
    with open(os.path.join(root, target, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


manifest = json.dumps({"format": "quorvane.page", "version": 4, "pageId": "p", "title": "T", "pageType": "markdown",
                       "paperStyle": "blank", "icon": None,
                       "layout": {"mode": "continuous", "paperSize": "a4", "orientation": "portrait", "marginMm": 20},
                       "headingNumbering": "none"})


def archive(blocks, media=(), deflate=False):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED if deflate else zipfile.ZIP_STORED) as z:
        z.writestr(zipfile.ZipInfo("mimetype"), "application/x-quorvane")
        z.writestr("manifest.json", manifest)
        z.writestr("blocks.json", json.dumps(blocks))
        z.writestr("ink.json", json.dumps({"layers": []}))
        for name, data in media:
            z.writestr(name, data)
    return buf.getvalue()


def image(bid, url):
    return {"id": bid, "type": "image", "content": "", "attributes": json.dumps({"url": url}), "parentBlockId": None}


png = b"\x89PNG\r\n\x1a\nrest"
valid = archive([image("a", "pics/a.png")], [("media/pics/a.png", png)])
put("page_archive", "valid", valid)
put("page_archive", "zip_slip", archive([image("a", "../../x.png"), image("b", "media/../../x.png")],
                                        [("media/../../x.png", png), ("../../x.png", png)]))
put("page_archive", "deflate_bomb", archive([image("a", "b.png")], [("media/b.png", png + bytes(8 << 20))], deflate=True))
put("page_archive", "truncated_directory", valid[:-30])
# Two central records over one local entry.
z = bytearray(valid)
cd = z.find(b"PK\x01\x02")
put("page_archive", "overlapping", bytes(z[:cd]) + bytes(z[cd:]).replace(b"media/pics/a.png", b"media/pics/b.png") )
put("markdown_import", "links", "# Trip\r\n\r\n![](img/a.png)\r\n\r\n![](../x.png)\r\n\r\n![](out.png)\r\n\r\n![](pipe.png)\r\n\r\n"
    "![](big.png)\r\n\r\n[talk](talk.wav)\r\n\r\n[x](img%2Fa.png)\r\n")
put("markdown_import", "bom", b"\xef\xbb\xbf# Title\n\ntext\n")
put("markdown_import", "latin1", b"caf\xe9\n")
put("markdown_import", "deep_list", "".join("  " * i + "- x\n" for i in range(120)))
put("markdown_import", "references", "Title\n=====\n\n[![b][img]][site] [x][] [Y]\n\n    # code\n\t> q\n\nSub\n---\n\n"
    "| [x] | [img] |\n|---|---|\n\n[site]: <https://s.org/a b> 'T'\n[x]:\n  /x|y\n  (t)\n[y]: img/a.png\n[img]: img/a.png\n")
put("markdown_import", "nested_code", "- a\n  - b\n\n  ```sh\n  x\n\n   y\n  ```\n  after\n\n      z\n1. ```\n   w\n"
    "> q\n> ~~~\n>  k\n>\n>     m\n> [!NOTE]\n\n<!-- Links -->\n[a]: https://a.org/x\nsee https://a.org/y  \n[a]\n")
# (The replay makes the 10^6-deep skipped nesting itself: too large to keep.)
put("stored_records", "deep_skipped_recurrence", b"\x0c" + ('{"freq":"d","x":' + "[" * 200 + "]" * 200 + "}").encode())
put("stored_records", "bad_utf8_key", b"\x01" + b'{"form\xffat":"quorvane.page"}')
put("stored_records", "bad_utf8_value", b"\x03" + b'[{"id":"\xc3","type":"p","content":"","attributes":"{}"}]')
put("stored_records", "bad_utf8_skipped", b"\x05" + b'{"x":"\xed\xa0\x80","layers":[]}')
put("stored_records", "ink_content", b"\x0e" + b'{"strokes":[{"tool":"pen","color":1,"width":2,"points":[1,2,3,4,5],"k":{}}]}')
put("link_paths", "climb", "img/../../x.png")
put("link_paths", "percent", "img%2F..%2F..%2Fx.png")
put("link_paths", "backslash", "..\\..\\x.png")
put("link_paths", "bad_utf8", b"img/\xff.png")
put("link_paths", "symlink", "out.png")
# Found by fuzzing: the text form quotes a refused string holding bad UTF-8.
put("stored_records", "text_form_quotes_bad_utf8", b't":\xb1"}')


def calendar(*events, nl="\r\n"):
    lines = ["BEGIN:VCALENDAR", "VERSION:2.0"]
    for event in events:
        lines += ["BEGIN:VEVENT", *event, "END:VEVENT"]
    return nl.join(lines + ["END:VCALENDAR"]) + nl


put("ical", "web_export", calendar(
    ["UID:c1@example", "DTSTART;TZID=Europe/Paris:20250106T090000", "DTEND;TZID=Europe/Paris:20250106T103000",
     "RRULE:FREQ=WEEKLY;WKST=MO;UNTIL=20250331T220000Z;BYDAY=MO,TH", "SUMMARY:Analyse",
     "EXDATE;TZID=Europe/Paris:20250113T090000,20250116T090000", "DESCRIPTION:Salle 2\\nBât. A\\, aile",
     " nord"],
    ["UID:c1@example", "RECURRENCE-ID;TZID=Europe/Paris:20250120T090000", "DTSTART;TZID=Europe/Paris:20250120T140000",
     "DTEND;TZID=Europe/Paris:20250120T153000", "SUMMARY:Analyse (déplacé)"]))
put("ical", "floating_changes", "\ufeff" + calendar(
    ["UID:f", "DTSTART:20250302T023000", "DTEND:20250302T033000", "RRULE:FREQ=DAILY;COUNT=60",
     "BEGIN:VALARM", "DESCRIPTION:rappel", "END:VALARM"],
    ["UID:g", "DTSTART;VALUE=DATE:20251024", "DTEND;VALUE=DATE:20251028", "STATUS:CANCELLED"],
    ["UID:h", "DTSTART:20251026T023000", "RRULE:FREQ=MONTHLY;INTERVAL=2;COUNT=12"], nl="\n"))
put("ical", "long_walk", calendar(
    ["UID:y", "DTSTART:20240229T090000Z", "RRULE:FREQ=YEARLY;INTERVAL=4;UNTIL=30240301T000000Z"],
    ["UID:z", "DTSTART:20250106T090000Z", "RRULE:FREQ=DAILY;INTERVAL=100000;COUNT=4"]))
put("ical", "refused", calendar(
    ["UID:a", "DTSTART;TZID=\"Romance Standard Time\":20250106T090000", "SUMMARY:a\\tb"],
    ["UID:b", "RECURRENCE-ID;RANGE=THISANDFUTURE:20250106T090000Z"]))
put("ical", "deep_components", calendar(["UID:d", "DTSTART:20250106T090000Z"] + ["BEGIN:X"] * 5000 + ["END:X"] * 4000))
put("ical", "far_years", calendar(["UID:e", "DTSTART:-99990101T000000Z", "DTEND:99991231T235959Z"],
                                  ["UID:e", "RECURRENCE-ID:-99990101T000000Z", "DTSTART:99991231T000000Z"],
                                  ["UID:f", "DTSTART:99991231T120000", "RRULE:FREQ=DAILY;COUNT=5000"]))
