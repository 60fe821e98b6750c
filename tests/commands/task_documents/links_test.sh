#!/usr/bin/env bash
# Links from tasks to notes and PDF pages: the checks in their order (task,
# page, workspace and type, rectangle, sheet, hash, sheet count), identical
# links found again, and the lists with what hides a link (a trashed page, a
# deleted subject) and brings it back; one event per link, none after a
# refusal.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
source "$QV_SOURCE_DIR/tests/commands/page/page_fixture.sh"
source "$QV_SOURCE_DIR/tests/commands/study/study_fixture.sh"
source "$QV_SOURCE_DIR/tests/commands/study/task_fixture.sh"
F="$QV_BUILD_DIR/fixtures/pdf"
[ -e "$F/.made" ] || { echo "the PDF fixtures are not built" >&2; exit 1; }

q "INSERT INTO study_subjects (id, workspace_id, name, created_at, updated_at) VALUES ('sd', 'w1', 'Soon deleted', 0, 0);
   INSERT INTO study_assignments (id, workspace_id, subject_id, title, created_at, updated_at) VALUES
     ('t1', 'w1', NULL, 'One', 0, 0), ('t3', 'w1', NULL, 'Three', 0, 0), ('tsd', 'w1', 'sd', 'Of the subject', 0, 0);
   INSERT INTO pages (id, workspace_id, title, page_type, created_at, updated_at, deleted_at) VALUES
     ('n1', 'w1', 'Note', 'markdown', 0, 0, NULL), ('fo', 'w1', 'Folder', 'folder', 0, 0, NULL),
     ('nt', 'w1', 'Trashed', 'markdown', 0, 0, 5), ('nw2', 'w2', 'Elsewhere', 'markdown', 0, 0, NULL)"
cp "$F/notes.txt" "$QV_T/notes.txt"
H=$(sha256sum <"$F/cairo3.pdf" | cut -d' ' -f1)
link() { call link_task_document "{\"link\":$1}"; }
links_dump() { sqlite3 "$db" ".dump task_document_links"; }
listed() { call list_task_document_links "$1" | jq -c '[.ok[] | .id]'; }

session_start TZ=UTC
P=$(call import_pdf "{\"workspaceId\":\"w1\",\"sourcePath\":\"$F/cairo3.pdf\"}" | jq -r .ok.pageId)
sheet() { printf '{"assignmentId":"t1","pageId":"%s","pdfPageIndex":%s,"expectedHash":%s,"rect":%s}' "$P" "$1" "${2:-\"$H\"}" "${3:-null}"; }

before=$(links_dump)
from=$(mark_output)
cases=(
  '{"assignmentId":"nope","pageId":"n1"}|task is missing or inactive'
  '{"assignmentId":"t1","pageId":"nt"}|document is missing or inactive'
  '{"assignmentId":"t1","pageId":"zz"}|document is missing or inactive'
  '{"assignmentId":"t1","pageId":"fo"}|document must be a note or PDF in the task'"'"'s workspace'
  '{"assignmentId":"t1","pageId":"nw2"}|document must be a note or PDF in the task'"'"'s workspace'
  '{"assignmentId":"t1","pageId":"n1","rect":{"x":0,"y":0,"width":1,"height":1}}|rectangle must be finite, normalized, positive and inside a PDF sheet'
  "$(sheet 0 '' '{"x":0.6,"y":0,"width":0.5,"height":0.5}')|rectangle must be finite, normalized, positive and inside a PDF sheet"
  "$(sheet 0 '' '{"x":0,"y":0,"width":0,"height":0.5}')|rectangle must be finite, normalized, positive and inside a PDF sheet"
  "$(sheet 0 '' '{"x":-0.1,"y":0,"width":0.5,"height":0.5}')|rectangle must be finite, normalized, positive and inside a PDF sheet"
  "{\"assignmentId\":\"t1\",\"pageId\":\"n1\",\"pdfPageIndex\":0,\"expectedHash\":\"$H\"}|anchor must refer to an existing PDF sheet"
  "$(sheet -1)|anchor must refer to an existing PDF sheet"
  "$(sheet 9 null)|PDF changed or its version is missing; reload before attaching a sheet"
  "$(sheet 0 '"stale"')|the PDF changed in another view; review the updated pages and try again"
  "$(sheet 3)|anchor must refer to an existing PDF sheet"
)
for c in "${cases[@]}"; do
  expect_eq "${c%|*}" "$(link "${c%|*}" | jq -c .err)" "$(jq -cn --arg m "${c##*|}" '{code:"invalid",message:$m}')"
done
expect_eq "four elements" "$(link '["t1","n1",null,null]' | jq -r .err)" \
  'invalid args `link` for command `link_task_document`: invalid length 4, expected struct NewTaskDocumentLink with 5 elements'
expect_eq "refusals write nothing" "$(links_dump)" "$before"
expect_eq "refusals emit nothing" "$(events_after "$from")" 0

# --- links found again ---------------------------------------------------------
from=$(mark_output)
call harness_clock '{"nowMs":1000}' >/dev/null
note=$(link '{"assignmentId":"t1","pageId":"n1"}' | jq -c .ok)
call harness_clock '{"nowMs":2000}' >/dev/null
expect_eq "the same note again: the same link" "$(link '{"assignmentId":"t1","pageId":"n1"}' | jq -c '[.ok.id, .ok.createdAt]')" \
  "$(jq -c '[.id, .createdAt]' <<<"$note")"
expect_eq "one link to the note" "$(q "SELECT COUNT(*) FROM task_document_links WHERE page_id = 'n1'")" 1
call harness_clock '{"nowMs":3000}' >/dev/null
last=$(link "$(sheet 2)" | jq -c .ok)
expect_eq "the last sheet" "$(jq -c '[.documentType, .title, .documentHash, .pdfPageIndex, .rect]' <<<"$last")" \
  "[\"pdf\",\"cairo3\",\"$H\",2,null]"
half='{"x":0.5,"y":0,"width":0.5,"height":1}'
call harness_clock '{"nowMs":4000}' >/dev/null
a=$(link "$(sheet 0 '' "$half")" | jq -r .ok.id)
b=$(link "$(sheet 0 '' "$half")" | jq -r .ok.id)
call harness_clock '{"nowMs":5000}' >/dev/null
c=$(link "$(sheet 0 '' '{"x":0,"y":0,"width":0.5,"height":1}')" | jq -r .ok.id)
call harness_clock '{"nowMs":6000}' >/dev/null
d=$(link "$(sheet 0)" | jq -r .ok.id)
expect_eq "one link per anchor" "$([ "$a" = "$b" ] && echo same) $(printf '%s\n' "$a" "$c" "$d" | sort -u | wc -l)" "same 3"
call harness_clock '{"nowMs":7000}' >/dev/null
whole=$(link "{\"assignmentId\":\"t1\",\"pageId\":\"$P\",\"pdfPageIndex\":null,\"expectedHash\":\"stale\",\"rect\":null}" | jq -c .ok)
expect_eq "a whole document needs no fresh hash" "$(jq -c '[.pdfPageIndex, .documentType]' <<<"$whole")" '[null,"pdf"]'
expect_eq "the rectangle as stored" "$(q "SELECT pdf_page_index, rect_x, rect_y, rect_width, rect_height FROM task_document_links WHERE id = '$a'")" \
  "0|0.5|0.0|0.5|1.0"
expect_eq "one event per link, found ones too" "$(events_after "$from")" 8

# --- lists and what hides a link -----------------------------------------------
# Two links made at the same instant, then a file dated before every link.
call harness_clock '{"nowMs":8000}' >/dev/null
t3n1=$(link '{"assignmentId":"t3","pageId":"n1"}' | jq -r .ok.id)
tsdn1=$(link '{"assignmentId":"tsd","pageId":"n1"}' | jq -r .ok.id)
call harness_clock '{"nowMs":500}' >/dev/null
file=$(call import_task_document "{\"assignmentId\":\"tsd\",\"sourcePath\":\"$QV_T/notes.txt\"}" | jq -r .ok.id)
# ids: the JSON list of its arguments.
ids() { jq -cn '$ARGS.positional' --args "$@"; }
tied=$(printf '%s\n' "$t3n1" "$tsdn1" | sort)
note_id=$(jq -r .id <<<"$note")
last_id=$(jq -r .id <<<"$last")
whole_id=$(jq -r .id <<<"$whole")
by_page=$(listed '{"pageId":"n1"}')
expect_eq "every task's link to the note, oldest first" "$by_page" "$(ids "$note_id" $tied)"
expect_eq "no filters: every live link, oldest first, then by id" "$(listed '{}')" \
  "$(ids "$file" "$note_id" "$last_id" "$a" "$c" "$d" "$whole_id" $tied)"
expect_eq "one task's links" "$(listed '{"assignmentId":"tsd"}')" "$(ids "$file" "$tsdn1")"
expect_eq "both filters" "$(listed '{"assignmentId":"t3","pageId":"n1"}')" "$(ids "$t3n1")"

call delete_page '{"pageId":"n1"}' >/dev/null
expect_eq "a trashed note hides its links" "$(listed '{"pageId":"n1"}')|$(listed '{"assignmentId":"t3"}')" "[]|[]"
call restore_page '{"pageId":"n1"}' >/dev/null
expect_eq "restored, they are back" "$(listed '{"pageId":"n1"}')" "$by_page"

call delete_subject '{"subjectId":"sd"}' >/dev/null
expect_eq "a deleted subject hides its task's links" "$(listed '{"assignmentId":"tsd"}')|$(listed '{"pageId":"n1"}' | jq length)" \
  "[]|2"
expect_eq "and they cannot be opened" \
  "$(call open_task_document_file "{\"linkId\":\"$file\",\"confirmation\":null}" | jq -r .err.code)" database
expect_eq "nor linked again" "$(link '{"assignmentId":"tsd","pageId":"n1"}' | jq -r .err.message)" "task is missing or inactive"
expect_eq "still no filters: the live ones" "$(listed '{}')" \
  "$(ids "$note_id" "$last_id" "$a" "$c" "$d" "$whole_id" "$t3n1")"
session_end
finish
