// Browser tests of the front end: Debian's chromium, driven through the
// program's local browser bridge. No browser is downloaded.
import { availableParallelism } from 'node:os';
import { defineConfig } from '@playwright/test';

import { scaled } from './support/slowness.mjs';

export const CHROMIUM = process.env.KR_CHROMIUM ?? '/usr/bin/chromium';

export default defineConfig({
  testDir: './specs',
  testMatch: '**/*.spec.mjs',
  // Generous waits, stretched on a busy machine: the suite shares it with the
  // other test programs.
  timeout: scaled(30_000),
  expect: { timeout: scaled(10_000) },
  fullyParallel: true,
  // Each worker runs its own program and browser: half the cores keeps a
  // small machine from starving them.
  workers: Number(process.env.KR_E2E_WORKERS ?? Math.max(2, Math.min(4, Math.floor(availableParallelism() / 2)))),
  retries: 0,
  reporter: [['list'], ['json', { outputFile: 'results/last-run.json' }]],
  outputDir: 'results/artifacts',
  use: {
    browserName: 'chromium',
    headless: true,
    viewport: { width: 1280, height: 800 },
    launchOptions: {
      executablePath: CHROMIUM,
      args: [
        '--no-sandbox',
        '--disable-gpu',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
        '--no-first-run',
      ],
    },
    trace: 'off',
    screenshot: 'only-on-failure',
  },
});
