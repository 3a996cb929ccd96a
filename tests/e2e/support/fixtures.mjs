// Each test gets a program of its own (fresh data folder with the seeded
// accounts) and a browser context admitted to its bridge.
import { test as base, expect } from '@playwright/test';
import { withoutWelcome } from './guide_welcome.mjs';
import { Program } from './program.mjs';
import { scaled } from './slowness.mjs';

export const test = base.extend({
  // A shop at its very first start, the original keys untouched.
  firstStart: [false, { option: true }],
  // Environment of the program, for a test that points it at a fake service.
  programEnv: [{}, { option: true }],
  // The guided tours' welcome, which every new account sees once; the cases of
  // other screens start as accounts that have already put it off, so that the
  // prompt in the corner covers none of their controls.
  guideWelcome: [false, { option: true }],
  // Its start has a limit of its own, the case's, so that a start slowed by a
  // busy disk does not eat into the case's time. Just before that limit the
  // start gives up with what the program wrote.
  kr: [
    async ({ firstStart, programEnv }, use, testInfo) => {
      const program = await Program.start({ firstStart, env: programEnv, within: scaled(30_000) - 2_000 });
      try {
        await use(program);
      } finally {
        if (testInfo.status !== testInfo.expectedStatus) await testInfo.attach('program output', { body: program.output });
        await program.stop();
      }
    },
    { timeout: scaled(30_000) },
  ],
  context: async ({ context, kr, guideWelcome }, use) => {
    await kr.admit(context);
    if (!guideWelcome) await withoutWelcome(context);
    await use(context);
  },
});

export { expect };

/** Opens `path` on the program's bridge. */
export async function open(page, kr, path) {
  await page.goto(kr.url(path));
}

/** Signs in on "/" with `key` and waits for the start screen. */
export async function signIn(page, kr, key, label) {
  await open(page, kr, label ? `/?window=${label}` : '/');
  const field = page.getByPlaceholder("Clé d'accès");
  await expect(field).toBeFocused();
  await field.fill(key);
  await field.press('Enter');
  await expect(page).not.toHaveURL(/\/(\?.*)?$/);
}

/** Counts the page's calls of one command through the bridge. */
export function countCalls(page, name) {
  const counter = { n: 0 };
  page.on('request', (r) => {
    if (r.url().endsWith(`/__kr/invoke/${name}`)) counter.n += 1;
  });
  return counter;
}
