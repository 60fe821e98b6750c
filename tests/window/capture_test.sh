#!/usr/bin/env bash
# Capture through the permission policy itself (a view under automation would
# grant everything): our page gets the microphone without a prompt and is
# refused the camera.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
export XDG_DATA_DIRS="$XDG_DATA_HOME:/usr/local/share:/usr/share"
# The time-out bounds a hang only, inside the test's own 300 s.
out=$(QUORVANE_TEST_CAPTURE_PROBE=1 timeout 240 "$QV_SOURCE_DIR/tests/harness/on-own-display" 1600x1000x24 \
  dbus-run-session -- "$QV_BUILD_DIR/quorvane" 2>/dev/null | grep -m1 '^capture-probe ')
expect_eq "capture" "$(jq -cS . <<<"${out#capture-probe }")" '{"audio":"granted","video":"refused: NotAllowedError"}'
finish
