#!/usr/bin/env bash
# Attaching files to tasks: the file road (its own folder, the hash, two
# copies of one file), the PDF road (by extension or by content), the checks
# of the task, the name, the size, the kind of file and the vault, a failing
# store that leaves nothing, the picker; opening stored files through the
# recording handler with a one-use confirmation for risky ones; unlinking.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
source "$QV_SOURCE_DIR/tests/commands/page/page_fixture.sh"
source "$QV_SOURCE_DIR/tests/commands/study/study_fixture.sh"
source "$QV_SOURCE_DIR/tests/commands/study/task_fixture.sh"
F="$QV_BUILD_DIR/fixtures/pdf"
[ -e "$F/.made" ] || { echo "the PDF fixtures are not built" >&2; exit 1; }
V1=$(realpath "$QV_T/vault1")

q "INSERT INTO study_subjects (id, workspace_id, name, created_at, updated_at, deleted_at) VALUES ('sd', 'w1', 'Dropped', 0, 0, 1);
   INSERT INTO study_assignments (id, workspace_id, subject_id, title, created_at, updated_at) VALUES
     ('t1', 'w1', NULL, 'Task', 0, 0), ('tdrop', 'w1', 'sd', 'Of a deleted subject', 0, 0), ('tw', 'w2', NULL, 'Other', 0, 0)"
in="$QV_T/in"
mkdir -p "$in/dir" "$QV_T/outside" "$QV_T/empty"
cp "$F/notes.txt" "$in/notes.txt"
cp "$F/notes.txt" "$in/x.PDF"
cp "$F/header.pdf" "$in/h.txt"
cp "$F/notes.txt" "$in/.pdf"
cp "$F/gs2.pdf" "$in/gs2.pdf"
cp "$F/gs2.pdf" "$in/g.txt"
truncate -s $((512 * 1048576 + 1)) "$in/big.bin"
for name in run.sh tool "a.exe. " "a #1 100%.txt"; do cp "$F/notes.txt" "$in/$name"; done
# w2's task-files leads out of its vault.
ln -s "$QV_T/outside" "$QV_T/vault2/task-files"

# The recording handler takes every file GIO types without a shared
# database: text/plain and application/octet-stream.
mkdir -p "$XDG_DATA_HOME/applications"
printf '#!/bin/sh\nprintf "%%s\\n" "$1" >>"%s/received"\n' "$QV_T" >"$QV_T/rec.sh"
chmod +x "$QV_T/rec.sh"
printf '[Desktop Entry]\nType=Application\nName=Recorder\nExec=%s/rec.sh %%f\nMimeType=text/plain;application/octet-stream;\nNoDisplay=true\n' \
  "$QV_T" >"$XDG_DATA_HOME/applications/rec.desktop"
printf '[Default Applications]\ntext/plain=rec.desktop\napplication/octet-stream=rec.desktop\n' \
  >"$XDG_CONFIG_HOME/mimeapps.list"

attach() { call import_task_document "{\"assignmentId\":\"$1\",\"sourcePath\":$(jq -cn --arg p "$2" '$p')}"; }
open_link() { call open_task_document_file "{\"linkId\":\"$1\",\"confirmation\":${2:-null}}"; }
# stored: the rows and files an import may leave.
stored() {
  sqlite3 "$db" ".dump assets task_document_files task_document_links pages search_documents"
  find "$V1/task-files" "$QV_T/outside" 2>/dev/null | sort
}
err_text() { jq -r .err.message; }

session_start TZ=UTC XDG_DATA_DIRS="$QV_T/empty" XDG_CONFIG_DIRS="$QV_T/empty"

# --- refusals, each leaving no row, file or folder ---------------------------
before=$(stored)
from=$(mark_output)
cases=(
  "nope|$in/notes.txt|task is missing or inactive"
  "tdrop|$in/notes.txt|task is missing or inactive"
  "t1|$in/big.bin|“big.bin” weighs more than 512 MB, the most this import accepts"
  "t1|$in/dir|“dir” is not a regular file and cannot be imported"
  "t1||file must have a UTF-8 name"
  "tw|$in/notes.txt|attachment escapes the vault"
)
for c in "${cases[@]}"; do
  IFS='|' read -r task path message <<<"$c"
  expect_eq "attach $task $path" "$(attach "$task" "$path" | jq -c .err)" "$(jq -cn --arg m "$message" '{code:"invalid",message:$m}')"
done
# A path that is not UTF-8, written with escapes or raw, is refused under
# its own key, whichever key is read first.
refused_path="invalid args \`sourcePath\` for command \`import_task_document\`"
escaped=$(python3 -c 'import json, os, sys; print(json.dumps(os.fsdecode(os.fsencode(sys.argv[1]) + b"/caf\xe9.txt")))' "$in")
expect_eq "a path with a lone surrogate" \
  "$(call import_task_document "{\"assignmentId\":\"t1\",\"sourcePath\":$escaped}" | jq -r .err)" \
  "$refused_path: lone leading surrogate in hex escape"
expect_eq "a path of raw bytes" \
  "$(call import_task_document "{\"assignmentId\":\"t1\",\"sourcePath\":\"$in/caf$(printf '\xe9').txt\"}" | jq -r .err)" \
  "$refused_path: invalid unicode code point"
for name in x.PDF h.txt; do
  expect_eq "$name is no readable PDF" "$(attach t1 "$in/$name" | err_text | cut -c1-20)" "not a readable PDF: "
done
expect_eq "nothing outside the vault" "$(find "$QV_T/outside" -mindepth 1 | wc -l)" 0
expect_eq "refusals store nothing" "$(stored)" "$before"
expect_eq "refusals emit nothing" "$(events_after "$from")" 0

# --- the file road -------------------------------------------------------------
from=$(mark_output)
first=$(attach t1 "$in/notes.txt" | jq -c .ok)
expect_eq "a file document" "$(jq -c '[.assignmentId, .workspaceId, .pageId, .fileName, .title, .documentType, .documentHash, .pdfPageIndex, .rect]' <<<"$first")" \
  '["t1","w1",null,"notes.txt","notes.txt","file",null,null,null]'
row=$(q "SELECT f.file_path, a.content_hash, a.mime_type, a.byte_size, a.original_name, IFNULL(a.page_id, '-'),
                f.created_at = a.created_at AND a.created_at = l.created_at
         FROM task_document_links l JOIN task_document_files f ON f.id = l.file_id JOIN assets a ON a.id = f.asset_id
         WHERE l.id = '$(jq -r .id <<<"$first")'")
IFS='|' read -r file_path hash mime size name page same <<<"$row"
expect_eq "stored at task-files/<fileId>/<name>" "$(grep -cE '^task-files/[0-9a-f-]{36}/notes\.txt$' <<<"$file_path")" 1
expect_eq "the stored bytes" "$(sha256sum <"$V1/$file_path" | cut -d' ' -f1) $mime $size $name $page $same" \
  "$hash application/octet-stream $(stat -c %s "$in/notes.txt") notes.txt - 1"
attach t1 "$in/notes.txt" >/dev/null
expect_eq "the same file twice: two folders" "$(find "$V1/task-files" -mindepth 1 -maxdepth 1 -type d | wc -l)" 2
dot=$(attach t1 "$in/.pdf" | jq -c .ok)
expect_eq "a name that is only .pdf is a file" "$(jq -c '[.documentType, .fileName]' <<<"$dot")" '["file",".pdf"]'

# --- the PDF road --------------------------------------------------------------
folders=$(find "$V1/task-files" -mindepth 1 -maxdepth 1 | wc -l)
gs2=$(attach t1 "$in/gs2.pdf" | jq -c .ok)
expect_eq "a PDF becomes a page" "$(jq -c '[.fileName, .title, .documentType, .documentHash, .pdfPageIndex]' <<<"$gs2")" \
  "[null,\"gs2\",\"pdf\",\"$(sha256sum <"$in/gs2.pdf" | cut -d' ' -f1)\",null]"
expect_eq "a root PDF page of the task's workspace" \
  "$(q "SELECT workspace_id, IFNULL(parent_id, '-'), page_type FROM pages WHERE id = '$(jq -r .pageId <<<"$gs2")'")" "w1|-|pdf"
g=$(attach t1 "$in/g.txt" | jq -c .ok)
expect_eq "PDF bytes under another name" "$(jq -c '[.title, .documentType]' <<<"$g")" '["g","pdf"]'
expect_eq "no task-files folder for PDFs" "$(find "$V1/task-files" -mindepth 1 -maxdepth 1 | wc -l)" "$folders"

# --- the picker ----------------------------------------------------------------
call harness_answer_dialog "{\"paths\":[$(jq -cn --arg p "$in/notes.txt" '$p')]}" >/dev/null
picked=$(call import_task_document '{"assignmentId":"t1","sourcePath":null}' | jq -c .ok)
expect_eq "the picked file" "$(jq -r .fileName <<<"$picked")" notes.txt
expect_eq "the picker's line" "$(jq -c 'select(.dialog?) | .dialog' "$QV_OUT" | tail -n 1)" '{"kind":"open","title":"Attach a document"}'
expect_eq "one event per attachment" "$(events_after "$from")" 6

from=$(mark_output)
call harness_answer_dialog '{"paths":[]}' >/dev/null
expect_eq "a cancelled picker" "$(call import_task_document '{"assignmentId":"t1"}' | jq -c .ok)" null
gone=$(call import_task_document '{"assignmentId":"nope","sourcePath":null}' | jq -c .err.message)
expect_eq "a task gone, before any dialog" "$gone $(tail -n +"$((from + 1))" "$QV_OUT" | jq -c 'select(.dialog?)' | wc -l)" \
  '"task is missing or inactive" 1'
expect_eq "neither emits" "$(events_after "$from")" 0

# --- a store that fails leaves nothing -----------------------------------------
q "CREATE TRIGGER refuse_links BEFORE INSERT ON task_document_links BEGIN SELECT RAISE(ABORT, 'no more links'); END"
before=$(stored)
from=$(mark_output)
for name in notes.txt gs2.pdf; do
  expect_eq "store of $name fails" "$(attach t1 "$in/$name" | jq -r .err.code)" database
done
expect_eq "no file, folder, page, asset or search row" "$(stored)" "$before"
expect_eq "no event" "$(events_after "$from")" 0
q "DROP TRIGGER refuse_links"

# --- opening -------------------------------------------------------------------
link_of() { jq -r .ok.id; }
run_sh=$(attach t1 "$in/run.sh" | link_of)
tool=$(attach t1 "$in/tool" | link_of)
exe=$(attach t1 "$in/a.exe. " | link_of)
odd=$(attach t1 "$in/a #1 100%.txt" | link_of)
path_of() { echo "$V1/$(q "SELECT f.file_path FROM task_document_files f JOIN task_document_links l ON l.file_id = f.id WHERE l.id = '$1'")"; }
chmod 0755 "$(path_of "$tool")"
received() { grep -qxF -- "$1" "$QV_T/received" 2>/dev/null; }

asked=$(open_link "$run_sh" | jq -c .ok)
token=$(jq -r .token <<<"$asked")
expect_eq "a script needs a confirmation" "$(jq -c '[.status, .fileName]' <<<"$asked")" '["needsConfirmation","run.sh"]'
expect_eq "its token opens it" "$(open_link "$run_sh" "\"$token\"" | jq -c .ok)" '{"status":"opened"}'
wait_until "the script handed to the handler" received "$(path_of "$run_sh")"
again=$(open_link "$run_sh" "\"$token\"" | jq -c .ok)
expect_eq "a used token gives a new one" "$(jq -r .status <<<"$again") $([ "$(jq -r .token <<<"$again")" != "$token" ] && echo new)" \
  "needsConfirmation new"
expect_eq "an executable file" "$(open_link "$tool" | jq -c '.ok | [.status, .fileName]')" '["needsConfirmation","tool"]'
expect_eq "trailing dot and space" "$(open_link "$exe" | jq -c '.ok | [.status, .fileName]')" '["needsConfirmation","a.exe. "]'
expect_eq "a text file opens at once" "$(open_link "$(jq -r .id <<<"$first")" '"stray"' | jq -c .ok)" '{"status":"opened"}'
expect_eq "that very file" "$(open_link "$odd" | jq -c .ok)" '{"status":"opened"}'
wait_until "the odd name handed to the handler" received "$(path_of "$odd")"
expect_eq "a page link" "$(open_link "$(jq -r .id <<<"$gs2")" | err_text)" "attachment is not a managed file"
rm "$(path_of "$(jq -r .id <<<"$dot")")"
expect_eq "a deleted stored file" "$(open_link "$(jq -r .id <<<"$dot")" | jq -r .err.code)" io
expect_eq "an unknown link" "$(open_link nope | jq -r .err.code)" database

# --- unlinking -----------------------------------------------------------------
from=$(mark_output)
kept=$(path_of "$(jq -r .id <<<"$first")")
expect_eq "unlink" "$(call unlink_task_document "{\"linkId\":\"$(jq -r .id <<<"$first")\"}" | jq -c .ok)" null
expect_eq "the file, its row and its asset stay" \
  "$([ -f "$kept" ] && echo file) $(q "SELECT COUNT(*) FROM task_document_files f JOIN assets a ON a.id = f.asset_id WHERE f.file_path = '${kept#"$V1/"}'")" \
  "file 1"
expect_eq "unlink of nothing" "$(call unlink_task_document '{"linkId":"nope"}' | jq -c .ok)" null
expect_eq "both emit" "$(events_after "$from")" 2
session_end
finish
