#!/usr/bin/env bash
# append_ink_stroke through the harness: the answer, the stored bytes and
# revisions, the page file after exit, and every refusal in both languages.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
source "$QV_SOURCE_DIR/tests/commands/page/page_fixture.sh"
source "$QV_SOURCE_DIR/tests/commands/ink/ink_fixture.sh"

P=$(new_page markdown Ink)
q "INSERT INTO pages (id, workspace_id, title, page_type, created_at, updated_at) VALUES ('p2', 'w1', 'P2', 'canvas', 0, 0)"
layer L "$P" NULL
layer L0 "$P" 0
layer L2 p2 NULL
before=$(revisions L)

append() { # ID LAYER EXTRA-ARGS POINTS
  echo "{\"id\":$1,\"cmd\":\"append_ink_stroke\",\"args\":{\"layerId\":\"$2\",$3\"color\":-16777216,\"width\":${5:-2},\"points\":$4}}"
}
TWO='[10,20,0.5,0,0,30,40,0.5,3.2,16]'
# Requests that store nothing; each answer below is checked in both languages.
refused=(
  "$(append 3 L '"tool":"pen",' '[1,2,3,4,5,6,7]')"
  "$(append 4 L '"tool":"pen",' '[]')"
  "$(append 5 L '"tool":"marker","pen":"fountain",' "$TWO")"
  "$(append 6 L '"tool":"pen","pen":"ballpoint","ribbon":"hidden",' "$TWO")"
  "$(append 7 L '"tool":"pen","penModel":2,' "$TWO")"
  "$(append 8 L '"tool":"pen","penSharpness":25,' "$TWO")"
  "$(append 9 L '"tool":"pen","pen":"fountain","penModel":2,"penSharpness":30,"penPressure":10,' "$TWO")"
  "$(append 10 L '"tool":"pen",' "$TWO" 0)"
  "$(append 11 L '"tool":"pen",' "$TWO" -1)"
  "$(append 13 L '"tool":"pen","penModel":256,' "$TWO")"
  "$(append 14 L '"tool":"pen","penModel":1.5,' "$TWO")"
  "$(append 15 nope '"tool":"pen",' "$TWO")"
  "$(append 16 nope '"tool":"x","audioAnchor":{"recordingId":"r","offsetMs":1},' "$TWO")"
)
out=$(run "$(append 1 L '"tool":"marker",' "$TWO")" \
  "$(append 2 L2 '"tool":"pen",' '[0.1,1e-7,16777217,3.4e38,1e39]')" \
  "$(append 12 L2 '"tool":"pen",' "$TWO" 1e-310)" \
  "${refused[@]}")
line=$(raw_answer "$out" 1)
expect_eq "keys" "$(jq -c '.ok | keys_unsorted' <<<"$line")" \
  '["id","layerId","tool","color","width","points","pointCount","zIndex"]'
expect_eq "width, points, count, z" "$(grep -o '"width":[^,]*' <<<"$line") $(grep -o '"points":\[[^]]*\]' <<<"$line") $(jq -c '[.ok.pointCount, .ok.zIndex, .ok.color, .ok.layerId]' <<<"$line")" \
  '"width":2.0 "points":[10.0,20.0,0.5,0.0,0.0,30.0,40.0,0.5,3.2,16.0] [2,0,-16777216,"L"]'
expect_eq "32-bit points" "$(raw_answer "$out" 2 | grep -o '"points":\[[^]]*\]')" '"points":[0.1,1e-7,16777216.0,3.4e38,null]'
expect_eq "subnormal width" "$(answer "$out" 12 | jq -c '.ok.width > 0')" true

check_refusals() { # OUT LANGUAGE: the answers of the refused requests
  local out=$1
  if [ "$2" = en ]; then
    local texts=("stroke buffer must hold 5 floats per point, got 7" "stroke has no point" "unknown pen: fountain"
      "unknown ribbon state: hidden" "unknown pen model: 2" "unknown pen setting: 25" "unknown pen setting: 30"
      "stroke width must be positive" "stroke width must be positive")
    local no_rows="database error: Query returned no rows" fk="database error: FOREIGN KEY constraint failed"
  else
    local texts=("stroke buffer must hold 5 floats per point, got 7" "le trait n’a aucun point" "stylo inconnu : fountain"
      "état de ruban inconnu : hidden" "modèle de stylo inconnu : 2" "réglage de stylo inconnu : 25"
      "réglage de stylo inconnu : 30" "l’épaisseur du trait doit être positive" "l’épaisseur du trait doit être positive")
    local no_rows="erreur de base de données : Query returned no rows" fk="erreur de base de données : FOREIGN KEY constraint failed"
  fi
  local ids=(3 4 5 6 7 8 9 10 11) i
  for i in "${!ids[@]}"; do
    expect_eq "$2: refusal ${ids[$i]}" "$(answer "$out" "${ids[$i]}" | jq -c '[.err.code, .err.message]')" \
      "$(jq -nc --arg m "${texts[$i]}" '["invalid", $m]')"
  done
  expect_eq "$2: penModel 256" "$(answer "$out" 13 | jq -r .err)" \
    'invalid args `penModel` for command `append_ink_stroke`: invalid value: integer `256`, expected u8'
  expect_eq "$2: penModel 1.5" "$(answer "$out" 14 | jq -r .err)" \
    'invalid args `penModel` for command `append_ink_stroke`: invalid type: floating point `1.5`, expected u8'
  expect_eq "$2: unknown layer" "$(answer "$out" 15 | jq -c '[.err.code, .err.message]')" "$(jq -nc --arg m "$fk" '["database", $m]')"
  expect_eq "$2: unknown layer, anchor first" "$(answer "$out" 16 | jq -c '[.err.code, .err.message]')" \
    "$(jq -nc --arg m "$no_rows" '["database", $m]')"
}
check_refusals "$out" en

# What the append stored.
expect_eq "bytes and box" "$(q "SELECT length(points), hex(substr(points, 1, 4)), point_count, bbox_min_x, bbox_min_y,
  bbox_max_x, bbox_max_y, z_index FROM ink_strokes WHERE layer_id = 'L'")" "40|00002041|2|10.0|20.0|30.0|40.0|0"
IFS=/ read -r layer_rev page_rev <<<"$before"
expect_eq "revisions" "$(revisions L)" "$((layer_rev + 1))/$((page_rev + 1))"

# The same refusals in French, with a stroke on the layer of PDF page 0 of the same text page.
out_fr=$(printf '%s\n' "$(append 17 L0 '"tool":"pen",' "$TWO")" "${refused[@]}" | qvh LANG=fr_FR.UTF-8 2>/dev/null)
check_refusals "$out_fr" fr
expect_eq "PDF page layer" "$(answer "$out_fr" 17 | jq -c '.ok.zIndex')" 0
expect_eq "nothing else stored" "$(q "SELECT layer_id, count(*) FROM ink_strokes GROUP BY layer_id ORDER BY layer_id")" \
  $'L|1\nL0|1\nL2|2'

# The page file written at exit holds the own layer's stroke, byte for byte, and nothing of the PDF page layer.
file="$V1/$(q "SELECT file_path FROM pages WHERE id = '$P'")"
unzip -tq "$file" >/dev/null || fail "page file: unzip -t"
expect_eq "ink.json strokes" "$(unzip -p "$file" ink.json | jq -c '[.layers[] | [.pdfPageIndex, (.strokes | length)]]')" '[[null,1]]'
expect_eq "ink.json bytes" "$(unzip -p "$file" ink.json | jq -r '.layers[0].strokes[0].points' | base64 -d | od -An -v -tx1 | tr -d ' \n')" \
  "$(q "SELECT lower(hex(points)) FROM ink_strokes WHERE layer_id = 'L'")"
finish
