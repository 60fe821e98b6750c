#!/usr/bin/env bash
# Saving cached exports through the scripted save dialog, and the PDF and
# Word export commands in front of their writers.
source "$QV_SOURCE_DIR/tests/commands/export/export_lib.sh"
source "$QV_SOURCE_DIR/tests/commands/page/page_fixture.sh"

mkdir -p "$V1/blobs" "$V1/x" "$V1/y" "$QV_T/out"
png_b64 2 2 0 0 255 255 | base64 -d >"$V1/blobs/p.png"
printf 'RIFFx' >"$V1/x/a.wav"
printf 'RIFFy' >"$V1/y/a.wav"
p=$(new_page markdown "Notes")
blocks='[{"blockType":"image","content":"","attributes":"{\"url\":\"blobs/p.png\"}","sortOrder":0},
{"blockType":"audio","content":"","attributes":"{\"url\":\"x/a.wav\"}","sortOrder":1},
{"blockType":"audio","content":"","attributes":"{\"url\":\"y/a.wav\"}","sortOrder":2}]'
saved=$(run "{\"id\":1,\"cmd\":\"save_content_blocks\",\"args\":{\"pageId\":\"$p\",\"blocks\":$(jq -c . <<<"$blocks"),\"expectedRevision\":1}}" | jq -c 'select(.id? == 1)')
[ "$(jq -r '.ok.revision // empty' <<<"$saved")" ] || fail "fixture: save: $saved"

# An unknown token is refused before any dialog is shown.
out=$(run '{"id":1,"cmd":"save_export","args":{"token":"gone","suggestedName":"x"}}')
expect_eq "expired token" "$(answer "$out" 1 | jq -c .err)" '{"code":"invalid","message":"this export has expired, render it again"}'
grep -q '"dialog"' <<<"$out" && fail "expired token: a dialog was shown"

start_session
md=$(token_of "$(call render_page_text "{\"pageId\":\"$p\",\"format\":\"md\"}")")
answer_dialog() { call harness_answer_dialog "$1" >/dev/null; }

answer_dialog '{"paths":[]}'
expect_eq "cancel" "$(call save_export "{\"token\":\"$md\",\"suggestedName\":\"Notes\"}" | jq -c .ok)" null
expect_eq "cancel writes nothing" "$(ls -A "$QV_T/out")" ""
answer_dialog '{"paths":["sftp://h/x"]}'
expect_eq "remote entry" "$(call save_export "{\"token\":\"$md\",\"suggestedName\":\"Notes\"}" | jq -c .err)" \
  '{"code":"invalid","message":"unusable file path: not a local path: sftp://h/x"}'

answer_dialog "{\"paths\":[\"$QV_T/out/notes\"]}"
expect_eq "typed name gets the extension" "$(call save_export "{\"token\":\"$md\",\"suggestedName\":\"Notes\"}" | jq -r .ok)" "$QV_T/out/notes.md"
fetch "$md" "$QV_T/expected.md"
cmp -s "$QV_T/expected.md" "$QV_T/out/notes.md" || fail "saved export differs from the cached one"
for pair in "images/p.png blobs/p.png" "audio/a.wav x/a.wav" "audio/a-2.wav y/a.wav"; do
  set -- $pair
  expect_eq "attachment $1" "$(sha256sum <"$QV_T/out/$1")" "$(sha256sum <"$V1/$2")"
done

# A second save: the unchanged picture stays as it is, a changed recording
# is replaced.
before=$(stat -c '%i %Y.%y' "$QV_T/out/images/p.png")
printf 'RIFFz' >"$QV_T/out/audio/a.wav"
answer_dialog "{\"paths\":[\"$QV_T/out/notes.txt\"]}"
expect_eq "typed extension stays" "$(call save_export "{\"token\":\"$md\",\"suggestedName\":\"Notes\"}" | jq -r .ok)" "$QV_T/out/notes.txt"
expect_eq "unchanged attachment untouched" "$(stat -c '%i %Y.%y' "$QV_T/out/images/p.png")" "$before"
expect_eq "changed attachment replaced" "$(cat "$QV_T/out/audio/a.wav")" "RIFFx"

mkdir "$QV_T/out/dir.md"
answer_dialog "{\"paths\":[\"$QV_T/out/dir.md\"]}"
expect_eq "folder at the export path" "$(call save_export "{\"token\":\"$md\",\"suggestedName\":\"Notes\"}" | jq -r .err.code)" io

# The PDF and Word commands: argument refusals first, then the writers'
# errors unchanged, with nothing cached.
expect_eq "docx pageId 42" "$(call render_export_docx "{\"pageId\":42,\"scene\":$(scene .)}" | jq -r .err)" \
  'invalid args `pageId` for command `render_export_docx`: invalid type: integer `42`, expected a string'
tokens=()
for i in 1 2 3 4 5 6; do
  tokens+=("$(token_of "$(call stage_export_text "{\"content\":\"$i\",\"extension\":\"txt\"}")")")
done
paper='{"size":"a4","orientation":"portrait","marginMm":10,"sheetGap":null}'
for cmd in render_export_pdf render_export_docx render_annotated_pdf; do
  case $cmd in
    render_export_pdf) args="{\"scene\":$(scene '.width = 0'),\"paper\":$paper}" want='the page has no width to export' ;;
    # Ink beyond any area the page can hold.
    render_export_docx) args="{\"pageId\":\"$p\",\"scene\":$(scene '.items = [{kind: "path", points: [-3e38, 0, 3e38, 10], fill: [0,0,0,1], opacity: 1, blend: "normal", smooth: false, ink: true}]')}" want='the page has no area to export' ;;
    # The page's own file is no PDF: the reader's cause follows the text.
    render_annotated_pdf) args="{\"pageId\":\"$p\",\"pages\":[]}" want='the PDF cannot be read: ' ;;
  esac
  expect_eq "$cmd: writer's error" "$(call $cmd "$args" | jq -c --arg w "$want" '.err | [.code, (.message | startswith($w))]')" \
    '["invalid",true]'
done
fetch "${tokens[0]}" "$QV_T/oldest"
expect_eq "failed writers cache nothing" "$(cat "$QV_T/oldest")" 1
end_session
finish
