#!/usr/bin/env bash
# Images stored in a page's vault and read back, through the harness.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
source "$QV_SOURCE_DIR/tests/commands/page/page_fixture.sh"
source "$QV_SOURCE_DIR/tests/commands/page/page_session.sh"

I="$QV_T/img"
mkdir -p "$I"
cat >"$I/pic.svg" <<'SVG'
<svg xmlns="http://www.w3.org/2000/svg" width="8" height="6"><rect width="8" height="6" fill="#3a6"/></svg>
SVG
rsvg-convert -o "$I/pic.png" "$I/pic.svg"
python3 - "$I" <<'PY'
import struct, sys
d = sys.argv[1]
open(f"{d}/pic.ppm", "wb").write(b"P6 4 3 255\n" + bytes(range(36)))
open(f"{d}/pic.gif", "wb").write(b"GIF89a" + struct.pack("<HH", 1, 1) + b"\x00\x00\x00;")
open(f"{d}/pic.bmp", "wb").write(b"BM" + struct.pack("<IHHII", 58, 0, 0, 54, 40) + struct.pack("<iiHHIIiiII", 1, 1, 1, 24, 0, 4, 0, 0, 0, 0) + b"\x00\x00\xff\x00")
open(f"{d}/pic.ico", "wb").write(b"\x00\x00\x01\x00\x01\x00" + bytes(16))
open(f"{d}/pic.avif", "wb").write(struct.pack(">I", 24) + b"ftypavif" + bytes(12))
PY
cjpeg -outfile "$I/pic.jpg" "$I/pic.ppm"
cwebp -quiet -o "$I/pic.webp" "$I/pic.png"

page=$(new_page markdown Notes)
other=$(new_page markdown Elsewhere "" w2)
# raw_req CMD ID FILE HEADERS-JSON: the request line of a raw body, written
# to $QV_T/req (bodies of 50 MB are too slow for shell strings).
raw_req() {
  { printf '{"id":%s,"cmd":"%s","headers":%s,"body_b64":"' "$2" "$1" "$4"; base64 -w0 "$3"; printf '"}\n'; } >"$QV_T/req"
}
send_raw() { raw_req "$@" && send_file "$2" "$QV_T/req"; }
bytes_req() { raw_req import_image_bytes "$@" && cat "$QV_T/req"; }
file_req() { printf '{"id":%s,"cmd":"import_image_file","args":{"pageId":"%s","sourcePath":"%s"}}' "$1" "$page" "$2"; }
read_req() { printf '{"id":%s,"cmd":"read_vault_image","args":{"pageId":"%s","path":"%s"}}' "$1" "$page" "$2"; }
H="{\"x-page-id\":\"$page\"}"

session_open
# Every format, stored under its hash with the extension of its content.
while IFS='|' read -r ext mime check; do
  src="$I/pic.$ext"
  a=$(send_raw import_image_bytes 1 "$src" "$H")
  hash=$(sha256sum "$src" | cut -d' ' -f1)
  expect_eq "$ext: answer" "$(jq -c '.ok | [keys_unsorted, .path]' <<<"$a")" "[[\"assetId\",\"path\"],\"blobs/$hash.$ext\"]"
  asset=$(jq -r .ok.assetId <<<"$a")
  expect_eq "$ext: row" "$(q "SELECT workspace_id, page_id, content_hash, mime_type, byte_size, original_name IS NULL
                              FROM assets WHERE id = '$asset'")" "w1|$page|$hash|$mime|$(stat -c %s "$src")|1"
  cmp -s "$V1/blobs/$hash.$ext" "$src" || fail "$ext: stored bytes differ"
  [ "$check" = - ] || bash -c "$check \"\$1\" >/dev/null 2>&1 </dev/null" _ "$V1/blobs/$hash.$ext" || fail "$ext: $check refuses it"
done <<'CASES'
png|image/png|pngcheck
jpg|image/jpeg|djpeg
gif|image/gif|-
webp|image/webp|dwebp -o /dev/null
avif|image/avif|-
bmp|image/bmp|-
ico|image/x-icon|-
svg|image/svg+xml|rsvg-convert
CASES

# A PNG named photo.jpg is a PNG; the name is kept. Twice: two rows, one file.
cp "$I/pic.png" "$I/photo.jpg"
png_hash=$(sha256sum "$I/pic.png" | cut -d' ' -f1)
stamp=$(stat -c %Y.%N "$V1/blobs/$png_hash.png")
for id in 2 3; do
  a=$(send "$(file_req $id "$I/photo.jpg")")
  expect_eq "photo.jpg $id" "$(jq -r .ok.path <<<"$a")" "blobs/$png_hash.png"
done
expect_eq "photo.jpg rows" "$(q "SELECT count(*), group_concat(DISTINCT mime_type) FROM assets
                                 WHERE original_name = 'photo.jpg'")" "2|image/png"
expect_eq "one file per content" "$(find "$V1/blobs" -name "$png_hash.*" | wc -l)" 1
expect_eq "file not rewritten" "$(stat -c %Y.%N "$V1/blobs/$png_hash.png")" "$stamp"
a=$(send_raw import_image_bytes 4 "$I/pic.png" "{\"x-page-id\":\"$page\",\"x-file-name\":\"\"}")
expect_eq "empty x-file-name" "$(q "SELECT original_name IS NULL FROM assets WHERE id = '$(jq -r .ok.assetId <<<"$a")'")" 1

# Near misses and texts that are SVG.
unsupported="not a PNG, JPEG, GIF, WebP, SVG, AVIF, BMP or ICO image"
python3 - "$I" <<'PY'
import struct, sys
cases = {
  "gif5": b"GIF89",
  "webp11": b"RIFF\x00\x00\x00\x00WEB",
  "bmp41": b"BM" + struct.pack("<IHHII", 58, 0, 0, 54, 41) + bytes(4),
  "ico0": b"\x00\x00\x01\x00\x00\x00" + bytes(16),
  "svg-letter": b"<svgx/>",
  "svg-alone": b"<svg",
  "bad-utf8": b"<svg \xff/>",
  "empty": b"",
  "svg-gt": b"<svg>",
  "svg-prolog": "\ufeff<?xml version='1.0'?>\n<!-- c -->\n<!DOCTYPE svg>\n<svg\n/>".encode(),
  "unclosed-comment": b"<!-- <svg>",
}
for name, data in cases.items():
    open(f"{sys.argv[1]}/case-{name}", "wb").write(data)
PY
while IFS='|' read -r name want; do
  cp "$I/case-$name" "$I/case"
  a=$(send_raw import_image_bytes 5 "$I/case" "$H")
  if [ "$want" = svg ]; then
    expect_eq "$name" "$(jq -r .ok.path <<<"$a")" "blobs/$(sha256sum "$I/case" | cut -d' ' -f1).svg"
  else
    expect_eq "$name" "$(msg "$a")" "$unsupported"
  fi
done <<'CASES'
gif5|no
webp11|no
bmp41|no
ico0|no
svg-letter|no
svg-alone|no
bad-utf8|no
empty|no
unclosed-comment|no
svg-gt|svg
svg-prolog|svg
CASES

# The size limit, the headers, the body kind.
{ cat "$I/pic.png"; head -c $((52428800 - $(stat -c %s "$I/pic.png"))) /dev/zero; } >"$I/limit.png"
a=$(send_raw import_image_bytes 6 "$I/limit.png" "$H")
expect_eq "limit accepted" "$(jq -r .ok.path <<<"$a")" "blobs/$(sha256sum "$I/limit.png" | cut -d' ' -f1).png"
printf 'x' >>"$I/limit.png"
a=$(send_raw import_image_bytes 7 "$I/limit.png" "$H")
expect_eq "one byte over" "$(msg "$a")" "the image weighs more than 50 MB"
a=$(send_raw import_image_bytes 8 "$I/pic.png" '{"x-file-name":"a.png"}')
expect_eq "no x-page-id" "$(msg "$a")" "missing x-page-id header"
a=$(send '{"id":9,"cmd":"import_image_bytes","args":{}}')
expect_eq "JSON body" "$(msg "$a")" "expected the image bytes as a raw body"
a=$(send_raw import_image_bytes 10 "$I/pic.png" '{"x-page-id":"nope"}')
expect_eq "no such page" "$(jq -r .err.code <<<"$a")" "database"

# Picked paths that are no image file.
mkfifo "$I/fifo"
truncate -s 52428801 "$I/sparse.png"
a=$(send "$(file_req 11 "$I")")
expect_eq "folder" "$(jq -r .err.message <<<"$a" | grep -c 'not a regular file')" 1
a=$(send "$(file_req 12 "$I/fifo")")
expect_eq "fifo" "$(jq -r .err.message <<<"$a" | grep -c 'not a regular file')" 1
a=$(send "$(file_req 13 "$I/sparse.png")")
expect_eq "sparse" "$(jq -r .err.message <<<"$a" | grep -c '50 MB')" 1

# Reading back.
cp "$I/pic.jpg" "$V1/blobs/ABC.JPEG"
echo text >"$V1/blobs/notes.txt"
echo secret >"$QV_T/outside.png"
ln -s "$QV_T/outside.png" "$V1/blobs/out.png"
ln -s "$png_hash.png" "$V1/blobs/in.png"
a=$(send "$(read_req 20 blobs/ABC.JPEG)")
jq -r .raw_b64 <<<"$a" | base64 -d | cmp -s - "$I/pic.jpg" || fail "ABC.JPEG served"
a=$(send "$(read_req 21 blobs/in.png)")
jq -r .raw_b64 <<<"$a" | base64 -d | cmp -s - "$I/pic.png" || fail "link inside served"
while IFS='|' read -r path want; do
  a=$(send "$(read_req 22 "$path")")
  expect_eq "read $path" "$(msg "$a")" "$want"
done <<CASES
blobs/notes.txt|not an image file: blobs/notes.txt
../x.png|not a path inside the vault: ../x.png
/etc/passwd|not a path inside the vault: /etc/passwd
blobs/../../x|not a path inside the vault: blobs/../../x
|not a path inside the vault: 
.|not a path inside the vault: .
blobs/out.png|not a path inside the vault: blobs/out.png
CASES
a=$(send "$(read_req 23 blobs/missing.png)")
expect_eq "missing file" "$(jq -r .err.code <<<"$a")" "io"
session_close

# French texts.
out=$(printf '%s\n' "$(bytes_req 1 "$I/pic.ppm" "$H")" "$(read_req 2 blobs/notes.txt)" \
  '{"id":3,"cmd":"import_image_bytes","args":{}}' | qvh LANG=fr_FR.UTF-8 2>/dev/null)
expect_eq "French: unsupported" "$(answer "$out" 1 | jq -r .err.message)" \
  "pas une image PNG, JPEG, GIF, WebP, SVG, AVIF, BMP or ICO"
expect_eq "French: not an image" "$(answer "$out" 2 | jq -r .err.message)" "pas un fichier image : blobs/notes.txt"
expect_eq "French: body" "$(answer "$out" 3 | jq -r .err.message)" "les octets de l’image étaient attendus comme corps brut"
finish
