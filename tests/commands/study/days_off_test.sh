#!/usr/bin/env bash
# Days off: trimmed names, one-day ranges, the refusals, updates that keep
# the workspace and source, and the list order.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
source "$QV_SOURCE_DIR/tests/commands/page/page_fixture.sh"
source "$QV_SOURCE_DIR/tests/commands/study/study_fixture.sh"

new() { printf '{"id":%s,"cmd":"create_day_off","args":{"dayOff":{"workspaceId":"%s","name":"%s","startsOn":%s,"endsOn":%s}}}' "$@"; }
upd() { printf '{"id":%s,"cmd":"update_day_off","args":{"dayOff":["%s","%s",%s,%s]}}' "$@"; }

out=$(run '{"id":0,"cmd":"harness_clock","args":{"nowMs":1700000000000}}' "$(new 1 w1 '  Noël ' 5 5)" \
  "$(new 2 w1 b 10 20)" "$(new 3 w1 a 10 20)" "$(new 4 w1 z 10 15)" "$(new 5 w2 Other 1 2)")
expect_eq "create: record" "$(ok_of "$out" 1 | jq -c 'del(.id)')" \
  '{"workspaceId":"w1","name":"Noël","startsOn":5,"endsOn":5,"source":null,"updatedAt":1700000000000}'
expect_eq "create: stored" "$(q "SELECT name || ':' || created_at || ':' || (source IS NULL) FROM study_days_off WHERE id = '$(ok_of "$out" 1 | jq -r .id)'")" "Noël:1700000000000:1"
noel=$(ok_of "$out" 1 | jq -r .id)
b=$(ok_of "$out" 2 | jq -r .id)
z=$(ok_of "$out" 4 | jq -r .id)
q "UPDATE study_days_off SET source = 'ics' WHERE id = '$b'"

before=$(study_dump)
out=$(run "$(new 1 w1 ' ' 9 1)" "$(new 2 w1 A 10 9)" "$(new 3 nope A 1 2)" "$(upd 4 gone A 1 2)" "$(upd 5 gone ' ' 2 1)" \
  "$(upd 6 "$b" B 10 9)" '{"id":7,"cmd":"delete_day_off","args":{"id":"gone"}}')
cases=(
  "1|A holiday needs a name."
  "2|A holiday ends on or after its first day."
  "4|This holiday no longer exists."
  "5|A holiday needs a name."
  "6|A holiday ends on or after its first day."
  "7|This holiday no longer exists."
)
refused_in "$out" "${cases[@]}"
expect_eq "unknown workspace" "$(answer "$out" 3 | jq -r .err.code)" database
expect_eq "refusals: nothing written" "$(study_dump)" "$before"
expect_eq "refusals: no event" "$(events_in "$out")" 0

# A read-back that fails after the write leaves nothing behind: here a
# trigger moves the row away under the command.
q "CREATE TRIGGER away_i AFTER INSERT ON study_days_off BEGIN UPDATE study_days_off SET id = 'moved' WHERE id = NEW.id; END;
   CREATE TRIGGER away_u AFTER UPDATE OF name ON study_days_off BEGIN UPDATE study_days_off SET id = 'moved' WHERE id = NEW.id; END;"
before=$(study_dump)
out=$(run "$(new 1 w1 Lost 1 2)" "$(upd 2 "$b" Lost 1 2)")
expect_eq "read-back: create" "$(msg_of "$out" 1)" "This holiday no longer exists."
expect_eq "read-back: update" "$(msg_of "$out" 2)" "This holiday no longer exists."
expect_eq "read-back: nothing written" "$(study_dump)" "$before"
q "DROP TRIGGER away_i; DROP TRIGGER away_u"

out=$(run '{"id":0,"cmd":"harness_clock","args":{"nowMs":1700000009000}}' "$(upd 1 "$b" ' B ' 11 11)" \
  "{\"id\":2,\"cmd\":\"delete_day_off\",\"args\":{\"id\":\"$z\"}}")
expect_eq "update: keeps workspace and source" "$(ok_of "$out" 1 | jq -c 'del(.id)')" \
  '{"workspaceId":"w1","name":"B","startsOn":11,"endsOn":11,"source":"ics","updatedAt":1700000009000}'
expect_eq "delete" "$(ok_of "$out" 2)" null

# Same first day: by last day, then name, then id.
q "INSERT INTO study_days_off (id, workspace_id, name, starts_on, ends_on, created_at, updated_at) VALUES
   ('y', 'w1', 'a', 10, 20, 0, 0), ('x', 'w1', 'a', 10, 20, 0, 0)"
out=$(run '{"id":1,"cmd":"list_days_off","args":{"workspaceId":"w1"}}' \
  '{"id":2,"cmd":"list_days_off","args":{"workspaceId":"nope"}}')
a=$(q "SELECT id FROM study_days_off WHERE name = 'a' AND id NOT IN ('x', 'y')")
expect_eq "list" "$(ok_of "$out" 1 | jq -c '[.[] | [.id, .name, .startsOn, .endsOn]]')" \
  "[[\"$noel\",\"Noël\",5,5],[\"$a\",\"a\",10,20],[\"x\",\"a\",10,20],[\"y\",\"a\",10,20],[\"$b\",\"B\",11,11]]"
expect_eq "list unknown" "$(ok_of "$out" 2)" '[]'
finish
