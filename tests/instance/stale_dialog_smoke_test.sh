#!/usr/bin/env bash
# The real stale-instance dialog under Xvfb, answered with xdotool.
if [ -z "${QV_INNER:-}" ]; then
  QV_INNER=1 exec "$QV_SOURCE_DIR/tests/harness/on-own-display" 1024x768x24 dbus-run-session -- bash "$0" 2>&1
fi
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
export XDG_DATA_DIRS=/usr/share NO_AT_BRIDGE=1
unset QUORVANE_TEST_DIALOGS
mkdir -p "$QV_T/python"
cp /usr/bin/python3 "$QV_T/python/quorvane"

FAKE_MODE=crlf FAKE_VERSION=0.1.0 "$QV_T/python/quorvane" "$QV_SOURCE_DIR/tests/fakes/instance.py" \
  >"$QV_T/fake.out" 2>&1 &
fake=$!
await_text "$QV_T/fake.out" ready

"$QV_BUILD_DIR/quorvane" </dev/null >/dev/null 2>"$QV_T/err" &
later=$!
dialog_up() { win=$(xdotool search --onlyvisible --name "An older Quorvane is still running" 2>/dev/null | head -1); [ -n "$win" ]; }
wait_until "the dialog" dialog_up
# Escape closes a message dialog without a button: this launch quits.
xdotool windowfocus --sync "$win" 2>/dev/null; xdotool key Escape
wait_until "the launch to quit" gone "$later"
wait "$later"
expect_eq "the launch quits with 0" "$?" 0
grep -qxF "instance: left the running instance alone; this launch quits" "$QV_T/err" || fail "the quit line: $(cat "$QV_T/err")"
kill -0 "$fake" || fail "the running instance was touched"
kill "$fake"
finish
