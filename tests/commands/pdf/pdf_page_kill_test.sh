#!/usr/bin/env bash
# A stream of page edits killed at random points: every stored file stays
# whole and named by its hash, every row names a file that matches, and the
# document is the last acknowledged state or the next one.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
source "$QV_SOURCE_DIR/tests/commands/pdf/pdf_fixture.sh"

page=$(run "{\"id\":1,\"cmd\":\"import_pdf\",\"args\":{\"workspaceId\":\"w1\",\"sourcePath\":\"$F/writer5.pdf\"}}" | jq -r 'select(.id? == 1) | .ok.pageId')
hash_of() { q "SELECT content_hash FROM assets WHERE page_id = '$page'"; }
# Every edit raises it by one; a hash may come back (an insertion then its
# deletion gives the same bytes), so the revision tells the states apart.
revision_of() { q "SELECT revision FROM pages WHERE id = '$page'"; }

for round in $(seq 1 20); do
  session_open
  # The harness answers before the kill is armed, so it is past its start.
  send '{"id":1,"cmd":"app_info","args":{}}' >/dev/null || fail "round $round: start"
  hpid=$(harness_pid) || { fail "round $round: no harness process"; session_close; continue; }
  acked=$(hash_of)
  acked_revision=$(revision_of)
  (sleep "0.$((RANDOM % 900 + 50))"; kill -9 "$hpid" 2>/dev/null) &
  killer=$!
  i=2
  while kill -0 "$hpid" 2>/dev/null; do
    # An insertion before each deletion, so the file never runs short.
    case $((i % 3)) in
      0) cmd="{\"id\":$i,\"cmd\":\"move_pdf_page\",\"args\":{\"pageId\":\"$page\",\"fromIndex\":0,\"toIndex\":3,\"expectedHash\":\"$acked\"}}" ;;
      2) cmd="{\"id\":$i,\"cmd\":\"insert_pdf_page\",\"args\":{\"pageId\":\"$page\",\"afterPageIndex\":1,\"expectedHash\":\"$acked\",\"paperStyle\":\"grid\"}}" ;;
      1) cmd="{\"id\":$i,\"cmd\":\"delete_pdf_page\",\"args\":{\"pageId\":\"$page\",\"pageIndex\":2,\"expectedHash\":\"$acked\"}}" ;;
    esac
    out=$(send "$cmd" 2>/dev/null) || break
    next=$(jq -r '.ok.documentHash // .ok.document.documentHash // empty' <<<"$out")
    [ -n "$next" ] || { fail "round $round: edit $i: $(jq -c .err <<<"$out")"; break; }
    acked=$next
    acked_revision=$(revision_of)
    i=$((i + 1))
  done
  wait "$killer"
  session_close

  for f in "$V1"/blobs/*.pdf; do
    expect_eq "round $round: $(basename "$f") named by its hash" "$(sha256sum "$f" | cut -d' ' -f1).pdf" "$(basename "$f")"
    qpdf --check "$f" >/dev/null 2>&1 || fail "round $round: $(basename "$f"): qpdf --check"
  done
  file="$V1/$(q "SELECT file_path FROM pages WHERE id = '$page'")"
  expect_eq "round $round: the page's file matches its asset" "$(sha256sum "$file" | cut -d' ' -f1)" "$(hash_of)"
  expect_eq "round $round: integrity" "$(q 'PRAGMA integrity_check')" ok
  now=$(run "{\"id\":1,\"cmd\":\"get_pdf_document\",\"args\":{\"pageId\":\"$page\"}}" | jq -r 'select(.id? == 1) | .ok.documentHash')
  # The last acknowledged state, or the next one (never an older one).
  revision=$(revision_of)
  if [ "$revision" != "$acked_revision" ] && [ "$revision" != "$((acked_revision + 1))" ]; then
    fail "round $round: revision $revision after $acked_revision was acknowledged"
  fi
  if [ "$revision" = "$acked_revision" ] && [ "$now" != "$acked" ]; then fail "round $round: not the acknowledged state"; fi
  [ -f "$V1/blobs/$now.pdf" ] || fail "round $round: the document has no file"
  # A kill during a write may leave its temporary file; the start above
  # took it back.
  left=$(find "$V1/blobs" -name '.*.tmp')
  expect_eq "round $round: temporary files after a start" "$left" ""
done
finish
