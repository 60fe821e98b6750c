#!/usr/bin/env bash
# update_ink_stroke_points, duplicate_ink_strokes and reflow_ink_layer
# through the harness.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
source "$QV_SOURCE_DIR/tests/commands/page/page_fixture.sh"
source "$QV_SOURCE_DIR/tests/commands/ink/ink_fixture.sh"

q "INSERT INTO pages (id, workspace_id, title, page_type, created_at, updated_at) VALUES ('m', 'w1', 'M', 'markdown', 0, 0)"
layer L m NULL
layer R m 0
# Follows block B from (10, 100); its one point is (10, 100), box included.
stroke follower L 0 "anchor_block_id = 'B'" "anchor_x = 10" "anchor_y = 100" "points = X'000020410000C842000000000000000000000000'" \
  "bbox_min_x = 10" "bbox_max_x = 10" "bbox_min_y = 100" "bbox_max_y = 100"
stroke lost R 0 "bbox_min_y = 9e999" "bbox_max_y = -9e999"
reflow() { echo "{\"id\":$1,\"cmd\":\"reflow_ink_layer\",\"args\":{\"layerId\":\"$2\",\"blocks\":$3}}"; }

out=$(run "$(reflow 1 L '[{"blockId":"B","x":10,"y":100.25,"height":20,"ignored":true}]')" \
  "$(reflow 2 R '[["first",1,500,10],["second",2,0,10]]')" \
  "$(reflow 3 L '[["B",1,2]]')" \
  "$(reflow 4 L '[{"blockId":"B","x":1,"x":2,"y":0,"height":1}]')" \
  "$(reflow 5 L '[]')")
expect_eq "a quarter: not moved" "$(answer "$out" 1 | jq -c .ok)" '{"moved":0}'
expect_eq "a quarter: anchor" "$(q "SELECT anchor_y FROM ink_strokes WHERE id = 'follower'")" 100.0
expect_eq "open box: the first block" "$(answer "$out" 2 | jq -c .ok) $(q "SELECT anchor_block_id || ' ' || anchor_x || ' ' || anchor_y FROM ink_strokes WHERE id = 'lost'")" \
  '{"moved":0} first 1.0 500.0'
expect_eq "three elements" "$(answer "$out" 3 | jq -r .err)" \
  'invalid args `blocks` for command `reflow_ink_layer`: invalid length 3, expected struct BlockPosition with 4 elements'
expect_eq "x twice" "$(answer "$out" 4 | jq -r .err)" 'invalid args `blocks` for command `reflow_ink_layer`: duplicate field `x`'
expect_eq "empty list" "$(answer "$out" 5 | jq -c .ok)" '{"moved":0}'
expect_eq "anchoring alone bumps nothing" "$(revisions L) $(revisions R)" "1/1 1/1"

out=$(run "$(reflow 1 L '[{"blockId":"B","x":10,"y":100.26,"height":20}]')")
expect_eq "beyond a quarter: moved" "$(answer "$out" 1 | jq -c .ok)" '{"moved":1}'
expect_eq "beyond a quarter: anchor and box" "$(q "SELECT anchor_y, bbox_min_y = bbox_max_y, round(bbox_min_y, 4), hex(substr(points, 5, 4)) FROM ink_strokes WHERE id = 'follower'")" \
  "100.26|1|100.26|1F85C842"
expect_eq "beyond a quarter: revisions" "$(revisions L)" "2/2"

# update_ink_stroke_points answers the stroke with exactly the points sent.
out=$(run '{"id":1,"cmd":"update_ink_stroke_points","args":{"strokeId":"follower","points":[0.1,2,0,0,0],"width":null}}' \
  '{"id":2,"cmd":"update_ink_stroke_points","args":{"strokeId":"nope","points":[1,2,3]}}')
expect_eq "update: answer" "$(raw_answer "$out" 1 | jq -c '.ok | [.id, .pointCount, .zIndex, .width]') $(raw_answer "$out" 1 | grep -o '"points":\[[^]]*\]')" \
  '["follower",1,0,1] "points":[0.1,2.0,0.0,0.0,0.0]'
expect_eq "update: points first" "$(answer "$out" 2 | jq -r .err.message)" "stroke buffer must hold 5 floats per point, got 3"
expect_eq "update: anchor cleared" "$(q "SELECT quote(anchor_block_id) || quote(anchor_x) || quote(anchor_y) FROM ink_strokes WHERE id = 'follower'")" \
  NULLNULLNULL

# duplicate_ink_strokes: all copies or none.
before=$(dump)
out=$(run '{"id":1,"cmd":"duplicate_ink_strokes","args":{"strokeIds":["follower","nope","lost"],"dx":1,"dy":1}}')
expect_eq "duplicate: unknown id" "$(answer "$out" 1 | jq -r .err.message)" "unknown ink stroke: nope"
expect_eq "duplicate: unknown id leaves the rows" "$(dump)" "$before"
out=$(run '{"id":1,"cmd":"duplicate_ink_strokes","args":{"strokeIds":["lost","follower"],"dx":1.5,"dy":-1}}')
expect_eq "duplicate: copies" "$(answer "$out" 1 | jq -c '[.ok[] | [.layerId, .zIndex, .points[0:2]]]')" '[["R",1,[2.5,1]],["L",1,[1.6,1]]]'
finish
