#!/usr/bin/env bash
# The real program opens "main" at its saved size under X11.
if [ -z "${QV_INNER:-}" ]; then
  QV_INNER=1 exec "$QV_SOURCE_DIR/tests/harness/on-own-display" 1920x1080x24 bash "$0" 2>&1
fi
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
program="$QV_BUILD_DIR/quorvane"
db="$APP_FOLDER/quorvane.db"
export XDG_DATA_DIRS="$XDG_DATA_HOME:/usr/local/share:/usr/share"

set_setting() {
  sqlite3 "$db" "DELETE FROM settings WHERE workspace_id IS NULL AND key='$1';
                 INSERT INTO settings VALUES (lower(hex(randomblob(16))), NULL, '$1', '$2', 0);"
}

# Starts the program on its own bus; $QV_T/program.pid names it.
start_program() {
  rm -f "$QV_T/program.pid"
  dbus-run-session -- bash -c 'echo $$ >"$1/program.pid"; exec "$2"' _ "$QV_T" "$program" >"$QV_T/program.out" 2>&1 &
  SESSION=$!
  wait_until "the program to start" test -s "$QV_T/program.pid"
}
stop_program() {
  kill "$(cat "$QV_T/program.pid")" 2>/dev/null
  wait_until "the program to end" gone "$SESSION"
  wait "$SESSION" 2>/dev/null
}
main_shown() { MAIN=$(xdotool search --onlyvisible --name "^Quorvane$" 2>/dev/null | head -n 1); [ -n "$MAIN" ]; }
main_is() {
  GEOMETRY=$(xwininfo -id "$MAIN" 2>/dev/null | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
  [ "$GEOMETRY" = "$1" ]
}

# Leaves in $GEOMETRY the inner size of main as WIDTHxHEIGHT once it is
# $1, or what it was at the deadline ("none" without a window).
geometry_of_main() {
  GEOMETRY=none
  start_program
  if ! wait_until "the main window" main_shown; then
    # What the program said, and what windows X had, tell a hang from a crash.
    tail -n 40 "$QV_T/program.out" >&2
    xdotool search --name . getwindowname %@ 2>/dev/null | sort | uniq -c >&2
    xdpyinfo >/dev/null 2>&1 || echo "display $DISPLAY does not answer" >&2
  else
    wait_until "main at $1" main_is "$1"
  fi
  stop_program
}

# A first start makes the database that the settings go into.
qvh </dev/null >/dev/null 2>&1
expect_eq "first start" "$?" 0

geometry_of_main 1280x820
expect_eq "no saved size" "$GEOMETRY" "1280x820"

set_setting window.size 1200x700
geometry_of_main 1200x700
expect_eq "saved size, float absent, no tiling compositor" "$GEOMETRY" "1200x700"

set_setting window.size 900x600
set_setting window.floatOnTilingCompositor false
geometry_of_main 900x600
expect_eq "saved size, float off" "$GEOMETRY" "900x600"

set_setting window.floatOnTilingCompositor true
set_setting window.size 1000x640
geometry_of_main 1000x640
expect_eq "saved size, float on, no tiling compositor" "$GEOMETRY" "1000x640"
finish
