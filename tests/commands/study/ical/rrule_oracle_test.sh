#!/usr/bin/env bash
# Seeded UTC repeat rules give exactly python3-dateutil's starts.
set -euo pipefail
: "${QV_BUILD_DIR:?}" "${QV_SOURCE_DIR:?}"
exec /usr/bin/python3 "$QV_SOURCE_DIR/tests/commands/study/ical/rrule_oracle.py"
