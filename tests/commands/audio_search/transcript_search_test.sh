#!/usr/bin/env bash
# Spoken words through search_everything: transcripts placed with
# save_content_blocks, hits with their moment, what gives no hit, and a
# search over unchanged transcripts that writes nothing.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
source "$QV_SOURCE_DIR/tests/commands/page/page_fixture.sh"
source "$QV_SOURCE_DIR/tests/commands/page/page_session.sh"

U='blobs/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.wav'
# transcript VERSION SEGMENTS_JSON: the attributes of an audio block.
attrs() {
  jq -cn --arg u "$U" --argjson v "$1" --argjson s "$2" \
    '{url: $u, transcription: {version: $v, model: "m", modelSha256: "h", language: "fr", segments: $s}}'
}
seg() {  # START TEXT [WORDS_JSON]
  jq -cn --argjson st "$1" --arg t "$2" --argjson w "${3:-[]}" '{startMs: $st, endMs: ($st + 900), text: $t, words: $w}'
}
words='[{"text":"Bonjour,","startMs":1200,"endMs":1500},{"text":"tout","startMs":1600,"endMs":1800},
        {"text":"le","startMs":1800,"endMs":1900},{"text":"monde.","startMs":1900,"endMs":2300}]'
lecture=$(attrs 1 "[$(seg 1000 'Bonjour, tout le monde.' "$words"),$(seg 5000 'Le cours commence.')]")
second=$(attrs 2 "[$(seg 0 'bonjour version deux')]")
trashed=$(attrs 1 "[$(seg 0 'bonjour corbeille')]")
elsewhere=$(attrs 1 "[$(seg 0 'Bonjour ailleurs')]")

p1=$(new_page markdown Cours)
p3=$(new_page markdown Corbeille)
p2=$(new_page markdown Autre "" w2)
session_open
n=10
place() {  # PAGE BLOCK-ID ATTRIBUTES...
  local page=$1 rev blocks='[]' i=0
  shift
  while [ $# -gt 1 ]; do
    blocks=$(jq -c --arg id "$1" --arg a "$2" --argjson i $i '. + [{id: $id, blockType: "audio", content: "", attributes: $a, sortOrder: $i}]' <<<"$blocks")
    shift 2
    i=$((i + 1))
  done
  rev=$(q "SELECT revision FROM pages WHERE id = '$page'")
  n=$((n + 1))
  send "$(jq -cn --argjson id $n --arg p "$page" --argjson r "$rev" --argjson b "$blocks" \
    '{id: $id, cmd: "save_content_blocks", args: {pageId: $p, expectedRevision: $r, blocks: $b}}')" |
    jq -e .ok >/dev/null || fail "placing the blocks of $page"
}
place "$p1" A1 "$lecture" A2 "$second"
place "$p3" A3 "$trashed"
place "$p2" A4 "$elsewhere"
q "UPDATE pages SET deleted_at = 5 WHERE id = '$p3'"

search() {  # QUERY [WORKSPACE]
  n=$((n + 1))
  send "$(jq -cn --argjson id $n --arg q "$1" --arg w "${2-}" \
    '{id: $id, cmd: "search_everything", args: ({query: $q} + (if $w == "" then {} else {workspaceId: $w} end))}')" |
    jq -c '.ok // .err'
}
spoken() { jq -c '[.[] | select(.entityType == "audio_segment") | [.entityId, .workspaceId, .title, .excerpt, .audioDestination.offsetMs]]'; }

expect_eq "a word in capitals, with its comma" "$(search 'BONJOUR,' w1 | spoken)" \
  "[[\"[\\\"$p1\\\",\\\"A1\\\",0]\",\"w1\",\"Cours\",\"Bonjour, tout le monde.\",1200]]"
expect_eq "the destination" "$(search 'bonjour' w1 | jq -c '[.[] | .audioDestination | select(.)]')" \
  "[{\"pageId\":\"$p1\",\"audioBlockId\":\"A1\",\"offsetMs\":1200}]"
while IFS='|' read -r query want; do
  expect_eq "moment of \"$query\"" "$(search "$query" w1 | spoken | jq -c '[.[][4]]')" "$want"
done <<'CASES'
TOUT   LE|[1600]
le, monde|[1800]
our, tout|[1200]
cours commence|[5000]
le|[1800,5000]
CASES
expect_eq "updatedAt: the page's or the block's, the greater" "$(search 'commence' | jq -c '[.[] | select(.entityType == "audio_segment") | .updatedAt]')" \
  "[$(q "SELECT max(p.updated_at, b.updated_at) FROM blocks b JOIN pages p ON p.id = b.page_id WHERE b.id = 'A1'")]"
expect_eq "punctuation alone" "$(search '?!,;' | spoken)" '[]'
expect_eq "a version 2 transcript" "$(search 'version deux' | spoken)" '[]'
expect_eq "a trashed page" "$(search 'corbeille' | spoken)" '[]'
expect_eq "another workspace's filter" "$(search 'ailleurs' w1 | spoken)" '[]'
expect_eq "that workspace" "$(search 'ailleurs' w2 | spoken | jq -c '[.[][1]]')" '["w2"]'
expect_eq "no filter" "$(search 'bonjour' | spoken | jq -c '[.[][1]] | sort')" '["w1","w2"]'
expect_eq "keys: audioDestination last, on transcript hits only" \
  "$(search 'cours' | jq -c '[.[] | [.entityType, keys_unsorted]] | unique')" \
  '[["audio_segment",["entityType","entityId","workspaceId","title","excerpt","updatedAt","audioDestination"]],["page",["entityType","entityId","workspaceId","title","excerpt","updatedAt"]]]'
expect_eq "rows of the index" "$(q "SELECT entity_id || ' ' || body FROM search_documents WHERE entity_type = 'audio_segment' ORDER BY entity_id" | sed "s/$p1/P1/; s/$p2/P2/")" \
  '["P1","A1",0] bonjour tout le monde
["P1","A1",1] le cours commence
["P2","A4",0] bonjour ailleurs'

# A search over unchanged transcripts writes nothing to the index.
q "CREATE TABLE writes (n INTEGER); INSERT INTO writes VALUES (0);
   CREATE TRIGGER count_insert AFTER INSERT ON search_documents BEGIN UPDATE writes SET n = n + 1; END;
   CREATE TRIGGER count_update AFTER UPDATE ON search_documents BEGIN UPDATE writes SET n = n + 1; END;
   CREATE TRIGGER count_delete AFTER DELETE ON search_documents BEGIN UPDATE writes SET n = n + 1; END;"
expect_eq "first search" "$(search 'monde' | spoken | jq length)" 1
expect_eq "first search writes nothing either" "$(q "SELECT n FROM writes")" 0
q "UPDATE pages SET title = 'Cours de physique' WHERE id = '$p1'"
expect_eq "a renamed page: its rows follow" "$(search 'monde' | spoken | jq -c '[.[][2]]')" '["Cours de physique"]'
expect_eq "two rows rewritten" "$(q "SELECT n FROM writes")" 2
q "UPDATE writes SET n = 0"
expect_eq "second search" "$(search 'monde' | spoken | jq length)" 1
expect_eq "second search writes nothing" "$(q "SELECT n FROM writes")" 0

# Attributes that are not UTF-8 give no segments and fail nothing.
q "INSERT INTO blocks (id, page_id, block_type, content, attributes, sort_order, created_at, updated_at)
   VALUES ('bad', '$p1', 'audio', '', CAST(X'7B227472616E736372697074696F6E223A7B2276223A22FF227D7D' AS TEXT), 9, 1, 1)"
expect_eq "damaged attributes: the search works" "$(search 'monde' | spoken | jq length)" 1
# A stale row of a damaged block (its transcript no longer readable) is dropped.
q "INSERT INTO search_documents VALUES ('audio_segment', '[\"$p1\",\"bad\",0]', 'w1', 'Cours', 'monde', 1)"
expect_eq "a row of no segment gives no hit" "$(search 'monde' | spoken | jq length)" 1
expect_eq "and is removed" "$(q "SELECT count(*) FROM search_documents WHERE entity_id LIKE '%\"bad\"%'")" 0
q "INSERT INTO search_documents VALUES ('audio_segment', 'not json', 'w1', 'Cours', 'monde', 1)"
expect_eq "an id that is not JSON" "$(search 'monde' | spoken | jq length)" 1

session_close
finish
