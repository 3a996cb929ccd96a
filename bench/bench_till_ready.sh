#!/usr/bin/env bash
# How soon the till sells on 100,000 articles (see till_ready_speed.mjs).
# Skipped (exit 77, which the run lists apart) without Debian's chromium, the browser-test packages or the
# sqlite3 shell that seeds the shop.
set -euo pipefail
source_dir=@KR_SOURCE_DIR@
binary=@KR_BINARY@
if [ ! -x "${KR_CHROMIUM:-/usr/bin/chromium}" ] || [ ! -d "$source_dir/tests/e2e/node_modules" ] || ! command -v sqlite3 >/dev/null; then
  echo "till ready: chromium, tests/e2e/node_modules or sqlite3 missing, skipped"
  exit 77
fi
exec node "$source_dir/bench/till_ready_speed.mjs" "$binary" "${KR_BENCH_ROUNDS:-5}"
