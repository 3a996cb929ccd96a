import { describe, expect, it } from 'vitest';
import { numberFormats } from '../i18n/formats';
import { paySlipHtml } from './pay_slip';
import {
  adjustedNet,
  balanceCheck,
  fundingHint,
  decidedRemainder,
  lineButtons,
  lineExplanation,
  monthTitle,
  payingAccount,
  type CashLocation,
  type PayLine,
} from './payroll_rules';

const fr = numberFormats('fr').amount;
const NNBSP = '\u202f';

const line = (patch: Partial<PayLine> = {}): PayLine => ({
  periodId: 'p1',
  periodNumber: 'PAY-2026-0001',
  periodStart: '2026-11-01',
  periodEnd: '2026-11-30',
  employeeId: 'e1',
  employeeName: 'Samia',
  employeeNumber: 'EMP-1',
  jobTitle: 'Vendeuse',
  payBasis: 'monthly',
  baseRate: 30000,
  units: 1,
  employedDays: 30,
  basePay: 30000,
  allowances: 0,
  deductions: 0,
  absenceDeductions: 0,
  advances: 0,
  netPay: 30000,
  toPay: 30000,
  state: 'due',
  frozen: false,
  note: '',
  paidAmount: null,
  paidAt: null,
  paymentId: null,
  paymentLocationId: null,
  cancellable: false,
  ...patch,
});

describe('the balance check before paying', () => {
  const safe = { balance: 1000 };
  it.each([
    ['within the tolerance', 1000.00005, safe, undefined],
    ['a cent short', 1000.01, safe, { key: 'payroll.short', values: { amount: '0,01' } }],
    ['nothing to pay needs no account', 0.004, undefined, undefined],
    ['no account', 10, undefined, { key: 'payroll.chooseAccount' }],
    ['a balance that is no number', 10, { balance: Number.NaN }, { key: 'payroll.balanceUnknown' }],
    ['25 000 from an empty safe', 25000, { balance: 0 }, { key: 'payroll.short', values: { amount: `25${NNBSP}000,00` } }],
  ] as const)('%s', (_, amount, account, result) => {
    expect(balanceCheck(amount, account as { balance: number } | undefined, fr)).toEqual(result);
  });

  it.each([
    ['short, the safe and the bank empty: how to fill the safe', 'payroll.short', [0, 0], 'payroll.emptyAccounts'],
    ['short, the bank holding money: no such hint', 'payroll.short', [0, 500], undefined],
    ['another problem', 'payroll.balanceUnknown', [0, 0], undefined],
  ] as const)('%s', (_, key, balances, hint) => {
    expect(fundingHint({ key }, balances.map((balance) => ({ balance })))?.key).toBe(hint);
  });

  it('tells a bank short of money where its balance comes from, the ledger', () => {
    expect(fundingHint({ key: 'payroll.short' }, [{ balance: 0 }, { balance: -29338.75 }], { kind: 'bank' })?.key).toBe('payroll.bankFromLedger');
    expect(fundingHint({ key: 'payroll.short' }, [{ balance: 0 }, { balance: 0 }], { kind: 'safe' })?.key).toBe('payroll.emptyAccounts');
  });

  it('keeps the chosen account while usable, else the first safe, else the first bank', () => {
    const l = (id: string, kind: string, archivedAt: string | null = null): CashLocation => ({ id, name: id, kind, balance: 0, archivedAt });
    const places = [l('register', 'register'), l('bank', 'bank'), l('old-safe', 'safe', '2026-01-01'), l('safe', 'safe')];
    expect(payingAccount('bank', places)?.id).toBe('bank');
    expect(payingAccount('register', places)?.id).toBe('safe');
    expect(payingAccount('old-safe', places)?.id).toBe('safe');
    expect(payingAccount(undefined, [l('bank', 'bank')])?.id).toBe('bank');
    expect(payingAccount(undefined, [l('register', 'register')])).toBeUndefined();
  });
});

describe('a pay line', () => {
  const month = { startDate: '2026-11-01', endDate: '2026-11-30' };
  it.each([
    ['a full month', line(), [{ key: 'payroll.explain.fullMonth', values: { rate: `30${NNBSP}000,00` } }]],
    ['hired on the 11th of a 30-day month', line({ employedDays: 20 }), [{ key: 'payroll.explain.partMonth', values: { days: '20', of: 30, rate: `30${NNBSP}000,00` } }]],
    ['daily pay', line({ payBasis: 'daily', units: 12.3456, baseRate: 1500 }), [{ key: 'payroll.explain.daily', values: { days: '12.35', rate: `1${NNBSP}500,00` } }]],
    ['hand-decided, still to decide', line({ payBasis: 'decided', state: 'to-decide', units: 18 }), [{ key: 'payroll.explain.decidedAtPay', values: { days: '18' } }]],
    [
      'a line of other dates than the month',
      line({ payBasis: 'decided', periodStart: '2026-11-15' }),
      [
        { key: 'payroll.explain.decided', values: { days: '1' } },
        { key: 'payroll.explain.dates', values: { from: '2026-11-15', to: '2026-11-30' } },
      ],
    ],
  ])('%s', (_, l, texts) => expect(lineExplanation(l, month, fr)).toEqual(texts));

  it.each([
    ['due by contract', line(), ['pay', 'adjust', 'advance', 'slip']],
    ['nothing left to pay', line({ toPay: 0.004 }), ['close', 'adjust', 'advance', 'slip']],
    ['to decide', line({ payBasis: 'decided', state: 'to-decide' }), ['decide', 'advance']],
    ['decided and due', line({ payBasis: 'decided' }), ['pay', 'change', 'advance', 'slip']],
    ['frozen', line({ frozen: true }), ['pay', 'advance', 'reopen', 'slip']],
    ['paid, cancellable', line({ state: 'paid', cancellable: true, frozen: true }), ['advance', 'slip', 'cancel']],
  ])('%s offers %j', (_, l, buttons) => expect(lineButtons(l)).toEqual(buttons));

  it('computes the net of an adjustment and blocks deductions above the pay', () => {
    expect(adjustedNet({ basePay: 30000, absenceDeductions: 1000 }, 500.004, 0)).toEqual({ net: 29500, over: false });
    expect(adjustedNet({ basePay: 100, absenceDeductions: 0 }, 0, 100.004)).toEqual({ net: 0, over: false });
    expect(adjustedNet({ basePay: 100, absenceDeductions: 0 }, 0, 100.01)).toEqual({ net: 0, over: true });
  });

  it('keeps back the advances received, never more than the amount', () => {
    expect(decidedRemainder(5000, 7000)).toEqual({ kept: 5000, rest: 0 });
    expect(decidedRemainder(25000, 3000)).toEqual({ kept: 3000, rest: 22000 });
    expect(decidedRemainder(25000, 0)).toEqual({ kept: 0, rest: 25000 });
  });

  it('titles the month with a capital', () => {
    expect(monthTitle('2026-12', 'fr')).toBe('Décembre 2026');
    expect(monthTitle('2026-01', 'en')).toBe('January 2026');
  });
});

describe('the pay slip', () => {
  const words = {
    lang: 'fr',
    dir: 'ltr' as const,
    t: (k: string) => k,
    amount: fr,
    date: (d: string) => d,
    explanation: 'Mois complet',
  };
  const rows = (html: string) =>
    [...html.matchAll(/<td>([^<]*)<\/td><td class="num">([^<]*)<\/td>/g)].map((m) => `${m[1]} ${m[2]}`);
  it.each([
    // Paid on its own: the advance was kept back and the rest handed over.
    [
      'a line paid on its own',
      line({ advances: 5000, toPay: 25000, state: 'paid', paidAmount: 25000, paymentId: 'staffpay-1', paidAt: '2026-11-30T10:00:00.000Z', cancellable: true }),
      ['payroll.slip.net 30\u202f000,00', 'payroll.slip.advances −5\u202f000,00', 'payroll.slip.handed 25\u202f000,00'],
    ],
    // Paid with its whole period: the full net was handed over and the
    // advance is still to be kept back from a later pay.
    [
      'a line paid with its whole period',
      line({ advances: 5000, toPay: 25000, state: 'paid', paidAmount: 30000, paidAt: '2026-11-30T10:00:00.000Z' }),
      ['payroll.slip.net 30\u202f000,00'],
    ],
    ['a line still due', line({ advances: 5000, toPay: 25000 }), ['payroll.slip.net 30\u202f000,00', 'payroll.slip.advances −5\u202f000,00', 'payroll.slip.handed 25\u202f000,00']],
  ])('%s states what was handed over', (_, l, expected) => {
    expect(rows(paySlipHtml(l, words)).slice(1)).toEqual(expected);
  });

  it('prints a hostile name as text', () => {
    const html = paySlipHtml(line({ employeeName: '<img src=x onerror=alert(1)>', note: '<b>x</b>', advances: 500, toPay: 29500 }), {
      lang: 'fr',
      dir: 'ltr',
      t: (k, v) => `${k}${v ? JSON.stringify(v) : ''}`,
      amount: fr,
      date: (d) => d,
      explanation: 'Mois complet',
    });
    expect(html).not.toContain('<img');
    expect(html).toContain('&lt;img src=x onerror=alert(1)&gt;');
    expect(html).toContain('&lt;b&gt;x&lt;/b&gt;');
    expect(html).toContain('payroll.slip.handed');
    expect(html).toContain('<html lang="fr" dir="ltr">');
  });
});
