# The answers to the start-up dialogs: quit, use the default folder, open
# anyway (also when that cannot be remembered), download the update.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"

db="$APP_FOLDER/quorvane.db"
qvh </dev/null >/dev/null
stage_newer_version
restarts() { wc -l <"$QV_T/restarts" 2>/dev/null || echo 0; }
answer_with() { printf '{"id":1,"cmd":"harness_answer_dialog","args":{"button":%s}}\n' "$1"; }

# Data folder not available.
missing_location() { printf '{"path":"%s"}' "$QV_T/gone" >"$APP_FOLDER/data-location.json"; }
missing_location
out=$(qvh </dev/null; echo "{\"status\":$?}")
expect_eq "missing, closed: exit 0" "$(tail -n 1 <<<"$out")" '{"status":0}'
expect_eq "missing: dialog" "$(jq -r 'select(.dialog?) | .dialog.title' <<<"$out")" "Data folder not available"
[ -e "$APP_FOLDER/data-location.json" ] || fail "missing, closed: the choice stays"
out=$(answer_with '"Use the default folder"' | qvh; echo "{\"status\":$?}")
expect_eq "use default: exit 0" "$(tail -n 1 <<<"$out")" '{"status":0}'
[ -e "$APP_FOLDER/data-location.json" ] && fail "use default: data-location.json gone"
expect_eq "use default: restarted" "$(restarts)" 1

# Data folder in use on another computer: a fresh lock of another device.
forge_lock() {
  now=$(($(date +%s) * 1000))
  printf '{"deviceId":"other-device","deviceName":"laptop","heartbeat":%s}' "$now" >"$APP_FOLDER/quorvane.lock"
}
forge_lock
out=$(answer_with 1 | qvh; echo "{\"status\":$?}")
expect_eq "open anyway: dialog" "$(jq -r 'select(.dialog?) | .dialog.buttons[1]' <<<"$out")" "Open anyway"
expect_eq "open anyway: written" "$(cat "$APP_FOLDER/open-anyway" 2>/dev/null)" "other-device"
expect_eq "open anyway: exit 0" "$(tail -n 1 <<<"$out")" '{"status":0}'
expect_eq "open anyway: restarted" "$(restarts)" 2
rm -f "$APP_FOLDER/open-anyway"
forge_lock
# A read-only folder does not stop root: a folder put in the marker's place
# once the dialog is up cannot be replaced either.
chmod a-w "$APP_FOLDER"
session_start
await '.dialog?'
mkdir -p "$APP_FOLDER/open-anyway/kept"
send "$(answer_with '"Open anyway"')" -
session_end
chmod u+w "$APP_FOLDER"
grep -q 'WARN  backend: cannot remember to open the folder anyway: ' "$QV_ERR" || fail "read-only: the WARN line"
[ -f "$APP_FOLDER/open-anyway" ] && fail "read-only: nothing written"
rm -rf "$APP_FOLDER/open-anyway"
expect_eq "read-only: exit 0" "$STATUS" 0
expect_eq "read-only: restarted all the same" "$(restarts)" 3
rm -f "$APP_FOLDER/quorvane.lock"

# A database of a newer version: the download button opens the download page.
mkdir -p "$XDG_DATA_HOME/applications"
cat >"$QV_T/rec.sh" <<REC
#!/bin/sh
printf '%s\n' "\$1" >>"$QV_T/received"
REC
chmod +x "$QV_T/rec.sh"
cat >"$XDG_DATA_HOME/applications/rec.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Recorder
Exec=$QV_T/rec.sh %u
MimeType=x-scheme-handler/http;x-scheme-handler/https;
NoDisplay=true
DESKTOP
printf '[Default Applications]\nx-scheme-handler/http=rec.desktop\nx-scheme-handler/https=rec.desktop\n' \
  >"$XDG_CONFIG_HOME/mimeapps.list"
sqlite3 "$db" 'PRAGMA user_version = 40'
mkdir -p "$QV_T/empty"
out=$(answer_with '"Download the update"' | qvh XDG_DATA_DIRS="$QV_T/empty:/usr/share" XDG_CONFIG_DIRS="$QV_T/empty"; echo "{\"status\":$?}")
expect_eq "download: exit 0" "$(tail -n 1 <<<"$out")" '{"status":0}'
wait_until "the download page to open" test -s "$QV_T/received"
expect_eq "download: the address" "$(cat "$QV_T/received" 2>/dev/null)" "https://quorvane.app/download"
out=$(answer_with 1 | qvh; echo "{\"status\":$?}")
expect_eq "newer, quit: exit 0" "$(tail -n 1 <<<"$out")" '{"status":0}'
finish
