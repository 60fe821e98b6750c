#!/usr/bin/env bash
# The calendar reader's table of edge cases, through qv-ical-dump.
set -euo pipefail
: "${QV_BUILD_DIR:?}" "${QV_SOURCE_DIR:?}"
exec /usr/bin/python3 "$QV_SOURCE_DIR/tests/commands/study/ical/reader_cases.py"
