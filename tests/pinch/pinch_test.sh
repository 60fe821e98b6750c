#!/usr/bin/env bash
# The touchpad pinch reaches the page as quorvane-pinch events, with the
# scale from the gesture's own signal, and the web view does not zoom.
if [ -z "${QV_INNER:-}" ]; then
  QV_INNER=1 exec "$QV_SOURCE_DIR/tests/harness/on-own-display" 800x600x24 dbus-run-session -- bash "$0" 2>&1
fi
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
export NO_AT_BRIDGE=1
out=$(timeout 60 "$QV_BUILD_DIR/qv-pinch" 2>"$QV_T/err" | tail -n 1)
expect_eq "pinch" "$(jq -c 'fromjson' <<<"$out" 2>/dev/null)" \
  '{"pinches":[{"phase":"begin","scale":1,"x":0,"y":0},{"phase":"update","scale":1.5,"x":0,"y":0},{"phase":"end","scale":1,"x":0,"y":0}],"scale":1}'
[ -n "$out" ] || fail "no output: $(tail -5 "$QV_T/err")"
finish
