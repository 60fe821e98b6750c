#!/usr/bin/env bash
# Content load and save, derived data and versions through the harness.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
source "$QV_SOURCE_DIR/tests/commands/page/page_fixture.sh"

load() { run "{\"id\":1,\"cmd\":\"load_content_snapshot\",\"args\":{\"pageId\":\"$1\"}}" | jq -c 'select(.id? == 1)'; }
# save PAGE EXPECTED BLOCKS_JSON [ENV...]
save() {
  local page=$1 rev=$2 blocks=$3
  shift 3
  printf '%s\n' "{\"id\":1,\"cmd\":\"save_content_blocks\",\"args\":{\"pageId\":\"$page\",\"blocks\":$blocks,\"expectedRevision\":$rev}}" |
    qvh "$@" 2>"$QV_T/stderr" | jq -c 'select(.id? == 1)'
}
para() { printf '{"blockType":"paragraph","content":"%s","sortOrder":0}' "$1"; }

# First load: one empty paragraph at revision 2, no version, a valid package.
p=$(new_page markdown "Plan")
got=$(load "$p")
expect_eq "first load: one paragraph" "$(jq -c '[.ok.blocks[] | [.blockType, .content, .attributes, .sortOrder, .parentBlockId]]' <<<"$got")" \
  '[["paragraph","","{}",0,null]]'
expect_eq "first load: revision" "$(jq .ok.revision <<<"$got")" 2
expect_eq "first load: no version" "$(q "SELECT count(*) FROM page_versions")" 0
unzip -tq "$V1/$p.quorvane" >/dev/null || fail "first load: unzip -t"
expect_eq "second load changes nothing" "$(load "$p")" "$got"

# C, A, B sent with sortOrder 2, 0, 1 are stored in array order.
got=$(save "$p" 2 '[{"id":"C","blockType":"paragraph","content":"c","sortOrder":2},{"id":"A","blockType":"heading","content":"a","sortOrder":0,"attributes":"{\"level\":1}"},{"blockType":"paragraph","content":"b [[Plan]] [[Plan]] [[ Plan ]] [[plan]]","sortOrder":1}]')
expect_eq "order: stored" "$(q "SELECT group_concat(content, ',') FROM (SELECT content FROM blocks WHERE page_id = '$p' ORDER BY sort_order)" | cut -c1-3)" "c,a"
expect_eq "order: answer" "$(jq -c '[.ok.blocks[] | [.id[0:1], .sortOrder]]' <<<"$got" | sed 's/"[^CA]"/"n"/')" '[["C",0],["A",1],["n",2]]'
expect_eq "save: revision" "$(jq .ok.revision <<<"$got")" 3
expect_eq "save: attributes default" "$(jq -r '.ok.blocks[0].attributes' <<<"$got")" "{}"
expect_eq "save: one version" "$(q "SELECT revision FROM page_versions WHERE page_id = '$p'")" 2

# Derived data: the package's blocks, the link set and the search document.
expect_eq "derived: blocks.json" "$(unzip -p "$V1/$p.quorvane" blocks.json | jq -c '[.[] | [.id, .type, .content, .attributes, .parentBlockId]]')" \
  "$(jq -c '[.ok.blocks[] | [.id, .blockType, .content, .attributes, .parentBlockId]]' <<<"$got")"
expect_eq "derived: self link once" "$(q "SELECT source_page_id || '>' || target_page_id FROM page_links")" "$p>$p"
page_json=$(jq -c --arg p "$p" '{pageId:$p, header:{title:"Plan",pageType:"markdown",paperStyle:"blank",icon:null,layout:{mode:"continuous",paperSize:"a4",orientation:"portrait",marginMm:20}}, blocks:[.ok.blocks[] | {id, type:.blockType, content, attributes, parentBlockId}], ink:null, collections:{}}' <<<"$got")
expect_eq "derived: search body" "$(q "SELECT body FROM search_documents WHERE entity_type = 'page' AND entity_id = '$p'")" \
  "$("$QV_BUILD_DIR/qv-pagetool" md <<<"$page_json")"
expect_eq "derived: search title and time" "$(q "SELECT s.title = p.title AND s.updated_at = p.updated_at FROM search_documents s JOIN pages p ON p.id = s.entity_id")" 1

# Refusals: type check first (English and French), stale revision, bad lists.
q "UPDATE pages SET revision = 5 WHERE id = '$p'"
snapshot() { q "SELECT (SELECT group_concat(id || content, ';') FROM blocks WHERE page_id = '$p') || '|' || (SELECT revision FROM pages WHERE id = '$p') || '|' || (SELECT count(*) FROM page_versions)"; }
before=$(snapshot)
expect_eq "type: English" "$(save "$p" 3 '[{"blockType":"Paragraph","content":"","sortOrder":0}]' | jq -c .err)" \
  '{"code":"invalid","message":"unknown block type: Paragraph"}'
expect_eq "type: French" "$(save "$p" 3 '[{"blockType":"column","content":"","sortOrder":0}]' LANG=fr_FR.UTF-8 | jq -r .err.message)" \
  "type de bloc inconnu$(printf '\u00a0'): column"
for lang in C.UTF-8 fr_FR.UTF-8; do
  expect_eq "stale ($lang)" "$(save "$p" 3 "[$(para x)]" LANG=$lang | jq -c .err)" \
    '{"code":"invalid","message":"CONTENT_REVISION_CONFLICT: expected revision 3, current revision 5"}'
done
while IFS='|' read -r name blocks; do
  expect_eq "$name: database error" "$(save "$p" 5 "$blocks" | jq -r .err.code)" database
done <<'CASES'
child before parent|[{"id":"k","parentBlockId":"m","blockType":"paragraph","content":"","sortOrder":0},{"id":"m","blockType":"paragraph","content":"","sortOrder":0}]
duplicate id|[{"id":"d","blockType":"paragraph","content":"","sortOrder":0},{"id":"d","blockType":"paragraph","content":"","sortOrder":0}]
foreign parent|[{"id":"k","parentBlockId":"A","blockType":"paragraph","content":"","sortOrder":0}]
CASES
expect_eq "refusals change nothing" "$(snapshot)" "$before"

# An empty list: one seeded paragraph at expected + 2.
got=$(save "$p" 5 '[]')
expect_eq "empty: seeded" "$(jq -c '[.ok.blocks[] | .blockType + ":" + .content] + [.ok.revision]' <<<"$got")" '["paragraph:",7]'

# Versions: the newest first; a restore answers at expected + 1 and keeps ink.
save "$p" 7 "[$(para one)]" >/dev/null
save "$p" 8 "[$(para two)]" >/dev/null
versions=$(run "{\"id\":1,\"cmd\":\"list_page_versions\",\"args\":{\"pageId\":\"$p\"}}" | jq -c 'select(.id? == 1) | .ok')
expect_eq "versions: keys" "$(jq -c '.[0] | keys_unsorted' <<<"$versions")" '["id","pageId","title","revision","createdAt"]'
expect_eq "versions: newest first" "$(jq -c '[.[] | .revision]' <<<"$versions")" '[8,7,5,2]'
one=$(jq -r '.[0].id' <<<"$versions")
q "INSERT INTO ink_layers (id, page_id, created_at, updated_at) VALUES ('L', '$p', 0, 0);
   INSERT INTO ink_strokes (id, layer_id, points, point_count, created_at) VALUES ('S', 'L', zeroblob(20), 1, 0)"
got=$(run "{\"id\":1,\"cmd\":\"restore_page_version\",\"args\":{\"versionId\":\"$one\",\"expectedRevision\":9}}" | jq -c 'select(.id? == 1)')
expect_eq "restore: blocks and revision" "$(jq -c '[.ok.blocks[].content, .ok.revision]' <<<"$got")" '["one",10]'
expect_eq "restore: ink untouched" "$(q "SELECT group_concat(id) FROM ink_strokes")" S
got=$(run "{\"id\":1,\"cmd\":\"restore_page_version\",\"args\":{\"versionId\":\"$one\",\"expectedRevision\":9}}" | jq -c 'select(.id? == 1) | .err.message')
expect_eq "restore: stale" "$got" '"CONTENT_REVISION_CONFLICT: expected revision 9, current revision 10"'
expect_eq "restore: unknown version" "$(run '{"id":1,"cmd":"restore_page_version","args":{"versionId":"nope","expectedRevision":1}}' | jq -r 'select(.id? == 1) | .err.code')" database
expect_eq "versions: none for an unknown page" "$(run '{"id":1,"cmd":"list_page_versions","args":{"pageId":"nope"}}' | jq -c 'select(.id? == 1) | .ok')" "[]"

# Settings: what each changes.
later_than_ms() { [ "$(date +%s%3N)" -gt "$1" ]; }
while IFS='|' read -r name args want_rev want_updated; do
  before=$(q "SELECT revision || ':' || updated_at FROM pages WHERE id = '$p'")
  wait_until "the clock to pass the last change" later_than_ms "${before#*:}"
  out=$(run "{\"id\":1,\"cmd\":\"$name\",\"args\":{\"pageId\":\"$p\",$args}}" | jq -c 'select(.id? == 1)')
  expect_eq "$name: ok" "$out" '{"id":1,"ok":null}'
  rev0=${before%%:*}
  expect_eq "$name: revision" "$(q "SELECT revision - $rev0 FROM pages WHERE id = '$p'")" "$want_rev"
  expect_eq "$name: updated_at moved" "$(q "SELECT updated_at > ${before#*:} FROM pages WHERE id = '$p'")" "$want_updated"
done <<'CASES'
set_page_icon|"icon":null|0|1
set_page_favorite|"favorite":true|0|0
set_page_paper_style|"paperStyle":"grid"|0|1
set_page_layout|"layout":{"mode":"paginated","paperSize":"a5","orientation":"landscape","marginMm":12.5}|1|1
set_page_heading_numbering|"numbering":"outline"|1|1
CASES
expect_eq "outline in the manifest" "$(unzip -p "$V1/$p.quorvane" manifest.json | jq -r .headingNumbering)" outline
out=$(run "{\"id\":1,\"cmd\":\"set_page_paper_style\",\"args\":{\"pageId\":\"$p\",\"paperStyle\":\"Grid\"}}" \
          "{\"id\":2,\"cmd\":\"set_page_layout\",\"args\":{\"pageId\":\"$p\",\"layout\":{\"mode\":\"paginated\",\"paperSize\":\"a4\",\"orientation\":\"portrait\",\"marginMm\":4}}}" \
          '{"id":3,"cmd":"set_page_heading_numbering","args":{"pageId":"gone","numbering":"decimal"}}' \
          '{"id":4,"cmd":"set_page_icon","args":{"pageId":"gone","icon":"x"}}' \
          "{\"id\":5,\"cmd\":\"set_page_heading_numbering\",\"args\":{\"pageId\":\"$p\",\"numbering\":\"roman\"}}")
expect_eq "settings: Grid" "$(err_of "$out" 1)" '{"code":"invalid","message":"unknown paper style: Grid"}'
expect_eq "settings: margin" "$(err_of "$out" 2 | jq -r .code)" invalid
expect_eq "settings: unknown page" "$(err_of "$out" 3)" '{"code":"invalid","message":"unknown page: gone"}'
expect_eq "settings: icon of unknown page" "$(ok_of "$out" 4)" null
expect_eq "settings: numbering" "$(err_of "$out" 5 | jq -r .message)" "unknown heading numbering: roman"
f=$(new_page folder "F")
expect_eq "settings: layout of a folder" "$(run "{\"id\":1,\"cmd\":\"set_page_layout\",\"args\":{\"pageId\":\"$f\",\"layout\":{\"mode\":\"paginated\",\"paperSize\":\"a4\",\"orientation\":\"portrait\",\"marginMm\":10}}}" | jq -c 'select(.id? == 1) | .ok')|$(q "SELECT revision FROM pages WHERE id = '$f'")" "null|2"

# A new page loaded with an audio anchor: the seeded paragraph carries it.
n=$(new_page markdown "Anchored")
got=$(run "{\"id\":1,\"cmd\":\"load_content_snapshot\",\"args\":{\"pageId\":\"$n\",\"audioAnchor\":{\"recordingId\":\"r1\",\"offsetMs\":1500}}}" | jq -c 'select(.id? == 1)')
expect_eq "anchor: seeded attributes" "$(jq -r '.ok.blocks[0].attributes' <<<"$got")" '{"audioAnchor":{"offsetMs":1500,"recordingId":"r1"}}'
expect_eq "anchor: revision, no version" "$(jq .ok.revision <<<"$got"):$(q "SELECT count(*) FROM page_versions WHERE page_id = '$n'")" "2:0"

# An icon change leaves the page file alone.
before=$(sha256sum <"$V1/$n.quorvane")
run "{\"id\":1,\"cmd\":\"set_page_icon\",\"args\":{\"pageId\":\"$n\",\"icon\":\"star\"}}" >/dev/null
expect_eq "icon: file unchanged" "$(sha256sum <"$V1/$n.quorvane")" "$before"

# A legacy Markdown page file: read on first load, replaced by the package at
# the next save; a non-package at the target is left alone.
for case in plain blocked; do
  m=$(new_page markdown "Legacy $case")
  jq -nc --arg p "$m" '{pageId:$p, header:{title:"Legacy",pageType:"markdown",paperStyle:"blank",icon:null,layout:{mode:"continuous",paperSize:"a4",orientation:"portrait",marginMm:20}}, blocks:[{id:"b1",type:"paragraph",content:"from the md file",attributes:"{}",parentBlockId:null}], ink:null, collections:{}}' |
    "$QV_BUILD_DIR/qv-pagetool" form >"$V1/$m.md"
  q "UPDATE pages SET file_path = '$m.md' WHERE id = '$m'"
  [ "$case" = blocked ] && echo "not a package" >"$V1/$m.quorvane"
  got=$(load "$m")
  if [ "$case" = plain ]; then
    expect_eq "legacy: loaded" "$(jq -c '[.ok.blocks[].content]' <<<"$got")" '["from the md file"]'
    got=$(save "$m" "$(jq .ok.revision <<<"$got")" "[$(para new)]")
    expect_eq "legacy: saved" "$(jq -c '[.ok.blocks[].content]' <<<"$got")" '["new"]'
    [ -e "$V1/$m.md" ] && fail "legacy: the .md stays"
    unzip -tq "$V1/$m.quorvane" >/dev/null || fail "legacy: no package"
    expect_eq "legacy: path" "$(q "SELECT file_path FROM pages WHERE id = '$m'")" "$m.quorvane"
  else
    expect_eq "legacy: left alone" "$(jq -r '.err.message' <<<"$got" | grep -c 'already exists and is left alone')" 1
    expect_eq "legacy: other file kept" "$(cat "$V1/$m.quorvane")" "not a package"
  fi
done
finish
