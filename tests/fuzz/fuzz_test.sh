#!/usr/bin/env bash
# Builds the libFuzzer project beside this script with clang 14 (its own
# build folder, <build>/fuzz) and runs the import and calendar targets at
# once from the saved inputs of regressions/ plus a 10^6-deep skipped
# nesting, each for QV_FUZZ_SECONDS (60 by default). Fails on any sanitizer report, crash, hang
# or memory blow-up (libFuzzer keeps the input as crash-<target>-* in the
# printed folder) and on a file written outside the run's temporary folder.
# Prints each target's executions, executions per second and coverage.
# With --build-only it builds and stops: the test command builds it in its
# build stage, on every core, rather than beside the other tests.
set -uo pipefail
src=${QV_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}
build=${QV_BUILD_DIR:-$src/build}/fuzz
seconds=${QV_FUZZ_SECONDS:-60}
targets=(page_archive markdown_import stored_records link_paths ical)

if ! cmake -S "$src/tests/fuzz" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  >"$build.configure.log" 2>&1; then
  cat "$build.configure.log"; exit 1
fi
if ! cmake --build "$build" -j "${QV_FUZZ_BUILD_JOBS:-3}" >"$build.build.log" 2>&1; then
  tail -n 60 "$build.build.log"; exit 1
fi
[ "${1:-}" = "--build-only" ] && exit 0

run=$(mktemp -d "${TMPDIR:-/tmp}/qv-fuzz-run.XXXXXX")
# Runs sit three folders down, so a path that climbs out would land in
# $run, where the check below sees it.
work="$run/a/b/c"
mkdir -p "$work/tmp"
for t in "${targets[@]}"; do
  mkdir -p "$work/corpus/$t"
  cp "$src/tests/fuzz/regressions/$t/"* "$work/corpus/$t/"
done
python3 -c 'import sys; sys.stdout.buffer.write(b"\x0c{\"skipped\":" + b"[" * 10**6 + b"]" * 10**6 + b"}")' \
  >"$work/corpus/stored_records/deep_skipped_million"

pids=()
for t in "${targets[@]}"; do
  (cd "$work" && TMPDIR="$work/tmp" exec "$build/fuzz_$t" -max_total_time="$seconds" -rss_limit_mb=2560 -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$work/crash-$t-" "$work/corpus/$t" >"$run/$t.log" 2>&1) &
  pids+=($!)
done
status=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if ! wait "${pids[$i]}"; then
    status=1
    echo "== $t failed; its input and log are kept in $work"
    grep -E -A 30 'ERROR|SUMMARY|runtime error|fuzz check failed' "$run/$t.log" | head -n 60
  fi
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$run/$t.log")
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$run/$t.log")
  cov=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$run/$t.log" | tail -n 1)
  echo "$t: ${execs:-?} runs, ${speed:-?} runs/s, ${cov:-no coverage line}"
done

outside=$(find "$run" -mindepth 1 -not -path "$work" -not -path "$work/*" -not -path "$run/a" -not -path "$run/a/b" \
  -not -name '*.log')
if [ -n "$outside" ]; then
  status=1
  echo "written outside the run's folder:"; echo "$outside"
fi

if [ "$status" -eq 0 ]; then
  rm -rf "$run"
  echo "fuzz: ${#targets[@]} targets, ${seconds} s each, no finding"
fi
exit "$status"
