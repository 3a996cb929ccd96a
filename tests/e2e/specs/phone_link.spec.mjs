// The program run as a shop's phone, in a phone's browser: its first
// set-up alone, then pairing with a PC by the code the PC shows, the staff
// signing in with the PC's codes, and the link ending when the PC removes
// the phone.
import { expect, test } from '../support/fixtures.mjs';
import { PHONES, pairByTyping, pairingCode, phoneOf, setUpAlone } from '../support/phone.mjs';

test.describe('a phone and its PC', () => {
  for (const viewport of PHONES) {
    test(`at ${viewport.width}×${viewport.height}: set up alone, paired by code, staff signed in with the PC's codes`, async ({ browser, kr }) => {
      const { phone, context, page } = await phoneOf(browser, viewport);
      try {
        await setUpAlone(page, phone);
        // One manager, named by the person; the installation's accounts gone
        // (a removed account stays, inactive, for the history that names it).
        const own = await phone.call('auth_login', { passkey: '4321' });
        const users = await phone.call('users_list', { authToken: own.token });
        expect(users.filter((u) => u.active).map((u) => [u.name, u.role])).toEqual([['Nour', 'manager']]);
        expect(await phone.call('auth_get_mode')).toBe('required');

        // Plus › Lier à un PC: a wrong code first, then the PC's.
        await page.getByRole('link', { name: 'Plus' }).click();
        await page.getByRole('link', { name: 'Lier à un PC' }).click();
        const code = await pairingCode(kr);
        const wrong = code.startsWith('2') ? '3' + code.slice(1) : '2' + code.slice(1);
        await pairByTyping(page, kr, wrong);
        await expect(page.getByTestId('pair-message')).toHaveText("Ce n'est pas le code affiché sur le PC.");
        await pairByTyping(page, kr, code);
        await expect(page.getByTestId('pair-message')).toHaveText(/^Téléphone lié à .+\.$/);
        // The PC's shop comes down as the mirror; everyone signs in again.
        await expect(page.getByLabel('Entrez votre code')).toBeVisible();
        expect(await phone.call('phone_mirror_state')).toBe(true);
        const status = await kr.call('phone_link_status', { authToken: await kr.managerToken() });
        expect(JSON.stringify(status)).toContain('Test Phone 7');

        // The PC's cashier code opens the phone.
        await page.getByLabel('Entrez votre code').fill('9473');
        await page.getByRole('button', { name: 'Valider' }).click();
        await expect(page.getByRole('navigation', { name: 'Navigation' })).toBeVisible();
        await expect(page.getByRole('link', { name: 'Vendre' })).toBeVisible();
      } finally {
        await context.close();
        await phone.stop();
      }
    });
  }
});
