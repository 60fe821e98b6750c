#!/usr/bin/env bash
# Versions of PDF pages recorded by annotation changes, and their list.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
source "$QV_SOURCE_DIR/tests/commands/pdf/pdf_fixture.sh"

session_open
import() { send "{\"id\":$1,\"cmd\":\"import_pdf\",\"args\":{\"workspaceId\":\"w1\",\"sourcePath\":\"$2\"}}"; }
a=$(import 1 "$F/cairo3.pdf")
page=$(jq -r .ok.pageId <<<"$a")
asset=$(jq -r .ok.assetId <<<"$a")
hash=$(sha256sum "$F/cairo3.pdf" | cut -d' ' -f1)
other=$(jq -r .ok.pageId <<<"$(import 2 "$F/gs2.pdf")")
clock() { send "{\"id\":3,\"cmd\":\"harness_clock\",\"args\":{\"nowMs\":$1}}" >/dev/null; }
note() { # AT: creates an annotation at that time
  clock "$1"
  send "{\"id\":4,\"cmd\":\"create_pdf_annotation\",\"args\":{\"pageId\":\"$page\",\"assetId\":\"$asset\",\"pdfPageIndex\":0,\"expectedHash\":\"$hash\",\"annotationType\":\"note\",\"rectX\":0,\"rectY\":0,\"rectWidth\":1,\"rectHeight\":1,\"color\":0}}" |
    jq -e .ok >/dev/null || fail "note at $1"
}
versions() { q "SELECT count(*) FROM pdf_versions WHERE page_id = '$page'"; }

# Coalescing: a version at the first change; none 10 s later or 299,999 ms
# after it; one at 300,000 ms.
t=10000000
note $t
expect_eq "first change" "$(versions)" 1
expect_eq "first version" "$(q "SELECT title, file_path, content_hash, byte_size, page_count, created_at FROM pdf_versions WHERE page_id = '$page'")" \
  "cairo3|blobs/$hash.pdf|$hash|$(stat -c %s "$F/cairo3.pdf")|3|$t"
expect_eq "rows: the five tables" "$(q "SELECT rows FROM pdf_versions WHERE page_id = '$page'" | jq -c 'map(.table)')" \
  '["pdf_inserted_pages","pdf_annotations","ink_layers","ink_strokes","task_document_links"]'
expect_eq "rows: the state before the change" "$(q "SELECT rows FROM pdf_versions WHERE page_id = '$page'" | jq -c '.[1].rows')" "[]"
note $((t + 10000))
expect_eq "10 s later" "$(versions)" 1
note $((t + 299999))
expect_eq "299,999 ms later" "$(versions)" 1
note $((t + 300000))
expect_eq "300,000 ms later" "$(versions)" 2
expect_eq "rows: three notes before it" "$(q "SELECT rows FROM pdf_versions WHERE page_id = '$page' AND created_at = $((t + 300000))" | jq '.[1].rows | length')" 3

# The page count comes from an earlier version of the same file, also once
# the file is gone; a path outside the vault gives none.
mv "$V1/blobs/$hash.pdf" "$QV_T/kept.pdf"
note $((t + 600000))
expect_eq "count reused" "$(q "SELECT page_count FROM pdf_versions WHERE page_id = '$page' AND created_at = $((t + 600000))")" 3
mv "$QV_T/kept.pdf" "$V1/blobs/$hash.pdf"
cp "$F/gs2.pdf" "$QV_T/outside.pdf"
ln -s "$QV_T/outside.pdf" "$V1/blobs/link.pdf"
n=0
for path in blobs/link.pdf blobs/../../outside.pdf /etc/passwd; do
  n=$((n + 1))
  q "UPDATE pages SET file_path = '$path' WHERE id = '$page'"
  note $((t + 600000 + n))
  expect_eq "no count for $path" "$(q "SELECT count(*), page_count IS NULL FROM pdf_versions WHERE page_id = '$page' AND file_path = '$path'")" "1|1"
done
q "UPDATE pages SET file_path = 'blobs/$hash.pdf' WHERE id = '$page'"

# The newest 50 stay; other pages keep theirs.
q "DELETE FROM pdf_versions WHERE page_id = '$page'"
q "INSERT INTO pdf_versions (id, page_id, title, file_path, content_hash, byte_size, page_count, rows, created_at)
   SELECT 'old-' || value, '$page', 'T', 'blobs/x.pdf', 'h', 1, NULL, '[]', value FROM generate_series(1, 50)"
q "INSERT INTO pdf_versions (id, page_id, title, file_path, content_hash, byte_size, page_count, rows, created_at)
   SELECT 'keep-' || value, '$other', 'T', 'blobs/x.pdf', 'h', 1, NULL, '[]', value FROM generate_series(1, 3)"
note $((t + 900000))
expect_eq "51st: fifty kept, the oldest gone" "$(q "SELECT count(*), sum(id = 'old-1'), sum(id = 'old-2'), max(created_at)
                                                    FROM pdf_versions WHERE page_id = '$page'")" "50|0|1|$((t + 900000))"
expect_eq "51st: the other page keeps its own" "$(q "SELECT count(*) FROM pdf_versions WHERE page_id = '$other'")" 3

# The list: newest first, equal times in reverse insertion order.
q "DELETE FROM pdf_versions WHERE page_id = '$other'"
q "INSERT INTO pdf_versions (id, page_id, title, file_path, content_hash, byte_size, page_count, rows, created_at) VALUES
   ('b', '$other', 'First', 'f', 'h', 1, 2, '[]', 5), ('a', '$other', 'Second', 'f', 'h', 1, NULL, '[]', 5),
   ('c', '$other', 'Newest', 'f', 'h', 1, 2, '[]', 9), ('z', '$other', 'Oldest', 'f', 'h', 1, 2, '[]', 1)"
l=$(send "{\"id\":5,\"cmd\":\"list_pdf_versions\",\"args\":{\"pageId\":\"$other\"}}")
expect_eq "list: keys" "$(jq -c '.ok[0] | keys_unsorted' <<<"$l")" '["id","pageId","title","createdAt","pageCount"]'
expect_eq "list: order" "$(jq -c '[.ok[] | [.id, .createdAt, .pageCount]]' <<<"$l")" '[["c",9,2],["a",5,null],["b",5,2],["z",1,2]]'
expect_eq "list: unknown page" "$(ok "$(send '{"id":6,"cmd":"list_pdf_versions","args":{"pageId":"nope"}}')")" "[]"
session_close
finish
