#!/usr/bin/env bash
# Every command of the table has its handler and reaches the router: with {}
# each answers for itself; none is "not found".
source "$QV_SOURCE_DIR/tests/harness/lib.sh"

table="$QV_SOURCE_DIR/tests/router/commands.tsv"
expect_eq "table size" "$("$QV_HARNESS" --command-table | jq length)" 184
expect_eq "without a handler" "$("$QV_HARNESS" --command-table | jq -r '[.[] | select(.built | not) | .name] | join(" ")')" ""
expect_eq "table matches the list" \
  "$("$QV_HARNESS" --command-table | jq -r '.[] | "\(.name)\t\(.mode)\t\([.keys[] | select(endswith("?") | not)][0] // "-")"')" \
  "$(grep -v '^#' "$table")"

# A registered close handler would have the final close wait for its answer;
# install_update closes the application for its restart.
lines=$(grep -v '^#' "$table" | awk -F'\t' '$1 != "register_close_handler" && $1 != "install_update" {printf "{\"id\":%d,\"cmd\":\"%s\",\"args\":{}}\n", NR, $1}')
out=$(qvh <<<"$lines")
expect_eq "exit" "$?" 0
n=0
while IFS=$'\t' read -r name mode key; do
  n=$((n + 1))
  [ "$name" = register_close_handler ] || [ "$name" = install_update ] && continue
  got=$(answer "$out" "$n")
  # What each answers is checked by its own tests.
  [ -n "$got" ] || fail "$name: no answer"
  [ "$(jq -r '.err' <<<"$got")" != "Command $name not found" ] || fail "$name: not found"
done < <(grep -v '^#' "$table")
finish
