#!/usr/bin/env bash
# PDF import by path and by raw body, through the harness.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
source "$QV_SOURCE_DIR/tests/commands/pdf/pdf_fixture.sh"

blob_count() { find "$1/blobs" -type f 2>/dev/null | wc -l; }
import_path() { printf '{"id":%s,"cmd":"import_pdf","args":{"workspaceId":"%s","sourcePath":"%s"%s}}' "$1" "$2" "$3" "${4:-}"; }
import_body() { # ID FILE HEADERS-JSON
  printf '{"id":%s,"cmd":"import_pdf_bytes","body_b64":"%s","headers":%s}' "$1" "$(base64 -w0 "$2")" "$3"
}

# A trashed sibling still counts for the position of new pages.
q "INSERT INTO pages (id, workspace_id, title, page_type, sort_order, created_at, updated_at, deleted_at)
   VALUES ('gone', 'w1', 'Gone', 'markdown', 4, 0, 0, 1)"
# A short file already sitting under the name of cairo3 is replaced.
mkdir -p "$V1/blobs"
cairo_hash=$(sha256sum "$F/cairo3.pdf" | cut -d' ' -f1)
head -c 100 "$F/cairo3.pdf" >"$V1/blobs/$cairo_hash.pdf"

session_open
readable=(cairo3 writer5 gs2 merged objstm linear owner empty inherit subnode deep nocount rotate boxes flat3)
order=5
for name in "${readable[@]}"; do
  src="$F/$name.pdf"
  a=$(send "$(import_path 1 w1 "$src")")
  expect_eq "$name: keys" "$(jq -c '.ok | keys_unsorted' <<<"$a")" '["pageId","assetId","pageCount"]'
  pages=$(pdfinfo "$src" 2>/dev/null | awk '/^Pages:/ {print $2}')
  expect_eq "$name: page count" "$(jq .ok.pageCount <<<"$a")" "${pages:-$(qpdf --show-npages "$src")}"
  page=$(jq -r .ok.pageId <<<"$a")
  asset=$(jq -r .ok.assetId <<<"$a")
  hash=$(sha256sum "$src" | cut -d' ' -f1)
  cmp -s "$V1/blobs/$hash.pdf" "$src" || fail "$name: stored file differs from the source"
  expect_eq "$name: page row" "$(q "SELECT page_type, title, file_path, revision, sort_order, paper_style, parent_id IS NULL
                                    FROM pages WHERE id = '$page'")" "pdf|$name|blobs/$hash.pdf|1|$order|blank|1"
  expect_eq "$name: asset row" "$(q "SELECT page_id, workspace_id, content_hash, mime_type, byte_size, original_name
                                     FROM assets WHERE id = '$asset'")" \
    "$page|w1|$hash|application/pdf|$(stat -c %s "$src")|$name.pdf"
  expect_eq "$name: search row" "$(q "SELECT workspace_id, title FROM search_documents
                                      WHERE entity_type = 'pdf' AND entity_id = '$page'")" "w1|$name"
  order=$((order + 1))
done
cairo_page=$(q "SELECT id FROM pages WHERE title = 'cairo3'")
expect_eq "search body" "$(q "SELECT body FROM search_documents WHERE entity_id = '$cairo_page'" | tr '\n' ' ')" \
  "page 1  page 2  page 3  "
expect_eq "empty body" "$(q "SELECT length(body) FROM search_documents WHERE title = 'empty'")" 0
hits=$(send '{"id":2,"cmd":"search_everything","args":{"query":"page 3"}}')
expect_eq "search finds page 3" "$(jq -c "[.ok[] | select(.entityId == \"$cairo_page\") | .entityType]" <<<"$hits")" '["pdf"]'

# The same bytes again: a second page and asset sharing the file, which is
# not written again.
stamp=$(stat -c %y "$V1/blobs/$cairo_hash.pdf")
a=$(send "$(import_path 3 w1 "$F/cairo3.pdf")")
expect_eq "again: pages" "$(q "SELECT count(*) FROM pages WHERE title = 'cairo3'")" 2
expect_eq "again: assets" "$(q "SELECT count(*) FROM assets WHERE content_hash = '$cairo_hash'")" 2
expect_eq "again: file untouched" "$(stat -c %y "$V1/blobs/$cairo_hash.pdf")" "$stamp"

# Titles from x-file-name.
while IFS='|' read -r header want; do
  headers='{"x-workspace-id":"w1"}'
  [ "$header" = "(absent)" ] || headers="{\"x-workspace-id\":\"w1\",\"x-file-name\":\"$header\"}"
  a=$(send "$(import_body 4 "$F/gs2.pdf" "$headers")")
  if [[ $want == error:* ]]; then
    expect_eq "title $header" "$(msg "$a")" "${want#error:}"
  else
    page=$(jq -r .ok.pageId <<<"$a")
    expect_eq "title $header" "$(q "SELECT title FROM pages WHERE id = '$page'")" "$want"
  fi
done <<'CASES'
Lecture%203.pdf|Lecture 3
Cours%20d%E2%80%99%C3%A9t%C3%A9.pdf|Cours d’été
notes.final.pdf|notes.final
.pdf|.pdf
%20%20.pdf|Document
(absent)|Document
é.pdf|error:header x-file-name is not ASCII
%E9.pdf|error:malformed percent-encoding: %E9.pdf
%zz.pdf|error:malformed percent-encoding: %zz.pdf
CASES
expect_eq "absent name: no original name" "$(q "SELECT count(*) FROM pages JOIN assets ON assets.page_id = pages.id
  WHERE pages.title = 'Document' AND original_name IS NULL")" 1
expect_eq "spaces: original name kept" "$(q "SELECT original_name FROM pages JOIN assets ON assets.page_id = pages.id
  WHERE pages.title = 'Document' AND original_name IS NOT NULL")" "  .pdf"

# Refusals write no file and no row.
mkdir "$QV_T/folder.pdf"
mkfifo "$QV_T/pipe.pdf"
/usr/bin/python3 "$QV_SOURCE_DIR/tests/fixtures/pdf/sparse_pdf.py" "$QV_T/limit.pdf" 536870912
truncate -s 536870913 "$QV_T/over.pdf"
cp "$F/gs2.pdf" "$QV_T/new.pdf" && printf '%% a different file\n' >>"$QV_T/new.pdf"
folder=$(new_page folder Other "" w2)
rows() { q "SELECT (SELECT count(*) FROM pages) || ':' || (SELECT count(*) FROM assets) || ':' ||
              (SELECT count(*) FROM search_documents)"; }
before="$(rows):$(blob_count "$V1")"
while IFS='|' read -r name request want; do
  a=$(send "$request")
  got=$(jq -r 'if .err.code == "database" then "database" else .err.message end' <<<"$a")
  [[ $got == $want ]] || { fail "refusal $name"; echo "  got: $got" >&2; }
done <<CASES
random bytes|$(import_path 5 w1 "$F/random.bin")|not a readable PDF: *
text|$(import_path 5 w1 "$F/notes.txt")|not a readable PDF: *
truncated|$(import_path 5 w1 "$F/truncated.pdf")|not a readable PDF: *
bare header|$(import_path 5 w1 "$F/header.pdf")|not a readable PDF: *
user password|$(import_path 5 w1 "$F/user.pdf")|encrypted PDF documents cannot be annotated
no changes allowed|$(import_path 5 w1 "$F/locked.pdf")|encrypted PDF documents cannot be annotated
folder|$(import_path 5 w1 "$QV_T/folder.pdf")|“folder.pdf” is not a regular file and cannot be imported
fifo|$(import_path 5 w1 "$QV_T/pipe.pdf")|“pipe.pdf” is not a regular file and cannot be imported
device|$(import_path 5 w1 /dev/zero)|“zero” is not a regular file and cannot be imported
at the limit|$(import_path 5 w1 "$QV_T/limit.pdf")|not a readable PDF: *
over the limit|$(import_path 5 w1 "$QV_T/over.pdf")|“over.pdf” weighs more than 512 MB, the most this import accepts
json body|{"id":5,"cmd":"import_pdf_bytes","args":{}}|expected the PDF bytes as a raw body
no workspace header|$(import_body 5 "$F/gs2.pdf" '{"x-file-name":"a.pdf"}')|missing x-workspace-id header
unknown workspace|$(import_path 5 nope "$QV_T/new.pdf")|database
parent elsewhere|$(import_path 5 w1 "$QV_T/new.pdf" ",\"parentId\":\"$folder\"")|pages cannot move between workspaces
unreadable in French|$(import_path 5 w1 "$F/notes.txt")|not a readable PDF: *
CASES
expect_eq "refusals change nothing" "$(rows):$(blob_count "$V1")" "$before"
[ -e "$V2/blobs" ] && fail "refusals: a blob folder was made in the other vault"
session_close

# French texts.
out=$(printf '%s\n' '{"id":1,"cmd":"set_setting","args":{"key":"language","value":"fr"}}' | qvh 2>/dev/null)
out=$(printf '%s\n' "$(import_path 1 w1 "$QV_T/folder.pdf")" "$(import_body 2 "$F/gs2.pdf" '{}')" | qvh 2>/dev/null)
expect_eq "fr: not a regular file" "$(answer "$out" 1 | jq -r .err.message)" \
  $'«\u00a0folder.pdf\u00a0» n’est pas un fichier ordinaire et ne peut pas être importé'
expect_eq "fr: no workspace" "$(answer "$out" 2 | jq -r .err.message)" "en-tête x-workspace-id manquant"
finish
