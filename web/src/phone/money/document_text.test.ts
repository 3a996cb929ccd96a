import { describe, expect, it } from 'vitest';
import type { FiscalDocument } from '../../receipts/documents/document_types';
import { documentText } from './document_text';

const LABELS = { kind: 'Facture', ht: 'Total HT', vat: 'TVA', stamp: 'Droit de timbre', toPay: 'Total à payer', credited: "Total de l'avoir", voided: 'ANNULÉ' };
const money = (n: number) => `${n.toFixed(2)} DA`;
const DOC: FiscalDocument = {
  kind: 'invoice',
  number: 'F-2026-0007',
  status: 'issued',
  issuedAt: '2026-12-19T10:00:00Z',
  customerName: 'Karim',
  seller: { legalName: 'Nour SARL', tradeName: 'Épicerie Nour', address: '3 rue des Frères', city: 'Blida', rc: '09/00-1', nif: '123', nis: '', ai: '77' },
  lines: [{ description: 'Lait', quantity: 2, unitPriceTtc: 119, vatRate: 19, subtotalHt: 200, taxAmount: 38, totalTtc: 238 }],
  subtotalHt: 200,
  taxTotal: 38,
  stampDuty: 2.38,
  totalTtc: 240.38,
};

describe('a document shared as a message', () => {
  it('names the seller, its numbers, the document, each line and the totals', () => {
    expect(documentText(DOC, LABELS, money, () => '19 déc. 2026')).toBe(
      [
        '*Épicerie Nour*',
        '3 rue des Frères, Blida',
        'RC 09/00-1 · NIF 123 · AI 77',
        '',
        '*Facture F-2026-0007* · 19 déc. 2026',
        'Karim',
        '',
        '2 × Lait = 238.00 DA',
        '',
        'Total HT : 200.00 DA',
        'TVA : 38.00 DA',
        'Droit de timbre : 2.38 DA',
        '*Total à payer : 240.38 DA*',
      ].join('\n'),
    );
  });

  // A voided document says so, as its paper does; a credit note's total is
  // what the customer is owed.
  it.each([
    ['a voided invoice', { status: 'voided', voidReason: 'doublon' }, '*ANNULÉ — doublon*', '*Total à payer : 240.38 DA*'],
    ['a credit note', { kind: 'credit_note', number: 'AV-2026-0002' }, undefined, "*Total de l'avoir : 240.38 DA*"],
  ] as const)('%s', (_, change, mark, total) => {
    const lines = documentText({ ...DOC, ...change }, LABELS, money, () => 'd').split('\n');
    const head = lines.findIndex((l) => l.includes(' · d'));
    if (mark) expect(lines[head + 1]).toBe(mark);
    else expect(lines).not.toContain('*ANNULÉ*');
    expect(lines.at(-1)).toBe(total);
  });

  it('falls back on the legal name and leaves out a stamp duty of 0 and a missing customer', () => {
    const text = documentText({ ...DOC, seller: { legalName: 'Nour SARL' }, customerName: null, stampDuty: 0 }, LABELS, money, () => 'd');
    expect(text.startsWith('*Nour SARL*\n\n*Facture F-2026-0007* · d\n\n')).toBe(true);
    expect(text).not.toContain('Droit de timbre');
  });
});
