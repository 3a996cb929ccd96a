#!/usr/bin/env bash
# The purchases screen's Vitest benches (web/bench/purchases.bench.ts): the
# delivery-note line matcher against a bare Dice loop and the purchase list's
# load and keystroke against a bare includes loop, each printed as a ratio to
# its bare limit. Skipped without the front end's node_modules.
set -euo pipefail
source_dir=@KR_SOURCE_DIR@
if [ ! -d "$source_dir/web/node_modules" ]; then
  echo "purchases screen: web/node_modules missing, skipped"
  exit 0
fi
cd "$source_dir/web"
exec npx --no-install vitest bench --run bench/purchases 2>&1
