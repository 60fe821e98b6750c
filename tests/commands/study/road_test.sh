#!/usr/bin/env bash
# The road of the planner commands: argument refusals as whole strings, one
# study-changed event per successful change (grades included) and none
# otherwise, the changes in the catalog, no catalog write after a refusal,
# and the French texts.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
source "$QV_SOURCE_DIR/tests/commands/page/page_fixture.sh"
source "$QV_SOURCE_DIR/tests/commands/study/study_fixture.sh"

s='invalid args `slot` for command `create_time_slot`: '
out=$(run '{"id":1,"cmd":"create_time_slot","args":{"slot":["w1","n",1]}}' \
  '{"id":2,"cmd":"create_time_slot","args":{"slot":["w1","n",1,2,3]}}' \
  '{"id":3,"cmd":"create_time_slot","args":{"slot":"x"}}' \
  '{"id":4,"cmd":"create_time_slot","args":{"slot":{"workspaceId":"w1","name":"a","startMinute":1,"endMinute":2,"name":"b"}}}' \
  '{"id":5,"cmd":"create_time_slot","args":{"slot":{"workspaceId":"w1","name":"a","startMinute":480.5,"endMinute":600}}}' \
  '{"id":6,"cmd":"delete_time_slot","args":{}}' \
  '{"id":7,"cmd":"create_day_off","args":{"dayOff":null}}' \
  '{"id":8,"cmd":"update_day_off","args":{"dayOff":{"id":"d","name":"n","startsOn":1,"endsOn":2},"dayOff":1}}')
expect_eq "slot of 3" "$(err_of "$out" 1 | jq -r .)" "${s}invalid length 3, expected struct NewTimeSlot with 4 elements"
expect_eq "slot of 5" "$(err_of "$out" 2 | jq -r .)" "${s}invalid length 5, expected fewer elements in array"
expect_eq "slot text" "$(err_of "$out" 3 | jq -r .)" "${s}invalid type: string \"x\", expected struct NewTimeSlot"
expect_eq "repeated field" "$(err_of "$out" 4 | jq -r .)" "${s}duplicate field \`name\`"
expect_eq "fraction" "$(err_of "$out" 5 | jq -r .)" "${s}invalid type: floating point \`480.5\`, expected i64"
expect_eq "missing key" "$(err_of "$out" 6 | jq -r .)" \
  'invalid args `id` for command `delete_time_slot`: command delete_time_slot missing required key id'
expect_eq "null record" "$(err_of "$out" 7 | jq -r .)" \
  'invalid args `dayOff` for command `create_day_off`: invalid type: null, expected struct NewDayOff'
expect_eq "repeated key" "$(err_of "$out" 8 | jq -r .)" \
  'invalid args `dayOff` for command `update_day_off`: duplicate field `dayOff`'
expect_eq "refused arguments: no event" "$(events_in "$out")" 0

# One event after each successful change, before its answer; none after a
# list or a refusal. (A workspace's first catalog is written once it holds a
# task.)
q "INSERT INTO study_assignments (id, workspace_id, title, created_at, updated_at) VALUES ('a', 'w1', 'A', 0, 0)"
session_start
seen=0
step() {  # LINE EVENTS
  send "$1"
  seen=$((seen + $2))
  expect_eq "events after $(jq -c '[.id, .cmd]' <<<"$1")" "$(events_in "$(cat "$QV_OUT")")" "$seen"
}
field() { jq -r ".ok.$1" <<<"$QV_LINE"; }
step '{"id":1,"cmd":"create_time_slot","args":{"slot":{"workspaceId":"w1","name":"First","startMinute":480,"endMinute":535}}}' 1
slot=$(field id)
step '{"id":2,"cmd":"list_time_slots","args":{"workspaceId":"w1"}}' 0
step '{"id":3,"cmd":"create_time_slot","args":{"slot":{"workspaceId":"w1","name":"x","startMinute":530,"endMinute":600}}}' 0
step "{\"id\":4,\"cmd\":\"update_time_slot\",\"args\":{\"slot\":[\"$slot\",\"P1\",480,535]}}" 1
step '{"id":5,"cmd":"create_time_slot","args":{"slot":{"workspaceId":"w1"}}}' 0
step "{\"id\":6,\"cmd\":\"delete_time_slot\",\"args\":{\"id\":\"$slot\"}}" 1
step "{\"id\":7,\"cmd\":\"delete_time_slot\",\"args\":{\"id\":\"$slot\"}}" 0
step '{"id":8,"cmd":"create_day_off","args":{"dayOff":["w1","Break",10,20]}}' 1
day=$(field id)
step "{\"id\":9,\"cmd\":\"update_day_off\",\"args\":{\"dayOff\":[\"$day\",\"Winter\",10,30]}}" 1
step '{"id":10,"cmd":"list_days_off","args":{"workspaceId":"w1"}}' 0
step "{\"id\":11,\"cmd\":\"delete_day_off\",\"args\":{\"id\":\"$day\"}}" 1
step '{"id":12,"cmd":"create_day_off","args":{"dayOff":["w1","Kept",1,2]}}' 1
step '{"id":13,"cmd":"create_study_tag","args":{"workspaceId":"w1","name":"Kept"}}' 1
step '{"id":14,"cmd":"create_study_tag","args":{"workspaceId":"w1","name":"kept"}}' 0
step '{"id":15,"cmd":"create_study_tag","args":{"workspaceId":"w1","name":"Gone"}}' 1
tag=$(field id)
step '{"id":16,"cmd":"list_study_tags","args":{"workspaceId":"w1"}}' 0
step "{\"id\":17,\"cmd\":\"delete_study_tag\",\"args\":{\"tagId\":\"$tag\"}}" 1
step "{\"id\":18,\"cmd\":\"delete_study_tag\",\"args\":{\"tagId\":\"$tag\"}}" 0
step '{"id":19,"cmd":"list_item_reminders","args":{"itemKind":"event","itemId":"e"}}' 0
step '{"id":20,"cmd":"create_subject","args":{"subject":{"workspaceId":"w1","name":"Kept subject","coefficient":1}}}' 1
subject=$(field id)
step '{"id":21,"cmd":"list_subjects","args":{"workspaceId":"w1"}}' 0
step '{"id":22,"cmd":"create_subject","args":{"subject":{"workspaceId":"w1","name":" ","coefficient":1}}}' 0
step "{\"id\":23,\"cmd\":\"update_subject\",\"args\":{\"subject\":{\"subjectId\":\"$subject\",\"name\":\"Kept subject\",\"coefficient\":2}}}" 1
step '{"id":24,"cmd":"update_subject","args":{"subject":{"subjectId":"gone","name":"A","coefficient":2}}}' 0
grade() { printf '{"id":%s,"cmd":"%s_grade","args":{"grade":%s}}' "$@"; }
step "$(grade 25 create "{\"subjectId\":\"$subject\",\"label\":\"Kept grade\",\"value\":4,\"weight\":1}")" 1
graded=$(field id)
step "{\"id\":26,\"cmd\":\"list_grades\",\"args\":{\"subjectId\":\"$subject\"}}" 0
step "{\"id\":27,\"cmd\":\"get_grade\",\"args\":{\"gradeId\":\"$graded\"}}" 0
step "$(grade 28 create "{\"subjectId\":\"$subject\",\"label\":\" \",\"value\":4,\"weight\":1}")" 0
step "$(grade 29 create "{\"subjectId\":\"$subject\",\"label\":\"Exam\",\"value\":4,\"weight\":1,\"eventId\":\"e\"}")" 0
step "$(grade 30 update "{\"gradeId\":\"$graded\",\"label\":\"Kept grade\",\"value\":5,\"maxValue\":6,\"weight\":1}")" 1
step "$(grade 31 update '{"gradeId":"gone","label":"A","value":5,"maxValue":6,"weight":1}')" 0
step "{\"id\":32,\"cmd\":\"delete_grade\",\"args\":{\"gradeId\":\"$graded\"}}" 1
deleted=$(jq -c .ok <<<"$QV_LINE")
step "$(grade 33 restore "$deleted")" 1
step "$(grade 34 restore "$deleted")" 0
step '{"id":35,"cmd":"create_subject","args":{"subject":{"workspaceId":"w1","name":"Dropped","coefficient":1}}}' 1
dropped=$(field id)
step "{\"id\":36,\"cmd\":\"delete_subject\",\"args\":{\"subjectId\":\"$dropped\"}}" 1
step "{\"id\":37,\"cmd\":\"delete_subject\",\"args\":{\"subjectId\":\"$dropped\"}}" 0
session_end
expect_eq "session: exit" "$STATUS" 0

# The close wrote the marked catalog; a run whose commands are all refused
# leaves it as it was.
catalog="$V1/task-documents.json"
jq -e '[.. | strings] | index("Kept")' "$catalog" >/dev/null || fail "catalog: the change is not in it"
rows_of() { jq -c --arg t "$1" '[.[] | select(.table == $t) | .rows[][0]] | sort' "$catalog"; }
expect_eq "catalog: subjects" "$(rows_of study_subjects)" "$(jq -cn --arg a "$subject" --arg b "$dropped" '[$a, $b] | sort')"
expect_eq "catalog: grades" "$(rows_of study_grades)" "[\"$graded\"]"
before="$(sha256sum "$catalog") $(stat -c %y "$catalog")"
out=$(run '{"id":1,"cmd":"create_time_slot","args":{"slot":{"workspaceId":"w1","name":" ","startMinute":1,"endMinute":2}}}' \
  '{"id":2,"cmd":"create_day_off","args":{"dayOff":["w1","Late",2,1]}}' \
  '{"id":3,"cmd":"create_study_tag","args":{"workspaceId":"w1","name":"kept"}}')
expect_eq "refused run: answered" "$(answer "$out" 3 | jq -r .ok.name)" Kept
expect_eq "refused run: catalog untouched" "$(sha256sum "$catalog") $(stat -c %y "$catalog")" "$before"

# The French texts, as a French desktop shows them.
q "INSERT INTO study_time_slots (id, workspace_id, name, start_minute, end_minute, created_at, updated_at) VALUES ('p', 'w1', 'Maths', 480, 535, 0, 0);
   INSERT INTO study_terms (id, workspace_id, name, created_at, updated_at) VALUES ('t', 'w1', 'T', 0, 0);
   INSERT INTO study_subjects (id, workspace_id, name, created_at, updated_at) VALUES ('s', 'w1', 'S', 0, 0);
   INSERT INTO study_timetable_entries (id, workspace_id, term_id, subject_id, weekday, created_at, updated_at) VALUES ('c', 'w1', 't', 's', 0, 0, 0);
   INSERT INTO study_timetable_entry_slots (entry_id, slot_id) VALUES ('c', 'p')"
slot() { printf '{"id":%s,"cmd":"create_time_slot","args":{"slot":["w1","%s",%s,%s]}}' "$@"; }
out=$(printf '%s\n' "$(slot 1 ' ' 0 1)" "$(slot 2 A -1 1)" "$(slot 3 A 5 5)" "$(slot 4 A 500 600)" \
  '{"id":5,"cmd":"update_time_slot","args":{"slot":["gone","A",1,2]}}' \
  '{"id":6,"cmd":"delete_time_slot","args":{"id":"p"}}' \
  '{"id":7,"cmd":"create_day_off","args":{"dayOff":["w1"," ",1,2]}}' \
  '{"id":8,"cmd":"create_day_off","args":{"dayOff":["w1","A",2,1]}}' \
  '{"id":9,"cmd":"delete_day_off","args":{"id":"gone"}}' \
  '{"id":10,"cmd":"create_study_tag","args":{"workspaceId":"w1","name":" "}}' \
  '{"id":11,"cmd":"delete_study_tag","args":{"tagId":"gone"}}' \
  '{"id":12,"cmd":"list_item_reminders","args":{"itemKind":"task","itemId":"x"}}' \
  '{"id":13,"cmd":"list_item_reminders","args":{"itemKind":"event","itemId":"x"}}' \
  '{"id":14,"cmd":"create_subject","args":{"subject":{"workspaceId":"w1","name":" ","coefficient":1}}}' \
  '{"id":15,"cmd":"create_subject","args":{"subject":{"workspaceId":"w1","name":"A","coefficient":-1}}}' \
  '{"id":16,"cmd":"create_subject","args":{"subject":{"workspaceId":"w1","name":"A","coefficient":1,"targetGrade":-1}}}' \
  '{"id":17,"cmd":"create_subject","args":{"subject":{"workspaceId":"w1","name":"A","coefficient":1,"defaultGradeScale":0}}}' \
  '{"id":18,"cmd":"update_subject","args":{"subject":{"subjectId":"gone","name":"A","coefficient":1}}}' \
  '{"id":21,"cmd":"create_grade","args":{"grade":{"subjectId":"s","label":" ","value":1,"weight":1}}}' \
  '{"id":22,"cmd":"create_grade","args":{"grade":{"subjectId":"s","label":"A","value":1,"maxValue":0,"weight":1}}}' \
  '{"id":23,"cmd":"create_grade","args":{"grade":{"subjectId":"s","label":"A","value":-1,"weight":1}}}' \
  '{"id":24,"cmd":"create_grade","args":{"grade":{"subjectId":"s","label":"A","value":1,"weight":-1}}}' \
  '{"id":25,"cmd":"get_grade","args":{"gradeId":"gone"}}' \
  '{"id":26,"cmd":"create_grade","args":{"grade":{"subjectId":"s","label":"A","value":1,"weight":1,"eventId":"e"}}}' | qvh LANG=fr_FR.UTF-8 2>/dev/null)
nb=$'\u00a0'
cases=(
  "1|Un créneau a besoin d’un nom."
  "2|Un créneau commence entre 00:00 et 23:59."
  "3|Un créneau se termine après son début, à minuit au plus tard."
  "4|Ce créneau chevauche «${nb}Maths${nb}»."
  "5|Ce créneau n’existe plus."
  "6|Ce créneau est utilisé par un cours de l’emploi du temps"$'\u202f'"; retirez d’abord le cours."
  "7|Des vacances ont besoin d’un nom."
  "8|Des vacances se terminent le jour de leur début ou après."
  "9|Ces vacances n’existent plus."
  "10|le nom de l’étiquette ne doit pas être vide"
  "11|étiquette inconnue${nb}: gone"
  "12|type d’élément inconnu${nb}: task"
  "13|élément du planning inconnu${nb}: x"
  "14|le nom de la matière ne doit pas être vide"
  "15|le coefficient de la matière doit être un nombre positif"
  "16|la note visée de la matière doit être un nombre positif"
  "17|le barème par défaut de la matière doit être supérieur à 0"
  "18|matière inconnue${nb}: gone"
  "21|l’intitulé de la note ne doit pas être vide"
  "22|la note maximale doit être supérieure à 0"
  "23|la note ne doit pas être négative"
  "24|le poids de la note ne doit pas être négatif"
  "25|note inconnue${nb}: gone"
  "26|événement inconnu${nb}: e"
)
refused_in "$out" "${cases[@]}"
finish
