#!/usr/bin/env bash
# The article list's Vitest benches (web/bench/products_*.bench.ts): a
# keystroke on 100,000 cached articles and a journal merge, each printed as a
# ratio to its bare limit. Skipped without the front end's node_modules.
set -euo pipefail
source_dir=@KR_SOURCE_DIR@
if [ ! -d "$source_dir/web/node_modules" ]; then
  echo "products list: web/node_modules missing, skipped"
  exit 77
fi
exec bash "$source_dir/bench/vitest_bench.sh" "$source_dir/web" -- bench/products_
