#!/usr/bin/env bash
# Undoing a PDF page deletion and restoring a recorded version: the file and
# every dependent row come back, and a refused restore changes nothing.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
source "$QV_SOURCE_DIR/tests/commands/pdf/pdf_fixture.sh"

q "INSERT INTO study_assignments (id, workspace_id, title, created_at, updated_at) VALUES ('as1', 'w1', 'Read', 0, 0)"
session_open
n=0
req() { n=$((n + 1)); send "{\"id\":$n,\"cmd\":\"$1\",\"args\":$2}"; }
events() { grep -c 'quorvane://study-changed' "$QV_SESSION_OUT"; }
hash_of() { q "SELECT content_hash FROM assets WHERE page_id = '$1'"; }
fixture() { # C: a 5-page page with rows on every page, ids carrying C
  local c=$1 page asset i
  page=$(jq -r .ok.pageId <<<"$(req import_pdf "{\"workspaceId\":\"w1\",\"sourcePath\":\"$F/writer5.pdf\"}")")
  asset=$(q "SELECT id FROM assets WHERE page_id = '$page'")
  for i in 0 1 2 3 4; do
    q "INSERT INTO pdf_annotations (id, page_id, asset_id, pdf_page_index, annotation_type, rect_x, rect_y, rect_width, rect_height, color, content, created_at, updated_at)
         VALUES ('$c-a$i', '$page', '$asset', $i, 'note', 0, 0, 1, 1, 255, 'n$i', 1, 1);
       INSERT INTO ink_layers (id, page_id, pdf_page_index, created_at, updated_at) VALUES ('$c-l$i', '$page', $i, 1, 1);
       INSERT INTO ink_strokes (id, layer_id, points, point_count, created_at) VALUES ('$c-s$i', '$c-l$i', X'0000803F00000040$i$i', 0, 1);
       INSERT INTO pdf_inserted_pages (id, asset_id, after_page_index, width, height, sort_order, created_at)
         VALUES ('$c-i$i', '$asset', $((i - 1)), 10.5, 20, $i, 1);
       INSERT INTO task_document_links (id, assignment_id, workspace_id, page_id, pdf_page_index, rect_x, rect_y, rect_width, rect_height, created_at)
         VALUES ('$c-k$i', 'as1', 'w1', '$page', $i, 0.1, 0.1, 0.2, 0.2, 1)"
  done
  echo "$page"
}
# all PAGE: every dependent row, whole, blobs in hex.
all() {
  q "SELECT id, page_id, asset_id, pdf_page_index, annotation_type, rect_x, rect_y, rect_width, rect_height, color, content, created_at FROM pdf_annotations WHERE page_id = '$1' ORDER BY id;
     SELECT id, pdf_page_index, paper_style, width, height, created_at FROM ink_layers WHERE page_id = '$1' ORDER BY id;
     SELECT s.id, s.layer_id, hex(s.points), s.created_at FROM ink_strokes s JOIN ink_layers l ON l.id = s.layer_id WHERE l.page_id = '$1' ORDER BY s.id;
     SELECT i.* FROM pdf_inserted_pages i JOIN assets a ON a.id = i.asset_id WHERE a.page_id = '$1' ORDER BY i.id;
     SELECT * FROM task_document_links WHERE page_id = '$1' ORDER BY id"
}
file_state() { q "SELECT p.file_path, a.content_hash, a.byte_size FROM pages p JOIN assets a ON a.page_id = p.id WHERE p.id = '$1'"; }
revision() { q "SELECT revision FROM pages WHERE id = '$1'"; }
versions() { q "SELECT count(*) FROM pdf_versions WHERE page_id = '$1'"; }
dump() { sqlite3 "$db" ".dump pages assets pdf_annotations pdf_inserted_pages ink_layers ink_strokes task_document_links pdf_versions search_documents"; }
delete() { req delete_pdf_page "{\"pageId\":\"$1\",\"pageIndex\":$2,\"expectedHash\":\"$(hash_of "$1")\"}"; }
restore() { req restore_pdf_page "{\"deletionId\":\"$1\",\"expectedHash\":\"$2\"}"; }

# Delete, then restore with the returned id and hash.
page=$(fixture u)
before_rows=$(all "$page")
before_file=$(file_state "$page")
before_body=$(q "SELECT body FROM search_documents WHERE entity_id = '$page'")
out=$(delete "$page" 2)
id=$(jq -r .ok.deletionId <<<"$out")
e=$(events)
back=$(restore "$id" "$(jq -r .ok.document.documentHash <<<"$out")")
jq -e .ok >/dev/null <<<"$back" || fail "undo: $(err "$back")"
expect_eq "undo: one event" "$(($(events) - e))" 1
expect_eq "undo: the file is back" "$(file_state "$page")" "$before_file"
expect_eq "undo: the record" "$(jq -r '[.ok.documentHash, .ok.pageCount] | join(" ")' <<<"$back")" "$(hash_of "$page") 5"
expect_eq "undo: every row as it was" "$(all "$page")" "$before_rows"
expect_eq "undo: search body" "$(q "SELECT body FROM search_documents WHERE entity_id = '$page'")" "$before_body"
expect_eq "undo: revision + 2, two versions" "$(revision "$page")|$(versions "$page")" "3|2"
expect_eq "undo: later layers two revisions on" "$(q "SELECT group_concat(revision, ',') FROM (SELECT revision FROM ink_layers WHERE page_id = '$page' ORDER BY id)")" "1,1,1,3,3"
expect_eq "undo: later notes touched" "$(q "SELECT group_concat(updated_at > 1, ',') FROM (SELECT updated_at FROM pdf_annotations WHERE page_id = '$page' ORDER BY id)")" "0,0,0,1,1"
expect_eq "undo twice" "$(msg "$(restore "$id" "$(hash_of "$page")")")" "this deletion can no longer be undone"

# An inserted blank page: deleted with its row, the undo brings the row back.
ins=$(req insert_pdf_page "{\"pageId\":\"$page\",\"afterPageIndex\":0,\"expectedHash\":\"$(hash_of "$page")\",\"paperStyle\":\"lined\"}")
new=$(jq -r '.ok.insertedPages[] | select(.paperStyle == "lined") | .id' <<<"$ins")
row=$(q "SELECT * FROM pdf_inserted_pages WHERE id = '$new'")
out=$(delete "$page" 1)
expect_eq "blank page: its row gone" "$(q "SELECT count(*) FROM pdf_inserted_pages WHERE id = '$new'")" 0
restore "$(jq -r .ok.deletionId <<<"$out")" "$(jq -r .ok.document.documentHash <<<"$out")" >/dev/null
expect_eq "blank page: its row back" "$(q "SELECT * FROM pdf_inserted_pages WHERE id = '$new'")" "$row"

# Two deletions on one page: only the newer can be undone.
page=$(fixture t)
first=$(jq -r .ok.deletionId <<<"$(delete "$page" 0)")
second=$(delete "$page" 0)
expect_eq "older deletion" "$(msg "$(restore "$first" "$(hash_of "$page")")")" \
  "the document changed after the page was deleted, so the page cannot be restored"
restore "$(jq -r .ok.deletionId <<<"$second")" "$(hash_of "$page")" >/dev/null
expect_eq "older deletion, after the newer was undone" "$(msg "$(restore "$first" "$(hash_of "$page")")")" \
  "the document changed after the page was deleted, so the page cannot be restored"

# Delete, then move: the deletion's hash is stale; the current one meets the
# changed page. The entry stays listed through both.
page=$(fixture dm)
out=$(delete "$page" 1)
id=$(jq -r .ok.deletionId <<<"$out")
req move_pdf_page "{\"pageId\":\"$page\",\"fromIndex\":0,\"toIndex\":1,\"expectedHash\":\"$(hash_of "$page")\"}" >/dev/null
expect_eq "after a move: stale hash" "$(msg "$(restore "$id" "$(jq -r .ok.document.documentHash <<<"$out")")")" \
  "the PDF changed in another view; review the updated pages and try again"
expect_eq "after a move: current hash" "$(msg "$(restore "$id" "$(hash_of "$page")")")" \
  "the document changed after the page was deleted, so the page cannot be restored"

# The previous file gone: refused and unchanged; retried once it is back.
page=$(fixture pf)
previous="$V1/$(q "SELECT file_path FROM pages WHERE id = '$page'")"
out=$(delete "$page" 3)
id=$(jq -r .ok.deletionId <<<"$out")
hash=$(jq -r .ok.document.documentHash <<<"$out")
mv "$previous" "$QV_T/kept.pdf"
d=$(dump)
e=$(events)
expect_eq "previous file missing" "$(msg "$(restore "$id" "$hash")")" "the previous version of the document is missing from the vault"
expect_eq "previous file missing: nothing changed" "$(dump)|$(events)" "$d|$e"
mv "$QV_T/kept.pdf" "$previous"
# A refused annotation insert rolls the restore back; the entry stays.
q "CREATE TRIGGER refuse BEFORE INSERT ON pdf_annotations BEGIN SELECT RAISE(ABORT, 'refused'); END"
out=$(restore "$id" "$hash")
expect_eq "refused insert: database error" "$(jq -r .err.code <<<"$out")" database
expect_eq "refused insert: nothing changed" "$(dump)" "$d"
q "DROP TRIGGER refuse"
out=$(restore "$id" "$hash")
expect_eq "retried: restored" "$(jq -r .ok.pageCount <<<"$out")" 5

# Version restore.
vrestore() { req restore_pdf_version "{\"versionId\":\"$1\",\"expectedHash\":\"$(hash_of "$2")\"}"; }
page=$(fixture v)
original_rows=$(all "$page")
original_file=$(file_state "$page")
out=$(delete "$page" 1)
version=$(q "SELECT id FROM pdf_versions WHERE page_id = '$page'")
q "INSERT INTO task_document_links (id, assignment_id, workspace_id, page_id, pdf_page_index, rect_x, rect_y, rect_width, rect_height, created_at)
   VALUES ('v-later', 'as1', 'w1', '$page', 2, 0.5, 0.5, 0.1, 0.1, 2)"
e=$(events)
out=$(vrestore "$version" "$page")
jq -e .ok >/dev/null <<<"$out" || fail "version restore: $(err "$out")"
expect_eq "version: one event" "$(($(events) - e))" 1
expect_eq "version: the file" "$(file_state "$page")" "$original_file"
expect_eq "version: the removed link regains its index" "$(q "SELECT pdf_page_index, rect_x FROM task_document_links WHERE id = 'v-k1'")" "1|0.1"
expect_eq "version: a later link keeps none" "$(q "SELECT IFNULL(pdf_page_index, 'null') FROM task_document_links WHERE id = 'v-later'")" null
q "DELETE FROM task_document_links WHERE id = 'v-later'"
expect_eq "version: every row as it was" "$(all "$page")" "$original_rows"
expect_eq "version: revision, versions" "$(revision "$page")|$(versions "$page")" "3|2"
expect_eq "version: still listed" "$(q "SELECT count(*) FROM pdf_versions WHERE id = '$version'")" 1

# The oldest of 50: the version saved before the restore prunes it, after
# it was read.
out=$(delete "$page" 0)
q "UPDATE pdf_versions SET created_at = 0 WHERE id = '$version'"
q "DELETE FROM pdf_versions WHERE page_id = '$page' AND id != '$version'"
q "INSERT INTO pdf_versions (id, page_id, title, file_path, content_hash, byte_size, page_count, rows, created_at)
   SELECT 'fill-' || value, '$page', 'T', file_path, 'h', 1, NULL, '[]', 9000000000000 + value FROM pdf_versions, generate_series(1, 49) WHERE id = '$version'"
expect_eq "50 versions, the restored one the oldest" "$(versions "$page")|$(q "SELECT id FROM pdf_versions WHERE page_id = '$page' ORDER BY created_at LIMIT 1")" "50|$version"
out=$(vrestore "$version" "$page")
expect_eq "oldest of 50: restored" "$(jq -r .ok.pageCount <<<"$out")|$(q "SELECT count(*) FROM pdf_versions WHERE id = '$version'")" "5|0"

# Snapshots from another schema: an extra column is dropped, a missing one
# takes its default.
page=$(fixture s)
out=$(delete "$page" 4)
version=$(q "SELECT id FROM pdf_versions WHERE page_id = '$page'")
rows=$(q "SELECT rows FROM pdf_versions WHERE id = '$version'")
edited=$(jq -c 'map(if .table == "pdf_annotations" then
    (.columns | index("color")) as $c | .columns = (.columns[:$c] + .columns[$c + 1:] + ["gone"]) | .rows = [.rows[] | .[:$c] + .[$c + 1:] + [7]]
  else . end)' <<<"$rows")
q "UPDATE pdf_versions SET rows = '$edited' WHERE id = '$version'"
out=$(vrestore "$version" "$page")
jq -e .ok >/dev/null <<<"$out" || fail "other schema: $(err "$out")"
expect_eq "other schema: colour default" "$(q "SELECT group_concat(color) FROM pdf_annotations WHERE page_id = '$page'")" "0,0,0,0,0"

# Damaged versions change nothing.
version=$(q "SELECT id FROM pdf_versions WHERE page_id = '$page' ORDER BY created_at DESC LIMIT 1")
rows=$(q "SELECT rows FROM pdf_versions WHERE id = '$version'")
while IFS='|' read -r name filter; do
  if [ "$filter" = raw ]; then damaged='not json'; else damaged=$(jq -c "$filter" <<<"$rows"); fi
  q "UPDATE pdf_versions SET rows = '${damaged//\'/\'\'}' WHERE id = '$version'"
  d=$(dump)
  e=$(events)
  expect_eq "damaged: $name" "$(msg "$(vrestore "$version" "$page")")" "this version is damaged and cannot be restored"
  expect_eq "damaged: $name: nothing changed" "$(dump)|$(events)" "$d|$e"
done <<'CASES'
not JSON|raw
sqlite_master|.[0].table = "sqlite_master"
a short row|map(if .table == "ink_layers" then .rows[0] = .rows[0][1:] else . end)
blob @@@|map(if .table == "ink_strokes" then .rows[0] = [.rows[0][] | if type == "object" then {"blob": "@@@"} else . end] else . end)
CASES
q "UPDATE pdf_versions SET rows = '${rows//\'/\'\'}' WHERE id = '$version'"

# The version's file: missing, garbage, outside the vault.
path=$(q "SELECT file_path FROM pdf_versions WHERE id = '$version'")
mv "$V1/$path" "$QV_T/kept.pdf"
expect_eq "version file missing" "$(msg "$(vrestore "$version" "$page")")" \
  "the PDF file of this version is missing from the vault, so it cannot be restored"
head -c 500 /dev/urandom >"$V1/$path"
expect_eq "garbage" "$(jq -r .err.message <<<"$(vrestore "$version" "$page")" | cut -d: -f1)" "cannot open the stored PDF"
mv "$QV_T/kept.pdf" "$V1/$path"
cp "$F/gs2.pdf" "$QV_T/outside.pdf"
ln -s "$QV_T/outside.pdf" "$V1/blobs/out.pdf"
for bad in a..b.pdf /etc/x.pdf blobs/out.pdf; do
  q "UPDATE pdf_versions SET file_path = '$bad' WHERE id = '$version'"
  d=$(dump)
  expect_eq "escapes: $bad" "$(msg "$(vrestore "$version" "$page")")" "page path escapes the vault"
  expect_eq "escapes: $bad: nothing changed" "$(dump)" "$d"
done
q "UPDATE pdf_versions SET file_path = '$path' WHERE id = '$version'"
expect_eq "version gone" "$(msg "$(req restore_pdf_version '{"versionId":"nope","expectedHash":"x"}')")" "this version no longer exists"
fr=$(LANG=fr_FR.UTF-8 qvh <<<'{"id":1,"cmd":"restore_pdf_version","args":{"versionId":"nope","expectedHash":"x"}}' 2>/dev/null)
expect_eq "version gone, French" "$(answer "$fr" 1 | jq -r .err.message)" "cette version n’existe plus"
session_close

# Durability of one move: the temporary file is fsynced before the rename,
# the folder after it.
page=$(q "SELECT id FROM pages WHERE title = 'writer5' LIMIT 1")
trace="$QV_T/trace"
printf '%s\n' "{\"id\":1,\"cmd\":\"move_pdf_page\",\"args\":{\"pageId\":\"$page\",\"fromIndex\":0,\"toIndex\":2,\"expectedHash\":\"$(hash_of "$page")\"}}" |
  dbus-run-session -- strace -f -o "$trace" -e trace=openat,fsync,fdatasync,rename,renameat2 "$QV_HARNESS" >"$QV_T/strace.out" 2>/dev/null
jq -e 'select(.id? == 1) | .ok' "$QV_T/strace.out" >/dev/null || fail "strace: the move"
/usr/bin/python3 - "$trace" "$V1/blobs" <<'PY' || fail "strace: fsync order"
import re, sys
trace, blobs = sys.argv[1], sys.argv[2]
fds, seen = {}, []
for line in open(trace):
    m = re.search(r'openat\(AT_FDCWD, "([^"]+)".*\) = (\d+)', line)
    if m:
        fds[m.group(2)] = m.group(1)
        continue
    m = re.search(r'\bfsync\((\d+)\)', line)
    if m:
        seen.append(("fsync", fds.get(m.group(1), "?")))
        continue
    m = re.search(r'rename(?:at2)?\(.*?"([^"]+)".*?"([^"]+)"', line)
    if m:
        seen.append(("rename", m.group(1)))
tmp = [i for i, (kind, path) in enumerate(seen) if kind == "rename" and path.startswith(blobs + "/.") and path.endswith(".tmp")]
assert tmp, seen
r = tmp[0]
src = seen[r][1]
assert ("fsync", src) in seen[:r], "no fsync of the temporary file before the rename"
assert ("fsync", blobs) in seen[r:], "no fsync of the folder after the rename"
PY
finish
