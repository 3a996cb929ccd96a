// The browser cases that failed in the last run, each with the first lines
// of its error: node support/failures.mjs [results/last-run.json]. A long
// log keeps its start and its end; this puts the names where they are seen.
import { existsSync, readFileSync } from 'node:fs';

const file = process.argv[2] ?? new URL('../results/last-run.json', import.meta.url).pathname;
if (!existsSync(file)) process.exit(0);

const plain = (text) => String(text ?? '').replace(/\u001b\[[0-9;]*m/g, '');
const failed = [];
function walk(suite, path) {
  for (const spec of suite.specs ?? []) {
    for (const test of spec.tests ?? []) {
      const last = test.results?.[test.results.length - 1];
      if (!last || last.status === 'passed' || last.status === 'skipped') continue;
      failed.push({ where: `${spec.file}:${spec.line}`, title: [...path, spec.title].join(' › '), status: last.status, errors: last.errors ?? [] });
    }
  }
  for (const child of suite.suites ?? []) walk(child, [...path, child.title]);
}
const report = JSON.parse(readFileSync(file, 'utf8'));
for (const suite of report.suites ?? []) walk(suite, []);
if (failed.length === 0) process.exit(0);

console.log(`[e2e] ${failed.length} browser case(s) failed:`);
for (const f of failed) {
  console.log(`- ${f.where} ${f.title} (${f.status})`);
  const message = plain(f.errors[0]?.message).split('\n').filter((l) => l.trim() !== '').slice(0, 8);
  for (const line of message) console.log(`    ${line}`);
}
