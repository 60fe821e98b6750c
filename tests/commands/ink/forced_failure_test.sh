#!/usr/bin/env bash
# A stroke change whose later step fails leaves every ink row as it was:
# each command answers the database error and the tables dump the same.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
source "$QV_SOURCE_DIR/tests/commands/page/page_fixture.sh"
source "$QV_SOURCE_DIR/tests/commands/ink/ink_fixture.sh"

q "INSERT INTO pages (id, workspace_id, title, page_type, created_at, updated_at) VALUES ('m', 'w1', 'M', 'markdown', 0, 0)"
layer L m NULL
stroke s0 L 0 "ribbon = 'hidden'"
stroke s1 L 1 "anchor_block_id = 'B'" "anchor_x = 0" "anchor_y = 0"
stroke s2 L 2

anchor='"audioAnchor":{"recordingId":"r","offsetMs":5}'
requests=(
  '{"id":1,"cmd":"append_ink_stroke","args":{"layerId":"L","tool":"pen","color":0,"width":1,"points":[1,2,0,0,0]}}'
  '{"id":2,"cmd":"delete_ink_stroke","args":{"strokeId":"s2"}}'
  '{"id":3,"cmd":"update_ink_stroke_points","args":{"strokeId":"s1","points":[5,5,0,0,0]}}'
  '{"id":4,"cmd":"clear_ink_layer","args":{"layerId":"L"}}'
  '{"id":5,"cmd":"set_ink_ribbon","args":{"strokeId":"s0","ribbon":"revealed"}}'
  '{"id":6,"cmd":"duplicate_ink_strokes","args":{"strokeIds":["s0","s2"],"dx":1,"dy":1}}'
  '{"id":7,"cmd":"reflow_ink_layer","args":{"layerId":"L","blocks":[{"blockId":"B","x":0,"y":40,"height":10}]}}'
)
before=$(dump)
q "CREATE TRIGGER f BEFORE UPDATE OF revision ON pages BEGIN SELECT RAISE(ABORT, 'forced'); END"
out=$(run "${requests[@]}")
for id in 1 2 3 4 5 6 7; do
  expect_eq "request $id" "$(answer "$out" $id | jq -c .err)" '{"code":"database","message":"database error: forced"}'
done
expect_eq "revision bump refused: rows unchanged" "$(dump)" "$before"

q "DROP TRIGGER f; CREATE TRIGGER f BEFORE UPDATE OF audio_anchor ON ink_strokes BEGIN SELECT RAISE(ABORT, 'forced'); END"
out=$(run "{\"id\":1,\"cmd\":\"append_ink_stroke\",\"args\":{\"layerId\":\"L\",\"tool\":\"pen\",$anchor,\"color\":0,\"width\":1,\"points\":[1,2,0,0,0]}}")
expect_eq "anchor write refused" "$(answer "$out" 1 | jq -c .err)" '{"code":"database","message":"database error: forced"}'
expect_eq "anchor write refused: rows unchanged" "$(dump)" "$before"

# Without the trigger the same append stores the stroke with its anchor.
q "DROP TRIGGER f"
out=$(run "{\"id\":1,\"cmd\":\"append_ink_stroke\",\"args\":{\"layerId\":\"L\",\"tool\":\"pen\",$anchor,\"color\":0,\"width\":1,\"points\":[1,2,0,0,0]}}")
expect_eq "anchored append" "$(answer "$out" 1 | jq -c '.ok | [keys_unsorted[0], .audioAnchor, .zIndex]')" \
  '["audioAnchor",{"recordingId":"r","offsetMs":5},3]'
expect_eq "stored anchor" "$(q "SELECT audio_anchor FROM ink_strokes WHERE z_index = 3")" '{"recordingId":"r","offsetMs":5}'
finish
