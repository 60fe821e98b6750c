#!/usr/bin/env bash
# The real program's start outcomes: a newer database at a hidden launch ends
# with no window ever mapped, and a fatal step ends with status 101.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
program="$QV_BUILD_DIR/quorvane"
db="$APP_FOLDER/quorvane.db"
export XDG_DATA_DIRS="$XDG_DATA_HOME:/usr/local/share:/usr/share"

# run_watching ARGS...: runs the program on a private display; prints its exit
# status and whether a window named Quorvane was ever visible meanwhile.
run_watching() {
  xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- bash -c '
    program=$1; out=$2; shift 2
    "$program" "$@" >"$out/program.out" 2>"$out/program.err" &
    pid=$!
    seen=no
    for _ in $(seq 300); do
      kill -0 "$pid" 2>/dev/null || break
      xdotool search --onlyvisible --name "^Quorvane$" >/dev/null 2>&1 && seen=yes
      sleep 0.05
    done
    if kill -0 "$pid" 2>/dev/null; then kill "$pid"; echo "still running $seen"; exit; fi
    wait "$pid"
    echo "$? $seen"
  ' _ "$program" "$QV_T" "$@" 2>/dev/null | tail -n 1
}

mkdir -p "$APP_FOLDER"
sqlite3 "$db" 'CREATE TABLE t (x); PRAGMA user_version = 40;'
cp "$db" "$QV_T/before.db"
expect_eq "newer, hidden" "$(run_watching --hidden)" "0 no"
cmp -s "$db" "$QV_T/before.db" || fail "newer, hidden: the database changed"
[ -e "$APP_FOLDER/quorvane.lock" ] && fail "newer, hidden: a lock"
grep -qF "has schema v40, newer than v32: not opened" "$APP_FOLDER/logs/quorvane.log" || fail "newer, hidden: not logged"

rm -rf "$APP_FOLDER"
mkdir -p "$APP_FOLDER"
touch "$APP_FOLDER/vaults"
result=$(run_watching --hidden)
expect_eq "vaults is a file" "${result%% *}" 101
grep -q "ERROR panic: " "$QV_T/program.err" || fail "vaults is a file: no error on stderr"
finish
