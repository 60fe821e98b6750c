#!/usr/bin/env bash
# The document record, the file's bytes and the picker, through the harness.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
source "$QV_SOURCE_DIR/tests/commands/pdf/pdf_fixture.sh"

# pdfinfo's page sizes, turned by each page's rotation, as [w,h] pairs.
pdfinfo_sizes() {
  pdfinfo -f 1 -l 9999 "$1" | /usr/bin/python3 -c '
import re, sys
sizes, rot = {}, {}
for line in sys.stdin:
    m = re.match(r"Page\s+(\d+) size:\s+([\d.]+) x ([\d.]+)", line)
    if m: sizes[int(m[1])] = (float(m[2]), float(m[3]))
    m = re.match(r"Page\s+(\d+) rot:\s+(\d+)", line)
    if m: rot[int(m[1])] = int(m[2])
print(" ".join("%s,%s" % ((h, w) if rot.get(n, 0) in (90, 270) else (w, h)) for n, (w, h) in sorted(sizes.items())))'
}
# Each of ours must be a single-precision value, widened, and match pdfinfo's
# rounded one.
same_sizes() {
  /usr/bin/python3 -c '
import json, struct, sys
ours = json.loads(sys.argv[1])
theirs = [tuple(map(float, p.split(","))) for p in sys.argv[2].split()]
f32 = lambda x: struct.unpack("f", struct.pack("f", x))[0]
ok = len(ours) == len(theirs) and all(
    f32(o[k]) == o[k] and abs(o[k] - t[i]) < 0.006 for o, t in zip(ours, theirs) for i, k in enumerate(("width", "height")))
sys.exit(0 if ok else 1)' "$1" "$2"
}

session_open
declare -A page_of
for name in cairo3 writer5 gs2 merged objstm linear owner rotate inherit empty; do
  a=$(send "{\"id\":1,\"cmd\":\"import_pdf\",\"args\":{\"workspaceId\":\"w1\",\"sourcePath\":\"$F/$name.pdf\"}}")
  page_of[$name]=$(jq -r .ok.pageId <<<"$a")
done
for name in cairo3 writer5 gs2 merged objstm linear owner rotate inherit; do
  v=$(send "{\"id\":2,\"cmd\":\"get_pdf_document\",\"args\":{\"pageId\":\"${page_of[$name]}\"}}")
  expect_eq "$name: record keys" "$(jq -c '.ok | keys_unsorted' <<<"$v")" \
    '["assetId","pageCount","pageSizes","insertedPages","documentHash"]'
  expect_eq "$name: hash" "$(jq -r .ok.documentHash <<<"$v")" "$(sha256sum "$F/$name.pdf" | cut -d' ' -f1)"
  expect_eq "$name: count" "$(jq '.ok.pageCount == (.ok.pageSizes | length)' <<<"$v")" true
  sizes=$(jq -c .ok.pageSizes <<<"$v")
  same_sizes "$sizes" "$(pdfinfo_sizes "$F/$name.pdf")" || fail "$name: sizes $sizes differ from pdfinfo's"
  b=$(send "{\"id\":3,\"cmd\":\"read_pdf_bytes\",\"args\":{\"pageId\":\"${page_of[$name]}\"}}")
  jq -r .raw_b64 <<<"$b" | base64 -d | cmp -s - "$F/$name.pdf" || fail "$name: bytes differ"
done
v=$(send "{\"id\":4,\"cmd\":\"get_pdf_document\",\"args\":{\"pageId\":\"${page_of[empty]}\"}}")
expect_eq "empty: record" "$(jq -c '.ok | [.pageCount, .pageSizes, .insertedPages]' <<<"$v")" '[0,[],[]]'
expect_eq "whole and fractional widths" "$(grep -o '"pageSizes":\[[^]]*\]' <<<"$(send "{\"id\":5,\"cmd\":\"get_pdf_document\",\"args\":{\"pageId\":\"${page_of[cairo3]}\"}}")")" \
  '"pageSizes":[{"width":595.2755737304688,"height":841.8897705078125},{"width":792.0,"height":612.0},{"width":200.5,"height":300.25}]'

# The newest asset names the record; the stored hash is shown as stored;
# inserted pages come by sort order.
page=${page_of[gs2]}
q "INSERT INTO assets (id, workspace_id, page_id, content_hash, mime_type, byte_size, created_at)
   VALUES ('newer', 'w1', '$page', 'not-the-file', 'application/pdf', 1, 9000000000000),
          ('picture', 'w1', '$page', 'x', 'image/png', 1, 9900000000000)"
q "INSERT INTO pdf_inserted_pages (id, asset_id, after_page_index, paper_style, width, height, sort_order, created_at)
   VALUES ('second', 'newer', 0, 'grid', 100.5, 200, 1, 0), ('first', 'newer', -1, 'lined', 595, 842, 0, 0)"
v=$(send "{\"id\":6,\"cmd\":\"get_pdf_document\",\"args\":{\"pageId\":\"$page\"}}")
expect_eq "newest asset" "$(jq -c '.ok | [.assetId, .documentHash, .pageCount]' <<<"$v")" '["newer","not-the-file",2]'
expect_eq "inserted pages" "$(grep -o '"insertedPages":.*,"documentHash"' <<<"$v")" \
  '"insertedPages":[{"id":"first","afterPageIndex":-1,"paperStyle":"lined","width":595.0,"height":842.0,"sortOrder":0},{"id":"second","afterPageIndex":0,"paperStyle":"grid","width":100.5,"height":200.0,"sortOrder":1}],"documentHash"'

# Failures.
text=$(new_page markdown Notes)
hash=$(sha256sum "$F/cairo3.pdf" | cut -d' ' -f1)
q "INSERT INTO pages (id, workspace_id, title, page_type, file_path, created_at, updated_at) VALUES
   ('gone', 'w1', 'Gone', 'pdf', 'blobs/missing.pdf', 0, 0), ('etc', 'w1', 'Etc', 'pdf', '/etc/passwd', 0, 0),
   ('up', 'w1', 'Up', 'pdf', 'blobs/../../x', 0, 0), ('junk', 'w1', 'Junk', 'pdf', 'notes.txt', 0, 0)"
cp "$F/notes.txt" "$V1/notes.txt"
q "INSERT INTO assets (id, workspace_id, page_id, content_hash, mime_type, byte_size, created_at) VALUES
   ('a-gone', 'w1', 'gone', 'h', 'application/pdf', 1, 0), ('a-etc', 'w1', 'etc', 'h', 'application/pdf', 1, 0),
   ('a-up', 'w1', 'up', 'h', 'application/pdf', 1, 0), ('a-junk', 'w1', 'junk', 'h', 'application/pdf', 1, 0)"
while IFS='|' read -r name command page want; do
  a=$(send "{\"id\":7,\"cmd\":\"$command\",\"args\":{\"pageId\":\"$page\"}}")
  got=$(msg "$a")
  [[ $got == $want ]] || { fail "$name"; echo "  got: $got" >&2; }
done <<CASES
missing file, record|get_pdf_document|gone|cannot open the stored PDF: IO error: No such file or directory
missing file, bytes|read_pdf_bytes|gone|filesystem error: No such file or directory
not a PDF|get_pdf_document|junk|cannot open the stored PDF: *
text page|get_pdf_document|$text|this page carries no PDF document
unknown page, record|get_pdf_document|nope|this page carries no PDF document
unknown page, bytes|read_pdf_bytes|nope|database error: Query returned no rows
absolute path, record|get_pdf_document|etc|page path escapes the vault
absolute path, bytes|read_pdf_bytes|etc|page path escapes the vault
parent path, record|get_pdf_document|up|page path escapes the vault
parent path, bytes|read_pdf_bytes|up|page path escapes the vault
CASES

# The picker: its title, the paths in the picker's order, a cancel and an
# entry that is no local path.
send '{"id":8,"cmd":"harness_answer_dialog","args":{"paths":["/home/u/b.pdf","/home/u/a.pdf"]}}' >/dev/null
expect_eq "picker: paths" "$(ok "$(send '{"id":9,"cmd":"pick_pdf_files","args":{}}')")" '["/home/u/b.pdf","/home/u/a.pdf"]'
expect_eq "picker: dialog" "$(grep -c '^{"dialog":{"kind":"open","title":"Choose PDFs"}}$' "$QV_SESSION_OUT")" 1
send '{"id":10,"cmd":"harness_answer_dialog","args":{"paths":[]}}' >/dev/null
expect_eq "picker: cancel" "$(ok "$(send '{"id":11,"cmd":"pick_pdf_files","args":{}}')")" '[]'
send '{"id":12,"cmd":"harness_answer_dialog","args":{"paths":["sftp://host/a.pdf"]}}' >/dev/null
expect_eq "picker: not local" "$(msg "$(send '{"id":13,"cmd":"pick_pdf_files","args":{}}')")" \
  "unusable file path: not a local path: sftp://host/a.pdf"
send '{"id":14,"cmd":"set_setting","args":{"key":"language","value":"fr"}}' >/dev/null
send '{"id":15,"cmd":"harness_answer_dialog","args":{"paths":[]}}' >/dev/null
send '{"id":16,"cmd":"pick_pdf_files","args":{}}' >/dev/null
expect_eq "picker: French title" "$(grep -c '^{"dialog":{"kind":"open","title":"Choisir des PDF"}}$' "$QV_SESSION_OUT")" 1
a=$(send '{"id":17,"cmd":"get_pdf_document","args":{"pageId":"nope"}}')
expect_eq "French error" "$(msg "$a")" "cette page ne porte aucun document PDF"
session_close
finish
