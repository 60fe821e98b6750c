#!/usr/bin/env bash
# A real open and save picker (the folder picker shares the code path), shown from a worker thread, answered by typing
# a path into it.
set -euo pipefail
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
touch "$tmp/chosen.pdf"
export HOME="$tmp" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data" XDG_DATA_DIRS=/usr/local/share:/usr/share
export QV_TMP="$tmp" GTK_USE_PORTAL=0

run_one() {  # kind, path to type, expected output
  xvfb-run -a -s "-screen 0 1280x900x24" bash -c '
    "$QV_BUILD_DIR/qv-picker-smoke" "$1" >"$QV_TMP/out" 2>"$QV_TMP/err" &
    pid=$!
    win=$(xdotool search --sync --name "Picker smoke" | head -n 1)
    sleep 1
    xdotool windowfocus --sync "$win"
    xdotool key --window "$win" ctrl+l
    sleep 0.3
    xdotool type --delay 20 "$2"
    sleep 0.3
    xdotool key Return
    sleep 1
    kill -0 "$pid" 2>/dev/null && xdotool key Return
    wait "$pid"' _ "$1" "$2"
  got=$(cat "$tmp/out")
  if [ "$got" != "$3" ]; then
    echo "$1 picker answered '$got', expected '$3'"; cat "$tmp/err"; exit 1
  fi
}

run_one open "$tmp/chosen.pdf" "$tmp/chosen.pdf"
run_one save "$tmp/new.pdf" "$tmp/new.pdf"
echo ok
