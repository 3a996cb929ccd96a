// The float typed while the till is still asking the core what the drawer
// was left with: the late answer shows beside the field and never replaces
// what the person counted.
import { expect, open, signIn, test } from '../support/fixtures.mjs';
import { setSetting, TODAY } from './till_support.mjs';

const NB = '[\\s\\u00a0\\u202f]';

test('a float typed before the drawer’s last count is known stays as typed', async ({ page, kr }) => {
  await page.setViewportSize({ width: 1280, height: 800 });
  // The full control asks for the float: the dialog stays up.
  await setSetting(kr, 'cash_control_mode', 'full');
  const next = new Date(`${TODAY}T12:00:00`);
  next.setDate(next.getDate() + 1);
  const nextDay = `${next.getFullYear()}-${String(next.getMonth() + 1).padStart(2, '0')}-${String(next.getDate()).padStart(2, '0')}`;
  const answer = { today: TODAY, day: TODAY, state: 'none', nextDay, carried: 5000 };
  // The till reads the day once before it asks for the float; the dialog's
  // own reads wait until the person has typed.
  let calls = 0;
  let released = false;
  const held = [];
  const reply = (route) => route.fulfill({ contentType: 'application/json', body: JSON.stringify(answer) });
  await page.route('**/__kr/invoke/business_day_status', (route) => {
    calls += 1;
    if (calls === 1 || released) return reply(route);
    held.push(route);
  });
  await signIn(page, kr, '6829');
  await open(page, kr, '/register');
  const day = page.getByTestId('day-dialog');
  await expect.poll(() => held.length).toBeGreaterThan(0);
  await day.getByRole('textbox').fill('4800');
  released = true;
  for (const route of held.splice(0)) await reply(route);
  await expect(day.getByTestId('day-carried')).toContainText(new RegExp(`5${NB}000,00${NB}DA`));
  await expect(day.getByRole('textbox')).toHaveValue('4800');
  await expect(day.getByTestId('day-float-difference')).toContainText(new RegExp(`200,00${NB}DA seront enregistrés comme retrait du fond de caisse`));
});
