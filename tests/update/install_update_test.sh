#!/usr/bin/env bash
# install_update through the harness: no ready entry, two at once, an
# AppImage replaced and relaunched, refused targets, a failed rename, and a
# staged version relaunched without an install.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
source "$QV_SOURCE_DIR/tests/update/update_lib.sh"

# --- no ready entry; a second call while the first runs ----------------------
start
send '{"id":1,"cmd":"register_close_handler"}'
send '{"id":2,"cmd":"install_update","args":{}}' '.event? == "quorvane://prepare-close"'
send '{"id":3,"cmd":"install_update","args":{}}'
request=$(jq -r .payload.requestId <<<"$(jq -c 'select(.event? == "quorvane://prepare-close")' "$QV_OUT" | head -n1)")
send "{\"id\":4,\"cmd\":\"acknowledge_close\",\"args\":{\"requestId\":$request}}" -
await '.id? == 2'
await '.event? == "quorvane://close-cancelled"'
send '{"id":5,"cmd":"list_page_windows"}'
session_end
expect_eq "no entry" "$(answer "$OUT" 2 | jq -r .err.message)" "no update is ready"
expect_eq "second call" "$(answer "$OUT" 3 | jq -r .err.message)" "an update is already being installed"
expect_eq "commands after" "$(answer "$OUT" 5)" '{"id":5,"ok":[]}'
start LANG=fr_FR.UTF-8
send '{"id":1,"cmd":"install_update","args":{}}'
send '{"id":2,"cmd":"open_update_download","args":{}}'
session_end
expect_eq "no entry in French" "$(answer "$OUT" 1 | jq -r .err.message)" "aucune mise à jour n’est prête"
expect_eq "nothing to download in French" "$(answer "$OUT" 2 | jq -r .err.message)" "aucune mise à jour à télécharger"

# --- an AppImage: replaced, then relaunched ----------------------------------
make_package "app" 9.9.9
manifest 9.9.9 "$(entry linux-x86_64 app)"
appimage="$QV_T/Q.AppImage"
printf 'old appimage\n' >"$appimage"
inode=$(stat -c %i "$appimage")
rm -f "$QV_T/marker"
start APPIMAGE="$appimage" APPDIR="$QV_T/mnt" ARGV0=Q
send '{"id":1,"cmd":"harness_update_pass","args":{}}'
send '{"id":2,"cmd":"install_update","args":{}}' -
wait_until "the relaunched package" test -s "$QV_T/marker"
session_end
cmp -s "$appimage" "$UPD_ROOT/app" || fail "the AppImage was not replaced"
expect_eq "mode" "$(stat -c %a "$appimage")" 755
[ "$(stat -c %i "$appimage")" != "$inode" ] || fail "the AppImage kept its inode"
expect_eq "exit status" "$STATUS" 0
expect_eq "argv without --hidden" "$(grep '^argv:' "$QV_T/marker")" "argv: "
grep -qE "^QUORVANE_RELAUNCH_WAIT=[0-9]+:[0-9]+$" "$QV_T/marker" || fail "the wait variable: $(grep RELAUNCH "$QV_T/marker")"
grep -qE '^(APPIMAGE|APPDIR|ARGV0)=' "$QV_T/marker" && fail "AppImage variables passed on"

# --- APPIMAGE a symlink or a folder: refused, the package kept ---------------
for kind in link folder; do
  target="$QV_T/target-$kind"
  rm -rf "$target" "$QV_T/real" "$QV_T/marker"
  if [ $kind = link ]; then printf 'real\n' >"$QV_T/real" && ln -s "$QV_T/real" "$target"; else mkdir "$target"; fi
  start APPIMAGE="$target"
  send '{"id":1,"cmd":"harness_update_pass","args":{}}'
  send '{"id":2,"cmd":"install_update","args":{}}'
  case "$(jq -r .err.message <<<"$QV_LINE")" in
    "cannot install the update: "*) ;;
    *) fail "$kind: $QV_LINE" ;;
  esac
  await '.event? == "quorvane://close-cancelled"'
  # The package went back: with a regular file in place, a retry installs.
  rm -rf "$target" && printf 'old\n' >"$target"
  send '{"id":3,"cmd":"install_update","args":{}}' -
  wait_until "$kind: the retry relaunches" test -s "$QV_T/marker"
  session_end
  cmp -s "$target" "$UPD_ROOT/app" || fail "$kind: the retry did not install"
done

# --- a failure between the fsync and the rename -------------------------------
printf 'old appimage\n' >"$appimage"
cp "$appimage" "$QV_T/before"
start APPIMAGE="$appimage" QUORVANE_TEST_APPIMAGE_RENAME_FAILS=1
send '{"id":1,"cmd":"harness_update_pass","args":{}}'
send '{"id":2,"cmd":"install_update","args":{}}'
session_end
case "$(answer "$OUT" 2 | jq -r .err.message)" in "cannot install the update: "*) ;; *) fail "rename seam: $(answer "$OUT" 2)" ;; esac
cmp -s "$appimage" "$QV_T/before" || fail "the old AppImage changed"
expect_eq "no temporary file" "$(ls -A "$QV_T" | grep -c '^\.Q\.AppImage')" 0

# --- a staged ready entry: relaunched without an install ---------------------
rm -f "$QV_T/marker"
make_package "bin" 9.9.9
manifest 9.9.9 "$(entry linux-x86_64-binary bin)"
start
send '{"id":1,"cmd":"harness_update_pass","args":{}}'
# A staged version that cannot start: the restart fails, and so does a retry.
printf '#!/nonexistent/interpreter\n' >"$STAGED/9.9.9/quorvane"
send '{"id":2,"cmd":"install_update","args":{}}'
case "$(jq -r .err.message <<<"$QV_LINE")" in "cannot restart the app: "*) ;; *) fail "failed relaunch: $QV_LINE" ;; esac
await '.event? == "quorvane://close-cancelled"'
cp "$UPD_ROOT/bin" "$STAGED/9.9.9/quorvane"
send '{"id":3,"cmd":"install_update","args":{}}' -
wait_until "the staged version to start" test -s "$QV_T/marker"
session_end
expect_eq "staged: exit status" "$STATUS" 0
grep -q '^QUORVANE_RELAUNCH_WAIT=' "$QV_T/marker" || fail "staged: no wait variable"

finish
