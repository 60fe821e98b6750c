#!/usr/bin/env bash
# Where a task stands: moves among its siblings (only changed orders are
# written), placing before a sibling with or without a new parent, nesting
# with its workspace, loop and depth checks in their order, the subject and
# kind that follow a nesting; a refusal writes and emits nothing, every
# success emits, also when nothing changed.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
source "$QV_SOURCE_DIR/tests/commands/page/page_fixture.sh"
source "$QV_SOURCE_DIR/tests/commands/study/study_fixture.sh"
source "$QV_SOURCE_DIR/tests/commands/study/task_fixture.sh"

# Subject s1: A, B, C stored at 0, 0, 0. s2: a set of one. s3: T (homework)
# with two levels below it. No subject: R with its child Cc. s4: P with
# K1, K2, K3 and Q with Q1. x2 lives in w2.
q "INSERT INTO study_subjects (id, workspace_id, name, created_at, updated_at) VALUES
     ('s1', 'w1', 'One', 0, 0), ('s2', 'w1', 'Two', 0, 0), ('s3', 'w1', 'Three', 0, 0), ('s4', 'w1', 'Four', 0, 0);
   INSERT INTO study_assignments (id, workspace_id, subject_id, parent_id, title, kind, sort_order, created_at, updated_at) VALUES
     ('A', 'w1', 's1', NULL, 'A', 'task', 0, 1, 1), ('B', 'w1', 's1', NULL, 'B', 'task', 0, 2, 2),
     ('C', 'w1', 's1', NULL, 'C', 'task', 0, 3, 3), ('S', 'w1', 's2', NULL, 'S', 'task', 0, 1, 1),
     ('T', 'w1', 's3', NULL, 'T', 'homework', 0, 1, 1), ('T1', 'w1', 's3', 'T', 'T1', 'homework', 0, 1, 1),
     ('T2', 'w1', 's3', 'T1', 'T2', 'homework', 0, 1, 1),
     ('R', 'w1', NULL, NULL, 'R', 'task', 0, 1, 1), ('Cc', 'w1', NULL, 'R', 'Cc', 'task', 0, 1, 1),
     ('P', 'w1', 's4', NULL, 'P', 'task', 0, 1, 1), ('Q', 'w1', 's4', NULL, 'Q', 'task', 1, 2, 2),
     ('K1', 'w1', 's4', 'P', 'K1', 'task', 0, 1, 1), ('K2', 'w1', 's4', 'P', 'K2', 'task', 1, 2, 2),
     ('K3', 'w1', 's4', 'P', 'K3', 'task', 2, 3, 3), ('Q1', 'w1', 's4', 'Q', 'Q1', 'task', 0, 1, 1),
     ('x2', 'w2', NULL, NULL, 'Other', 'task', 0, 1, 1)"
move() { printf '{"assignmentId":"%s","direction":"%s"}' "$1" "$2"; }
nest() { printf '{"assignmentId":"%s","parentId":%s}' "$1" "$2"; }
place() { printf '{"assignmentId":"%s","parentId":%s,"beforeId":%s}' "$1" "$2" "$3"; }
# rows IDS...: id, parent, order, subject, kind and update time of each.
rows() {
  local id out=""
  for id in "$@"; do
    out+="$(q "SELECT id, IFNULL(parent_id, '-'), sort_order, IFNULL(subject_id, '-'), kind, updated_at FROM study_assignments WHERE id = '$id'") "
  done
  printf '%s' "${out% }"
}

session_start TZ=UTC
call harness_clock '{"nowMs":500}' >/dev/null

refusals \
  "move_assignment|$(move A Up)|unknown move direction: Up" \
  "move_assignment|$(move A ' up')|unknown move direction:  up" \
  "move_assignment|$(move nope Up)|unknown assignment: nope" \
  "place_assignment|$(place nope null '"nope"')|unknown assignment: nope" \
  "set_assignment_parent|$(nest T '"T"')|a task cannot be nested under itself or one of its subtasks" \
  "set_assignment_parent|$(nest T '"T2"')|a task cannot be nested under itself or one of its subtasks" \
  "set_assignment_parent|$(nest T '"x2"')|a task can only be nested under a task of its own workspace" \
  "set_assignment_parent|$(nest T '" nope "')|unknown assignment: nope" \
  "set_assignment_parent|$(nest T '"Cc"')|subtasks can only be nested 3 levels deep" \
  "place_assignment|$(place K2 '"Q"' '"K3"')|not a sibling at the destination: K3" \
  "place_assignment|$(place T '"Cc"' null)|subtasks can only be nested 3 levels deep"

# One event per command, also when nothing moves. Each step names the rows
# it shows (id|parent|order|subject|kind|updated).
steps=(
  "move_assignment#$(move B up)#B A C#B|-|0|s1|task|2 A|-|1|s1|task|500 C|-|2|s1|task|500"
  "move_assignment#$(move B up)#B A C#B|-|0|s1|task|2 A|-|1|s1|task|500 C|-|2|s1|task|500"
  "move_assignment#$(move C down)#C#C|-|2|s1|task|500"
  "move_assignment#$(move S up)#S#S|-|0|s2|task|1"
  "move_assignment#$(move S down)#S#S|-|0|s2|task|1"
  "place_assignment#$(place K1 '"Q"' '"K1"')#K1#K1|P|0|s4|task|1"
  "place_assignment#$(place K1 '" P "' null)#K2 K3 K1#K2|P|0|s4|task|500 K3|P|1|s4|task|500 K1|P|2|s4|task|500"
  "place_assignment#$(place K2 '"Q"' '"Q1"')#K2 Q1#K2|Q|0|s4|task|500 Q1|Q|1|s4|task|500"
  "place_assignment#$(place K3 '"  "' null)#P Q K3#P|-|0|s4|task|1 Q|-|1|s4|task|2 K3|-|2|s4|task|500"
  "set_assignment_parent#$(nest Q1 '"Q"')#K2 Q1#K2|Q|0|s4|task|500 Q1|Q|2|s4|task|500"
  "set_assignment_parent#$(nest Q1 null)#Q1#Q1|-|3|s4|task|500"
  "set_assignment_parent#$(nest T '"R"')#T T1 T2#T|R|1|-|task|500 T1|T|0|-|task|1 T2|T1|0|-|task|1"
)
for s in "${steps[@]}"; do
  IFS='#' read -r cmd args ids want <<<"$s"
  from=$(mark_output)
  expect_eq "$cmd $args" "$(call "$cmd" "$args" | jq -c .ok)" null
  # shellcheck disable=SC2086
  expect_eq "$cmd $args: rows" "$(rows $ids)" "$want"
  expect_eq "$cmd $args: one event" "$(events_after "$from")" 1
done
session_end
finish
