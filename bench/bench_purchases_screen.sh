#!/usr/bin/env bash
# The purchases screen's Vitest benches (web/bench/purchases.bench.ts): the
# delivery-note line matcher against a bare Dice loop and the purchase list's
# load and keystroke against a bare includes loop, each printed as a ratio to
# its bare limit. Skipped without the front end's node_modules.
set -euo pipefail
source_dir=@KR_SOURCE_DIR@
if [ ! -d "$source_dir/web/node_modules" ]; then
  echo "purchases screen: web/node_modules missing, skipped"
  exit 77
fi
exec bash "$source_dir/bench/vitest_bench.sh" "$source_dir/web" -- bench/purchases
