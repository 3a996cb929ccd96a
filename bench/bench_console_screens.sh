#!/usr/bin/env bash
# The console screens' Vitest bench (web/bench/console.bench.ts): a products
# keystroke among 100,000 articles and the dashboard built from its two
# answers, each printed as a ratio to its bare limit. Skipped without the
# front end's node_modules.
set -euo pipefail
source_dir=@KR_SOURCE_DIR@
if [ ! -d "$source_dir/web/node_modules" ]; then
  echo "console screens: web/node_modules missing, skipped"
  exit 77
fi
out=$(mktemp)
trap 'rm -f "$out"' EXIT
status=0
bash "$source_dir/bench/vitest_bench.sh" "$source_dir/web" -- bench/console >"$out" 2>&1 || status=$?
cat "$out"
# The ratios come last, after Vitest's own table.
grep -E '^console: products [0-9.]+; dashboard [0-9.]+$' "$out" | tail -n 1 || true
exit $status
