// The float typed while the till is still asking the core what the drawer
// was left with: the late answer shows beside the field and never replaces
// what the person counted.
import { expect, open, signIn, test } from '../support/fixtures.mjs';
import { expectNoFrench, expectUncovered, setSetting, signInAs, TODAY } from './till_support.mjs';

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

// The same morning met by a new manager at the smaller window, in French and
// in Arabic: the day before closed with 5,000 left in the drawer, the till is
// reached from the dock, 4,800 is counted and typed while the till still asks
// what the drawer was left with, and the day opens on the 4,800 typed with the
// 200 missing booked as taken out of the float.
const WORDS = {
  fr: { carried: 'Laissé dans le tiroir à la dernière clôture', out: 'seront enregistrés comme retrait du fond de caisse', open: 'Ouvrir la caisse' },
  ar: { carried: 'ما تُرك في الدرج عند آخر إقفال', out: 'كسحب من رصيد الصندوق', open: 'فتح الصندوق' },
};

for (const language of ['fr', 'ar']) {
  const w = WORDS[language];
  test(`at 1024×768 in ${language === 'fr' ? 'French' : 'Arabic'}: a float typed from the dock before the last count is known opens the day as typed`, async ({ page, kr }) => {
    await page.setViewportSize({ width: 1024, height: 768 });
    await setSetting(kr, 'cash_control_mode', 'full');
    if (language === 'ar') await setSetting(kr, 'kr-settings', { language: 'ar' });
    // The earlier shift of the drawer closed on 5,000.
    const manager = await kr.call('auth_login', { passkey: '6829' });
    const authToken = manager.token;
    await kr.call('shift_ensure_active', { registerId: 'register-main', userId: manager.id, userName: 'Admin', openingFloat: 5000, businessDate: TODAY, authToken });
    await kr.call('shift_close_active', { registerId: 'register-main', closingBalance: 5000, notes: null, authToken });

    // From the dock on, the till's first read of the day goes through; the
    // day dialog's own waits until the float is typed.
    let holding = false;
    let passed = 0;
    const held = [];
    await page.route('**/__kr/invoke/business_day_status', (route) => {
      if (!holding) return route.continue();
      passed += 1;
      if (passed === 1) return route.continue();
      held.push(route);
    });
    await signInAs(page, kr, '6829', language);
    const dockButton = page.getByTestId('management-dock').getByRole('button', { name: language === 'ar' ? 'البيع (الصندوق)' : 'Vente (caisse)' });
    await expectUncovered(dockButton);
    holding = true;
    await dockButton.click();
    await expect(page).toHaveURL(/\/register$/);
    const day = page.getByTestId('day-dialog');
    const field = day.getByRole('textbox');
    await expect(field).toBeFocused();
    await expect.poll(() => held.length).toBeGreaterThan(0);
    await expect(day.getByTestId('day-carried')).toHaveCount(0);
    await field.fill('4800');
    holding = false;
    for (const route of held.splice(0)) await route.continue();

    await expect(day.getByTestId('day-carried')).toContainText(new RegExp(`${w.carried}.*5[\\s\\u00a0\\u202f.]000[,\u066b]00`));
    await expect(field).toHaveValue('4800');
    await expect(day.getByTestId('day-float-difference')).toContainText(new RegExp(`200[,\u066b]00${NB}\\S+ ${w.out}`));
    if (language === 'ar') await expectNoFrench(day, ['Admin', 'DA']);
    const openButton = day.getByRole('button', { name: w.open });
    await expectUncovered(openButton);
    await openButton.click();
    await expect(day).toHaveCount(0);
    await expect(page.getByTestId('till')).toHaveAttribute('data-blocked', 'false');

    const shift = await kr.call('shift_get_active', { registerId: 'register-main', businessDate: TODAY });
    expect(shift.openingFloat).toBe(4800);
    // The 200 counted short left the drawer's cash in the books.
    const book = await kr.call('gl_report_get', { startDate: TODAY, endDate: TODAY, authToken });
    const floats = book.journals.filter((j) => j.sourceKind === 'float_difference');
    expect(floats.map((j) => j.lines.find((l) => l.accountCode === '101000')).map((l) => [l.debit, l.credit])).toEqual([[5000, 0], [0, 200]]);
  });
}
