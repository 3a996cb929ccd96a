// Shoots the guided tours' pictures from the real program: a demo shop is
// seeded through its commands, each picture's screen is brought to the state
// its step shows (through the screens' `data-tour` markers), and the page is
// shot at 1440×900 on a fixed clock, then written as WebP by Debian's cwebp.
// A picture whose screen cannot be reached is reported and left unwritten:
// its step simply shows no picture.
// Usage: node scripts/tour_pictures.mjs [--binary PATH] [--out DIR]
//        [--lang fr,en,ar] [name ...]
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, statSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const e2e = join(root, 'tests', 'e2e');
const require = createRequire(join(e2e, 'package.json'));
const { chromium } = require('playwright-core');

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  if (i < 0) return fallback;
  const [, value] = args.splice(i, 2);
  return value;
};
process.env.KR_BINARY = resolve(option('--binary', process.env.KR_BINARY ?? join(root, 'build', 'app', 'kavrelo')));
const out = resolve(option('--out', join(root, 'web', 'public', 'tutorial')));
const languages = option('--lang', 'fr,en,ar').split(',');
const only = new Set(args);
const { Program } = await import(pathToFileURL(join(e2e, 'support', 'program.mjs')).href);
const { withoutWelcome } = await import(pathToFileURL(join(e2e, 'support', 'guide_welcome.mjs')).href);

// The shop's day and hour in every picture.
const pad = (n) => String(n).padStart(2, '0');
const now = new Date();
const TODAY = `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
const CLOCK = new Date(`${TODAY}T10:30:00`);
const WIDTH = 1440;
const HEIGHT = 900;
// Shown at most 208 pixels high: a picture half the screen's size, at a
// quality that keeps each file near 20 kB, is sharp enough there.
const SAVED_WIDTH = 960;
const SAVED_HEIGHT = 600;
const QUALITY = 45;
const WAIT = 10_000;

const FRENCH_ONLY = new Set(['open-day-float']);

const PRODUCTS = [
  { id: 'demo-milk', name: 'Lait demi-écrémé 1 L', price: 120, cost: 95, stock: 48, barcode: '6130000000012', category: 'Crèmerie' },
  { id: 'demo-bread', name: 'Pain de campagne', price: 60, cost: 35, stock: 30, barcode: '6130000000029', category: 'Boulangerie' },
  { id: 'demo-coffee', name: 'Café moulu 250 g', price: 450, cost: 330, stock: 22, barcode: '6130000000036', category: 'Épicerie' },
  { id: 'demo-oil', name: 'Huile de tournesol 1 L', price: 650, cost: 540, stock: 18, barcode: '6130000000043', category: 'Épicerie' },
  { id: 'demo-water', name: 'Eau minérale 1,5 L', price: 45, cost: 28, stock: 120, barcode: '6130000000050', category: 'Boissons' },
  { id: 'demo-sugar', name: 'Sucre blanc 1 kg', price: 140, cost: 110, stock: 40, barcode: '6130000000067', category: 'Épicerie' },
  { id: 'demo-couffin', name: 'Couffin du matin', price: 900, cost: 0, stock: 2, barcode: '6130000000074', category: 'Paniers' },
];
const BLANK_PRODUCT = {
  barcodes: [],
  brand: '',
  minStock: 5,
  unit: '',
  plu: '',
  wholesaleEnabled: false,
  wholesalePrice: 0,
  wholesaleMinQty: 0,
  vatRate: 19,
  supplier: '',
  image: '',
  shortLabel: '',
  buttonColor: '',
  allowPriceOverride: false,
  isActive: true,
  packSize: 1,
};
const contact = (over) => ({ phone: '', email: '', address: '', notes: '', balance: 0, creditLimit: 0, paymentTermsDays: 0, vatRate: null, ...over });

/** The demo shop: its articles, customers and a supplier, the morning's sales, an expense and a rent. */
async function seed(kr) {
  const authToken = await kr.managerToken();
  const call = (name, body) => kr.call(name, { ...body, authToken });
  for (const p of PRODUCTS) await call('upsert_product', { product: { ...BLANK_PRODUCT, ...p } });
  await call('upsert_contact', { contact: contact({ id: 'demo-karim', type: 'client', name: 'Karim Benali', phone: '0555 12 34 56', balance: -1500, creditLimit: 20000 }) });
  await call('upsert_contact', { contact: contact({ id: 'demo-samia', type: 'client', name: 'Samia Haddad', phone: '0661 98 76 54', creditLimit: 10000 }) });
  await call('upsert_contact', { contact: contact({ id: 'demo-laiterie', type: 'supplier', name: 'Laiterie du Sahel', phone: '021 45 67 89' }) });
  const sales = [
    [['demo-milk', 4], ['demo-bread', 2]],
    [['demo-coffee', 1], ['demo-sugar', 2], ['demo-water', 6]],
    [['demo-oil', 2], ['demo-milk', 2]],
    [['demo-water', 12]],
    [['demo-bread', 3], ['demo-coffee', 2]],
  ];
  let n = 0;
  for (const lines of sales) {
    n += 1;
    const items = lines.map(([id, quantity]) => {
      const p = PRODUCTS.find((x) => x.id === id);
      return { id, name: p.name, quantity, price: p.price, cost: p.cost, vatRate: 19 };
    });
    const subtotal = items.reduce((s, i) => s + i.price * i.quantity, 0);
    const at = new Date(CLOCK.getTime() - (sales.length - n + 1) * 35 * 60_000);
    await call('sales_create', {
      sale: { id: `sale-demo-${n}`, timestamp: at.toISOString(), items, subtotal, discount: 0, discountType: 'percent', total: subtotal, paymentMethod: n === 2 ? 'card' : 'cash', clientNumber: 1, cashierName: 'Admin', cashierId: 'manager-1' },
    });
  }
  await call('assembly_recipe_save', {
    recipe: {
      id: '',
      outputProductId: 'demo-couffin',
      outputProductName: 'Couffin du matin',
      name: 'Couffin du matin',
      outputQuantity: 1,
      note: null,
      version: 0,
      availableBuilds: 0,
      rolledCost: 0,
      createdAt: '',
      updatedAt: '',
      items: [
        { componentProductId: 'demo-milk', quantity: 1, wastePercent: 0 },
        { componentProductId: 'demo-bread', quantity: 2, wastePercent: 0 },
        { componentProductId: 'demo-coffee', quantity: 1, wastePercent: 0 },
      ],
    },
    userId: '',
    userName: '',
  });
  await call('settings_save', {
    key: 'sales-rules-v1',
    value: {
      campaigns: [],
      promotions: [],
      bundles: [{ id: 'demo-pack', name: 'Pack goûter', price: 200, components: [{ productId: 'demo-water', quantity: 2 }, { productId: 'demo-bread', quantity: 2 }], active: true }],
    },
  });
  await call('expense_create', { draft: { category: 'Électricité', amount: 4200, paymentMethod: 'card', note: 'Facture du trimestre', businessDate: TODAY } });
  await call('recurring_charge_save', {
    draft: { label: 'Loyer du local', category: 'Loyer', amount: 45000, paymentMethod: 'bank', frequency: 'monthly', intervalCount: 1, startDate: TODAY, endDate: null, note: '', active: true },
  });
}

// ---- Getting a screen into its state -------------------------------------------------

const marker = (page, name) => page.locator(`[data-tour="${name}"]`).first();
const click = async (page, name) => {
  await marker(page, name).click({ timeout: WAIT });
};
const shown = async (page, name) => {
  await marker(page, name).waitFor({ state: 'visible', timeout: WAIT });
};
const intoView = async (page, name) => {
  await shown(page, name);
  await marker(page, name).evaluate((el) => el.scrollIntoView({ block: 'center' }));
};
/** Sends a code as a scanner does: every key at once, then Enter. */
const scan = (page, code) =>
  page.evaluate((text) => {
    const target = document.activeElement instanceof HTMLElement ? document.activeElement : document.body;
    for (const key of [...text, 'Enter']) target.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
  }, code);

/** The till with `codes` in its cart (the cart is emptied first). */
async function tillWith(page, codes) {
  await shown(page, 'register.cart');
  await page.locator('[data-testid="till"][data-blocked="false"]').waitFor({ timeout: WAIT });
  // The search closed and nothing focused: the till reads the scanner's keys.
  await page.getByTestId('till-search').waitFor({ timeout: WAIT });
  await page.evaluate(() => (document.activeElement instanceof HTMLElement ? document.activeElement.blur() : undefined));
  for (const code of codes) {
    const before = await page.locator('[data-tour="register.cart-line"]').count();
    // A page just opened may still be reading its catalogue: the code is sent again until its line shows.
    const added = () => page.waitForFunction((n) => document.querySelectorAll('[data-tour="register.cart-line"]').length > n, before, { timeout: 2_000 }).then(() => true, () => false);
    let tries = 0;
    do {
      await scan(page, code);
      tries += 1;
    } while (!(await added()) && tries < 5);
    if (tries === 5 && (await page.locator('[data-tour="register.cart-line"]').count()) <= before) throw new Error(`the till did not take ${code}`);
  }
}
const CART = ['6130000000012', '6130000000036', '6130000000050'];

/** Steps in turn: a pair clicks its first marker until the second shows, a marker alone is brought into view. */
const through =
  (...steps) =>
  async (page) => {
    for (const step of steps) {
      if (Array.isArray(step)) await opens(page, ...step);
      else await intoView(page, step);
    }
  };
const PURCHASE_EDITOR = [
  ['purchase.tab-documents', 'purchase.new'],
  ['purchase.new', 'purchase.editor'],
];
const CHARGES = [
  ['reports.ws-management', 'reports.tool-charges'],
  ['reports.tool-charges', 'recurring.summary'],
];

/**
 * Each picture: the route it starts on and what brings the screen to the
 * state of its step. The till's cart is kept between its pictures, so they
 * run in this order.
 */
const PICTURES = {
  'open-day-float': {
    route: '/register',
    async show(page) {
      await shown(page, 'startday.dialog');
      await marker(page, 'startday.dialog').getByRole('textbox').fill('5000');
    },
  },
  'first-sale-search': {
    route: '/register',
    async show(page) {
      await shown(page, 'register.cart');
      await page.getByTestId('till-search').click({ timeout: WAIT });
      await page.keyboard.type('caf');
      // The results list shows the coffee.
      await page.getByText('Café moulu 250 g').first().waitFor({ timeout: WAIT });
    },
  },
  'first-sale-cart': { route: '/register', show: (page) => tillWith(page, CART) },
  'first-sale-payment': { route: '/register', show: (page) => opens(page, 'register.action.payment', 'payment.dialog') },
  'discounts-dialog': { route: '/register', show: (page) => opens(page, 'register.action.discount', 'discount.dialog') },
  'discounts-open-price': { route: '/register', show: (page) => opens(page, 'register.action.prixLibre', 'prixlibre.dialog') },
  'credit-sale-customer': { route: '/register', show: (page) => opens(page, 'register.action.client', 'client.dialog') },
  'line-edits-quantity': {
    route: '/register',
    async show(page) {
      await click(page, 'register.cart-line');
      await opens(page, 'register.action.quantity', 'quantity.dialog');
    },
  },
  'cash-in': { route: '/register', show: (page) => opens(page, 'register.action.deposit', 'cash.dialog') },
  'history-dialog': { route: '/register', show: (page) => opens(page, 'register.action.salesHistory', 'history.dialog') },
  'history-actions': {
    route: '/register',
    async show(page) {
      await opens(page, 'register.action.salesHistory', 'history.dialog');
      await click(page, 'history.sale');
      await shown(page, 'history.actions');
    },
  },
  'two-customers-tabs': {
    route: '/register',
    async show(page) {
      await click(page, 'register.cart-tab-2');
      await tillWith(page, ['6130000000029', '6130000000067']);
    },
  },
  'create-product-form': { route: '/management/products', show: (page) => opens(page, 'product.new', 'product.form') },
  'create-product-identity': { route: '/management/products', show: (page) => formPart(page, 'product.new', 'product.form.identity') },
  'create-product-prices': { route: '/management/products', show: (page) => formPart(page, 'product.new', 'product.form.prices') },
  'create-product-barcodes': { route: '/management/products', show: (page) => formPart(page, 'product.new', 'product.form.barcodes') },
  'composite-form': { route: '/management/products', show: through(['product.new-more', 'product.new-composite'], ['product.new-composite', 'product.form']) },
  'composite-row': { route: '/management/products', show: (page) => intoView(page, 'composition.badge') },
  'composite-build': {
    route: '/management/products',
    async show(page) {
      // The row's menu, then its next-to-last entry: building or taking apart.
      await click(page, 'composition.build');
      await page.getByRole('menuitem').nth(-2).click({ timeout: WAIT });
      await shown(page, 'build.dialog');
    },
  },
  'bundle-dialog': { route: '/management/products', show: through(['product.new-more', 'product.new-bundle'], ['product.new-bundle', 'bundle.dialog']) },
  'bundle-row': {
    route: '/management/products',
    async show(page) {
      await opens(page, 'product.tab-offers', 'offers.view-tariffs');
      // The bundles' view is the one after the customer prices.
      await marker(page, 'offers.view-tariffs').locator('xpath=following-sibling::button[1]').click({ timeout: WAIT });
      await intoView(page, 'composition.bundle-badge');
    },
  },
  'offers-tester': { route: '/management/products', show: (page) => opens(page, 'product.tab-offers', 'offers.tester') },
  'offers-promotions': { route: '/management/products', show: through(['product.tab-offers', 'offers.view-promotions'], ['offers.view-promotions', 'offers.campaigns']) },
  'tariffs-prices': { route: '/management/products', show: through(['product.tab-offers', 'offers.view-tariffs'], ['offers.view-tariffs', 'tariffs.new'], ['tariffs.new', 'tariffs.prices'], 'tariffs.prices') },
  'market-purchase-editor': { route: '/management/purchases', show: through(...PURCHASE_EDITOR) },
  'market-purchase-supplier': { route: '/management/purchases', show: through(...PURCHASE_EDITOR, 'purchase.supplier') },
  'market-purchase-payment': { route: '/management/purchases', show: through(...PURCHASE_EDITOR, 'purchase.payment') },
  'close-day-prepare': { route: '/management/cash', cash: 'light', show: (page) => intoView(page, 'closing.prepare') },
  'close-day-cash': {
    route: '/management/cash',
    cash: 'light',
    async show(page) {
      await click(page, 'closing.step-sales');
      await click(page, 'closing.step-cash');
    },
  },
  'close-day-finalize': { route: '/management/cash', cash: 'light', show: (page) => click(page, 'closing.step-finalize') },
  'close-day-full-panel': { route: '/management/cash', cash: 'full', show: (page) => opens(page, 'closing.full.prepare', 'closing.full.panel') },
  'customers-list': { route: '/management/contacts', show: (page) => shown(page, 'contacts.list') },
  'customers-form': { route: '/management/contacts', show: (page) => opens(page, 'contacts.new', 'contacts.form') },
  'employee-form': { route: '/management/users', show: through(['users.tab-team', 'employees.add'], ['employees.add', 'employees.form']) },
  'team-form': { route: '/management/users', show: (page) => opens(page, 'users.add', 'users.form') },
  'periods-detail': { route: '/management/reports', show: (page) => tool(page, 'reports.ws-accounting', 'reports.tool-periods', 'periods.panel') },
  'vat-register': { route: '/management/reports', show: (page) => tool(page, 'reports.ws-accounting', 'reports.tool-vat', 'vat.panel') },
  'gl-ledger': { route: '/management/reports', show: (page) => tool(page, 'reports.ws-accounting', 'reports.tool-ledger', 'gl.panel') },
  'gl-manual': { route: '/management/reports', show: through(['reports.ws-accounting', 'reports.tool-ledger'], ['reports.tool-ledger', 'gl.panel'], ['gl.manual', 'gl.manual-form']) },
  'fin-statements': { route: '/management/reports', show: (page) => tool(page, 'reports.ws-accounting', 'reports.tool-statements', 'fin.periods') },
  'recurring-due': { route: '/management/reports', show: through(...CHARGES, 'recurring.list') },
  'recurring-form': { route: '/management/reports', show: through(...CHARGES, ['recurring.new', 'recurring.form']) },
  'bank-lines': { route: '/management/reports', show: (page) => tool(page, 'reports.ws-management', 'reports.tool-reconciliation', 'bank.import') },
  'pack-summary': { route: '/management/reports', show: (page) => tool(page, 'reports.ws-management', 'reports.tool-pack', 'pack.horizon') },
  'store-details': { route: '/management/store', show: (page) => shown(page, 'store.identity') },
  'store-details-tax': { route: '/management/store', show: through(['store.section-tax', 'store.tax']) },
};

async function opens(page, control, result) {
  await click(page, control);
  await shown(page, result);
}
async function formPart(page, control, part) {
  await opens(page, control, 'product.form');
  await intoView(page, part);
}
async function tool(page, workspace, toolMarker, panel) {
  await click(page, workspace);
  await opens(page, toolMarker, panel);
}

// ---- Shooting -------------------------------------------------------------------------

/** Writes the page as `name`.webp in `folder`, shrunk and encoded by cwebp. */
async function save(page, folder, name) {
  const png = join(folder, `${name}.png`);
  // Let the last layout and fonts settle: two frames after the fonts are ready.
  await page.evaluate(async () => {
    await document.fonts.ready;
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  });
  await page.screenshot({ path: png, animations: 'disabled', caret: 'hide' });
  const webp = join(folder, `${name}.webp`);
  execFileSync('cwebp', ['-quiet', '-q', String(QUALITY), '-m', '6', '-resize', String(SAVED_WIDTH), String(SAVED_HEIGHT), png, '-o', webp]);
  rmSync(png);
  return statSync(webp).size;
}

const wanted = Object.keys(PICTURES).filter((name) => only.size === 0 || only.has(name));
for (const name of only) if (!PICTURES[name]) throw new Error(`no picture is named ${name}`);

const kr = await Program.start();
const browser = await chromium.launch({
  executablePath: process.env.KR_CHROMIUM ?? '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run', '--hide-scrollbars', '--font-render-hinting=none'],
});
const scratch = mkdtempSync(join(tmpdir(), 'kr-pictures-'));
const failed = [];
let written = 0;
try {
  await seed(kr);
  const authToken = await kr.managerToken();
  let dayOpen = false;
  let cash;
  for (const language of languages) {
    // A fresh page per language: the till starts on empty carts. The key is
    // typed in French, then the page reloads in the language.
    await kr.call('settings_save', { key: 'kr-settings', value: { language: 'fr' }, authToken });
    const context = await browser.newContext({ viewport: { width: WIDTH, height: HEIGHT }, deviceScaleFactor: 1, locale: 'fr-FR', reducedMotion: 'reduce' });
    await kr.admit(context);
    // The tours' welcome would cover the screens' corner.
    await withoutWelcome(context);
    const page = await context.newPage();
    await page.clock.install({ time: CLOCK });
    await page.goto(kr.url('/'));
    const key = page.getByPlaceholder("Clé d'accès");
    await key.fill('6829');
    await key.press('Enter');
    await page.waitForURL((u) => u.pathname !== '/');
    await kr.call('settings_save', { key: 'kr-settings', value: { language }, authToken });
    await page.reload();
    const folder = join(out, language);
    mkdirSync(folder, { recursive: true });
    for (const name of wanted) {
      if (language !== 'fr' && FRENCH_ONLY.has(name)) continue;
      const picture = PICTURES[name];
      try {
        if (name !== 'open-day-float' && !dayOpen) {
          // The day opens once, after the float's picture.
          await page.goto(kr.url('/register'));
          const day = marker(page, 'startday.dialog');
          await day.waitFor({ timeout: WAIT });
          await day.getByRole('textbox').fill('5000');
          await marker(page, 'startday.open').click();
          await page.locator('[data-testid="till"][data-blocked="false"]').waitFor({ timeout: WAIT });
          // Two sales of the day at the till, paid in cash, for the day's closing.
          for (const codes of [CART, ['6130000000043', '6130000000029']]) {
            await tillWith(page, codes);
            await page.keyboard.press('F9');
            await shown(page, 'payment.dialog');
            await page.keyboard.press('Enter');
            await marker(page, 'payment.dialog').waitFor({ state: 'hidden', timeout: WAIT });
            await page.waitForFunction(() => document.querySelectorAll('[data-tour="register.cart-line"]').length === 0, undefined, { timeout: WAIT });
          }
          dayOpen = true;
        }
        if (picture.cash && picture.cash !== cash) {
          await kr.call('settings_save', { key: 'cash_control_mode', value: picture.cash, authToken });
          cash = picture.cash;
        }
        const till = picture.route === '/register';
        const here = new URL(page.url()).pathname;
        if (!till || here !== '/register') await page.goto(kr.url(picture.route));
        else await page.keyboard.press('Escape');
        if (till && name !== 'open-day-float' && name !== 'first-sale-search') await tillWith(page, []);
        // The products screen opens on the tab last used: start on the list.
        if (picture.route === '/management/products') await click(page, 'product.tab-products');
        await picture.show(page);
        const size = await save(page, scratch, name);
        execFileSync('mv', [join(scratch, `${name}.webp`), join(folder, `${name}.webp`)]);
        written += 1;
        console.log(`${language}/${name}.webp ${(size / 1024).toFixed(1)} kB`);
      } catch (e) {
        failed.push(`${language}/${name}`);
        console.log(`${language}/${name}: not shot (${String(e.message ?? e).split('\n')[0]})`);
        if (process.env.KR_PICTURES_DEBUG) await page.screenshot({ path: join(process.env.KR_PICTURES_DEBUG, `${language}-${name}.png`) }).catch(() => undefined);
        await page.goto(kr.url('/register')).catch(() => undefined);
      }
      if (picture.route === '/register') await page.keyboard.press('Escape').catch(() => undefined);
    }
    await context.close();
  }
} finally {
  await browser.close();
  await kr.stop();
  rmSync(scratch, { recursive: true, force: true });
}
console.log(`${written} picture(s) written to ${out}${failed.length ? `; not shot: ${failed.join(', ')}` : ''}`);
