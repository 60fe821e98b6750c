#!/usr/bin/env bash
# Each producer-style calendar, read under TZ=Europe/Paris, gives exactly
# the items written beside it.
set -euo pipefail
: "${QV_BUILD_DIR:?}" "${QV_SOURCE_DIR:?}"
here="$QV_SOURCE_DIR/tests/commands/study/ical"
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
/usr/bin/python3 "$here/make_fixtures.py" "$T"
failed=0
for want in "$T"/*.json; do
  name=$(basename "$want" .json)
  if ! TZ=Europe/Paris "$QV_BUILD_DIR/qv-ical-dump" "$T/$name.ics" >"$T/$name.out"; then
    echo "FAIL: $name: $(cat "$T/$name.out")" >&2
    failed=1
    continue
  fi
  if ! diff <(jq -S . "$want") <(jq -S -s . "$T/$name.out") >&2; then
    echo "FAIL: $name: the items differ (above: expected < read >)" >&2
    failed=1
  fi
done
[ "$failed" -eq 0 ] && echo "ok: $(ls "$T"/*.json | wc -l) producer styles read as expected"
exit "$failed"
