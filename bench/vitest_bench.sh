#!/usr/bin/env bash
# Runs Vitest benches in the front end's folder and fails when Vitest fails
# (a file that throws, a ratio over its target) or when a bench has no
# timing: Vitest reports a bench whose function throws as a success.
# Usage: vitest_bench.sh <web folder> [report.json] -- <vitest bench arguments>
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
web=$1
shift
report=
if [ "${1:-}" != -- ]; then report=$1; shift; fi
[ "${1:-}" = -- ] && shift
own_report=
if [ -z "$report" ]; then report=$(mktemp); own_report=$report; fi
trap '[ -n "$own_report" ] && rm -f "$own_report"' EXIT
status=0
(cd "$web" && npx --no-install vitest bench --run "$@" --outputJson "$report") 2>&1 || status=$?
if [ -s "$report" ]; then
  node "$here/vitest_results.mjs" "$report" || status=1
elif [ "$status" = 0 ]; then
  echo "failed: Vitest wrote no report"
  status=1
fi
exit $status
