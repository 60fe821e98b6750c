#!/usr/bin/env bash
# Text in every script, through every drawn export: what the built-in faces
# lack is drawn with the system's faces (embedded in the paged PDF with its
# text, outlines elsewhere); a character no face has gives the warning.
source "$QV_SOURCE_DIR/tests/commands/export/export_lib.sh"
source "$QV_SOURCE_DIR/tests/commands/pdf/pdf_fixture.sh"
pixels="/usr/bin/python3 $QV_SOURCE_DIR/tests/commands/export/pixels.py"

# script|text; one item each, 44 px apart, on a scene the size of an A4
# page in points, so that every format draws it at the same pixels.
scripts=$(cat <<'SCRIPTS'
Latin|Photosynthesis
Greek|Φωτοσύνθεση
Cyrillic|Фотосинтез
Han|光合作用
Kana|ひらがなカタカナ
Hangul|광합성
Arabic|التمثيل الضوئي
Hebrew|פוטוסינתזה
Devanagari|प्रकाशसंश्लेषण
Thai|การสังเคราะห์แสง
Math|∮ ∇ ℏ ∑
SCRIPTS
)
items=$(while IFS='|' read -r name text; do printf '%s\n' "$text"; done <<<"$scripts" | jq -R -s -c '
  split("\n") | map(select(length > 0)) | to_entries | map({kind: "text", x: 40, y: (140 + 44 * .key), text: .value,
    font: "sans", weight: 400, italic: false, size: 24, color: [0, 0, 0, 1], underline: false, strike: false})')
count=$(jq length <<<"$items")
scene() { jq -c -n --argjson items "$1" '{title: "Scripts", width: 595.276, height: 841.89,
  background: [255, 255, 255, 1], items: $items, breaks: [], blocks: []}'; }
# Each item's box: the first 80 px of its line, from its ascent to its baseline.
boxes=$(jq -r '.[] | "\(.x) \(.y - 22) \(.x + 80) \(.y + 4)"' <<<"$items" | tr '\n' ' ')
inked() {  # PNG: every box holds ink
  local counts
  counts=$($pixels ink "$1" $boxes)
  for c in $counts; do [ "$c" -gt 20 ] || return 1; done
}
# Each whole line (200 px, ascent to below the baseline), to tell the
# glyphs drawn apart: the same text drawn by two renderers differs by under
# 5 a channel here, two different texts by over 20.
lines=$(jq -r '.[] | "\(.x) \(.y - 22) \(.x + 200) \(.y + 6)"' <<<"$items" | tr '\n' ' ')
alike() {  # PNG, PNG: every line shows the same glyphs in both
  local means
  means=$($pixels distance "$1" "$2" $lines)
  for m in $means; do awk -v m="$m" 'BEGIN { exit !(m < 10) }' || return 1; done
}

start_session
a=$(call render_export_pdf "{\"scene\":$(scene "$items"),\"paper\":{\"size\":\"a4\",\"orientation\":\"portrait\",\"marginMm\":0}}")
expect_eq "pdf warnings" "$(jq -c .ok.warnings <<<"$a")" '[]'
fetch "$(token_of "$a")" "$QV_T/scripts.pdf"
qpdf --check "$QV_T/scripts.pdf" >/dev/null 2>&1 || fail "qpdf --check refuses the paged PDF"
# Each text comes back as written; right-to-left words are read in their
# own order, whatever the line's layout.
pdftotext -layout "$QV_T/scripts.pdf" "$QV_T/scripts.txt"
while IFS='|' read -r name text; do
  words=$(tr ' ' '\n' <<<"$text")
  while IFS= read -r word; do
    grep -qF -- "$word" "$QV_T/scripts.txt" || fail "pdftotext: no $name ($word)"
  done <<<"$words"
done <<<"$scripts"
rows=$(pdffonts "$QV_T/scripts.pdf" | tail -n +3)
others=$(awk '{print $1}' <<<"$rows" | sed 's/^[A-Z]*+//' | grep -v -e '^Inter-' -e '^JetBrainsMono-' | sort -u)
[ "$(wc -l <<<"$others")" -ge 3 ] || fail "pdffonts lists too few system faces: $others"
expect_eq "every face embedded, subset, with its text" "$(awk '{print $(NF-4), $(NF-3), $(NF-2)}' <<<"$rows" | sort -u)" "yes yes yes"
pdftoppm -r 72 -png -singlefile "$QV_T/scripts.pdf" "$QV_T/paged"
inked "$QV_T/paged.png" || fail "the paged PDF leaves a script undrawn: $($pixels ink "$QV_T/paged.png" $boxes)"

a=$(call render_export_image "{\"scene\":$(scene "$items"),\"format\":\"png\",\"scale\":1,\"quality\":90}")
expect_eq "png warnings" "$(jq -c .ok.warnings <<<"$a")" '[]'
fetch "$(token_of "$a")" "$QV_T/scripts.png"
inked "$QV_T/scripts.png" || fail "the PNG leaves a script undrawn: $($pixels ink "$QV_T/scripts.png" $boxes)"
alike "$QV_T/paged.png" "$QV_T/scripts.png" ||
  fail "the paged PDF and the PNG draw other glyphs: $($pixels distance "$QV_T/paged.png" "$QV_T/scripts.png" $lines)"

a=$(call render_export_svg "{\"scene\":$(scene "$items")}")
expect_eq "svg warnings" "$(jq -c .ok.warnings <<<"$a")" '[]'
fetch "$(token_of "$a")" "$QV_T/scripts.svg"
expect_eq "one glyph path a text" "$(grep -c '^<path d="M' "$QV_T/scripts.svg")" "$count"
rsvg-convert "$QV_T/scripts.svg" -o "$QV_T/svg.png"
inked "$QV_T/svg.png" || fail "the SVG leaves a script undrawn: $($pixels ink "$QV_T/svg.png" $boxes)"
alike "$QV_T/svg.png" "$QV_T/scripts.png" ||
  fail "the SVG and the PNG draw other glyphs: $($pixels distance "$QV_T/svg.png" "$QV_T/scripts.png" $lines)"

# Outlines over a stored page (its own text lies above the first item).
page=$(jq -r .ok.pageId <<<"$(call import_pdf "{\"workspaceId\":\"w1\",\"sourcePath\":\"$F/cairo3.pdf\"}")")
overlay() { printf '[{"pageIndex":0,"width":595.276,"height":841.89,"paths":[],"items":%s}]' "$1"; }
a=$(call render_annotated_pdf "{\"pageId\":\"$page\",\"pages\":$(overlay "$items")}")
expect_eq "annotated warnings" "$(jq -c .ok.warnings <<<"$a")" '[]'
fetch "$(token_of "$a")" "$QV_T/annotated.pdf"
qpdf --check "$QV_T/annotated.pdf" >/dev/null 2>&1 || fail "qpdf --check refuses the annotated PDF"
pdftoppm -r 72 -png -f 1 -l 1 -singlefile "$QV_T/annotated.pdf" "$QV_T/annotated"
inked "$QV_T/annotated.png" || fail "the annotated PDF leaves a script undrawn: $($pixels ink "$QV_T/annotated.png" $boxes)"
alike "$QV_T/annotated.png" "$QV_T/scripts.png" ||
  fail "the annotated PDF and the PNG draw other glyphs:" \
    "$($pixels distance "$QV_T/annotated.png" "$QV_T/scripts.png" $lines)"

# A character for private use that no face has: drawn without it, and said,
# once per export, in the language of the interface.
odd=$(jq -c '[.[0] | .text = "ab\udb80\udc01\udb80\udc02"]' <<<"$items")
want='["2 characters could not be drawn: no font on this computer has them."]'
a=$(call render_export_pdf "{\"scene\":$(scene "$odd"),\"paper\":{\"size\":\"a4\",\"orientation\":\"portrait\",\"marginMm\":0}}")
expect_eq "pdf: missing" "$(jq -c .ok.warnings <<<"$a")" "$want"
fetch "$(token_of "$a")" "$QV_T/odd.pdf"
qpdf --check "$QV_T/odd.pdf" >/dev/null 2>&1 || fail "qpdf --check refuses the PDF with a missing character"
expect_eq "svg: missing" "$(call render_export_svg "{\"scene\":$(scene "$odd")}" | jq -c .ok.warnings)" "$want"
expect_eq "png: missing" "$(call render_export_image "{\"scene\":$(scene "$odd"),\"format\":\"png\",\"scale\":1,\"quality\":90}" | jq -c .ok.warnings)" "$want"
one=$(jq -c '.[0].text = "x\udb80\udc01"' <<<"$odd")
a=$(call render_annotated_pdf "{\"pageId\":\"$page\",\"pages\":$(overlay "$one")}")
expect_eq "annotated: missing" "$(jq -c .ok.warnings <<<"$a")" \
  '["One character could not be drawn: no font on this computer has it."]'
fetch "$(token_of "$a")" "$QV_T/odd-annotated.pdf"
qpdf --check "$QV_T/odd-annotated.pdf" >/dev/null 2>&1 || fail "qpdf --check refuses the annotated PDF with a missing character"
end_session

start_session LANG=fr_FR.UTF-8
expect_eq "French" "$(call render_export_svg "{\"scene\":$(scene "$odd")}" | jq -r '.ok.warnings[0]')" \
  $'2 caractères n’ont pas pu être dessinés\u00a0: aucune police de cet ordinateur ne les contient.'
end_session
finish
