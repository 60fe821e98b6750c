#!/usr/bin/env bash
# The setup sequence through the harness: a first start, the stopping and
# fatal outcomes, the damaged catalog, the symlinked data folder and the
# hidden launch.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
db="$APP_FOLDER/quorvane.db"
location="$APP_FOLDER/data-location.json"

# Runs the harness with arguments; extra environment from QVH_ENV.
qvh_args() { dbus-run-session -- env ${QVH_ENV:-} "$QV_HARNESS" "$@"; }
fresh() { rm -rf "$APP_FOLDER"; }
# The "not built yet" names in the order they appear in file $1.
not_built() { sed -n 's/.*backend: \([a-z_]*\): not built yet$/\1/p' "$1" | tr '\n' ' '; }
# The title of the first dialog line of output $1.
dialog_title() { grep -m1 '^{"dialog"' <<<"$1" | jq -r .dialog.title; }

after_log=""

# --- A first start, with the folder missing and with it pre-created 755.
for pre in none 755; do
  fresh
  if [ "$pre" = 755 ]; then mkdir -p "$APP_FOLDER" && chmod 755 "$APP_FOLDER"; fi
  out=$(qvh_args </dev/null 2>"$QV_T/err")
  expect_eq "first ($pre): exit" "$?" 0
  expect_eq "first ($pre): folder mode" "$(stat -c %a "$APP_FOLDER")" 700
  expect_eq "first ($pre): version" "$(sqlite3 "$db" 'PRAGMA user_version')" 32
  for v in work study personal; do [ -d "$APP_FOLDER/vaults/$v" ] || fail "first ($pre): no vaults/$v"; done
  expect_eq "first ($pre): lines in the log" "$(not_built "$APP_FOLDER/logs/quorvane.log")" "$after_log"
  expect_eq "first ($pre): lines on stderr" "$(not_built "$QV_T/err")" "$after_log"
  grep -q 'WARN  backend: no system tray, closing the window quits: no display' "$APP_FOLDER/logs/quorvane.log" ||
    fail "first ($pre): the no-tray line"
  expect_eq "first ($pre): no dialog" "$(grep -c '^{"dialog"' <<<"$out")" 0
done

# --- Stops: a newer database, hidden and visible, and an empty data folder.
newer_db() {
  fresh
  mkdir -p "$APP_FOLDER"
  sqlite3 "$db" 'CREATE TABLE t (x); PRAGMA user_version = 40;'
}
# unchanged NAME: the database and location file are as before, no lock.
snapshot() { for f in "$db" "$location"; do [ -e "$f" ] && cp "$f" "$QV_T/before.$(basename "$f")"; done; }
unchanged() {
  for f in "$db" "$location"; do
    [ -e "$QV_T/before.$(basename "$f")" ] || continue
    cmp -s "$f" "$QV_T/before.$(basename "$f")" || fail "$1: $(basename "$f") changed"
  done
  rm -f "$QV_T"/before.*
  [ -e "$APP_FOLDER/quorvane.lock" ] && fail "$1: a quorvane.lock"
  [ -e "$2/quorvane.lock" ] && fail "$1: a quorvane.lock in the data folder"
  return 0
}

newer_db
snapshot
out=$(qvh_args --hidden </dev/null 2>"$QV_T/err")
expect_eq "newer hidden: exit" "$?" 0
expect_eq "newer hidden: no dialog" "$(grep -c '^{"dialog"' <<<"$out")" 0
grep -qF "has schema v40, newer than v32: not opened" "$APP_FOLDER/logs/quorvane.log" || fail "newer hidden: logged"
unchanged "newer hidden" "$APP_FOLDER"

for lang in C.UTF-8 fr_FR.UTF-8; do
  newer_db
  snapshot
  out=$(QVH_ENV="LANG=$lang" qvh_args </dev/null 2>/dev/null)
  expect_eq "newer $lang: exit" "$?" 0
  case $lang in
    C.UTF-8) want="Update Quorvane to open your data" ;;
    *) want=$(sed -n 's/^dialog.newer_database.title = //p' "$QV_SOURCE_DIR/messages/fr.txt") ;;
  esac
  expect_eq "newer $lang: dialog" "$(dialog_title "$out")" "$want"
  unchanged "newer $lang" "$APP_FOLDER"
done

for lang in C.UTF-8 fr_FR.UTF-8; do
  fresh
  mkdir -p "$APP_FOLDER" "$QV_T/empty"
  printf '{"path":"%s"}' "$QV_T/empty" >"$location"
  snapshot
  out=$(QVH_ENV="LANG=$lang" qvh_args </dev/null 2>/dev/null)
  expect_eq "empty folder $lang: exit" "$?" 0
  case $lang in
    C.UTF-8) want="Data folder not available" ;;
    *) want=$(sed -n 's/^dialog.missing_folder.title = //p' "$QV_SOURCE_DIR/messages/fr.txt") ;;
  esac
  expect_eq "empty folder $lang: dialog" "$(dialog_title "$out")" "$want"
  expect_eq "empty folder $lang: nothing made there" "$(ls -A "$QV_T/empty")" ""
  unchanged "empty folder $lang" "$QV_T/empty"
done

# --- Fatal: vaults is a file; the location file is not JSON.
fresh
mkdir -p "$APP_FOLDER"
touch "$APP_FOLDER/vaults"
out=$(qvh_args </dev/null 2>"$QV_T/err")
expect_eq "vaults file: exit" "$?" 101
grep -q 'ERROR panic: .*Not a directory' "$QV_T/err" || fail "vaults file: no error on stderr"
grep -q 'ERROR panic: .*Not a directory' "$APP_FOLDER/logs/quorvane.log" || fail "vaults file: no error in the log"
[ -e "$db" ] && fail "vaults file: a database"

fresh
mkdir -p "$APP_FOLDER"
printf '{' >"$location"
snapshot
out=$(qvh_args </dev/null 2>"$QV_T/err")
expect_eq "bad location: exit" "$?" 101
grep -q 'ERROR panic: cannot read data-location.json: ' "$QV_T/err" || fail "bad location: not on stderr"
grep -q 'ERROR panic: cannot read data-location.json: ' "$APP_FOLDER/logs/quorvane.log" || fail "bad location: not in the log"
unchanged "bad location" "$APP_FOLDER"

# --- A damaged catalog: its dialog names the file, then the start ends.
fresh
mkdir -p "$APP_FOLDER/vaults/study"
catalog="$APP_FOLDER/vaults/study/task-documents.json"
printf '[{"table":"workspaces","columns":["id","name","kind","vault_path"],"rows":[["w1","Study","study"]]}]' >"$catalog"
out=$(qvh_args </dev/null 2>"$QV_T/err")
expect_eq "catalog: exit" "$?" 101
dialog=$(grep -m1 '^{"dialog"' <<<"$out")
expect_eq "catalog: dialog kind" "$(jq -r .dialog.kind <<<"$dialog")" error
grep -qF "task-documents.json" <<<"$(jq -r .dialog.text <<<"$dialog")" || fail "catalog: the dialog does not name the file"
expect_eq "catalog: nothing inserted" "$(sqlite3 "$db" 'SELECT count(*) FROM workspaces')" 0

# --- A location naming a symlink to the application folder is that folder.
fresh
qvh_args </dev/null >/dev/null 2>&1
ln -s "$APP_FOLDER" "$QV_T/link"
printf '{"path":"%s"}' "$QV_T/link" >"$location"
qvh_args </dev/null >/dev/null 2>&1
expect_eq "symlink: exit" "$?" 0
[ -e "$db-wal" ] || fail "symlink: the write-ahead log was folded as for another folder"

# --- Hidden launches with background mode off log the hidden line.
fresh
qvh_args </dev/null >/dev/null 2>&1
sqlite3 "$db" "INSERT INTO settings VALUES ('s1', NULL, 'window.keepRunningInBackground', 'false', 0)"
hidden_line="hidden launch opens the window: background mode is off or there is no tray"
for args in "--hidden" "a --hidden b" "x--hidden" "--hidden=1" "--Hidden"; do
  : >"$APP_FOLDER/logs/quorvane.log"
  # shellcheck disable=SC2086
  qvh_args $args </dev/null >/dev/null 2>&1
  expect_eq "hidden [$args]: exit" "$?" 0
  count=$(grep -cF "$hidden_line" "$APP_FOLDER/logs/quorvane.log")
  case $args in
    "--hidden" | "a --hidden b") expect_eq "hidden [$args]: line" "$count" 1 ;;
    *) expect_eq "hidden [$args]: line" "$count" 0 ;;
  esac
done
finish
