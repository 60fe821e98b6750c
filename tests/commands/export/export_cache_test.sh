#!/usr/bin/env bash
# The export cache through stage_export_text and read_export: the result
# record, the bytes read back, the six newest entries, and the extensions
# that are refused.
source "$QV_SOURCE_DIR/tests/commands/export/export_lib.sh"

start_session
staged=$(call stage_export_text '{"content":"<p>é</p>","extension":"html"}')
expect_eq "result keys in order" "$(jq -c '.ok | keys_unsorted' <<<"$staged")" \
  '["token","extension","byteLength","pageCount","warnings","attachmentCount"]'
expect_eq "result values" "$(jq -c '.ok | [.extension, .byteLength, .pageCount, .warnings, .attachmentCount]' <<<"$staged")" \
  '["html",9,null,[],0]'
first=$(token_of "$staged")
[[ "$first" =~ ^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$ ]] || fail "token form: $first"
fetch "$first" "$QV_T/one"
fetch "$first" "$QV_T/two"
expect_eq "bytes read back" "$(cat "$QV_T/one")" "<p>é</p>"
cmp -s "$QV_T/one" "$QV_T/two" || fail "a second read gives other bytes"
expect_eq "empty content" "$(call stage_export_text '{"content":"","extension":"12345678"}' | jq -c '.ok | [.extension, .byteLength]')" \
  '["12345678",0]'

# Six newer entries push the first out; the other six stay.
tokens=()
for i in 1 2 3 4 5 6; do
  tokens+=("$(token_of "$(call stage_export_text "{\"content\":\"$i\",\"extension\":\"txt\"}")")")
done
expired='{"code":"invalid","message":"this export has expired, render it again"}'
expect_eq "first token expired" "$(call read_export "{\"token\":\"$first\"}" | jq -c .err)" "$expired"
for i in 0 1 2 3 4 5; do
  fetch "${tokens[$i]}" "$QV_T/n"
  expect_eq "token $((i + 1)) still there" "$(cat "$QV_T/n")" "$((i + 1))"
done
expect_eq "token in upper case" "$(call read_export "{\"token\":\"${tokens[5]^^}\"}" | jq -c .err)" "$expired"
expect_eq "unknown token" "$(call read_export '{"token":""}' | jq -c .err)" "$expired"

# Extensions: 1 to 8 lower-case ASCII letters and digits.
while IFS=$'\t' read -r ext quoted; do
  expect_eq "extension $ext" "$(call stage_export_text "{\"content\":\"x\",\"extension\":$ext}" | jq -r .err.message)" \
    "unsupported export extension: $quoted"
done <<'CASES'
"HTML"	"HTML"
"a.b"	"a.b"
""	""
"123456789"	"123456789"
"a\"b"	"a\"b"
"a b"	"a b"
"é"	"é"
"a\\b\t"	"a\\b\t"
"\u0001"	"\u{1}"
CASES
# Nothing of the refused ones was stored: the six tokens are all still there.
fetch "${tokens[0]}" "$QV_T/n"
expect_eq "refusals store nothing" "$(cat "$QV_T/n")" "1"
expect_eq "missing content" "$(call stage_export_text '{"extension":"md"}' | jq -r .err)" \
  'invalid args `content` for command `stage_export_text`: command stage_export_text missing required key content'
expect_eq "token not a string" "$(call read_export '{"token":7}' | jq -r .err)" \
  'invalid args `token` for command `read_export`: invalid type: integer `7`, expected a string'
end_session

# The same refusals in French.
start_session LANG=fr_FR.UTF-8
expect_eq "French extension" "$(call stage_export_text '{"content":"x","extension":"HTML"}' | jq -r .err.message)" \
  'extension d’export non prise en charge : "HTML"'
expect_eq "French expiry" "$(call read_export '{"token":"x"}' | jq -r .err.message)" \
  'cet export a expiré, relancez son rendu'
end_session
finish
