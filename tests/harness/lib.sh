# Shared by the harness tests: private folders, a private bus, and checks.
# Source it; then `qvh` reads command lines on stdin and prints the answers.
set -uo pipefail

: "${QV_BUILD_DIR:?QV_BUILD_DIR must name the build folder}"
QV_HARNESS="$QV_BUILD_DIR/qv-harness"

QV_T=$(mktemp -d "${TMPDIR:-/tmp}/qv-harness-XXXXXX")
trap 'chmod -R u+rwX "$QV_T" 2>/dev/null; rm -rf "$QV_T"' EXIT
mkdir -p "$QV_T/home/u" "$QV_T/data" "$QV_T/config" "$QV_T/run"
chmod 700 "$QV_T/run"
export HOME="$QV_T/home/u" XDG_DATA_HOME="$QV_T/data" XDG_CONFIG_HOME="$QV_T/config" XDG_RUNTIME_DIR="$QV_T/run"
export LANG=C.UTF-8
unset LANGUAGE LC_ALL LC_MESSAGES QUORVANE_LOG
APP_FOLDER="$XDG_DATA_HOME/app.quorvane.desktop"

QV_FAILED=0

# Runs the harness on stdin under its own session bus; stdout is the answers.
# Arguments are extra environment assignments (LANG=fr_FR.UTF-8 …).
qvh() {
  dbus-run-session -- env "$@" "$QV_HARNESS"
}

# Stages a newer version for the launcher, so that a restart starts it rather
# than the harness again. With no argument it records each start's arguments
# in $QV_T/restarts; "broken" stages one that cannot be started.
stage_newer_version() {
  local dir="$XDG_DATA_HOME/app.quorvane.desktop/app/99.0.0"
  mkdir -p "$dir"
  if [ "${1:-}" = broken ]; then
    printf '#!/nonexistent/interpreter\n' >"$dir/quorvane"
  else
    printf '#!/bin/sh\nprintf "restarted %%s\\n" "$*" >>"%s/restarts"\n' "$QV_T" >"$dir/quorvane"
  fi
  chmod 755 "$dir/quorvane"
}

# The answer line of request id $2 in the output text $1.
answer() {
  jq -c --argjson id "$2" 'select(.id? == $id)' <<<"$1"
}

fail() {
  echo "FAIL: $*" >&2
  QV_FAILED=1
}

# expect_eq NAME ACTUAL EXPECTED
expect_eq() {
  if [ "$2" != "$3" ]; then
    fail "$1"
    echo "  expected: $3" >&2
    echo "  actual:   $2" >&2
  fi
}

finish() {
  if [ "$QV_FAILED" -ne 0 ]; then exit 1; fi
  echo "ok"
}
