#!/usr/bin/env bash
# The page-file package: byte layout, stability and the damage messages.
set -euo pipefail
tool="$QV_BUILD_DIR/qv-pagetool"
fixtures="$QV_SOURCE_DIR/tests/vault/fixtures"
py=/usr/bin/python3
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$tool" pack < "$fixtures/page_all_types.json" > "$T/a.quorvane"

# Layout: entry order, methods, fixed time, no extras or comments.
"$py" - "$T/a.quorvane" <<'PY'
import struct, sys, zipfile
path = sys.argv[1]
data = open(path, 'rb').read()
z = zipfile.ZipFile(path)
names = [i.filename for i in z.infolist()]
assert names == ['mimetype', 'manifest.json', 'blocks.json', 'ink.json'], names
m = z.infolist()[0]
assert m.compress_type == zipfile.ZIP_STORED and m.file_size == 22 and m.compress_size == 22, m
assert z.read('mimetype') == b'application/x-quorvane'
for i in z.infolist():
    if i.filename != 'mimetype':
        assert i.compress_type == zipfile.ZIP_DEFLATED, i
    assert i.date_time == (1980, 1, 1, 0, 0, 0), i.date_time
    assert i.extra == b'' and i.comment == b'', i
    # The local header carries no extra field either.
    sig, _, _, _, _, _, _, _, _, nlen, xlen = struct.unpack('<IHHHHHIIIHH', data[i.header_offset:i.header_offset + 30])
    assert sig == 0x04034b50 and xlen == 0, (i.filename, xlen)
assert z.comment == b''
assert data[30:38] == b'mimetype'
PY
unzip -tq "$T/a.quorvane" >/dev/null || fail "unzip -t"
unzip -p "$T/a.quorvane" manifest.json | cmp - "$fixtures/manifest.golden.json" || fail "manifest differs from the golden file"

# Stability: time zones and time do not change the bytes; nor does a trip
# through the reader.
TZ=UTC "$tool" pack < "$fixtures/page_all_types.json" > "$T/utc.quorvane"
# Zip times count in steps of 2 s: the second pack comes in a later step.
step=$(($(date +%s) / 2))
while [ "$(($(date +%s) / 2))" -eq "$step" ]; do sleep 0.05; done  # polls the clock
TZ=Pacific/Kiritimati "$tool" pack < "$fixtures/page_all_types.json" > "$T/kir.quorvane"
cmp "$T/utc.quorvane" "$T/kir.quorvane" || fail "packs differ across time zones"
"$tool" unpack < "$T/a.quorvane" > "$T/back.json"
"$tool" pack < "$T/back.json" > "$T/again.quorvane"
cmp "$T/a.quorvane" "$T/again.quorvane" || fail "pack, unpack, pack differ"
[ "$(jq -c '.ink.strokes | length' "$T/back.json")" = 2 ] || fail "ink lost"

# A page without ink writes an empty layer list and reads back without ink.
jq '.ink = null' "$fixtures/page_all_types.json" | "$tool" pack > "$T/noink.quorvane"
[ "$(unzip -p "$T/noink.quorvane" ink.json | jq -c .)" = '{"layers":[]}' ] || fail "empty ink.json"
[ "$("$tool" unpack < "$T/noink.quorvane" | jq -c .ink)" = null ] || fail "ink from an empty layer list"

# Damaged packages, built by python's zipfile from the good one.
"$py" - "$T" <<'PY'
import json, sys, zipfile
T = sys.argv[1]
src = zipfile.ZipFile(T + '/a.quorvane')
entries = {n: src.read(n) for n in src.namelist()}
manifest = json.loads(entries['manifest.json'])
def build(name, changes, drop=()):
    with zipfile.ZipFile(f'{T}/{name}.zip', 'w', zipfile.ZIP_DEFLATED) as z:
        for n, b in entries.items():
            if n in drop: continue
            z.writestr(n, changes.get(n, b))
build('mimetype_lf', {'mimetype': b'application/x-quorvane\n'})
build('no_blocks', {}, drop=('blocks.json',))
build('no_mimetype', {}, drop=('mimetype',))
build('newer', {'manifest.json': json.dumps({'format': 'quorvane.page', 'version': 5, 'pageId': 7, 'layout': []}).encode()})
build('margin', {'manifest.json': json.dumps(dict(manifest, layout=dict(manifest['layout'], marginMm=60))).encode()})
build('numbering', {'manifest.json': json.dumps(dict(manifest, headingNumbering='Decimal')).encode()})
build('format', {'manifest.json': json.dumps(dict(manifest, format='Quorvane.page')).encode()})
ink = json.loads(entries['ink.json'])
layer = ink['layers'][0]
bad = dict(layer, pdfPageIndex=0, paperStyle='Grid')
build('bad_first_layer', {'ink.json': json.dumps({'layers': [bad, layer]}).encode()})
build('pdf_first_layer', {'ink.json': json.dumps({'layers': [dict(layer, pdfPageIndex=0, strokes=[]), layer]}).encode()})
build('dup_key', {'blocks.json': b'[{"id":"a","id":"a","type":"p","content":"","attributes":"{}"}]'})
open(f'{T}/not_zip.zip', 'wb').write(b'hello, this is not a zip file at all')
PY
expect() {  # file, expected {code,message}
  local got
  got=$("$tool" unpack < "$T/$1.zip" || true)
  [ "$got" = "$2" ] || fail "$1: got $got"
}
expect mimetype_lf '{"code":"invalid","message":"this page file is damaged: this is not a Quorvane page"}'
expect no_blocks '{"code":"invalid","message":"this page file is damaged: blocks.json is missing"}'
expect no_mimetype '{"code":"invalid","message":"this page file is damaged: mimetype is missing"}'
expect newer '{"code":"invalid","message":"this page file was written by a newer version of Quorvane (format 5)"}'
expect margin '{"code":"invalid","message":"this page file is damaged: the margin must be between 5 and 50 mm, got 60"}'
expect numbering '{"code":"invalid","message":"this page file is damaged: unknown heading numbering: Decimal"}'
expect format '{"code":"invalid","message":"this page file is damaged: unknown format \"Quorvane.page\""}'
expect bad_first_layer '{"code":"invalid","message":"this page file is damaged: unknown paper style: Grid"}'
expect dup_key '{"code":"invalid","message":"this page file is damaged: duplicate field `id` at line 1 column 15"}'
got=$("$tool" unpack < "$T/not_zip.zip" || true)
case "$got" in
  '{"code":"invalid","message":"this page file is damaged: invalid Zip archive: '*) ;;
  *) fail "not a zip: $got" ;;
esac
[ "$("$tool" unpack < "$T/pdf_first_layer.zip" | jq -c '[.ink.pdfPageIndex, (.ink.strokes|length)]')" = '[null,2]' ] ||
  fail "the page layer after a PDF layer"

# Entries whose headers honestly declare more than the entry limit: 600 MB
# of zeros as blocks.json, and 10 GiB as manifest.json (about 10 MB of
# archive). Both are refused from their headers: the reader's resident peak
# stays within 64 MiB of what a small page costs.
"$py" - "$T" <<'PY'
import sys, zipfile
T = sys.argv[1]
src = zipfile.ZipFile(T + '/a.quorvane')
with zipfile.ZipFile(T + '/huge.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    for n in ('mimetype', 'manifest.json'):
        z.writestr(n, src.read(n))
    with z.open('blocks.json', 'w', force_zip64=True) as f:
        chunk = b'\0' * (1 << 20)
        for _ in range(600):
            f.write(chunk)
    z.writestr('ink.json', src.read('ink.json'))
PY
"$py" "$QV_SOURCE_DIR/tests/vault/declared_size_archive.py" "$T/declares.zip" 10
"$py" - "$tool" "$T" <<'PY'
import resource, subprocess, sys
tool, T = sys.argv[1], sys.argv[2]
def unpack(name):
    # One child per run: the peak of the children so far is this one's.
    code = ("import resource, subprocess, sys; "
            "out = subprocess.run([sys.argv[1], 'unpack'], stdin=open(sys.argv[2], 'rb'), capture_output=True).stdout; "
            "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss); sys.stdout.write(out.decode())")
    lines = subprocess.run([sys.executable, '-c', code, tool, T + '/' + name], capture_output=True).stdout.decode()
    peak, _, out = lines.partition('\n')
    return int(peak), out
small, _ = unpack('a.quorvane')
for name, entry in (('huge.zip', 'blocks.json'), ('declares.zip', 'manifest.json')):
    peak, out = unpack(name)
    want = '{"code":"invalid","message":"this page file is damaged: %s is too large"}\n' % entry
    assert out == want, out
    assert peak - small < 64 * 1024, (name, small, peak)
PY
echo ok
