#!/usr/bin/env bash
# Real message dialogs of each kind, shown without blocking and answered with
# the keyboard: Return takes the focused first button, Escape closes.
set -euo pipefail
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data" XDG_DATA_DIRS=/usr/local/share:/usr/share
export QV_TMP="$tmp"
unset QUORVANE_TEST_DIALOGS

run_one() {  # kind, key, expected answer
  xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    "$QV_BUILD_DIR/qv-message-smoke" "$1" >"$QV_TMP/out" 2>"$QV_TMP/err" &
    pid=$!
    win=$(xdotool search --sync --name "Message smoke" | head -n 1)
    sleep 0.5
    xdotool windowfocus --sync "$win"
    xdotool key --window "$win" "$2"
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill "$pid" 2>/dev/null || true
    wait "$pid" || true' _ "$1" "$2"
  got=$(cat "$tmp/out")
  if [ "$got" != "$3" ]; then
    echo "$1 dialog with $2 answered '$got', expected '$3'"; cat "$tmp/err"; exit 1
  fi
}

run_one warning Return 0
run_one warning Escape none
run_one error Escape none
run_one info Return none
echo ok
