#!/usr/bin/env bash
# Z order of appended strokes, and delete_ink_stroke: gaps stay, a second
# delete changes nothing.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
source "$QV_SOURCE_DIR/tests/commands/page/page_fixture.sh"
source "$QV_SOURCE_DIR/tests/commands/ink/ink_fixture.sh"

q "INSERT INTO pages (id, workspace_id, title, page_type, created_at, updated_at) VALUES ('p', 'w1', 'P', 'canvas', 0, 0)"
for l in LZ LA LB; do layer $l p "(SELECT IFNULL(MAX(pdf_page_index), -1) + 1 FROM ink_layers)"; done
for z in 0 1 4; do stroke "z$z" LZ $z; done
for z in 0 1 2; do stroke "a$z" LA $z; stroke "b$z" LB $z; done

append() { echo "{\"id\":$1,\"cmd\":\"append_ink_stroke\",\"args\":{\"layerId\":\"$2\",\"tool\":\"pen\",\"color\":0,\"width\":1,\"points\":[1,2,0,0,0]}}"; }
delete() { echo "{\"id\":$1,\"cmd\":\"delete_ink_stroke\",\"args\":{\"strokeId\":\"$2\"}}"; }

out=$(run "$(append 1 LZ)" "$(delete 2 a1)" "$(delete 3 b2)")
expect_eq "after 0, 1, 4" "$(answer "$out" 1 | jq -c .ok.zIndex)" 5
expect_eq "deletes answer null" "$(answer "$out" 2 | jq -c .ok) $(answer "$out" 3 | jq -c .ok)" "null null"
expect_eq "deleted rows" "$(q "SELECT count(*) FROM ink_strokes WHERE id IN ('a1', 'b2')")" 0
# The page holds all three layers: one append and two deletes.
expect_eq "delete raises both revisions" "$(revisions LA)" "2/4"

out=$(run "$(append 1 LA)" "$(append 2 LB)")
expect_eq "a gap below the top stays" "$(answer "$out" 1 | jq -c .ok.zIndex)" 3
expect_eq "the top removed" "$(answer "$out" 2 | jq -c .ok.zIndex)" 2

before=$(revisions LA)
out=$(run "$(delete 1 a1)" "$(delete 2 never-there)")
expect_eq "second delete" "$(answer "$out" 1 | jq -c .ok) $(answer "$out" 2 | jq -c .ok)" "null null"
expect_eq "second delete: revisions" "$(revisions LA)" "$before"
finish
