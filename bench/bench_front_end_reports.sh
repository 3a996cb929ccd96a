#!/usr/bin/env bash
# The reports screen: the activity workspace's cards and series over 50,000
# sales against a bare loop (web/bench/reports.bench.ts), then opening the
# screen on 200,000 older sales against 2,000 in chromium
# (reports_speed.mjs); the last line gathers both ratios. KR_BENCH_QUICK=1
# takes a tenth of the sizes. Skipped without the front end's packages,
# Debian's chromium or the sqlite3 shell that seeds the shops.
set -euo pipefail
source_dir=@KR_SOURCE_DIR@
binary=@KR_BINARY@
if [ ! -d "$source_dir/web/node_modules/vitest" ] || [ ! -d "$source_dir/tests/e2e/node_modules" ] || [ ! -x "${KR_CHROMIUM:-/usr/bin/chromium}" ] || ! command -v sqlite3 >/dev/null; then
  echo "reports: web/node_modules, tests/e2e/node_modules, chromium or sqlite3 missing, skipped"
  exit 77
fi
out=$(mktemp)
trap 'rm -f "$out"' EXIT
status=0
(cd "$source_dir/web" && npx --no-install vitest bench --run bench/reports) >"$out" 2>&1 || status=$?
cat "$out"
node "$source_dir/bench/reports_speed.mjs" "$binary" "${KR_BENCH_ROUNDS:-$([ -n "${KR_BENCH_QUICK:-}" ] && echo 5 || echo 9)}" >>"$out" 2>&1 || status=$?
tail -n 4 "$out"
activity=$(grep -Eo 'activity/bare [0-9.]+' "$out" | tail -n 1 || true)
open=$(grep -Eo '^open big/small [0-9.]+' "$out" | tail -n 1 || true)
echo "reports: ${activity:-activity/bare ?}; ${open:-open big/small ?}"
exit $status
