#!/usr/bin/env bash
# The books screens: reading a 20,000-line bank statement and normalising a
# management pack of 5,000 parties (web/bench/books.bench.ts), then
# "Calculer" on a 50,000-line ledger in chromium (books_speed.mjs), each as a
# ratio to its bare limit; the last line gathers the three. KR_BENCH_QUICK=1
# takes a fifth of the sizes. Skipped without the front end's packages or
# Debian's chromium.
set -euo pipefail
source_dir=@KR_SOURCE_DIR@
binary=@KR_BINARY@
if [ ! -d "$source_dir/web/node_modules/vitest" ] || [ ! -d "$source_dir/tests/e2e/node_modules" ] || [ ! -x "${KR_CHROMIUM:-/usr/bin/chromium}" ]; then
  echo "books screens: web/node_modules, tests/e2e/node_modules or chromium missing, skipped"
  exit 77
fi
out=$(mktemp)
trap 'rm -f "$out"' EXIT
status=0
bash "$source_dir/bench/vitest_bench.sh" "$source_dir/web" -- bench/books >"$out" 2>&1 || status=$?
cat "$out"
node "$source_dir/bench/books_speed.mjs" "$binary" "${KR_BENCH_ROUNDS:-$([ -n "${KR_BENCH_QUICK:-}" ] && echo 7 || echo 9)}" >>"$out" 2>&1 || status=$?
tail -n 3 "$out"
pair=$(grep -Eo 'bank-csv/bare [0-9.]+; pack/parse [0-9.]+' "$out" | tail -n 1 || true)
ledger=$(grep -Eo '^ledger/bare [0-9.]+' "$out" | tail -n 1 || true)
echo "books screens: ${pair:-bank-csv/bare ?; pack/parse ?}; ${ledger:-ledger/bare ?}"
exit $status
