#!/usr/bin/env bash
# Start-up to ready on 1,000,000 sales against 10,000 (see startup_speed.mjs).
# Skipped (exit 77, which the run lists apart) without the browser-test packages (the program helper lives there)
# or the sqlite3 shell that seeds the shops.
set -euo pipefail
source_dir=@KR_SOURCE_DIR@
binary=@KR_BINARY@
if [ ! -d "$source_dir/tests/e2e/node_modules" ] || ! command -v sqlite3 >/dev/null; then
  echo "start-up: tests/e2e/node_modules or sqlite3 missing, skipped"
  exit 77
fi
exec node "$source_dir/bench/startup_speed.mjs" "$binary" "${KR_BENCH_ROUNDS:-9}"
