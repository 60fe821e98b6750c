#!/usr/bin/env bash
# A template killed with SIGKILL while it is applied: while its page files are
# written, while its rows are written (the lock held), and just after its
# answer. After the next start the workspace holds every page of the
# template, each whole, or none of them.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
source "$QV_SOURCE_DIR/tests/commands/page/page_fixture.sh"
source "$QV_SOURCE_DIR/tests/commands/page/page_session.sh"

points=AACAPwAAAEAAAAA/AAAAAAAAAAAAAIA/AAAAQAAAAD8AAAAAAAAAAA==
# A folder with twelve text pages of four blocks each, one of them drawn on.
doc=$(jq -nc --arg p "$points" '
  {format: "quorvane.template", version: 1, name: "Course",
   pages: [{key: "f", title: "Course", pageType: "folder", children: [range(12) as $i |
     {key: "p\($i)", title: "Lecture \($i)",
      blocks: [{id: "h", type: "heading", content: "Lecture \($i)", attributes: "{\"level\":1}"},
               {id: "a", type: "paragraph", content: "See [[Lecture \(($i + 1) % 12)]]", attributes: "{}"},
               {id: "b", type: "list_item", content: "Point", attributes: "{}", parentBlockId: "a"},
               {id: "c", type: "image", content: "", attributes: "{\"url\":\"data:image/png;base64,iVBORw0KGgo=\"}"}]}
     + (if $i == 3 then {ink: {paperStyle: "blank", width: 800, height: 600,
          strokes: [{tool: "pen", color: 1, width: 2, zIndex: 0, points: $p, anchorBlockId: "b"}]}} else {} end)]}]}')
apply='{"id":9,"cmd":"instantiate_user_template","args":{"id":"T","workspaceId":"w1"}}'
q "INSERT INTO user_templates (id, workspace_id, name, kind, template, created_at, updated_at)
   VALUES ('T', 'w1', 'Course', 'subtree', '$(sed "s/'/''/g" <<<"$doc")', 0, 0)"

await_event() {  # NAME: reads the session until the event NAME, left in EVENT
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
# killed CASE HOLD-REQUEST EVENT: the apply held where HOLD-REQUEST says, then
# SIGKILL, then one start.
killed() {
  session_open
  send '{"id":1,"cmd":"app_info","args":{}}' >/dev/null || fail "$1: start"
  send "$2" >/dev/null
  printf '%s\n' "$apply" >&7
  await_event "$3"
  kill -9 "$(harness_pid)" || fail "$1: no harness process"
  session_close
  run '{"id":1,"cmd":"app_info","args":{}}' >/dev/null
}
rows() { q "SELECT COUNT(*) FROM pages WHERE workspace_id = 'w1'; SELECT COUNT(*) FROM blocks;
            SELECT COUNT(*) FROM ink_strokes; SELECT COUNT(*) FROM search_documents; SELECT COUNT(*) FROM page_links" |
         paste -sd' '; }

killed "page files" "{\"id\":2,\"cmd\":\"harness_hold_temporary_files\",\"args\":{\"folder\":\"$V1\"}}" \
  harness://temporary-written
held=$(jq -r .payload.path <<<"$EVENT")
expect_eq "page files: no page" "$(rows)" "0 0 0 0 0"
killed "rows" '{"id":2,"cmd":"harness_hold_template_rows","args":{}}' harness://template-rows-written
expect_eq "rows: no page" "$(rows)" "0 0 0 0 0"

# Answered: then every page is there, whole, whatever comes next.
session_open
answer=$(send "$apply")
expect_eq "answered: pages" "$(jq '.ok.pages | length' <<<"$answer")" 13
kill -9 "$(harness_pid)"
session_close
run '{"id":1,"cmd":"app_info","args":{}}' >/dev/null
expect_eq "answered: every page" "$(rows)" "13 48 1 12 12"
expect_eq "answered: blocks by page" \
  "$(q "SELECT COUNT(*) FROM blocks GROUP BY page_id" | sort -u | paste -sd' ')" 4
for file in $(q "SELECT file_path FROM pages WHERE page_type = 'markdown'"); do
  /usr/bin/python3 -c 'import sys, zipfile; sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not None)' "$V1/$file" ||
    fail "answered: the page file $file"
done
# The one the first kill stopped is the only temporary file.
expect_eq "answered: nothing half written" "$(find "$V1" -name '.*.tmp')" "$held"
finish
