"""A page archive of about 10 MB whose manifest.json honestly declares and
holds 10 GiB of zeros (zip64 sizes, a matching CRC-32), built in a moment:
once the window is full of zeros, one flushed chunk of the compressed
stream decodes to the same zeros wherever it stands, so it is repeated.
Usage: declared_size_archive.py OUT [MANIFEST_GIB]"""
import struct, sys, zlib

out = sys.argv[1]
gib = int(sys.argv[2]) if len(sys.argv) > 2 else 10

CHUNK = 16 << 20   # zeros per repeated chunk
LEAD = 64 << 10    # zeros that fill the window first
chunks = ((gib << 30) - LEAD) // CHUNK + 1
size = LEAD + chunks * CHUNK

comp = zlib.compressobj(9, zlib.DEFLATED, -15)
lead = comp.compress(bytes(LEAD)) + comp.flush(zlib.Z_SYNC_FLUSH)
chunk = comp.compress(bytes(CHUNK)) + comp.flush(zlib.Z_SYNC_FLUSH)
again = comp.compress(bytes(CHUNK)) + comp.flush(zlib.Z_SYNC_FLUSH)
assert chunk == again, "the flushed chunk does not repeat"
data = lead + chunk * chunks + comp.flush()

# CRC-32 of `size` zeros by the GF(2) matrix method: crc(A + B) from crc(A),
# crc(B) and the length of B.
def gf2_times(mat, vec):
    s, i = 0, 0
    while vec:
        if vec & 1:
            s ^= mat[i]
        vec >>= 1
        i += 1
    return s

def gf2_square(mat):
    return [gf2_times(mat, mat[n]) for n in range(32)]

def crc32_combine(crc1, crc2, len2):
    if len2 == 0:
        return crc1
    odd = [0xEDB88320] + [1 << n for n in range(31)]
    even = gf2_square(odd)   # two zero bits
    odd = gf2_square(even)   # four zero bits
    while True:
        even = gf2_square(odd)
        if len2 & 1:
            crc1 = gf2_times(even, crc1)
        len2 >>= 1
        if not len2:
            break
        odd = gf2_square(even)
        if len2 & 1:
            crc1 = gf2_times(odd, crc1)
        len2 >>= 1
        if not len2:
            break
    return crc1 ^ crc2

crc = zlib.crc32(bytes(LEAD))
unit, unit_len, n = zlib.crc32(bytes(CHUNK)), CHUNK, chunks
while n:
    if n & 1:
        crc = crc32_combine(crc, unit, unit_len)
    unit = crc32_combine(unit, unit, unit_len)
    unit_len *= 2
    n >>= 1

manifest = b'{"format":"quorvane.page","version":4}'
small = [
    ("mimetype", b"application/x-quorvane", False),
    ("blocks.json", b"[]", True),
    ("ink.json", b'{"layers":[]}', True),
]

entries = []  # (name, method, crc, compressed bytes, size, zip64)
entries.append(("mimetype", 0, zlib.crc32(small[0][1]), small[0][1], len(small[0][1]), False))
entries.append(("manifest.json", 8, crc, data, size, True))
for name, raw, _ in small[1:]:
    c = zlib.compressobj(6, zlib.DEFLATED, -15)
    entries.append((name, 8, zlib.crc32(raw), c.compress(raw) + c.flush(), len(raw), False))

body, central = b"", b""
for name, method, crc32, payload, usize, zip64 in entries:
    fname = name.encode()
    offset = len(body)
    if zip64:
        extra = struct.pack("<HHQQ", 1, 16, usize, len(payload))
        sizes = (0xFFFFFFFF, 0xFFFFFFFF)
        version = 45
    else:
        extra, sizes, version = b"", (len(payload), usize), 20
    body += struct.pack("<IHHHHHIIIHH", 0x04034B50, version, 0, method, 0, 0x21, crc32, sizes[0], sizes[1],
                        len(fname), len(extra)) + fname + extra + payload
    central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, version, version, 0, method, 0, 0x21, crc32,
                           sizes[0], sizes[1], len(fname), len(extra), 0, 0, 0, 0, offset) + fname + extra
end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(central), len(body), 0)
with open(out, "wb") as f:
    f.write(body + central + end)
