#!/usr/bin/env bash
# Every command of the table reaches the router: with {} each names its first
# required key or answers the unavailable error; none is "not found".
source "$QV_SOURCE_DIR/tests/harness/lib.sh"

table="$QV_SOURCE_DIR/tests/router/commands.tsv"
# Commands with a handler answer for themselves; their own tests cover them.
built=$("$QV_HARNESS" --command-table | jq -r '[.[] | select(.built) | .name] | join(" ")')
expect_eq "table size" "$("$QV_HARNESS" --command-table | jq length)" 184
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
  got=$(answer "$out" "$n")
  case " $built " in *" $name "*) continue ;; esac
  if [ "$key" = "-" ]; then
    want=$(jq -cn --arg c "$name" --argjson id "$n" \
      '{id:$id,err:{code:"invalid",message:("“" + $c + "” is not available in this version yet")}}')
  else
    want=$(jq -cn --arg c "$name" --arg k "$key" --argjson id "$n" \
      '{id:$id,err:("invalid args `" + $k + "` for command `" + $c + "`: command " + $c + " missing required key " + $k)}')
  fi
  expect_eq "$name" "$got" "$want"
done < <(grep -v '^#' "$table")
finish
