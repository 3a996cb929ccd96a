#!/usr/bin/env bash
# The till's sales journal opened with a long sales history (see
# front_end_journal.mjs). Skipped without Debian's chromium, the
# browser-test packages or the sqlite3 shell that seeds the history.
set -euo pipefail
source_dir=@KR_SOURCE_DIR@
binary=@KR_BINARY@
if [ ! -x "${KR_CHROMIUM:-/usr/bin/chromium}" ] || [ ! -d "$source_dir/tests/e2e/node_modules" ] || ! command -v sqlite3 >/dev/null; then
  echo "journal: chromium, tests/e2e/node_modules or sqlite3 missing, skipped"
  exit 0
fi
exec node "$source_dir/bench/front_end_journal.mjs" "$binary" "${KR_BENCH_ROUNDS:-9}"
