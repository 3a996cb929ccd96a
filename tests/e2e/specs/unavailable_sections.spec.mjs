// A section this version of the program does not have yet: its area's
// sentence once, in place of the section, at every visit; never a load
// failure to retry nor a notice. The program is played without the team and
// purchases commands, as the bridge answers a command it does not know.
import { expect, signIn, test } from '../support/fixtures.mjs';

const MISSING = ['team_overview', 'employees_list', 'purchases_list'];

async function withoutSections(page) {
  for (const name of MISSING) {
    await page.route(`**/__kr/invoke/${name}`, (route) =>
      route.fulfill({ status: 404, contentType: 'application/json', body: JSON.stringify(`Command ${name} not found`) }),
    );
  }
}

/** Visits the team twice and the purchases once through the dock, as a manager would. */
async function visit(page, texts) {
  const dock = page.getByTestId('management-dock');
  const notices = page.getByTestId('toast');
  for (let round = 0; round < 2; round += 1) {
    await dock.getByRole('button', { name: texts.team, exact: true }).click();
    await expect(page.getByTestId('team-unavailable')).toHaveText(texts.teamSentence);
    await expect(page.getByText(texts.teamSentence)).toHaveCount(1);
    await expect(page.getByTestId('team-staff-error')).toHaveCount(0);
    await expect(page.getByRole('button', { name: texts.retry })).toHaveCount(0);
    await expect(notices).toHaveCount(0);
    await dock.getByRole('button', { name: texts.purchases, exact: true }).click();
    await expect(page.getByTestId('purchases-unavailable')).toHaveText(texts.purchasesSentence);
    await expect(page.getByText(texts.purchasesSentence)).toHaveCount(1);
    await expect(notices).toHaveCount(0);
  }
  await expect(page.locator('body')).not.toContainText('not found');
}

const FRENCH = {
  team: 'Équipe',
  purchases: 'Achats',
  retry: 'Réessayer',
  teamSentence: 'L’équipe et la paie ne sont pas encore disponibles dans cette version.',
  purchasesSentence: 'Les achats ne sont pas encore disponibles dans cette version.',
};

test.describe('sections this version lacks', () => {
  for (const viewport of [
    { width: 1280, height: 800 },
    { width: 1024, height: 768 },
  ]) {
    test(`at ${viewport.width}×${viewport.height}: the team and the purchases say once that they are not available yet`, async ({ page, kr }) => {
      await page.setViewportSize(viewport);
      await withoutSections(page);
      await signIn(page, kr, '6829');
      await visit(page, FRENCH);
    });
  }

  test('in Arabic: the same sentences in Arabic', async ({ page, kr }) => {
    await withoutSections(page);
    await signIn(page, kr, '6829');
    await kr.call('settings_save', { key: 'kr-settings', value: { language: 'ar' }, authToken: await kr.managerToken() });
    await page.reload();
    await visit(page, {
      team: 'الفريق',
      purchases: 'المشتريات',
      retry: 'إعادة المحاولة',
      teamSentence: 'الفريق والرواتب غير متوفرة بعد في هذا الإصدار.',
      purchasesSentence: 'المشتريات غير متاحة بعد في هذا الإصدار.',
    });
  });
});
