#!/usr/bin/env bash
# The address reader against the browsers' own: every address of cases.jsonl
# (a JSON string a line) is read by qv-url-parse and by Node's URL class.
# Where Node reads it as an http(s) address, both write the same text; where
# Node refuses it or reads another scheme, ours refuses it, with a reason that
# repeats no part of the address.
set -uo pipefail
: "${QV_BUILD_DIR:?}" "${QV_SOURCE_DIR:?}"
cases="$QV_SOURCE_DIR/tests/platform/url/cases.jsonl"
node_out=$(node -e '
const lines = require("fs").readFileSync(process.argv[1], "utf8").split("\n").filter((l) => l.length);
for (const line of lines) {
  let href;
  try { href = new URL(JSON.parse(line)).href; } catch (e) { href = "failure"; }
  process.stdout.write(href + "\n");
}' "$cases") || { echo "FAIL: node did not run" >&2; exit 1; }
ours=$("$QV_BUILD_DIR/qv-url-parse" <"$cases") || { echo "FAIL: qv-url-parse did not run" >&2; exit 1; }

failed=0
mapfile -t inputs <"$cases"
mapfile -t theirs <<<"$node_out"
mapfile -t mine <<<"$ours"
if [ "${#theirs[@]}" -ne "${#inputs[@]}" ] || [ "${#mine[@]}" -ne "${#inputs[@]}" ]; then
  echo "FAIL: ${#inputs[@]} cases, ${#theirs[@]} answers from node, ${#mine[@]} from ours" >&2
  exit 1
fi
for i in "${!inputs[@]}"; do
  input=${inputs[$i]} want=${theirs[$i]} got=${mine[$i]}
  if [ "$want" = failure ] || [[ $want != http://* && $want != https://* ]]; then
    if [[ $got != "failure: "* ]]; then
      echo "FAIL: $input: node gives $want, ours gives $got" >&2
      failed=1
      continue
    fi
    # The reason may not quote the address: no host-sized piece of it.
    raw=$(jq -r . <<<"$input")
    rest=${raw#*//}
    for piece in "$raw" "$rest" "${rest%%/*}"; do
      if [ ${#piece} -ge 2 ] && [[ ${got#failure: } == *"$piece"* ]]; then
        echo "FAIL: $input: the reason \"$got\" quotes the address" >&2
        failed=1
      fi
    done
  elif [ "$got" != "$want" ]; then
    echo "FAIL: $input: node gives $want, ours gives $got" >&2
    failed=1
  fi
done
[ "$failed" -eq 0 ] && echo "ok: ${#inputs[@]} addresses agree"
exit "$failed"
