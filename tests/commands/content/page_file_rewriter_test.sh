#!/usr/bin/env bash
# Scheduled rewrites are flushed at the end of input; a page whose file
# cannot be written does not stop the others or the close.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
source "$QV_SOURCE_DIR/tests/commands/page/page_fixture.sh"

pages=()
for t in A B C; do
  p=$(new_page markdown "$t")
  run "{\"id\":1,\"cmd\":\"load_content_snapshot\",\"args\":{\"pageId\":\"$p\"}}" >/dev/null
  q "UPDATE blocks SET content = 'changed $t' WHERE page_id = '$p'"
  pages+=("$p")
done
# B's file place is taken by a folder.
rm "$V1/${pages[1]}.quorvane"
mkdir "$V1/${pages[1]}.quorvane"

lines=()
for p in "${pages[@]}"; do lines+=("{\"id\":1,\"cmd\":\"harness_schedule_page_file_rewrite\",\"args\":{\"pageId\":\"$p\"}}"); done
out=$(run "${lines[@]}")
expect_eq "exit" "$?" 0
expect_eq "answers" "$(jq -c 'select(.id?) | .ok' <<<"$out" | sort -u)" null
for i in 0 2; do
  p=${pages[$i]}
  expect_eq "page $i rewritten" "$(unzip -p "$V1/$p.quorvane" blocks.json | jq -r '.[0].content')" \
    "$(q "SELECT content FROM blocks WHERE page_id = '$p'")"
done
expect_eq "blocked page logged" "$(grep -c "WARN.*cannot rewrite the file of page ${pages[1]}" "$APP_FOLDER/logs/quorvane.log")" 1
finish
