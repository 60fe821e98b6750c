# Shared by the update tests: the loopback update server, signed packages
# made as scripts, and the endpoint setting. Source after tests/harness/lib.sh.
unset APPIMAGE APPDIR ARGV0 QUORVANE_RELAUNCH_WAIT
STAGED="$APP_FOLDER/app"
UPD_ROOT="$QV_T/srv"
UPD_KEY="$QV_BUILD_DIR/update-key/test.key"
mkdir -p "$UPD_ROOT"
/usr/bin/python3 "$QV_SOURCE_DIR/tests/fakes/update_server.py" "$UPD_ROOT" >"$QV_T/server.port" &
QV_BACKGROUND+=($!)
wait_until "the update server" test -s "$QV_T/server.port"
UPD_URL="http://127.0.0.1:$(head -n1 "$QV_T/server.port")"

# make_package NAME VERSION: a script that answers --quorvane-probe with
# VERSION and otherwise records its arguments and environment in
# $QV_T/marker; signed (prehashed) with the build's key, or legacy with -l.
make_package() {
  local file="$UPD_ROOT/$1"
  cat >"$file" <<SCRIPT
#!/bin/sh
if [ "\$1" = --quorvane-probe ]; then echo "$2"; exit 0; fi
{ printf 'argv:'; printf ' %s' "\$@"; printf '\n'; env; } >>"$QV_T/marker"
exit 0
SCRIPT
  chmod 755 "$file"
  sign_package "$1" "${3:-}"
}
# sign_package NAME [-l]: (re)writes NAME.minisig with the build's key.
sign_package() {
  rm -f "$UPD_ROOT/$1.minisig"
  minisign -S -s "$UPD_KEY" -m "$UPD_ROOT/$1" -x "$UPD_ROOT/$1.minisig" -t "release" ${2:+"$2"} >/dev/null 2>&1 ||
    fail "minisign could not sign $1"
}

# manifest VERSION ENTRIES [EXTRA]: writes update.json with the platform
# entries given as JSON members.
manifest() {
  printf '{"version":%s,"platforms":{%s}%s}\n' "$(jq -n --arg v "$1" '$v')" "$2" "${3:-}" >"$UPD_ROOT/update.json"
}
# entry NAME PACKAGE: one platform entry for a package on the server.
entry() {
  printf '"%s":{"url":"%s/%s","signature":%s}' "$1" "$UPD_URL" "$2" "$(jq -Rs . <"$UPD_ROOT/$2.minisig")"
}

# set_setting KEY VALUE into the database, also while a session has it open:
# the write waits for the session's own writes, in one transaction, and a
# write that does not happen fails the test here rather than in a later check.
set_setting() {
  sqlite3 -bail -cmd '.timeout 10000' "$APP_FOLDER/quorvane.db" "BEGIN IMMEDIATE;
    DELETE FROM settings WHERE workspace_id IS NULL AND key = '$1';
    INSERT INTO settings (id, workspace_id, key, value, updated_at) VALUES ('$1', NULL, '$1', '$2', 0);
    COMMIT;" || fail "the setting $1 was not written"
}

# package_requests NAME: how often the server was asked for NAME.
package_requests() {
  jq -r --arg p "/$1" 'select(.path == $p) | .path' "$UPD_ROOT/requests.log" 2>/dev/null | wc -l
}

# start [ENV...]: a harness session whose launch check (against a closed
# port) is behind it, with the endpoint then set to the server.
start() {
  set_setting updates.endpoint "http://127.0.0.1:9/update.json"
  session_start "$@"
  await_text "$QV_ERR" "update check failed: "
  set_setting updates.endpoint "$UPD_URL/update.json"
}

# A first run makes the database that the settings go into.
qvh </dev/null >/dev/null 2>&1
