#!/usr/bin/env bash
# Study tags: trimmed names, names equal but for ASCII case, byte order,
# and deletes that take the links along.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
source "$QV_SOURCE_DIR/tests/commands/page/page_fixture.sh"
source "$QV_SOURCE_DIR/tests/commands/study/study_fixture.sh"

tag() { printf '{"id":%s,"cmd":"create_study_tag","args":{"workspaceId":"%s","name":"%s"%s}}' "$@"; }

out=$(run "$(tag 1 w1 '  Maths ' '')" "$(tag 2 w1 Zoology ',"color":-5')" "$(tag 3 w1 algebra ',"color":null')" \
  "$(tag 4 w1 'é' ',"color":3')")
expect_eq "create: trimmed, colour 0" "$(ok_of "$out" 1 | jq -c 'del(.id)')" '{"workspaceId":"w1","name":"Maths","color":0}'
expect_eq "create: negative colour" "$(ok_of "$out" 2 | jq -c '[.name, .color]')" '["Zoology",-5]'
expect_eq "create: null colour" "$(ok_of "$out" 3 | jq -c '[.name, .color]')" '["algebra",0]'
expect_eq "create: one event each" "$(events_in "$out")" 4
maths=$(ok_of "$out" 1)
zoology=$(ok_of "$out" 2 | jq -r .id)

# Names equal but for ASCII case give the stored tag (the smallest id of
# several) and write nothing.
q "INSERT INTO study_tags (id, workspace_id, name, color, created_at, updated_at) VALUES
   ('z1', 'w1', 'Bio', 1, 0, 0), ('a1', 'w1', 'BIO', 2, 0, 0)"
before=$(study_dump)
out=$(run "$(tag 1 w1 MATHS ',"color":9')" "$(tag 2 w1 bio '')" "$(tag 3 w1 ' \t' '')" "$(tag 4 nope X '')" \
  '{"id":5,"cmd":"delete_study_tag","args":{"tagId":"nope"}}' '{"id":6,"cmd":"list_study_tags","args":{"workspaceId":"w1"}}')
expect_eq "existing: same tag" "$(ok_of "$out" 1)" "$maths"
expect_eq "existing: smallest id" "$(ok_of "$out" 2 | jq -c '[.id, .name, .color]')" '["a1","BIO",2]'
expect_eq "blank" "$(err_of "$out" 3)" '{"code":"invalid","message":"tag name must not be empty"}'
expect_eq "unknown workspace" "$(err_of "$out" 4 | jq -r .code)" database
expect_eq "delete unknown" "$(err_of "$out" 5)" '{"code":"invalid","message":"unknown tag: nope"}'
expect_eq "list: byte order" "$(ok_of "$out" 6 | jq -c '[.[].name]')" '["BIO","Bio","Maths","Zoology","algebra","é"]'
expect_eq "nothing written" "$(study_dump)" "$before"
expect_eq "no event" "$(events_in "$out")" 0

# "É" is not "é" for the lookup; a deleted tag leaves no link behind.
q "INSERT INTO study_events (id, workspace_id, title, event_type, starts_at, created_at, updated_at) VALUES ('e', 'w1', 'E', 'exam', 0, 0, 0);
   INSERT INTO study_assignments (id, workspace_id, title, created_at, updated_at) VALUES ('a', 'w1', 'A', 0, 0);
   INSERT INTO study_event_tags (event_id, tag_id) VALUES ('e', '$zoology'), ('e', 'a1');
   INSERT INTO study_assignment_tags (assignment_id, tag_id) VALUES ('a', '$zoology')"
out=$(run "$(tag 1 w1 'É' '')" "{\"id\":2,\"cmd\":\"delete_study_tag\",\"args\":{\"tagId\":\"$zoology\"}}")
expect_eq "É: a new tag" "$(ok_of "$out" 1 | jq -r .name)" "É"
expect_eq "delete" "$(ok_of "$out" 2)" null
expect_eq "delete: links gone" "$(q "SELECT (SELECT group_concat(tag_id) FROM study_event_tags) || '/' || (SELECT count(*) FROM study_assignment_tags)")" "a1/0"
expect_eq "changes: one event each" "$(events_in "$out")" 2
out=$(run '{"id":1,"cmd":"list_study_tags","args":{"workspaceId":"w1"}}' '{"id":2,"cmd":"list_study_tags","args":{"workspaceId":"w2"}}')
expect_eq "list" "$(ok_of "$out" 1 | jq -c '[.[].name]')" '["BIO","Bio","Maths","algebra","É","é"]'
expect_eq "list: other workspace" "$(ok_of "$out" 2)" '[]'
finish
