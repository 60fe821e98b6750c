#!/usr/bin/env bash
# One background pass of the update task through the harness, as a package
# installation: staged, refused signatures, old versions, failed downloads,
# download addresses by install kind, and the AppImage package kept.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
source "$QV_SOURCE_DIR/tests/update/update_lib.sh"
export QUORVANE_TEST_INSTALL_ROOT="$QV_T/root"
mkdir -p "$QUORVANE_TEST_INSTALL_ROOT"


# pass [ENV...]: a session whose launch check is already behind it runs one
# pass and asks pending_update; the answer is left in $PENDING, stderr in
# $QV_ERR, events in $QV_OUT.
pass() {
  start "$@"
  send '{"id":1,"cmd":"harness_update_pass","args":{}}'
  send '{"id":2,"cmd":"pending_update","args":{}}'
  PENDING=$(jq -c .ok <<<"$QV_LINE")
  session_end
}
event_count() { jq -c 'select(.event? == "quorvane://update-available")' <<<"$OUT" | wc -l; }

# --- staged: prehashed and legacy signatures ---------------------------------
for legacy in "" -l; do
  rm -rf "$STAGED"
  make_package "pkg-bin" 9.9.9 $legacy
  manifest 9.9.9 "$(entry linux-x86_64-binary pkg-bin)"
  pass
  [ -x "$STAGED/9.9.9/quorvane" ] || fail "staged ($legacy): $(cat "$QV_ERR")"
  event=$(jq -c 'select(.event? == "quorvane://update-available") | .payload' <<<"$OUT")
  expect_eq "ready event ($legacy)" "$event" '{"version":"9.9.9","ready":true,"downloadUrl":null,"urgent":false}'
  expect_eq "event keys" "$(jq -c keys_unsorted <<<"$event")" '["version","ready","downloadUrl","urgent"]'
  expect_eq "pending ($legacy)" "$PENDING" "$event"
done
req=$(jq -c 'select(.path == "/pkg-bin")' "$UPD_ROOT/requests.log" | head -n1)
expect_eq "download Accept" "$(jq -r .accept <<<"$req")" "application/octet-stream"
expect_eq "download User-Agent" "$(jq -r .user_agent <<<"$req")" "quorvane/0.2.0-preview.29"

# --- refused signatures: nothing staged, no event ----------------------------
rm -rf "$STAGED"
make_package "good" 9.9.9
cp "$UPD_ROOT/good" "$UPD_ROOT/flipped"
cp "$UPD_ROOT/good.minisig" "$UPD_ROOT/flipped.minisig"
printf 'x' >>"$UPD_ROOT/flipped"
minisign -G -W -p "$QV_T/o.pub" -s "$QV_T/o.key" >/dev/null 2>&1
cp "$UPD_ROOT/good" "$UPD_ROOT/otherkey"
minisign -S -s "$QV_T/o.key" -m "$UPD_ROOT/otherkey" -x "$UPD_ROOT/otherkey.minisig" >/dev/null 2>&1
cp "$UPD_ROOT/good" "$UPD_ROOT/comment"
sed 's/^trusted comment: .*/trusted comment: changed/' "$UPD_ROOT/good.minisig" >"$UPD_ROOT/comment.minisig"
cp "$UPD_ROOT/good" "$UPD_ROOT/garbage"
printf 'garbage\n' >"$UPD_ROOT/garbage.minisig"
for case in "flipped:the signature does not match the package" \
            "otherkey:the signature was made with another key" \
            "comment:the trusted comment does not match the signature" \
            "garbage:the signature is incomplete"; do
  name=${case%%:*} cause=${case#*:}
  manifest 9.9.9 "$(entry linux-x86_64-binary "$name")"
  pass
  has_text "$QV_ERR" "update check failed: $cause" || fail "$name: $(grep 'update check' "$QV_ERR")"
  [ ! -e "$STAGED/9.9.9" ] || fail "$name was staged"
  expect_eq "$name: no event" "$(event_count)" 0
  expect_eq "$name: nothing pending" "$PENDING" null
done

# --- versions that are not newer, or not versions ----------------------------
# Build metadata names another build of the running release, never a newer one.
make_package "old" 0.1.0
for version in 0.2.0-preview.29 0.2.0-preview.29+build.7 0.1.0; do
  manifest "$version" "$(entry linux-x86_64-binary old)"
  pass
  expect_eq "$version: no package request" "$(package_requests old)" 0
  expect_eq "$version: no event" "$(event_count)" 0
done
manifest v9 "$(entry linux-x86_64-binary old)"
pass
has_text "$QV_ERR" "update check failed: the update manifest's version is not a valid version: v9" ||
  fail "v9: $(grep 'update check' "$QV_ERR")"
expect_eq "v9: no package request" "$(package_requests old)" 0

# --- failed downloads --------------------------------------------------------
make_package "cut" 9.9.9
echo truncated >"$UPD_ROOT/cut.mode"
manifest 9.9.9 "$(entry linux-x86_64-binary cut)"
pass
has_text "$QV_ERR" "update check failed: Transferred a partial file" || fail "truncated: $(grep 'update check' "$QV_ERR")"
make_package "gone" 9.9.9
echo 404 >"$UPD_ROOT/gone.mode"
manifest 9.9.9 "$(entry linux-x86_64-binary gone)"
pass
has_text "$QV_ERR" 'update check failed: Download request failed with status: `404 Not Found`' ||
  fail "404: $(grep 'update check' "$QV_ERR")"
make_package "stall" 9.9.9
echo stalled >"$UPD_ROOT/stall.mode"
manifest 9.9.9 "$(entry linux-x86_64-binary stall)"
pass QUORVANE_TEST_UPDATE_LOW_SPEED_SECONDS=2
has_text "$QV_ERR" "update check failed: " || fail "stalled"
[ ! -e "$STAGED/9.9.9" ] || fail "a failed download was staged"

# --- a staged script that answers another version ----------------------------
make_package "liar" 9.9.8
manifest 9.9.9 "$(entry linux-x86_64-binary liar)"
pass
has_text "$QV_ERR" "WARN  backend: cannot use the downloaded version: " || fail "liar: $(cat "$QV_ERR")"
expect_eq "liar: not ready" "$(jq -c .ready <<<"$PENDING")" false

# --- no binary entry: the address by install kind ----------------------------
make_package "pkg" 9.9.9
downloads='"downloads":{"deb":"https://h/q.deb","pacman":"https://h/q.pkg","rpm":"https://h/q.rpm"}'
kind_case() {  # SETUP EXPECTED
  rm -rf "$QUORVANE_TEST_INSTALL_ROOT" && mkdir -p "$QUORVANE_TEST_INSTALL_ROOT/var/lib"
  (cd "$QUORVANE_TEST_INSTALL_ROOT" && eval "$1")
  pass
  expect_eq "kind $2" "$PENDING" "{\"version\":\"9.9.9\",\"ready\":false,\"downloadUrl\":\"$2\",\"urgent\":false}"
  expect_eq "kind $2: no package request" "$(package_requests pkg)" 0
}
manifest 9.9.9 "$(entry linux-x86_64 pkg)" ",$downloads"
kind_case "mkdir -p var/lib/dpkg/info && touch var/lib/dpkg/info/quorvane.list" https://h/q.deb
kind_case "mkdir -p var/lib/pacman/local/quorvane-0.2.0-1" https://h/q.pkg
kind_case "mkdir -p var/lib/pacman/local/quorvane-git-r12" https://h/q.rpm
for value in missing 5 '"file:///etc/passwd"' '""'; do
  if [ "$value" = missing ]; then extra=',"downloads":{}'; else extra=",\"downloads\":{\"rpm\":$value}"; fi
  manifest 9.9.9 "$(entry linux-x86_64 pkg)" "$extra"
  rm -rf "$QUORVANE_TEST_INSTALL_ROOT" && mkdir -p "$QUORVANE_TEST_INSTALL_ROOT"
  pass
  expected="https://quorvane.app/download"
  [ "$value" = '""' ] && expected=""
  expect_eq "address $value" "$(jq -r .downloadUrl <<<"$PENDING")" "$expected"
done

# --- open_update_download: the address to the desktop's handler; "" refused --
mkdir -p "$XDG_DATA_HOME/applications" "$XDG_CONFIG_HOME"
printf '#!/bin/sh\nprintf "%%s\\n" "$1" >>"%s/opened"\n' "$QV_T" >"$QV_T/rec.sh" && chmod 755 "$QV_T/rec.sh"
printf '[Desktop Entry]\nType=Application\nName=Rec\nExec=%s %%u\nMimeType=x-scheme-handler/https;\nNoDisplay=true\n' \
  "$QV_T/rec.sh" >"$XDG_DATA_HOME/applications/rec.desktop"
printf '[Default Applications]\nx-scheme-handler/https=rec.desktop\n' >"$XDG_CONFIG_HOME/mimeapps.list"
rm -rf "$QUORVANE_TEST_INSTALL_ROOT" && mkdir -p "$QUORVANE_TEST_INSTALL_ROOT"
for value in '"https://h/q.rpm"' '""'; do
  manifest 9.9.9 "$(entry linux-x86_64 pkg)" ",\"downloads\":{\"rpm\":$value}"
  start
  send '{"id":1,"cmd":"open_update_download","args":{}}'
  expect_eq "nothing to download" "$(jq -r .err.message <<<"$QV_LINE")" "no update to download"
  send '{"id":2,"cmd":"harness_update_pass","args":{}}'
  send '{"id":3,"cmd":"open_update_download","args":{}}'
  if [ "$value" = '""' ]; then
    case "$(jq -r .err.message <<<"$QV_LINE")" in "cannot open the download: "*) ;; *) fail "empty address: $QV_LINE" ;; esac
  else
    expect_eq "opened" "$QV_LINE" '{"id":3,"ok":null}'
    wait_until "the handler" test -s "$QV_T/opened"
    expect_eq "the address handed over" "$(cat "$QV_T/opened")" "https://h/q.rpm"
  fi
  session_end
done

# --- the same version twice in one run: one package request ------------------
rm -rf "$STAGED"
make_package "twice" 9.9.9
manifest 9.9.9 "$(entry linux-x86_64-binary twice)"
start
send '{"id":1,"cmd":"harness_update_pass","args":{}}'
send '{"id":2,"cmd":"harness_update_pass","args":{}}'
session_end
expect_eq "one package request" "$(package_requests twice)" 1

# --- an AppImage: the package kept, the file untouched ------------------------
make_package "app" 9.9.9
manifest 9.9.9 "$(entry linux-x86_64 app)"
printf 'old appimage\n' >"$QV_T/Q.AppImage"
pass APPIMAGE="$QV_T/Q.AppImage"
expect_eq "appimage ready" "$PENDING" '{"version":"9.9.9","ready":true,"downloadUrl":null,"urgent":false}'
expect_eq "appimage untouched" "$(cat "$QV_T/Q.AppImage")" "old appimage"
expect_eq "appimage downloaded" "$(package_requests app)" 1

finish
