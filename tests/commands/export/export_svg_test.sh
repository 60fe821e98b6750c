#!/usr/bin/env bash
# render_export_svg through the harness: the goldens byte for byte, the
# XML and SVG checkers, the picture of rsvg-convert against our own raster,
# links and pictures that are dropped, and the refused page sizes.
source "$QV_SOURCE_DIR/tests/commands/export/export_lib.sh"
golden="$QV_SOURCE_DIR/tests/commands/export/golden"
pixels="/usr/bin/python3 $QV_SOURCE_DIR/tests/commands/export/pixels.py"

start_session
svg() {  # SCENE_TEXT FILE: renders, fetches, and prints the answer line
  local answer
  answer=$(call render_export_svg "{\"scene\":$1}")
  fetch "$(token_of "$answer")" "$2"
  printf '%s\n' "$answer"
}
checked() {  # FILE: well-formed XML that rsvg-convert draws
  xmllint --noout "$1" || fail "xmllint refuses $1"
  rsvg-convert "$1" -o "$1.png" || fail "rsvg-convert refuses $1"
}

answer=$(svg "$(scene .)" "$QV_T/empty.svg")
cmp "$QV_T/empty.svg" "$golden/empty.svg" || fail "the empty page differs from its golden"
expect_eq "empty result" "$(jq -c '.ok | [.extension, .byteLength, .pageCount, .warnings, .attachmentCount]' <<<"$answer")" \
  "[\"svg\",$(wc -c <"$golden/empty.svg"),null,[],0]"
checked "$QV_T/empty.svg"

answer=$(svg "$(jq -c . "$golden/kinds.json")" "$QV_T/kinds.svg")
cmp "$QV_T/kinds.svg" "$golden/kinds.svg" || fail "the page of every kind differs from its golden"
expect_eq "kinds warnings" "$(jq -c .ok.warnings <<<"$answer")" '["2 images could not be decoded and were left out.","One character could not be drawn: no font on this computer has it."]'
checked "$QV_T/kinds.svg"
grep -q 'tel:\|javascript:' "$QV_T/kinds.svg" && fail "a tel: or javascript: link was kept"
expect_eq "one link kept" "$(grep -c '<a href=' "$QV_T/kinds.svg")" 1
grep -q '><x' "$QV_T/kinds.svg" && fail "a picture text that does not decode was copied"
# rsvg-convert's drawing of the golden against our own raster of the scene.
image=$(call render_export_image "{\"scene\":$(jq -c . "$golden/kinds.json"),\"format\":\"png\",\"scale\":1,\"quality\":90}")
fetch "$(token_of "$image")" "$QV_T/ours.png"
rsvg-convert "$golden/kinds.svg" -o "$QV_T/rsvg.png"
distance=$($pixels distance "$QV_T/rsvg.png" "$QV_T/ours.png")
awk -v d="$distance" 'BEGIN { exit !(d <= 2) }' || fail "rsvg-convert and our raster differ by $distance per channel"

# Sizes written with at most two decimals; backgrounds by their alpha.
svg "$(scene '.width = 800.5 | .height = 1000.004')" "$QV_T/size.svg" >/dev/null
checked "$QV_T/size.svg"
expect_eq "800.5 by 1000.004" "$(sed -n 2p "$QV_T/size.svg" | grep -o 'width=.*')" \
  'width="800.5" height="1000" viewBox="0 0 800.5 1000">'
for case in '1|<rect width="800" height="600" fill="#ffffff"/>' '7|<rect width="800" height="600" fill="#ffffff"/>' \
  '0.5|<rect width="800" height="600" fill="#ffffff" fill-opacity="0.5"/>' '0|</svg>'; do
  svg "$(scene ".background = [255,255,255,${case%%|*}]")" "$QV_T/bg.svg" >/dev/null
  expect_eq "background alpha ${case%%|*}" "$(sed -n 4p "$QV_T/bg.svg")" "${case#*|}"
  checked "$QV_T/bg.svg"
done

# No area: nothing is rendered or cached.
for size in '.width = 0' '.height = -1' '.width = 1e39'; do
  expect_eq "no area ($size)" "$(call render_export_svg "{\"scene\":$(scene "$size")}" | jq -c .err)" \
    '{"code":"invalid","message":"the page has no area to export"}'
done
end_session
start_session LANG=fr_FR.UTF-8
expect_eq "no area in French" "$(call render_export_svg "{\"scene\":$(scene '.width = 0')}" | jq -r .err.message)" \
  'la page n’a aucune surface à exporter'
end_session
finish
