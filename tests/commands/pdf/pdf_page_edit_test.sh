#!/usr/bin/env bash
# Moving, inserting and deleting pages of a stored PDF: the file, the rows
# that name a page by index, the version and the event of each edit, and
# what a refused edit leaves.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
source "$QV_SOURCE_DIR/tests/commands/pdf/pdf_fixture.sh"

q "INSERT INTO study_assignments (id, workspace_id, title, created_at, updated_at) VALUES ('as1', 'w1', 'Read', 0, 0)"
session_open
n=0
req() { n=$((n + 1)); send "{\"id\":$n,\"cmd\":\"$1\",\"args\":$2}"; }
events() { grep -c 'quorvane://study-changed' "$QV_SESSION_OUT"; }
hash_of() { q "SELECT content_hash FROM assets WHERE page_id = '$1'"; }
file_of() { echo "$V1/$(q "SELECT file_path FROM pages WHERE id = '$1'")"; }
order() { # FILE: the chapter word of every page
  local count p
  count=$(pdfinfo "$1" | awk '/^Pages:/ {print $2}')
  for ((p = 1; p <= count; p++)); do
    pdftotext -f $p -l $p "$1" - | awk '/Chapter/ {print $2; exit} END {}' | grep . || echo blank
  done | paste -sd' '
}
# fixture C: a 5-page page whose every page carries an annotation, an ink
# layer with a stroke, an inserted-page row and a task link; ids carry C.
fixture() {
  local c=$1 page asset i
  page=$(jq -r .ok.pageId <<<"$(req import_pdf "{\"workspaceId\":\"w1\",\"sourcePath\":\"$F/writer5.pdf\"}")")
  asset=$(q "SELECT id FROM assets WHERE page_id = '$page'")
  for i in 0 1 2 3 4; do
    q "INSERT INTO pdf_annotations (id, page_id, asset_id, pdf_page_index, annotation_type, rect_x, rect_y, rect_width, rect_height, created_at, updated_at)
         VALUES ('$c-a$i', '$page', '$asset', $i, 'note', 0, 0, 1, 1, 1, 1);
       INSERT INTO ink_layers (id, page_id, pdf_page_index, created_at, updated_at) VALUES ('$c-l$i', '$page', $i, 1, 1);
       INSERT INTO ink_strokes (id, layer_id, points, point_count, created_at) VALUES ('$c-s$i', '$c-l$i', X'0000803F0000004000', 0, 1);
       INSERT INTO pdf_inserted_pages (id, asset_id, after_page_index, width, height, sort_order, created_at)
         VALUES ('$c-i$i', '$asset', $((i - 1)), 10, 20, $i, 1);
       INSERT INTO task_document_links (id, assignment_id, workspace_id, page_id, pdf_page_index, rect_x, rect_y, rect_width, rect_height, created_at)
         VALUES ('$c-k$i', 'as1', 'w1', '$page', $i, 0.1, 0.1, 0.2, 0.2, 1)"
  done
  echo "$page"
}
# rows PAGE: (table, id, index) of every row that names a page of it.
rows() {
  q "SELECT 'a', id, pdf_page_index FROM pdf_annotations WHERE page_id = '$1'
     UNION ALL SELECT 'l', id, pdf_page_index FROM ink_layers WHERE page_id = '$1'
     UNION ALL SELECT 's', s.id, l.pdf_page_index FROM ink_strokes s JOIN ink_layers l ON l.id = s.layer_id WHERE l.page_id = '$1'
     UNION ALL SELECT 'i', i.id, i.after_page_index + 1 FROM pdf_inserted_pages i JOIN assets a ON a.id = i.asset_id WHERE a.page_id = '$1'
     UNION ALL SELECT 'k', id, IFNULL(pdf_page_index, 'null') || IFNULL(rect_x, '') FROM task_document_links WHERE page_id = '$1'
     ORDER BY 1, 2" | paste -sd' '
}
# expected C MAP...: the rows when original page i is now at MAP[i] ("-"
# for removed; a removed page's link stays with no index).
expected() {
  local c=$1 i t m
  shift
  local map=("$@")
  for t in a i k l s; do
    for i in 0 1 2 3 4; do
      m=${map[$i]}
      if [ "$m" = - ]; then
        [ $t = k ] && echo "k|$c-k$i|null"
      elif [ $t = k ]; then
        echo "k|$c-k$i|${m}0.1"
      else
        echo "$t|$c-$t$i|$m"
      fi
    done
  done | paste -sd' '
}
# edited NAME PAGE ANSWER WANT_ORDER: the checks every successful rewrite passes.
edited() {
  local name=$1 page=$2 out=$3 file
  file=$(file_of "$page")
  expect_eq "$name: order" "$(order "$file")" "$4"
  expect_eq "$name: hash" "$(jq -r '.ok.documentHash // .ok.document.documentHash' <<<"$out")" "$(sha256sum "$file" | cut -d' ' -f1)"
  expect_eq "$name: named by its hash" "$(basename "$file")" "$(sha256sum "$file" | cut -d' ' -f1).pdf"
  qpdf --check "$file" >/dev/null 2>&1 || fail "$name: qpdf --check"
  expect_eq "$name: revision, versions" "$(q "SELECT revision FROM pages WHERE id = '$page'")|$(q "SELECT count(*) FROM pdf_versions WHERE page_id = '$page'")" "2|1"
}
# edit NAME CMD ARGS: runs one edit and checks it emitted exactly one event.
edit() {
  local before out
  before=$(events)
  out=$(req "$2" "$3")
  expect_eq "$1: one event" "$(($(events) - before))" 1
  jq -e .ok >/dev/null <<<"$out" || fail "$1: $(err "$out")"
  printf '%s' "$out"
}

# Moves.
c=0
while IFS='|' read -r from to want map; do
  c=$((c + 1))
  page=$(fixture m$c)
  out=$(edit "move $from→$to" move_pdf_page "{\"pageId\":\"$page\",\"fromIndex\":$from,\"toIndex\":$to,\"expectedHash\":\"$(hash_of "$page")\"}")
  edited "move $from→$to" "$page" "$out" "$want"
  # shellcheck disable=SC2086
  expect_eq "move $from→$to: rows" "$(rows "$page")" "$(expected m$c $map)"
  expect_eq "move $from→$to: moved rows touched" \
    "$(q "SELECT count(*) FROM pdf_annotations WHERE page_id = '$page' AND updated_at > 1")|$(q "SELECT group_concat(revision, ',') FROM (SELECT revision FROM ink_layers WHERE page_id = '$page' ORDER BY id)")" \
    "$(awk -v f="$from" -v t="$to" 'BEGIN {lo = f < t ? f : t; hi = f < t ? t : f; print hi - lo + 1}')|$(for i in 0 1 2 3 4; do lo=$((from < to ? from : to)); hi=$((from < to ? to : from)); if [ $i -ge $lo ] && [ $i -le $hi ]; then printf 2; else printf 1; fi; [ $i -lt 4 ] && printf ,; done)"
done <<'CASES'
1|3|one three four two five|0 3 1 2 4
3|1|one four two three five|0 2 3 1 4
0|4|two three four five one|4 0 1 2 3
4|0|five one two three four|1 2 3 4 0
CASES

# The same index: nothing changes, the event still goes out.
page=$(fixture same)
hash=$(hash_of "$page")
files_before=$(ls "$V1/blobs" | wc -l)
out=$(edit "move 2→2" move_pdf_page "{\"pageId\":\"$page\",\"fromIndex\":2,\"toIndex\":2,\"expectedHash\":\"$hash\"}")
expect_eq "move 2→2: record" "$(jq -r .ok.documentHash <<<"$out")|$(q "SELECT revision FROM pages WHERE id = '$page'")|$(q "SELECT count(*) FROM pdf_versions WHERE page_id = '$page'")|$(ls "$V1/blobs" | wc -l)" "$hash|1|0|$files_before"
expect_eq "move 2→2: rows" "$(rows "$page")" "$(expected same 0 1 2 3 4)"

# Insertions: rows from p on one page later, the size of the neighbour.
c=0
while IFS='|' read -r after p want map; do
  c=$((c + 1))
  page=$(fixture n$c)
  sizes=$(jq -c .ok.pageSizes <<<"$(req get_pdf_document "{\"pageId\":\"$page\"}")")
  out=$(edit "insert after $after" insert_pdf_page "{\"pageId\":\"$page\",\"afterPageIndex\":$after,\"expectedHash\":\"$(hash_of "$page")\",\"paperStyle\":\"grid\"}")
  edited "insert after $after" "$page" "$out" "$want"
  new=$(q "SELECT id FROM pdf_inserted_pages WHERE id NOT LIKE 'n$c-%' AND asset_id = (SELECT id FROM assets WHERE page_id = '$page')")
  # shellcheck disable=SC2086
  expect_eq "insert after $after: rows" "$(rows "$page" | sed "s/ i|$new|$p//")" "$(expected n$c $map)"
  neighbour=$((p > 0 ? p - 1 : 0))
  expect_eq "insert after $after: new row" "$(q "SELECT after_page_index, paper_style, sort_order FROM pdf_inserted_pages WHERE id = '$new'")|$(jq -c ".ok.pageSizes[$p]" <<<"$out")" \
    "$((p - 1))|grid|5|$(jq -c ".[$neighbour]" <<<"$sizes")"
done <<'CASES'
-1|0|blank one two three four five|1 2 3 4 5
2|3|one two three blank four five|0 1 2 4 5
99|5|one two three four five blank|0 1 2 3 4
9223372036854775807|5|one two three four five blank|0 1 2 3 4
CASES

# Deletions: the page's rows gone, later ones one lower, its link kept.
c=0
while IFS='|' read -r index want map; do
  c=$((c + 1))
  page=$(fixture d$c)
  out=$(edit "delete $index" delete_pdf_page "{\"pageId\":\"$page\",\"pageIndex\":$index,\"expectedHash\":\"$(hash_of "$page")\"}")
  edited "delete $index" "$page" "$out" "$want"
  expect_eq "delete $index: keys" "$(jq -c '.ok | keys_unsorted' <<<"$out")" '["deletionId","document"]'
  # shellcheck disable=SC2086
  expect_eq "delete $index: rows" "$(rows "$page")" "$(expected d$c $map)"
  expect_eq "delete $index: search body" "$(q "SELECT body LIKE '%Chapter%' AND body NOT LIKE '%Writer page $((index + 1)).%' FROM search_documents WHERE entity_id = '$page'")" 1
done <<'CASES'
0|two three four five|- 0 1 2 3
2|one two four five|0 1 - 2 3
4|one two three four|0 1 2 3 -
CASES

# Extremes: an annotation at the i64 maximum survives a shift; a layer kept
# at index 5 of the 5-page file does not stop a move.
page=$(fixture x)
q "UPDATE pdf_annotations SET updated_at = 9223372036854775807 WHERE id = 'x-a3'"
q "UPDATE pdf_annotations SET updated_at = 99999999999999 WHERE id = 'x-a4'"
out=$(edit "extremes: insert" insert_pdf_page "{\"pageId\":\"$page\",\"afterPageIndex\":0,\"expectedHash\":\"$(hash_of "$page")\",\"paperStyle\":\"dotted\"}")
expect_eq "extremes: stamps" "$(q "SELECT updated_at FROM pdf_annotations WHERE id IN ('x-a3', 'x-a4') ORDER BY id" | paste -sd' ')" "9223372036854775807 100000000000000"
page=$(fixture y)
q "INSERT INTO ink_layers (id, page_id, pdf_page_index, created_at, updated_at) VALUES ('y-l5', '$page', 5, 1, 1)"
out=$(edit "extremes: move beside a kept layer" move_pdf_page "{\"pageId\":\"$page\",\"fromIndex\":1,\"toIndex\":4,\"expectedHash\":\"$(hash_of "$page")\"}")
expect_eq "extremes: layers" "$(q "SELECT id || '@' || pdf_page_index FROM ink_layers WHERE page_id = '$page' ORDER BY id" | paste -sd' ')" \
  "y-l0@0 y-l1@4 y-l2@1 y-l3@2 y-l4@3 y-l5@5"
out=$(req delete_pdf_page "{\"pageId\":\"$page\",\"pageIndex\":9223372036854775807,\"expectedHash\":\"$(hash_of "$page")\"}")
expect_eq "extremes: page i64 max" "$(msg "$out")" "page 9223372036854775807 does not exist"

# Refusals, in the order of the checks; each changes nothing and emits
# nothing.
page=$(fixture r)
one=$(jq -r .ok.pageId <<<"$(req import_pdf "{\"workspaceId\":\"w1\",\"sourcePath\":\"$F/gs2.pdf\"}")")
hash=$(hash_of "$page")
hash1=$(hash_of "$one")
req delete_pdf_page "{\"pageId\":\"$one\",\"pageIndex\":1,\"expectedHash\":\"$hash1\"}" >/dev/null
hash1=$(hash_of "$one")
q "INSERT INTO pages (id, workspace_id, title, page_type, created_at, updated_at) VALUES ('bare', 'w1', 'Bare', 'pdf', 0, 0)"
q "INSERT INTO assets (id, workspace_id, page_id, mime_type, content_hash, byte_size, created_at) VALUES ('bare-asset', 'w1', 'bare', 'application/pdf', 'h', 1, 0)"
dump() { sqlite3 "$db" ".dump pages assets pdf_annotations pdf_inserted_pages ink_layers ink_strokes task_document_links pdf_versions search_documents"; }
refused() { # NAME CMD ARGS WANT: the error message, nothing changed, no event
  local before_dump before_events out
  before_dump=$(dump)
  before_events=$(events)
  out=$(req "$2" "$3")
  expect_eq "$1" "$(msg "$out")" "$4"
  expect_eq "$1: nothing changed" "$(dump)" "$before_dump"
  expect_eq "$1: no event" "$(events)" "$before_events"
}
while IFS='|' read -r name cmd args want; do
  args=${args//@page/$page}
  args=${args//@hash/$hash}
  args=${args//@one/$one}
  args=${args//@h1/$hash1}
  refused "$name" "$cmd" "$args" "$want"
done <<'CASES'
insert: hash first|insert_pdf_page|{"pageId":"@page","afterPageIndex":-2,"expectedHash":"stale","paperStyle":"Grid"}|the PDF changed in another view; review the updated pages and try again
insert: then the style|insert_pdf_page|{"pageId":"@page","afterPageIndex":-2,"expectedHash":"@hash","paperStyle":"Grid"}|unknown paper style: Grid
insert: then -2|insert_pdf_page|{"pageId":"@page","afterPageIndex":-2,"expectedHash":"@hash","paperStyle":"lined"}|afterPageIndex must be -1 or greater
insert: then the file|insert_pdf_page|{"pageId":"bare","afterPageIndex":0,"expectedHash":"h","paperStyle":"lined"}|page has no backing file
move: hash first|move_pdf_page|{"pageId":"@page","fromIndex":-1,"toIndex":5,"expectedHash":"stale"}|the PDF changed in another view; review the updated pages and try again
move: then the file|move_pdf_page|{"pageId":"bare","fromIndex":-1,"toIndex":5,"expectedHash":"h"}|page has no backing file
move: index -1|move_pdf_page|{"pageId":"@page","fromIndex":-1,"toIndex":0,"expectedHash":"@hash"}|page move indices must refer to existing pages
move: index n|move_pdf_page|{"pageId":"@page","fromIndex":0,"toIndex":5,"expectedHash":"@hash"}|page move indices must refer to existing pages
delete: hash first|delete_pdf_page|{"pageId":"@page","pageIndex":-1,"expectedHash":"stale"}|the PDF changed in another view; review the updated pages and try again
delete: then the file|delete_pdf_page|{"pageId":"bare","pageIndex":-1,"expectedHash":"h"}|page has no backing file
delete: index -1|delete_pdf_page|{"pageId":"@page","pageIndex":-1,"expectedHash":"@hash"}|page 0 does not exist
delete: page 4 of a 1-page file|delete_pdf_page|{"pageId":"@one","pageIndex":3,"expectedHash":"@h1"}|page 4 does not exist
delete: the last page|delete_pdf_page|{"pageId":"@one","pageIndex":0,"expectedHash":"@h1"}|the last page of a document cannot be deleted
restore: expired|restore_pdf_page|{"deletionId":"nope","expectedHash":"@hash"}|this deletion can no longer be undone
CASES
fr=$(LANG=fr_FR.UTF-8 qvh <<<"{\"id\":1,\"cmd\":\"move_pdf_page\",\"args\":{\"pageId\":\"$page\",\"fromIndex\":0,\"toIndex\":9,\"expectedHash\":\"$hash\"}}" 2>/dev/null)
expect_eq "French" "$(answer "$fr" 1 | jq -r .err.message)" "les indices du déplacement doivent désigner des pages existantes"

# A folder at the edited file's name: the input/output error, no temporary
# file left, nothing changed.
"$QV_BUILD_DIR/qv-pdftool" move "$(file_of "$page")" "$QV_T/moved.pdf" 0 1 >/dev/null || fail "qv-pdftool move"
target="$V1/blobs/$(sha256sum "$QV_T/moved.pdf" | cut -d' ' -f1).pdf"
mkdir "$target"
before_dump=$(dump)
out=$(req move_pdf_page "{\"pageId\":\"$page\",\"fromIndex\":0,\"toIndex\":1,\"expectedHash\":\"$hash\"}")
expect_eq "folder in the way: io" "$(jq -r .err.code <<<"$out")" io
expect_eq "folder in the way: no temporary file" "$(find "$V1/blobs" -name '.*' | wc -l)" 0
expect_eq "folder in the way: nothing changed" "$(dump)" "$before_dump"
rmdir "$target"

# Triggers inside the transaction: the database error, no version, the new
# file complete and named by no row.
for trigger in "BEFORE UPDATE ON pages" "BEFORE INSERT ON pdf_versions"; do
  q "CREATE TRIGGER refuse $trigger BEGIN SELECT RAISE(ABORT, 'refused'); END"
  before_dump=$(dump)
  out=$(req move_pdf_page "{\"pageId\":\"$page\",\"fromIndex\":0,\"toIndex\":1,\"expectedHash\":\"$hash\"}")
  expect_eq "$trigger: database error" "$(jq -r .err.code <<<"$out")" database
  expect_eq "$trigger: nothing changed" "$(dump)" "$before_dump"
  [ -f "$target" ] && qpdf --check "$target" >/dev/null 2>&1 || fail "$trigger: the new file is complete"
  expect_eq "$trigger: named by no row" "$(q "SELECT count(*) FROM pages WHERE file_path = 'blobs/$(basename "$target")'")" 0
  q "DROP TRIGGER refuse"
done
out=$(req move_pdf_page "{\"pageId\":\"$page\",\"fromIndex\":0,\"toIndex\":1,\"expectedHash\":\"$hash\"}")
expect_eq "after the triggers: the move succeeds" "$(jq -r .ok.documentHash <<<"$out")" "$(basename "$target" .pdf)"

session_close
finish
