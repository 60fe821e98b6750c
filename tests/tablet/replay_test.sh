#!/usr/bin/env bash
# The tablet sample engine on a virtual clock (qv-tablet-replay): the
# synthetic script against its golden samples, the trace and button lines,
# a full pending list, the flush cadence, a failing channel and the stall.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
replay="$QV_BUILD_DIR/qv-tablet-replay"
unset QUORVANE_TABLET_TRACE QUORVANE_TABLET_FAKE_HZ
samples() { jq -c 'select(.batch) | .batch.samples[]'; }
messages() { jq -r 'select(.log) | .log.target + ": " + .log.message'; }

# --- The script: 80 records give the 80 golden samples, one a tick.
out=$("$replay" --synthetic 80)
expect_eq "synthetic samples" "$(samples <<<"$out" | jq -c 'del(.time, .receivedAt)')" \
  "$(jq -c . "$QV_SOURCE_DIR/tests/tablet/synthetic_samples.golden")"
expect_eq "synthetic end" "$(jq -c 'select(.end) | .end' <<<"$out")" '{"eventsSeen":80,"samplesSeen":80,"pending":0}'
# Each sample's time is its tick's clock, received as it was made.
expect_eq "times" "$(samples <<<"$out" | jq -s -c '[.[] | .time == .receivedAt] | all')" true
expect_eq "first time" "$(samples <<<"$out" | head -1 | jq -c .time)" 1008
# The flush is one shot, 8 ms after the first sample of an empty list.
expect_eq "batch sizes" "$(jq -c 'select(.batch) | .batch.samples | length' <<<"$out" | sort -u | tr '\n' ' ')" "2 "
expect_eq "sent 8 ms after the first" \
  "$(jq -c 'select(.batch) | .batch | .sentAt - .samples[0].receivedAt' <<<"$out" | sort -u | tr '\n' ' ')" "8 "

# --- Trace lines.
out=$(QUORVANE_TABLET_TRACE=1 "$replay" --synthetic 80)
expect_eq "record 0 traced" "$(messages <<<"$out" | grep -m1 'proximity-in')" \
  "tablet-trace: main proximity-in t=1008 device=synthetic axes=0 tool=Some(Pen) source=Pen x=NaN y=NaN pressure=- tilt=-,- held=0x0"
expect_eq "record 51 buttons" "$(messages <<<"$out" | grep 'on press3')" \
  "tablet: main buttons held gdk 0x1 -> 0x5 on press3 (tool Some(Pen)): sample buttons 3"
expect_eq "sent lines" "$(messages <<<"$out" | grep -c '^tablet-trace: main sent 2 sample(s)$')" 40
without=$("$replay" --synthetic 80)
expect_eq "no trace when off" "$(messages <<<"$without" | grep -c tablet-trace)" 0

# --- At 2000 Hz a tick is 16 records.
out=$(QUORVANE_TABLET_FAKE_HZ=2000 "$replay" --synthetic 10)
expect_eq "16 a tick" "$(jq -c 'select(.end) | .end.eventsSeen' <<<"$out")" 160

# --- 1500 samples before a flush: the newest 1024, 476 dropped; then 0.
{
  echo '{"kind":3,"device":0,"tool":0,"time":0}'
  for t in $(seq 1 1499); do printf '{"kind":0,"device":0,"tool":0,"x":%d,"y":5,"time":%d}\n' "$t" "$t"; done
  echo '{"advanceMs":8}'
  echo '{"kind":0,"device":0,"tool":0,"x":1,"y":5,"time":1500}'
  echo '{"advanceMs":8}'
} >"$QV_T/burst.jsonl"
out=$("$replay" <"$QV_T/burst.jsonl")
expect_eq "full list" "$(jq -c 'select(.batch) | .batch | [(.samples | length), .samples[0].time, .samples[-1].time, .dropped]' <<<"$out")" \
  $'[1024,476,1499,476]\n[1,1500,1500,0]'

# --- A device clock that wraps.
out=$("$replay" <<'IN'
{"kind":0,"device":0,"tool":0,"x":1,"y":1,"time":4294967290}
{"kind":0,"device":0,"tool":0,"x":1,"y":1,"time":10}
IN
)
expect_eq "wrapped time" "$(samples <<<"$out" | jq -c .time | tail -1)" 4294967306

# --- A channel that fails stops the stream; nothing is sent again.
out=$("$replay" --synthetic 20 --fail-after 2)
expect_eq "sent before the failure" "$(jq -c 'select(.batch)' <<<"$out" | wc -l)" 2
expect_eq "closed" "$(messages <<<"$out")" \
  $'tablet: stream of main stopped: the channel is closed (gone)\ntablet: stream of main ended'

# --- The watchdog: a 3000 ms gap stalls, 2250 does not, 2251 does.
for gap in 3000 2250 2251; do
  out=$(printf '{"advanceMs":250}\n{"advanceMs":%d}\n' "$gap" | "$replay")
  case $gap in
    2250)
      expect_eq "gap $gap" "$(jq -c 'select(.batch or .log)' <<<"$out")" "" ;;
    *)
      late=$((gap - 250))
      expect_eq "gap $gap: batch" "$(jq -c 'select(.batch) | .batch | del(.sentAt)' <<<"$out")" \
        '{"samples":[],"dropped":0,"stopped":"the main loop stalled for '"$late"' ms"}'
      expect_eq "gap $gap: lines" "$(messages <<<"$out")" \
        "backend: native tablet stream stopped: the main loop stalled for $late ms"$'\n'"tablet: stream of main stopped: the main loop stalled for $late ms"$'\n'"tablet: stream of main ended" ;;
  esac
done

# --- The rate line, every 5 s of the watchdog.
{
  for t in $(seq 1 10); do printf '{"kind":0,"device":0,"tool":0,"x":%d,"y":5,"time":%d}\n' "$t" "$t"; done
  for _ in $(seq 1 20); do echo '{"advanceMs":250}'; done
} >"$QV_T/rate.jsonl"
out=$("$replay" <"$QV_T/rate.jsonl")
expect_eq "rate line" "$(messages <<<"$out")" "tablet: stream of main: 2 GDK events/s seen, 2 tablet samples/s"
finish
