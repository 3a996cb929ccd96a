// What the phone's own side gives the screens, walked in a phone's browser:
// the camera (Chromium's fake capture device playing a video of an EAN-13)
// read by the program's own decoder puts the article in the cart; the
// phone's live reader hands its frames to the page; the fingerprint opens
// the lock with the stored code, and a stored code that changed turns it
// off, and a finger tried too often says so. The phone's native answers are
// given here, as a phone would give them.
import { writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { expect, test } from '../support/fixtures.mjs';
import { ean13Video } from '../support/ean13.mjs';
import { PHONES, lockPhone, phoneOf, setUpAlone } from '../support/phone.mjs';
import { CHROMIUM } from '../playwright.config.mjs';
import { addProduct } from './till_support.mjs';

const CODE = '6130000000015';
const VIDEO = join(tmpdir(), `kr-ean13-${process.pid}.y4m`);
writeFileSync(VIDEO, ean13Video(CODE));

test.use({
  launchOptions: {
    executablePath: CHROMIUM,
    args: ['--no-sandbox', '--disable-gpu', '--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream', `--use-file-for-fake-video-capture=${VIDEO}`],
  },
});

async function aloneWithMilk(page, phone) {
  await setUpAlone(page, phone);
  const authToken = (await phone.call('auth_login', { passkey: '4321' })).token;
  await addProduct({ call: phone.call.bind(phone), managerToken: async () => authToken }, { id: 'p-milk', name: 'Lait', price: 250, cost: 150, stock: 10, barcode: CODE, barcodes: [CODE] });
}

/** Answers the native command `name` as the phone would; `answer` gives a value or an Error. */
async function nativeAnswers(page, name, answer) {
  const asked = [];
  await page.route(`**/__kr/invoke/${name}`, async (route) => {
    asked.push(route.request().postDataJSON());
    const a = await answer(asked.length);
    if (a instanceof Error) await route.fulfill({ status: 500, json: a.message });
    else await route.fulfill({ json: a });
  });
  return asked;
}

test.describe('the phone native side', () => {
  test(`at ${PHONES[0].width}×${PHONES[0].height}: the browser camera reads an EAN-13 into the cart; the phone's live reader hands frames`, async ({ browser }) => {
    const { phone, context, page } = await phoneOf(browser, PHONES[0]);
    try {
      await context.grantPermissions(['camera']);
      await aloneWithMilk(page, phone);
      // No reader of the phone's own here: the browser's camera, decoded by the program.
      await page.goto(phone.url('/m/vendre?scan=1'));
      await expect(page.getByTestId('sell-notice')).toHaveText('Lait ajouté');
      await expect(page.getByTestId('cart-bar')).toContainText('1 article');

      // A phone with its own reader, chosen in the settings ("Scanner sans
      // interruption"): frames reach the page, a code counts once seen twice.
      const started = await nativeAnswers(page, 'phone_scanner_start', () => null);
      const stopped = await nativeAnswers(page, 'phone_scanner_stop', () => null);
      await nativeAnswers(page, 'phone_scanner_torch', (n) => n % 2 === 1);
      // Not chosen, the camera reads on; the code held in view counts once.
      await page.goto(phone.url('/m/vendre?scan=1'));
      await expect(page.getByTestId('scan-status')).toHaveText('Lait ajouté+ 1');
      await expect(page.getByTestId('cart-bar')).toContainText('2 articles');
      expect(started).toHaveLength(0);
      await page.getByTestId('scan-sheet').getByRole('button', { name: 'Terminer' }).click();
      await page.goto(phone.url('/m/plus/parametres'));
      await page.getByRole('switch', { name: "Scanner sans interruption (à l'essai)" }).check();
      await page.goto(phone.url('/m/vendre?scan=1'));
      await expect(page.getByTestId('scan-native')).toBeVisible();
      expect(started[0].formats).toContain('EAN_13');
      await page.getByRole('button', { name: 'Lampe' }).click();
      await expect(page.getByRole('button', { name: 'Lampe' })).toHaveAttribute('aria-pressed', 'true');
      await page.evaluate((code) => {
        window.__krScanFrame([[code, 0.5, 0.5]]);
        window.__krScanFrame([[code, 0.5, 0.5]]);
      }, CODE);
      await expect(page.getByTestId('scan-status')).toHaveText('Lait ajouté+ 1');
      // Scanning goes on: "+ 1" takes the same code again, the reader stays open until "Terminer".
      await page.getByTestId('scan-sheet').getByRole('button', { name: '+ 1' }).click();
      await expect(page.getByTestId('scan-status')).toHaveText('Lait ajouté · 2 articles scannés+ 1');
      await expect(page.getByTestId('cart-bar')).toContainText('4 articles');
      expect(stopped).toHaveLength(0);
      await page.getByTestId('scan-sheet').getByRole('button', { name: 'Terminer' }).click();
      await expect.poll(() => stopped.length).toBe(1);
      expect(await page.evaluate(() => typeof window.__krScanFrame)).toBe('undefined');
    } finally {
      await context.close();
      await phone.stop();
    }
  });

  test('the fingerprint opens the lock with the stored code; a changed code turns it off; lockout has its text', async ({ browser }) => {
    const { phone, context, page } = await phoneOf(browser, PHONES[0]);
    try {
      await aloneWithMilk(page, phone);
      let stored = '4321';
      await nativeAnswers(page, 'phone_fingerprint_status', () => ({ available: true, enrolled: true, stored: stored !== '' }));
      const prompts = await nativeAnswers(page, 'phone_fingerprint_unlock', () => (stored === 'lockout' ? new Error('phone:lockout') : stored));
      const offs = await nativeAnswers(page, 'phone_fingerprint_disable', () => null);

      // The prompt opens by itself and the stored code signs in.
      await page.goto(phone.url('/m/plus'));
      await lockPhone(page);
      await expect(page.getByRole('navigation', { name: 'Navigation' })).toBeVisible();
      expect(prompts[0]).toMatchObject({ title: 'Déverrouiller KR', cancel: 'Utiliser le code', subtitle: 'Épicerie Nour' });

      // The code changed since: the finger is turned off and the code pad stays.
      stored = '9999';
      await page.goto(phone.url('/m/plus'));
      await lockPhone(page);
      await expect(page.getByRole('alert')).toHaveText("Votre code a changé depuis. Saisissez-le, puis réactivez l'empreinte dans les paramètres.");
      expect(offs).toHaveLength(1);
      await expect(page.getByRole('button', { name: 'Empreinte' })).toBeHidden();

      // A finger tried too often says so; the button stays for another try.
      stored = 'lockout';
      await page.reload();
      await expect(page.getByRole('alert')).toHaveText("Trop d'essais avec le doigt. Utilisez votre code.");
      await expect(page.getByRole('button', { name: 'Empreinte' })).toBeVisible();
    } finally {
      await context.close();
      await phone.stop();
    }
  });
});
