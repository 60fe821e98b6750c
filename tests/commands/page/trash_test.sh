#!/usr/bin/env bash
# The trash: listing, restoring with ancestors and descendants, purging rows
# and vault files.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
source "$QV_SOURCE_DIR/tests/commands/page/page_fixture.sh"

one() { run "$1" | jq -c 'select(.id? == 1)'; }

out=$(run '{"id":1,"cmd":"list_trash","args":{}}' '{"id":2,"cmd":"purge_trash","args":{}}')
expect_eq "empty: list" "$(ok_of "$out" 1)" "[]"
expect_eq "empty: purge" "$(ok_of "$out" 2)" 0
expect_eq "empty: event" "$(jq -c 'select(.event?) | .event' <<<"$out")" '"quorvane://study-changed"'

# A folder with three pages, trashed together: four items, one instant.
top=$(new_page folder "Top")
f=$(new_page folder "Folder" "$top")
p1=$(new_page markdown "One" "$f")
p2=$(new_page markdown "Two" "$f")
p3=$(new_page pdf "Three" "$f")
one "{\"id\":1,\"cmd\":\"delete_page\",\"args\":{\"pageId\":\"$top\"}}" >/dev/null
got=$(one '{"id":1,"cmd":"list_trash","args":{}}')
expect_eq "list: items" "$(jq -c '.ok | length' <<<"$got")" 5
expect_eq "list: keys" "$(jq -c '.ok[0] | keys_unsorted' <<<"$got")" '["id","workspaceId","title","pageType","deletedAt"]'
expect_eq "list: one instant" "$(jq -c '[.ok[].deletedAt] | unique | length' <<<"$got")" 1

# Restoring a page inside the trashed folder brings back its ancestors only.
before=$(q "SELECT updated_at || ':' || revision || ':' || sort_order FROM pages WHERE id = '$p1'")
one "{\"id\":1,\"cmd\":\"restore_page\",\"args\":{\"pageId\":\"$p1\"}}" >/dev/null
expect_eq "restore: live pages" "$(q "SELECT group_concat(title, ',') FROM (SELECT title FROM pages WHERE deleted_at IS NULL ORDER BY title)")" "Folder,One,Top"
expect_eq "restore: fields kept" "$(q "SELECT updated_at || ':' || revision || ':' || sort_order FROM pages WHERE id = '$p1'")" "$before"
# Restoring a live folder brings back every trashed page below it.
one "{\"id\":1,\"cmd\":\"restore_page\",\"args\":{\"pageId\":\"$f\"}}" >/dev/null
expect_eq "restore: below a live folder" "$(q "SELECT count(*) FROM pages WHERE deleted_at IS NULL")" 5

# Purge of a live subtree: rows, links, versions, search rows and files go;
# a file in blobs/ stays.
for page in "$p1" "$p2"; do
  one "{\"id\":1,\"cmd\":\"load_content_snapshot\",\"args\":{\"pageId\":\"$page\"}}" >/dev/null
done
mkdir -p "$V1/blobs"
echo pdf >"$V1/blobs/x.pdf"
q "UPDATE pages SET file_path = 'blobs/x.pdf' WHERE id = '$p3'"
q "INSERT INTO assets (id, workspace_id, page_id, content_hash, mime_type, byte_size, created_at) VALUES ('a3', 'w1', '$p3', 'h', 'application/pdf', 4, 0);
   INSERT INTO search_documents (entity_type, entity_id, workspace_id, title, body, updated_at) VALUES ('pdf', 'a3', 'w1', 'Three', 'secret pdf text', 0)"
rm "$V1/$p2.quorvane"  # an already missing file is no failure
expect_eq "purge: files before" "$(ls "$V1" | sort | tr '\n' ' ')" "$p1.quorvane blobs "
got=$(one "{\"id\":1,\"cmd\":\"purge_page\",\"args\":{\"pageId\":\"$f\"}}")
expect_eq "purge: answer" "$got" '{"id":1,"ok":null}'
expect_eq "purge: files after" "$(ls "$V1" | tr '\n' ' ')" "blobs "
expect_eq "purge: blob kept" "$(cat "$V1/blobs/x.pdf")" pdf
expect_eq "purge: no rows left" "$(q "SELECT (SELECT count(*) FROM pages WHERE id IN ('$f','$p1','$p2','$p3')) + (SELECT count(*) FROM blocks) + (SELECT count(*) FROM search_documents) + (SELECT count(*) FROM page_links)")" 0
expect_eq "purge: the rest stays" "$(q "SELECT title FROM pages")" "Top"
got=$(run '{"id":1,"cmd":"purge_page","args":{"pageId":"nope"}}')
expect_eq "purge: unknown page" "$(err_of "$got" 1 | jq -r .code)" database
expect_eq "purge: unknown page emits nothing" "$(jq -c 'select(.event?)' <<<"$got")" ""
# A page purged while a window still lists it in the trash: restoring it fails, in both languages.
got=$(run '{"id":1,"cmd":"restore_page","args":{"pageId":"nope"}}')
expect_eq "restore: unknown page" "$(err_of "$got" 1 | jq -c .)" '{"code":"invalid","message":"unknown page: nope"}'
expect_eq "restore: unknown page emits nothing" "$(jq -c 'select(.event?)' <<<"$got")" ""
# The language first, alone: commands of one run may be answered in any order.
run '{"id":1,"cmd":"set_setting","args":{"key":"language","value":"fr"}}' >/dev/null
got=$(run '{"id":1,"cmd":"restore_page","args":{"pageId":"nope"}}')
expect_eq "restore: unknown page in French" "$(err_of "$got" 1 | jq -r .message)" $'page inconnue\u00a0: nope'
run '{"id":1,"cmd":"set_setting","args":{"key":"language","value":"en"}}' >/dev/null

# A stored path leaving the vault: the row goes, the file beside the vault
# stays, and a WARN line says so.
e=$(new_page markdown "Escape")
echo keep >"$QV_T/x"
q "UPDATE pages SET file_path = '../x' WHERE id = '$e'"
q "UPDATE pages SET deleted_at = 1 WHERE id = '$e'"
got=$(one '{"id":1,"cmd":"purge_trash","args":{}}')
expect_eq "escape: purged" "$got" '{"id":1,"ok":1}'
expect_eq "escape: file kept" "$(cat "$QV_T/x")" keep
grep -q "WARN.*page path escapes the vault" "$APP_FOLDER/logs/quorvane.log" ||
  fail "escape: no WARN line"
finish
