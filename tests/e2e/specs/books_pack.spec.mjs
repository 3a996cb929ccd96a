import { join } from 'node:path';
import { expect, open, signIn, test } from '../support/fixtures.mjs';
import { installDesktopChannel } from '../support/desktop_channel.mjs';
import { unzip } from '../support/console.mjs';
import { addProduct, openTill, TODAY } from './till_support.mjs';

const saveInto = (page, folder) =>
  installDesktopChannel(page, (name, args, folder) => (name === 'plugin:dialog|save' ? `${folder}/${args.options.defaultPath}` : undefined), folder);

const customer = (over) => ({ type: 'client', phone: '', email: '', address: '', notes: '', balance: 0, creditLimit: 0, paymentTermsDays: 0, vatRate: null, ...over });

/** The day `months` months before today, its day kept within the month. */
function monthsAgo(months) {
  const d = new Date(`${TODAY}T12:00:00`);
  d.setDate(1);
  d.setMonth(d.getMonth() - months);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-05`;
}

/** The reports preferences of the manager as the database holds them. */
async function storedReports(kr) {
  const doc = await kr.call('settings_get', { key: 'kr-screen-prefs:manager-1', authToken: await kr.managerToken() });
  return doc?.reports ?? {};
}

/**
 * A shop's month of one article: jam bought at 50 then at 60 and counted one
 * short; two baskets of a jam and a ribbon built and one broken up; four jams
 * sold and brought back. The eleven jams left are worth 580,10 at the costs
 * of their layers, as the ledger holds them, not at their average cost (the
 * jam back from the basket took its share of the basket's 52,40: 50,10).
 * The till's day must be open, for the refund.
 */
async function aMonthOfJam(kr) {
  const authToken = await kr.managerToken();
  await addProduct(kr, { id: 'jam', name: 'Confiture', price: 120, stock: 0 });
  await addProduct(kr, { id: 'ribbon', name: 'Ruban', price: 10, stock: 0 });
  await addProduct(kr, { id: 'basket', name: 'Panier garni', price: 200, stock: 0 });
  for (const [productId, quantity, unitCost] of [['jam', 10, 50], ['jam', 3, 60], ['ribbon', 5, 2.4]])
    await kr.call('add_inventory_batch', { productId, quantity, unitCost, buyingMode: 'unit', totalCost: 0, amountPaid: quantity * unitCost, authToken });

  await kr.call('stocktake_create', { name: 'Fin de mois', scopeKind: 'products', scopeId: null, blindCount: false, productIds: ['jam'], authToken });
  const sessionId = (await kr.call('stocktakes_list', { authToken }))[0].id;
  await kr.call('stocktake_count_line', { sessionId, productId: 'jam', countedQuantity: 12, varianceReason: 'Casse', note: null, authToken });
  await kr.call('stocktake_submit', { id: sessionId, authToken });
  await kr.call('stocktake_post', { id: sessionId, authToken });

  const recipe = await kr.call('assembly_recipe_save', {
    recipe: { id: '', outputProductId: 'basket', outputProductName: 'Panier garni', name: 'Panier garni', outputQuantity: 1, note: null, version: 0, availableBuilds: 0, rolledCost: 0, createdAt: '', updatedAt: '', items: [{ componentProductId: 'jam', quantity: 1, wastePercent: 0 }, { componentProductId: 'ribbon', quantity: 1, wastePercent: 0 }] },
    userId: '', userName: '', authToken,
  });
  for (const [n, kind] of [[1, 'build'], [2, 'build'], [3, 'break']])
    await kr.call('assembly_post', { request: { recipeId: recipe.id, kind, outputQuantity: 1, note: null, requestId: `basket-${n}` }, authToken });

  await kr.call('session_start', { registerId: 'register-main', businessDate: TODAY, authToken });
  const items = [{ id: 'jam', name: 'Confiture', quantity: 4, price: 120, cost: 0, vatRate: 0 }];
  await kr.call('sales_create', {
    sale: { id: 'sale-jam-1', timestamp: new Date().toISOString(), items, subtotal: 480, discount: 0, discountType: 'percent', total: 480, paymentMethod: 'cash', clientNumber: 1, cashierName: 'Admin', cashierId: 'manager-1' },
    authToken,
  });
  await kr.call('sales_refund', { saleId: 'sale-jam-1', reason: 'Produit défectueux', authToken });
}

test.describe('the management pack and the reports frame', () => {
  for (const viewport of [{ width: 1280, height: 800 }, { width: 1024, height: 768 }]) {
    test(`at ${viewport.width}×${viewport.height}: ?view=pack opens the pack and is kept; a customer's opening balance aged; commitments; the workbook of four sheets read back`, async ({ page, kr }) => {
      test.setTimeout(120_000);
      await page.setViewportSize(viewport);
      await saveInto(page, kr.dir);
      const authToken = await kr.managerToken();
      await kr.call('upsert_contact', { contact: customer({ id: 'ct-ali', name: 'Ali', balance: -900 }), authToken });
      await kr.call('recurring_charge_save', {
        draft: { label: 'Loyer du local', category: 'Loyer', amount: 1000, paymentMethod: 'bank', frequency: 'monthly', intervalCount: 1, startDate: monthsAgo(2), endDate: null, note: '', active: true },
        authToken,
      });
      await signIn(page, kr, '6829');
      await open(page, kr, '/management/reports?view=pack');
      const tool = page.getByRole('button', { name: /^Situation de gestion/ });
      await expect(tool).toHaveAttribute('aria-current', 'page');
      await expect(page).toHaveURL(kr.url('/management/reports'));
      await expect.poll(() => storedReports(kr)).toMatchObject({ workspace: 'management', managementView: 'pack' });

      const panel = page.getByTestId('pack-panel');
      await expect(panel).toContainText('Pack de gestion réconcilié');
      await expect(panel.getByTestId('pack-reconciled')).toContainText('Compte 120000');
      const ali = panel.getByTestId('pack-party').filter({ hasText: 'Ali' });
      await expect(ali).toContainText('900,00');
      await ali.click();
      const opening = panel.getByTestId('pack-document');
      await expect(opening).toContainText('Antérieur');
      await expect(opening).toContainText('solde d’ouverture');
      await expect(panel.getByTestId('pack-total')).toContainText('900,00');
      await panel.getByRole('tab', { name: 'Engagements' }).click();
      await expect(panel.getByTestId('pack-document')).toHaveCount(0);
      await expect(panel.getByTestId('pack-commitment').first()).toContainText('Loyer du local');
      await expect(panel.getByTestId('pack-commitment').first()).toContainText('Reste 1 000,00');

      await panel.getByRole('button', { name: 'Excel' }).click();
      const file = `pack_gestion_${TODAY}.xlsx`;
      await expect(page.getByTestId('toast')).toContainText('Classeur Excel généré');
      await expect(page.getByTestId('toast')).toContainText(file);
      const files = await unzip(join(kr.dir, file));
      const names = [...files.get('xl/workbook.xml').matchAll(/<sheet name="([^"]+)"/g)].map((m) => m[1]);
      expect(names).toEqual(['Âge clients', 'Âge fournisseurs', 'Engagements', 'Valorisation stock']);
      const text = (n) => [...files.get(`xl/worksheets/sheet${n}.xml`).matchAll(/<t[^>]*>([^<]*)<\/t>/g)].map((m) => m[1]);
      expect(text(1)).toEqual(expect.arrayContaining(['Tiers', 'Référence', 'Date document', 'Échéance', 'Âge (jours)', 'Tranche', 'Montant initial', 'Reste dû', 'Ali', "Solde d'ouverture", 'over90']));
      expect(text(3)).toEqual(expect.arrayContaining(['Engagements récurrents', 'Libellé', 'Catégorie', 'Fournisseur', 'État', 'Montant dû', 'Payé', 'Reste', 'En retard', 'Loyer du local']));
      expect(text(4)).toEqual(expect.arrayContaining(['Valorisation du stock', 'Article', 'Lots sources', 'Stock', 'Quantité lots', 'Coût moyen', 'Valeur']));

      // Another workspace chosen stays chosen; a stored tool out of the list opens the first.
      await page.getByRole('tab', { name: /Comptabilité/ }).click();
      await expect.poll(() => storedReports(kr)).toMatchObject({ workspace: 'accounting' });
      await kr.call('settings_save', { key: 'kr-screen-prefs:manager-1', value: { reports: { workspace: 'accounting', accountingView: 'x' } }, authToken });
      await page.evaluate(() => localStorage.clear());
      await signIn(page, kr, '6829');
      await open(page, kr, '/management/reports');
      await expect(page.getByRole('button', { name: /^Périodes comptables/ })).toHaveAttribute('aria-current', 'page');
    });
  }

  for (const viewport of [{ width: 1280, height: 800 }, { width: 1024, height: 768 }]) {
    test(`at ${viewport.width}×${viewport.height}: stock bought at two costs, counted, built into baskets and broken up, sold and brought back reconciles with account 300000 at its layers' costs; a gap the ledger holds beside the goods shows`, async ({ page, kr }) => {
      await page.setViewportSize(viewport);
      await openTill(page, kr, '6829', 5000);
      await aMonthOfJam(kr);
      await open(page, kr, '/management/reports?view=pack');
      const panel = page.getByTestId('pack-panel');
      await panel.getByRole('tab', { name: 'Stock' }).click();
      await expect(panel).toContainText('au coût de ses lots (premier entré, premier sorti)');
      const card = panel.getByTestId('pack-reconciled');
      await expect(card).toContainText('Compte 300000');
      await expect(card).toContainText('Réconcilié ✓');
      const jam = panel.getByTestId('pack-stock-line').filter({ hasText: 'Confiture' });
      await expect(jam).toContainText('580,10');
      await expect(jam).toContainText('52,74');
      await expect(panel.getByTestId('pack-stock-line').filter({ hasText: 'Panier garni' })).toContainText('52,40');
      await jam.scrollIntoViewIfNeeded();
      await expect(jam).toBeInViewport();

      // Ten more on the stock account by hand, and nothing in the shop: a gap to look at.
      await kr.call('gl_manual_journal_post', {
        draft: { postingDate: TODAY, reference: 'OD-1', description: 'Écart', lines: [{ accountCode: '300000', label: 'Stock', debit: 10, credit: 0 }, { accountCode: '890000', label: 'Stock', debit: 0, credit: 10 }] },
        authToken: await kr.managerToken(),
      });
      await page.reload();
      await panel.getByRole('tab', { name: 'Stock' }).click();
      await expect(card).toContainText('Écart à examiner');
      await expect(card).toContainText('-10,00');
    });
  }

  test('in Arabic the pack reads right to left', async ({ page, kr }) => {
    const authToken = await kr.managerToken();
    await kr.call('upsert_contact', { contact: customer({ id: 'ct-ali', name: 'Ali', balance: -900 }), authToken });
    await openTill(page, kr, '6829', 5000);
    await kr.call('settings_save', { key: 'kr-settings', value: { language: 'ar' }, authToken });
    await open(page, kr, '/management/reports?view=pack');
    const panel = page.getByTestId('pack-panel');
    await expect(panel).toContainText('حزمة التسيير المطابقة');
    await panel.getByTestId('pack-party').click();
    await expect(panel.getByTestId('pack-document')).toContainText('رصيد افتتاحي');
    await expect(page.locator('[data-screen="reports"]')).toHaveAttribute('dir', 'rtl');
    await expect(panel).not.toContainText(/Clients|Fournisseurs|Engagements/);
    // The stock at its layers' costs reconciles, said in Arabic.
    await aMonthOfJam(kr);
    await page.reload();
    await panel.getByRole('tab', { name: 'المخزون' }).click();
    await expect(panel).toContainText('بتكلفة دفعاته');
    await expect(panel.getByTestId('pack-reconciled')).toContainText('مطابق ✓');
  });
});
