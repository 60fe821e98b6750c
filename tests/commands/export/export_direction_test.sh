#!/usr/bin/env bash
# Right-to-left text through the drawn exports and Word: the words of a
# Hebrew paragraph and an Arabic heading as the interface places them
# against the right edge, each word laid out right to left with its
# punctuation on its left; the PDF's text gives them in reading order;
# Word marks the paragraphs of right-to-left blocks.
source "$QV_SOURCE_DIR/tests/commands/export/export_lib.sh"
source "$QV_SOURCE_DIR/tests/commands/page/page_fixture.sh"
pixels="/usr/bin/python3 $QV_SOURCE_DIR/tests/commands/export/pixels.py"
check="/usr/bin/python3 $QV_SOURCE_DIR/tests/commands/export/docx_check.py"

HEBREW="שלום לכולם, זהו המשפט הראשון של הפרק."
ARABIC="مقدمة في علم الأحياء"
LATIN="Photosynthesis turns light into sugar."
# word|x|baseline|size|weight, as the editor's capture gave them on a page
# 900 wide whose text column ends at 820.
words=$(cat <<'WORDS'
שלום |784.59|73|16|400
לכולם, |733.86|73|16|400
זהו |709.01|73|16|400
המשפט |651.48|73|16|400
הראשון |596.75|73|16|400
של |571.82|73|16|400
הפרק.|521.88|73|16|400
مقدمة |744.59|115.39|24|600
في |698.55|115.39|24|600
علم |647.49|115.39|24|600
الأحياء|566.97|115.39|24|600
Photosynthesis |84|155.38|16|400
turns |204.13|155.38|16|400
light |247.49|155.38|16|400
into |284.25|155.38|16|400
sugar.|316.75|155.38|16|400
WORDS
)
items=$(jq -R -s -c 'split("\n") | map(select(length > 0) | split("|")) | map({kind: "text", x: (.[1] | tonumber),
  y: (.[2] | tonumber), text: .[0], font: "sans", weight: (.[4] | tonumber), italic: false, size: (.[3] | tonumber),
  color: [0, 0, 0, 1], underline: false, strike: false})' <<<"$words")
scene=$(jq -c -n --argjson items "$items" '{title: "", width: 900, height: 200, background: [255, 255, 255, 1],
  items: $items, breaks: [], blocks: []}')

# left_mark PNG: the sentence's final period, the first thing drawn on the
# left of its last word, is a dot on the baseline with nothing above it.
left_mark() {
  local counts
  read -r -a counts <<<"$($pixels ink "$1" 521 69 526 74 521 62 525 68)"
  [ "${counts[0]}" -gt 0 ] && [ "${counts[1]}" -eq 0 ]
}
# lines_right PNG: ink at the right end of both right-to-left lines, none
# where a left-aligned line of theirs would start.
lines_right() {
  local counts
  read -r -a counts <<<"$($pixels ink "$1" 790 60 820 76 750 96 820 120 84 60 300 120)"
  [ "${counts[0]}" -gt 20 ] && [ "${counts[1]}" -gt 20 ] && [ "${counts[2]}" -eq 0 ]
}

start_session
a=$(call render_export_pdf "{\"scene\":$scene,\"paper\":{\"size\":\"a4\",\"orientation\":\"portrait\",\"marginMm\":0}}")
expect_eq "pdf warnings" "$(jq -c .ok.warnings <<<"$a")" '[]'
fetch "$(token_of "$a")" "$QV_T/direction.pdf"
qpdf --check "$QV_T/direction.pdf" >/dev/null 2>&1 || fail "qpdf --check refuses the PDF"
# The reader marks the direction of stretches with control characters of
# its own; without them each line reads as written, words and punctuation.
pdftotext "$QV_T/direction.pdf" - | perl -CSD -pe 's/[\x{200e}\x{200f}\x{202a}-\x{202e}\x{2066}-\x{2069}]//g' >"$QV_T/direction.txt"
for line in "$HEBREW" "$ARABIC" "$LATIN"; do
  found=$(tr -d ' ' <"$QV_T/direction.txt" | grep -cxF -- "$(tr -d ' ' <<<"$line")")
  expect_eq "pdftotext: $line, its punctuation in place" "$found" 1
  words_found=$(tr -d '.,' <"$QV_T/direction.txt" | grep -cxF -- "$(tr -d '.,' <<<"$line")")
  expect_eq "pdftotext: $line, word by word" "$words_found" 1
done
# One scene unit a pixel.
pdftoppm -r "$(awk 'BEGIN { print 72 * 900 / 595.276 }')" -png -singlefile "$QV_T/direction.pdf" "$QV_T/pdf"
left_mark "$QV_T/pdf.png" || fail "PDF: the period is not left of its word: $($pixels ink "$QV_T/pdf.png" 521 69 526 74 521 62 525 68)"
lines_right "$QV_T/pdf.png" || fail "PDF: the lines are not on the right"

a=$(call render_export_image "{\"scene\":$scene,\"format\":\"png\",\"scale\":1,\"quality\":90}")
expect_eq "png warnings" "$(jq -c .ok.warnings <<<"$a")" '[]'
fetch "$(token_of "$a")" "$QV_T/direction.png"
left_mark "$QV_T/direction.png" || fail "PNG: the period is not left of its word: $($pixels ink "$QV_T/direction.png" 521 69 526 74 521 62 525 68)"
lines_right "$QV_T/direction.png" || fail "PNG: the lines are not on the right"

a=$(call render_export_svg "{\"scene\":$scene}")
expect_eq "svg warnings" "$(jq -c .ok.warnings <<<"$a")" '[]'
fetch "$(token_of "$a")" "$QV_T/direction.svg"
rsvg-convert "$QV_T/direction.svg" -o "$QV_T/svg.png"
left_mark "$QV_T/svg.png" || fail "SVG: the period is not left of its word: $($pixels ink "$QV_T/svg.png" 521 69 526 74 521 62 525 68)"
lines_right "$QV_T/svg.png" || fail "SVG: the lines are not on the right"
end_session

# Word: the paragraphs of blocks whose first letter is Hebrew or Arabic are
# right to left, whatever comes before that letter; code and blocks that
# start with a Latin letter are not.
p=$(new_page markdown "Directions")
q "UPDATE pages SET heading_numbering = 'outline' WHERE id = '$p'"
blocks=$(jq -cn --arg he "$HEBREW" --arg ar "$ARABIC" --arg la "$LATIN" '[
  {blockType:"paragraph", content:$he},
  {blockType:"heading", content:$ar, attributes:({level:1}|tojson)},
  {blockType:"list_item", content:"**2024** הפריט הראשון", attributes:({ordered:true}|tojson)},
  {blockType:"todo", content:"[משימה](https://x.test/a) לעשות", attributes:({checked:false}|tojson)},
  {blockType:"quote", content:"«ציטוט»"},
  {blockType:"callout", content:"הערה חשובה"},
  {blockType:"toggle", content:"מקופל"},
  {blockType:"code", content:"// שלום"},
  {blockType:"paragraph", content:"Notes on שלום"},
  {blockType:"paragraph", content:$la},
  {blockType:"heading", content:"Latin heading", attributes:({level:2}|tojson)}
] | to_entries | map(.value + {sortOrder: .key, attributes: (.value.attributes // "{}")})')
saved=$(run "{\"id\":1,\"cmd\":\"save_content_blocks\",\"args\":{\"pageId\":\"$p\",\"blocks\":$blocks,\"expectedRevision\":1}}" |
  jq -c 'select(.id? == 1)')
[ "$(jq -r '.ok.revision // empty' <<<"$saved")" ] || fail "fixture: save: $saved"
start_session
page_scene='{"title":"","width":800,"height":600,"breaks":[],"blocks":[],"items":[]}'
a=$(call render_export_docx "{\"pageId\":\"$p\",\"scene\":$page_scene}")
fetch "$(token_of "$a")" "$QV_T/direction.docx"
expect_eq "docx: valid" "$($check valid "$QV_T/direction.docx")" ok
expect_eq "docx: right-to-left paragraphs" \
  "$($check values "$QV_T/direction.docx" | jq -c '[.body[] | [(.text | .[0:12]), (.bidi // false)]]')" \
  "$(jq -cn '[["שלום לכולם, ", true], ["I. مقدمة في ", true], ["2024 הפריט ה", true], ["☐\tמשימה לעשו", true],
    ["«ציטוט»", true], ["💡  הערה חשוב", true], ["מקופל", true], ["// שלום", false], ["Notes on שלו", false],
    ["Photosynthes", false], ["A. Latin hea", false]]')"
end_session
finish
