#!/usr/bin/env bash
# The layer commands through the harness: ensure_ink_layer, list_ink_layers,
# list_ink_strokes, clear_ink_layer and set_ink_ribbon.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
source "$QV_SOURCE_DIR/tests/commands/page/page_fixture.sh"
source "$QV_SOURCE_DIR/tests/commands/ink/ink_fixture.sh"

q "INSERT INTO pages (id, workspace_id, title, page_type, created_at, updated_at) VALUES
   ('m', 'w1', 'M', 'markdown', 0, 0), ('f', 'w1', 'F', 'pdf', 0, 0)"
ensure() { # ID PAGE INDEX STYLE WIDTH
  echo "{\"id\":$1,\"cmd\":\"ensure_ink_layer\",\"args\":{\"pageId\":\"$2\",\"pdfPageIndex\":$3,\"paperStyle\":\"$4\",\"width\":${5:-0},\"height\":600}}"
}
layer_row() { q "SELECT paper_style, width, updated_at, revision FROM ink_layers WHERE page_id = '$1' AND pdf_page_index IS NULL"; }

# ensure_ink_layer: created once, then found as it is.
out=$(run "$(ensure 1 m null blank)" "$(ensure 2 f 2 grid)" "$(ensure 3 f 0 grid)" "$(ensure 4 f 1 grid)" "$(ensure 5 f null grid)")
expect_eq "created" "$(answer "$out" 1 | jq -c '.ok | [keys_unsorted, .pageId, .pdfPageIndex, .paperStyle, .width, .height]')" \
  '[["id","pageId","pdfPageIndex","paperStyle","width","height"],"m",null,"blank",0,600]'
id=$(answer "$out" 1 | jq -r .ok.id)
stored=$(layer_row m)
out=$(run "$(ensure 1 m null blank)" "$(ensure 2 m null blank 1e-17)" \
  '{"id":3,"cmd":"list_ink_layers","args":{"pageId":"f"}}' '{"id":4,"cmd":"list_ink_layers","args":{"pageId":"nope"}}')
expect_eq "repeat: same layer" "$(answer "$out" 1 | jq -r .ok.id)" "$id"
expect_eq "1e-17 wider: the stored layer" "$(answer "$out" 2 | jq -c '[.ok.id == "'"$id"'", .ok.width]')" '[true,0]'
expect_eq "repeat and 1e-17 write nothing" "$(layer_row m)" "$stored"
expect_eq "listing order" "$(answer "$out" 3 | jq -c '[.ok[].pdfPageIndex]')" '[null,0,1,2]'
expect_eq "unknown page: no layers" "$(answer "$out" 4 | jq -c .ok)" '[]'

page_rev=$(q "SELECT revision FROM pages WHERE id = 'm'")
out=$(run "$(ensure 1 m null lined)")
expect_eq "lined: answer" "$(answer "$out" 1 | jq -c '[.ok.id == "'"$id"'", .ok.paperStyle]')" '[true,"lined"]'
IFS='|' read -r style width updated revision <<<"$(layer_row m)"
IFS='|' read -r _ _ old_updated old_revision <<<"$stored"
expect_eq "lined: stored" "$style $width $revision" "lined 0.0 $old_revision"
[ "$updated" -gt "$old_updated" ] || fail "lined: updated_at stays $updated"
expect_eq "lined: page revision" "$(q "SELECT revision FROM pages WHERE id = 'm'")" "$page_rev"

# Refusals of ensure_ink_layer, and the layer rows they leave.
rows=$(q "SELECT count(*) FROM ink_layers")
bad=("$(ensure 1 m -1 Grid)" "$(ensure 2 m -1 blank)" "$(ensure 3 nope null blank)")
for lang in en fr; do
  if [ $lang = en ]; then
    out=$(run "${bad[@]}")
    texts=("unknown paper style: Grid" "pdf page index must be zero or positive" "database error: Query returned no rows")
  else
    out=$(printf '%s\n' "${bad[@]}" | qvh LANG=fr_FR.UTF-8 2>/dev/null)
    texts=("style de papier inconnu : Grid" "l’index de page PDF doit être nul ou positif" "erreur de base de données : Query returned no rows")
  fi
  for i in 0 1 2; do
    expect_eq "$lang: ensure refusal $((i + 1))" "$(answer "$out" $((i + 1)) | jq -r .err.message)" "${texts[$i]}"
  done
done
expect_eq "refusals write no layer" "$(q "SELECT count(*) FROM ink_layers")" "$rows"

# set_ink_ribbon and list_ink_strokes.
L=$id
stroke hidden "$L" 0 "ribbon = 'hidden'"
stroke shown "$L" 1 "ribbon = 'revealed'"
stroke marker "$L" 2 "tool = 'marker'"
ribbon() { echo "{\"id\":$1,\"cmd\":\"set_ink_ribbon\",\"args\":{\"strokeId\":\"$2\",\"ribbon\":\"$3\"}}"; }
before=$(revisions "$L")
out=$(run "$(ribbon 1 nope shown)" "$(ribbon 2 nope hidden)" "$(ribbon 3 marker hidden)" "$(ribbon 4 hidden hidden)" \
  "{\"id\":5,\"cmd\":\"list_ink_strokes\",\"args\":{\"layerId\":\"$L\"}}")
expect_eq "ribbon: shown" "$(answer "$out" 1 | jq -r .err.message)" "unknown ribbon state: shown"
expect_eq "ribbon: unknown stroke" "$(answer "$out" 2 | jq -r .err.message)" "unknown ink stroke: nope"
expect_eq "ribbon: marker" "$(answer "$out" 3 | jq -r .err.message)" "unknown ribbon state: hidden"
expect_eq "ribbon: unchanged" "$(answer "$out" 4 | jq -c .ok)" null
expect_eq "ribbon: unchanged revisions" "$(revisions "$L")" "$before"
expect_eq "strokes in z order" "$(answer "$out" 5 | jq -c '[.ok[] | [.id, .ribbon, .tool, .zIndex]]')" \
  '[["hidden","hidden","pen",0],["shown","revealed","pen",1],["marker",null,"marker",2]]'
expect_eq "marker keys" "$(answer "$out" 5 | jq -c '.ok[2] | keys_unsorted')" \
  '["id","layerId","tool","color","width","points","pointCount","zIndex"]'

out=$(run "$(ribbon 1 hidden revealed)")
expect_eq "ribbon: changed" "$(answer "$out" 1 | jq -c .ok) $(q "SELECT ribbon FROM ink_strokes WHERE id = 'hidden'")" "null revealed"
IFS=/ read -r layer_rev page_rev <<<"$before"
expect_eq "ribbon: changed revisions" "$(revisions "$L")" "$((layer_rev + 1))/$((page_rev + 1))"

# One damaged row fails the whole listing.
damaged=("audio_anchor = 'x'" "pen_model = 300")
texts=("Conversion error from type Text at index: 0, expected value at line 1 column 1" "Integer 300 out of range at index 11")
for i in 0 1; do
  q "DELETE FROM ink_strokes WHERE id = 'damaged'"
  stroke damaged "$L" 5 "${damaged[$i]}"
  out=$(run "{\"id\":1,\"cmd\":\"list_ink_strokes\",\"args\":{\"layerId\":\"$L\"}}")
  expect_eq "listing with ${damaged[$i]}" "$(answer "$out" 1 | jq -c '[.ok, .err.code, .err.message]')" \
    "$(jq -nc --arg m "database error: ${texts[$i]}" '[null, "database", $m]')"
done

# clear_ink_layer empties the layer, keeps it, and raises the revisions even when already empty.
before=$(revisions "$L")
out=$(run "{\"id\":1,\"cmd\":\"clear_ink_layer\",\"args\":{\"layerId\":\"$L\"}}" '{"id":2,"cmd":"clear_ink_layer","args":{"layerId":"nope"}}')
expect_eq "clear answers" "$(answer "$out" 1 | jq -c .ok) $(answer "$out" 2 | jq -c .ok)" "null null"
expect_eq "cleared" "$(q "SELECT count(*) FROM ink_strokes WHERE layer_id = '$L'") $(q "SELECT paper_style FROM ink_layers WHERE id = '$L'")" "0 lined"
run "{\"id\":1,\"cmd\":\"clear_ink_layer\",\"args\":{\"layerId\":\"$L\"}}" >/dev/null
IFS=/ read -r layer_rev page_rev <<<"$before"
expect_eq "clear: revisions" "$(revisions "$L")" "$((layer_rev + 2))/$((page_rev + 2))"
finish
