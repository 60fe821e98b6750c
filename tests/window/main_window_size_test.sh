#!/usr/bin/env bash
# The real program opens "main" at its saved size under X11, and under a
# headless Wayland compositor it opens at all.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
program="$QV_BUILD_DIR/quorvane"
db="$APP_FOLDER/quorvane.db"
export XDG_DATA_DIRS="$XDG_DATA_HOME:/usr/local/share:/usr/share"

set_setting() {
  sqlite3 "$db" "DELETE FROM settings WHERE workspace_id IS NULL AND key='$1';
                 INSERT INTO settings VALUES (lower(hex(randomblob(16))), NULL, '$1', '$2', 0);"
}

# geometry_of_main: starts the program on a private display and prints the
# inner size of the window named Quorvane as WIDTHxHEIGHT.
geometry_of_main() {
  xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- bash -c '
    "$1" >"$2/program.out" 2>&1 &
    pid=$!
    id=""
    for _ in $(seq 150); do
      id=$(xdotool search --onlyvisible --name "^Quorvane$" 2>/dev/null | head -n 1)
      [ -n "$id" ] && break
      sleep 0.1
    done
    if [ -n "$id" ]; then
      sleep 0.5
      xwininfo -id "$id" | awk "/Width:/ {w=\$2} /Height:/ {h=\$2} END {print w \"x\" h}"
    else
      echo none
    fi
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  ' _ "$program" "$QV_T" 2>/dev/null | tail -n 1
}

# A first start makes the database that the settings go into.
qvh </dev/null >/dev/null 2>&1
expect_eq "first start" "$?" 0

expect_eq "no saved size" "$(geometry_of_main)" "1280x820"

set_setting window.size 1200x700
expect_eq "saved size, float absent, no tiling compositor" "$(geometry_of_main)" "1200x700"

set_setting window.size 900x600
set_setting window.floatOnTilingCompositor false
expect_eq "saved size, float off" "$(geometry_of_main)" "900x600"

set_setting window.floatOnTilingCompositor true
set_setting window.size 1000x640
expect_eq "saved size, float on, no tiling compositor" "$(geometry_of_main)" "1000x640"
finish
