"""Pixels of the exported images, for the export command tests.

  pixels.py size FILE.png                -> "W H COLOUR_TYPE"
  pixels.py same A.png B.pam             -> exit 0 when both hold the same RGBA pixels
  pixels.py distance A.png B.png         -> mean absolute difference per channel
  pixels.py at FILE.png X Y              -> "R G B A" of one pixel
  pixels.py ink FILE.png X0 Y0 X1 Y1 ... -> per box, the count of pixels darker than mid grey

PNG files are decoded here (8-bit, not interlaced, every filter), PAM files
as dwebp writes them.
"""

import struct
import sys
import zlib


def read_png(path, header_only=False):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG file"
    pos, idat, header = 8, b"", None
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if header_only:
        return width, height, colour, b""
    assert depth == 8 and interlace == 0 and colour in (2, 6)
    channels = 4 if colour == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * channels
    out = bytearray()
    previous = bytearray(stride)
    at = 0
    for _ in range(height):
        kind = raw[at]
        row = bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            left = row[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                row[i] = (row[i] + left) & 255
            elif kind == 2:
                row[i] = (row[i] + up) & 255
            elif kind == 3:
                row[i] = (row[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                row[i] = (row[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        out += row
        previous = row
    if channels == 3:
        rgba = bytearray()
        for i in range(0, len(out), 3):
            rgba += out[i:i + 3] + b"\xff"
        out = rgba
    return width, height, colour, bytes(out)


def read_pam(path):
    data = open(path, "rb").read()
    end = data.index(b"ENDHDR\n") + len(b"ENDHDR\n")
    fields = dict(line.split(b" ", 1) for line in data[:end].splitlines()[1:-1])
    width, height, depth = int(fields[b"WIDTH"]), int(fields[b"HEIGHT"]), int(fields[b"DEPTH"])
    body = data[end:]
    if depth == 3:
        body = b"".join(body[i:i + 3] + b"\xff" for i in range(0, len(body), 3))
    return width, height, body


def main(argv):
    if argv[1] == "size":
        w, h, colour, _ = read_png(argv[2], header_only=True)
        print(w, h, colour)
    elif argv[1] == "same":
        w, h, _, a = read_png(argv[2])
        pw, ph, b = read_pam(argv[3])
        return 0 if (w, h, a) == (pw, ph, b) else 1
    elif argv[1] == "distance":
        w, h, _, a = read_png(argv[2])
        w2, h2, _, b = read_png(argv[3])
        assert (w, h) == (w2, h2), f"{w}x{h} against {w2}x{h2}"
        if len(argv) == 4:
            print("%.3f" % (sum(abs(x - y) for x, y in zip(a, b)) / len(a)))
            return 0
        # Within boxes (x0 y0 x1 y1 each): one mean a box.
        boxes = [int(v) for v in argv[4:]]
        means = []
        for i in range(0, len(boxes), 4):
            x0, y0, x1, y1 = boxes[i:i + 4]
            total = 0
            for y in range(y0, y1):
                lo, hi = (y * w + x0) * 4, (y * w + x1) * 4
                total += sum(abs(x - z) for x, z in zip(a[lo:hi], b[lo:hi]))
            means.append("%.3f" % (total / ((x1 - x0) * (y1 - y0) * 4)))
        print(" ".join(means))
    elif argv[1] == "ink":
        w, _, _, a = read_png(argv[2])
        boxes = [int(v) for v in argv[3:]]
        counts = []
        for i in range(0, len(boxes), 4):
            x0, y0, x1, y1 = boxes[i:i + 4]
            n = 0
            for y in range(y0, y1):
                row = a[y * w * 4:(y + 1) * w * 4]
                for x in range(x0, x1):
                    p = row[x * 4:x * 4 + 4]
                    # Transparent pixels count as the paper.
                    if p[3] > 127 and sum(p[:3]) < 384:
                        n += 1
            counts.append(str(n))
        print(" ".join(counts))
    elif argv[1] == "at":
        w, _, _, a = read_png(argv[2])
        x, y = int(argv[3]), int(argv[4])
        print(*a[(y * w + x) * 4:(y * w + x) * 4 + 4])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
