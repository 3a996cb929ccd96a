import { describe, expect, it } from 'vitest';
import { accountingFr } from '../i18n/texts/accounting_fr';
import { fill } from '../i18n/translate';
import {
  balanceType,
  checkMessage,
  closeMessages,
  inventoryCount,
  newPeriodForm,
  openMessage,
  positionFigures,
  resultFigures,
  sourceReference,
  type Availability,
  type InventoryLine,
  type Message,
  type Period,
} from './period_rules';

const fr: Record<string, string> = accountingFr;
const say = (m: Message | undefined) => (m ? fill(fr[m.key] ?? m.key, m.values as Record<string, unknown>) : undefined);
const available = (over: Partial<Availability> = {}): Availability => ({ today: '2026-03-31', unclosedPostings: 0, ...over });

const period = (over: Partial<Period> = {}): Period => ({
  id: 'period-1',
  name: 'Période 03/2026',
  state: 'open',
  startDate: '2026-03-01',
  endDate: '2026-03-31',
  openedByName: 'Amina',
  openingInventoryValue: 1000,
  openingCustomerReceivables: 200,
  openingSupplierPayables: 300,
  openingCashTotal: 400,
  ...over,
});

describe('why a period cannot be opened', () => {
  it.each([
    ['a blank name', '  ', available({ openReason: 'overlap' }), 'Indiquez un nom pour la période.'],
    ['the wrong start day', 'Mars', available({ openReason: 'start_date' }), 'La période doit être ouverte le jour où elle commence. La date du serveur est le 2026-03-31.'],
    ['an end before today', 'Mars', available({ openReason: 'invalid_dates' }), 'Choisissez une date de fin valide, au plus tôt aujourd’hui.'],
    ['an overlap', 'Mars', available({ openReason: 'overlap' }), 'Ces dates chevauchent une période existante. Choisissez une autre plage de dates.'],
    ['nothing in the way', 'Mars', available(), undefined],
    ['an unknown reason', 'Mars', available({ openReason: 'moon' }), 'Impossible de vérifier les conditions. Actualisez avant d’ouvrir ou de clôturer.'],
  ])('%s', (_, name, a, text) => expect(say(openMessage(name, a))).toEqual(text));
});

describe('why a period cannot be closed', () => {
  it.each([
    ['on its last day with 3 sales not in a day closing', available({ closeReason: 'before_end', unclosedPostings: 3 }), [
      'Clôture disponible à partir du 2026-03-31, après la clôture des journées de la période.',
      'Clôturez d’abord les journées opérationnelles : 3 opérations n’ont pas encore été incluses dans une clôture journalière.',
    ]],
    ['before its end with every day closed', available({ closeReason: 'before_end' }), ['Clôture disponible à partir du 2026-03-31, après la clôture des journées de la période.']],
    ['after its end with open days', available({ closeReason: 'unclosed_days', unclosedPostings: 2 }), [expect.stringContaining(': 2 opérations')]],
    ['already final', available({ closeReason: 'final' }), ['Cette période est déjà clôturée.']],
    ['on its last day, which can still take sales', available({ closeReason: 'last_day_open' }), [expect.stringContaining('dernier jour de la période, peut encore recevoir des ventes')]],
    ['with its last day not yet over in UTC', available({ closeReason: 'utc_day' }), [expect.stringContaining('Le 2026-03-31 n’est pas encore fini en temps universel (UTC)')]],
    ['ready', available(), []],
  ])('%s', (_, a, texts) => expect(closeMessages(period(), a).map(say)).toEqual(texts));
});

describe('the availability while it is read', () => {
  it.each([
    [{ loaded: false, loading: true, error: undefined }, 'periods.checking'],
    [{ loaded: true, loading: false, error: new Error('x') }, 'periods.checkFailed'],
    [{ loaded: true, loading: false, error: undefined }, undefined],
  ])('%j says %s', (state, key) => expect(checkMessage(state)?.key).toBe(key));
});

describe('a period’s figures', () => {
  it('shows the opening values while open and the closing ones once final', () => {
    expect(positionFigures(period()).map((f) => f.shown)).toEqual([1000, 200, 300, 400]);
    const final = period({ state: 'final', closingInventoryValue: 900, closingCustomerReceivables: 0, closingSupplierPayables: 350, closingCashTotal: 2500, salesRevenue: 5000, costOfGoodsSold: 3000, grossProfit: 2000, expenses: 2500, netProfit: -500 });
    expect(positionFigures(final).map((f) => [f.shown, f.opening])).toEqual([[900, 1000], [0, 200], [350, 300], [2500, 400]]);
    expect(resultFigures(final).map((f) => f.value)).toEqual([5000, 3000, 2000, 2500, -500]);
    expect(resultFigures(period())).toEqual([]);
  });

  it.each([
    [[], '0'],
    [['opening', 'opening'], '2'],
    [['opening', 'opening', 'closing', 'closing', 'closing'], '2 + 3'],
  ])('an inventory of %j counts %s', (phases, text) =>
    expect(inventoryCount(phases.map((phase) => ({ phase }) as InventoryLine))).toBe(text));

  it.each([
    [{ kind: 'customer' }, 'periods.type.customer'],
    [{ kind: 'supplier' }, 'periods.type.supplier'],
    [{ kind: 'cash', subkind: 'register' }, 'periods.type.register'],
    [{ kind: 'cash', subkind: 'safe' }, 'periods.type.safe'],
    [{ kind: 'cash', subkind: 'bank' }, 'periods.type.bank'],
  ])('a position row %j is a %s', (row, key) => expect(balanceType(row)).toBe(key));

  it('names a source by the end of its id', () => expect(sourceReference({ sourceId: 'sale-1700000000-a1b2c3' })).toBe('#a1b2c3'));
});

it('opens by default for the current month, to its last day', () => {
  expect(newPeriodForm('2028-02-10')).toEqual({ month: '02/2028', endDate: '2028-02-29' });
});
