#!/usr/bin/env bash
# Builds databases as earlier releases left them, for the upgrade tests.
#
#   make-fixture.sh DB VERSION [ROWS.sql]
#     The tables of version 1, brought to VERSION by the migration scripts of
#     this source tree, then the rows of ROWS.sql, then user_version = VERSION.
#     VERSION 0 gives the version 1 tables with user_version 0.
#   make-fixture.sh --wal FOLDER
#     FOLDER/quorvane.db at version 31 in its header, with a write-ahead log
#     FOLDER/quorvane.db-wal that sets version 33.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
schema="$here/../../src/db/schema"

build() {
  local db=$1 version=$2 rows=${3:-}
  rm -f "$db" "$db-wal" "$db-shm"
  {
    cat "$here/fixtures/schema-v1.sql"
    for ((v = 2; v <= version; v++)); do
      cat "$schema/$(printf 'v%02d.sql' "$v")"
    done
    if [ -n "$rows" ]; then cat "$rows"; fi
    echo "PRAGMA user_version = $version;"
  } | sqlite3 -bail "$db"
}

if [ "${1:-}" = "--wal" ]; then
  folder=$2
  mkdir -p "$folder"
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  build "$work/live.db" 31
  # The copies are taken while the log still holds the newer version, since
  # the CLI folds the log back into the file when it exits.
  sqlite3 -bail "$work/live.db" <<SQL >/dev/null
PRAGMA journal_mode = WAL;
PRAGMA wal_autocheckpoint = 0;
PRAGMA user_version = 31;
PRAGMA wal_checkpoint;
PRAGMA user_version = 33;
.shell cp "$work/live.db" "$folder/quorvane.db"
.shell cp "$work/live.db-wal" "$folder/quorvane.db-wal"
SQL
  exit 0
fi

[ $# -ge 2 ] || { echo "usage: $0 DB VERSION [ROWS.sql] | --wal FOLDER" >&2; exit 2; }
build "$1" "$2" "${3:-}"
