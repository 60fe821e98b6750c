#!/usr/bin/env bash
# The page-tree layer on files, through qv-pdftool, checked with qpdf and
# poppler's tools.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
F="$QV_BUILD_DIR/fixtures/pdf"
tool="$QV_BUILD_DIR/qv-pdftool"
T="$QV_T/out"
mkdir -p "$T"

fonts() { pdffonts "$1" | tail -n +3 | awk '{NF -= 2; print}' | sort -u; }
# written IN OUT NAME: the file checks clean and keeps the fonts of IN.
written() {
  qpdf --check "$2" >/dev/null 2>&1 || fail "$3: qpdf --check"
  expect_eq "$3: fonts" "$(fonts "$2")" "$(fonts "$1")"
}
# tree FILE: for every node, "<Count>/<leaves>" (the root first), from qpdf's JSON.
tree() {
  qpdf --json-output "$1" - | /usr/bin/python3 -c '
import json, sys
objects = json.load(sys.stdin)["qpdf"][1]
value = lambda ref: objects["obj:" + ref]["value"]
root = value(value(objects["trailer"]["value"]["/Root"])["/Pages"])
def walk(node, out):
    leaves = 0
    slot = len(out); out.append(None)
    for kid in node.get("/Kids", []):
        kid = value(kid)
        leaves += walk(kid, out) if "/Kids" in kid else 1
    out[slot] = "%s/%d" % (node.get("/Count", "-"), leaves)
    return leaves
out = []
walk(root, out)
print(" ".join(out))'
}
page_texts() { pdftotext "$1" - | tr -s '\n\f' ' '; }

# Page sizes.
while IFS='|' read -r name want; do
  expect_eq "sizes: $name" "$("$tool" sizes "$F/$name.pdf")" "$want"
done <<'CASES'
inherit|[[792.0,612.0]]
rotate|[[200.0,100.0],[200.0,100.0],[100.0,200.0],[100.0,200.0]]
boxes|[[612.0,792.0],[595.0,842.0],[595.0,842.0],[841.3900146484375,595.25],[595.0,842.0],[841.8900146484375,595.0]]
deep|[[842.0,595.0]]
subnode|[[300.0,200.0],[300.0,200.0],[200.0,300.0],[200.0,300.0]]
empty|[]
CASES

# Insertion: after -1 into the first page's sub-node, first; at the end;
# into a document without pages.
"$tool" insert "$F/subnode.pdf" "$T/first.pdf" -1 grid 300 200 || fail "insert first"
written "$F/subnode.pdf" "$T/first.pdf" "insert first"
expect_eq "insert first: counts" "$(tree "$T/first.pdf")" "5/5 3/3 2/2"
expect_eq "insert first: order" "$(page_texts "$T/first.pdf")" " page 1 page 2 page 3 page 4 "
expect_eq "insert first: size" "$("$tool" sizes "$T/first.pdf" | grep -o '^\[\[[^]]*\]')" "[[300.0,200.0]"
"$tool" insert "$F/subnode.pdf" "$T/last.pdf" 99 lined 200 300 || fail "insert last"
written "$F/subnode.pdf" "$T/last.pdf" "insert last"
expect_eq "insert last: counts" "$(tree "$T/last.pdf")" "5/5 2/2 3/3"
"$tool" insert "$F/empty.pdf" "$T/none.pdf" 0 dotted 595 842 || fail "insert into nothing"
qpdf --check "$T/none.pdf" >/dev/null 2>&1 || fail "insert into nothing: qpdf --check"
expect_eq "insert into nothing: counts" "$(tree "$T/none.pdf")" "1/1"
"$tool" insert "$F/nocount.pdf" "$T/nocount-insert.pdf" 0 blank 200 200 || fail "insert without Count"
expect_eq "insert without Count: counts" "$(tree "$T/nocount-insert.pdf")" "4/4 1/3 1/1"

# A grid page rendered: grey on a line, white between lines.
"$tool" insert "$F/empty.pdf" "$T/grid.pdf" 0 grid 48 48 || fail "grid page"
pdftoppm -r 720 -gray "$T/grid.pdf" "$T/grid"
expect_eq "grid: on a line, between lines" "$(/usr/bin/python3 -c '
import sys
data = open(sys.argv[1], "rb").read()
magic, width, height, depth, pixels = data.split(maxsplit=4)
width = int(width)
at = lambda x, y: pixels[y * width + x]
print(at(240, 100), at(240, 380), at(100, 240), at(120, 120), at(380, 380))' "$T"/grid*.pgm)" "209 209 209 255 255"

# Moves.
"$tool" move "$F/flat3.pdf" "$T/flat.pdf" 0 2 || fail "move flat"
written "$F/flat3.pdf" "$T/flat.pdf" "move flat"
expect_eq "move flat: order" "$(page_texts "$T/flat.pdf")" "page 2 page 3 page 1 "
expect_eq "move flat: counts" "$(tree "$T/flat.pdf")" "3/3"
"$tool" move "$F/subnode.pdf" "$T/across.pdf" 0 3 || fail "move across nodes"
written "$F/subnode.pdf" "$T/across.pdf" "move across nodes"
expect_eq "move across nodes: counts" "$(tree "$T/across.pdf")" "4/4 1/1 3/3"
expect_eq "move across nodes: order" "$(page_texts "$T/across.pdf")" "page 2 page 3 page 4 page 1 "
pdftoppm -r 72 -f 1 -l 1 "$F/subnode.pdf" "$T/before"
pdftoppm -r 72 -f 4 -l 4 "$T/across.pdf" "$T/after"
cmp -s "$T"/before*.ppm "$T"/after*.ppm || fail "move across nodes: the moved page renders differently"
expect_eq "move without Count" "$("$tool" move "$F/nocount.pdf" "$T/x.pdf" 0 2 2>&1)" 'missing required dictionary key "Count"'
expect_eq "move out of range" "$("$tool" move "$F/flat3.pdf" "$T/x.pdf" 3 0 2>&1)" \
  "syntax error in content stream: page move index is out of range"
expect_eq "move onto itself" "$("$tool" move "$F/flat3.pdf" "$T/same.pdf" 1 1 && page_texts "$T/same.pdf")" \
  "page 1 page 2 page 3 "

# Deletion of a page that an outline names.
"$tool" delete "$F/writer5.pdf" "$T/deleted.pdf" 1 || fail "delete"
written "$F/writer5.pdf" "$T/deleted.pdf" "delete"
expect_eq "delete: pages" "$(qpdf --show-npages "$T/deleted.pdf")" 4
expect_eq "delete: counts" "$(tree "$T/deleted.pdf")" "4/4"
expect_eq "delete past the end" "$("$tool" delete "$F/flat3.pdf" "$T/kept.pdf" 3 && qpdf --show-npages "$T/kept.pdf")" 3

# Saving: an encrypted file stays encrypted; equal edits give equal bytes.
"$tool" insert "$F/owner.pdf" "$T/owner.pdf" 0 blank 100 100 || fail "insert into an encrypted file"
written "$F/owner.pdf" "$T/owner.pdf" "encrypted"
# Read whole first: grep -q ending the pipe early would fail it under pipefail.
grep -qx 'R = 6' <<<"$(qpdf --show-encryption "$T/owner.pdf")" || fail "encrypted: the encryption was lost"
"$tool" move "$F/merged.pdf" "$T/one.pdf" 2 7 && "$tool" move "$F/merged.pdf" "$T/two.pdf" 2 7 || fail "move merged"
written "$F/merged.pdf" "$T/one.pdf" "merged"
cmp -s "$T/one.pdf" "$T/two.pdf" || fail "equal edits gave different bytes"
finish
