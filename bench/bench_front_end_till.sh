#!/usr/bin/env bash
# Every front-end benchmark file (web/bench), one after another so that none
# times its work while another file loads the machine; a file whose ratio is
# over its target fails the run. The till's scan and search speeds
# (till_input.bench.ts) are read from the report, each as a ratio to its bare
# limit measured in the same run. Skipped without the front end's packages.
set -euo pipefail
source_dir=@KR_SOURCE_DIR@
web="$source_dir/web"
if [ ! -d "$web/node_modules/vitest" ]; then
  echo "till input: web/node_modules missing, skipped"
  exit 77
fi
report=$(mktemp)
log=$(mktemp)
trap 'rm -f "$report" "$log"' EXIT
if ! bash "$source_dir/bench/vitest_bench.sh" "$web" "$report" -- --no-file-parallelism bench/ >"$log" 2>&1; then
  cat "$log"
  exit 1
fi
# Each group holds its bare limit first, then the till's own case.
node - "$report" <<'JS'
const report = JSON.parse(require('node:fs').readFileSync(process.argv[2], 'utf8'));
const targets = { 'scan among 100,000 products': 2, 'name-search keystroke': 2 };
for (const file of report.files) {
  for (const group of file.groups) {
    const [bare, own] = group.benchmarks;
    const name = group.fullName.split(' > ').pop();
    const ratio = own.mean / bare.mean;
    const target = targets[name];
    console.log(`${name}: ${own.name} ${own.mean.toFixed(4)} ms / ${bare.name} ${bare.mean.toFixed(4)} ms = ${ratio.toFixed(2)}${target ? ` (target <= ${target})` : ''}`);
    if (target && !(ratio <= target)) process.exitCode = 1;
  }
}
JS
