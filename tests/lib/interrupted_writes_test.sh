#!/usr/bin/env bash
# Writes killed with SIGKILL between a whole temporary file and its rename:
# a PDF import, a PDF page move and deletion, a recording, an attachment to
# a task and a saved export. The next start takes back our temporary files
# (and an attachment's whole copy that no row names), and only those, and
# every write acknowledged before the kill is whole.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
source "$QV_SOURCE_DIR/tests/commands/pdf/pdf_fixture.sh"

B="$V1/blobs"
OUTDIR="$QV_T/out"
mkdir -p "$B" "$OUTDIR"
JOURNAL="$APP_FOLDER/export-temporaries"
sha=$(printf 'x' | sha256sum | cut -d' ' -f1)
id=01900000-0000-7000-8000-000000000000
# Files that look like ours but are not: each must outlive every start.
foreign=("$B/.notes.tmp" "$B/.$sha.pdf.tmp" "$B/$sha.$id.tmp" "$B/.$sha.pdf.not-an-id.tmp" "$OUTDIR/.keep.md.$id.tmp")
for f in "${foreign[@]}"; do printf 'theirs' >"$f"; done
printf 'theirs' >"$QV_T/target"
ln -s "$QV_T/target" "$B/.$sha.$id.tmp"

ours() { find "$B" "$OUTDIR" -name '.*.tmp' -type f | grep -E '\.[0-9a-f-]{36}\.tmp$' | grep -v -e "$id" | sort; }
# await_event NAME: reads the session until the event NAME; its line is
# left in EVENT.
await_event() {
  local line
  while IFS= read -r -t 120 line <&8; do
    printf '%s\n' "$line" >>"$QV_SESSION_OUT"
    if [ "$(jq -r '.event? // empty' <<<"$line" 2>/dev/null)" = "$1" ]; then
      EVENT=$line
      return 0
    fi
  done
  fail "no event $1"
  return 1
}
# interrupted CASE REQUEST...: a session whose last request is held once its
# temporary file in the folder $HOLD is whole; then SIGKILL. The earlier
# requests are answered first.
interrupted() {
  local case=$1 last=${*: -1} hpid
  shift
  session_open
  send '{"id":1,"cmd":"app_info","args":{}}' >/dev/null || fail "$case: start"
  while [ $# -gt 1 ]; do send "$1" >/dev/null; shift; done
  send "{\"id\":2,\"cmd\":\"harness_hold_temporary_files\",\"args\":{\"folder\":\"$HOLD\",\"within\":${WITHIN:-false}}}" >/dev/null
  printf '%s\n' "$last" >&7
  await_event harness://temporary-written
  held=$(jq -r .payload.path <<<"$EVENT")
  hpid=$(harness_pid) || fail "$case: no harness process"
  kill -9 "$hpid"
  session_close
  [ -f "$held" ] || fail "$case: the kill left no temporary file"
}
# restarted CASE: one start; then no temporary file of ours is left, and
# every foreign one is.
restarted() {
  run '{"id":1,"cmd":"app_info","args":{}}' >/dev/null
  expect_eq "$1: ours left after the start" "$(ours)" ""
  for f in "${foreign[@]}"; do [ "$(cat "$f" 2>/dev/null)" = theirs ] || fail "$1: $f touched"; done
  [ -L "$B/.$sha.$id.tmp" ] && [ "$(cat "$QV_T/target")" = theirs ] || fail "$1: the link or its target touched"
}
pdf_whole() {  # CASE PAGE: the page's PDF is named by its hash and checks
  local file
  file="$V1/$(q "SELECT file_path FROM pages WHERE id = '$2'")"
  expect_eq "$1: named by its hash" "$(sha256sum "$file" | cut -d' ' -f1).pdf" "$(basename "$file")"
  qpdf --check "$file" >/dev/null 2>&1 || fail "$1: qpdf --check"
}

HOLD=$B
import() { printf '{"id":%s,"cmd":"import_pdf","args":{"workspaceId":"w1","sourcePath":"%s"}}' "$1" "$F/$2"; }

# --- a PDF import, after an acknowledged one
interrupted import "$(import 3 writer5.pdf)" "$(import 4 flat3.pdf)"
page=$(q "SELECT id FROM pages WHERE page_type = 'pdf' ORDER BY created_at LIMIT 1")
restarted import
pdf_whole import "$page"
grep -q "removed the temporary files of interrupted writes in <path>: 1" "$APP_FOLDER/logs/quorvane.log" ||
  fail "import: no log line"

# --- a page move of that PDF
hash=$(q "SELECT content_hash FROM assets WHERE page_id = '$page'")
interrupted move "{\"id\":3,\"cmd\":\"move_pdf_page\",\"args\":{\"pageId\":\"$page\",\"fromIndex\":0,\"toIndex\":2,\"expectedHash\":\"$hash\"}}"
restarted move
expect_eq "move: the acknowledged state stays" "$(q "SELECT content_hash FROM assets WHERE page_id = '$page'")" "$hash"
pdf_whole move "$page"

# --- a page deletion of that PDF
interrupted delete "{\"id\":3,\"cmd\":\"delete_pdf_page\",\"args\":{\"pageId\":\"$page\",\"pageIndex\":1,\"expectedHash\":\"$hash\"}}"
restarted delete
expect_eq "delete: the acknowledged state stays" "$(q "SELECT content_hash FROM assets WHERE page_id = '$page'")" "$hash"
pdf_whole delete "$page"

# --- a recording
text=$(new_page markdown Lecture)
head -c 64000 /dev/zero >"$QV_T/tone.raw"
interrupted recording "{\"id\":3,\"cmd\":\"save_audio_recording\",\"headers\":{\"x-page-id\":\"$text\"},\"body_b64\":\"$(base64 -w0 "$QV_T/tone.raw")\"}"
restarted recording

# --- an attachment to a task, after an acknowledged one; beside it a whole
# copy whose rows were never committed, and what is not ours.
T="$V1/task-files"
q "INSERT INTO study_assignments (id, workspace_id, subject_id, title, created_at, updated_at) VALUES ('tk', 'w1', NULL, 'Task', 0, 0)"
attach() { printf '{"id":%s,"cmd":"import_task_document","args":{"assignmentId":"tk","sourcePath":"%s"}}' "$1" "$F/notes.txt"; }
HOLD=$T WITHIN=true
interrupted attachment "$(attach 3)" "$(attach 4)"
WITHIN=false
mkdir -p "$T/01900000-0000-7000-8000-0000000000a1" "$T/mine" "$T/01900000-0000-7000-8000-0000000000a2"
cp "$F/notes.txt" "$T/01900000-0000-7000-8000-0000000000a1/copy.txt"
printf 'theirs' >"$T/mine/x.txt"
ln -s "$QV_T/target" "$T/01900000-0000-7000-8000-0000000000a2/link.txt"
restarted attachment
acknowledged=$(q "SELECT file_path FROM task_document_files" | cut -d/ -f2)
expect_eq "attachment: what is left under task-files" \
  "$(cd "$T" && find . -mindepth 1 | sed "s|$acknowledged|<id>|" | LC_ALL=C sort | tr '\n' ' ')" \
  "./01900000-0000-7000-8000-0000000000a2 ./01900000-0000-7000-8000-0000000000a2/link.txt ./<id> ./<id>/notes.txt ./mine ./mine/x.txt "
stored_file="$V1/$(q "SELECT file_path FROM task_document_files")"
cmp -s "$stored_file" "$F/notes.txt" || fail "attachment: the acknowledged file is not whole"
expect_eq "attachment: one row each" "$(q "SELECT COUNT(*) FROM task_document_files") $(q "SELECT COUNT(*) FROM task_document_links")" "1 1"
grep -q "removed what interrupted attachment imports left in <path>: 2" "$APP_FOLDER/logs/quorvane.log" ||
  fail "attachment: no log line"

# --- a saved export, after an acknowledged one
HOLD=$OUTDIR
render="{\"id\":3,\"cmd\":\"render_page_text\",\"args\":{\"pageId\":\"$text\",\"format\":\"md\"}}"
session_open
token=$(send "$render" | jq -r .ok.token)
send '{"id":4,"cmd":"harness_answer_dialog","args":{"paths":["'"$OUTDIR"'/first.md"]}}' >/dev/null
expect_eq "export: the first save" "$(send "{\"id\":5,\"cmd\":\"save_export\",\"args\":{\"token\":\"$token\",\"suggestedName\":\"x\"}}" | jq -r .ok)" "$OUTDIR/first.md"
session_close
cp "$OUTDIR/first.md" "$QV_T/first.md"
[ -e "$JOURNAL" ] && fail "export: the journal outlives a finished save"
session_open
token=$(send "$render" | jq -r .ok.token)
send '{"id":4,"cmd":"harness_answer_dialog","args":{"paths":["'"$OUTDIR"'/second.md"]}}' >/dev/null
send "{\"id\":5,\"cmd\":\"harness_hold_temporary_files\",\"args\":{\"folder\":\"$HOLD\"}}" >/dev/null
printf '%s\n' "{\"id\":6,\"cmd\":\"save_export\",\"args\":{\"token\":\"$token\",\"suggestedName\":\"x\"}}" >&7
await_event harness://temporary-written
held=$(jq -r .payload.path <<<"$EVENT")
kill -9 "$(harness_pid)"
session_close
[ -f "$held" ] || fail "export: the kill left no temporary file"
tr '\0' '\n' <"$JOURNAL" | grep -qxF "$held" || fail "export: the journal does not name $held"
restarted export
[ -e "$JOURNAL" ] && fail "export: the journal outlives the start"
[ -e "$OUTDIR/second.md" ] && fail "export: the interrupted save has a file"
cmp -s "$OUTDIR/first.md" "$QV_T/first.md" || fail "export: the acknowledged save changed"

# --- a folder opened anyway while another device holds it: its writes may
# be under way, so the vaults' temporary files stay.
theirs="$B/.$(printf 'y' | sha256sum | cut -d' ' -f1).pdf.01900000-0000-7000-8000-00000000000f.tmp"
printf 'in flight' >"$theirs"
their_copy="$T/01900000-0000-7000-8000-0000000000b1/draft.txt"
mkdir -p "$(dirname "$their_copy")"
printf 'in flight' >"$their_copy"
printf '{"deviceId":"other-device","deviceName":"laptop","heartbeat":%s}' "$(($(date +%s) * 1000))" \
  >"$APP_FOLDER/quorvane.lock"
printf 'other-device' >"$APP_FOLDER/open-anyway"
run '{"id":1,"cmd":"app_info","args":{}}' >/dev/null
[ "$(cat "$theirs" 2>/dev/null)" = "in flight" ] || fail "opened anyway: another device's file removed"
[ "$(cat "$their_copy" 2>/dev/null)" = "in flight" ] || fail "opened anyway: another device's attachment removed"
grep -q "another device uses the data folder: temporary files in the vaults stay" "$APP_FOLDER/logs/quorvane.log" ||
  fail "opened anyway: no log line"
finish
