#!/usr/bin/env bash
# Pages imported from page archives and Markdown files, through the harness.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
source "$QV_SOURCE_DIR/tests/commands/page/page_fixture.sh"
source "$QV_SOURCE_DIR/tests/commands/page/page_session.sh"

X="$QV_T/fx"
python3 "$QV_SOURCE_DIR/tests/commands/transfer/import_fixtures.py" "$X" || fail "fixtures"
file_req() {  # ID PATH [PARENT]
  printf '{"id":%s,"cmd":"import_page_file","args":{"workspaceId":"w1","parentId":%s,"sourcePath":%s}}' \
    "$1" "${3:-null}" "$(jq -Rn --arg p "$2" '$p')"
}
raw_req() {  # ID FILE HEADERS-JSON
  { printf '{"id":%s,"cmd":"import_page_bytes","headers":%s,"body_b64":"' "$1" "$3"; base64 -w0 "$2"; printf '"}\n'; } >"$QV_T/req"
}
send_raw() { raw_req "$@" && send_file "$1" "$QV_T/req"; }
msg() { jq -r '.err.message // .ok' <<<"$1"; }
pages() { q "SELECT count(*) FROM pages"; }
blocks_of() {  # PAGE: type|url|durationMs|content, in order
  q "SELECT block_type, IFNULL(json_extract(attributes, '\$.url'), '-'), IFNULL(json_extract(attributes, '\$.durationMs'), '-'),
            content FROM blocks WHERE page_id = '$1' ORDER BY sort_order"
}

# --- Markdown with a folder of linked files --------------------------------
F="$QV_T/notes"
mkdir -p "$F/img" "$QV_T/elsewhere"
cp "$X/pic.png" "$F/img/a.png"
cp "$X/pic.png" "$QV_T/elsewhere/o.png"
cp "$X/pic.png" "$QV_T/x.png"
ln -s "$QV_T/elsewhere/o.png" "$F/img/out.png"
truncate -s 60M "$F/big.png"
cp "$X/talk.wav" "$F/talk.WAV"
printf 'not a recording' >"$F/bad.wav"
cat >"$F/Trip.md" <<'MD'
# Trip

![one](img%2Fa.png)

![](img\a.png)

![](img/out.png)

![](../x.png)

![again](../x.png)

![](big.png)

![](img/none.png)

[talk](talk.WAV)

[song](talk.mp3)

[bad](bad.wav)
MD

session_open
a=$(send "$(file_req 1 "$F/Trip.md")")
expect_eq "md: answer" "$(jq -c '.ok | [.page.title, .page.pageType, .page.paperStyle, .page.parentId, .warnings]' <<<"$a")" \
  '["Trip","markdown","blank",null,["“out.png” was not imported: it lies outside the folder of the imported file","“x.png” was not imported: it lies outside the folder of the imported file"]]'
p=$(jq -r .ok.page.id <<<"$a")
hash=$(sha256sum "$X/pic.png" | cut -d' ' -f1)
wav=$(sha256sum "$X/talk.wav" | cut -d' ' -f1)
expect_eq "md: blocks" "$(blocks_of "$p")" "image|blobs/$hash.png|-|one
image|blobs/$hash.png|-|
image||-|image not found
image||-|image not found
image||-|again
image|big.png|-|
image|img/none.png|-|
audio|blobs/$wav.wav|1000|talk
bookmark|talk.mp3|-|song
bookmark|bad.wav|-|bad"
expect_eq "md: stored bytes" "$(sha256sum "$V1/blobs/$hash.png" | cut -d' ' -f1)" "$hash"
expect_eq "md: recording" "$(cmp "$V1/blobs/$wav.wav" "$X/talk.wav" && echo same)" same
unzip -tq "$V1/$p.quorvane" >/dev/null || fail "md: page file does not test"

# --- sizes, odd paths and texts ---------------------------------------------
head -c 26214400 /dev/zero | tr '\0' a >"$QV_T/a.md"
expect_eq "25 MiB imports" "$(jq -r .ok.page.title <<<"$(send "$(file_req 2 "$QV_T/a.md")")")" a
printf a >>"$QV_T/a.md"
truncate -s 1073741825 "$QV_T/p.QUORVANE"
mkfifo "$QV_T/pipe.md"
printf 'caf\xe9' >"$QV_T/latin.md"
printf 'x' >"$QV_T/notes.txt"
ln -s "$QV_T/none.md" "$QV_T/dangling.md"
while IFS='|' read -r id path expected; do
  expect_eq "path $path" "$(msg "$(send "$(file_req "$id" "$path")")")" "$expected"
done <<CASES
3|$QV_T/a.md|“a.md” weighs more than 25 MB, the most this import accepts
4|$QV_T/p.QUORVANE|“p.QUORVANE” weighs more than 1024 MB, the most this import accepts
5|$QV_T/pipe.md|“pipe.md” is not a regular file and cannot be imported
6|$QV_T/latin.md|“latin.md” is not UTF-8 text
7|$QV_T/notes.txt|“notes.txt” is neither a Quorvane page (.quorvane) nor a Markdown file (.md)
8|$F|“notes” is not a regular file and cannot be imported
9|/|“” is not a regular file and cannot be imported
10|$QV_T/dangling.md|filesystem error: No such file or directory
11|$X/pdf.quorvane|this page file holds a pdf page, which cannot be imported
12|$X/absrec.quorvane|not a path inside the vault: /abs/r.wav
13|$X/notpng.quorvane|this page file is damaged: media/a.png: not a PNG, JPEG, GIF, WebP, SVG, AVIF, BMP or ICO image
14|$X/sepia.quorvane|unknown paper style: sepia
15|$X/bomb.quorvane|this page file is damaged: invalid Zip archive: Zip archive inconsistent
19|$X/heavy.quorvane|this page file is damaged: media is too large
21|$X/bigpic.quorvane|the image weighs more than 50 MB
CASES
a=$(send "$(file_req 16 "$X/outrun.quorvane")")
jq -e '.err.message | startswith("this page file is damaged: media/a.png: ")' <<<"$a" >/dev/null || fail "outrun: $a"
expect_eq "missing sourcePath" "$(send '{"id":17,"cmd":"import_page_file","args":{"workspaceId":"w1"}}' | jq -r .err)" \
  "invalid args \`sourcePath\` for command \`import_page_file\`: command import_page_file missing required key sourcePath"
before=$(pages)
a=$(send "$(file_req 18 "$X/badattrs.quorvane")")
jq -e '.err.code == "invalid"' <<<"$a" >/dev/null || fail "bad attributes: $a"
expect_eq "refused inserts leave no page" "$(pages)" "$before"

# --- archives ------------------------------------------------------------------
parent=$(new_page markdown Parent)
other=$(new_page markdown Other)
a=$(send "$(file_req 20 "$X/full.quorvane" "\"$parent\"")")
expect_eq "archive: page" "$(jq -c '.ok | [.page.title, .page.pageType, .page.icon, .page.headingNumbering, .page.parentId == "'"$parent"'", .warnings]' <<<"$a")" \
  '["Carried","markdown","📘","decimal",true,[]]'
p=$(jq -r .ok.page.id <<<"$a")
expect_eq "archive: blocks" "$(blocks_of "$p")" "heading|-|-|Inside
image|blobs/$hash.png|-|
image|blobs/$hash.png|-|
image|blobs/none.png|-|kept
audio|blobs/$wav.wav|-|
mention|-|-|Other"
expect_eq "archive: one stored image, two rows" "$(q "SELECT count(*), count(DISTINCT content_hash) FROM assets WHERE page_id = '$p' AND mime_type = 'image/png'")" "2|1"
expect_eq "archive: mention left alone" "$(q "SELECT json_extract(attributes, '\$.pageId') FROM blocks WHERE page_id = '$p' AND block_type = 'mention'")" x
expect_eq "archive: child follows its parent" "$(q "SELECT count(*) FROM blocks c JOIN blocks h ON c.parent_block_id = h.id WHERE c.page_id = '$p' AND h.block_type = 'heading'")" 1
expect_eq "archive: stroke anchor" "$(q "SELECT json_extract(s.audio_anchor, '\$.url') FROM ink_strokes s JOIN ink_layers l ON s.layer_id = l.id WHERE l.page_id = '$p'")" "blobs/$wav.wav"
b=$(send "$(file_req 21 "$X/full.quorvane")")
p2=$(jq -r .ok.page.id <<<"$b")
expect_eq "archive twice: fresh block ids" "$(q "SELECT count(*) FROM blocks a JOIN blocks b ON a.id = b.id WHERE a.page_id = '$p' AND b.page_id = '$p2'")" 0
expect_eq "canvas imports as text" "$(jq -c '.ok.page | [.pageType, .title]' <<<"$(send "$(file_req 22 "$X/canvas.quorvane")")")" '["markdown","Carried"]'
a=$(send "$(file_req 23 "$X/slip.quorvane")")
expect_eq "slip: links kept" "$(blocks_of "$(jq -r .ok.page.id <<<"$a")" | cut -d'|' -f2 | tr '\n' ' ')" "../../x.png media/../../x.png "
expect_eq "another workspace's parent" "$(msg "$(send "$(file_req 24 "$X/canvas.quorvane" "\"$(new_page markdown W2 "" w2)\"")")")" \
  "pages cannot move between workspaces"

# --- raw bodies ------------------------------------------------------------------
printf '# Café notes\n\n![](img/a.png)\n\n[[Other]]\n' >"$QV_T/cafe.md"
a=$(send_raw 30 "$QV_T/cafe.md" '{"x-workspace-id":"w1","x-parent-id":"","x-file-name":"Caf%C3%A9.md"}')
expect_eq "bytes: links as written" "$(jq -c '.ok | [.page.title, .page.parentId, .warnings]' <<<"$a")" '["Café notes",null,[]]'
p=$(jq -r .ok.page.id <<<"$a")
expect_eq "bytes: blocks" "$(blocks_of "$p")" "image|img/a.png|-|
mention|-|-|Other"
expect_eq "bytes: the mention names the live page" \
  "$(q "SELECT json_extract(attributes, '\$.page') FROM blocks WHERE page_id = '$p' AND block_type = 'mention'")" "$other"
printf 'x\n' >"$QV_T/x.md"
while IFS='|' read -r id headers expected; do
  expect_eq "bytes $headers" "$(msg "$(send_raw "$id" "$QV_T/x.md" "$headers")")" "$expected"
done <<'CASES'
31|{"x-workspace-id":"w1"}|“” is neither a Quorvane page (.quorvane) nor a Markdown file (.md)
32|{"x-file-name":"x.md"}|missing x-workspace-id header
33|{"x-workspace-id":"w1","x-file-name":"100%"}|malformed percent-encoding: 100%
34|{"x-workspace-id":"w1","x-file-name":"caf\u00e9.md"}|header x-file-name is not ASCII
CASES
expect_eq "bytes: JSON body" "$(msg "$(send '{"id":35,"cmd":"import_page_bytes","args":{"x":1}}')")" \
  "expected the page file as a raw body"
a=$(send_raw 36 "$QV_T/x.md" '{"x-workspace-id":"w1","x-file-name":"..%2F..%2Fx.md"}')
expect_eq "bytes: a name, never a path" "$(jq -r .ok.page.title <<<"$a")" x
expect_eq "nothing written outside the vault" "$(find "$QV_T" -newer "$X/talk.wav" -type f -name 'x*' -not -path "$V1/*" -not -path "$QV_T/req" | grep -v "^$QV_T/x\.md$\|^$QV_T/x\.png$" | wc -l)" 0

# --- memory: directories that promise too much are refused before reading ------
for fx in bomb heavy; do
  printf '%s\n' "$(file_req 1 "$X/$fx.quorvane")" |
    dbus-run-session -- /usr/bin/time -v -o "$QV_T/time.$fx" "$QV_HARNESS" >"$QV_T/out.$fx" 2>/dev/null
  jq -e '.err.code == "invalid"' <<<"$(answer "$(cat "$QV_T/out.$fx")" 1)" >/dev/null || fail "$fx: not refused"
  rss=$(awk -F': ' '/Maximum resident/ {print $2}' "$QV_T/time.$fx")
  [ "${rss:-999999}" -lt 307200 ] || fail "$fx: peak RSS ${rss} KiB"
done

# --- the picker ----------------------------------------------------------------
send '{"id":40,"cmd":"harness_answer_dialog","args":{"paths":["/home/u/b.md","/home/u/a.quorvane"]}}' >/dev/null
expect_eq "picker: paths" "$(jq -c .ok <<<"$(send '{"id":41,"cmd":"pick_page_import_files","args":{}}')")" '["/home/u/b.md","/home/u/a.quorvane"]'
send '{"id":42,"cmd":"harness_answer_dialog","args":{"paths":[]}}' >/dev/null
expect_eq "picker: cancel" "$(jq -c .ok <<<"$(send '{"id":43,"cmd":"pick_page_import_files","args":{}}')")" '[]'
send '{"id":44,"cmd":"harness_answer_dialog","args":{"paths":["sftp://h/x"]}}' >/dev/null
jq -e '.err.message | startswith("unusable file path: ")' <<<"$(send '{"id":45,"cmd":"pick_page_import_files","args":{}}')" >/dev/null ||
  fail "picker: not local"
expect_eq "picker: title" "$(grep -c '^{"dialog":{"kind":"open","title":"Import pages"}}$' "$QV_SESSION_OUT")" 3

# --- two at once ---------------------------------------------------------------
before=$(pages)
printf '%s\n%s\n' "$(file_req 50 "$X/canvas.quorvane")" "$(file_req 51 "$F/Trip.md")" >&7
await_answer 50 >/dev/null
grep -q '^{"id":51,' "$QV_SESSION_OUT" || await_answer 51 >/dev/null
expect_eq "two concurrent imports" "$(pages)" "$((before + 2))"
session_close

# --- an archive whose manifest declares 10 GiB, and holds them -----------------
# Refused from its header: the harness's resident peak barely moves.
/usr/bin/python3 "$QV_SOURCE_DIR/tests/vault/declared_size_archive.py" "$QV_T/declares.quorvane" 10
session_open
send "$(file_req 80 "$X/canvas.quorvane")" >/dev/null
hpid=$(harness_pid) || fail "declared size: no harness process"
before_kib=$(peak_kib "$hpid")
a=$(send "$(file_req 81 "$QV_T/declares.quorvane")")
expect_eq "declared size: refused" "$(msg "$a")" "this page file is damaged: manifest.json is too large"
after_kib=$(peak_kib "$hpid")
((after_kib - before_kib < 65536)) || fail "declared size: the peak grew from $before_kib kB to $after_kib kB"
session_close

# --- French -------------------------------------------------------------------
out=$(printf '%s\n' "$(file_req 60 "$QV_T/notes.txt")" "$(file_req 61 "$QV_T/pipe.md")" "$(file_req 62 "$X/pdf.quorvane")" \
  '{"id":63,"cmd":"import_page_bytes","args":{}}' "$(file_req 64 "$F/Trip.md")" | qvh LANG=fr_FR.UTF-8 2>/dev/null)
expect_eq "fr" "$(for i in 60 61 62 63; do answer "$out" $i | jq -r .err.message; done; answer "$out" 64 | jq -r '.ok.warnings[0]')" \
"« notes.txt » n’est ni une page Quorvane (.quorvane) ni un fichier Markdown (.md)
« pipe.md » n’est pas un fichier ordinaire et ne peut pas être importé
ce fichier de page contient une page pdf, qui ne peut pas être importée
le fichier de page était attendu comme corps brut
« out.png » n’a pas été importé : il se trouve hors du dossier du fichier importé" 

# --- links and search rows failing after the commit ----------------------------
q "CREATE TRIGGER no_search BEFORE INSERT ON search_documents BEGIN SELECT RAISE(ABORT, 'search rows refused'); END"
before=$(pages)
out=$(run "$(file_req 70 "$X/canvas.quorvane")")
expect_eq "after commit: answered" "$(answer "$out" 70 | jq -r .ok.page.title)" Carried
expect_eq "after commit: page stays" "$(pages)" "$((before + 1))"
grep -q "search rows refused" "$QV_T/stderr" || fail "after commit: the failure is not in the log"
q "DROP TRIGGER no_search"
finish
