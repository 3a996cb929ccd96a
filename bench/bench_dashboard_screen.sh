#!/usr/bin/env bash
# The dashboard's Vitest bench (web/bench/dashboard.bench.ts): "Aujourd'hui"
# on a busy day against the bare receipt of its two answers, printed as a
# ratio to that limit. Skipped without the front end's node_modules.
set -euo pipefail
source_dir=@KR_SOURCE_DIR@
if [ ! -d "$source_dir/web/node_modules" ]; then
  echo "dashboard screen: web/node_modules missing, skipped"
  exit 77
fi
exec bash "$source_dir/bench/vitest_bench.sh" "$source_dir/web" -- bench/dashboard
