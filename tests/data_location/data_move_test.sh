#!/usr/bin/env bash
# Choosing another data folder and moving the data there, through the harness:
# the choice's edge cases, the copy's progress, and the failures that put
# everything back.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
location="$APP_FOLDER/data-location.json"

choose() { echo "{\"id\":$1,\"cmd\":\"choose_data_folder\",\"args\":{\"useDefault\":$2}}"; }
pick() { echo "{\"id\":$1,\"cmd\":\"harness_answer_dialog\",\"args\":{\"paths\":$2}}"; }
change() { echo "{\"id\":$1,\"cmd\":\"change_data_folder\",\"args\":{}}"; }
ok_of() { answer "$OUT" "$1" | jq -c .ok; }
err_of() { answer "$OUT" "$1" | jq -r .err.message; }

qvh </dev/null 2>/dev/null  # a data folder in the application folder

# The edge cases of a choice, one session each.
T1="$QV_T/t1" T2="$QV_T/t2" T3="$QV_T/t3"
mkdir -p "$T1" "$T2" "$T3"

session_start
send "$(pick 2 '[]')"
send "$(choose 1 false)"
send "$(choose 3 true)"
send "$(change 4)"
send "$(change 5)"
session_end
expect_eq "cancelled: null" "$(ok_of 1)" null
expect_eq "default while there: current" "$(ok_of 3)" "{\"path\":\"$APP_FOLDER\",\"action\":\"current\",\"cloud\":null}"
expect_eq "current: nothing happens" "$(ok_of 4)" null
expect_eq "twice: none chosen" "$(err_of 5)" "no data folder was chosen"
[ -e "$location" ] && fail "current: a location file"
grep -q close-cancelled <<<"$OUT" && fail "current: a close"

# A cancelled picker keeps the choice before it; the last choice is carried
# out; a folder that gained a database since is refused.
session_start
send "$(pick 2 "[\"$T1\"]")"
send "$(choose 1 false)"
send "$(pick 4 "[\"$T2\"]")"
send "$(choose 3 false)"
send "$(pick 6 '[]')"
send "$(choose 5 false)"
mkdir -p "$T2/Quorvane" && : >"$T2/Quorvane/quorvane.db"
send "$(change 7)"
session_end
expect_eq "first choice" "$(ok_of 1)" "{\"path\":\"$T1/Quorvane\",\"action\":\"move\",\"cloud\":null}"
expect_eq "second choice" "$(ok_of 3)" "{\"path\":\"$T2/Quorvane\",\"action\":\"move\",\"cloud\":null}"
expect_eq "cancelled again" "$(ok_of 5)" null
expect_eq "changed since" "$(err_of 7)" "The folder changed since it was chosen. Choose it again."
expect_eq "changed: nothing copied" "$(ls "$T1")" ""
rm -rf "$T2/Quorvane"

# A picked entry that is not a local path.
session_start
send "$(pick 2 '["relative/folder"]')"
send "$(choose 1 false)"
session_end
expect_eq "not local" "$(err_of 1)" "unusable folder: not a local path: relative/folder"

# A move whose restart fails: the progress is reported, then everything is put
# back and work resumes.
stage_newer_version broken
head -c 20000000 /dev/urandom >"$APP_FOLDER/vaults/work/big.bin"
printf 'outside\n' >"$QV_T/outside.txt"
ln -s "$QV_T/outside.txt" "$APP_FOLDER/vaults/work/link.txt"
session_start
send "$(pick 2 "[\"$T3\"]")"
send "$(choose 1 false)"
send "$(change 3)"
send '{"id":4,"cmd":"list_workspaces","args":{}}'
session_end
expect_eq "move: choice" "$(ok_of 1)" "{\"path\":\"$T3/Quorvane\",\"action\":\"move\",\"cloud\":null}"
case "$(err_of 3)" in
  "cannot restart the app: filesystem error: Failed to execute child process"*) ;;
  *) fail "restart failed: $(err_of 3)" ;;
esac
progress=$(jq -c 'select(.event? == "quorvane://data-move-progress") | .payload' <<<"$OUT")
[ -n "$progress" ] || fail "move: no progress"
jq -s -e 'all(.copied <= .total) and ([.[].copied] == ([.[].copied] | sort))' <<<"$progress" >/dev/null ||
  fail "move: progress $progress"
expect_eq "move: last is done" "$(jq -s -c 'last | .copied == .total' <<<"$progress")" true
[ "$(jq -s 'last | .total' <<<"$progress")" -gt 20000000 ] || fail "move: total"
expect_eq "move: cancelled close" "$(jq -c 'select(.event? == "quorvane://close-cancelled")' <<<"$OUT")" \
  '{"event":"quorvane://close-cancelled","target":null,"payload":null}'
[ -e "$T3/Quorvane" ] && fail "move: the copy is left"
[ -e "$location" ] && fail "move: the location changed"
expect_eq "move: works again" "$(answer "$OUT" 4 | jq -r 'has("ok")')" true
expect_eq "move: link target kept" "$(cat "$QV_T/outside.txt")" outside
[ -e "$APP_FOLDER/vaults/work/big.bin" ] || fail "move: the old data was touched"

# A copy that fails half-way: a dangling link cannot be copied.
ln -s "$QV_T/nowhere" "$APP_FOLDER/vaults/work/dangling"
session_start
send "$(pick 2 "[\"$T3\"]")"
send "$(choose 1 false)"
send "$(change 3)"
send '{"id":4,"cmd":"list_workspaces","args":{}}'
session_end
expect_eq "dangling: io" "$(answer "$OUT" 3 | jq -r .err.code)" io
[ -e "$T3/Quorvane" ] && fail "dangling: the copy is left"
[ -e "$location" ] && fail "dangling: the location changed"
expect_eq "dangling: cancelled close" "$(jq -c 'select(.event? == "quorvane://close-cancelled")' <<<"$OUT")" \
  '{"event":"quorvane://close-cancelled","target":null,"payload":null}'
expect_eq "dangling: works again" "$(answer "$OUT" 4 | jq -r 'has("ok")')" true
rm "$APP_FOLDER/vaults/work/dangling"

# The move that restarts: the harness starts again with stdin at its end, and
# that start deletes the old data. The session ends once both harnesses are
# gone, since the second inherits the first one's output.
rm -rf "$XDG_DATA_HOME/app.quorvane.desktop/app"
session_start
send "$(pick 2 "[\"$T3\"]")"
send "$(choose 1 false)"
send "$(change 3)"
session_end
expect_eq "moved: answered" "$(answer "$OUT" 3)" '{"id":3,"ok":null}'
expect_eq "moved: location" "$(jq -c . "$location")" "{\"path\":\"$T3/Quorvane\"}"
expect_eq "moved: copy checked" "$(sqlite3 "$T3/Quorvane/quorvane.db" 'PRAGMA quick_check')" ok
expect_eq "moved: vaults under the new folder" \
  "$(sqlite3 "$T3/Quorvane/quorvane.db" "SELECT COUNT(*) FROM workspaces WHERE vault_path NOT LIKE '$T3/Quorvane/vaults/%'")" 0
[ -f "$T3/Quorvane/vaults/work/big.bin" ] || fail "moved: the vault files"
for gone in quorvane.db vaults backups; do [ -e "$APP_FOLDER/$gone" ] && fail "moved: $gone left in the old folder"; done
[ -d "$APP_FOLDER" ] || fail "moved: the application folder went"
expect_eq "moved: link target kept" "$(cat "$QV_T/outside.txt")" outside
out=$(qvh <<<'{"id":1,"cmd":"app_info","args":{}}')
expect_eq "moved: a later run" "$(answer "$out" 1 | jq -r .ok.dataFolder)" "$T3/Quorvane"

finish
