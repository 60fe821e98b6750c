"""Files for the page import tests: pictures, canonical recordings and page
archives, hostile ones included. Usage: import_fixtures.py FOLDER."""
import base64, io, json, os, struct, sys, zipfile, zlib

d = sys.argv[1]
os.makedirs(d, exist_ok=True)


def png(width=1, height=1):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b"".join(b"\x00" + b"\x00\x00\x00" * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def wav(ms):
    n = ms * 32
    return (b"RIFF" + struct.pack("<I", 36 + n) + b"WAVEfmt " + struct.pack("<IHHIIHH", 16, 1, 1, 16000, 32000, 2, 16)
            + b"data" + struct.pack("<I", n) + bytes(n))


def put(name, data):
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def manifest(page_type="markdown", paper="blank", numbering="none", icon=None, title="Carried"):
    return json.dumps({"format": "quorvane.page", "version": 4, "pageId": "p-old", "title": title,
                       "pageType": page_type, "paperStyle": paper, "icon": icon,
                       "layout": {"mode": "continuous", "paperSize": "a4", "orientation": "portrait", "marginMm": 20},
                       "headingNumbering": numbering})


def block(bid, kind, content="", attributes="{}", parent=None):
    return {"id": bid, "type": kind, "content": content, "attributes": attributes, "parentBlockId": parent}


def ink(strokes):
    return json.dumps({"layers": [{"pdfPageIndex": None, "paperStyle": "blank", "width": 800, "height": 600,
                                   "strokes": strokes}]})


def archive(name, blocks, media=(), man=None, ink_json=None, raw_entries=(), compression=zipfile.ZIP_STORED):
    with zipfile.ZipFile(os.path.join(d, name), "w", compression) as z:
        z.writestr(zipfile.ZipInfo("mimetype"), "application/x-quorvane")
        z.writestr("manifest.json", man or manifest())
        z.writestr("blocks.json", json.dumps(blocks))
        z.writestr("ink.json", ink_json or json.dumps({"layers": []}))
        for entry, data in media:
            z.writestr(entry, data)
    for entry, data in raw_entries:
        with zipfile.ZipFile(os.path.join(d, name), "a") as z:
            z.writestr(entry, data)


picture, recording = png(2, 2), wav(1000)
put("pic.png", picture)
put("talk.wav", recording)

stroke = {"audioAnchor": {"recordingId": "r1", "offsetMs": 5, "url": "rec/talk.wav"}, "tool": "pen", "color": 0,
          "width": 2, "zIndex": 0, "points": base64.b64encode(struct.pack("<5f", 1, 2, 0.5, 0, 0) * 2).decode()}
archive("full.quorvane",
        [block("h1", "heading", "Inside", '{"level":1}'),
         block("i1", "image", "", '{"url":"pics/a.png"}'),
         block("i2", "image", "", '{"url":"./pics/a.png"}'),
         block("i3", "image", "kept", '{"url":"blobs/none.png"}'),
         block("a1", "audio", "", '{"url":"rec/talk.wav"}', parent="h1"),
         block("m1", "mention", "Other", '{"pageId":"x"}')],
        media=[("media/pics/a.png", picture), ("media/rec/talk.wav", recording)],
        man=manifest(numbering="decimal", icon="\U0001F4D8"),
        ink_json=ink([stroke]))
archive("canvas.quorvane", [block("b1", "paragraph", "old text page")], man=manifest(page_type="canvas"))
archive("pdf.quorvane", [], man=manifest(page_type="pdf"))
archive("sepia.quorvane", [block("b1", "paragraph", "x")], man=manifest(paper="sepia"))
archive("badattrs.quorvane", [block("b1", "paragraph", "x", "not json")])
archive("absrec.quorvane", [block("a1", "audio", "", '{"url":"/abs/r.wav"}')])
archive("notpng.quorvane", [block("i1", "image", "", '{"url":"a.png"}')], media=[("media/a.png", b"not a picture")])
# Entry names that climb out: never a path, only looked up.
archive("slip.quorvane", [block("i1", "image", "", '{"url":"../../x.png"}'),
                          block("i2", "image", "", '{"url":"media/../../x.png"}')],
        media=[("media/../../x.png", picture), ("../../x.png", picture)])

# A thousand central entries over one deflated 50 MiB stream: the directory
# alone asks for far more than an import may hold.
def bomb(name, count, size):
    links = [block(f"i{i}", "image", "", json.dumps({"url": f"b/{i}.png"})) for i in range(count)]
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        z.writestr(zipfile.ZipInfo("mimetype"), "application/x-quorvane")
        z.writestr("manifest.json", manifest())
        z.writestr("blocks.json", json.dumps(links))
        z.writestr("ink.json", json.dumps({"layers": []}))
    head = buf.getvalue()
    # Take the local entries written so far and their central records.
    with zipfile.ZipFile(io.BytesIO(head)) as z:
        infos = z.infolist()
    cd_offset = head.rfind(b"PK\x01\x02", 0, head.rfind(b"PK\x05\x06"))
    cd_start = min(i for i in range(len(head)) if head.startswith(b"PK\x01\x02", i))
    locals_part, central = head[:cd_start], head[cd_start:head.rfind(b"PK\x05\x06")]
    payload = png(1, 1) + bytes(size - len(png(1, 1)))
    comp = zlib.compressobj(9, zlib.DEFLATED, -15)
    data = comp.compress(payload) + comp.flush()
    crc = zlib.crc32(payload) & 0xFFFFFFFF
    fname0 = b"media/b/0.png"
    local = (struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, 0, 0x21, crc, len(data), size, len(fname0), 0)
             + fname0 + data)
    offset = len(locals_part)
    out = locals_part + local
    records = central
    for i in range(count):
        fname = f"media/b/{i}.png".encode()
        records += (struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 8, 0, 0x21, crc, len(data), size,
                                len(fname), 0, 0, 0, 0, 0, offset) + fname)
    n = len(infos) + count
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, n, n, len(records), len(out), 0)
    put(name, out + records + end)


bomb("bomb.quorvane", 1000, 50 * 1024 * 1024)


# An entry whose data outruns the size its headers declare.
def outrun(name):
    archive(name, [block("i1", "image", "", '{"url":"a.png"}')], media=[("media/a.png", picture + bytes(4096))])
    raw = bytearray(open(os.path.join(d, name), "rb").read())
    real = len(picture) + 4096
    for sig in (b"PK\x03\x04", b"PK\x01\x02"):
        at = 0
        while (at := raw.find(sig, at)) >= 0:
            base = at + (18 if sig == b"PK\x03\x04" else 20)
            off_name = at + (30 if sig == b"PK\x03\x04" else 46)
            n = struct.unpack_from("<H", raw, at + (26 if sig == b"PK\x03\x04" else 28))[0]
            if bytes(raw[off_name:off_name + n]) == b"media/a.png":
                struct.pack_into("<I", raw, base + 4, len(picture))  # uncompressed size
            at += 4
    put(name, bytes(raw))


outrun("outrun.quorvane")


# A picture whose header honestly declares more than its limit: refused as
# it would be once read, without being read.
archive("bigpic.quorvane", [block("i1", "image", "", '{"url":"big.png"}')],
        media=[("media/big.png", picture + bytes(60 * 1024 * 1024))], compression=zipfile.ZIP_DEFLATED)

# Twenty-one honest entries of 50 MiB each: more than one import may hold.
zeros = png(1, 1) + bytes(50 * 1024 * 1024 - len(png(1, 1)))
with zipfile.ZipFile(os.path.join(d, "heavy.quorvane"), "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr(zipfile.ZipInfo("mimetype"), "application/x-quorvane")
    z.writestr("manifest.json", manifest())
    z.writestr("blocks.json", json.dumps([block(f"i{i}", "image", "", json.dumps({"url": f"h/{i}.png"}))
                                          for i in range(21)]))
    z.writestr("ink.json", json.dumps({"layers": []}))
    for i in range(21):
        z.writestr(f"media/h/{i}.png", zeros)
