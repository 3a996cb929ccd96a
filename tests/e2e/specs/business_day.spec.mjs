// The business day on the till's screen comes from the core's clock: a
// window whose clock is a day ahead or a day back opens and sells into the
// core's day, and a day already closed says when selling resumes and why it
// does not open again.
import { expect, open, signIn, test } from '../support/fixtures.mjs';
import { addProduct, MILK, scan, TODAY } from './till_support.mjs';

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
  // The notice leaves the dialog's field and button in reach, above any card of the guide.
  await day.getByRole('textbox').fill('0');
  await day.getByRole('button', { name: 'فتح الصندوق' }).click();
  await expect(day).toHaveCount(0);
});
