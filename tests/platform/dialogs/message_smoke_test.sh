#!/usr/bin/env bash
# Real message dialogs of each kind, shown without blocking and answered with
# the keyboard: Return takes the focused first button, Escape closes.
if [ -z "${QV_INNER:-}" ]; then
  QV_INNER=1 exec "$QV_SOURCE_DIR/tests/harness/on-own-display" 1024x768x24 bash "$0" 2>&1
fi
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
export XDG_DATA_DIRS=/usr/local/share:/usr/share
unset QUORVANE_TEST_DIALOGS

run_one() {  # kind, key, expected answer
  "$QV_BUILD_DIR/qv-message-smoke" "$1" >"$QV_T/out" 2>"$QV_T/err" &
  local pid=$! win
  win=$(xdotool search --sync --all --onlyvisible --pid "$pid" --name "Message smoke" | head -n 1)
  xdotool windowfocus --sync "$win"
  # The tool reports once GTK has the focus: the key sent next reaches it.
  # A real key press (XTEST): GTK sometimes drops a synthetic one sent to
  # a window whose id the last run's dialog had.
  await_text "$QV_T/err" "focus "
  xdotool key "$2"
  wait_until "the $1 dialog to answer $2" gone "$pid" || kill "$pid" 2>/dev/null
  wait "$pid"
  expect_eq "$1 dialog with $2" "$(cat "$QV_T/out")" "$3"
}

run_one warning Return 0
run_one warning Escape none
run_one error Escape none
run_one info Return none
finish
