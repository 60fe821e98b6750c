#!/usr/bin/env bash
# The native tablet stream at the GTK level: a real X display, window and
# web view, fabricated pen devices and tools, events emitted on the
# widgets' signals (qv-tablet-gtk), and one run on a Broadway display.
if [ -z "${QV_INNER:-}" ]; then
  QV_INNER=1 exec "$QV_SOURCE_DIR/tests/harness/on-own-display" 800x600x24 dbus-run-session -- bash "$0" 2>&1
fi
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
export NO_AT_BRIDGE=1 QUORVANE_LOG=tablet=debug
unset QUORVANE_TABLET_FAKE QUORVANE_TABLET_TRACE QUORVANE_TABLET_NATIVE
mkdir -p "$QV_T/log"
out=$(timeout 120 "$QV_BUILD_DIR/qv-tablet-gtk" "$QV_T/log" 2>"$QV_T/err")
[ -n "$out" ] || fail "no output: $(tail -5 "$QV_T/err")"
# case NAME: the line of that case, compact.
case_line() { jq -c --arg c "$1" 'select(.case == $c) | del(.case)' <<<"$out"; }

expect_eq "bridge" "$(case_line bridge)" \
  '{"state":{"state":"active","backend":"x11","tablets":[],"fake":false},"before":false,"after":true}'
expect_eq "filters" "$(case_line filters)" \
  '{"seen":8,"samples":["proximityIn/pen/0","move/pen/0","proximityOut/pen/0","proximityIn/eraser/0","down/eraser/32"],"batches":1,"sent":5}'
expect_eq "origin" "$(case_line origin)" '{"points":[[10,60],[10,60],[5,30]],"mask":true}'
expect_eq "later handler" "$(case_line 'later handler')" \
  '{"view":3,"toplevel":2,"samples":["proximityIn/pen/0","move/pen/0","move/pen/0","move/pen/0","proximityOut/pen/0","proximityIn/pen/0"]}'
expect_eq "state" "$(case_line state)" \
  '{"samples":["proximityIn/pen/0","down/pen/1","move/pen/5","up/pen/4","move/pen/0"],"times":[500,500,501,4294967295,4294967299]}'
expect_eq "axes" "$(case_line axes)" \
  '{"fabricated":[null,null,null,null,null,null],"table":[0.5,-90,18,90,null,0.3],"proximity":[null,null,null,null,null,null]}'
expect_eq "tools" "$(case_line tools | jq -c '.steps')" \
  '[["eraser tool",["proximityIn/eraser","move/eraser"],1],["removed: by the device",["proximityOut/eraser","proximityIn/pen","move/pen"],1],["still removed",["move/pen"],1],["added back",["proximityOut/pen","proximityIn/eraser","move/eraser"],2],["proximity out: the entry'"'"'s tool",["proximityOut/eraser"],2],["pen tool",["proximityIn/pen","move/pen"],3],["removed elsewhere: the entry'"'"'s",["move/pen"],3]]'
expect_eq "tablets" "$(case_line tablets)" \
  '{"state":{"state":"active","backend":"x11","tablets":["Pen A","Pen B","Pen A"],"fake":false},"started":"stream of main started on x11: 3 tablet device(s) [\"Pen A\", \"Pen B\", \"Pen A\"], synthetic false, trace false"}'
expect_eq "unavailable" "$(case_line unavailable)" \
  '{"no display":"no GDK display","broadway by the table":"GdkBroadwayDisplay has no tablet events","no window":"the webview is not in a window","registered":false}'
expect_eq "destroy" "$(case_line destroy)" \
  '{"handlers before":[1,1,2],"handlers after":[0,0,0],"lines":["stream of second stopped: the window was destroyed","stream of second ended"],"registered":false,"freed":true}'
expect_eq "channel fails" "$(case_line 'channel fails')" '{"stopped":true,"attempts":1,"registered":false}'
expect_eq "hand-over" "$(case_line hand-over)" \
  '{"direct":true,"slept":true,"answer":"the webview did not answer","late start stopped":true,"registered":false}'
expect_eq "real pointer" "$(case_line 'real pointer')" '{"seen":true,"samples":0,"batches":0}'

# --- A Broadway display has no tablet events.
export XDG_RUNTIME_DIR="$QV_T/run"
broadwayd :9 >"$QV_T/broadwayd.log" 2>&1 &
broadway=$!
for _ in $(seq 100); do
  [ -S "$XDG_RUNTIME_DIR/broadway10.socket" ] && break
  sleep 0.1
done
line=$(GDK_BACKEND=broadway BROADWAY_DISPLAY=:9 timeout 60 "$QV_BUILD_DIR/qv-tablet-gtk" "$QV_T/log" broadway 2>>"$QV_T/err")
kill "$broadway" 2>/dev/null
wait "$broadway" 2>/dev/null
expect_eq "broadway" "$line" \
  '{"case":"broadway","display":"GdkBroadwayDisplay","reason":"GdkBroadwayDisplay has no tablet events"}'
finish
