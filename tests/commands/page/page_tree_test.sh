#!/usr/bin/env bash
# The page tree commands through the harness.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
source "$QV_SOURCE_DIR/tests/commands/page/page_fixture.sh"

# Requests of one run go concurrently: each create gets its own run.
out=$(run '{"id":1,"cmd":"create_page","args":{"workspaceId":"w1","title":"Notes","pageType":"folder"}}')
out+=$'\n'$(run '{"id":2,"cmd":"create_page","args":{"workspaceId":"w1","title":"Plan","pageType":"markdown","paperStyle":"grid"}}')
expect_eq "create: keys" "$(answer "$out" 1 | jq -c '.ok | keys_unsorted')" \
  '["id","workspaceId","parentId","title","pageType","filePath","paperStyle","icon","sortOrder","isFavorite","createdAt","updatedAt","layout","headingNumbering"]'
folder=$(answer "$out" 1 | jq -r .ok.id)
plan=$(answer "$out" 2 | jq -r .ok.id)
expect_eq "create: folder has no file" "$(answer "$out" 1 | jq -c .ok.filePath)" null
expect_eq "create: text page file" "$(answer "$out" 2 | jq -r .ok.filePath)" "$plan.quorvane"
[ -e "$V1/$plan.quorvane" ] && fail "create: a file was written"
expect_eq "create: raw layout" "$(grep "^{\"id\":2," <<<"$out" | grep -o "\"layout\":{[^}]*}")" '"layout":{"mode":"continuous","paperSize":"a4","orientation":"portrait","marginMm":20.0}'
expect_eq "create: record" "$(answer "$out" 2 | jq -c '.ok | [.paperStyle, .icon, .sortOrder, .isFavorite, .layout, .headingNumbering, (.createdAt == .updatedAt)]')" \
  '["grid",null,1,false,{"mode":"continuous","paperSize":"a4","orientation":"portrait","marginMm":20},"none",true]'

# Refusals of create_page.
out=$(run '{"id":1,"cmd":"create_page","args":{"workspaceId":"w1","title":"x","pageType":"canvas"}}' \
          '{"id":2,"cmd":"create_page","args":{"workspaceId":"w1","title":"x","pageType":"Markdown"}}' \
          '{"id":3,"cmd":"create_page","args":{"workspaceId":"w1","title":"x","pageType":"markdown","paperStyle":""}}' \
          "{\"id\":4,\"cmd\":\"create_page\",\"args\":{\"workspaceId\":\"w2\",\"parentId\":\"$folder\",\"title\":\"x\",\"pageType\":\"markdown\"}}" \
          '{"id":5,"cmd":"create_page","args":{"workspaceId":"nope","title":"x","pageType":"markdown"}}' \
          '{"id":6,"cmd":"create_page","args":{"workspaceId":"w1","title":"x","pageType":"markdown","layout":{"mode":"paginated","paperSize":"a4","orientation":"portrait","marginMm":4}}}')
expect_eq "create: canvas" "$(err_of "$out" 1)" '{"code":"invalid","message":"unknown page type: canvas"}'
expect_eq "create: Markdown" "$(err_of "$out" 2)" '{"code":"invalid","message":"unknown page type: Markdown"}'
expect_eq "create: empty paper" "$(err_of "$out" 3)" '{"code":"invalid","message":"unknown paper style: "}'
expect_eq "create: parent of another workspace" "$(err_of "$out" 4)" \
  '{"code":"invalid","message":"pages cannot move between workspaces"}'
expect_eq "create: unknown workspace" "$(err_of "$out" 5 | jq -r .code)" database
expect_eq "create: bad margin" "$(err_of "$out" 6 | jq -r .code)" invalid
expect_eq "create: nothing stored by refusals" "$(q "SELECT count(*) FROM pages")" 2

# Ordering: folders first at every level, then position, then title bytes.
a=$(new_page markdown "b" "$folder")
b=$(new_page folder "z" "$folder")
c=$(new_page markdown "a" "$folder")
q "UPDATE pages SET sort_order = 7 WHERE id IN ('$a', '$c')"
out=$(run '{"id":1,"cmd":"list_pages","args":{"workspaceId":"w1"}}')
expect_eq "list: order" "$(ok_of "$out" 1 | jq -r '[.[] | .title] | join(",")')" "Notes,z,Plan,a,b"
expect_eq "list: other workspace empty" "$(run '{"id":1,"cmd":"list_pages","args":{"workspaceId":"w2"}}' | jq -c .ok)" "[]"

# Sibling positions: a trashed sibling still counts.
q "UPDATE pages SET deleted_at = 1, sort_order = 40 WHERE id = '$a'"
d=$(new_page markdown "d" "$folder")
expect_eq "create: after a trashed sibling" "$(q "SELECT sort_order FROM pages WHERE id = '$d'")" 41
q "UPDATE pages SET deleted_at = NULL WHERE id = '$a'"

# move_page table: each case and the page keeps its place.
w2f=$(new_page folder "Other" "" w2)
trashed=$(new_page folder "Gone")
q "UPDATE pages SET deleted_at = 5 WHERE id = '$trashed'"
while IFS='|' read -r name page parent want; do
  before=$(q "SELECT IFNULL(parent_id, '-') || ':' || sort_order FROM pages WHERE id = '$page'")
  got=$(run "{\"id\":1,\"cmd\":\"move_page\",\"args\":{\"pageId\":\"$page\",\"parentId\":\"$parent\"}}" | jq -c 'select(.id? == 1) | .err | if .code == "database" then "database" else .message end')
  expect_eq "move: $name" "$got" "$want"
  expect_eq "move: $name keeps its place" "$(q "SELECT IFNULL(parent_id, '-') || ':' || sort_order FROM pages WHERE id = '$page'")" "$before"
done <<CASES
self|$folder|$folder|"a page cannot contain itself"
descendant|$folder|$b|"a page cannot move into its descendant"
other workspace|$plan|$w2f|"pages cannot move between workspaces"
markdown parent|$a|$plan|"database"
trashed parent|$a|$trashed|"database"
trashed page|$trashed|$folder|"database"
CASES

# A move appends last and changes neither updated_at nor revision; rename does.
before=$(q "SELECT updated_at || ':' || revision FROM pages WHERE id = '$plan'")
out=$(run "{\"id\":1,\"cmd\":\"move_page\",\"args\":{\"pageId\":\"$plan\",\"parentId\":\"$folder\"}}" \
          "{\"id\":2,\"cmd\":\"move_page\",\"args\":{\"pageId\":\"$c\"}}")
expect_eq "move: ok" "$(ok_of "$out" 1),$(ok_of "$out" 2)" "null,null"
expect_eq "move: last under the folder" "$(q "SELECT parent_id || ':' || sort_order FROM pages WHERE id = '$plan'")" "$folder:42"
expect_eq "move: to the top level, last" "$(q "SELECT IFNULL(parent_id, '-') || ':' || sort_order FROM pages WHERE id = '$c'")" "-:3"
expect_eq "move: times kept" "$(q "SELECT updated_at || ':' || revision FROM pages WHERE id = '$plan'")" "$before"
out=$(run "{\"id\":1,\"cmd\":\"rename_page\",\"args\":{\"pageId\":\"$plan\",\"title\":\" Plan B \"}}")
expect_eq "rename: title kept as given, revision raised" "$(q "SELECT title || '|' || revision FROM pages WHERE id = '$plan'")" " Plan B |2"

# delete_page stamps the subtree; get_page still answers each page.
run "{\"id\":1,\"cmd\":\"delete_page\",\"args\":{\"pageId\":\"$folder\"}}" >/dev/null
out=$(run '{"id":2,"cmd":"list_pages","args":{"workspaceId":"w1"}}' \
          "{\"id\":3,\"cmd\":\"get_page\",\"args\":{\"pageId\":\"$b\"}}" \
          '{"id":4,"cmd":"get_page","args":{"pageId":"nope"}}')
expect_eq "delete: one instant" "$(q "WITH RECURSIVE s(id) AS (SELECT '$folder' UNION SELECT p.id FROM pages p JOIN s ON p.parent_id = s.id) SELECT count(DISTINCT deleted_at) || ':' || count(*) FROM pages WHERE id IN (SELECT id FROM s)")" "1:5"
expect_eq "delete: listed pages" "$(ok_of "$out" 2 | jq -r '[.[] | .title] | join(",")')" "a"
expect_eq "get: trashed page" "$(ok_of "$out" 3 | jq -r .title)" z
expect_eq "get: missing page" "$(err_of "$out" 4 | jq -r .code)" database

# study-changed follows exactly rename, delete, restore, purge_page and
# purge_trash, unknown ids included for rename and delete; a refused
# restore or purge_page emits nothing.
out=$(run '{"id":1,"cmd":"rename_page","args":{"pageId":"nope","title":"x"}}' \
          '{"id":2,"cmd":"delete_page","args":{"pageId":"nope"}}' \
          '{"id":3,"cmd":"restore_page","args":{"pageId":"nope"}}' \
          '{"id":4,"cmd":"purge_page","args":{"pageId":"nope"}}' \
          '{"id":5,"cmd":"purge_trash","args":{}}' \
          "{\"id\":6,\"cmd\":\"move_page\",\"args\":{\"pageId\":\"$c\"}}" \
          "{\"id\":7,\"cmd\":\"set_page_icon\",\"args\":{\"pageId\":\"$c\",\"icon\":\"x\"}}" \
          '{"id":8,"cmd":"create_page","args":{"workspaceId":"w1","title":"x","pageType":"folder"}}' \
          '{"id":9,"cmd":"list_trash","args":{}}')
expect_eq "events: count" "$(jq -c 'select(.event?)' <<<"$out" | wc -l)" 3
expect_eq "events: form" "$(jq -c 'select(.event?)' <<<"$out" | sort -u)" \
  '{"event":"quorvane://study-changed","target":null,"payload":null}'
expect_eq "events: unknown purge fails" "$(err_of "$out" 4 | jq -r .code)" database
expect_eq "events: restore of nothing" "$(err_of "$out" 3 | jq -r .code)" invalid
finish
