// The guided tours: five tracks, 32 tours and their steps, each step naming
// the screen marker (`data-tour`) it points at and how it moves on by itself.
import type { PermissionKey } from '../permissions';

export const TRACKS = ['till', 'shop', 'staff', 'books', 'setup'] as const;
export type Track = (typeof TRACKS)[number];

export type CashControl = 'off' | 'light' | 'full';

export type Advance = { kind: 'next' } | { kind: 'click' } | { kind: 'appears'; anchor: string } | { kind: 'gone'; anchor: string };

export interface Step {
  id: string;
  route?: string;
  target: string;
  image?: string;
  advance: Advance;
  optional?: boolean;
  pictureIfAbsent?: boolean;
  when?: { cash?: readonly CashControl[]; permission?: PermissionKey };
}

export interface Tour {
  id: string;
  track: Track;
  minutes: number;
  cover?: string;
  permission?: PermissionKey;
  managerOnly?: boolean;
  needsAccounts?: boolean;
  steps: Step[];
}

type StepSpec = [id: string, target: string, advance: string, flags?: Partial<Omit<Step, 'id' | 'target' | 'advance'>> & { noRoute?: boolean }];

const advanceOf = (text: string): Advance => {
  if (text === 'N') return { kind: 'next' };
  if (text === 'C') return { kind: 'click' };
  const [kind, anchor] = text.split(' ');
  return kind === 'A' ? { kind: 'appears', anchor } : { kind: 'gone', anchor };
};

function tour(id: string, track: Track, minutes: number, cover: string | undefined, offer: Pick<Tour, 'permission' | 'managerOnly' | 'needsAccounts'>, route: string, steps: StepSpec[]): Tour {
  return {
    id,
    track,
    minutes,
    ...(cover ? { cover } : {}),
    ...offer,
    steps: steps.map(([sid, target, advance, flags = {}]) => {
      const { noRoute, ...rest } = flags;
      return { id: sid, target, advance: advanceOf(advance), ...(noRoute ? {} : { route }), ...rest };
    }),
  };
}

const anyone = {};
const manager = { managerOnly: true };
const notFull: CashControl[] = ['off', 'light'];

export const TOURS: readonly Tour[] = [
  tour('open-day', 'till', 1, 'open-day-float', anyone, '/register', [
    ['float', 'startday.dialog', 'N', { optional: true, image: 'open-day-float' }],
    ['open', 'startday.open', 'C', { optional: true }],
    ['session', 'register.session', 'N'],
  ]),
  tour('first-sale', 'till', 3, 'first-sale-cart', anyone, '/register', [
    ['scan', 'register.cart', 'A register.cart-line', { image: 'first-sale-search' }],
    ['check', 'register.cart-line', 'N', { image: 'first-sale-cart' }],
    ['total', 'register.total', 'N'],
    ['pay', 'register.action.payment', 'A payment.dialog', { image: 'first-sale-payment' }],
    ['method', 'payment.methods', 'G payment.dialog', { image: 'first-sale-payment' }],
  ]),
  tour('discounts', 'till', 3, 'discounts-dialog', anyone, '/register', [
    ['line', 'register.cart-line', 'N', { optional: true }],
    ['discount', 'register.action.discount', 'A discount.dialog', { image: 'discounts-dialog' }],
    ['scope', 'discount.dialog', 'G discount.dialog', { image: 'discounts-dialog' }],
    ['open-price', 'register.action.prixLibre', 'A prixlibre.dialog', { image: 'discounts-open-price' }],
    ['open-price-amount', 'prixlibre.dialog', 'G prixlibre.dialog', { image: 'discounts-open-price' }],
  ]),
  tour('two-customers', 'till', 2, 'two-customers-tabs', anyone, '/register', [
    ['tabs', 'register.cart-tabs', 'N', { image: 'two-customers-tabs' }],
    ['switch', 'register.cart-tab-2', 'C', { image: 'two-customers-tabs' }],
    ['back', 'register.cart-tab-1', 'C'],
  ]),
  tour('credit-sale', 'till', 3, 'credit-sale-customer', anyone, '/register', [
    ['customer', 'register.action.client', 'A client.dialog', { image: 'credit-sale-customer' }],
    ['pick', 'client.dialog', 'G client.dialog', { image: 'credit-sale-customer' }],
    ['pay', 'register.action.payment', 'A payment.dialog', { image: 'first-sale-payment' }],
    ['credit', 'payment.credit', 'G payment.dialog', { image: 'first-sale-payment' }],
  ]),
  tour('returns', 'till', 3, 'first-sale-cart', { permission: 'canProcessRefund' }, '/register', [
    ['scan', 'register.cart', 'N'],
    ['select', 'register.cart-line', 'N', { optional: true }],
    ['return', 'register.action.return', 'A refund.dialog'],
    ['confirm', 'refund.dialog', 'G refund.dialog'],
    ['history', 'register.action.salesHistory', 'N'],
  ]),
  tour('line-edits', 'till', 3, 'line-edits-quantity', anyone, '/register', [
    ['scan', 'register.cart', 'A register.cart-line'],
    ['select', 'register.cart-line', 'C'],
    ['quantity', 'register.action.quantity', 'A quantity.dialog', { image: 'line-edits-quantity' }],
    ['quantity-value', 'quantity.dialog', 'G quantity.dialog'],
    ['add-deduct', 'register.action.add', 'N'],
    ['remove', 'register.action.remove', 'N'],
    ['void', 'register.action.void', 'N', { when: { permission: 'canVoidTransaction' } }],
  ]),
  tour('cash-moves', 'till', 2, 'cash-in', { permission: 'canPerformCashIn' }, '/register', [
    ['in', 'register.action.deposit', 'A cash.dialog', { image: 'cash-in' }],
    ['in-amount', 'cash.dialog', 'G cash.dialog'],
    ['out', 'register.action.drawer', 'A cash.dialog', { when: { permission: 'canPerformCashOut' } }],
    ['out-amount', 'cash.dialog', 'G cash.dialog', { when: { permission: 'canPerformCashOut' } }],
  ]),
  tour('sales-history', 'till', 2, 'history-dialog', { permission: 'canViewSalesHistory' }, '/register', [
    ['open', 'register.action.salesHistory', 'A history.dialog', { image: 'history-dialog' }],
    ['search', 'history.search', 'N'],
    ['sale', 'history.sale', 'A history.actions', { optional: true, image: 'history-actions' }],
    ['actions', 'history.actions', 'N', { optional: true }],
    ['close', 'history.close', 'G history.dialog'],
  ]),
  tour('shelf-label', 'till', 1, undefined, anyone, '/register', [
    ['scan', 'register.cart', 'A register.cart-line'],
    ['select', 'register.cart-line', 'N'],
    ['print', 'register.action.printLabel', 'A label.quick'],
    ['result', 'label.quick', 'G label.quick', { optional: true }],
  ]),
  tour('lock', 'till', 1, undefined, { needsAccounts: true }, '/register', [
    ['lock', 'register.action.lock', 'A lock.overlay'],
    ['unlock', 'lock.overlay', 'G lock.overlay'],
  ]),
  tour('create-product', 'shop', 4, 'create-product-form', { permission: 'canViewProducts' }, '/management/products', [
    ['items', 'product.tab-products', 'A product.new'],
    ['search', 'product.search', 'N'],
    ['new', 'product.new', 'A product.form', { image: 'create-product-form' }],
    ['identity', 'product.form.identity', 'N', { image: 'create-product-identity' }],
    ['prices', 'product.form.prices', 'N', { image: 'create-product-prices' }],
    ['barcodes', 'product.form.barcodes', 'N', { image: 'create-product-barcodes' }],
    ['save', 'product.form.save', 'G product.form'],
  ]),
  tour('market-purchase', 'shop', 5, 'market-purchase-editor', { permission: 'canViewPurchases' }, '/management/purchases', [
    ['tab', 'purchase.tab-documents', 'A purchase.new'],
    ['drafts', 'purchase.drafts', 'N', { optional: true }],
    ['new', 'purchase.new', 'A purchase.editor', { image: 'market-purchase-editor' }],
    ['supplier', 'purchase.supplier', 'N', { image: 'market-purchase-supplier', noRoute: true }],
    ['items', 'purchase.scan', 'N', { image: 'market-purchase-editor', noRoute: true }],
    ['payment', 'purchase.payment', 'N', { image: 'market-purchase-payment', noRoute: true }],
    ['validate', 'purchase.validate', 'N', { noRoute: true }],
  ]),
  tour('close-day', 'shop', 3, 'close-day-prepare', { permission: 'canViewCashHistory' }, '/management/cash', [
    ['steps', 'closing.steps', 'N', { when: { cash: notFull } }],
    ['prepare', 'closing.prepare', 'N', { image: 'close-day-prepare', when: { cash: notFull } }],
    ['sales', 'closing.step-sales', 'C', { when: { cash: notFull } }],
    ['cash', 'closing.step-cash', 'C', { image: 'close-day-cash', when: { cash: ['light'] } }],
    ['cash-off', 'closing.step-cash', 'C', { image: 'close-day-cash', when: { cash: ['off'] } }],
    ['finalize', 'closing.step-finalize', 'C', { image: 'close-day-finalize', when: { cash: notFull } }],
    ['confirm', 'closing.finalize', 'N', { when: { cash: notFull } }],
    ['full-equation', 'closing.full.equation', 'N', { when: { cash: ['full'] } }],
    ['full-prepare', 'closing.full.prepare', 'A closing.full.panel', { image: 'close-day-full-panel', when: { cash: ['full'] } }],
    ['full-steps', 'closing.full.steps', 'N', { when: { cash: ['full'] } }],
    ['full-confirm', 'closing.full.panel', 'N', { when: { cash: ['full'] } }],
  ]),
  tour('customers', 'shop', 2, 'customers-list', { permission: 'canViewContacts' }, '/management/contacts', [
    ['list', 'contacts.list', 'N', { image: 'customers-list' }],
    ['new', 'contacts.new', 'A contacts.form', { image: 'customers-form' }],
    ['limit', 'contacts.form', 'G contacts.form', { image: 'customers-form' }],
  ]),
  tour('assemblies', 'shop', 5, 'composite-form', { permission: 'canViewProducts' }, '/management/products', [
    ['items', 'product.tab-products', 'A product.new-more'],
    ['menu', 'product.new-more', 'A product.new-composite'],
    ['new', 'product.new-composite', 'A product.form', { image: 'composite-form' }],
    ['components', 'composition.section', 'N'],
    ['identity', 'product.form.identity', 'N'],
    ['cost', 'composition.cost', 'N'],
    ['stock', 'composition.stock', 'N'],
    ['save', 'product.form.save', 'G product.form'],
    ['badge', 'composition.badge', 'N', { pictureIfAbsent: true, image: 'composite-row' }],
    ['build', 'composition.build', 'A build.dialog', { pictureIfAbsent: true, image: 'composite-build' }],
    ['plan', 'build.plan', 'N', { optional: true }],
    ['build-form', 'build.dialog', 'G build.dialog', { optional: true }],
    ['stock-tab', 'product.tab-stock', 'A stock.subtab-assemblies'],
    ['log', 'stock.subtab-assemblies', 'A production.log'],
    ['documents', 'production.log', 'N'],
  ]),
  tour('price-rules', 'shop', 3, 'offers-tester', { permission: 'canViewProducts' }, '/management/products', [
    ['tab', 'product.tab-offers', 'A offers.precedence'],
    ['order', 'offers.precedence', 'N'],
    ['tester', 'offers.tester', 'A offers.tester-result', { image: 'offers-tester' }],
    ['result', 'offers.tester', 'N'],
    ['results', 'offers.results', 'N'],
  ]),
  tour('promotions', 'shop', 4, 'offers-promotions', { permission: 'canViewProducts' }, '/management/products', [
    ['tab', 'product.tab-offers', 'A offers.view-promotions'],
    ['view', 'offers.view-promotions', 'A offers.campaigns'],
    ['campaign', 'offers.campaigns', 'N'],
    ['new', 'offers.promo-new', 'A offers.promo-dialog'],
    ['form', 'offers.promo-form', 'N'],
    ['repeat', 'offers.promo-repeat', 'N'],
    ['add', 'offers.promo-add', 'G offers.promo-dialog'],
    ['list', 'offers.promo-list', 'N', { pictureIfAbsent: true, image: 'offers-promotions' }],
  ]),
  tour('customer-prices', 'shop', 4, 'tariffs-prices', { permission: 'canViewProducts' }, '/management/products', [
    ['tab', 'product.tab-offers', 'A offers.view-tariffs'],
    ['view', 'offers.view-tariffs', 'A tariffs.new'],
    ['new', 'tariffs.new', 'N'],
    ['identity', 'tariffs.identity', 'N'],
    ['prices', 'tariffs.prices', 'N', { image: 'tariffs-prices' }],
    ['customers-tab', 'tariffs.tab-customers', 'A tariffs.customers'],
    ['customers', 'tariffs.customers', 'N'],
    ['save', 'tariffs.save', 'N'],
  ]),
  tour('bundles', 'shop', 3, 'bundle-dialog', { permission: 'canViewProducts' }, '/management/products', [
    ['items', 'product.tab-products', 'A product.new-more'],
    ['menu', 'product.new-more', 'A product.new-bundle'],
    ['new', 'product.new-bundle', 'A bundle.dialog', { image: 'bundle-dialog' }],
    ['identity', 'bundle.identity', 'N'],
    ['components', 'bundle.components', 'N'],
    ['figures', 'bundle.figures', 'N'],
    ['options', 'bundle.options', 'N'],
    ['save', 'bundle.save', 'G bundle.dialog'],
    ['row', 'composition.bundle-badge', 'N', { pictureIfAbsent: true, image: 'bundle-row' }],
    ['offers', 'product.tab-offers', 'N'],
  ]),
  tour('employees', 'staff', 3, 'employee-form', manager, '/management/users', [
    ['tab', 'users.tab-team', 'A employees.add'],
    ['add', 'employees.add', 'A employees.form', { image: 'employee-form' }],
    ['dates', 'employees.form.dates', 'N'],
    ['pay', 'employees.form.pay', 'N'],
    ['track', 'employees.form.track', 'N'],
    ['link', 'employees.form.link', 'N'],
    ['save', 'employees.form', 'G employees.form'],
  ]),
  tour('attendance', 'staff', 4, undefined, manager, '/management/users', [
    ['tab', 'users.tab-team', 'A users.list'],
    ['list', 'users.list', 'N'],
    ['clock', 'team.clock', 'N', { optional: true }],
    ['absent', 'team.absent', 'A attendance.absence-form', { optional: true }],
    ['absence-form', 'attendance.absence-form', 'G attendance.absence-form', { optional: true }],
    ['open', 'team.open', 'A team.sheet', { optional: true }],
    ['month', 'team.month-strip', 'N', { optional: true }],
    ['remarks', 'team.remarks', 'N', { optional: true }],
    ['end', 'team.end', 'N', { optional: true }],
  ]),
  tour('payroll', 'staff', 4, undefined, manager, '/management/users', [
    ['tab', 'users.tab-payroll', 'A payroll.month'],
    ['month', 'payroll.month', 'N'],
    ['lines', 'payroll.lines', 'N', { optional: true }],
    ['adjust', 'payroll.adjust', 'N', { optional: true }],
    ['advance', 'payroll.advance', 'N', { optional: true }],
    ['account', 'payroll.account', 'N', { optional: true }],
    ['pay', 'payroll.pay', 'N', { optional: true }],
    ['pay-all', 'payroll.pay-all', 'N', { optional: true }],
  ]),
  tour('accounting-period', 'books', 4, 'periods-detail', manager, '/management/reports', [
    ['ws', 'reports.ws-accounting', 'A reports.tool-periods'],
    ['tool', 'reports.tool-periods', 'A periods.panel'],
    ['open', 'periods.open', 'A periods.open-form', { optional: true }],
    ['open-form', 'periods.open-form', 'N', { optional: true }],
    ['list', 'periods.list', 'N'],
    ['metrics', 'periods.metrics', 'N', { pictureIfAbsent: true, image: 'periods-detail' }],
    ['close', 'periods.close', 'N', { pictureIfAbsent: true, image: 'periods-detail' }],
    ['sources', 'periods.sources', 'N', { pictureIfAbsent: true, image: 'periods-detail' }],
  ]),
  tour('vat', 'books', 4, 'vat-register', manager, '/management/reports', [
    ['ws', 'reports.ws-accounting', 'A reports.tool-vat'],
    ['tool', 'reports.tool-vat', 'A vat.panel'],
    ['range', 'vat.range', 'N'],
    ['totals', 'vat.totals', 'N', { pictureIfAbsent: true, image: 'vat-register' }],
    ['lines', 'vat.lines', 'N', { pictureIfAbsent: true, image: 'vat-register' }],
    ['adjust', 'vat.adjust', 'N'],
    ['file', 'vat.range', 'N'],
  ]),
  tour('ledger', 'books', 4, 'gl-ledger', manager, '/management/reports', [
    ['ws', 'reports.ws-accounting', 'A reports.tool-ledger'],
    ['tool', 'reports.tool-ledger', 'A gl.panel'],
    ['range', 'gl.range', 'N'],
    ['balanced', 'gl.balanced', 'N', { pictureIfAbsent: true, image: 'gl-ledger' }],
    ['trial', 'gl.trial', 'N', { pictureIfAbsent: true, image: 'gl-ledger' }],
    ['journal', 'gl.journal', 'N', { pictureIfAbsent: true, image: 'gl-ledger' }],
    ['manual', 'gl.manual', 'A gl.manual-form', { image: 'gl-manual' }],
    ['manual-form', 'gl.manual-form', 'N'],
  ]),
  tour('statements', 'books', 3, 'fin-statements', manager, '/management/reports', [
    ['ws', 'reports.ws-accounting', 'A reports.tool-statements'],
    ['tool', 'reports.tool-statements', 'A fin.periods'],
    ['periods', 'fin.periods', 'N'],
    ['tabs', 'fin.tabs', 'N'],
    ['table', 'fin.table', 'N', { pictureIfAbsent: true, image: 'fin-statements' }],
    ['export', 'fin.export', 'N'],
  ]),
  tour('recurring-charges', 'books', 4, 'recurring-due', manager, '/management/reports', [
    ['ws', 'reports.ws-management', 'A reports.tool-charges'],
    ['tool', 'reports.tool-charges', 'A recurring.summary'],
    ['new', 'recurring.new', 'A recurring.form', { image: 'recurring-form' }],
    ['form', 'recurring.form', 'G recurring.form'],
    ['summary', 'recurring.summary', 'N'],
    ['due', 'recurring.list', 'N'],
    ['pay', 'recurring.pay', 'A recurring.pay-form', { pictureIfAbsent: true, image: 'recurring-due' }],
    ['pay-form', 'recurring.pay-form', 'G recurring.pay-form', { optional: true }],
    ['rules', 'recurring.tab-contracts', 'C'],
    ['history', 'recurring.tab-history', 'N'],
  ]),
  tour('bank-reconciliation', 'books', 4, 'bank-lines', manager, '/management/reports', [
    ['ws', 'reports.ws-management', 'A reports.tool-reconciliation'],
    ['tool', 'reports.tool-reconciliation', 'A bank.import'],
    ['import', 'bank.import', 'N'],
    ['statements', 'bank.statements', 'N'],
    ['lines', 'bank.lines', 'N', { pictureIfAbsent: true, image: 'bank-lines' }],
    ['totals', 'bank.totals', 'N', { pictureIfAbsent: true, image: 'bank-lines' }],
    ['sign', 'bank.sign', 'N', { pictureIfAbsent: true, image: 'bank-lines' }],
  ]),
  tour('management-summary', 'books', 3, 'pack-summary', manager, '/management/reports', [
    ['ws', 'reports.ws-management', 'A reports.tool-pack'],
    ['tool', 'reports.tool-pack', 'A pack.horizon'],
    ['totals', 'pack.totals', 'N', { pictureIfAbsent: true, image: 'pack-summary' }],
    ['reconciled', 'pack.reconciled', 'N', { pictureIfAbsent: true, image: 'pack-summary' }],
    ['tabs', 'pack.tabs', 'N', { pictureIfAbsent: true, image: 'pack-summary' }],
    ['horizon', 'pack.horizon', 'N'],
  ]),
  tour('store-details', 'setup', 4, 'store-details', manager, '/management/store', [
    ['identity', 'store.identity', 'N', { image: 'store-details' }],
    ['tax-tab', 'store.section-tax', 'C', { image: 'store-details-tax' }],
    ['tax', 'store.tax', 'N', { image: 'store-details-tax' }],
    ['save', 'store.save', 'N'],
  ]),
  tour('team', 'setup', 4, 'team-form', manager, '/management/users', [
    ['list', 'users.list', 'N'],
    ['add', 'users.add', 'A users.form', { image: 'team-form' }],
    ['form', 'users.form', 'G users.form'],
  ]),
];

/** Every picture a tour shows (covers and step pictures). */
export function pictureNames(): string[] {
  const names = new Set<string>();
  for (const t of TOURS) {
    if (t.cover) names.add(t.cover);
    for (const s of t.steps) if (s.image) names.add(s.image);
  }
  return [...names].sort();
}

/** Pictures that exist in French only (the other languages show the French one). */
export const FRENCH_ONLY_PICTURES: ReadonlySet<string> = new Set(['open-day-float']);
