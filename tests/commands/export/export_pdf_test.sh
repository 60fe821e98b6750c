#!/usr/bin/env bash
# render_export_pdf through the harness and read_export: paper sizes and
# metadata (pdfinfo), the refusals in both languages, embedded fonts and
# copyable text (pdffonts, pdftotext), links (qpdf --json), pixels of the
# pages (pdftoppm) and pictures (pdfimages). Every file passes qpdf --check.
source "$QV_SOURCE_DIR/tests/commands/export/export_lib.sh"
probe="$QV_BUILD_DIR/qv-pngprobe"

# paper SIZE ORIENTATION MARGIN [EXTRA]: a PaperOptions text.
paper() { printf '{"size":"%s","orientation":"%s","marginMm":%s%s}' "$1" "$2" "$3" "${4:-}"; }
# export SCENE PAPER FILE: prints the answer line; the PDF lands in FILE and
# must pass qpdf --check.
export_pdf() {
  local answer
  answer=$(call render_export_pdf "{\"scene\":$1,\"paper\":$2}")
  fetch "$(token_of "$answer")" "$3"
  qpdf --check "$3" >/dev/null 2>&1 || fail "qpdf --check refuses $3: $(qpdf --check "$3" 2>&1 | tail -2)"
  printf '%s\n' "$answer"
}
info() { pdfinfo "$1" | sed -n "s/^$2: *//p"; }
# Per annotation: page, URI, rect.
links() {
  qpdf --json=2 --json-key=qpdf --json-key=pages "$1" | jq -r '.qpdf[1] as $o | .pages | to_entries[] | .key as $p
    | ($o["obj:" + .value.object].value["/Annots"] // []) | (if type == "string" then $o["obj:" + .].value else . end)
    | .[] | $o["obj:" + .].value | select(.["/Subtype"] == "/Link")
    | "\($p + 1)|\(.["/A"]["/URI"] | sub("^u:"; ""))|\(.["/Rect"] | map(tostring) | join(" "))"'
}
# The page's pixels at 72 dpi: one pixel per point.
page_png() { pdftoppm -r 72 -png -f "$2" -l "$2" -singlefile "$1" "$QV_T/page"; echo "$QV_T/page.png"; }
at() { "$probe" at "$1" "$2" "$3" | cut -d' ' -f1-3; }
wide='.width = 595.28'

start_session

# Paper sizes: every size in both orientations, one page, the creator always,
# the title only when it is not empty.
while read -r size width height label; do
  for orientation in portrait landscape; do
    w=$width h=$height
    [ $orientation = landscape ] && w=$height h=$width
    answer=$(export_pdf "$(scene '.title = "Notes" | .height = 300')" "$(paper "$size" $orientation 10)" "$QV_T/size.pdf")
    expect_eq "$size $orientation answer" "$(jq -c '.ok | [.extension, .pageCount, .warnings, .attachmentCount]' <<<"$answer")" \
      '["pdf",1,[],0]'
    expect_eq "$size $orientation page size" "$(info "$QV_T/size.pdf" 'Page size')" "$w x $h pts${label:+ ($label)}"
    expect_eq "$size $orientation creator" "$(info "$QV_T/size.pdf" Creator)" Quorvane
    expect_eq "$size $orientation title" "$(info "$QV_T/size.pdf" Title)" Notes
  done
done <<'SIZES'
a3 841.89 1190.55 A3
a4 595.28 841.89 A4
a5 419.53 595.28
letter 612 792 letter
legal 612 1008
SIZES
export_pdf "$(scene '.height = 3000')" "$(paper a4 portrait 20)" "$QV_T/untitled.pdf" >/dev/null
expect_eq "no title" "$(pdfinfo "$QV_T/untitled.pdf" | grep -c '^Title:')" 0
expect_eq "pages of a long scene" "$(info "$QV_T/untitled.pdf" Pages)" 3

# Sheet mode: a4 sheets of 794 units with 24 between them.
for sheets in 1 2 3; do
  height=$(/usr/bin/python3 -c "print($sheets * 1122.9348 + ($sheets - 1) * 24)")
  answer=$(export_pdf "$(scene ".width = 794 | .height = $height")" "$(paper a4 portrait 0 ',"sheetGap":24')" "$QV_T/sheets.pdf")
  expect_eq "$sheets sheets" "$(jq .ok.pageCount <<<"$answer") $(info "$QV_T/sheets.pdf" Pages)" "$sheets $sheets"
done

# Refusals: nothing is rendered or cached.
refusal() { call render_export_pdf "{\"scene\":$1,\"paper\":$2}" | jq -c '.err'; }
while IFS='|' read -r name filter options want; do
  expect_eq "refusal: $name" "$(refusal "$(scene "$filter")" "$options")" "$want"
done <<'REFUSALS'
gap -1|.|{"size":"a4","orientation":"portrait","marginMm":0,"sheetGap":-1}|{"code":"invalid","message":"invalid sheet gap: -1"}
gap 1e39|.|{"size":"a4","orientation":"portrait","marginMm":0,"sheetGap":1e39}|{"code":"invalid","message":"invalid sheet gap: inf"}
no width|.width = 0|{"size":"a4","orientation":"portrait","marginMm":10}|{"code":"invalid","message":"the page has no width to export"}
no width, sheets|.width = 0|{"size":"a4","orientation":"portrait","marginMm":10,"sheetGap":0}|{"code":"invalid","message":"the page has no width to export"}
margins first|.width = 0|{"size":"a5","orientation":"portrait","marginMm":75}|{"code":"invalid","message":"the margins leave no printable area on this paper size"}
endless|.height = 1e39|{"size":"a4","orientation":"portrait","marginMm":10}|{"code":"invalid","message":"the export would have more than 10000 pages"}
endless sheets|.height = 1e39|{"size":"a4","orientation":"portrait","marginMm":10,"sheetGap":5}|{"code":"invalid","message":"the export would have more than 10000 pages"}
a6|.|{"size":"a6","orientation":"portrait","marginMm":10}|"invalid args `paper` for command `render_export_pdf`: unknown variant `a6`, expected one of `a3`, `a4`, `a5`, `letter`, `legal`"
repeated size|.|{"size":"a4","size":"a4","orientation":"portrait","marginMm":10}|"invalid args `paper` for command `render_export_pdf`: duplicate field `size`"
REFUSALS
answer=$(export_pdf "$(scene '.height = 100')" "$(paper a4 portrait 0 ',"sheetGap":-0')" "$QV_T/zero.pdf")
expect_eq "gap -0 accepted" "$(jq .ok.pageCount <<<"$answer")" 1
answer=$(export_pdf "$(scene '.height = 100')" "$(paper a5 portrait 74)" "$QV_T/thin.pdf")
expect_eq "a5 at 74 mm" "$(jq .ok.pageCount <<<"$answer")" 1

# Fonts and text: three faces over three pages (a4, no margin, scale 1).
text() { printf '{kind:"text", x:40, y:%s, text:"%s", font:"%s", weight:%s, italic:%s, size:18, color:[0,0,0,1], underline:false, strike:false}' "$@"; }
items="[$(text 100 first sans 400 false), $(text 200 second sans 700 true), $(text 300 third mono 400 false),
  $(text 1000 fourth sans 400 false), $(text 1800 'a\udb80\udc01b' sans 400 false), $(text 1900 fifth mono 400 false)]"
export_pdf "$(scene "$wide | .height = 2500 | .items = $items")" "$(paper a4 portrait 0)" "$QV_T/text.pdf" >/dev/null
expect_eq "text pages" "$(info "$QV_T/text.pdf" Pages)" 3
rows=$(pdffonts "$QV_T/text.pdf" | tail -n +3)
expect_eq "one row per face" "$(wc -l <<<"$rows") $(awk '{print $1}' <<<"$rows" | sed 's/^[A-Z]*+//' | sort | tr '\n' ' ')" \
  "3 Inter-BoldItalic Inter-Regular JetBrainsMono-Regular "
expect_eq "embedded subsets with Unicode maps" "$(awk '{print $(NF-4), $(NF-3), $(NF-2)}' <<<"$rows" | sort -u)" "yes yes yes"
expect_eq "no Type 3 font" "$(grep -c 'Type 3' <<<"$rows")" 0
expect_eq "text in scene order" "$(pdftotext "$QV_T/text.pdf" - | tr -d ' \f' | grep -v '^$' | tr '\n' ' ')" \
  $'first second third fourth a\U000F0001b fifth '

# Links: one annotation a linked run, kept trimmed, cut to each slice.
link() { printf '{kind:"text", x:40, y:%s, text:"linked", font:"sans", weight:400, italic:false, size:30, color:[0,0,0,1], underline:false, strike:false, link:%s}' "$1" "$2"; }
items="[$(link 100 '" HTTPS://x.test/a "'), $(link 200 '"ftp://x.test/b"'), $(link 300 "\"https://x.test/a'b\\\\c' rect=[0 0 999 999]\""),
  $(link 850 '"mailto:someone@x.test"')]"
# An opaque background covers the whole page before the links.
export_pdf "$(scene "$wide | .height = 1600 | .background = [255, 255, 255, 1] | .items = $items")" "$(paper a4 portrait 0)" "$QV_T/links.pdf" >/dev/null
got=$(links "$QV_T/links.pdf")
expect_eq "link targets" "$(cut -d'|' -f1,2 <<<"$got" | tr '\n' ' ')" \
  "1|HTTPS://x.test/a 1|https://x.test/a'b\\c' rect=[0 0 999 999] 1|mailto:someone@x.test 2|mailto:someone@x.test "
while IFS='|' read -r page uri rect; do
  read -r x1 y1 x2 y2 <<<"$rect"
  /usr/bin/python3 -c "import sys; sys.exit(0 if 0 <= $y1 < $y2 <= 841.9 and $x1 < $x2 else 1)" ||
    fail "link on page $page outside its page: $rect"
done <<<"$got"
# The run across the page boundary: the part above it on page 1 reaches the
# page's bottom, the part below it starts at page 2's top.
expect_eq "cut link rects" "$(grep mailto <<<"$got" | awk -F'|' '{split($3, r, " "); print $1, (r[2] < 1 ? "bottom" : "-"), (r[4] > 841 ? "top" : "-")}' | tr '\n' ' ')" \
  "1 bottom - 2 - top "

# Pixels.
rect() { printf '{kind:"rect", x:%s, y:%s, w:%s, h:%s, radius:0, fill:%s, strokeWidth:0}' "$@"; }
poly() { printf '{kind:"path", points:[%s,%s,%s,%s,%s,%s,%s,%s], fill:%s, opacity:%s, blend:"%s", smooth:false, ink:true}' \
  "$1" "$2" "$3" "$2" "$3" "$4" "$1" "$4" "$5" "$6" "$7"; }
export_pdf "$(scene "$wide | .height = 500 | .background = [0, 128, 0, 1]")" "$(paper a4 portrait 20)" "$QV_T/bg.pdf" >/dev/null
expect_eq "background in the margin" "$(at "$(page_png "$QV_T/bg.pdf" 1)" 3 3)" "0 128 0"
export_pdf "$(scene "$wide | .height = 500 | .background = [0, 128, 0, 0]")" "$(paper a4 portrait 20)" "$QV_T/bg0.pdf" >/dev/null
expect_eq "background of alpha 0" "$(at "$(page_png "$QV_T/bg0.pdf" 1)" 300 300)" "255 255 255"
items="[$(rect 100 800 100 100 '[255,0,0,1]'), $(rect 0 300 595 100 '[0,0,255,1]'),
  $(poly 50 320 150 380 '[255,0,0,1]' 1 multiply), $(poly 250 320 350 380 '[255,0,0,1]' 1 screen),
  $(poly 400 500 500 600 '[0,0,0,0.5]' 0.5 normal), $(poly 400 650 500 700 '[0,0,0,1]' 0 normal),
  {kind:\"rect\", x:100, y:100, w:100, h:50, radius:0, stroke:[0,0,0,1], strokeWidth:4}]"
export_pdf "$(scene "$wide | .height = 1600 | .items = $items")" "$(paper a4 portrait 0)" "$QV_T/px.pdf" >/dev/null
p1=$(page_png "$QV_T/px.pdf" 1); cp "$p1" "$QV_T/p1.png"; p1="$QV_T/p1.png"
p2=$(page_png "$QV_T/px.pdf" 2)
while IFS='|' read -r name file x y want; do
  expect_eq "pixel: $name" "$(at "${!file}" "$x" "$y")" "$want"
done <<'PIXELS'
crossing item above the cut|p1|150|835|255 0 0
crossing item below the cut|p2|150|50|255 0 0
crossing item ends|p2|150|65|255 255 255
multiply over blue|p1|100|350|0 0 0
screen over blue|p1|300|350|255 0 255
opacity 0.5 x alpha 0.5|p1|450|550|191 191 191
opacity 0|p1|450|675|255 255 255
stroke inside the left edge|p1|101|125|0 0 0
stroke not outside the left edge|p1|99|125|255 255 255
stroke inset by its width|p1|105|125|255 255 255
PIXELS
# Nothing beyond the scene's right edge: with 20 mm margins the scene ends
# at 538.59 points.
items="[$(rect 500 100 200 100 '[255,0,0,1]')]"
export_pdf "$(scene "$wide | .height = 500 | .items = $items")" "$(paper a4 portrait 20)" "$QV_T/edge.pdf" >/dev/null
edge=$(page_png "$QV_T/edge.pdf" 1)
expect_eq "inside the right edge" "$(at "$edge" 535 180)" "255 0 0"
expect_eq "beyond the right edge" "$(at "$edge" 545 180)" "255 255 255"

# Pictures: undecodable texts counted once each; w 0 neither drawn nor
# counted; one picture drawn on two pages is one image object.
picture() { printf '{kind:"image", x:100, y:%s, w:%s, h:40, png:"%s"}' "$@"; }
red=$(png_b64 4 2 255 0 0 255)
warn() {
  export_pdf "$(scene "$wide | .height = 1600 | .items = [$1]")" "$(paper a4 portrait 0)" "$QV_T/pic.pdf" | jq -c .ok.warnings
}
expect_eq "two undecodable" "$(warn "$(picture 10 50 AAAA), $(picture 100 50 AAAA), $(picture 200 50 QUJD)")" \
  '["2 images could not be decoded and were left out."]'
expect_eq "one undecodable" "$(warn "$(picture 10 50 AAAA)")" '["One image could not be decoded and was left out."]'
expect_eq "w 0 not counted" "$(warn "$(picture 10 0 AAAA), $(picture 100 50 "$red")")" '[]'
warn "$(picture 820 50 "$red")" >/dev/null
# Page, type, size and object of every image: the same object on both pages.
expect_eq "one picture on two pages" \
  "$(pdfimages -list "$QV_T/pic.pdf" | tail -n +3 | awk '{print $1, $3, $4, $5; ids[$11] = 1} END {print length(ids)}' | tr '\n' ' ')" \
  "1 image 4 2 2 image 4 2 1 "

# Every word where it was placed, to a hundredth of a point, also at the
# end of a long line in a face of 2,048 units to the em (a reader moves
# along a line by the face's listed widths, not by where the glyphs were
# put), in both families.
for family in sans mono; do
  words=$(jq -c -n --arg f "$family" '[range(0; 24) | {kind: "text", x: (10 + 24.37 * .), y: 100,
    text: "wide ", font: $f, weight: 400, italic: false, size: 9, color: [0, 0, 0, 1], underline: false,
    strike: false}]')
  export_pdf "$(scene "$wide | .items = $words")" "$(paper a4 portrait 0)" "$QV_T/line.pdf" >/dev/null
  starts=$(pdftotext -bbox "$QV_T/line.pdf" - | sed -n 's/.*<word xMin="\([0-9.]*\)".*/\1/p' | tr '\n' ' ')
  expect_eq "$family: 24 words" "$(wc -w <<<"$starts")" 24
  expect_eq "$family: each word at its x" "$(awk -v s="$starts" 'BEGIN { n = split(s, x, " ")
    for (i = 1; i <= n; i++) { d = x[i] - (10 + 24.37 * (i - 1)) * 595.276 / 595.28; if (d > 0.01 || d < -0.01) print i, d } }')" ""
done
end_session

start_session LANG=fr_FR.UTF-8
while IFS='|' read -r filter options want; do
  expect_eq "French: $want" "$(refusal "$(scene "$filter")" "$options" | jq -r .message)" "$want"
done <<'REFUSALS'
.width = 0|{"size":"a4","orientation":"portrait","marginMm":10}|la page n’a aucune largeur à exporter
.|{"size":"a5","orientation":"portrait","marginMm":75}|les marges ne laissent aucune zone imprimable sur ce format de papier
.height = 1e39|{"size":"a4","orientation":"portrait","marginMm":10}|l’export dépasserait 10000 pages
REFUSALS
end_session
finish
