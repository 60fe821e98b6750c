#!/usr/bin/env bash
# Subjects: trimmed values and their folder page, the refusals, averages and
# list order, renames that the folder follows, and soft deletes with or
# without the folder.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
source "$QV_SOURCE_DIR/tests/commands/page/page_fixture.sh"
source "$QV_SOURCE_DIR/tests/commands/study/study_fixture.sh"

sub() { printf '{"id":%s,"cmd":"create_subject","args":{"subject":%s}}' "$1" "$2"; }
upd() { printf '{"id":%s,"cmd":"update_subject","args":{"subject":%s}}' "$1" "$2"; }
new() { printf '{"workspaceId":"w1","name":"%s","coefficient":1}' "$1"; }
pages_dump() { q "SELECT id, parent_id, title, sort_order, deleted_at, revision FROM pages WHERE title <> 'Zero' ORDER BY id"; }
subjects_dump() { q "SELECT * FROM study_subjects WHERE name <> 'Zero' ORDER BY id"; }

# Root pages before: the highest sort order is a trashed one's; a child's
# higher order does not count.
q "INSERT INTO pages (id, workspace_id, parent_id, title, page_type, sort_order, deleted_at, created_at, updated_at) VALUES
   ('r1', 'w1', NULL, 'R1', 'folder', 3, NULL, 0, 0), ('r2', 'w1', NULL, 'R2', 'folder', 7, 5, 0, 0),
   ('r1c', 'w1', 'r1', 'C', 'folder', 20, NULL, 0, 0), ('o', 'w2', NULL, 'O', 'folder', 40, NULL, 0, 0)"
out=$(run '{"id":0,"cmd":"harness_clock","args":{"nowMs":1700000000000}}' \
  "$(sub 1 '{"workspaceId":"w1","name":"  Maths  ","coefficient":2,"code":"   ","teacher":" Ms Lee ","color":-16711936,"targetGrade":25,"defaultGradeScale":20}')")
maths=$(ok_of "$out" 1 | jq -r .id)
folder=$(ok_of "$out" 1 | jq -r .rootPageId)
expect_eq "create: record" "$(ok_of "$out" 1 | jq -c 'del(.id, .rootPageId)')" \
  '{"workspaceId":"w1","name":"Maths","code":null,"teacher":"Ms Lee","coefficient":2,"targetGrade":25,"defaultGradeScale":20,"color":-16711936,"gradeCount":0,"averageRatio":null,"updatedAt":1700000000000}'
expect_eq "create: stored" "$(q "SELECT name || '|' || quote(code) || '|' || teacher || '|' || color || '|' || root_page_id || '|' || created_at || '|' || quote(term_id) FROM study_subjects WHERE id = '$maths'")" \
  "Maths|NULL|Ms Lee|-16711936|$folder|1700000000000|NULL"
expect_eq "create: folder" "$(q "SELECT page_type || '|' || quote(parent_id) || '|' || title || '|' || sort_order || '|' || quote(file_path) || '|' || created_at FROM pages WHERE id = '$folder'")" \
  "folder|NULL|Maths|8|NULL|1700000000000"

# The rules in order; zero coefficients and targets pass. Refusals and an
# unknown workspace leave no page and no subject.
before="$(pages_dump) $(subjects_dump)"
out=$(run "$(sub 1 '{"workspaceId":"w1","name":"Zero","coefficient":0,"targetGrade":0}')" \
  "$(sub 2 '{"workspaceId":"w1","name":"N","coefficient":-1}')" \
  "$(sub 3 '{"workspaceId":"w1","name":"N","coefficient":1,"targetGrade":-1}')" \
  "$(sub 4 '{"workspaceId":"w1","name":"N","coefficient":1,"defaultGradeScale":0}')" \
  "$(sub 5 '{"workspaceId":"w1","name":" \t ","coefficient":-1}')" \
  "$(sub 6 '{"workspaceId":"w1","name":"N","coefficient":-1,"targetGrade":-1,"defaultGradeScale":-1}')" \
  "$(sub 7 '{"workspaceId":"nope","name":"N","coefficient":1}')" \
  "$(upd 8 '{"subjectId":"gone","name":"N","coefficient":1}')" \
  "$(upd 9 "{\"subjectId\":\"$maths\",\"name\":\"N\",\"coefficient\":1,\"defaultGradeScale\":-2}")")
expect_eq "zero coefficient and target" "$(ok_of "$out" 1 | jq -c '[.coefficient, .targetGrade]')" '[0,0]'
cases=(
  "2|subject coefficient must be a positive number"
  "3|subject target grade must be a positive number"
  "4|subject default grading scale must be greater than 0"
  "5|subject name must not be empty"
  "6|subject coefficient must be a positive number"
  "8|unknown subject: gone"
  "9|subject default grading scale must be greater than 0"
)
refused_in "$out" "${cases[@]}"
expect_eq "unknown workspace" "$(err_of "$out" 7 | jq -r .code)" database
expect_eq "refusals: nothing written" "$(pages_dump) $(subjects_dump)" "$before"

# Averages, over grades of w2 written directly: a maximum of 0 counts
# nowhere (the table refuses it, so the checks are off for that insert), a
# weight of 0 counts in the number only.
q "INSERT INTO study_subjects (id, workspace_id, name, created_at, updated_at, deleted_at) VALUES
   ('a1', 'w2', 'Avg1', 0, 0, NULL), ('a2', 'w2', 'Avg2', 0, 0, NULL), ('a3', 'w2', 'Avg3', 0, 0, NULL),
   ('a4', 'w2', 'Avg4', 0, 0, NULL), ('a5', 'w2', 'Avg5', 0, 0, NULL), ('za', 'w2', 'algebra', 0, 0, NULL),
   ('zz', 'w2', 'Zoology', 0, 0, NULL), ('e2', 'w2', 'Same', 0, 0, NULL), ('e1', 'w2', 'Same', 0, 0, NULL),
   ('dd', 'w2', 'Avg0', 0, 0, 9);
   INSERT INTO study_grades (id, subject_id, label, value, max_value, weight, created_at, updated_at) VALUES
   ('g1', 'a1', 'x', 3, 6, 1, 0, 0), ('g2', 'a1', 'x', 6, 6, 3, 0, 0),
   ('g3', 'a2', 'x', 12, 20, 1, 0, 0), ('g4', 'a2', 'x', 3, 6, 2, 0, 0), ('g5', 'a2', 'x', 1, 6, 0, 0, 0),
   ('g6', 'a3', 'x', 4, 6, 0, 0, 0), ('g7', 'a3', 'x', 5, 6, 0, 0, 0),
   ('g8', 'a4', 'x', 25, 20, 1, 0, 0), ('g9', 'dd', 'x', 1, 6, 1, 0, 0);"
sqlite3 "$db" "PRAGMA ignore_check_constraints = ON; INSERT INTO study_grades (id, subject_id, label, value, max_value, weight, created_at, updated_at) VALUES ('g0', 'a4', 'x', 5, 0, 1, 0, 0)"
# A subject insert that fails leaves no folder behind.
q "CREATE TRIGGER no_subject BEFORE INSERT ON study_subjects BEGIN SELECT RAISE(ABORT, 'no subjects today'); END"
before=$(pages_dump)
out=$(run '{"id":1,"cmd":"list_subjects","args":{"workspaceId":"w2"}}' "$(sub 2 "$(new Blocked)")" \
  '{"id":3,"cmd":"list_subjects","args":{"workspaceId":"nope"}}')
expect_eq "averages and order" "$(ok_of "$out" 1 | jq -c '[.[] | [.id, .gradeCount, .averageRatio]]')" \
  '[["a1",2,0.875],["a2",3,0.5333333333333333],["a3",2,null],["a4",1,1.25],["a5",0,null],["e1",0,null],["e2",0,null],["zz",0,null],["za",0,null]]'
expect_eq "failed insert" "$(err_of "$out" 2)" '{"code":"database","message":"database error: no subjects today"}'
expect_eq "failed insert: no folder" "$(pages_dump)" "$before"
expect_eq "unknown workspace: empty" "$(ok_of "$out" 3)" '[]'
expect_eq "lists and refusals: no event" "$(events_in "$out")" 0
q "DROP TRIGGER no_subject"

# Renames: the folder follows while it bears the old name and is not in
# the trash, and keeps its revision. An update replaces every field.
out=$(run "$(sub 1 "$(new Retitled)")" "$(sub 2 "$(new Trashed)")" "$(sub 3 "$(new Same)")")
retitled=$(ok_of "$out" 1 | jq -r .id) trashed=$(ok_of "$out" 2 | jq -r .id) same=$(ok_of "$out" 3 | jq -r .id)
q "UPDATE pages SET revision = 5 WHERE id = '$folder';
   UPDATE pages SET title = 'Algebra' WHERE id = (SELECT root_page_id FROM study_subjects WHERE id = '$retitled');
   UPDATE pages SET deleted_at = 3 WHERE id = (SELECT root_page_id FROM study_subjects WHERE id = '$trashed');
   UPDATE pages SET updated_at = 1 WHERE title IN ('Maths', 'Algebra', 'Trashed', 'Same')"
out=$(run '{"id":0,"cmd":"harness_clock","args":{"nowMs":1700000005000}}' \
  "$(upd 1 "{\"subjectId\":\"$maths\",\"name\":\" Mathematics \",\"coefficient\":3}")" \
  "$(upd 2 "{\"subjectId\":\"$retitled\",\"name\":\"Geometry\",\"coefficient\":1}")" \
  "$(upd 3 "{\"subjectId\":\"$trashed\",\"name\":\"Gone\",\"coefficient\":1}")" \
  "$(upd 4 "{\"subjectId\":\"$same\",\"name\":\"Same\",\"coefficient\":1,\"color\":7}")")
for i in 1 2 3 4; do expect_eq "update $i answers null" "$(ok_of "$out" $i)" null; done
expect_eq "update: stored" "$(q "SELECT name || '|' || quote(code) || '|' || quote(teacher) || '|' || color || '|' || coefficient || '|' || quote(target_grade) || '|' || quote(default_grade_scale) || '|' || updated_at || '|' || root_page_id FROM study_subjects WHERE id = '$maths'")" \
  "Mathematics|NULL|NULL|0|3.0|NULL|NULL|1700000005000|$folder"
folders() { q "SELECT p.title || ':' || p.updated_at || ':' || p.revision FROM study_subjects s JOIN pages p ON p.id = s.root_page_id WHERE s.id = '$1'"; }
expect_eq "rename: folder follows" "$(folders "$maths")" "Mathematics:1700000005000:5"
expect_eq "rename: retitled folder stays" "$(folders "$retitled")" "Algebra:1:1"
expect_eq "rename: trashed folder stays" "$(folders "$trashed")" "Trashed:1:1"
expect_eq "same name: folder untouched" "$(folders "$same")" "Same:1:1"

# Deletes are soft. With the folder, its whole subtree gets one deletion
# time, a page trashed earlier included.
out=$(run "$(sub 1 "$(new Keep1)")" "$(sub 2 "$(new Keep2)")")
keep1=$(ok_of "$out" 1 | jq -r .id) keep2=$(ok_of "$out" 2 | jq -r .id)
q "INSERT INTO pages (id, workspace_id, parent_id, title, page_type, deleted_at, created_at, updated_at) VALUES
   ('m1', 'w1', '$folder', 'Notes', 'folder', NULL, 0, 2), ('m2', 'w1', 'm1', 'Deep', 'folder', 4, 0, 2);
   INSERT INTO study_grades (id, subject_id, label, value, max_value, weight, created_at, updated_at) VALUES
   ('gm', '$maths', 'Kept', 4, 6, 1, 0, 0)"
del() { printf '{"id":%s,"cmd":"delete_subject","args":{"subjectId":"%s"%s}}' "$@"; }
session_start
send '{"id":0,"cmd":"harness_clock","args":{"nowMs":1700000009000}}'
send "$(del 1 "$keep1" '')"
send "$(del 2 "$keep2" ',"withFolder":null')"
send "$(del 3 "$maths" ',"withFolder":true')"
send "$(del 4 "$maths" ',"withFolder":true')"
send "$(del 5 never '')"
send "$(upd 9 "{\"subjectId\":\"$maths\",\"name\":\"Back\",\"coefficient\":1}")"
send '{"id":6,"cmd":"list_trash","args":{}}'
send '{"id":7,"cmd":"list_subjects","args":{"workspaceId":"w1"}}'
send "{\"id\":8,\"cmd\":\"list_grades\",\"args\":{\"subjectId\":\"$maths\"}}"
session_end
for i in 1 2 3; do expect_eq "delete $i answers null" "$(ok_of "$OUT" $i)" null; done
expect_eq "deleted rows" "$(q "SELECT group_concat(name || ':' || deleted_at || ':' || updated_at || ':' || quote(root_page_id), ' ') FROM (SELECT * FROM study_subjects WHERE id IN ('$keep1', '$keep2', '$maths') ORDER BY name)")" \
  "Keep1:1700000009000:1700000009000:NULL Keep2:1700000009000:1700000009000:NULL Mathematics:1700000009000:1700000009000:NULL"
expect_eq "without folder: pages stay" "$(q "SELECT count(*) FROM pages WHERE title IN ('Keep1', 'Keep2') AND deleted_at IS NULL")" 2
expect_eq "with folder: subtree trashed" "$(q "SELECT group_concat(id || ':' || deleted_at || ':' || updated_at, ' ') FROM (SELECT * FROM pages WHERE id IN ('$folder', 'm1', 'm2') ORDER BY id)")" \
  "$folder:1700000009000:1700000005000 m1:1700000009000:2 m2:1700000009000:2"
expect_eq "second delete" "$(err_of "$OUT" 4)" "{\"code\":\"invalid\",\"message\":\"unknown subject: $maths\"}"
expect_eq "never existed" "$(err_of "$OUT" 5)" '{"code":"database","message":"database error: Query returned no rows"}'
expect_eq "update of a deleted subject" "$(err_of "$OUT" 9)" "{\"code\":\"invalid\",\"message\":\"unknown subject: $maths\"}"
expect_eq "trash lists them" "$(ok_of "$OUT" 6 | jq -c "[.[] | .id | select(. == \"$folder\" or . == \"m1\" or . == \"m2\")] | sort")" \
  "$(jq -cn --arg f "$folder" '[$f, "m1", "m2"] | sort')"
expect_eq "list omits the deleted" "$(ok_of "$OUT" 7 | jq -c '[.[].name]')" '["Geometry","Gone","Same","Zero"]'
expect_eq "grades stay" "$(ok_of "$OUT" 8 | jq -c '[.[].id]')" '["gm"]'
expect_eq "deletes: one event each" "$(events_in "$OUT")" 3
finish
