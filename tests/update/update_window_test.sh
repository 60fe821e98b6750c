#!/usr/bin/env bash
# The launch procedure behind the update window: the page-load push, the
# download's progress, "installing", then the staged version started; and a
# window closed at "checking" when there is nothing newer.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
source "$QV_SOURCE_DIR/tests/update/update_lib.sh"

# pushed STATE-SCRIPTS: the JSON states of the push scripts, one a line.
states() {
  jq -r '.ok[]' <<<"$1" | sed -e 's/^window.__quorvaneUpdateProgress=//' -e 's/;window.dispatchEvent.*$//'
}

for length in with without; do
  rm -rf "$STAGED" "$QV_T/marker"
  head -c 200000 /dev/zero | tr '\0' 'x' >"$QV_T/pad"
  make_package "bin" 9.9.9
  # A bigger script, so that the stream carries real chunks.
  { cat "$UPD_ROOT/bin"; printf '# '; cat "$QV_T/pad"; printf '\n'; } >"$UPD_ROOT/bin.tmp" && mv "$UPD_ROOT/bin.tmp" "$UPD_ROOT/bin"
  chmod 755 "$UPD_ROOT/bin"
  sign_package bin
  if [ $length = with ]; then echo slow >"$UPD_ROOT/bin.mode"; else echo slow-nolen >"$UPD_ROOT/bin.mode"; fi
  manifest 9.9.9 "$(entry linux-x86_64-binary bin)"
  size=$(stat -c %s "$UPD_ROOT/bin")
  set_setting updates.endpoint "$UPD_URL/update.json"
  started_ns=$(date +%s%N)
  session_start
  send '{"id":1,"cmd":"register_close_handler"}'
  await '.event? == "quorvane://prepare-close"'
  request=$(jq -r .payload.requestId <<<"$QV_LINE")
  send '{"id":2,"cmd":"harness_window_scripts","args":{"window":"update"}}'
  scripts=$QV_LINE
  send "{\"id\":3,\"cmd\":\"acknowledge_close\",\"args\":{\"requestId\":$request}}" -
  wait_until "the staged version to start" test -s "$QV_T/marker"
  elapsed_ms=$((($(date +%s%N) - started_ns) / 1000000))
  session_end
  expect_eq "$length: exit status" "$STATUS" 0
  grep -q '^QUORVANE_RELAUNCH_WAIT=' "$QV_T/marker" || fail "$length: no wait variable"
  all=$(states "$scripts")
  expect_eq "$length: page-load push first" "$(head -n1 <<<"$all")" \
    '{"phase":"checking","version":null,"downloadedBytes":0,"totalBytes":null}'
  total=null
  [ $length = with ] && total=$size
  expect_eq "$length: download starts" "$(sed -n 2p <<<"$all")" \
    '{"phase":"downloading","version":"9.9.9","downloadedBytes":0,"totalBytes":null}'
  chunks=$(jq -c "select(.phase == \"downloading\" and .downloadedBytes > 0 and .downloadedBytes < $size)" <<<"$all")
  n=$(grep -c . <<<"$chunks")
  # The server spreads the body over a second; pushes come at most every
  # 100 ms, however long a loaded machine makes the download.
  ((n >= 5 && n <= elapsed_ms / 100 + 1)) || fail "$length: $n chunk pushes in $elapsed_ms ms"
  expect_eq "$length: totals" "$(jq -c .totalBytes <<<"$chunks" | sort -u)" "$total"
  sorted=$(jq .downloadedBytes <<<"$chunks" | sort -n | tr '\n' ' ')
  expect_eq "$length: growing" "$(jq .downloadedBytes <<<"$chunks" | tr '\n' ' ')" "$sorted"
  (($(grep -c "\"downloadedBytes\":$size,\"totalBytes\":$total}" <<<"$all") >= 2)) || fail "$length: no finished push"
  expect_eq "$length: installing last" "$(tail -n1 <<<"$all" | jq -r .phase)" installing
done

# Nothing newer: the window closes at "checking".
manifest 0.1.0 "$(entry linux-x86_64-binary bin)"
session_start
await_text "$QV_ERR" "qv-harness: main window shown"
send '{"id":1,"cmd":"harness_window_scripts","args":{"window":"update"}}'
scripts=$QV_LINE
session_end
expect_eq "no update: only checking" "$(states "$scripts" | jq -r .phase | sort -u)" checking
has_text "$QV_ERR" "update check failed" && fail "no update logged a failure"
finish
