// The business day on the till's screen comes from the core's clock: a
// window whose clock is a day ahead or a day back opens and sells into the
// core's day, and a day already closed says when selling resumes and why it
// does not open again.
import { expect, open, signIn, test } from '../support/fixtures.mjs';
import { addProduct, MILK, scan, setSetting, TODAY } from './till_support.mjs';

const DAY = 24 * 60 * 60 * 1000;
const shift = (date, days) => new Date(new Date(`${date}T12:00:00`).getTime() + days * DAY);
const iso = (d) => `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
const dayMonth = (date) => `${date.slice(8, 10)}/${date.slice(5, 7)}`;

/**
 * The core answers that its day is closed. Closing a day takes the whole
 * counting walk of the treasury screen (its own browser cases); the core's
 * answer for a closed day is checked by its own tests.
 */
async function closedToday(page) {
  const next = iso(shift(TODAY, 1));
  await page.route('**/__kr/invoke/business_day_status', (route) =>
    route.fulfill({ contentType: 'application/json', body: JSON.stringify({ today: TODAY, day: TODAY, state: 'closed', nextDay: next }) }),
  );
}

const CASES = [
  { viewport: { width: 1280, height: 800 }, offset: 1, label: 'a day ahead' },
  { viewport: { width: 1024, height: 768 }, offset: -1, label: 'a day back' },
];

for (const { viewport, offset, label } of CASES) {
  test(`at ${viewport.width}×${viewport.height}: a window clock ${label} opens and sells into the core's day`, async ({ page, kr }) => {
    await page.setViewportSize(viewport);
    await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 250, stock: 10, barcodes: [MILK] });
    const windowDay = iso(shift(TODAY, offset));
    await page.clock.install({ time: shift(TODAY, offset) });
    await signIn(page, kr, '6829');
    await open(page, kr, '/register');
    const day = page.getByTestId('day-dialog');
    await expect(day.getByTestId('day-clock')).toHaveText(
      `L'horloge de ce poste indique le ${dayMonth(windowDay)} : la caisse suit la journée du ${dayMonth(TODAY)}, celle du logiciel.`,
    );
    await day.getByRole('textbox').fill('1000');
    await day.getByRole('button', { name: 'Ouvrir la caisse' }).click();
    const till = page.getByTestId('till');
    await expect(till).toHaveAttribute('data-blocked', 'false');
    // The header shows the core's business day as French writes it.
    const written = (d) => d.split('-').reverse().join('/');
    await expect(till.locator('.till-head')).toContainText(written(TODAY));
    await expect(till.locator('.till-head')).not.toContainText(written(windowDay));

    await scan(page, MILK);
    await expect(page.getByTestId('cart-line')).toHaveCount(1);
    await page.keyboard.press('F9');
    await page.keyboard.press('Enter');
    await expect(page.getByTestId('toast').last()).toContainText('Paiement effectué');
    const sales = await kr.call('sales_between', { from: TODAY, to: TODAY, authToken: await kr.managerToken() });
    expect(sales.map((s) => s.businessDate)).toEqual([TODAY]);
  });

  test(`at ${viewport.width}×${viewport.height}: a closed day says when selling resumes and why it stays closed`, async ({ page, kr }) => {
    await page.setViewportSize(viewport);
    await closedToday(page);
    await signIn(page, kr, '6829');
    await open(page, kr, '/register');
    const day = page.getByTestId('day-dialog');
    const next = iso(shift(TODAY, 1));
    await expect(day.getByTestId('day-closed')).toContainText(`Journée du ${dayMonth(TODAY)} clôturée — ventes possibles dès le ${dayMonth(next)}`);
    await expect(day.getByTestId('day-closed')).toContainText('Une journée clôturée ne se rouvre pas');
    await expect(day.getByRole('button', { name: 'Ouvrir la caisse' })).toBeDisabled();
    await expect(day.getByRole('button', { name: 'Rouvrir la journée' })).toHaveCount(0);
    await expect(page.getByTestId('till')).toHaveAttribute('data-blocked', 'true');
  });
}

test('in Arabic: a closed day is said in Arabic', async ({ page, kr }) => {
  await closedToday(page);
  await signIn(page, kr, '6829');
  await kr.call('settings_save', { key: 'kr-settings', value: { language: 'ar' }, authToken: await kr.managerToken() });
  await open(page, kr, '/register');
  const closed = page.getByTestId('day-dialog').getByTestId('day-closed');
  await expect(closed).toContainText(`يوم ${dayMonth(TODAY)} مُغلق`);
  await expect(closed).not.toContainText(/Journée|clôturée|closed/);
});

test('in Arabic: a new shop opening its first day is told to open the first accounting period before selling', async ({ page, kr }) => {
  await page.setViewportSize({ width: 1024, height: 768 });
  await signIn(page, kr, '6829');
  await kr.call('settings_save', { key: 'kr-settings', value: { language: 'ar' }, authToken: await kr.managerToken() });
  await open(page, kr, '/register');
  const day = page.getByTestId('day-dialog');
  await expect(day.getByTestId('day-first-period')).toContainText('افتح أول فترة محاسبية قبل أول عملية بيع');
  await expect(day.getByTestId('day-first-period').getByRole('button', { name: /^افتح الفترة المحاسبية حتى / })).toBeVisible();
  // The notice leaves the dialog's field and button in reach, above any card of the guide.
  await day.getByRole('textbox').fill('0');
  await day.getByRole('button', { name: 'فتح الصندوق' }).click();
  await expect(day).toHaveCount(0);
});

/** One milk sold and paid at the till. */
async function sellMilk(page) {
  await scan(page, MILK);
  await expect(page.getByTestId('cart-line')).toHaveCount(1);
  await page.keyboard.press('F9');
  await page.keyboard.press('Enter');
  await expect(page.getByTestId('toast').last()).toContainText('Paiement effectué');
}

const NB = '[\\s\u202f\u00a0]';

for (const { viewport } of CASES) {
  test(`at ${viewport.width}×${viewport.height}: the day opened again is offered what the drawer was left with, and a float counted otherwise is booked`, async ({ page, kr }) => {
    await page.setViewportSize(viewport);
    await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 250, stock: 10, barcodes: [MILK] });
    // The full control asks for the float every morning.
    await setSetting(kr, 'cash_control_mode', 'full');
    const authToken = await kr.managerToken();
    await signIn(page, kr, '6829');
    await open(page, kr, '/register');
    let day = page.getByTestId('day-dialog');
    // Nothing is known of a drawer that never closed a day.
    await expect(day.getByTestId('day-carried')).toHaveCount(0);
    await day.getByRole('textbox').fill('5000');
    await day.getByRole('button', { name: 'Ouvrir la caisse' }).click();
    await expect(page.getByTestId('till')).toHaveAttribute('data-blocked', 'false');
    await sellMilk(page);
    // The drawer counted at 5,250 and the till's shift closed on it.
    const session = await kr.call('session_get_active', { registerId: 'register-main', businessDate: TODAY, authToken });
    await kr.call('session_end', { sessionId: session.id, actualCash: 5250, authToken });
    await kr.call('shift_close_active', { registerId: 'register-main', closingBalance: 5250, notes: null, authToken });

    await open(page, kr, '/register');
    day = page.getByTestId('day-dialog');
    await expect(day.getByTestId('day-carried')).toContainText(new RegExp(`Laissé dans le tiroir à la dernière clôture : 5${NB}250,00${NB}DA`));
    await expect(day.getByRole('textbox')).toHaveValue('5250');
    await expect(day.getByTestId('day-float-difference')).toHaveCount(0);
    await day.getByRole('textbox').fill('5300');
    await expect(day.getByTestId('day-float-difference')).toContainText(
      new RegExp(`Le fond compté dépasse ce qui a été laissé dans le tiroir : 50,00${NB}DA seront enregistrés comme apport au fond de caisse\\.`),
    );
    await expect(day.getByRole('button', { name: 'Ouvrir la caisse' })).toBeInViewport({ ratio: 1 });
    await day.getByRole('button', { name: 'Ouvrir la caisse' }).click();
    await expect(page.getByTestId('till')).toHaveAttribute('data-blocked', 'false');
    // The 50 counted in came into the drawer: the books say so.
    const book = await kr.call('gl_report_get', { startDate: TODAY, endDate: TODAY, authToken });
    const floats = book.journals.filter((j) => j.sourceKind === 'float_difference');
    expect(floats.map((j) => j.lines.find((l) => l.accountCode === '101000').debit)).toEqual([5000, 50]);
  });
}

test('at 1280×800: a manager of a new shop opens the first accounting period from the day dialog, offered only while it can be', async ({ page, kr }) => {
  await page.setViewportSize({ width: 1280, height: 800 });
  await signIn(page, kr, '6829');
  // Where the period could not be opened today, nothing is offered.
  await page.route('**/__kr/invoke/accounting_period_availability', (route) =>
    route.fulfill({ contentType: 'application/json', body: JSON.stringify({ today: TODAY, openReason: 'overlap', closeReason: null, unclosedPostings: 0 }) }),
  );
  await open(page, kr, '/register');
  let day = page.getByTestId('day-dialog');
  await expect(day.getByRole('button', { name: 'Ouvrir la caisse' })).toBeVisible();
  await expect(day.getByTestId('day-first-period')).toHaveCount(0);
  await page.unroute('**/__kr/invoke/accounting_period_availability');

  await open(page, kr, '/register');
  day = page.getByTestId('day-dialog');
  const first = day.getByTestId('day-first-period');
  await expect(first).toContainText('Ouvrez la première période comptable avant la première vente');
  await first.getByRole('button', { name: /^Ouvrir la période comptable jusqu’au / }).click();
  await expect(day.getByTestId('day-first-period-opened')).toContainText('Période comptable ouverte jusqu’au');
  const periods = await kr.call('accounting_periods_list', { authToken: await kr.managerToken() });
  expect(periods).toHaveLength(1);
  expect(periods[0]).toMatchObject({ startDate: TODAY, state: 'open' });
  await day.getByRole('textbox').fill('0');
  await day.getByRole('button', { name: 'Ouvrir la caisse' }).click();
  await expect(day).toHaveCount(0);
});

test('at 1280×800: in the light control the till opens again on what the drawer was left with, not on the float remembered', async ({ page, kr }) => {
  await page.setViewportSize({ width: 1280, height: 800 });
  await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 250, stock: 10, barcodes: [MILK] });
  await setSetting(kr, 'cash_control_mode', 'light');
  const authToken = await kr.managerToken();
  await signIn(page, kr, '6829');
  await open(page, kr, '/register');
  const day = page.getByTestId('day-dialog');
  await day.getByRole('textbox').fill('5000');
  await day.getByRole('button', { name: 'Ouvrir la caisse' }).click();
  await expect(page.getByTestId('till')).toHaveAttribute('data-blocked', 'false');
  await sellMilk(page);
  const session = await kr.call('session_get_active', { registerId: 'register-main', businessDate: TODAY, authToken });
  await kr.call('session_end', { sessionId: session.id, actualCash: 5250, authToken });
  await kr.call('shift_close_active', { registerId: 'register-main', closingBalance: 5250, notes: null, authToken });

  // Nobody is asked for the float: the day opens at once on the 5,250 left.
  await open(page, kr, '/register');
  await expect(page.getByTestId('till')).toHaveAttribute('data-blocked', 'false');
  await expect(page.getByTestId('day-dialog')).toHaveCount(0);
  const shift = await kr.call('shift_get_active', { registerId: 'register-main', businessDate: TODAY });
  expect(shift.openingFloat).toBe(5250);
});
