// Shared steps of the phone's browser tests: a program run as a shop's
// phone, a phone's browser context, its set-up, pairing with the PC and
// a sale on it.
import { expect } from './fixtures.mjs';
import { Program } from './program.mjs';
import { scaled } from './slowness.mjs';

export const PHONES = [
  { width: 390, height: 844 },
  { width: 360, height: 740 },
];
export const ANDROID = 'Mozilla/5.0 (Linux; Android 14; Test Phone 7 Build/UP1A.231005.007) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0 Mobile Safari/537.36';

/** A phone program (`env` adds to its environment) and a phone's browser context admitted to it. */
export async function phoneOf(browser, viewport = PHONES[0], env = {}) {
  const phone = await Program.start({ phone: true, env });
  const context = await browser.newContext({ viewport, hasTouch: true, isMobile: true, userAgent: ANDROID });
  await phone.admit(context);
  const page = await context.newPage();
  return { phone, context, page };
}

/** Opens a pairing code on the PC; answers it as the PC shows it. */
export async function pairingCode(kr) {
  return (await kr.call('phone_pairing_open', { authToken: await kr.managerToken() })).code;
}

/** Types the PC's address and its code the way a person does (lower case, o and i). */
export async function pairByTyping(page, kr, code) {
  await page.getByLabel('Adresse du PC').fill(`127.0.0.1:${kr.lanPort}`);
  const typed = code.toLowerCase().replace(/0/g, 'o').replace(/1/g, 'i');
  await page.getByLabel('Code affiché sur le PC').fill(typed);
  await expect(page.getByLabel('Code affiché sur le PC')).toHaveValue(code);
  await page.getByRole('button', { name: 'Lier ce téléphone' }).click();
}

/** A fresh phone set up alone by its manager, code 4321. */
export async function setUpAlone(page, phone) {
  await page.goto(phone.url('/m'));
  await expect(page.getByTestId('setup-step')).toHaveText('Étape 1 sur 3');
  await page.getByRole('button', { name: 'Suivant' }).click();
  await page.getByLabel('Nom de la boutique').fill('Épicerie Nour');
  await page.getByRole('button', { name: 'Suivant' }).click();
  await expect(page.getByTestId('setup-step')).toHaveText('Étape 3 sur 3');
  await page.getByLabel('Votre nom').fill('Nour');
  await page.getByLabel('Votre code', { exact: true }).fill('4321');
  await page.getByLabel('Confirmez le code').fill('4321');
  await page.getByRole('button', { name: 'Terminer' }).click();
  await expect(page.getByRole('navigation', { name: 'Navigation' })).toBeVisible();
}

/** A phone set up, paired with the PC and opened by the PC's cashier (or the person of `code`). */
export async function linkedPhone(browser, kr, viewport = PHONES[0], code = '9473', env = {}) {
  const made = await phoneOf(browser, viewport, env);
  const { page, phone } = made;
  await setUpAlone(page, phone);
  await page.goto(phone.url('/m/plus/lier-pc'));
  await pairByTyping(page, kr, await pairingCode(kr));
  await expect(page.getByLabel('Entrez votre code')).toBeVisible();
  await unlock(page, code);
  return made;
}

/** Locks the phone from its menu and waits for the start page that loads. */
export async function lockPhone(page) {
  await clickAndLoad(page, page.getByRole('button', { name: 'Verrouiller' }));
}

// Clicks and waits for the page the click loads. The wait starts before the
// click so that its load is not missed; a failed click leaves no wait unheard.
async function clickAndLoad(page, target) {
  await Promise.all([page.waitForEvent('load', { timeout: scaled(30_000) }), target.click()]);
}

/**
 * Opens the lock with `code`. A linked phone's sign-in loads the start page
 * again, and the home shows for a moment before that load: a page asked for
 * meanwhile would be cut short by it, so the load is waited for. A phone of
 * its own opens in place (`{ linked: false }`).
 */
export async function unlock(page, code, { linked = true } = {}) {
  await page.waitForLoadState('load');
  await page.getByLabel('Entrez votre code').fill(code);
  const valider = page.getByRole('button', { name: 'Valider' });
  if (linked) await clickAndLoad(page, valider);
  else await valider.click();
  await expect(page.getByRole('navigation', { name: 'Navigation' })).toBeVisible();
}

/** Taps the article and checks the cart out in cash. */
export async function sellOne(page, name) {
  await page.getByRole('link', { name: 'Vendre' }).click();
  await page.getByRole('button', { name: new RegExp(name) }).first().click();
  await page.getByTestId('cart-bar').click();
  await page.getByTestId('cart-sheet').getByRole('button', { name: 'Encaisser' }).click();
  await page.getByTestId('pay-sheet').getByRole('button', { name: /^Encaisser / }).click();
  const float = page.getByRole('dialog', { name: 'Fond de caisse' });
  const done = page.getByTestId('sale-done');
  await expect(float.or(done)).toBeVisible();
  if (await float.isVisible()) {
    await float.getByRole('textbox').fill('0');
    await float.getByRole('button', { name: 'Ouvrir la journée' }).click();
  }
  await expect(done).toBeVisible();
  await expect(done).toContainText('Vente enregistrée');
}

/** Answers the day's float when the phone asks for it (full cash control), then waits for `done`. */
export async function openDayIfAsked(page, done) {
  const float = page.getByRole('dialog', { name: 'Fond de caisse' });
  await expect(float.or(done)).toBeVisible();
  if (await float.isVisible()) {
    await float.getByRole('textbox').fill('0');
    await float.getByRole('button', { name: 'Ouvrir la journée' }).click();
  }
}
