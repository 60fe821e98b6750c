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

# import FILE: the imported page's title, then its blocks one a line.
import_md() {
  local a p
  a=$(call import_page_file "$(jq -cn --arg p "$1" '{workspaceId: "w1", parentId: null, sourcePath: $p}')")
  p=$(jq -r '.ok.page.id // empty' <<<"$a")
  [ -n "$p" ] || { echo "import failed: $a"; return; }
  printf 'title\t%s\n' "$(jq -r .ok.page.title <<<"$a")"
  q "SELECT block_type || char(9) || attributes || char(9) || json_quote(content) FROM blocks
     WHERE page_id = '$p' ORDER BY sort_order"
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

# A CommonMark reader sees the same text and the same link targets in each
# file and in the Markdown export of the page imported from it.
/usr/bin/python3 - "$C" <<'PY' || fail "CommonMark reading of the exports"
import glob, os, re, subprocess, sys
from html.parser import HTMLParser

class Seen(HTMLParser):
    def __init__(self):
        super().__init__()
        self.text, self.targets = [], []
    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "a": self.targets.append(("a", a.get("href")))
        if tag == "img":
            self.targets.append(("img", a.get("src")))
            self.text.append(a.get("alt") or "")
    def handle_data(self, data):
        self.text.append(data)

def seen(path):
    html = subprocess.run(["cmark-gfm", "-e", "table", path], check=True, capture_output=True, text=True).stdout
    p = Seen()
    p.feed(html)
    return re.sub(r"\s+", " ", " ".join(p.text)).strip(), p.targets

bad = 0
for md in sorted(glob.glob(os.path.join(sys.argv[1], "*.md"))):
    if md.endswith(".export.md"): continue
    exported = md[:-3] + ".export.md"
    a, b = seen(md), seen(exported)
    # A first heading that became the page's title leaves the body.
    title = open(md[:-3] + ".got", encoding="utf-8").readline().rstrip("\n").split("\t", 1)[1]
    if title != os.path.basename(md)[:-3] and a[0].startswith(title + " ") and not b[0].startswith(title + " "):
        a = (a[0][len(title) + 1:], a[1])
    if a != b:
        bad = 1
        print(f"{os.path.basename(md)}:\n  input:  {a}\n  export: {b}", file=sys.stderr)
sys.exit(bad)
PY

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
  blocks=$(jq -c '[.blocks | to_entries[] | {blockType: .value[0], content: .value[1], attributes: .value[2], sortOrder: .key}]' <<<"$case")
  saved=$(call save_content_blocks "{\"pageId\":\"$p\",\"blocks\":$blocks,\"expectedRevision\":1}")
  [ -n "$(jq -r '.ok.revision // empty' <<<"$saved")" ] || fail "case $n: save: $saved"
  export_md "$p" "$R/$n.md"
  printf '## case %s\n' "$n"
  import_md "$R/$n.md"
done < <(jq -c '.[]' "$QV_SOURCE_DIR/tests/vault/fixtures/markdown_writer_cases.json") >"$R/got"
diff "$here/fixtures/own_markdown_import.golden" "$R/got" >&2 || fail "own Markdown reads back otherwise"
end_session
finish
