import { describe, expect, it } from 'vitest';
import { accountingFr } from '../i18n/texts/accounting_fr';
import { booksFr } from '../i18n/texts/books_fr';
import { fill } from '../i18n/translate';
import type { Words } from './ledger_rules';
import { accountingEn } from '../i18n/texts/accounting_en';
import { adjustmentDraft, lineDescription, clearedAdjustment, lineReference, netFigure, newAdjustment, vatFileName, vatWorkbook, withFiled, type VatPeriod } from './vat_rules';

const fr: Record<string, string> = { ...accountingFr, ...booksFr };
const en: Record<string, string> = { ...accountingEn };
const english: Words = { t: (k) => en[k] ?? k, french: (k) => fr[k] ?? k, has: (k) => k in fr };
const french: Words = { t: (k, v) => fill(fr[k] ?? k, v as Record<string, unknown>), french: (k) => fr[k] ?? k, has: (k) => k in fr };

const period = (over: Partial<VatPeriod> = {}): VatPeriod => ({
  startDate: '2026-03-01',
  endDate: '2026-03-31',
  status: 'draft',
  outputTax: 1900,
  inputTax: 380,
  adjustmentTax: 0,
  netTax: 1520,
  lines: [
    { postingDate: '2026-03-04', sourceKind: 'sale', sourceId: 'sale-1a2b3c4d5e6f', sourceNumber: 'V-0012', direction: 'output', description: 'Vente client', vatRate: 19, taxableAmount: 10000, taxAmount: 1900, totalAmount: 11900 },
    { postingDate: '2026-03-09', sourceKind: 'purchase', sourceId: 'pur-99aa88bb77cc', sourceNumber: '', direction: 'input', description: 'Achat', vatRate: 19, taxableAmount: 2000, taxAmount: 380, totalAmount: 2380 },
  ],
  ...over,
});

describe('the net figure', () => {
  it.each([
    [1520, 'vat.payable', 1520],
    [0, 'vat.payable', 0],
    [-1500, 'vat.credit', 1500],
    ['bad', 'vat.payable', 0],
  ])('a net of %s reads %s %s', (net, label, amount) => expect(netFigure(net)).toEqual({ label, amount }));
});

describe('a line’s short reference', () => {
  it.each([
    [{ sourceNumber: 'V-0012', sourceId: 'sale-1a2b3c4d5e6f' }, 'V-0012'],
    [{ sourceNumber: '', sourceId: 'pur-99aa88bb77cc' }, '#bb77cc'],
    [{ sourceNumber: '1a2b3c4d5e6f', sourceId: 'sale-1a2b3c4d5e6f' }, '#4d5e6f'],
  ])('%j reads %s', (line, ref) => expect(lineReference(line)).toBe(ref));
});

describe('a line’s description', () => {
  it.each([
    [{ sourceKind: 'sale', description: 'Vente client' }, 'Customer sale'],
    [{ sourceKind: 'purchase', description: 'Grossiste Amine' }, 'Grossiste Amine'],
    [{ sourceKind: 'adjustment', description: 'Correction' }, 'Correction'],
  ])('%j reads %s', (line, text) => expect(lineDescription(line, english)).toBe(text));
});

describe('the adjustment form', () => {
  const base = { ...newAdjustment('2026-03-31'), taxAmount: '12.5', description: 'Correction facture' };

  it('starts at today, collected, 19 %', () =>
    expect(newAdjustment('2026-03-31')).toMatchObject({ postingDate: '2026-03-31', direction: 'output', vatRate: '19' }));

  it.each([
    ['a blank reason', { description: '   ' }],
    ['a tax of 0.004', { taxAmount: '0.004' }],
    ['a tax of -0.004', { taxAmount: '-0.004' }],
    ['no tax', { taxAmount: '' }],
    ['a rate below 0', { vatRate: '-1' }],
    ['a base that is no number', { taxableAmount: '12,5,0' }],
  ])('is not ready with %s', (_, patch) => expect(adjustmentDraft({ ...base, ...patch })).toBeUndefined());

  it('sends the typed figures, a blank base as 0 and a negative tax as typed', () => {
    expect(adjustmentDraft(base)).toEqual({ postingDate: '2026-03-31', direction: 'output', vatRate: 19, taxableAmount: 0, taxAmount: 12.5, description: 'Correction facture' });
    expect(adjustmentDraft({ ...base, direction: 'input', taxableAmount: '1 000,5', taxAmount: '-190' })).toMatchObject({ direction: 'input', taxableAmount: 1000.5, taxAmount: -190 });
  });

  it('keeps date, direction and rate once recorded', () =>
    expect(clearedAdjustment({ ...base, direction: 'input', vatRate: '9', taxableAmount: '100' })).toEqual({
      postingDate: '2026-03-31',
      direction: 'input',
      vatRate: '9',
      taxableAmount: '',
      taxAmount: '',
      description: '',
    }));
});

describe('the register of filed periods', () => {
  it('puts the newly filed period first, once', () => {
    const older = period({ startDate: '2026-02-01', endDate: '2026-02-28', status: 'filed' });
    const march = period({ status: 'filed' });
    expect(withFiled([older, march], march).map((p) => p.startDate)).toEqual(['2026-03-01', '2026-02-01']);
  });
});

describe('the workbook', () => {
  it('is named by its range and lists every line with its rate as a fraction', () => {
    const p = period({ status: 'filed' });
    expect(vatFileName(p)).toBe('TVA_2026-03-01_2026-03-31.xlsx');
    const wb = vatWorkbook(p, french);
    expect(wb.title).toBe('Registre TVA');
    const sheet = wb.sheets[0];
    expect([sheet.name, sheet.title, sheet.subtitle]).toEqual(['Registre TVA', 'Registre TVA détaillé', '01/03/2026 au 31/03/2026 · Période déposée']);
    expect(sheet.columns.map((c) => c.header)).toEqual(['Sens', 'Type de source', 'Numéro', 'Date', 'Description', 'Taux', 'Base HT', 'TVA', 'Total TTC']);
    expect(sheet.columns.find((c) => c.key === 'rate')?.kind).toBe('percentage');
    expect(sheet.rows[1]).toEqual({ direction: 'Déductible', sourceKind: 'purchase', number: '#bb77cc', date: '2026-03-09', description: 'Achat', rate: 0.19, taxable: 2000, tax: 380, total: 2380 });
    expect(vatWorkbook(period(), french).sheets[0].subtitle).toMatch(/· Brouillon$/);
  });
});
