// Checks a Vitest bench report (--outputJson): Vitest exits 0 when the
// function of a bench throws, leaving that bench without a single timing, so
// every bench of the report must have timings. Prints each one that has none
// and exits 1 then.
// Usage: node bench/vitest_results.mjs <report.json>
import { readFileSync } from 'node:fs';

const report = JSON.parse(readFileSync(process.argv[2], 'utf8'));
const missing = [];
let seen = 0;
for (const file of report.files ?? []) {
  for (const group of file.groups ?? []) {
    for (const b of group.benchmarks ?? []) {
      seen += 1;
      if (!(b.sampleCount > 0) || !Number.isFinite(b.mean)) missing.push(`${group.fullName} > ${b.name}`);
    }
  }
}
for (const name of missing) console.log(`failed: ${name} has no timing (its function threw)`);
if (seen === 0) console.log('failed: the report holds no bench');
process.exit(missing.length > 0 || seen === 0 ? 1 : 0);
