#!/usr/bin/env bash
# The real program's start outcomes: a newer database at a hidden launch ends
# with no window ever mapped, and a fatal step ends with status 101.
if [ -z "${QV_INNER:-}" ]; then
  QV_INNER=1 exec "$QV_SOURCE_DIR/tests/harness/on-own-display" 1280x1024x24 bash "$0" 2>&1
fi
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
program="$QV_BUILD_DIR/quorvane"
db="$APP_FOLDER/quorvane.db"
export XDG_DATA_DIRS="$XDG_DATA_HOME:/usr/local/share:/usr/share"

# run_watching ARGS...: runs the program on its own bus until it ends; leaves
# "STATUS SEEN" in $RESULT, SEEN telling whether a window named Quorvane was
# visible at any of the looks taken meanwhile.
SEEN=no
looked_until_end() {
  xdotool search --onlyvisible --name "^Quorvane$" >/dev/null 2>&1 && SEEN=yes
  gone "$1"
}
run_watching() {
  dbus-run-session -- "$program" "$@" >"$QV_T/program.out" 2>"$QV_T/program.err" &
  local session=$!
  SEEN=no
  if wait_until "the program to end" looked_until_end "$session"; then
    wait "$session"
    RESULT="$? $SEEN"
  else
    kill "$session"
    RESULT="still running $SEEN"
  fi
}

mkdir -p "$APP_FOLDER"
sqlite3 "$db" 'CREATE TABLE t (x); PRAGMA user_version = 40;'
cp "$db" "$QV_T/before.db"
run_watching --hidden
expect_eq "newer, hidden" "$RESULT" "0 no"
cmp -s "$db" "$QV_T/before.db" || fail "newer, hidden: the database changed"
[ -e "$APP_FOLDER/quorvane.lock" ] && fail "newer, hidden: a lock"
grep -qF "has schema v40, newer than v32: not opened" "$APP_FOLDER/logs/quorvane.log" || fail "newer, hidden: not logged"

rm -rf "$APP_FOLDER"
mkdir -p "$APP_FOLDER"
touch "$APP_FOLDER/vaults"
run_watching --hidden
expect_eq "vaults is a file" "${RESULT%% *}" 101
grep -q "ERROR panic: " "$QV_T/program.err" || fail "vaults is a file: no error on stderr"
finish
