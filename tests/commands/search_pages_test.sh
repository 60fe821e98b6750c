#!/usr/bin/env bash
# Search and backlinks over pages made and saved by the page commands: the
# indexed bodies and links they leave, a folder, and a page moved to the
# trash.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
source "$QV_SOURCE_DIR/tests/commands/page/page_fixture.sh"

save() {  # PAGE TEXT: one paragraph at the page's current revision
  local rev
  rev=$(q "SELECT revision FROM pages WHERE id = '$1'")
  run "$(jq -cn --arg p "$1" --arg t "$2" --argjson r "$rev" \
    '{id:1,cmd:"save_content_blocks",args:{pageId:$p,expectedRevision:$r,blocks:[{blockType:"paragraph",content:$t,sortOrder:0}]}}')" |
    jq -c 'select(.id? == 1) | .err // empty'
}
call() { run "$1" | jq -c 'select(.id? == 1) | .ok // .err'; }
search() { call "$(jq -cn --arg q "$1" '{id:1,cmd:"search_everything",args:{query:$q}}')"; }
backlinks() { call "{\"id\":1,\"cmd\":\"list_backlinks\",\"args\":{\"pageId\":\"$1\"}}"; }

target=$(new_page markdown "Ohm law")
older=$(new_page markdown "Older")
newer=$(new_page markdown "Newer")
folder=$(new_page folder "Ohm folder")
expect_eq "save target" "$(save "$target" "See [[Ohm law]] about resistance")" ""
expect_eq "save older" "$(save "$older" "Older notes, [[Ohm law]] and [[Ohm law]]")" ""
q "UPDATE pages SET updated_at = updated_at + 1000 WHERE id = '$newer'"
expect_eq "save newer" "$(save "$newer" "Newer notes: [[Ohm law]]")" ""
q "UPDATE pages SET updated_at = 1 WHERE id = '$older'; UPDATE pages SET updated_at = 2 WHERE id = '$target'"

expect_eq "backlinks" "$(backlinks "$target" | jq -c '[.[].title]')" '["Newer","Ohm law","Older"]'
expect_eq "backlink keys" "$(backlinks "$target" | jq -c '.[0] | keys_unsorted')" '["pageId","title","workspaceId"]'

hits=$(search resistance)
expect_eq "indexed body" "$(jq -c '[.[] | [.entityType, .entityId == $t, .excerpt]]' --arg t "$target" <<<"$hits")" \
  "$(jq -cn --argjson b "$(q "SELECT json_quote(body) FROM search_documents WHERE entity_id = '$target'")" '[["page",true,$b]]')"
hits=$(search "ohm")
expect_eq "folder by title" "$(jq -c --arg f "$folder" '[.[] | select(.entityId == $f) | [.entityType, .excerpt, .updatedAt]]' <<<"$hits")" \
  "[[\"page\",\"\",$(q "SELECT updated_at FROM pages WHERE id = '$folder'")]]"

# The trash hides the page from the search and from the backlinks.
expect_eq "trash" "$(call "{\"id\":1,\"cmd\":\"delete_page\",\"args\":{\"pageId\":\"$newer\"}}" | jq -c 'type')" '"null"'
expect_eq "backlinks after trash" "$(backlinks "$target" | jq -c '[.[].title]')" '["Ohm law","Older"]'
expect_eq "search after trash" "$(search "Newer notes")" '[]'
finish
