#!/usr/bin/env bash
# The phone's screens: the "12 mois" reports over 50,000 sales against a bare
# summing loop (web/bench/phone_screens.bench.ts), then the product list and
# the 7-day period of home and sales in a phone's browser, 100,000 against
# 1,000 (front_end_phone_screens.mjs); the last line gathers the three
# ratios. KR_BENCH_QUICK=1 takes 20,000 in place of 100,000 (and 50,000).
# Skipped without the front end's packages, Debian's chromium or the
# sqlite3 shell that seeds the sales.
set -euo pipefail
source_dir=@KR_SOURCE_DIR@
binary=@KR_BINARY@
if [ ! -d "$source_dir/web/node_modules/vitest" ] || [ ! -d "$source_dir/tests/e2e/node_modules" ] || [ ! -x "${KR_CHROMIUM:-/usr/bin/chromium}" ] || ! command -v sqlite3 >/dev/null; then
  echo "phone screens: web/node_modules, tests/e2e/node_modules, chromium or sqlite3 missing, skipped"
  exit 77
fi
out=$(mktemp)
trap 'rm -f "$out"' EXIT
status=0
(cd "$source_dir/web" && npx --no-install vitest bench --run bench/phone_screens) >"$out" 2>&1 || status=$?
cat "$out"
node "$source_dir/bench/front_end_phone_screens.mjs" "$binary" ${KR_BENCH_ROUNDS:-} >>"$out" 2>&1 || status=$?
tail -n 5 "$out"
reports=$(grep -Eo 'phone reports/bare [0-9.]+' "$out" | tail -n 1 | grep -Eo '[0-9.]+$' || true)
screens=$(grep -Eo '^products [0-9.]+; sales [0-9.]+' "$out" | tail -n 1 || true)
echo "phone screens: ${screens:-products ?; sales ?}; reports ${reports:-?}"
exit $status
