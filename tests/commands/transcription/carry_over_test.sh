#!/usr/bin/env bash
# Stored transcripts across editor saves (save_content_blocks), one table:
# the block as stored, the block as sent, and the attributes it is saved with.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
source "$QV_SOURCE_DIR/tests/commands/page/page_fixture.sh"
source "$QV_SOURCE_DIR/tests/commands/page/page_session.sh"

page=$(new_page markdown Lecture)
U='blobs/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.wav'
W='blobs/bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.wav'
T='{"language":"fr","model":"m","modelSha256":"h","segments":[{"endMs":900,"startMs":0,"text":"Bonjour.","words":[]}],"version":1}'
T2='{"version":1,"segments":[]}'

session_open
n=10
# stored type | stored attributes | sent type | sent attributes | saved attributes
while IFS='|' read -r what stype sattrs itype iattrs want; do
  [ -z "$what" ] && continue
  sattrs=${sattrs//@T2/$T2} iattrs=${iattrs//@T2/$T2} want=${want//@T2/$T2}
  sattrs=${sattrs//@T/$T} iattrs=${iattrs//@T/$T} want=${want//@T/$T}
  sattrs=${sattrs//@U/$U} iattrs=${iattrs//@U/$U} want=${want//@U/$U}
  sattrs=${sattrs//@W/$W} iattrs=${iattrs//@W/$W} want=${want//@W/$W}
  q "DELETE FROM blocks WHERE page_id = '$page'"
  if [ "$stype" != none ]; then
    q "INSERT INTO blocks (id, page_id, block_type, content, attributes, sort_order, created_at, updated_at)
       VALUES ('A', '$page', '$stype', '', CAST(X'$(printf %s "$sattrs" | xxd -p | tr -d '\n')' AS TEXT), 0, 1, 1)"
  fi
  rev=$(q "SELECT revision FROM pages WHERE id = '$page'")
  n=$((n + 1))
  line=$(jq -cn --argjson id $n --arg p "$page" --arg t "$itype" --arg a "$iattrs" --argjson r "$rev" \
    '{id: $id, cmd: "save_content_blocks", args: {pageId: $p, expectedRevision: $r,
      blocks: [{id: "A", blockType: $t, content: "", attributes: $a, sortOrder: 0}]}}')
  answer=$(send "$line"); [ -n "${DEBUG:-}" ] && echo "$answer" >&2
  expect_eq "$what: saved" "$(jq -c '.ok.blocks | length // .err' <<<"$answer")" 1
  expect_eq "$what" "$(q "SELECT attributes FROM blocks WHERE id = 'A'")" "$want"
  expect_eq "$what: answer" "$(jq -r '.ok.blocks[0].attributes' <<<"$answer")" "$want"
done <<'CASES'
same url, no transcript sent: the stored one stays|audio|{"transcription":@T,"url":"@U"}|audio|{"url":"@U","durationMs":900}|{"durationMs":900,"transcription":@T,"url":"@U"}
same url, an edited transcript: the stored one comes back|audio|{"transcription":@T,"url":"@U"}|audio|{"url":"@U","transcription":@T2}|{"transcription":@T,"url":"@U"}
another url: the sent transcript stays as sent|audio|{"transcription":@T,"url":"@U"}|audio|{"url":"@W","transcription":@T2}|{"url":"@W","transcription":@T2}
another url, none sent: none|audio|{"transcription":@T,"url":"@U"}|audio|{"url":"@W"}|{"url":"@W"}
url dropped: as sent|audio|{"transcription":@T,"url":"@U"}|audio|{}|{}
no url on either side: the stored one stays|audio|{"transcription":@T}|audio|{"b":1,"a":[2, 1]}|{"a":[2,1],"b":1,"transcription":@T}
sent null counts as an empty object|audio|{"transcription":@T}|audio|null|{"transcription":@T}
sent array is left alone|audio|{"transcription":@T}|audio|[1]|[1]
sent text is not JSON|audio|{"transcription":@T,"url":"@U"}|audio|{"url":"@U"|{"url":"@U"
stored text is not JSON|audio|{"transcription":@T,"url":"@U"|audio|{"url":"@U"}|{"url":"@U"}
stored without a transcript|audio|{"url":"@U"}|audio|{"url":"@U"}|{"url":"@U"}
a new block|none||audio|{"url":"@U"}|{"url":"@U"}
stored block is no audio block|paragraph|{"transcription":@T,"url":"@U"}|audio|{"url":"@U"}|{"url":"@U"}
sent block is no audio block|audio|{"transcription":@T,"url":"@U"}|paragraph|{"url":"@U"}|{"url":"@U"}
CASES
session_close
finish
