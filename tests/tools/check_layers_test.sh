#!/usr/bin/env bash
# The layering check on small fake trees: a tree that keeps the layers
# passes; an include into a higher layer, an include inside one layer that
# is not a listed dependency, a loop of folders of any length, a listed
# dependency no include uses, or a folder of no layer fails and is named.
set -uo pipefail
: "${QV_SOURCE_DIR:?}"
check="$QV_SOURCE_DIR/tools/check_layers.py"
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

# put FILE INCLUDE... : a source file holding one quoted include per argument.
put() {
  local file="$t/src/$1"
  shift
  mkdir -p "$(dirname "$file")"
  : >"$file"
  for inc in "$@"; do printf '#include "%s"\n' "$inc" >>"$file"; done
}
# run: the check on the fake tree, its output in $out and status in $status.
run() { out=$(/usr/bin/python3 "$check" "$t/src" 2>&1); status=$?; }
passes() { run; [ "$status" -eq 0 ] || fail "$1: failed with: $out"; }
fails_naming() {
  run
  [ "$status" -ne 0 ] || fail "$1: passed"
  grep -qF -- "$2" <<<"$out" || fail "$1: no \"$2\" in: $out"
}

# One include along every listed dependency of the script's table.
while read -r from to; do
  put "$from/uses_${to//\//_}.cpp" "$to/api.h"
done < <(/usr/bin/python3 -c '
import sys
sys.path.insert(0, sys.argv[1])
import check_layers
for a, targets in sorted(check_layers.DEPENDS.items()):
    for b in sorted(targets):
        print(a, b)' "$QV_SOURCE_DIR/tools")
# A few more, down or along the listed dependencies.
put core/result.h "json/value.h"
put json/value.h
put json/parse.h "core/result.h"
put db/open.h "core/result.h" "diagnostics/log.h"
put db/open.cpp "db/open.h" "vault/marks.h"
put vault/marks.h "db/open.h" "json/value.h"
put diagnostics/log.h "core/result.h"
put platform/shell/shell.h "core/result.h"
put router/call.h "platform/shell/shell.h" "shutdown/state/shutdown.h"
put shutdown/state/shutdown.h
put commands/page/tree.cpp "commands/content/links.h" "router/call.h" "db/open.h"
put commands/content/links.h "commands/page/locked.h"
put commands/page/locked.h "router/call.h"
put commands/pdf/edit.h "commands/pdf_history/versions.h"
put commands/pdf_history/versions.h "commands/pdf/edit.h"
put commands/pdf/deleted_pages.cpp "commands/task_documents/anchors.h"
put commands/task_documents/anchors.h "commands/pdf/edit.h"
put commands/transfer/links.h "commands/image/image.h" "commands/audio/recordings.h"
put commands/image/image.h "commands/transfer/import_file.h"
put commands/audio/recordings.h "commands/transfer/import_file.h"
put commands/transfer/import_file.h
put commands/audio/save.cpp "commands/content/links.h"
put commands/content/save.cpp "commands/audio/anchors.h"
put shutdown/close.cpp "shutdown/state/shutdown.h" "vault/marks.h"
put lib/setup.cpp "shutdown/close.h" "commands/page/tree.h" "router/call.h"
passes "layered tree"

# The foundation reaches up into the assembly.
put core/error.cpp "core/result.h" "lib/setup.h"
fails_naming "core into lib" 'core/error.cpp:2: core (layer 1) includes "lib/setup.h" of lib (layer 6)'
rm "$t/src/core/error.cpp"
passes "bad include removed"

# The router reaches a command module.
put router/handlers.cpp "router/call.h" "commands/page/tree.h"
fails_naming "router into commands" 'router/handlers.cpp:2: router (layer 4) includes "commands/page/tree.h"'
rm "$t/src/router/handlers.cpp"

# Two subsystems that include each other, not listed.
put shutdown/restart.cpp "background/tray.h"
fails_naming "two-way" 'shutdown/restart.cpp:1: shutdown includes "background/tray.h" of background, which is not among its listed dependencies'
fails_naming "two-way loop" "include cycle: background → shutdown → background (background/uses_shutdown.cpp:1, shutdown/restart.cpp:1)"
rm "$t/src/shutdown/restart.cpp"
passes "one way again"

# A planted loop of three folders, two of its steps listed.
put shutdown/restart.cpp "instance/handshake.h"
fails_naming "loop of three" "include cycle: background → shutdown → instance → background (background/uses_shutdown.cpp:1, shutdown/restart.cpp:1, instance/uses_background.cpp:1); in the same loops: commands/window"
rm "$t/src/shutdown/restart.cpp"

# A longer loop through a knot of folders that include each other: the close
# reaching the transcription, whose recordings lead back to the data folder.
put shutdown/close.cpp "shutdown/state/shutdown.h" "commands/transcription/transcriber.h"
fails_naming "loop through a knot" "include cycle: commands/transfer → data_location → shutdown → commands/transcription → commands/audio … commands/transfer (commands/transfer/uses_data_location.cpp:1, data_location/uses_shutdown.cpp:1, shutdown/close.cpp:2, commands/transcription/uses_commands_audio.cpp:1)"
put shutdown/close.cpp "shutdown/state/shutdown.h" "vault/marks.h"

# An include of one layer that no dependency lists, without a loop.
put commands/workspace/open.cpp "commands/page/tree.h"
fails_naming "unlisted" 'commands/workspace/open.cpp:1: commands/workspace includes "commands/page/tree.h" of commands/page, which is not among its listed dependencies'
run
grep -q "include cycle" <<<"$out" && fail "unlisted: a loop reported in: $out"
rm "$t/src/commands/workspace/open.cpp"

# A listed dependency that no include uses any more.
rm "$t/src/update/uses_launcher.cpp"
fails_naming "stale dependency" "update no longer includes launcher: drop the dependency from the lists"
put update/uses_launcher.cpp "launcher/api.h"
passes "every dependency used again"

# A folder without a layer, and an include of one.
put nowhere/thing.cpp "core/result.h"
fails_naming "folder of no layer" "nowhere/thing.cpp: its folder is in no layer"
rm -r "$t/src/nowhere"
put lib/entry.cpp "elsewhere/thing.h"
fails_naming "include of no layer" 'lib/entry.cpp:1: "elsewhere/thing.h" is in no layer'
rm "$t/src/lib/entry.cpp"
passes "clean again"

[ "$failed" -eq 0 ] && echo "check_layers: all cases passed"
exit "$failed"
