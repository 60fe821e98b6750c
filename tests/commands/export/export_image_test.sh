#!/usr/bin/env bash
# render_export_image through the harness and read_export: the size rule at
# the limits of each format, and the files read by pngcheck, webpinfo,
# dwebp and djpeg.
source "$QV_SOURCE_DIR/tests/commands/export/export_lib.sh"
pixels="/usr/bin/python3 $QV_SOURCE_DIR/tests/commands/export/pixels.py"

start_session
render() {  # SCENE_TEXT FORMAT SCALE QUALITY FILE: prints the answer line
  local answer
  answer=$(call render_export_image "{\"scene\":$1,\"format\":\"$2\",\"scale\":$3,\"quality\":$4}")
  fetch "$(token_of "$answer")" "$5"
  printf '%s\n' "$answer"
}
sized() { scene ".width = $1 | .height = $2 | .background = [255,255,255,1]"; }
chunks() { pngcheck -v "$1" | sed -n 's/^  chunk \([A-Za-z]*\) .*/\1/p' | sort -u | tr '\n' ' '; }
too_large() { echo "The page is too large to export at $1x; it was rendered at $2x ($3 x $4 pixels) instead."; }

# The size rule, PNG.
while read -r w h r width height warning; do
  answer=$(render "$(sized "$w" "$h")" png "$r" 90 "$QV_T/size.png")
  expect_eq "png $w x $h at $r" "$($pixels size "$QV_T/size.png")" "$width $height 2"
  if [ "$warning" = - ]; then want='[]'; else want=$(jq -cn --arg t "$(too_large $r $warning $width $height)" '[$t]'); fi
  expect_eq "png $w x $h at $r warnings" "$(jq -c .ok.warnings <<<"$answer")" "$want"
  expect_eq "png $w x $h extension" "$(jq -c '.ok | [.extension, .pageCount, .attachmentCount]' <<<"$answer")" \
    '["png",null,0]'
done <<'SIZES'
1000 1000 4 4000 4000 -
816 1056 4 3264 4224 -
2000 20000 2 2000 20000 1.00
816 30000 3 1043 38310 1.28
300 70000 1 281 65535 0.94
70000 300 1 65535 281 0.94
SIZES

# WebP stops at 16,383 pixels a side: the same rule with that limit, each
# step in 32-bit floats.
read -r ww wh ws < <(/usr/bin/python3 - <<'PY'
import math, struct
f32 = lambda x: struct.unpack("f", struct.pack("f", x))[0]
w, h, r, limit = 2000.0, 20000.0, 2.0, 16383
s = min(r, f32(min(math.sqrt(40e6 / (w * h)), limit / w, limit / h)))
while True:
    width, height = math.ceil(f32(w * s)), math.ceil(f32(h * s))
    if max(width, height) <= limit and width * height <= 40e6:
        break
    s = f32(s * f32(0.999))
print(width, height, "%.2f" % s)
PY
)
expect_eq "the WebP rule" "$ww $wh $ws" "1639 16383 0.82"
answer=$(render "$(sized 2000 20000)" webp 2 90 "$QV_T/big.webp")
expect_eq "webp size" "$(webpinfo "$QV_T/big.webp" | sed -n 's/^ *\(Width\|Height\): *//p' | tr '\n' ' ')" "$ww $wh "
expect_eq "webp warning" "$(jq -r '.ok.warnings[0]' <<<"$answer")" "$(too_large 2 "$ws" "$ww" "$wh")"
expect_eq "webp extension" "$(jq -r .ok.extension <<<"$answer")" webp

# JPEG stops at 65,500.
answer=$(render "$(scene '.width = 300 | .height = 70000')" jpeg 1 90 "$QV_T/tall.jpg")
expect_eq "jpeg size" "$(djpeg -pnm "$QV_T/tall.jpg" | head -c 20 | sed -n 2p)" "281 65500"
expect_eq "jpeg warning" "$(jq -r '.ok.warnings[0]' <<<"$answer")" "$(too_large 1 0.94 281 65500)"
expect_eq "jpeg extension" "$(jq -r .ok.extension <<<"$answer")" jpg

# PNG files: no ancillary chunk; RGB only over an opaque background.
drawing='.items = [{kind: "rect", x: 10, y: 10, w: 30, h: 20, radius: 4, fill: [200, 30, 60, 0.8], strokeWidth: 1, stroke: [0, 0, 0, 1]},
  {kind: "text", x: 5, y: 60, text: "Quorvane é", font: "sans", weight: 700, italic: false, size: 16,
   color: [0, 0, 120, 1], underline: true, strike: false}]'
for case in "1|2|255" "0.5|6|128" "none|6|0"; do
  IFS='|' read -r alpha type corner <<<"$case"
  if [ "$alpha" = none ]; then s=$(scene "$drawing | .width = 120 | .height = 80")
  else s=$(scene "$drawing | .width = 120 | .height = 80 | .background = [255, 255, 255, $alpha]"); fi
  render "$s" png 1 90 "$QV_T/a.png" >/dev/null
  pngcheck -q "$QV_T/a.png" >/dev/null || fail "pngcheck refuses the png over $alpha"
  expect_eq "chunks over $alpha" "$(chunks "$QV_T/a.png")" "IDAT IEND IHDR "
  expect_eq "colour type over $alpha" "$($pixels size "$QV_T/a.png" | cut -d' ' -f3)" "$type"
  expect_eq "corner alpha over $alpha" "$($pixels at "$QV_T/a.png" 0 0 | cut -d' ' -f4)" "$corner"
done

# WebP: lossless, no metadata, the PNG's pixels.
s=$(scene "$drawing | .width = 120 | .height = 80")
render "$s" png 2 90 "$QV_T/same.png" >/dev/null
render "$s" webp 2 90 "$QV_T/same.webp" >/dev/null
info=$(webpinfo "$QV_T/same.webp")
grep -q 'Chunk VP8L' <<<"$info" || fail "not lossless: $info"
grep -q 'Chunk \(VP8X\|ICCP\|EXIF\|XMP\)' <<<"$info" && fail "webp metadata: $info"
dwebp -quiet -pam "$QV_T/same.webp" -o "$QV_T/same.pam" || fail "dwebp refuses the webp"
$pixels same "$QV_T/same.png" "$QV_T/same.pam" || fail "the webp's pixels differ from the png's"

# JPEG: baseline, white where nothing is drawn, quality clamped and rounded.
render "$(scene '.width = 40 | .height = 24')" jpeg 1 90 "$QV_T/white.jpg" >/dev/null
djpeg -pnm "$QV_T/white.jpg" >"$QV_T/white.ppm" || fail "djpeg refuses the jpeg"
/usr/bin/python3 - "$QV_T/white.jpg" "$QV_T/white.ppm" <<'PY' || fail "jpeg frame or background"
import sys
jpeg, ppm = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read()
assert b"\xff\xc0" in jpeg and b"\xff\xc2" not in jpeg, "not baseline"
assert ppm.split(b"\n", 3)[:3] == [b"P6", b"40 24", b"255"], "size"
assert min(ppm.split(b"\n", 3)[3]) >= 254, "not white"
PY
render "$s" jpeg 1 90 "$QV_T/q.jpg" >/dev/null
for pair in "150 100" "0 1" "49.5 50" "-3 1"; do
  read -r asked used <<<"$pair"
  render "$s" jpeg 1 "$asked" "$QV_T/asked.jpg" >/dev/null
  render "$s" jpeg 1 "$used" "$QV_T/used.jpg" >/dev/null
  cmp -s "$QV_T/asked.jpg" "$QV_T/used.jpg" || fail "quality $asked is not quality $used"
done
render "$s" jpeg 1 1 "$QV_T/low.jpg" >/dev/null
cmp -s "$QV_T/low.jpg" "$QV_T/asked.jpg" || fail "quality is not passed on"
cmp -s "$QV_T/low.jpg" "$QV_T/q.jpg" && fail "quality 1 and 90 give the same file"

# Arguments.
base="\"scene\":$(scene .)"
expect_eq "format gif" "$(call render_export_image "{$base,\"format\":\"gif\",\"scale\":1,\"quality\":90}" | jq -r .err)" \
  'invalid args `format` for command `render_export_image`: unknown variant `gif`, expected one of `png`, `jpeg`, `webp`'
expect_eq "scale text" "$(call render_export_image "{$base,\"format\":\"png\",\"scale\":\"2\",\"quality\":90}" | jq -r .err)" \
  'invalid args `scale` for command `render_export_image`: invalid type: string "2", expected f32'
expect_eq "no quality" "$(call render_export_image "{$base,\"format\":\"png\",\"scale\":1}" | jq -r .err)" \
  'invalid args `quality` for command `render_export_image`: command render_export_image missing required key quality'
expect_eq "scale beyond f32 renders at 1" \
  "$(render "$(scene '.width = 10 | .height = 10')" png 1e39 90 "$QV_T/one.png" | jq -c .ok.warnings)" '[]'
expect_eq "scale beyond f32 size" "$($pixels size "$QV_T/one.png")" "10 10 6"
expect_eq "no area" "$(call render_export_image "{\"scene\":$(scene '.height = 0'),\"format\":\"webp\",\"scale\":1,\"quality\":1}" | jq -c .err)" \
  '{"code":"invalid","message":"the page has no area to export"}'
end_session
finish
