#!/usr/bin/env bash
# The Markdown form of a page: what CommonMark readers see in the body, the
# parser on hand-written notes, and round trips through the trailer.
set -euo pipefail
tool="$QV_BUILD_DIR/qv-pagetool"
fixtures="$QV_SOURCE_DIR/tests/vault/fixtures"
py=/usr/bin/python3
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# page BLOCKS-JSON: a page holding these blocks.
page() {
  jq -c --argjson blocks "$1" '.blocks = $blocks | .ink = null' "$fixtures/page_all_types.json"
}
html() { page "$1" | "$tool" md | cmark-gfm -e table; }
has() { grep -qF -- "$2" <<<"$1" || fail "expected $2 in: $1"; }

# Escaped line starts stay paragraph text.
out=$(html '[{"id":"a","type":"paragraph","content":"# x","attributes":"{}"},
             {"id":"b","type":"paragraph","content":"1. x","attributes":"{}"},
             {"id":"c","type":"paragraph","content":"---","attributes":"{}"}]')
has "$out" '<p># x</p>'
has "$out" '<p>1. x</p>'
has "$out" '<p>---</p>'
# Table alignment.
out=$(html '[{"id":"t","type":"table","content":"a|b|c\n1|2|3","attributes":"{\"align\":[\"left\",\"center\",\"right\"]}"}]')
has "$out" '<th align="left">a</th>'
has "$out" '<th align="center">b</th>'
has "$out" '<td align="right">3</td>'
# The comment keeps two lists apart.
out=$(html '[{"id":"a","type":"list_item","content":"a","attributes":"{}"},
             {"id":"e","type":"paragraph","content":"","attributes":"{}"},
             {"id":"b","type":"list_item","content":"b","attributes":"{}"}]')
[ "$(grep -c '<ul>' <<<"$out")" = 2 ] || fail "two lists: $out"
# A fence around four backticks is one code block.
out=$(html '[{"id":"k","type":"code","content":"x\n````\ny","attributes":"{}"}]')
[ "$(grep -c '<pre>' <<<"$out")" = 1 ] || fail "one pre: $out"
has "$out" '````'
# Hard line breaks.
out=$(html '[{"id":"p","type":"paragraph","content":"a\nb","attributes":"{}"}]')
has "$out" 'a<br />'
# Definition lines kept as one paragraph (as imports used to keep them) end
# in no backslash, so their addresses stay whole.
out=$(html '[{"id":"b","type":"paragraph","content":"[![b][img]][site]","attributes":"{}"},
             {"id":"d","type":"paragraph","content":"[img]: https://x.org/i.png\n[site]: https://x.org/s","attributes":"{}"}]')
has "$out" '<a href="https://x.org/s"><img src="https://x.org/i.png" alt="b" /></a>'

# Hand-written notes: the blocks, and the same order of constructs as a
# CommonMark reader sees.
"$tool" parse page < "$fixtures/notes.md" | jq -c '.blocks[] | [.blockType, .content, .attributes]' > "$T/notes.got"
diff "$fixtures/notes.expected" "$T/notes.got" || fail "notes blocks"
cmark-gfm -e table < "$fixtures/notes.md" | "$py" -c '
import sys
from html.parser import HTMLParser
kinds = {"h1": "heading", "h2": "heading", "h3": "heading", "h4": "heading", "h5": "heading", "h6": "heading",
         "ul": "list", "ol": "list", "pre": "code", "table": "table", "blockquote": "quote", "hr": "rule"}
class P(HTMLParser):
    depth = 0
    def handle_starttag(self, tag, attrs):
        if self.depth == 0 and tag in kinds: print(kinds[tag])
        self.depth += 1
    def handle_startendtag(self, tag, attrs):
        if self.depth == 0 and tag in kinds: print(kinds[tag])
    def handle_endtag(self, tag):
        self.depth -= 1
P().feed(sys.stdin.read())' > "$T/cm.seq"
"$tool" parse page < "$fixtures/notes.md" | "$py" -c '
import json, sys
prev = None
for b in json.load(sys.stdin)["blocks"]:
    t, a = b["blockType"], json.loads(b["attributes"])
    if t in ("list_item", "todo"):
        # A top-level item of another marker kind starts a new list.
        kind = "todo" if t == "todo" else ("ordered" if a.get("ordered") else "bullet")
        if prev is None or ("indent" not in a and kind != prev):
            print("list")
        if "indent" not in a: prev = kind
        continue
    prev = None
    k = {"heading": "heading", "code": "code", "table": "table", "quote": "quote", "callout": "quote", "divider": "rule"}.get(t)
    if k: print(k)' > "$T/ours.seq"
# A "1)" list right after a "-" list is a new list for both.
diff "$T/cm.seq" "$T/ours.seq" || fail "construct order differs from CommonMark"

# Round trips through the trailer: all block types, nesting and ink.
blocks_of() { jq -c '[.blocks[] | {id, type: (.type // .blockType), content, attributes, parentBlockId}]'; }
"$tool" form < "$fixtures/page_all_types.json" > "$T/form.md"
blocks_of < "$fixtures/page_all_types.json" > "$T/want.json"
pid=$(jq -r .pageId "$fixtures/page_all_types.json")
"$tool" parse "$pid" < "$T/form.md" > "$T/parsed.json"
[ "$(jq .fromAppendix "$T/parsed.json")" = true ] || fail "not from the appendix"
blocks_of < "$T/parsed.json" | cmp - "$T/want.json" || fail "form then parse changed the blocks"
sed 's/$/\r/' "$T/form.md" | "$tool" parse "$pid" | blocks_of | cmp - "$T/want.json" || fail "CRLF"
body_end=$(grep -n '^<!-- quorvane:page$' "$T/form.md" | cut -d: -f1)
{ head -n $((body_end - 1)) "$T/form.md"; printf ' \n\n\t\n'; tail -n +"$body_end" "$T/form.md"; } > "$T/blank.md"
"$tool" parse "$pid" < "$T/blank.md" | blocks_of | cmp - "$T/want.json" || fail "appended blank lines"
# Into another page: fresh ids, the same tree.
"$tool" parse other < "$T/form.md" > "$T/other.json"
jq -e --slurpfile w "$T/want.json" '
  (.blocks | map(.id)) as $ids |
  ($w[0] | map(.id)) as $old |
  (.blocks | all(.pageId == "other")) and
  ([$ids[] | IN($old[])] | any | not) and
  ((.blocks | map(.parentBlockId as $p | if $p == null then null else ($ids | index($p)) end)) ==
   ($w[0] | map(.parentBlockId as $p | if $p == null then null else ($old | index($p)) end)))' "$T/other.json" >/dev/null ||
  fail "into another page"
# An edited body is parsed as Markdown.
sed '1s/.*/# Changed title/' "$T/form.md" | "$tool" parse "$pid" > "$T/edited.json"
[ "$(jq -c '[.fromAppendix, .blocks[0].content]' "$T/edited.json")" = '[false,"Changed title"]' ] || fail "edited body"

# The trailer itself: nine keys, an empty ink list, the body fingerprint.
sed -n '/^<!-- quorvane:page$/,/^-->$/p' "$T/form.md" | sed '1d;$d' | tr -d '\n' | base64 -d > "$T/appendix.json"
[ "$(jq -c keys_unsorted "$T/appendix.json")" = '["format","version","pageId","title","pageType","paperStyle","body","blocks","ink"]' ] ||
  fail "appendix keys"
[ "$(jq -c .ink "$T/appendix.json")" = '[]' ] || fail "appendix ink"
"$py" - "$T/form.md" "$T/appendix.json" <<'PY'
import json, sys
text = open(sys.argv[1], 'rb').read()
body = text[:text.rindex(b'<!-- quorvane:page')]
def fnv(b):
    h = 14695981039346656037
    for c in b:
        h = ((h ^ c) * 1099511628211) % (1 << 64)
    return '%016x' % h
norm = body.replace(b'\r\n', b'\n').rstrip(b' \t\n\r\x0b\x0c')
app = json.load(open(sys.argv[2]))
assert app['body'] == {'length': len(norm), 'hash': fnv(norm)}, app['body']
assert fnv(b'') == 'cbf29ce484222325'
PY
empty=$(jq -c '.blocks = [] | .ink = null' "$fixtures/page_all_types.json" | "$tool" form)
[ "${empty:0:18}" = '<!-- quorvane:page' ] || fail "empty body form"
jq -c '.blocks = [] | .ink = null' "$fixtures/page_all_types.json" | "$tool" form |
  sed '1d;$d' | tr -d '\n' | base64 -d | jq -e '.body == {"length":0,"hash":"cbf29ce484222325"}' >/dev/null || fail "empty body hash"

# Hand-built trailers: a newer version, and an edited body keeping the page
# layer of the appendix's ink.
"$py" - "$T" <<'PY'
import base64, json, sys
T = sys.argv[1]
def trailer(app):
    b = base64.b64encode(json.dumps(app).encode()).decode()
    return '<!-- quorvane:page\n' + '\n'.join(b[i:i+76] for i in range(0, len(b), 76)) + '\n-->\n'
pts = base64.b64encode(bytes(20)).decode()
layer = lambda pdf, color: {"pdfPageIndex": pdf, "paperStyle": "blank", "width": 10, "height": 10,
    "strokes": [{"tool": "pen", "color": color, "width": 1, "zIndex": 0, "points": pts}]}
base = {"format": "quorvane.page", "version": 1, "pageId": "p", "title": "t", "pageType": "markdown",
        "paperStyle": "blank", "body": {"length": 1, "hash": "0000000000000000"}, "blocks": []}
open(T + '/v2.md', 'w').write('x\n' + trailer(dict(base, version=2)))
open(T + '/edited_ink.md', 'w').write('new body\n' + trailer(dict(base, ink=[layer(0, 1), layer(None, 2)])))
PY
[ "$("$tool" parse p < "$T/v2.md" || true)" = '{"code":"invalid","message":"this page was written by a newer version of Quorvane (format 2)"}' ] ||
  fail "version 2"
[ "$("$tool" parse p < "$T/edited_ink.md" | jq -c '[.fromAppendix, .blocks[0].content, .ink.pdfPageIndex, .ink.strokes[0].color]')" = '[false,"new body",null,2]' ] ||
  fail "page layer kept for an edited body"
echo ok
