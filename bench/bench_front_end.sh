#!/usr/bin/env bash
# Browser timings of the front end (see front_end_speed.mjs). Skipped
# without Debian's chromium or the browser-test packages.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=@KR_SOURCE_DIR@
binary=@KR_BINARY@
if [ ! -x "${KR_CHROMIUM:-/usr/bin/chromium}" ] || [ ! -d "$source_dir/tests/e2e/node_modules" ]; then
  echo "front end: chromium or tests/e2e/node_modules missing, skipped"
  exit 77
fi
exec node "$source_dir/bench/front_end_speed.mjs" "$binary" "${KR_BENCH_ROUNDS:-15}"
