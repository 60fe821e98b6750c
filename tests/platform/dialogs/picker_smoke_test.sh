#!/usr/bin/env bash
# A real open and save picker (the folder picker shares the code path), shown from a worker thread, answered by typing
# a path into it.
if [ -z "${QV_INNER:-}" ]; then
  QV_INNER=1 exec "$QV_SOURCE_DIR/tests/harness/on-own-display" 1280x900x24 bash "$0" 2>&1
fi
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
export XDG_DATA_DIRS=/usr/local/share:/usr/share GTK_USE_PORTAL=0
touch "$QV_T/chosen.pdf"

# The first Return may only take the entry's completion, or come before the
# picker has read the typed folder: Return again until the picker answers.
# The pause lets one Return be handled before the next.
return_until_answered() {
  gone "$1" && return 0
  xdotool key Return
  sleep 0.5  # a polling step; the loop ends on the answer
  gone "$1"
}

run_one() {  # kind, path to type, expected output
  "$QV_BUILD_DIR/qv-picker-smoke" "$1" >"$QV_T/out" 2>"$QV_T/err" &
  local pid=$! win
  win=$(xdotool search --sync --all --onlyvisible --pid "$pid" --name "Picker smoke" | head -n 1)
  xdotool windowfocus --sync "$win"
  # The tool reports where GTK put the focus: keys sent later reach it.
  await_text "$QV_T/err" "focus GtkFileChooserDialog"
  xdotool key ctrl+l  # a real key press, as in the message test
  await_text "$QV_T/err" "focus GtkFileChooserEntry"
  xdotool type --delay 20 "$2"
  wait_until "the $1 picker to answer" return_until_answered "$pid"
  wait "$pid"
  expect_eq "$1 picker" "$(cat "$QV_T/out")" "$3"
  [ "$(cat "$QV_T/out")" = "$3" ] || grep -v -e a11y -e atspi "$QV_T/err" | tail -5 >&2
}

run_one open "$QV_T/chosen.pdf" "$QV_T/chosen.pdf"
run_one save "$QV_T/new.pdf" "$QV_T/new.pdf"
finish
