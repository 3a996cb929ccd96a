// One slowness factor for the whole browser run: how much longer than on a
// quiet machine a case may take here. The runner measures it once from the
// machine (tests/e2e/run, `node support/slowness.mjs`) and passes it on as
// KR_E2E_SLOWNESS, so that every worker and every case uses the same figure.
import { availableParallelism, loadavg } from 'node:os';
import { fileURLToPath } from 'node:url';

const MAX_SLOWNESS = 6;

// The load waiting for each core over the last minute, rounded up: 1 on a
// quiet or moderately busy machine, 3 where three programs want every core.
export function measureSlowness() {
  const perCore = loadavg()[0] / Math.max(1, availableParallelism());
  return Math.min(MAX_SLOWNESS, Math.max(1, Math.ceil(perCore)));
}

export function slowness() {
  const given = Number(process.env.KR_E2E_SLOWNESS);
  return Number.isFinite(given) && given >= 1 ? Math.min(MAX_SLOWNESS, given) : measureSlowness();
}

// A case's own time limit, stretched by the run's factor.
export function scaled(ms) {
  return Math.round(ms * slowness());
}

if (process.argv[1] === fileURLToPath(import.meta.url)) console.log(measureSlowness());
