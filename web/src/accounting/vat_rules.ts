// The VAT register as the panel shows and exports it: the net figure's
// wording, each line's short reference, the adjustment form's checks and
// the register's workbook.
import { CENT, num, readAmount, shortReference } from '../books/amounts';
import type { Workbook } from '../data/xlsx';
import type { Words } from './ledger_rules';
import { docDate } from '../receipts/documents/format';

export type VatDirection = 'output' | 'input';

export interface VatLine {
  postingDate: string;
  sourceKind: string;
  sourceId: string;
  sourceNumber: string;
  direction: VatDirection;
  description: string;
  vatRate: number;
  taxableAmount: number;
  taxAmount: number;
  totalAmount: number;
}

export interface VatPeriod {
  startDate: string;
  endDate: string;
  status: 'draft' | 'filed';
  filedByName?: string | null;
  outputTax: number;
  inputTax: number;
  adjustmentTax: number;
  netTax: number;
  lines: VatLine[];
}

/** The bold figure: what is owed when the net is not below zero, else the credit in size. */
export function netFigure(netTax: unknown): { label: 'vat.payable' | 'vat.credit'; amount: number } {
  const n = num(netTax);
  return n >= 0 ? { label: 'vat.payable', amount: n } : { label: 'vat.credit', amount: Math.abs(n) };
}

/** A description the core wrote for its kind of line, in the page's language; any other as stored. */
export function lineDescription(l: Pick<VatLine, 'sourceKind' | 'description'>, w: Words): string {
  const key = `vat.kind.${l.sourceKind}`;
  return w.has(key) && w.french(key) === l.description ? w.t(key) : l.description;
}

export const lineReference = (l: Pick<VatLine, 'sourceNumber' | 'sourceId'>) => shortReference(l.sourceNumber, l.sourceId);

/** The adjustment as typed: amounts and the rate stay text until sent. */
export interface AdjustmentForm {
  postingDate: string;
  direction: VatDirection;
  vatRate: string;
  taxableAmount: string;
  taxAmount: string;
  description: string;
}

export const newAdjustment = (today: string): AdjustmentForm => ({
  postingDate: today,
  direction: 'output',
  vatRate: '19',
  taxableAmount: '',
  taxAmount: '',
  description: '',
});

/** The form's entries as the core's draft, or nothing while one is missing or wrong. */
export function adjustmentDraft(f: AdjustmentForm) {
  const rate = readAmount(f.vatRate);
  const taxable = f.taxableAmount.trim() === '' ? 0 : readAmount(f.taxableAmount);
  const tax = readAmount(f.taxAmount);
  if (f.description.trim() === '' || !/^\d{4}-\d{2}-\d{2}$/.test(f.postingDate)) return undefined;
  if (rate === undefined || rate < 0 || taxable === undefined || tax === undefined || Math.abs(tax) < CENT) return undefined;
  return { postingDate: f.postingDate, direction: f.direction, vatRate: rate, taxableAmount: taxable, taxAmount: tax, description: f.description.trim() };
}

/** After a recorded adjustment the base, tax and reason are cleared; date, direction and rate stay. */
export const clearedAdjustment = (f: AdjustmentForm): AdjustmentForm => ({ ...f, taxableAmount: '', taxAmount: '', description: '' });

/** The filed period put first in the register of filed periods, in place of an earlier copy of it. */
export function withFiled(list: readonly VatPeriod[], filed: VatPeriod): VatPeriod[] {
  return [filed, ...list.filter((p) => p.startDate !== filed.startDate || p.endDate !== filed.endDate)];
}

export const vatFileName = (p: Pick<VatPeriod, 'startDate' | 'endDate'>) => `TVA_${p.startDate}_${p.endDate}.xlsx`;

export function vatWorkbook(p: VatPeriod, w: Words): Workbook {
  const money = (key: string, header: string) => ({ key, header, kind: 'currency' as const, width: 18, total: 'sum' as const });
  return {
    title: w.t('vat.title'),
    sheets: [
      {
        name: w.t('vat.title'),
        title: w.t('vat.xlsx.title'),
        subtitle: `${w.t('books.fromTo', { from: docDate(p.startDate), to: docDate(p.endDate) })} · ${w.t(p.status === 'filed' ? 'vat.xlsx.filed' : 'vat.xlsx.draft')}`,
        columns: [
          { key: 'direction', header: w.t('vat.xlsx.direction'), width: 14 },
          { key: 'sourceKind', header: w.t('vat.xlsx.sourceKind'), width: 18 },
          { key: 'number', header: w.t('vat.xlsx.number'), width: 20 },
          { key: 'date', header: w.t('vat.date'), kind: 'date', width: 14 },
          { key: 'description', header: w.t('vat.description'), width: 38 },
          { key: 'rate', header: w.t('vat.rate'), kind: 'percentage', width: 12 },
          money('taxable', w.t('vat.taxable')),
          money('tax', w.t('vat.tax')),
          money('total', w.t('vat.xlsx.total')),
        ],
        rows: p.lines.map((l) => ({
          direction: w.t(l.direction === 'input' ? 'vat.xlsx.input' : 'vat.xlsx.output'),
          sourceKind: l.sourceKind,
          number: lineReference(l),
          date: l.postingDate,
          description: lineDescription(l, w),
          rate: num(l.vatRate) / 100,
          taxable: num(l.taxableAmount),
          tax: num(l.taxAmount),
          total: num(l.totalAmount),
        })),
      },
    ],
  };
}
