#!/usr/bin/env bash
# Markdown written by other programs, imported through import_page_file: the
# blocks of each construct, what a CommonMark reader sees before and after a
# Markdown export, and the system's own Markdown read back as it always was.
source "$QV_SOURCE_DIR/tests/commands/export/export_lib.sh"
source "$QV_SOURCE_DIR/tests/commands/page/page_fixture.sh"

here="$QV_SOURCE_DIR/tests/commands/transfer"
C="$QV_T/constructs" R="$QV_T/own"
mkdir -p "$C" "$R"
/usr/bin/python3 - "$here/fixtures/markdown_constructs.txt" "$C" <<'PY'
import os, re, sys
text = open(sys.argv[1], encoding="utf-8").read()
for case in re.split(r"^%%% case ", text, flags=re.M)[1:]:
    head, blocks = re.split(r"^%%% blocks\n", case, flags=re.M)
    name, body = head.split("\n", 1)
    open(os.path.join(sys.argv[2], name + ".md"), "w", encoding="utf-8").write(body)
    open(os.path.join(sys.argv[2], name + ".want"), "w", encoding="utf-8").write(blocks)
PY
[ -e "$C/readme.md" ] || fail "the construct files"

# import FILE: the imported page's title, then its blocks one a line; a
# nested block ends in "in" and the position of its parent.
import_md() {
  local a p
  a=$(call import_page_file "$(jq -cn --arg p "$1" '{workspaceId: "w1", parentId: null, sourcePath: $p}')")
  p=$(jq -r '.ok.page.id // empty' <<<"$a")
  [ -n "$p" ] || { echo "import failed: $a"; return; }
  printf 'title\t%s\n' "$(jq -r .ok.page.title <<<"$a")"
  q "SELECT b.block_type || char(9) || b.attributes || char(9) || json_quote(b.content) ||
       IFNULL(char(9) || 'in ' || (SELECT o.sort_order FROM blocks o WHERE o.id = b.parent_block_id), '')
     FROM blocks b WHERE b.page_id = '$p' ORDER BY b.sort_order"
  echo "$p" >"$QV_T/last-page"
}
# export_md PAGE FILE: the page's Markdown export.
export_md() {
  fetch "$(token_of "$(call render_page_text "{\"pageId\":\"$1\",\"format\":\"md\"}")")" "$2"
}

start_session

# --- one construct per file ------------------------------------------------------
for want in "$C"/*.want; do
  name=$(basename "$want" .want)
  import_md "$C/$name.md" >"$C/$name.got"
  diff "$want" "$C/$name.got" >&2 || fail "$name: blocks"
  export_md "$(cat "$QV_T/last-page")" "$C/$name.export.md"
done

# A reference picture beside the file is stored with the page as an inline
# one is; a badge stays paragraph text, its picture a link, as inline badges.
mkdir -p "$QV_T/pic/img"
png_b64 2 2 0 0 255 255 | base64 -d >"$QV_T/pic/img/logo.png"
sha=$(sha256sum <"$QV_T/pic/img/logo.png" | cut -c1-64)
printf '![Logo][logo]\n\n[![Build][logo]][site]\n\n[logo]: img/logo.png\n[site]: https://ci.example.org\n' >"$QV_T/pic/local.md"
expect_eq "a reference picture" "$(import_md "$QV_T/pic/local.md")" "title	local
image	{\"url\":\"blobs/$sha.png\"}	\"Logo\"
paragraph	{}	\"[![Build](img/logo.png)](https://ci.example.org)\""

# Notes, READMEs and changelogs in the shapes other tools write them, from
# tests/commands/transfer/fixtures/real_world: each imported and exported.
W="$QV_T/real"
mkdir -p "$W"
cp "$here"/fixtures/real_world/*.md "$W"/
for md in "$W"/*.md; do
  import_md "$md" >"${md%.md}.got"
  grep -q '^title' "${md%.md}.got" || fail "$(basename "$md"): $(cat "${md%.md}.got")"
  export_md "$(cat "$QV_T/last-page")" "${md%.md}.export.md"
done

# A CommonMark reader sees the same text, in the same places (list items,
# quotes, code), and the same link targets in each file and in the Markdown
# export of the page imported from it.
/usr/bin/python3 "$here/commonmark_compare.py" "$C" "$W" || fail "CommonMark reading of the exports"

# Every address of the README's definitions stands in its export byte for
# byte, and no line of the export ends in a backslash after an address.
while read -r url; do
  grep -qF "($url)" "$C/readme.export.md" || grep -qF "(<$url>)" "$C/readme.export.md" || fail "readme: $url"
done < <(sed -n 's/^\[[^]]*\]: \([^ ]*\).*/\1/p' "$C/readme.md")
! grep -qE 'https?://[^ ]*\\$' "$C/readme.export.md" || fail "readme: an address ends in a backslash"

# --- the system's own Markdown ---------------------------------------------------
# The blocks of every Markdown writer case, exported and imported, give the
# blocks recorded for them: reading other programs' constructs changes
# nothing of what the system's own Markdown reads back to.
n=0
while read -r case; do
  n=$((n + 1))
  p=$(jq -r .ok.id <<<"$(call create_page "{\"workspaceId\":\"w1\",\"parentId\":null,\"title\":\"case $n\",\"pageType\":\"markdown\"}")")
  # A fourth element names the position of the block's parent.
  blocks=$(jq -c --arg p "$p" '[.blocks | to_entries[] | {id: "\($p)-\(.key)", blockType: .value[0],
    content: .value[1], attributes: .value[2], sortOrder: .key,
    parentBlockId: (if .value[3] == null then null else "\($p)-\(.value[3])" end)}]' <<<"$case")
  saved=$(call save_content_blocks "{\"pageId\":\"$p\",\"blocks\":$blocks,\"expectedRevision\":1}")
  [ -n "$(jq -r '.ok.revision // empty' <<<"$saved")" ] || fail "case $n: save: $saved"
  export_md "$p" "$R/$n.md"
  printf '## case %s\n' "$n"
  import_md "$R/$n.md"
done < <(jq -c '.[]' "$QV_SOURCE_DIR/tests/vault/fixtures/markdown_writer_cases.json") >"$R/got"
diff "$here/fixtures/own_markdown_import.golden" "$R/got" >&2 || fail "own Markdown reads back otherwise"
end_session
finish
