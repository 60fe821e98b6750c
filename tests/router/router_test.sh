#!/usr/bin/env bash
# The router through the harness: answers, refusals and their exact texts.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"

p='invalid args `setting` for command `resolve_language`: '
deep=$(printf '%0.s[' $(seq 200))'"x"'$(printf '%0.s]' $(seq 200))

out=$(qvh <<EOF
{"id":1,"cmd":"resolve_language","args":{"setting":"fr"}}
{"id":2,"cmd":"resolve_language"}
{"id":3,"cmd":"resolve_language","args":{"setting":null}}
{"id":4,"cmd":"resolve_language","args":{"setting":5}}
{"id":5,"cmd":"resolve_language","body_b64":"AAEC","headers":{"x-page-id":"p"}}
{"id":6,"cmd":"resolve_language","args":{"setting":"en","setting":"fr","x":1}}
{"id":7,"cmd":"resolve_language","args":{"setting":$deep}}
{"id":8,"cmd":"Resolve_language","args":{"setting":"fr"}}
{"id":9,"cmd":"resolve_language ","args":{"setting":"fr"}}
{"id":14,"cmd":"list_task_document_links","args":{}}
{"id":15,"cmd":"resolve_language","args":{"setting":"system","other":[1,2]}}
{"id":17,"cmd":"resolve_language","args":{"setting":"en","setting":"fr"},"window":"page-x"}
EOF
)
status=$?
expect_eq "exit status" "$status" 0
expect_eq "fr" "$(answer "$out" 1)" '{"id":1,"ok":"fr"}'
expect_eq "no args" "$(answer "$out" 2 | jq -r .err)" "${p}command resolve_language missing required key setting"
expect_eq "null" "$(answer "$out" 3 | jq -r .err)" "${p}invalid type: null, expected a string"
expect_eq "integer" "$(answer "$out" 4 | jq -r .err)" "${p}invalid type: integer \`5\`, expected a string"
expect_eq "bytes payload" "$(answer "$out" 5 | jq -r .err)" \
  "${p}command resolve_language expected a value for key setting but the IPC call used a bytes payload"
expect_eq "duplicate" "$(answer "$out" 6 | jq -r .err)" "${p}duplicate field \`setting\`"
expect_eq "deep" "$(answer "$out" 7 | jq -r .err)" "${p}recursion limit exceeded"
expect_eq "case" "$(answer "$out" 8 | jq -r .err)" "Command Resolve_language not found"
expect_eq "trailing space" "$(answer "$out" 9 | jq -r .err)" "Command resolve_language  not found"
expect_eq "optional keys only" "$(answer "$out" 14)" '{"id":14,"ok":[]}'
expect_eq "unknown member ignored" "$(answer "$out" 15)" '{"id":15,"ok":"en"}'
expect_eq "other window" "$(answer "$out" 17 | jq -r .err)" "${p}duplicate field \`setting\`"

# The environment decides "system"; LANGUAGE comes first.
out=$(qvh LANG=fr_FR.UTF-8 <<<'{"id":1,"cmd":"resolve_language","args":{"setting":"system"}}')
expect_eq "system fr" "$out" '{"id":1,"ok":"fr"}'
out=$(qvh LANG=fr_FR.UTF-8 LANGUAGE=en:fr <<<'{"id":1,"cmd":"resolve_language","args":{"setting":"system"}}')
expect_eq "LANGUAGE first" "$out" '{"id":1,"ok":"en"}'

# A line without "cmd" ends the harness with status 2.
qvh <<<'{"id":1}' >/dev/null 2>&1
expect_eq "no cmd" "$?" 2

# 50 asynchronous calls: 50 answers, each id once.
lines=$(for i in $(seq 1 50); do echo "{\"id\":$i,\"cmd\":\"get_page\",\"args\":{\"pageId\":\"p$i\"}}"; done)
out=$(qvh <<<"$lines")
expect_eq "50 calls exit" "$?" 0
expect_eq "50 answers" "$(jq -s 'map(.id) | sort | unique | length' <<<"$out")" 50
expect_eq "50 lines" "$(wc -l <<<"$out" | tr -d ' ')" 50

finish
