#!/usr/bin/env bash
# render_annotated_pdf through the harness: overlays burnt into the stored
# PDFs of the fixtures, read back with qpdf --json and pdftoppm, and every
# refusal; the stored file is never written.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
source "$QV_SOURCE_DIR/tests/commands/pdf/pdf_fixture.sh"
probe="$QV_BUILD_DIR/qv-pngprobe"

# Pages the import refuses, and stored paths of every kind, as rows.
cp "$F/annot_encrypted.pdf" "$V1/encrypted.pdf"
cp "$F/random.bin" "$V1/random.pdf"
cp "$F/truncated.pdf" "$V1/truncated.pdf"
row() { q "INSERT INTO pages (id, workspace_id, title, page_type, file_path, created_at, updated_at) VALUES ('$1', 'w1', '$1', 'pdf', $2, 0, 0)"; }
row encrypted "'encrypted.pdf'"
row random "'random.pdf'"
row truncated "'truncated.pdf'"
row missing "'gone.pdf'"
row nofile NULL
row parent "'../x.pdf'"
row absolute "'/etc/x.pdf'"

session_open
declare -A page_of
for name in cairo3 annot_boxes annot_contents annot_inherit owner; do
  page_of[$name]=$(jq -r .ok.pageId <<<"$(send "{\"id\":1,\"cmd\":\"import_pdf\",\"args\":{\"workspaceId\":\"w1\",\"sourcePath\":\"$F/$name.pdf\"}}")")
done
stored() { echo "$V1/$(q "SELECT file_path FROM pages WHERE id = '$1'")"; }

n=10
# annotate PAGE_ID PAGES FILE: prints the answer; the PDF lands in FILE.
annotate() {
  local a
  n=$((n + 1))
  a=$(send "{\"id\":$n,\"cmd\":\"render_annotated_pdf\",\"args\":{\"pageId\":\"$1\",\"pages\":$2}}")
  if [ -n "${3:-}" ]; then
    n=$((n + 1))
    send "{\"id\":$n,\"cmd\":\"read_export\",\"args\":{\"token\":\"$(jq -r .ok.token <<<"$a")\"}}" | jq -r .raw_b64 | base64 -d >"$3"
    # The fixture of odd contents holds a page that qpdf warns about.
    [ "${4:-}" = odd ] || qpdf --check "$3" >/dev/null 2>&1 || fail "qpdf --check refuses $3"
  fi
  printf '%s\n' "$a"
}
# The objects of a file as qpdf JSON, stream data inline.
objects() { qpdf --json=2 --json-key=qpdf --json-key=pages --json-stream-data=inline --decode-level=generalized "$1" 2>/dev/null; }
# contents FILE INDEX: the page's Contents entry.
contents() { objects "$1" | jq -c --argjson i "$2" '.qpdf[1]["obj:" + .pages[$i].object].value["/Contents"]'; }
# last_stream FILE INDEX: the text of the page's last content stream.
last_stream() {
  objects "$1" | jq -j --argjson i "$2" '.qpdf[1] as $o | $o["obj:" + .pages[$i].object].value["/Contents"] | .[-1]
    | $o["obj:" + .].stream.data | @base64d'
}
# resources FILE INDEX: the page's Resources, references followed once.
resources() {
  objects "$1" | jq -c --argjson i "$2" '.qpdf[1] as $o | $o["obj:" + .pages[$i].object].value["/Resources"]
    | if type == "string" then $o["obj:" + .].value else . end'
}
overlay() { printf '{"pageIndex":%s,"width":%s,"height":%s,"paths":[],"items":[%s]}' "$@"; }
red='{"kind":"rect","x":0,"y":0,"w":10,"h":10,"radius":0,"fill":[255,0,0,1],"strokeWidth":0}'
clear='{"kind":"rect","x":0,"y":0,"w":10,"h":10,"radius":0,"fill":[255,0,0,0],"strokeWidth":0}'

# No overlays: the document's page count; the stored file is left as it was.
before=$(sha256sum <"$(stored "${page_of[cairo3]}")")
a=$(annotate "${page_of[cairo3]}" '[]' "$QV_T/none.pdf")
expect_eq "no overlays" "$(jq -c '.ok | [.extension, .pageCount, .warnings, .attachmentCount]' <<<"$a")" '["pdf",3,[],0]'
expect_eq "stored file untouched" "$(sha256sum <"$(stored "${page_of[cairo3]}")")" "$before"
cmp -s "$(stored "${page_of[cairo3]}")" "$F/cairo3.pdf" || fail "the stored file changed"

# An empty overlay leaves its page alone; transparent items still wrap it.
boxes=${page_of[annot_boxes]}
annotate "$boxes" "[$(overlay 0 595 842)]" "$QV_T/empty.pdf" >/dev/null
expect_eq "empty overlay: contents" "$(contents "$QV_T/empty.pdf" 0 | jq -r type)" string
expect_eq "empty overlay: resources" "$(resources "$QV_T/empty.pdf" 0 | jq -c 'has("/ExtGState")')" false
annotate "$boxes" "[$(overlay 0 595 842 "$clear")]" "$QV_T/clear.pdf" >/dev/null
expect_eq "transparent items" "$(last_stream "$QV_T/clear.pdf" 0 | od -An -c | tr -s ' ')" \
  "$(printf 'Q\nq\n1 0 0 -1 0 842 cm\nQ\n' | od -An -c | tr -s ' ')"
# The opening and overlay streams are written with no filter, each Length
# that of its text.
new_streams() {
  qpdf --json=2 --json-key=qpdf --json-key=pages "$1" 2>/dev/null | jq -c --argjson i "$2" '.qpdf[1] as $o
    | $o["obj:" + .pages[$i].object].value["/Contents"] | [.[0], .[-1]] | map($o["obj:" + .].stream.dict)'
}
expect_eq "plain new streams" "$(new_streams "$QV_T/clear.pdf" 0)" '[{"/Length":2},{"/Length":24}]'

# The matrix of each rotation and box; a red square at the scene's origin
# shows in the displayed top-left corner.
while IFS='|' read -r index width height matrix corner; do
  annotate "$boxes" "[$(overlay "$index" "$width" "$height" "$red")]" "$QV_T/rot.pdf" >/dev/null
  expect_eq "matrix of page $((index + 1))" "$(last_stream "$QV_T/rot.pdf" "$index" | sed -n 3p)" "$matrix cm"
  if [ "$corner" = yes ]; then
    # The viewer shows the crop box.
    pdftoppm -cropbox -r 72 -png -f $((index + 1)) -l $((index + 1)) -singlefile "$QV_T/rot.pdf" "$QV_T/rot"
    expect_eq "red corner of page $((index + 1))" "$("$probe" at "$QV_T/rot.png" 3 3 | cut -d' ' -f1-3)" "255 0 0"
  fi
done <<'MATRICES'
0|595|842|1 0 0 -1 0 842|yes
1|842|595|0 1 1 0 0 0|yes
2|595|842|-1 0 0 1 595 0|yes
3|842|595|0 -1 -1 0 595 842|yes
4|842|595|0 -1 -1 0 595 842|no
5|842|595|0 1 1 0 0 0|no
6|595|842|1 0 0 -1 0 842|no
7|595|842|1 0 0 -1 0 842|no
8|200|400|1 0 0 -1 100 600|yes
9|595|842|1 0 0 -1 0 842|no
10|595|842|1 0 0 -1 0 842|no
MATRICES

# Contents of every shape, and resources.
contents_page=${page_of[annot_contents]}
while IFS='|' read -r index want; do
  annotate "$contents_page" "[$(overlay "$index" 595 842 "$red")]" "$QV_T/c.pdf" odd >/dev/null
  expect_eq "contents of page $((index + 1))" "$(contents "$QV_T/c.pdf" "$index" | jq -r 'if type == "array" then length else . end')" "$want"
done <<'CONTENTS'
0|2
1|3
2|4
3|4
6|3
CONTENTS
annotate "$contents_page" "[$(overlay 7 595 842 "$red")]" "$QV_T/ink.pdf" odd >/dev/null
expect_eq "existing QuorvaneInk0" "$(resources "$QV_T/ink.pdf" 7 | jq -c '.["/ExtGState"] | keys')" '["/QuorvaneInk0","/QuorvaneInk1"]'
annotate "${page_of[annot_inherit]}" "[$(overlay 0 595 842 "$red")]" "$QV_T/inherit.pdf" >/dev/null
expect_eq "own resources" "$(resources "$QV_T/inherit.pdf" 0 | jq -c '[(.["/ExtGState"]["/QuorvaneInk0"] | keys), has("/Font")]')" \
  '[["/BM","/CA","/Type","/ca"],true]'
expect_eq "parent's resources" "$(objects "$QV_T/inherit.pdf" | jq -c '.qpdf[1] as $o | $o[.pages[0].object | "obj:" + .].value["/Parent"]
  | $o["obj:" + .].value["/Resources"] | has("/ExtGState")')" false

# A handout protected without a user password keeps its encryption, its
# text and gets the box and the ink where they were placed.
box='{"kind":"rect","x":100,"y":80,"w":120,"h":40,"radius":0,"fill":[255,230,0,1],"strokeWidth":0}'
note='{"kind":"text","x":106,"y":106,"text":"Boxed note","font":"sans","weight":400,"italic":false,"size":14,"color":[0,0,0,1],"underline":false,"strike":false}'
ink='{"kind":"path","points":[300,500,420,500,420,512,300,512],"fill":[0,0,255,1],"opacity":1,"blend":"normal","smooth":false,"ink":true}'
a=$(annotate "${page_of[owner]}" "[{\"pageIndex\":0,\"width\":595.276,\"height\":841.89,\"paths\":[$ink],\"items\":[$box,$note]}]" "$QV_T/owner.pdf")
expect_eq "protected: answer" "$(jq -c '.ok | [.pageCount, .warnings]' <<<"$a")" '[10,[]]'
# Whole outputs are read first: under pipefail a grep -q that stops early
# would let the writer die of SIGPIPE and fail the check.
encryption=$(qpdf --show-encryption "$QV_T/owner.pdf")
grep -qx 'R = 6' <<<"$encryption" || fail "protected: the encryption was lost"
first_page=$(pdftotext -f 1 -l 1 "$QV_T/owner.pdf" -)
grep -q "page 1" <<<"$first_page" || fail "protected: the original text is gone"
pdftoppm -r 72 -png -f 1 -l 1 -singlefile "$QV_T/owner.pdf" "$QV_T/owner"
expect_eq "protected: box and ink" "$("$probe" at "$QV_T/owner.png" 215 84 360 506 | cut -d' ' -f1-3 | tr '\n' ' ')" \
  "255 230 0 0 0 255 "

# Refusals: nothing is cached.
while IFS='|' read -r page pages want; do
  expect_eq "refusal: $want" "$(annotate "${page_of[$page]:-$page}" "$pages" | jq -c .err)" "$want"
done <<REFUSALS
annot_contents|[$(overlay 4 595 842 "$red")]|{"code":"invalid","message":"the page content is not a stream reference"}
annot_contents|[$(overlay 5 595 842 "$red")]|{"code":"invalid","message":"the page resources are not a dictionary"}
cairo3|[$(overlay 3 595 842 "$red")]|{"code":"invalid","message":"page 4 does not exist in this document"}
cairo3|[$(overlay 0 0 842 "$red")]|{"code":"invalid","message":"page 1 has an invalid ink layer size"}
encrypted|[]|{"code":"invalid","message":"encrypted PDF documents cannot be annotated"}
nofile|[]|{"code":"invalid","message":"page has no backing file"}
parent|[]|{"code":"invalid","message":"page path escapes the vault"}
absolute|[]|{"code":"invalid","message":"page path escapes the vault"}
REFUSALS
for page in random truncated; do
  expect_eq "unreadable: $page" "$(annotate $page '[]' | jq -c '.err | [.code, (.message | startswith("the PDF cannot be read: "))]')" '["invalid",true]' 
done
expect_eq "missing file" "$(annotate missing '[]' | jq -r .err.code)" io
expect_eq "unknown page" "$(annotate nosuchpage '[]' | jq -r .err.code)" database
session_close

session_open LANG=fr_FR.UTF-8
expect_eq "French: encrypted" "$(annotate encrypted '[]' | jq -r .err.message)" \
  "les documents PDF chiffrés ne peuvent pas être annotés"
expect_eq "French: unreadable" "$(annotate random '[]' | jq -r '.err.message | startswith("le PDF ne peut pas être lu\u00a0: ")')" true
session_close
finish
